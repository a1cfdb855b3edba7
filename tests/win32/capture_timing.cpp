// Capture timing: the Win32 desktop's capture (a compatible bitmap, PrintWindow
// with PW_RENDERFULLCONTENT, GetBitmapBits) against a bare BitBlt of the
// window DC into a bitmap of the same size read the same way, on a window of
// the game's size. A plain timing loop: the benchmark library is not built
// for Windows here. The window lives on this process's thread, as under Wine
// PrintWindow renders no window of another process.
// Usage: win32_capture_timing [frames] [width] [height]
#include "platform/win32/desktop.h"

#include <windows.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

LRESULT CALLBACK paint_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    auto draw = [hwnd](HDC dc) {
        RECT client;
        GetClientRect(hwnd, &client);
        // Stripes, so that the render does real work per pixel row.
        for (int y = 0; y < client.bottom; y += 8) {
            RECT band{0, y, client.right, y + 8};
            HBRUSH brush = CreateSolidBrush(RGB(y & 0xFF, 255 - (y & 0xFF), 0x40));
            FillRect(dc, &band, brush);
            DeleteObject(brush);
        }
    };
    switch (message) {
    case WM_PAINT: {
        PAINTSTRUCT paint;
        draw(BeginPaint(hwnd, &paint));
        EndPaint(hwnd, &paint);
        return 0;
    }
    case WM_PRINTCLIENT:
        draw(reinterpret_cast<HDC>(wparam));
        return 0;
    default:
        return DefWindowProcW(hwnd, message, wparam, lparam);
    }
}

// One bare copy of the window's pixels: window DC, memory DC, bitmap, BitBlt,
// GetBitmapBits, everything released.
std::size_t bare_bitblt(HWND hwnd, int width, int height, std::vector<unsigned char>& bytes) {
    HDC window_dc = GetWindowDC(hwnd);
    HDC memory_dc = CreateCompatibleDC(window_dc);
    HBITMAP bitmap = CreateCompatibleBitmap(window_dc, width, height);
    HGDIOBJ previous = SelectObject(memory_dc, bitmap);
    BitBlt(memory_dc, 0, 0, width, height, window_dc, 0, 0, SRCCOPY);
    bytes.resize(std::size_t(width) * height * 4);
    const LONG got = GetBitmapBits(bitmap, static_cast<LONG>(bytes.size()), bytes.data());
    SelectObject(memory_dc, previous);
    DeleteObject(bitmap);
    DeleteDC(memory_dc);
    ReleaseDC(hwnd, window_dc);
    return static_cast<std::size_t>(got);
}

void pump() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
}

}  // namespace

int main(int argc, char** argv) {
    const int frames = argc > 1 ? std::atoi(argv[1]) : 200;
    const int width = argc > 2 ? std::atoi(argv[2]) : 1299;
    const int height = argc > 3 ? std::atoi(argv[3]) : 731;

    WNDCLASSW window_class{};
    window_class.lpfnWndProc = paint_proc;
    window_class.hInstance = GetModuleHandleW(nullptr);
    window_class.lpszClassName = L"KelvaroTimingWindow";
    RegisterClassW(&window_class);
    HWND hwnd = CreateWindowExW(0, L"KelvaroTimingWindow", L"capture timing", WS_POPUP | WS_VISIBLE, 0, 0, width,
                                height, nullptr, nullptr, window_class.hInstance, nullptr);
    UpdateWindow(hwnd);
    pump();

    platform::win32::Win32Desktop desktop;
    std::vector<unsigned char> bytes;
    std::size_t checksum = 0;
    using clock = std::chrono::steady_clock;
    // One round of each first, so that neither pays for the first use.
    checksum += desktop.print_window(reinterpret_cast<platform::Hwnd>(hwnd), width, height, PW_RENDERFULLCONTENT).bytes.size();
    checksum += bare_bitblt(hwnd, width, height, bytes);

    double print_ms = 0;
    double bitblt_ms = 0;
    for (int round = 0; round < frames; ++round) {
        // Interleaved, so that a noisy moment of the shared machine falls on both.
        auto start = clock::now();
        checksum += desktop.print_window(reinterpret_cast<platform::Hwnd>(hwnd), width, height, PW_RENDERFULLCONTENT)
                        .bytes[std::size_t(round) % 1000];
        auto middle = clock::now();
        checksum += bare_bitblt(hwnd, width, height, bytes);
        auto end = clock::now();
        print_ms += std::chrono::duration<double, std::milli>(middle - start).count();
        bitblt_ms += std::chrono::duration<double, std::milli>(end - middle).count();
        pump();
    }
    std::printf("capture of %d x %d, %d frames each (checksum %zu)\n", width, height, frames, checksum);
    std::printf("  PrintWindow path (Win32Desktop::print_window): %.3f ms a frame\n", print_ms / frames);
    std::printf("  bare BitBlt of the window DC:                  %.3f ms a frame\n", bitblt_ms / frames);
    std::printf("  ratio PrintWindow / BitBlt:                    %.2f\n", print_ms / bitblt_ms);
    DestroyWindow(hwnd);
    return 0;
}
