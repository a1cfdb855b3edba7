// The simulated game hosted in the simulated desktop, as Google Play Games
// shows it: an outer window titled "Clash of Clans" with its own process, a
// CROSVM_1 descendant that takes the posted messages and a subWin descendant
// whose capture is the game area. The close message, the ending of the
// process and the launch request through the shell reach the game; the
// game's own window faults (a crash, a minimised or resized window) are
// mirrored into the desktop every time the game is touched.
#pragma once

#include <mutex>

#include "platform/sim/host_desktop.h"
#include "sim/game.h"

namespace sim {

class GameHost {
public:
    // Installs the game's windows, frame source, message sinks and the
    // shell's launch handler in `desktop`. Both must outlive the host.
    GameHost(platform::sim::HostDesktop& desktop, Game& game, cv::Point origin = {100, 100});
    GameHost(const GameHost&) = delete;
    GameHost& operator=(const GameHost&) = delete;

    // Brings the desktop and the game in line with each other.
    void sync();
    // The current window tree; all zero while the game is not running.
    platform::sim::GameTree tree();

private:
    void _build(const WindowState& w);

    platform::sim::HostDesktop& desktop_;
    Game& game_;
    cv::Point origin_;
    std::recursive_mutex mutex_;
    platform::sim::GameTree tree_;
    int generation_ = -1;
    bool minimised_ = false;
    cv::Size size_;
};

// The side bar Google Play Games draws right of the game, in pixels.
inline constexpr int SIDE_BAR = 64;

}  // namespace sim
