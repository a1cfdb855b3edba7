// The battlefield of an enemy base as the scouting and battle screens show
// it: grass, forest and water beyond the red line, trampled ground with walls,
// buildings and a few red decorations inside it, and the red line itself.
// Drawn natively from the game's own map (`sim::terrain_at`), so what a pixel
// shows is what the game says lies under it; everything the map does not rule
// (buildings, decorations, shading) comes from the base's look seed.
#pragma once

#include <opencv2/core.hpp>

#include <memory>
#include <vector>

#include "sim/game_state.h"

namespace sim::render_base {

struct Battlefield {
    cv::Mat image;  // CV_8UC3, the battlefield without the red line
    cv::Mat line;   // CV_8U, 255 where the red line is drawn
};

// The battlefield of `battle`'s base at its zoom on a client area of `size`.
// Built once per base, zoom and size and shared: a battle redraws only what
// moves over it.
std::shared_ptr<const Battlefield> battlefield(const BattleState& battle, cv::Size size);

// The red line in pixels of a client area of `size`.
std::vector<cv::Point> red_line_px(const BattleState& battle, cv::Size size);

// A map point as a pixel of a client area of `size`.
cv::Point to_px(const BattleState& battle, cv::Point2d map, cv::Size size);

// Colours the program's colour tests tell apart.
inline const cv::Scalar RED_LINE{40, 50, 190};   // in the red-line hue band
inline const cv::Scalar FOREST{22, 52, 18};     // too dark for the grass test
inline const cv::Scalar WATER{196, 128, 46};

}  // namespace sim::render_base
