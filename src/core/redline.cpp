#include "core/redline.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include <opencv2/imgproc.hpp>

namespace core::redline {
namespace {

// Colour classes in 8-bit hue, saturation, value (hue 0..179), inclusive.
// The red-brown of the line wraps around hue 0, so it takes two ranges.
const cv::Scalar RED_LOW_FROM{0, 70, 60}, RED_LOW_TO{12, 255, 255};
const cv::Scalar RED_HIGH_FROM{165, 70, 60}, RED_HIGH_TO{180, 255, 255};
const cv::Scalar GRASS_FROM{32, 60, 70}, GRASS_TO{85, 255, 255};

cv::Mat to_hsv(const cv::Mat& bgr) {
    cv::Mat hsv;
    cv::cvtColor(bgr, hsv, cv::COLOR_BGR2HSV);
    return hsv;
}

cv::Mat red_from_hsv(const cv::Mat& hsv) {
    cv::Mat low, high;
    cv::inRange(hsv, RED_LOW_FROM, RED_LOW_TO, low);
    cv::inRange(hsv, RED_HIGH_FROM, RED_HIGH_TO, high);
    return low | high;
}

cv::Mat green_from_hsv(const cv::Mat& hsv) {
    cv::Mat mask;
    cv::inRange(hsv, GRASS_FROM, GRASS_TO, mask);
    return mask;
}

// The median of the values whose counts are in `hist` (a row of CV_32S, one
// bin per value), `total` values in all. For an even count it is the mean of
// the two middle values.
double median_of_histogram(const cv::Mat& hist, long long total) {
    const long long lower_rank = (total - 1) / 2;
    const long long upper_rank = total / 2;
    const int* counts = hist.ptr<int>(0);
    int lower = -1;
    long long seen = 0;
    for (int v = 0; v < static_cast<int>(hist.total()); ++v) {
        seen += counts[v];
        if (lower < 0 && seen > lower_rank) lower = v;
        if (seen > upper_rank) return (lower + v) / 2.0;
    }
    return lower;
}

// The median column and row of the non-zero pixels of a 0/255 mask that holds
// `count` of them.
cv::Point2d median_centre(const cv::Mat& mask, long long count) {
    const cv::Mat ones = mask / 255;
    cv::Mat per_column, per_row;
    cv::reduce(ones, per_column, 0, cv::REDUCE_SUM, CV_32S);
    cv::reduce(ones, per_row, 1, cv::REDUCE_SUM, CV_32S);
    return {median_of_histogram(per_column, count), median_of_histogram(per_row.t(), count)};
}

}  // namespace

cv::Mat _red_mask(const cv::Mat& frame) { return red_from_hsv(to_hsv(frame)); }

cv::Mat _green_mask(const cv::Mat& frame) { return green_from_hsv(to_hsv(frame)); }

bool is_ready(const cv::Mat& frame) {
    if (frame.empty()) return false;
    // Only the rows that are counted are converted: the result is the same as
    // masking the whole frame and clearing the bands, at a fraction of the cost.
    const int h = frame.rows;
    const int top = static_cast<int>(0.05 * h);
    const int bottom = static_cast<int>(0.8 * h);
    if (bottom <= top) return false;
    return cv::countNonZero(_red_mask(frame.rowRange(top, bottom))) > 1500;
}

std::optional<std::vector<cv::Point>> deploy_perimeter(const cv::Mat& frame, int n_dirs,
                                                       int grass_margin) {
    if (frame.empty()) return std::nullopt;
    const int w = frame.cols;
    const int h = frame.rows;

    const cv::Mat hsv = to_hsv(frame);
    const cv::Mat grass = green_from_hsv(hsv);

    // The game's own interface lies along the edges: keep only the red inside
    // the bands.
    cv::Mat red = cv::Mat::zeros(h, w, CV_8U);
    const cv::Rect kept(cv::Point(static_cast<int>(0.02 * w), static_cast<int>(0.05 * h)),
                        cv::Point(static_cast<int>(0.97 * w), static_cast<int>(0.8 * h)));
    if (kept.width <= 0 || kept.height <= 0) return std::nullopt;
    red_from_hsv(hsv(kept)).copyTo(red(kept));

    const long long count = cv::countNonZero(red);
    if (count < 1200) return std::nullopt;

    const cv::Point2d centre = median_centre(red, count);
    const double cx = centre.x;
    const double cy = centre.y;
    if (!(0.3 * w < cx && cx < 0.7 * w && 0.28 * h < cy && cy < 0.66 * h)) return std::nullopt;

    const int max_radius = static_cast<int>(0.66 * std::min(w, h));
    const auto inside = [&](int x, int y) { return x >= 0 && x < w && y >= 0 && y < h; };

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
            const cv::Point p = sample(r);
            if (inside(p.x, p.y) && red.at<uchar>(p) != 0) last_red = r;
        }
        if (last_red < 0) continue;

        int first_grass = -1;
        for (int r = last_red; r <= last_red + 58; r += 2) {
            const cv::Point p = sample(r);
            if (inside(p.x, p.y) && grass.at<uchar>(p) != 0) {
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
