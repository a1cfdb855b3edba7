// The platform seam: the window-system, input, shell and process primitives
// the program needs, in the shape Win32 gives them. Handles are opaque
// integers (0 is no window) and messages carry the Win32 numbers with packed
// wParam/lParam. A backend only performs primitives; every rule built on them
// (which window wins, the capture fall-backs, message sequences, packings and
// pauses) lives in core, so it runs and is tested on every system.
//
// Failures: an operation that cannot be carried out throws `platform::Error`,
// unless its description below says how it answers instead. Callers decide
// which failures to ignore.
//
// The Win32 backend must include this header before <windows.h>: the
// constants below carry the names, and the values, of that header's macros.
#pragma once

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace platform {

using Hwnd = std::uintptr_t;    // HWND; 0 = no window
using WParam = std::uintptr_t;  // WPARAM
using LParam = std::intptr_t;   // LPARAM
using Uint = std::uint32_t;     // UINT
using Dword = std::uint32_t;    // DWORD

// A rectangle in pixels, right and bottom exclusive (RECT).
struct Rect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    int width() const { return right - left; }
    int height() const { return bottom - top; }
    friend bool operator==(const Rect&, const Rect&) = default;
};

struct Point {
    int x = 0;
    int y = 0;
    friend bool operator==(const Point&, const Point&) = default;
};

// The thread and process that own a window (GetWindowThreadProcessId).
struct ThreadProcess {
    Dword thread_id = 0;
    Dword process_id = 0;
};

// The bits of a rendered bitmap as GetBitmapBits hands them: rows from top to
// bottom, each `stride` bytes long (the row's pixels, then padding to an even
// length), pixels of `bytes_per_pixel` bytes. On a 32-bit display a pixel is
// blue, green, red and an unused byte. Empty when nothing was rendered.
struct PixelRows {
    int width = 0;
    int height = 0;
    int bytes_per_pixel = 0;
    int stride = 0;
    std::vector<std::uint8_t> bytes{};
    bool empty() const { return bytes.empty(); }
};

// One message taken from a thread's queue (MSG, without time and point).
struct Message {
    Hwnd hwnd = 0;
    Uint message = 0;
    WParam wparam = 0;
    LParam lparam = 0;
};

// A platform call that failed, with the operation's name and the reason.
class Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Window messages.
inline constexpr Uint WM_CLOSE = 0x0010;
inline constexpr Uint WM_KEYDOWN = 0x0100;
inline constexpr Uint WM_KEYUP = 0x0101;
inline constexpr Uint WM_MOUSEMOVE = 0x0200;
inline constexpr Uint WM_LBUTTONDOWN = 0x0201;
inline constexpr Uint WM_LBUTTONUP = 0x0202;
inline constexpr Uint WM_MOUSEWHEEL = 0x020A;
inline constexpr Uint WM_HOTKEY = 0x0312;

// Mouse key state in wParam of mouse messages; one wheel notch.
inline constexpr WParam MK_LBUTTON = 0x0001;
inline constexpr int WHEEL_DELTA = 120;

// mouse_event and keybd_event flags.
inline constexpr Dword MOUSEEVENTF_LEFTDOWN = 0x0002;
inline constexpr Dword MOUSEEVENTF_LEFTUP = 0x0004;
inline constexpr Dword MOUSEEVENTF_WHEEL = 0x0800;
inline constexpr Dword KEYEVENTF_KEYUP = 0x0002;

// ShowWindow commands.
inline constexpr int SW_SHOWNOACTIVATE = 4;
inline constexpr int SW_RESTORE = 9;

// PrintWindow flags.
inline constexpr Uint PW_CLIENTONLY = 0x0001;
inline constexpr Uint PW_RENDERFULLCONTENT = 0x0002;

// Virtual keys outside the letters and digits (whose codes are their own
// upper-case character codes).
inline constexpr std::uint8_t VK_ESCAPE = 0x1B;
inline constexpr std::uint8_t VK_F8 = 0x77;
inline constexpr std::uint8_t VK_F9 = 0x78;
inline constexpr std::uint8_t VK_F10 = 0x79;

// RegisterHotKey modifier: no repeated WM_HOTKEY while the key is held.
inline constexpr Uint MOD_NOREPEAT = 0x4000;

// Visitor of an enumeration; answering false stops the visit early.
using WindowVisitor = std::function<bool(Hwnd)>;

class Desktop {
public:
    virtual ~Desktop() = default;

    // --- windows -----------------------------------------------------------

    // EnumWindows: visits every top-level window in the system's order
    // (top of the z-order first).
    virtual void enum_windows(const WindowVisitor& visit) = 0;
    // EnumChildWindows: visits every descendant of `parent`, children of
    // children included, parents before their children.
    virtual void enum_child_windows(Hwnd parent, const WindowVisitor& visit) = 0;
    // IsWindow: whether `hwnd` still names an existing window. Never throws.
    virtual bool is_window(Hwnd hwnd) = 0;
    // IsWindowVisible. False for a handle that names no window. Never throws.
    virtual bool is_window_visible(Hwnd hwnd) = 0;
    // GetWindowText as UTF-8; "" when the window has no title or is gone.
    // Never throws.
    virtual std::string get_window_text(Hwnd hwnd) = 0;
    // GetClassName as UTF-8.
    virtual std::string get_class_name(Hwnd hwnd) = 0;
    // GetClientRect: left and top are 0.
    virtual Rect get_client_rect(Hwnd hwnd) = 0;
    // ClientToScreen: a client point of `hwnd` as a screen point.
    virtual Point client_to_screen(Hwnd hwnd, Point client) = 0;

    // --- capture -----------------------------------------------------------

    // One render of a window: a bitmap compatible with the window's DC, of
    // width x height, selected into a memory DC, PrintWindow(hwnd, memory DC,
    // flags), then its bits as GetBitmapBits gives them: 4 bytes a pixel on a
    // 32-bit display, the display's own depth otherwise. The render starts at
    // the window's top-left corner. PrintWindow's own result is not looked
    // at: a render that fails leaves the bitmap black. Empty rows when the
    // window DC, the memory DC or the bitmap could not be had. Every DC and
    // bitmap is released on every path. Never throws.
    virtual PixelRows print_window(Hwnd hwnd, int width, int height, Uint flags) = 0;
    // Hands back the rows of an earlier print_window once they are read, for
    // the next capture to reuse their memory: a large window's bitmap is tens
    // of megabytes, and fresh memory costs its page faults and its clearing
    // on every capture. A backend keeps at most one such buffer; the default
    // drops it.
    virtual void recycle(PixelRows&&) {}

    // --- showing and the foreground ----------------------------------------

    // ShowWindow(hwnd, command).
    virtual void show_window(Hwnd hwnd, int command) = 0;
    // GetForegroundWindow; 0 when there is none. Never throws.
    virtual Hwnd get_foreground_window() = 0;
    // GetCurrentThreadId. Never throws.
    virtual Dword get_current_thread_id() = 0;
    // GetWindowThreadProcessId.
    virtual ThreadProcess get_window_thread_process_id(Hwnd hwnd) = 0;
    // AttachThreadInput(from, to, attach).
    virtual void attach_thread_input(Dword from, Dword to, bool attach) = 0;
    // BringWindowToTop.
    virtual void bring_window_to_top(Hwnd hwnd) = 0;
    // SetForegroundWindow.
    virtual void set_foreground_window(Hwnd hwnd) = 0;

    // --- input -------------------------------------------------------------

    // PostMessage: queues a message to the window's thread and returns
    // without waiting for it to be handled.
    virtual void post_message(Hwnd hwnd, Uint message, WParam wparam, LParam lparam) = 0;
    // SetCursorPos, in screen coordinates.
    virtual void set_cursor_pos(int x, int y) = 0;
    // mouse_event(flags, dx, dy, data): data is the signed wheel delta for
    // MOUSEEVENTF_WHEEL.
    virtual void mouse_event(Dword flags, int dx, int dy, std::int32_t data) = 0;
    // keybd_event(virtual key, scan code, flags).
    virtual void keybd_event(std::uint8_t virtual_key, std::uint8_t scan_code, Dword flags) = 0;

    // --- shell and processes -----------------------------------------------

    // ShellExecute with the "open" action on a URI or path; false when the
    // shell reports a failure. Never throws.
    virtual bool shell_open(const std::string& target) = 0;
    // Starts `program` with `arguments` and does not wait for it.
    virtual void start_process(const std::string& program, const std::vector<std::string>& arguments) = 0;
    // Runs a system command (e.g. "taskkill") with `arguments`, waits for it
    // to end and returns its exit code; its output is thrown away.
    virtual int run_and_wait(const std::string& program, const std::vector<std::string>& arguments) = 0;
    // Whether a file exists at `path`. Never throws.
    virtual bool file_exists(const std::string& path) = 0;

    // --- global hotkeys ----------------------------------------------------

    // RegisterHotKey(no window, id, modifiers, virtual key): the key, pressed
    // anywhere in the system, posts WM_HOTKEY (wParam = id) to the calling
    // thread's queue. False when refused, e.g. because another program holds
    // the key. Never throws.
    virtual bool register_hot_key(int id, Uint modifiers, Uint virtual_key) = 0;
    // GetMessageW(no window, no range) on the calling thread's queue: waits
    // for the next message. False when the wait ends (WM_QUIT) or fails.
    // Never throws.
    virtual bool get_message(Message& message) = 0;
};

// The desktop the program uses: the one installed, else an empty desktop with
// no windows (enumerations visit nothing, calls on a handle fail, the shell
// fails and no file exists).
Desktop& desktop();

// Installs `desktop` as the program's desktop (nullptr restores the empty
// one). The caller keeps it alive while installed.
void install(Desktop* desktop);

// Installs a desktop for the life of a scope (tests, simulation).
class ScopedDesktop {
public:
    explicit ScopedDesktop(Desktop& installed) { install(&installed); }
    ~ScopedDesktop() { install(nullptr); }
    ScopedDesktop(const ScopedDesktop&) = delete;
    ScopedDesktop& operator=(const ScopedDesktop&) = delete;
};

}  // namespace platform
