#include "core/screen.h"

#include <string>

#include <fmt/format.h>

#include "config/config.h"
#include "core/clock.h"
#include "core/input.h"
#include "core/stats.h"
#include "core/vision.h"

namespace core::screen {
namespace {

bool shows(const cv::Mat& frame, std::string_view name, const std::optional<config::RegionF>& region = {}) {
    return static_cast<bool>(vision::find(frame, std::string(name), std::nullopt, region));
}

bool purchase_shown(const cv::Mat& frame) {
    return shows(frame, "gold_pass.png", config::cfg.GOLD_PASS_ROI) ||
           shows(frame, "shop_offers.png", config::cfg.SHOP_OFFERS_ROI);
}

void click_at(GameWindow& win, const config::PointF& p) {
    const cv::Point at = win.px(p.x, p.y);
    input::click(win, at.x, at.y, /*humanize=*/false);
}

}  // namespace

cv::Mat frame_or_grab(GameWindow& win, const cv::Mat& frame) { return frame.empty() ? win.grab() : frame; }

bool village_shown(const cv::Mat& frame, const VillageTest& test) {
    if (frame.empty()) return false;
    if (test.battle_vetoes &&
        (shows(frame, "end_battle.png", test.battle_roi) || shows(frame, "surrender_button.png", test.battle_roi)))
        return false;
    if (!shows(frame, "attack_button.png", test.attack_roi)) return false;
    if (test.dialog_vetoes && shows(frame, "dialog_x.png", TOPRIGHT_X_ROI)) return false;
    return !(test.purchase_vetoes && purchase_shown(frame));
}

bool in_battle(GameWindow& win, const cv::Mat& frame) {
    const cv::Mat shot = frame_or_grab(win, frame);
    if (shot.empty()) return false;
    return shows(shot, "end_battle.png") || shows(shot, "surrender_button.png");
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
    const vision::Match reload = vision::find(shot, "reload_game.png");
    if (!reload) return true;
    input::click_match(win, reload);
    return wait_home(win, 30.0, 1.5);
}

bool cancel_quit_dialog(GameWindow& win, const cv::Mat& frame) {
    const cv::Mat shot = frame_or_grab(win, frame);
    if (shot.empty()) return false;
    if (!shows(shot, "confirm_exit.png")) return false;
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
