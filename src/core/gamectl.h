// Game control for the runner's anti-ban pause: close the game (politely
// first, then by ending its process), ask Google Play Games to launch it
// again, and wait until the relaunched game shows its village. No state is
// kept but one count; only the runner's worker thread calls these operations.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include "core/window.h"

namespace core::gamectl {

inline constexpr std::string_view COC_PACKAGE = "com.supercell.clashofclans";
// Google Play Games' launch request for the game's package.
inline constexpr std::string_view LAUNCH_URI =
    "googleplaygames://launch/?id=com.supercell.clashofclans";
// Google Play Games' own starter program, which takes the launch URI as its
// argument; used when the shell cannot open the URI.
inline constexpr std::string_view LAUNCHER_PATH =
    R"(C:\Program Files\Google\Play Games\Bootstrapper.exe)";

// Posts WM_CLOSE to the outer window and waits up to 8 s for it to go; a
// window that stays has its process tree ended with taskkill. Returns at once
// when the window is already gone. Every platform failure is ignored.
void close_game(const window::GameWindow& win);

// Hands the launch URI to the shell; when the shell fails, starts the
// launcher program with it, if that is installed. Nothing waits for the game.
void launch_game();

// Looks for the game window (a full discovery every 2 s) until its village's
// Attack! button is seen, `timeout` seconds pass or `should_stop` answers
// true. Escape, unguarded, goes out on every third attempt that captured a
// frame without the village, to close the opening pop-ups. Returns the window
// that showed the village, else a window looked up at the end (valid when the
// game is open).
window::GameWindow wait_for_home(double timeout = 150.0,
                                 const std::function<bool()>& should_stop = {});

// How many of those unguarded Escapes went out since the process started (a
// key whose posting failed counts too: it may have reached the game). The
// only Escapes the program may send while the village shows bare, so a
// simulated run holds this against the game's own count of them.
std::uint64_t relaunch_escapes();

}  // namespace core::gamectl
