// Images handed out again once nobody else holds them. A capture of a large
// window is a large image (25 MB at 3840 x 2160) that lives for one check or
// two; taken fresh each time, each one is new memory for the system to give
// and take back, or to keep, freed, in the process.
#pragma once

#include <cstddef>
#include <mutex>
#include <vector>

#include <opencv2/core/mat.hpp>

namespace core {

class ImagePool {
public:
    // Keeps at most `most` images.
    explicit ImagePool(std::size_t most) : most_(most) {}

    // An image of `size` and `type` that no one else holds, its pixels
    // whatever they were: a kept one when one is free, else a new one, kept
    // in place of a free one of another size or in a free place.
    cv::Mat take(cv::Size size, int type);

    // The images kept, free or not.
    std::size_t kept() const;

private:
    mutable std::mutex mutex_;
    std::vector<cv::Mat> images_;
    std::size_t most_;
};

}  // namespace core
