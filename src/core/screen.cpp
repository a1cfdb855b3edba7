#include "core/screen.h"

#include <string>

#include <fmt/format.h>

#include "config/config.h"
#include "core/catalogue.h"
#include "core/clock.h"
#include "core/input.h"
#include "core/stats.h"
#include "core/vision.h"

namespace core::screen {
namespace {

// The caller's frame, or a fresh capture when none was passed.
cv::Mat frame_or_grab(GameWindow& win, const cv::Mat& frame) {
    return frame.empty() ? win.grab() : frame;
}

bool shows(const cv::Mat& frame, const catalogue::Template& t) {
    return static_cast<bool>(vision::find_anywhere(frame, t));
}

}  // namespace

bool in_battle(GameWindow& win, const cv::Mat& frame) {
    const cv::Mat shot = frame_or_grab(win, frame);
    if (shot.empty()) return false;
    return shows(shot, catalogue::end_battle) || shows(shot, catalogue::surrender_button);
}

bool at_home(GameWindow& win, const cv::Mat& frame) {
    const cv::Mat shot = frame_or_grab(win, frame);
    if (shot.empty()) return false;
    if (in_battle(win, shot)) return false;
    return shows(shot, catalogue::attack_button);
}

bool wait_home(GameWindow& win, double timeout, double poll) {
    const double deadline = clock::now() + timeout;
    while (clock::now() < deadline) {
        if (at_home(win)) return true;
        clock::sleep(poll);
    }
    return at_home(win);
}

bool reconnect(GameWindow& win, const cv::Mat& frame) {
    const cv::Mat shot = frame_or_grab(win, frame);
    if (shot.empty()) return false;
    const vision::Match reload = vision::find_anywhere(shot, catalogue::reload_game);
    if (!reload) return true;
    input::click_match(win, reload);
    return wait_home(win, 30.0, 1.5);
}

bool cancel_quit_dialog(GameWindow& win, const cv::Mat& frame) {
    const cv::Mat shot = frame_or_grab(win, frame);
    if (shot.empty()) return false;
    if (!shows(shot, catalogue::confirm_exit)) return false;
    // The template marks the dialog as a whole; Cancel sits at a fixed point
    // of it. Never Okay: that one closes the game.
    const config::PointF cancel = config::cfg.QUIT_CANCEL_F;
    const cv::Point at = win.px(cancel.x, cancel.y);
    input::click(win, at.x, at.y, /*humanize=*/false);
    return true;
}

bool dismiss_popups(GameWindow& win, const cv::Mat& frame) {
    const cv::Mat shot = frame_or_grab(win, frame);
    if (shot.empty()) return false;
    for (const std::string_view name : _POPUP_BUTTONS) {
        const vision::Match button = vision::find(shot, std::string(name));
        if (!button) continue;
        input::click_match(win, button);
        try {
            stats::log(fmt::format("[POPUP] Fechei um anúncio/popup ({}).",
                                   name.substr(0, name.size() - 4)));
        } catch (...) {
            // A failing log must not undo a pop-up that was closed.
        }
        clock::sleep(0.5);
        return true;
    }
    return false;
}

}  // namespace core::screen
