// Pixel-level comparisons shared by the caches that key on image contents.
#pragma once

#include <cstddef>
#include <cstring>

#include <opencv2/core.hpp>

namespace core {

// True when both images have the same size, type and bytes, row by row (so
// views into larger images compare by their own pixels only). Every
// sixteenth row is compared first, then the rows between: two captures of
// one screen are mostly equal, and where they differ (a moving part, a
// counter) that usually shows within the first sweep instead of after all
// the equal rows above it.
inline bool same_pixels(const cv::Mat& a, const cv::Mat& b) {
    if (a.size() != b.size() || a.type() != b.type()) return false;
    const std::size_t row_bytes = static_cast<std::size_t>(a.cols) * a.elemSize();
    constexpr int SWEEP = 16;
    for (int start = 0; start < SWEEP; ++start)
        for (int y = start; y < a.rows; y += SWEEP)
            if (std::memcmp(a.ptr(y), b.ptr(y), row_bytes) != 0) return false;
    return true;
}

}  // namespace core
