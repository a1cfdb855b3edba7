// Fractions of the game area as its pixels. Every conversion of a point or
// region given in fractions, in the program and in the simulated game, takes
// the whole part of fraction times side, so that the two always land on the
// same pixel.
#pragma once

#include "config/config.h"

namespace config {

// The pixel a fraction of a side of `side` pixels falls on (truncated).
constexpr int to_pixel(double fraction, int side) { return static_cast<int>(fraction * side); }

// A region's corners as pixels of a `width` x `height` area, each truncated;
// neither ordered nor clipped.
struct PixelCorners {
    int x1 = 0;
    int y1 = 0;
    int x2 = 0;
    int y2 = 0;
};

constexpr PixelCorners to_pixels(const RegionF& r, int width, int height) {
    return {to_pixel(r.x1, width), to_pixel(r.y1, height), to_pixel(r.x2, width), to_pixel(r.y2, height)};
}

}  // namespace config
