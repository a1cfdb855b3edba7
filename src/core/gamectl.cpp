#include "core/gamectl.h"

#include <atomic>
#include <optional>
#include <string>

#include "config/config.h"
#include "core/catalogue.h"
#include "core/clock.h"
#include "core/input.h"
#include "core/vision.h"
#include "platform/desktop.h"

namespace core::gamectl {

namespace {
std::atomic<std::uint64_t> relaunch_escapes_sent{0};
}  // namespace

std::uint64_t relaunch_escapes() { return relaunch_escapes_sent.load(); }

void close_game(const window::GameWindow& win) {
    platform::Desktop& desktop = platform::desktop();
    const platform::Hwnd hwnd = win.hwnd;
    if (hwnd == 0 || !desktop.is_window(hwnd)) return;

    std::optional<platform::Dword> process_id;
    try {
        const platform::Dword id = desktop.get_window_thread_process_id(hwnd).process_id;
        if (id != 0) process_id = id;
    } catch (const platform::Error&) {
    }

    try {
        desktop.post_message(hwnd, platform::WM_CLOSE, 0, 0);
    } catch (const platform::Error&) {
    }
    for (int check = 0; check < 16; ++check) {
        if (!desktop.is_window(hwnd)) break;
        clock::sleep(0.5);
    }

    if (desktop.is_window(hwnd) && process_id) {
        try {
            desktop.run_and_wait("taskkill", {"/PID", std::to_string(*process_id), "/F", "/T"});
        } catch (const platform::Error&) {
        }
    }
}

void launch_game() {
    platform::Desktop& desktop = platform::desktop();
    if (desktop.shell_open(std::string(LAUNCH_URI))) return;
    if (desktop.file_exists(std::string(LAUNCHER_PATH))) {
        desktop.start_process(std::string(LAUNCHER_PATH), {std::string(LAUNCH_URI)});
    }
}

window::GameWindow wait_for_home(double timeout, const std::function<bool()>& should_stop) {
    const double deadline = clock::now() + timeout;
    for (int attempt = 0; clock::now() < deadline; ++attempt) {
        if (should_stop && should_stop()) break;
        // The relaunched game has new windows: discover them afresh each time.
        window::GameWindow win(config::cfg.WINDOW_TITLE);
        if (win.is_valid()) {
            const cv::Mat frame = win.grab();
            if (!frame.empty()) {
                if (vision::seen_anywhere(frame, catalogue::attack_button)) return win;
                // Google Play Games is still loading: no battle or army screen
                // can show yet, so the guard of press_esc would never let the
                // key through.
                if (attempt % 3 == 2) {
                    relaunch_escapes_sent.fetch_add(1);
                    try {
                        input::press_esc(win, /*force=*/true);
                    } catch (...) {
                    }
                }
            }
        }
        clock::sleep(2.0);
    }
    return window::GameWindow(config::cfg.WINDOW_TITLE);
}

}  // namespace core::gamectl
