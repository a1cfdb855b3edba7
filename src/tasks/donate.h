// The donation task ("doar"): opens the clan panel from the village, switches
// to the chat, presses the green Donate buttons of the open troop requests
// one after another (at most 10 a run) and closes the panel again. The
// closing step runs whatever happens inside the panel, a failure included.
//
// Only the runner's worker thread runs the task; it keeps no state.
#pragma once

#include <opencv2/core.hpp>

#include "core/window.h"

namespace tasks::donate {

using core::window::GameWindow;

// Most Donate clicks in one run.
inline constexpr int MAX_DONATIONS = 10;

// Donates from the village (`frame`, or a new capture when empty). True when
// at least one Donate button was clicked; those clicks are recorded and
// logged as donations. The frame is taken, and let go once the panel is
// open: the panel's own captures come after it, and a large window's frame
// is tens of megabytes.
bool run(GameWindow& win, cv::Mat frame = {});

}  // namespace tasks::donate
