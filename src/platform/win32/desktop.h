// The Win32 desktop: every primitive of the platform seam performed by the
// Win32 call its description names. Text crosses the seam as UTF-8 and is
// converted to and from UTF-16 at the call. Every device context, bitmap and
// process handle lives only inside one call; the one state the class holds
// is the memory of the latest capture's rows handed back (recycle), which the
// next capture fills in place of fresh memory.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "platform/desktop.h"

namespace platform::win32 {

class Win32Desktop final : public Desktop {
public:
    void enum_windows(const WindowVisitor& visit) override;
    void enum_child_windows(Hwnd parent, const WindowVisitor& visit) override;
    bool is_window(Hwnd hwnd) override;
    bool is_window_visible(Hwnd hwnd) override;
    std::string get_window_text(Hwnd hwnd) override;
    std::string get_class_name(Hwnd hwnd) override;
    Rect get_client_rect(Hwnd hwnd) override;
    Point client_to_screen(Hwnd hwnd, Point client) override;

    PixelRows print_window(Hwnd hwnd, int width, int height, Uint flags) override;
    void recycle(PixelRows&& rows) override;

    void show_window(Hwnd hwnd, int command) override;
    Hwnd get_foreground_window() override;
    Dword get_current_thread_id() override;
    ThreadProcess get_window_thread_process_id(Hwnd hwnd) override;
    void attach_thread_input(Dword from, Dword to, bool attach) override;
    void bring_window_to_top(Hwnd hwnd) override;
    void set_foreground_window(Hwnd hwnd) override;

    void post_message(Hwnd hwnd, Uint message, WParam wparam, LParam lparam) override;
    void set_cursor_pos(int x, int y) override;
    void mouse_event(Dword flags, int dx, int dy, std::int32_t data) override;
    void keybd_event(std::uint8_t virtual_key, std::uint8_t scan_code, Dword flags) override;

    bool shell_open(const std::string& target) override;
    void start_process(const std::string& program, const std::vector<std::string>& arguments) override;
    int run_and_wait(const std::string& program, const std::vector<std::string>& arguments) override;
    bool file_exists(const std::string& path) override;

    bool register_hot_key(int id, Uint modifiers, Uint virtual_key) override;
    bool get_message(Message& message) override;

private:
    std::mutex spare_mutex_;
    std::vector<std::uint8_t> spare_rows_;
};

// UTF-8 to UTF-16 and back, as the backend converts text at each call.
// Invalid UTF-8 throws `platform::Error`; invalid UTF-16 (a lone surrogate in
// a window title) becomes U+FFFD.
std::wstring widen(const std::string& utf8);
std::string narrow(const std::wstring& utf16);

// One command line from a program and its arguments, each quoted so that
// CommandLineToArgvW and the C runtime split it back into the same strings.
std::wstring command_line(const std::string& program, const std::vector<std::string>& arguments);

}  // namespace platform::win32
