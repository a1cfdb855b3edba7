#include "core/redline.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include <opencv2/imgproc.hpp>

namespace core::redline {
namespace {

// Colour classes in 8-bit hue, saturation, value (hue 0..179), inclusive.
// The red-brown of the line wraps around hue 0, so it takes two ranges. The
// two classes never overlap (the grass starts well above the red's hues).
constexpr int RED_LOW_HUE_TO = 12, RED_HIGH_HUE_FROM = 165;
constexpr int RED_SAT_FROM = 70, RED_VAL_FROM = 60;
constexpr int GRASS_HUE_FROM = 32, GRASS_HUE_TO = 85, GRASS_SAT_FROM = 60, GRASS_VAL_FROM = 70;

// Frames are converted a band of rows at a time: the colour classes are all
// that is kept, one byte a pixel, so a 3840 x 2160 frame does not ask for a
// second frame's worth of HSV and a mask per range.
constexpr int BAND_ROWS = 32;

bool is_red(const uchar* hsv) {
    const int h = hsv[0];
    return (h <= RED_LOW_HUE_TO || h >= RED_HIGH_HUE_FROM) && hsv[1] >= RED_SAT_FROM && hsv[2] >= RED_VAL_FROM;
}

bool is_grass(const uchar* hsv) {
    return hsv[0] >= GRASS_HUE_FROM && hsv[0] <= GRASS_HUE_TO && hsv[1] >= GRASS_SAT_FROM && hsv[2] >= GRASS_VAL_FROM;
}

// Calls `visit(row, hsv_row)` for every row of `frame`, its pixels in 8-bit
// HSV (three bytes each).
template <typename Visit>
void for_each_hsv_row(const cv::Mat& frame, Visit&& visit) {
    cv::Mat hsv;
    for (int top = 0; top < frame.rows; top += BAND_ROWS) {
        const int bottom = std::min(frame.rows, top + BAND_ROWS);
        cv::cvtColor(frame.rowRange(top, bottom), hsv, cv::COLOR_BGR2HSV);
        for (int y = top; y < bottom; ++y) visit(y, hsv.ptr<uchar>(y - top));
    }
}

template <typename Classify>
cv::Mat mask_of(const cv::Mat& frame, Classify&& classify) {
    cv::Mat mask(frame.size(), CV_8U);
    for_each_hsv_row(frame, [&](int y, const uchar* hsv) {
        uchar* out = mask.ptr<uchar>(y);
        for (int x = 0; x < frame.cols; ++x) out[x] = classify(hsv + 3 * x) ? 255 : 0;
    });
    return mask;
}

// The median of the values whose counts are in `counts`, `total` values in
// all. For an even count it is the mean of the two middle values.
double median_of_counts(const std::vector<long long>& counts, long long total) {
    const long long lower_rank = (total - 1) / 2;
    const long long upper_rank = total / 2;
    int lower = -1;
    long long seen = 0;
    for (int v = 0; v < static_cast<int>(counts.size()); ++v) {
        seen += counts[v];
        if (lower < 0 && seen > lower_rank) lower = v;
        if (seen > upper_rank) return (lower + v) / 2.0;
    }
    return lower;
}

// What a deployment reads of a battle frame: each pixel's class, and where
// the red inside the kept bands lies, by column and by row.
enum Class : uchar { other = 0, red = 1, grass = 2 };
struct Classes {
    cv::Mat of_pixel;  // CV_8U, one Class a pixel; red only inside `kept`
    std::vector<long long> red_per_column, red_per_row;
    long long red_count = 0;
};

Classes classify(const cv::Mat& frame, const cv::Rect& kept) {
    Classes c;
    c.of_pixel.create(frame.size(), CV_8U);
    c.red_per_column.assign(frame.cols, 0);
    c.red_per_row.assign(frame.rows, 0);
    for_each_hsv_row(frame, [&](int y, const uchar* hsv) {
        uchar* out = c.of_pixel.ptr<uchar>(y);
        const bool row_kept = y >= kept.y && y < kept.y + kept.height;
        long long in_row = 0;
        for (int x = 0; x < frame.cols; ++x) {
            const uchar* p = hsv + 3 * x;
            if (is_grass(p)) {
                out[x] = grass;
            } else if (row_kept && x >= kept.x && x < kept.x + kept.width && is_red(p)) {
                out[x] = red;
                ++c.red_per_column[x];
                ++in_row;
            } else {
                out[x] = other;
            }
        }
        c.red_per_row[y] = in_row;
        c.red_count += in_row;
    });
    return c;
}

}  // namespace

cv::Mat _red_mask(const cv::Mat& frame) { return mask_of(frame, is_red); }

cv::Mat _green_mask(const cv::Mat& frame) { return mask_of(frame, is_grass); }

bool is_ready(const cv::Mat& frame) {
    if (frame.empty()) return false;
    // Only the rows that are counted are converted.
    const int h = frame.rows;
    const int top = static_cast<int>(0.05 * h);
    const int bottom = static_cast<int>(0.8 * h);
    if (bottom <= top) return false;
    long long count = 0;
    for_each_hsv_row(frame.rowRange(top, bottom), [&](int, const uchar* hsv) {
        for (int x = 0; x < frame.cols; ++x) count += is_red(hsv + 3 * x);
    });
    return count > 1500;
}

std::optional<std::vector<cv::Point>> deploy_perimeter(const cv::Mat& frame, int n_dirs,
                                                       int grass_margin) {
    if (frame.empty()) return std::nullopt;
    const int w = frame.cols;
    const int h = frame.rows;

    // The game's own interface lies along the edges: only the red inside the
    // bands counts.
    const cv::Rect kept(cv::Point(static_cast<int>(0.02 * w), static_cast<int>(0.05 * h)),
                        cv::Point(static_cast<int>(0.97 * w), static_cast<int>(0.8 * h)));
    if (kept.width <= 0 || kept.height <= 0) return std::nullopt;
    const Classes classes = classify(frame, kept);

    const long long count = classes.red_count;
    if (count < 1200) return std::nullopt;

    const double cx = median_of_counts(classes.red_per_column, count);
    const double cy = median_of_counts(classes.red_per_row, count);
    if (!(0.3 * w < cx && cx < 0.7 * w && 0.28 * h < cy && cy < 0.66 * h)) return std::nullopt;

    const int max_radius = static_cast<int>(0.66 * std::min(w, h));
    const auto class_at = [&](const cv::Point& p) {
        return p.x >= 0 && p.x < w && p.y >= 0 && p.y < h ? classes.of_pixel.at<uchar>(p) : uchar{other};
    };

    std::vector<cv::Point> points;
    for (int k = 0; k < n_dirs; ++k) {
        const double angle = 2.0 * std::numbers::pi * k / n_dirs;
        const double dx = std::cos(angle);
        const double dy = std::sin(angle);
        const auto sample = [&](int r) {
            return cv::Point(static_cast<int>(cx + dx * r), static_cast<int>(cy + dy * r));
        };

        // Only the outermost red counts, so red inside the base (lava,
        // decorations) does not matter.
        int last_red = -1;
        for (int r = 28; r < max_radius; r += 2) {
            if (class_at(sample(r)) == red) last_red = r;
        }
        if (last_red < 0) continue;

        int first_grass = -1;
        for (int r = last_red; r <= last_red + 58; r += 2) {
            if (class_at(sample(r)) == grass) {
                first_grass = r;
                break;
            }
        }
        if (first_grass < 0) continue;  // forest or water beyond the line

        const cv::Point beyond = sample(first_grass + grass_margin);
        const int x = std::min(std::max(beyond.x, 3), w - 3);
        const int y = std::min(std::max(beyond.y, 3), h - 3);

        // The End Battle / Surrender button at the bottom left, and the troop
        // bar along the bottom, take taps of their own.
        const bool on_button = std::abs(x - 0.06 * w) < 0.07 * w && std::abs(y - 0.79 * h) < 0.06 * h;
        if (on_button || y > 0.88 * h) continue;
        points.emplace_back(x, y);
    }
    if (points.empty()) return std::nullopt;
    return points;
}

}  // namespace core::redline
