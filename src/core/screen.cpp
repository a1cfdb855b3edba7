#include "core/screen.h"

#include <algorithm>
#include <optional>

#include <string>

#include <fmt/format.h>
#include <opencv2/imgproc.hpp>

#include "config/config.h"
#include "core/catalogue.h"
#include "core/clock.h"
#include "core/input.h"
#include "core/resample.h"
#include "core/stats.h"
#include "core/vision.h"

namespace core::screen {
namespace {

// `t` on `frame`: in its search region when `in_corner`, otherwise over the
// whole frame.
bool shows(const cv::Mat& frame, const catalogue::Template& t, bool in_corner = false) {
    return in_corner ? vision::seen(frame, t) : vision::seen_anywhere(frame, t);
}

bool purchase_shown(const cv::Mat& frame) {
    return shows(frame, catalogue::gold_pass, true) || shows(frame, catalogue::shop_offers, true);
}

void click_at(GameWindow& win, const config::PointF& p) {
    const cv::Point at = win.px(p.x, p.y);
    input::click(win, at.x, at.y, /*humanize=*/false);
}

}  // namespace

cv::Mat frame_or_grab(GameWindow& win, const cv::Mat& frame) { return frame.empty() ? win.grab() : frame; }

namespace {

// What a village test saw: the village, something it vetoes on, or only the
// Attack! button missing (or no frame at all).
enum class VillageSeen { shown, vetoed, no_button };

VillageSeen village_seen(const cv::Mat& frame, const VillageTest& test) {
    if (frame.empty()) return VillageSeen::no_button;
    if (test.battle_vetoes && (shows(frame, catalogue::end_battle, test.battle_in_corner) ||
                               shows(frame, catalogue::surrender_button, test.battle_in_corner)))
        return VillageSeen::vetoed;
    const bool button = shows(frame, catalogue::attack_button, test.attack_in_corner);
    if (test.dialog_vetoes && shows(frame, catalogue::dialog_x, true)) return VillageSeen::vetoed;
    if (test.purchase_vetoes && purchase_shown(frame)) return VillageSeen::vetoed;
    return button ? VillageSeen::shown : VillageSeen::no_button;
}

}  // namespace

bool village_shown(const cv::Mat& frame, const VillageTest& test) {
    if (frame.empty()) return false;
    if (test.battle_vetoes && (shows(frame, catalogue::end_battle, test.battle_in_corner) ||
                               shows(frame, catalogue::surrender_button, test.battle_in_corner)))
        return false;
    if (!shows(frame, catalogue::attack_button, test.attack_in_corner)) return false;
    if (test.dialog_vetoes && shows(frame, catalogue::dialog_x, true)) return false;
    return !(test.purchase_vetoes && purchase_shown(frame));
}

bool village_over_a_glow(GameWindow& win, const cv::Mat& frame, const VillageTest& test) {
    // Only a missing Attack! button is looked at again; a veto is final.
    const auto verdict = over_a_glow(win, frame, [&](const cv::Mat& f) -> std::optional<bool> {
        const VillageSeen seen = village_seen(f, test);
        if (seen == VillageSeen::no_button) return std::nullopt;
        return seen == VillageSeen::shown;
    });
    return verdict.value_or(false);
}

bool still_shows(GameWindow& win, const cv::Mat& seen) {
    const cv::Mat now = win.grab();
    if (now.empty() || seen.empty() || now.size() != seen.size() || now.type() != seen.type()) return false;
    // An eighth of each side: the comparison costs little, and the noise of
    // single pixels averages out.
    const cv::Size reduced(std::max(1, seen.cols / 8), std::max(1, seen.rows / 8));
    cv::Mat difference;
    cv::absdiff(core::reduce_area(seen, reduced), core::reduce_area(now, reduced), difference);
    const cv::Scalar mean = cv::mean(difference);
    double total = 0;
    for (int c = 0; c < difference.channels(); ++c) total += mean[c];
    return total / difference.channels() < HELD_MEAN_DIFFERENCE;
}

bool in_battle(GameWindow& win, const cv::Mat& frame) {
    const cv::Mat shot = frame_or_grab(win, frame);
    if (shot.empty()) return false;
    return shows(shot, catalogue::end_battle) || shows(shot, catalogue::surrender_button);
}

bool at_home(GameWindow& win, const cv::Mat& frame) { return village_shown(frame_or_grab(win, frame)); }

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
    click_at(win, config::cfg.QUIT_CANCEL_F);
    return true;
}

bool dismiss_popups(GameWindow& win, const cv::Mat& frame) {
    const cv::Mat shot = frame_or_grab(win, frame);
    if (shot.empty()) return false;
    for (const std::string_view name : POPUP_BUTTONS) {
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

bool danger_screen(GameWindow& win, const cv::Mat& frame) {
    const cv::Mat shot = frame_or_grab(win, frame);
    return !shot.empty() && purchase_shown(shot);
}

void close_purchase(GameWindow& win, int tries) {
    for (int attempt = 0; attempt < tries; ++attempt) {
        if (!danger_screen(win, win.grab())) return;
        bool gone = false;
        for (const config::PointF& p : config::cfg.GOLD_PASS_CLOSE_F) {
            click_at(win, p);
            clock::sleep(0.4);
            // Once the screen has closed, a further close point would land on
            // the village, where a stray click can open a purchase screen.
            // Without a frame the next point is not clicked blind.
            const cv::Mat after = win.grab();
            if (after.empty()) break;
            if (!danger_screen(win, after)) {
                gone = true;
                break;
            }
        }
        cancel_quit_dialog(win, win.grab());
        clock::sleep(0.4);
        if (gone) return;
    }
}

}  // namespace core::screen
