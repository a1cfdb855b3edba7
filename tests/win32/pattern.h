// The picture the test window paints in its `subWin` child: every pixel a
// different colour along each axis, so a capture that is shifted, cut,
// scaled or has its channels swapped does not equal it.
#pragma once

#include <cstdint>

namespace test_window {

struct Rgb {
    std::uint8_t red;
    std::uint8_t green;
    std::uint8_t blue;
};

inline Rgb pattern(int x, int y) {
    return {static_cast<std::uint8_t>(x & 0xFF), static_cast<std::uint8_t>(y & 0xFF),
            static_cast<std::uint8_t>((((x >> 8) << 4) | (y >> 8)) ^ 0x5A)};
}

// The window tree's sizes: the outer client area holds a side bar left of
// the game area, as Google Play Games does.
inline constexpr int SIDE_BAR = 80;
inline constexpr int GAME_WIDTH = 640;
inline constexpr int GAME_HEIGHT = 360;

}  // namespace test_window
