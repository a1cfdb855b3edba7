// The Linux program's desktop: window, capture, input and process
// operations go to the desktop that hosts the game (the simulated one), the
// global hotkeys are grabbed on the X server's root window, and web
// addresses open in the user's browser through xdg-open.
//
// Hotkeys follow RegisterHotKey: a key is grabbed for the calling thread,
// which then waits for it with get_message on its own X connection. Each key
// is grabbed also with NumLock and CapsLock on, so those locks do not
// disable it. A key another program holds is refused (register_hot_key
// answers false) without Xlib's default error handler, which would end the
// program: X errors are caught by a handler installed only around the grab.
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/desktop.h"

namespace platform::x11 {

class X11Desktop final : public platform::Desktop {
public:
    // `windows` serves every operation but the hotkeys and web addresses; it
    // must outlive this desktop.
    explicit X11Desktop(platform::Desktop& windows);
    ~X11Desktop() override;
    X11Desktop(const X11Desktop&) = delete;
    X11Desktop& operator=(const X11Desktop&) = delete;

    // Every message wait, present and future, ends (get_message answers false).
    void quit_message_loops();

    void enum_windows(const platform::WindowVisitor& visit) override { windows_.enum_windows(visit); }
    void enum_child_windows(platform::Hwnd parent, const platform::WindowVisitor& visit) override {
        windows_.enum_child_windows(parent, visit);
    }
    bool is_window(platform::Hwnd hwnd) override { return windows_.is_window(hwnd); }
    bool is_window_visible(platform::Hwnd hwnd) override { return windows_.is_window_visible(hwnd); }
    std::string get_window_text(platform::Hwnd hwnd) override { return windows_.get_window_text(hwnd); }
    std::string get_class_name(platform::Hwnd hwnd) override { return windows_.get_class_name(hwnd); }
    platform::Rect get_client_rect(platform::Hwnd hwnd) override { return windows_.get_client_rect(hwnd); }
    platform::Point client_to_screen(platform::Hwnd hwnd, platform::Point client) override {
        return windows_.client_to_screen(hwnd, client);
    }
    platform::PixelRows print_window(platform::Hwnd hwnd, int width, int height, platform::Uint flags) override {
        return windows_.print_window(hwnd, width, height, flags);
    }
    void recycle(platform::PixelRows&& rows) override { windows_.recycle(std::move(rows)); }
    void show_window(platform::Hwnd hwnd, int command) override { windows_.show_window(hwnd, command); }
    platform::Hwnd get_foreground_window() override { return windows_.get_foreground_window(); }
    platform::Dword get_current_thread_id() override { return windows_.get_current_thread_id(); }
    platform::ThreadProcess get_window_thread_process_id(platform::Hwnd hwnd) override {
        return windows_.get_window_thread_process_id(hwnd);
    }
    void attach_thread_input(platform::Dword from, platform::Dword to, bool attach) override {
        windows_.attach_thread_input(from, to, attach);
    }
    void bring_window_to_top(platform::Hwnd hwnd) override { windows_.bring_window_to_top(hwnd); }
    void set_foreground_window(platform::Hwnd hwnd) override { windows_.set_foreground_window(hwnd); }
    void post_message(platform::Hwnd hwnd, platform::Uint message, platform::WParam wparam,
                      platform::LParam lparam) override {
        windows_.post_message(hwnd, message, wparam, lparam);
    }
    void set_cursor_pos(int x, int y) override { windows_.set_cursor_pos(x, y); }
    void mouse_event(platform::Dword flags, int dx, int dy, std::int32_t data) override {
        windows_.mouse_event(flags, dx, dy, data);
    }
    void keybd_event(std::uint8_t virtual_key, std::uint8_t scan_code, platform::Dword flags) override {
        windows_.keybd_event(virtual_key, scan_code, flags);
    }
    // An http(s) address opens in the browser; anything else (the game's
    // launch request) goes to the windows' desktop.
    bool shell_open(const std::string& target) override;
    void start_process(const std::string& program, const std::vector<std::string>& arguments) override {
        windows_.start_process(program, arguments);
    }
    int run_and_wait(const std::string& program, const std::vector<std::string>& arguments) override {
        return windows_.run_and_wait(program, arguments);
    }
    bool file_exists(const std::string& path) override { return windows_.file_exists(path); }

    bool register_hot_key(int id, platform::Uint modifiers, platform::Uint virtual_key) override;
    bool get_message(platform::Message& message) override;

private:
    struct Connection;
    Connection* _connection(bool open);

    platform::Desktop& windows_;
    std::mutex mutex_;
    std::map<std::thread::id, std::unique_ptr<Connection>> connections_;
    int wake_[2] = {-1, -1};  // written once by quit_message_loops, never read
    std::atomic<bool> quit_{false};
};

}  // namespace platform::x11
