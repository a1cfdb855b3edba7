#include "core/resample.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <vector>

#include <opencv2/core/hal/intrin.hpp>
#include <opencv2/imgproc.hpp>

#include "core/parallel.h"
#include "core/pixels.h"

namespace core {

namespace {

// From this many source pixels on (about a 1920 x 1080 frame; 3840 x 2160 to
// 1299 x 731 takes about 5 ms), the target rows are shared with the helper
// thread.
constexpr std::size_t SPLIT_FROM_PIXELS = 2'000'000;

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

// One target row from the summed source rows, as floats: `row` holds the
// rows' weighted sum, pixel after pixel of CHANNELS values, and `line` gets
// the row's target pixels alike. A pixel of three or four channels is summed
// as one vector of four; for three, the fourth lane reads the next pixel's
// first value and writes into the next pixel's place, which that pixel then
// fills (`row` and `line` have one value of room past their ends).
template <int CHANNELS, int TAPS>
void columns(const float* row, const AxisWeights& x, int width, float* line) {
    const float* w = x.weights.data();
    const int* first = x.first.data();
#if CV_SIMD128
    if constexpr (CHANNELS == 3 || CHANNELS == 4) {
        for (int d = 0; d < width; ++d, w += TAPS, line += CHANNELS) {
            const float* p = row + static_cast<std::size_t>(first[d]) * CHANNELS;
            cv::v_float32x4 sum = cv::v_setzero_f32();
            for (int k = 0; k < TAPS; ++k) sum = cv::v_muladd(cv::v_setall_f32(w[k]), cv::v_load(p + k * CHANNELS), sum);
            cv::v_store(line, sum);
        }
        return;
    }
#endif
    for (int d = 0; d < width; ++d, w += TAPS, line += CHANNELS) {
        const float* p = row + static_cast<std::size_t>(first[d]) * CHANNELS;
        float sum[CHANNELS] = {};
        for (int k = 0; k < TAPS; ++k)
            for (int c = 0; c < CHANNELS; ++c) sum[c] += w[k] * p[k * CHANNELS + c];
        for (int c = 0; c < CHANNELS; ++c) line[c] = sum[c];
    }
}

void columns_any(const float* row, const AxisWeights& x, int channels, int width, float* line) {
    const float* w = x.weights.data();
    for (int d = 0; d < width; ++d, w += x.taps, line += channels) {
        const float* p = row + static_cast<std::size_t>(x.first[static_cast<std::size_t>(d)]) * channels;
        for (int c = 0; c < channels; ++c) {
            float sum = 0;
            for (int k = 0; k < x.taps; ++k) sum += w[k] * p[k * channels + c];
            line[c] = sum;
        }
    }
}

// sum[i] = the weighted sum of value i of COUNT rows (added to what sum[i]
// held, with ADD), in one pass over them: each sum is loaded and stored
// once, where adding the rows one at a time would do it again for each row.
template <int COUNT, bool ADD>
void weighted_rows(const uchar* const* rows, const float* weights, int length, float* __restrict sum) {
    const uchar* __restrict r0 = rows[0];
    const uchar* __restrict r1 = rows[COUNT > 1 ? 1 : 0];
    const uchar* __restrict r2 = rows[COUNT > 2 ? 2 : 0];
    const uchar* __restrict r3 = rows[COUNT > 3 ? 3 : 0];
    const float w0 = weights[0];
    const float w1 = COUNT > 1 ? weights[1] : 0.0f;
    const float w2 = COUNT > 2 ? weights[2] : 0.0f;
    const float w3 = COUNT > 3 ? weights[3] : 0.0f;
    for (int i = 0; i < length; ++i) {
        float s = w0 * static_cast<float>(r0[i]);
        if constexpr (COUNT > 1) s += w1 * static_cast<float>(r1[i]);
        if constexpr (COUNT > 2) s += w2 * static_cast<float>(r2[i]);
        if constexpr (COUNT > 3) s += w3 * static_cast<float>(r3[i]);
        if constexpr (ADD) s += sum[i];
        sum[i] = s;
    }
}

template <bool ADD>
void weighted_rows(int count, const uchar* const* rows, const float* weights, int length, float* sum) {
    switch (count) {
        case 1: weighted_rows<1, ADD>(rows, weights, length, sum); break;
        case 2: weighted_rows<2, ADD>(rows, weights, length, sum); break;
        case 3: weighted_rows<3, ADD>(rows, weights, length, sum); break;
        default: weighted_rows<4, ADD>(rows, weights, length, sum); break;
    }
}

// The rows from `first` on that a target row covers (those of nonzero
// weight among `taps`), summed into `sum` by their weights, four at a time.
void rows_of(const cv::Mat& image, int first, const float* w, int taps, int length, float* sum) {
    constexpr int AT_ONCE = 4;
    const uchar* rows[AT_ONCE];
    float weights[AT_ONCE];
    int count = 0;
    bool added = false;
    auto flush = [&] {
        if (count == 0) return;
        if (added)
            weighted_rows<true>(count, rows, weights, length, sum);
        else
            weighted_rows<false>(count, rows, weights, length, sum);
        added = true;
        count = 0;
    };
    for (int k = 0; k < taps; ++k) {
        if (w[k] == 0.0f) continue;
        rows[count] = image.ptr<uchar>(first + k);
        weights[count] = w[k];
        if (++count == AT_ONCE) flush();
    }
    flush();
    if (!added) std::fill(sum, sum + length, 0.0f);
}

template <int CHANNELS>
bool columns_fixed(const float* row, const AxisWeights& x, int width, float* line) {
    switch (x.taps) {
        case 2: columns<CHANNELS, 2>(row, x, width, line); return true;
        case 3: columns<CHANNELS, 3>(row, x, width, line); return true;
        case 4: columns<CHANNELS, 4>(row, x, width, line); return true;
        case 5: columns<CHANNELS, 5>(row, x, width, line); return true;
        default: return false;
    }
}

}  // namespace

void reduce_area(const cv::Mat& image, cv::Size size, cv::Mat& out, PixelPrint* print) {
    const bool shrinks = !image.empty() && size.width > 0 && size.height > 0 && size.width <= image.cols &&
                         size.height <= image.rows && (size.width < image.cols || size.height < image.rows);
    const bool halves = size.width * 2 == image.cols && size.height * 2 == image.rows;
    if (!shrinks || halves || image.depth() != CV_8U) {
        if (print) *print = PixelPrint(image);
        cv::resize(image, out, size, 0, 0, cv::INTER_AREA);
        return;
    }
    const int channels = image.channels();
    const AxisWeights y = area_weights(image.rows, size.height);
    const AxisWeights x = area_weights(image.cols, size.width);
    out.create(size, image.type());
    if (print) print->start(image);
    // The target rows in two bands, one on each thread for a large image;
    // each band prints the source rows from its first target row's first
    // one to the next band's (every row once, each while in the cache).
    const bool split = image.total() >= SPLIT_FROM_PIXELS && size.height >= 2;
    const int bands = split ? 2 : 1;
    auto band_start = [&](int band) { return size.height * band / bands; };
    auto printed_from = [&](int band) { return band == 0 ? 0 : y.first[static_cast<std::size_t>(band_start(band))]; };
    const int row_length = image.cols * channels;
    parallel::run(bands, split, [&](int band) {
        int printed = printed_from(band);  // rows of `image` printed so far
        const int print_end = band + 1 < bands ? printed_from(band + 1) : image.rows;
        auto print_up_to = [&](int end) {
            for (end = std::min(end, print_end); printed < end; ++printed) print->take_row(image, printed);
        };
        std::vector<float> row(static_cast<std::size_t>(row_length) + 1);
        std::vector<float> line(static_cast<std::size_t>(size.width) * channels + 1);
        float* const sum = row.data();
        for (int d = band_start(band); d < band_start(band + 1); ++d) {
            // The source rows this target row covers, whole rows at a time
            // (the loop the vectoriser takes); a zero weight is a row it
            // does not.
            const int first = y.first[static_cast<std::size_t>(d)];
            const float* w = y.weights.data() + static_cast<std::size_t>(d) * y.taps;
            rows_of(image, first, w, y.taps, row_length, sum);
            // Printed while they are still in the cache.
            if (print) print_up_to(first + y.taps);
            const bool fixed = channels == 3   ? columns_fixed<3>(sum, x, size.width, line.data())
                               : channels == 1 ? columns_fixed<1>(sum, x, size.width, line.data())
                               : channels == 4 ? columns_fixed<4>(sum, x, size.width, line.data())
                                               : false;
            if (!fixed) columns_any(sum, x, channels, size.width, line.data());
            // Rounded and saturated as saturate_cast does, a whole row at a time.
            cv::Mat(1, size.width * channels, CV_32F, line.data())
                .convertTo(cv::Mat(1, size.width * channels, CV_8U, out.ptr(d)), CV_8U);
        }
        if (print) print_up_to(print_end);
    });
}

cv::Mat reduce_area(const cv::Mat& image, cv::Size size) {
    cv::Mat out;
    reduce_area(image, size, out);
    return out;
}

}  // namespace core
