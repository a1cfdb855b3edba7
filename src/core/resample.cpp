#include "core/resample.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

#include <opencv2/imgproc.hpp>

namespace core {

namespace {

// One axis of the reduction: target pixel d averages `taps` consecutive
// source pixels from `first[d]` on, with weights `weights[d * taps ...]`
// (zero past the pixels it covers), `taps` being the most any target covers.
struct AxisWeights {
    int taps = 0;
    std::vector<int> first;
    std::vector<float> weights;
};

// The source pixels each target pixel covers along an axis of `source`
// pixels shrunk to `target`, and their shares, as INTER_AREA counts them: a
// target spans `scale` source pixels from d * scale; a source pixel cut by
// an edge counts by the part inside, and a cut of less than a thousandth of
// a pixel not at all.
AxisWeights area_weights(int source, int target) {
    const double scale = static_cast<double>(source) / target;
    std::vector<std::vector<std::pair<int, double>>> spans(static_cast<std::size_t>(target));
    AxisWeights axis;
    for (int d = 0; d < target; ++d) {
        const double from = d * scale;
        const double to = from + scale;
        const double cell = std::min(scale, source - from);
        const int inner_from = std::min(static_cast<int>(std::ceil(from)), source);
        const int inner_to = std::max(std::min(static_cast<int>(std::floor(to)), source), inner_from);
        auto& span = spans[static_cast<std::size_t>(d)];
        if (inner_from - from > 1e-3) span.emplace_back(inner_from - 1, (inner_from - from) / cell);
        for (int s = inner_from; s < inner_to; ++s) span.emplace_back(s, 1.0 / cell);
        if (to - inner_to > 1e-3 && inner_to < source) span.emplace_back(inner_to, std::min(to - inner_to, 1.0) / cell);
        axis.taps = std::max(axis.taps, static_cast<int>(span.size()));
    }
    axis.first.resize(static_cast<std::size_t>(target));
    axis.weights.assign(static_cast<std::size_t>(target) * axis.taps, 0.0f);
    for (int d = 0; d < target; ++d) {
        const auto& span = spans[static_cast<std::size_t>(d)];
        // A span always starts inside the source; one that would run past
        // its end is moved back, the surplus weights zero at its start.
        const int first = std::min(span.front().first, source - axis.taps);
        axis.first[static_cast<std::size_t>(d)] = first;
        for (const auto& [s, w] : span)
            axis.weights[static_cast<std::size_t>(d) * axis.taps + (s - first)] = static_cast<float>(w);
    }
    return axis;
}

// One target row from the summed source rows: `row` holds the rows' weighted
// sum, pixel after pixel of `channels` values.
template <int CHANNELS, int TAPS>
void columns(const float* row, const AxisWeights& x, int width, uchar* out) {
    const float* w = x.weights.data();
    for (int d = 0; d < width; ++d, w += TAPS, out += CHANNELS) {
        const float* p = row + static_cast<std::size_t>(x.first[static_cast<std::size_t>(d)]) * CHANNELS;
        float sum[CHANNELS] = {};
        for (int k = 0; k < TAPS; ++k)
            for (int c = 0; c < CHANNELS; ++c) sum[c] += w[k] * p[k * CHANNELS + c];
        for (int c = 0; c < CHANNELS; ++c) out[c] = cv::saturate_cast<uchar>(sum[c]);
    }
}

void columns_any(const float* row, const AxisWeights& x, int channels, int width, uchar* out) {
    const float* w = x.weights.data();
    for (int d = 0; d < width; ++d, w += x.taps, out += channels) {
        const float* p = row + static_cast<std::size_t>(x.first[static_cast<std::size_t>(d)]) * channels;
        for (int c = 0; c < channels; ++c) {
            float sum = 0;
            for (int k = 0; k < x.taps; ++k) sum += w[k] * p[k * channels + c];
            out[c] = cv::saturate_cast<uchar>(sum);
        }
    }
}

template <int CHANNELS>
bool columns_fixed(const float* row, const AxisWeights& x, int width, uchar* out) {
    switch (x.taps) {
        case 2: columns<CHANNELS, 2>(row, x, width, out); return true;
        case 3: columns<CHANNELS, 3>(row, x, width, out); return true;
        case 4: columns<CHANNELS, 4>(row, x, width, out); return true;
        case 5: columns<CHANNELS, 5>(row, x, width, out); return true;
        default: return false;
    }
}

}  // namespace

cv::Mat reduce_area(const cv::Mat& image, cv::Size size) {
    cv::Mat out;
    const bool shrinks = !image.empty() && size.width > 0 && size.height > 0 && size.width <= image.cols &&
                         size.height <= image.rows && (size.width < image.cols || size.height < image.rows);
    const bool halves = size.width * 2 == image.cols && size.height * 2 == image.rows;
    if (!shrinks || halves || image.depth() != CV_8U) {
        cv::resize(image, out, size, 0, 0, cv::INTER_AREA);
        return out;
    }
    const int channels = image.channels();
    const AxisWeights y = area_weights(image.rows, size.height);
    const AxisWeights x = area_weights(image.cols, size.width);
    out.create(size, image.type());
    const int row_length = image.cols * channels;
    std::vector<float> row(static_cast<std::size_t>(row_length));
    float* const sum = row.data();
    for (int d = 0; d < size.height; ++d) {
        // The source rows this target row covers, whole rows at a time (the
        // loop the vectoriser takes); a zero weight is a row it does not.
        const int first = y.first[static_cast<std::size_t>(d)];
        const float* w = y.weights.data() + static_cast<std::size_t>(d) * y.taps;
        std::fill(row.begin(), row.end(), 0.0f);
        for (int k = 0; k < y.taps; ++k) {
            if (w[k] == 0.0f) continue;
            const uchar* p = image.ptr<uchar>(first + k);
            const float weight = w[k];
            for (int i = 0; i < row_length; ++i) sum[i] += weight * static_cast<float>(p[i]);
        }
        uchar* target = out.ptr<uchar>(d);
        const bool fixed = channels == 3   ? columns_fixed<3>(sum, x, size.width, target)
                           : channels == 1 ? columns_fixed<1>(sum, x, size.width, target)
                           : channels == 4 ? columns_fixed<4>(sum, x, size.width, target)
                                           : false;
        if (!fixed) columns_any(sum, x, channels, size.width, target);
    }
    return out;
}

}  // namespace core
