// kelvaro-capture-timing: what one frame of the game's window costs the
// program, through the same capture it plays with (core::window::GameWindow's
// grab and its fall-backs), on the real game or the simulated one running as
// a Windows program. Three states of the window, one after the other:
//
//   shown      the window as it is;
//   covered    another window (this program's own, always on top) over all
//              of it;
//   minimised  minimised before every capture, as a player may do; the grab
//              restores it.
//
// For each: the mean and the slowest capture in milliseconds, the mean of
// the first rung alone (the window's image as the Win32 desktop gives it,
// before any retry), and how many grabs fell through the first rung to a
// retry and how many gave no image at all.
//
//   kelvaro-capture-timing [--frames N] [TITLE]
//
// TITLE is a fragment of the game window's title (default "Clash of Clans").
// A tool for measuring, not part of the player's package.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <opencv2/core.hpp>

#include "core/window.h"
#include "platform/win32/desktop.h"

#include <windows.h>

namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

struct Figures {
    double mean_ms = 0, slowest_ms = 0, first_rung_ms = 0;
    int past_first_rung = 0, no_image = 0;
};

enum class State { shown, covered, minimised };

// A plain window that stays on top of the game's, the size of the screen.
HWND cover_window() {
    WNDCLASSW c{};
    c.lpfnWndProc = DefWindowProcW;
    c.hInstance = GetModuleHandleW(nullptr);
    c.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    c.lpszClassName = L"KelvaroCaptureCover";
    RegisterClassW(&c);
    return CreateWindowExW(WS_EX_TOPMOST | WS_EX_NOACTIVATE, c.lpszClassName, L"cover", WS_POPUP | WS_VISIBLE, 0, 0,
                           GetSystemMetrics(SM_CXVIRTUALSCREEN), GetSystemMetrics(SM_CYVIRTUALSCREEN), nullptr,
                           nullptr, c.hInstance, nullptr);
}

void pump() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
}

bool has_content(const cv::Mat& frame) { return !frame.empty() && cv::countNonZero(frame.reshape(1)) > 0; }

Figures measure(core::window::GameWindow& win, platform::win32::Win32Desktop& desktop, State state, int frames) {
    Figures f;
    const auto target = win.capture_hwnd;
    for (int i = 0; i < frames; ++i) {
        if (state == State::minimised) {
            ShowWindow(reinterpret_cast<HWND>(win.hwnd), SW_MINIMIZE);
            pump();
        }
        // The first rung alone: the capture child's image as the desktop gives it.
        const platform::Rect client = desktop.get_client_rect(target);
        auto start = Clock::now();
        const platform::PixelRows rows =
            desktop.print_window(target, client.width(), client.height(), PW_RENDERFULLCONTENT);
        f.first_rung_ms += ms_since(start);
        const bool first_rung_served = has_content(core::window::frame_from_pixels(rows));
        // The whole grab, its retries and the restore included.
        start = Clock::now();
        const cv::Mat frame = win.grab();
        const double took = ms_since(start);
        f.mean_ms += took;
        f.slowest_ms = std::max(f.slowest_ms, took);
        f.past_first_rung += first_rung_served ? 0 : 1;
        f.no_image += has_content(frame) ? 0 : 1;
        pump();
    }
    f.mean_ms /= frames;
    f.first_rung_ms /= frames;
    return f;
}

}  // namespace

int main(int argc, char** argv) {
    int frames = 100;
    std::string title = "Clash of Clans";
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--frames" && i + 1 < argc) {
            frames = std::max(1, std::atoi(argv[++i]));
        } else {
            title = arg;
        }
    }
    static platform::win32::Win32Desktop desktop;
    platform::install(&desktop);
    core::window::GameWindow win(title);
    if (!win.is_valid()) {
        std::fprintf(stderr, "no window titled \"%s\"\n", title.c_str());
        return 1;
    }
    const cv::Size size = win.size();
    std::printf("capture of the game's window at %d x %d, %d frames a state\n", size.width, size.height, frames);
    std::printf("%-10s %10s %12s %14s %16s %9s\n", "state", "mean ms", "slowest ms", "1st rung ms", "past 1st rung",
                "no image");
    HWND cover = nullptr;
    for (const State state : {State::shown, State::covered, State::minimised}) {
        if (state == State::covered) {
            cover = cover_window();
            pump();
        }
        if (state == State::minimised && cover) {
            DestroyWindow(cover);
            pump();
        }
        const Figures f = measure(win, desktop, state, frames);
        const char* name = state == State::shown ? "shown" : state == State::covered ? "covered" : "minimised";
        std::printf("%-10s %10.2f %12.2f %14.2f %12d/%-3d %5d/%-3d\n", name, f.mean_ms, f.slowest_ms,
                    f.first_rung_ms, f.past_first_rung, frames, f.no_image, frames);
    }
    ShowWindow(reinterpret_cast<HWND>(win.hwnd), SW_RESTORE);
    return 0;
}
