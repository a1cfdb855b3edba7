// Where the game is (in the village or in a battle), and the clearing of the
// three screens that can stop the bot or harm the user: the disconnection
// message, the game's exit dialog, and adverts, offers and rating prompts.
//
// The one safety rule behind it: Escape sent in the village opens the game's
// Confirm Exit dialog, whose green Okay button closes the game. So nothing
// here ever sends Escape, a pop-up is closed only through a close button
// found in the current frame, and the exit dialog is answered only with its
// Cancel button.
//
// Every operation takes an optional frame the caller already captured; an
// empty one means "capture one yourself". When no frame can be had the
// operation answers false and clicks nothing. Every search covers the whole
// frame at the default threshold, except where a caller names a region. No
// state is kept between calls.
//
// The purchase guard lives here too, for every task that may meet a purchase
// screen: the Gold Pass and the shop's offers are recognised in their own
// regions and closed at their fixed close points only, since any other point
// of them may be a purchase.
#pragma once

#include <array>
#include <optional>
#include <string_view>

#include <opencv2/core.hpp>

#include "config/config.h"
#include "core/catalogue.h"
#include "core/clock.h"
#include "core/window.h"

namespace core::screen {

using window::GameWindow;

// The pop-up close buttons, in the order tried; the first found is clicked.
// The rating prompt's NEVER comes before any cross, the generic window cross
// last.
inline constexpr std::array<std::string_view, 4> POPUP_BUTTONS{
    catalogue::rate_never.name, catalogue::close_x.name, catalogue::dialog_x.name, catalogue::close_button.name};

// `frame`, or a fresh capture of `win` when it is empty.
cv::Mat frame_or_grab(GameWindow& win, const cv::Mat& frame);

// What a village test asks of a frame besides the Attack! button. The
// default is `at_home`'s: every search over the whole frame, a battle control
// vetoing.
struct VillageTest {
    // The Attack! button is looked for in its corner (the catalogue's search
    // region); otherwise over the whole frame.
    bool attack_in_corner = false;
    // A battle control (End Battle, else Surrender) vetoes, looked for in its
    // corner when `battle_in_corner`, otherwise over the whole frame.
    bool battle_vetoes = true;
    bool battle_in_corner = false;
    // A dialog's X in the top right corner vetoes.
    bool dialog_vetoes = false;
    // A purchase screen (`danger_screen`) vetoes.
    bool purchase_vetoes = false;
};

// The village shows on `frame` as `test` asks; never on an empty frame.
bool village_shown(const cv::Mat& frame, const VillageTest& test = {});

// The village's Attack! button glows and fades, and while it fades its
// template may not be found. `village_shown` on `frame` (or a fresh capture
// when it is empty); when that fails only for want of the Attack! button (no
// battle control, dialog or purchase screen the test vetoes on), the village
// is looked for again on fresh captures over one glow, GLOW_LOOKS times
// GLOW_LOOK_PAUSE s apart. Every fixed fall-back click that must not land on
// the village asks this first.
inline constexpr int GLOW_LOOKS = 3;
inline constexpr double GLOW_LOOK_PAUSE = 0.5;
bool village_over_a_glow(GameWindow& win, const cv::Mat& frame = {}, const VillageTest& test = {});

// `look` at `frame` (a fresh capture when it is empty) and, while what it
// answers is false, at fresh captures over one glow as above: for any look
// that the Attack! button's fading may blind.
template <class Look>
auto over_a_glow(GameWindow& win, const cv::Mat& frame, Look look) {
    auto seen = look(frame_or_grab(win, frame));
    for (int i = 0; !seen && i < GLOW_LOOKS; ++i) {
        clock::sleep(GLOW_LOOK_PAUSE);
        seen = look(win.grab());
    }
    return seen;
}

// A fresh capture still shows what `seen` showed: the two frames, reduced,
// differ on average by less than HELD_MEAN_DIFFERENCE levels. A click
// decided on `seen` asks this last, just before it is made: a message that
// came up meanwhile (the disconnection's, whose dim layer covers the whole
// screen) would take the click. False on a failed capture.
inline constexpr double HELD_MEAN_DIFFERENCE = 12.0;
bool still_shows(GameWindow& win, const cv::Mat& seen);

// A battle control is on screen: End Battle, or, when that is not found,
// Surrender (it replaces End Battle once the first troop has landed).
bool in_battle(GameWindow& win, const cv::Mat& frame = {});

// Clearly in the village: the Attack! button is found and no battle control
// is (a battle control vetoes home); `village_shown` with the default test.
bool at_home(GameWindow& win, const cv::Mat& frame = {});

// Polls `at_home` on fresh captures every `poll` seconds until it holds or
// `timeout` seconds have passed; past the deadline one last check decides.
bool wait_home(GameWindow& win, double timeout = 8.0, double poll = 0.6);

// Answers the disconnection message. True when there is none; otherwise
// clicks its RELOAD GAME button and waits up to 30 s for the village. False
// when no frame could be had or the village did not come back.
bool reconnect(GameWindow& win, const cv::Mat& frame = {});

// When the exit dialog is on screen, clicks its Cancel point (QUIT_CANCEL_F,
// without the human pause) and answers true at once; false otherwise.
bool cancel_quit_dialog(GameWindow& win, const cv::Mat& frame = {});

// Closes at most one pop-up: clicks the first of `POPUP_BUTTONS` found, logs
// "[POPUP] Fechei um anúncio/popup ({name})." and pauses 0.5 s. False when
// none is found.
bool dismiss_popups(GameWindow& win, const cv::Mat& frame = {});

// A purchase screen shows: the Gold Pass in GOLD_PASS_ROI or the shop's
// offers in SHOP_OFFERS_ROI.
bool danger_screen(GameWindow& win, const cv::Mat& frame = {});

// Clicks the purchase screen's fixed close points (GOLD_PASS_CLOSE_F, no
// human pause) in turn, looking again after each, until the screen is gone;
// each round ends with the exit dialog's Cancel if it came up. At most
// `tries` rounds.
void close_purchase(GameWindow& win, int tries = 6);

}  // namespace core::screen
