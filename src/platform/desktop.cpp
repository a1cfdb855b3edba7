#include "platform/desktop.h"

#include <atomic>

namespace platform {

namespace {

// The desktop of a system without windows: enumerations visit nothing, every
// call that names a window fails as it would for a stale handle, input goes
// nowhere, the shell fails and no file exists.
class EmptyDesktop final : public Desktop {
public:
    void enum_windows(const WindowVisitor&) override {}
    void enum_child_windows(Hwnd, const WindowVisitor&) override { throw Error("EnumChildWindows: no such window"); }
    bool is_window(Hwnd) override { return false; }
    bool is_window_visible(Hwnd) override { return false; }
    std::string get_window_text(Hwnd) override { return {}; }
    std::string get_class_name(Hwnd) override { throw Error("GetClassName: no such window"); }
    Rect get_client_rect(Hwnd) override { throw Error("GetClientRect: no such window"); }
    Point client_to_screen(Hwnd, Point) override { throw Error("ClientToScreen: no such window"); }
    PixelRows print_window(Hwnd, int, int, Uint) override { return {}; }
    void show_window(Hwnd, int) override { throw Error("ShowWindow: no such window"); }
    Hwnd get_foreground_window() override { return 0; }
    Dword get_current_thread_id() override { return 1; }
    ThreadProcess get_window_thread_process_id(Hwnd) override {
        throw Error("GetWindowThreadProcessId: no such window");
    }
    void attach_thread_input(Dword, Dword, bool) override { throw Error("AttachThreadInput: no such thread"); }
    void bring_window_to_top(Hwnd) override { throw Error("BringWindowToTop: no such window"); }
    void set_foreground_window(Hwnd) override { throw Error("SetForegroundWindow: no such window"); }
    void post_message(Hwnd, Uint, WParam, LParam) override { throw Error("PostMessage: no such window"); }
    void set_cursor_pos(int, int) override {}
    void mouse_event(Dword, int, int, std::int32_t) override {}
    void keybd_event(std::uint8_t, std::uint8_t, Dword) override {}
    bool shell_open(const std::string&) override { return false; }
    void start_process(const std::string& program, const std::vector<std::string>&) override {
        throw Error("CreateProcess: cannot start " + program);
    }
    int run_and_wait(const std::string& program, const std::vector<std::string>&) override {
        throw Error("CreateProcess: cannot run " + program);
    }
    bool file_exists(const std::string&) override { return false; }
    bool register_hot_key(int, Uint, Uint) override { return false; }
    bool get_message(Message&) override { return false; }
};

// Allocated once and never freed: a worker may still reach the desktop while
// the process ends, after static objects have been destroyed.
Desktop& empty_desktop() {
    static Desktop& empty = *new EmptyDesktop;
    return empty;
}

// The installed backend; none means the empty desktop.
std::atomic<Desktop*> g_current{nullptr};

}  // namespace

Desktop& desktop() {
    Desktop* const installed = g_current.load(std::memory_order_acquire);
    return installed ? *installed : empty_desktop();
}

void install(Desktop* installed) { g_current.store(installed, std::memory_order_release); }

}  // namespace platform
