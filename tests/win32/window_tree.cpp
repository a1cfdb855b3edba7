// The game's window tree for the Win32 desktop's tests (see window_tree.h).
#include "window_tree.h"

#include <cstdio>

#include "pattern.h"

namespace test_window {

namespace {

using test_window::GAME_HEIGHT;
using test_window::GAME_WIDTH;
using test_window::SIDE_BAR;

// One tree a thread: a test may run trees on threads of its own process.
thread_local FILE* g_log = nullptr;
thread_local bool g_ignore_close = false;
thread_local HWND g_input = nullptr;
// One picture for the whole process, unlike the thread-local state above: run() makes it before
// any window exists, and the paint code only reads it.
HBITMAP g_picture = nullptr;

// Writes nothing when the thread has no log. The class name is fetched in its narrow form to suit
// the %s below.
void log_line(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    if (!g_log) return;
    char name[64] = {};
    GetClassNameA(hwnd, name, sizeof name);
    std::fprintf(g_log, "%s %x %llx %llx\n", name, message, static_cast<unsigned long long>(wparam),
                 static_cast<unsigned long long>(lparam));
    // Flushed line by line, so another process can read each message as it comes and a killed
    // process loses no finished line.
    std::fflush(g_log);
}

bool logged(UINT message) {
    switch (message) {
    case WM_MOUSEMOVE:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_MOUSEWHEEL:
    case WM_KEYDOWN:
    case WM_KEYUP:
    case WM_CLOSE:
        return true;
    default:
        return false;
    }
}

// The pattern as a 32-bit top-down DIB, drawn once and copied on every paint.
HBITMAP make_picture() {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = GAME_WIDTH;
    // A negative height puts row 0 first in memory, which lets the loops below fill the rows from
    // the top down.
    info.bmiHeader.biHeight = -GAME_HEIGHT;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP picture = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    auto* pixel = static_cast<unsigned char*>(bits);
    for (int y = 0; y < GAME_HEIGHT; ++y) {
        // At 4 bytes a pixel a row is 640 * 4 = 2560 bytes with no padding, so the pointer runs
        // straight on from one row to the next.
        for (int x = 0; x < GAME_WIDTH; ++x, pixel += 4) {
            const auto rgb = test_window::pattern(x, y);
            // The DIB stores blue first. Pixel (300, 10) has red 300 & 0xFF = 44, green 10 and
            // blue 0x10 ^ 0x5A = 74, stored as 74, 10, 44, 0.
            pixel[0] = rgb.blue;
            pixel[1] = rgb.green;
            pixel[2] = rgb.red;
            pixel[3] = 0;
        }
    }
    return picture;
}

void draw_picture(HDC target) {
    HDC source = CreateCompatibleDC(target);
    HGDIOBJ previous = SelectObject(source, g_picture);
    BitBlt(target, 0, 0, GAME_WIDTH, GAME_HEIGHT, source, 0, 0, SRCCOPY);
    // The bitmap must leave the DC before the DC is deleted, since it is used again for the next
    // paint.
    SelectObject(source, previous);
    DeleteDC(source);
}

LRESULT CALLBACK outer_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    if (logged(message)) log_line(hwnd, message, wparam, lparam);
    switch (message) {
    case WM_SETFOCUS:
        // The game takes its keys in the input child.
        if (g_input) SetFocus(g_input);
        return 0;
    case WM_CLOSE:
        // DestroyWindow sends WM_DESTROY, whose quit message ends the loop in run(). An ignored
        // close must still return here, because DefWindowProcW would destroy the window itself.
        if (!g_ignore_close) DestroyWindow(hwnd);
        return 0;
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    default:
        return DefWindowProcW(hwnd, message, wparam, lparam);
    }
}

// DefWindowProcW passes an unhandled WM_MOUSEWHEEL on to the parent, so one turn of the wheel is
// logged for this window and again for the outer one.
LRESULT CALLBACK input_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    if (logged(message)) log_line(hwnd, message, wparam, lparam);
    return DefWindowProcW(hwnd, message, wparam, lparam);
}

LRESULT CALLBACK game_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    if (logged(message)) log_line(hwnd, message, wparam, lparam);
    switch (message) {
    // HTTRANSPARENT passes the hit only to windows of the same thread, which holds because run()
    // creates the whole tree on one.
    case WM_NCHITTEST:
        // The pointer's messages belong to the input child underneath.
        return HTTRANSPARENT;
    case WM_PAINT: {
        PAINTSTRUCT paint;
        HDC dc = BeginPaint(hwnd, &paint);
        draw_picture(dc);
        EndPaint(hwnd, &paint);
        return 0;
    }
    // The caller supplies the DC in wParam, so there is no BeginPaint or EndPaint here.
    case WM_PRINTCLIENT:
        draw_picture(reinterpret_cast<HDC>(wparam));
        return 0;
    // Nonzero means already erased: the picture covers the whole client area, and a grey fill
    // first would only flicker.
    case WM_ERASEBKGND:
        return 1;
    default:
        return DefWindowProcW(hwnd, message, wparam, lparam);
    }
}

void register_class(const wchar_t* name, WNDPROC procedure, HINSTANCE instance) {
    WNDCLASSW window_class{};
    window_class.lpfnWndProc = procedure;
    window_class.hInstance = instance;
    window_class.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    window_class.hbrBackground = reinterpret_cast<HBRUSH>(GetStockObject(GRAY_BRUSH));
    window_class.lpszClassName = name;
    RegisterClassW(&window_class);
}

}  // namespace

int run(const Options& options) {
    // Window classes belong to the process and can be registered only once under a name, so the
    // first call does it. A second thread arriving meanwhile waits until the initializer is done.
    static const bool prepared = [] {
        g_picture = make_picture();
        const HINSTANCE instance = GetModuleHandleW(nullptr);
        register_class(L"KelvaroTestOuter", outer_proc, instance);
        register_class(L"CROSVM_1", input_proc, instance);
        register_class(L"subWin", game_proc, instance);
        return true;
    }();
    (void)prepared;
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    // Set before any window is created, because the window procedures read these from their first
    // message on.
    g_ignore_close = options.ignore_close;
    g_log = options.log_path.empty() ? nullptr : _wfopen(options.log_path.c_str(), L"w");
    if (g_log) {
        std::fprintf(g_log, "pid %lu\n", GetCurrentProcessId());
        std::fflush(g_log);
    }

    // The client area is 80 + 640 = 720 by 360. AdjustWindowRect grows it by the borders and
    // title, making left and top negative, hence the subtractions below.
    RECT frame{0, 0, SIDE_BAR + GAME_WIDTH, GAME_HEIGHT};
    AdjustWindowRect(&frame, WS_OVERLAPPEDWINDOW, FALSE);
    HWND outer = CreateWindowExW(0, L"KelvaroTestOuter", options.title.c_str(), WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN,
                                 100, 100, frame.right - frame.left, frame.bottom - frame.top, nullptr, nullptr,
                                 instance, nullptr);
    // Created before the outer window is shown, so that the focus it receives then can be handed
    // on.
    g_input = CreateWindowExW(0, L"CROSVM_1", L"", WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, SIDE_BAR, 0, GAME_WIDTH,
                              GAME_HEIGHT, outer, nullptr, instance, nullptr);
    CreateWindowExW(0, L"subWin", L"", WS_CHILD | WS_VISIBLE, 0, 0, GAME_WIDTH, GAME_HEIGHT, g_input, nullptr,
                    instance, nullptr);
    ShowWindow(outer, SW_SHOW);
    UpdateWindow(outer);

    MSG msg;
    // Zero is WM_QUIT and -1 an error; both end the loop.
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    if (g_log) std::fclose(g_log);
    g_log = nullptr;
    g_input = nullptr;
    return static_cast<int>(msg.wParam);
}

}  // namespace test_window
