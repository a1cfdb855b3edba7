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
// frame at the default threshold. No state is kept between calls.
#pragma once

#include <array>
#include <string_view>

#include <opencv2/core.hpp>

#include "core/catalogue.h"
#include "core/window.h"

namespace core::screen {

using window::GameWindow;

// The pop-up close buttons, in the order tried; the first found is clicked.
// The rating prompt's NEVER comes before any cross, the generic window cross
// last.
inline constexpr std::array<std::string_view, 4> _POPUP_BUTTONS{
    catalogue::rate_never.name, catalogue::close_x.name, catalogue::dialog_x.name, catalogue::close_button.name};

// A battle control is on screen: End Battle, or, when that is not found,
// Surrender (it replaces End Battle once the first troop has landed).
bool in_battle(GameWindow& win, const cv::Mat& frame = {});

// Clearly in the village: the Attack! button is found and no battle control
// is (a battle control vetoes home).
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

// Closes at most one pop-up: clicks the first of `_POPUP_BUTTONS` found, logs
// "[POPUP] Fechei um anúncio/popup ({name})." and pauses 0.5 s. False when
// none is found.
bool dismiss_popups(GameWindow& win, const cv::Mat& frame = {});

}  // namespace core::screen
