// The game the Linux program plays: the simulated game in real time at
// 1299 x 731 with the default faults, hosted in the simulated desktop, behind
// the Linux desktop (X11 hotkeys, the browser for web addresses).
#pragma once

#include <vector>

#include <opencv2/core/mat.hpp>

#include "platform/sim/host_desktop.h"
#include "platform/x11/desktop.h"
#include "sim/game.h"
#include "sim/game_host.h"

namespace gui {

class SimulatedGame {
public:
    SimulatedGame();
    SimulatedGame(const SimulatedGame&) = delete;
    SimulatedGame& operator=(const SimulatedGame&) = delete;

    // The desktop to install for the program.
    platform::x11::X11Desktop& desktop() { return desktop_; }
    // The game as it looks now (BGR), drawn from its state without touching
    // its rules, with the bot's clicks of the last moments ringed; empty
    // while the game is closed.
    cv::Mat view();

private:
    struct Click {
        cv::Point at;
        double time = 0;
    };
    std::vector<Click> clicks_;

    platform::sim::HostDesktop sim_;
    sim::Game game_;
    sim::GameHost host_;
    platform::x11::X11Desktop desktop_;
};

}  // namespace gui
