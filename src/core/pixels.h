// Pixel-level comparisons shared by the caches that key on image contents.
#pragma once

#include <cstddef>
#include <cstring>

#include <opencv2/core.hpp>

namespace core {

// True when both images have the same size, type and bytes, row by row (so
// views into larger images compare by their own pixels only).
inline bool same_pixels(const cv::Mat& a, const cv::Mat& b) {
    if (a.size() != b.size() || a.type() != b.type()) return false;
    const std::size_t row_bytes = static_cast<std::size_t>(a.cols) * a.elemSize();
    for (int y = 0; y < a.rows; ++y)
        if (std::memcmp(a.ptr(y), b.ptr(y), row_bytes) != 0) return false;
    return true;
}

}  // namespace core
