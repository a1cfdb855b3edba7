// The red line the game draws around an enemy base in battle, and the deploy
// points on the grass just outside it. Pure computation on one frame: no
// input, no waiting, no state, no settings; every limit is built in. When the
// line cannot be found reliably `deploy_perimeter` gives nothing and the
// caller falls back to its fixed ring of deploy points.
#pragma once

#include <optional>
#include <vector>

#include <opencv2/core.hpp>

namespace core::redline {

// 255 where a pixel of the frame has the red-brown of the line, 0 elsewhere.
// The frame must not be empty.
cv::Mat _red_mask(const cv::Mat& frame);

// 255 where a pixel is deployable grass (a vivid green; the dark green of the
// forest is not in it), 0 elsewhere. The frame must not be empty.
cv::Mat _green_mask(const cv::Mat& frame);

// True when the base's red line is on screen: more than 1500 red pixels
// between the top 5 % and the bottom 20 % of the rows. An empty frame gives
// false.
bool is_ready(const cv::Mat& frame);

// Points on the grass just outside the red line, one per direction that finds
// both the line and grass beyond it, in direction order (0 points right,
// turning clockwise on screen). Nothing for an empty frame, too little red, a
// centre far from the middle of the screen, or no direction with a point;
// never an empty list.
std::optional<std::vector<cv::Point>> deploy_perimeter(const cv::Mat& frame, int n_dirs = 80,
                                                       int grass_margin = 10);

}  // namespace core::redline
