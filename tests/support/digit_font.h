// A blocky 5 x 7 digit font for the number reader's tests: digits drawn in a
// frame and the same glyphs stored as digit masks.
#pragma once

#include <string>

#include <opencv2/core.hpp>

namespace test_support {

inline constexpr const char* kFont[10][7] = {
    {".###.", "#...#", "#..##", "#.#.#", "##..#", "#...#", ".###."},
    {"..#..", ".##..", "..#..", "..#..", "..#..", "..#..", ".###."},
    {".###.", "#...#", "....#", "...#.", "..#..", ".#...", "#####"},
    {"#####", "...#.", "..#..", "...#.", "....#", "#...#", ".###."},
    {"...#.", "..##.", ".#.#.", "#..#.", "#####", "...#.", "...#."},
    {"#####", "#....", "####.", "....#", "....#", "#...#", ".###."},
    {"..##.", ".#...", "#....", "####.", "#...#", "#...#", ".###."},
    {"#####", "....#", "...#.", "..#..", ".#...", ".#...", ".#..."},
    {".###.", "#...#", "#...#", ".###.", "#...#", "#...#", ".###."},
    {".###.", "#...#", "#...#", ".####", "....#", "...#.", ".##.."},
};
inline constexpr int kScale = 2;
inline constexpr int kAdvance = 5 * kScale + 4;  // glyph width and a gap

// Paints digit `d` with its cell's top-left corner at `at` in grey `level`.
inline void draw_digit(cv::Mat& image, int d, cv::Point at, int level = 255) {
    for (int r = 0; r < 7; ++r) {
        for (int c = 0; c < 5; ++c) {
            if (kFont[d][r][c] != '#') continue;
            const cv::Rect cell(at.x + c * kScale, at.y + r * kScale, kScale, kScale);
            image(cell).setTo(cv::Scalar::all(level));
        }
    }
}

inline void draw_text(cv::Mat& image, const std::string& digits, cv::Point at, int level = 255) {
    for (size_t i = 0; i < digits.size(); ++i) {
        draw_digit(image, digits[i] - '0', {at.x + static_cast<int>(i) * kAdvance, at.y}, level);
    }
}

// Digit `d` as a mask of its own size, white on black.
inline cv::Mat glyph_mask(int d) {
    cv::Mat mask = cv::Mat::zeros(7 * kScale, 5 * kScale, CV_8U);
    draw_digit(mask, d, {0, 0});
    return mask;
}

}  // namespace test_support
