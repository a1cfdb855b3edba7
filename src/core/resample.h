// Image reduction by area averaging, quicker than cv::resize's for the
// ratios the searches use.
#pragma once

#include <opencv2/core.hpp>

namespace core {

class PixelPrint;

// `image` reduced to `size` by area averaging: each target pixel is the mean
// of the source pixels it covers, those cut by its edges counted by the
// share they lie inside (the weights of cv::resize's INTER_AREA when it
// shrinks, whose results these equal to within one grey level). Separable:
// the rows each target row covers are summed first, with whole rows at a
// time, then the columns. cv::resize takes a generic path at ratios that are
// not whole numbers, several times slower (3840 x 2160 to 1299 x 731:
// about 38 against 8 ms); its exact halving keeps its own quick path, and
// an image that is not 8-bit or not shrunk in both directions goes to it too.
cv::Mat reduce_area(const cv::Mat& image, cv::Size size);

// The same into `out`, whose memory is reused when it already has the size
// and type; with `print`, `image`'s print is also taken in the same pass over
// the pixels, each row while it is still in the cache: cheaper than a pass
// apart for a cache that keys on the pixels. `out` may not be `image`.
void reduce_area(const cv::Mat& image, cv::Size size, cv::Mat& out, PixelPrint* print = nullptr);

}  // namespace core
