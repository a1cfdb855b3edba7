// Frames built for the vision tests.
#pragma once

#include <cstdint>

#include <opencv2/core.hpp>

namespace test_support {

// Uniform noise, the background every template is hidden in.
inline cv::Mat noisy_frame(int width, int height, std::uint64_t seed = 1) {
    cv::Mat frame(height, width, CV_8UC3);
    cv::RNG rng(seed);
    rng.fill(frame, cv::RNG::UNIFORM, 0, 256);
    return frame;
}

}  // namespace test_support
