// Pixel-level comparisons shared by the caches that key on image contents.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include <opencv2/core.hpp>

namespace core {

inline constexpr int ROW_SWEEP = 16;

// Whether `row_equal(y)` holds for every row of `rows`, sweeping them every
// ROW_SWEEP-th row first, then the rows between: two captures of one screen
// are mostly equal, and where they differ (a moving part, a counter) that
// usually shows within the first sweep instead of after all the equal rows
// above it.
template <class RowEqual>
bool every_row_swept(int rows, RowEqual&& row_equal) {
    for (int start = 0; start < ROW_SWEEP; ++start)
        for (int y = start; y < rows; y += ROW_SWEEP)
            if (!row_equal(y)) return false;
    return true;
}

// True when both images have the same size, type and bytes, row by row (so
// views into larger images compare by their own pixels only), swept as
// every_row_swept sweeps.
inline bool same_pixels(const cv::Mat& a, const cv::Mat& b) {
    if (a.size() != b.size() || a.type() != b.type()) return false;
    const std::size_t row_bytes = static_cast<std::size_t>(a.cols) * a.elemSize();
    return every_row_swept(a.rows, [&](int y) { return std::memcmp(a.ptr(y), b.ptr(y), row_bytes) == 0; });
}

// A 64-bit hash of `count` bytes: eight lanes of multiply, xor and rotate
// (each step a bijection of its lane, so no change to one word is ever
// lost), folded and mixed at the end.
std::uint64_t row_hash(const std::uint8_t* bytes, std::size_t count);

// What a cache keys on instead of a copy of a large image: its size, type
// and a hash of each of its rows. A frame of 3840 x 2160 is 25 MB; its
// print is 17 KB, and telling whether an image still holds those pixels
// reads them once instead of comparing against a second copy.
class PixelPrint {
public:
    PixelPrint() = default;
    explicit PixelPrint(const cv::Mat& image);

    // Made ready for `image`'s rows, to be taken one at a time (each while
    // it is still in the cache of a pass over the pixels).
    void start(const cv::Mat& image);
    void take_row(const cv::Mat& image, int y) {
        rows_[static_cast<std::size_t>(y)] = row_hash(image.ptr(y), row_bytes(image));
    }

    // Whether `image` has the size, the type and the rows' hashes. Rows are
    // swept as every_row_swept sweeps, so another image usually fails on one
    // of its first rows.
    bool matches(const cv::Mat& image) const;

    bool empty() const { return type_ < 0; }
    std::size_t bytes() const { return rows_.size() * sizeof(std::uint64_t); }

private:
    static std::size_t row_bytes(const cv::Mat& image) { return static_cast<std::size_t>(image.cols) * image.elemSize(); }

    cv::Size size_{};
    int type_ = -1;
    std::vector<std::uint64_t> rows_{};
};

}  // namespace core
