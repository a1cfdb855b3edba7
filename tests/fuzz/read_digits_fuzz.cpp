// Number reading over any crop and any masks. The input is a small frame
// (its size, its channels, its pixels), the region asked for as four raw
// doubles (so NaN, infinities and values past an int come too), and ten
// digit masks of any size: the reader with the shipped masks, and the
// shape classifier with the input's own, must answer without a fault.
#include <cstring>
#include <map>

#include <opencv2/core.hpp>

#include "core/vision.h"
#include "fuzz_support.h"

namespace {

// Takes bytes from the front of the input; zeros once it is used up.
struct Bytes {
    const std::uint8_t* data;
    std::size_t size;
    std::uint8_t next() {
        if (size == 0) return 0;
        --size;
        return *data++;
    }
    double real() {
        std::uint8_t raw[sizeof(double)];
        for (auto& b : raw) b = next();
        double d;
        std::memcpy(&d, raw, sizeof d);
        return d;
    }
    void fill(cv::Mat& image) {
        for (int r = 0; r < image.rows; ++r) {
            std::uint8_t* row = image.ptr<std::uint8_t>(r);
            for (std::size_t i = 0; i < image.cols * image.elemSize(); ++i) row[i] = next();
        }
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Bytes in{data, size};
    const int width = 1 + in.next() % 96;
    const int height = 1 + in.next() % 48;
    const std::uint8_t flags = in.next();
    const bool colour = flags & 1;
    const int threshold = in.next();
    const double min_match = in.next() / 255.0;
    const core::vision::PixelRegion region{in.real(), in.real(), in.real(), in.real()};

    cv::Mat frame(height, width, colour ? CV_8UC3 : CV_8UC1);
    in.fill(frame);

    const int value = core::vision::read_digits(frame, region, min_match);
    FUZZ_CHECK(value >= -1);

    std::map<int, cv::Mat> masks;
    for (int digit = 0; digit <= 9 && in.size > 0; ++digit) {
        cv::Mat mask(1 + in.next() % 32, 1 + in.next() % 24, CV_8UC1);
        in.fill(mask);
        masks.emplace(digit, mask);
    }
    const std::string text = core::vision::_digits_from_crop(frame, masks, min_match, threshold);
    for (const char c : text) FUZZ_CHECK(c >= '0' && c <= '9');
    return 0;
}

// The shipped digit masks beside the executable, as the program reads them;
// read once and kept, as in the program.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz_support::fresh_start();
    return 0;
}
