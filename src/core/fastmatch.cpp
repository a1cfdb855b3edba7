#include "core/fastmatch.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <list>
#include <memory>
#include <mutex>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "core/parallel.h"

namespace core::fastmatch {
namespace {

constexpr int kChannels = 3;
// The cache holds the work of a few areas, together no more than one whole
// frame at the calibration size (about 34 MB) and some regions; the newest
// entry is always kept, whatever its size.
constexpr std::size_t kCachedAreas = 4;
constexpr std::size_t kCacheBudgetBytes = 48u << 20;
constexpr std::size_t kKeptScratch = 2;
constexpr int kDirectBelowPixels = 2000;
// Below this many pixels an area is done on the calling thread alone: a
// helper thread would cost more than it saves.
constexpr std::size_t kSplitFromPixels = 100'000;

std::size_t bytes_of(const cv::Mat& m) { return m.total() * m.elemSize(); }

// Everything about one searched area that no template changes.
struct AreaWork {
    cv::Mat pixels;  // own copy of the area's pixels: the cache key
    cv::Size dft_size;
    // Spectra (CCS layout, CV_32F) of each channel minus its mean. Taking the
    // mean out keeps the magnitudes small, so float transforms stay accurate;
    // the template is zero-mean, so a constant changes no correlation.
    std::array<cv::Mat, kChannels> spectra;
    cv::Mat sums;     // integral of the pixels per channel, CV_32SC3 (exact)
    cv::Mat squares;  // integral of b² + g² + r², CV_64F (exact)
    std::once_flag built;
    std::atomic<bool> ready{false};

    std::size_t bytes() const {
        std::size_t total = bytes_of(pixels) + bytes_of(sums) + bytes_of(squares);
        for (const cv::Mat& s : spectra) total += bytes_of(s);
        return total;
    }
};

cv::Size dft_size_for(cv::Size image) {
    return {cv::getOptimalDFTSize(image.width), cv::getOptimalDFTSize(image.height)};
}

// A float plane of `size` for a transform, reused when it already fits.
// A transform walks its columns row by row; rows a multiple of 1 KiB apart
// all fall into the same few cache sets, which makes the widths 1024, 1536
// and 2048 (all common) half again slower than their neighbours. Those rows
// are kept apart by a little unused space at their ends.
void make_plane(cv::Mat& plane, cv::Size size) {
    if (plane.size() == size && plane.type() == CV_32F) return;
    constexpr int kRowPad = 16;
    const int pad = size.width % 256 == 0 ? kRowPad : 0;
    plane = cv::Mat(size.height, size.width + pad, CV_32F)(cv::Rect(0, 0, size.width, size.height));
}

// What an entry for an area of this size will hold once built.
std::size_t planned_bytes(cv::Size area) {
    const cv::Size d = dft_size_for(area);
    const std::size_t integral_cells = static_cast<std::size_t>(area.width + 1) * (area.height + 1);
    return static_cast<std::size_t>(area.area()) * kChannels +
           static_cast<std::size_t>(d.area()) * kChannels * sizeof(float) +
           integral_cells * (kChannels * sizeof(int) + sizeof(double));
}

// Per-search buffers, kept between searches: fresh memory is far dearer than
// reused memory, and these are as large as the frame's spectra.
struct Scratch {
    std::array<cv::Mat, kChannels> spectra;

    std::size_t bytes() const {
        std::size_t total = 0;
        for (const cv::Mat& s : spectra) total += bytes_of(s);
        return total;
    }
};

struct Cache {
    std::mutex mutex;
    std::list<std::shared_ptr<AreaWork>> areas;  // most recently used first
    std::vector<std::unique_ptr<Scratch>> spare;
    std::atomic<std::size_t> builds{0};
};

Cache& cache() {
    static Cache instance;
    return instance;
}

bool same_pixels(const cv::Mat& a, const cv::Mat& b) {
    if (a.size() != b.size() || a.type() != b.type()) return false;
    const std::size_t row_bytes = static_cast<std::size_t>(a.cols) * a.elemSize();
    for (int y = 0; y < a.rows; ++y)
        if (std::memcmp(a.ptr(y), b.ptr(y), row_bytes) != 0) return false;
    return true;
}

// Integral of the per-pixel sum of squares over the three channels, the one
// window statistic the score needs that cv::integral does not give directly.
void integral_of_squares(const cv::Mat& image, cv::Mat& out) {
    out.create(image.rows + 1, image.cols + 1, CV_64F);
    out.row(0).setTo(0);
    for (int y = 0; y < image.rows; ++y) {
        const uchar* p = image.ptr<uchar>(y);
        const double* above = out.ptr<double>(y);
        double* row = out.ptr<double>(y + 1);
        row[0] = 0;
        double run = 0;
        for (int x = 0; x < image.cols; ++x, p += kChannels) {
            run += p[0] * p[0] + p[1] * p[1] + p[2] * p[2];
            row[x + 1] = above[x + 1] + run;
        }
    }
}

void build(AreaWork& work) {
    const cv::Mat& image = work.pixels;
    // Valid placements never read past the area, so padding to the next
    // quick transform size (not area + template) is enough: the wrap-around
    // of the circular correlation only reaches placements outside the map.
    work.dft_size = dft_size_for(image.size());
    const cv::Scalar mean = cv::mean(image);
    const cv::Rect inside(0, 0, image.cols, image.rows);
    parallel::run(kChannels + 1, image.total() >= kSplitFromPixels, [&](int k) {
        if (k == kChannels) {
            cv::integral(image, work.sums, CV_32S);
            integral_of_squares(image, work.squares);
            return;
        }
        cv::Mat& spectrum = work.spectra[k];
        make_plane(spectrum, work.dft_size);
        spectrum.setTo(0);
        cv::Mat plane;
        cv::extractChannel(image, plane, k);
        plane.convertTo(spectrum(inside), CV_32F, 1.0, -mean[k]);
        cv::dft(spectrum, spectrum, 0, image.rows);
    });
    work.ready = true;
}

std::shared_ptr<const AreaWork> work_for(const cv::Mat& area) {
    Cache& c = cache();
    std::shared_ptr<AreaWork> work;
    {
        std::lock_guard lock(c.mutex);
        for (auto it = c.areas.begin(); it != c.areas.end(); ++it) {
            if (same_pixels((*it)->pixels, area)) {
                work = *it;
                c.areas.splice(c.areas.begin(), c.areas, it);
                break;
            }
        }
        if (!work) {
            work = std::make_shared<AreaWork>();
            std::size_t total = planned_bytes(area.size());
            for (const auto& e : c.areas) total += planned_bytes(e->pixels.size());
            while (!c.areas.empty() && (c.areas.size() >= kCachedAreas || total > kCacheBudgetBytes)) {
                std::shared_ptr<AreaWork> oldest = std::move(c.areas.back());
                c.areas.pop_back();
                total -= planned_bytes(oldest->pixels.size());
                // Memory of an area of the same size is reused when no search
                // holds it any more: the next capture is usually just that.
                if (oldest.use_count() == 1 && oldest->pixels.size() == area.size()) {
                    work->pixels = std::move(oldest->pixels);
                    work->spectra = std::move(oldest->spectra);
                    work->sums = std::move(oldest->sums);
                    work->squares = std::move(oldest->squares);
                }
            }
            area.copyTo(work->pixels);
            c.areas.push_front(work);
            ++c.builds;
        }
    }
    std::call_once(work->built, [&] { build(*work); });
    return work;
}

std::unique_ptr<Scratch> take_scratch() {
    Cache& c = cache();
    std::lock_guard lock(c.mutex);
    if (c.spare.empty()) return std::make_unique<Scratch>();
    std::unique_ptr<Scratch> s = std::move(c.spare.back());
    c.spare.pop_back();
    return s;
}

void give_back(std::unique_ptr<Scratch> s) {
    Cache& c = cache();
    std::lock_guard lock(c.mutex);
    if (c.spare.size() < kKeptScratch) c.spare.push_back(std::move(s));
}

bool usable(const cv::Mat& frame, const cv::Rect& area, const cv::Mat& templ) {
    return !frame.empty() && !templ.empty() && frame.type() == CV_8UC3 && templ.type() == CV_8UC3 &&
           (area & cv::Rect(0, 0, frame.cols, frame.rows)) == area && templ.cols <= area.width &&
           templ.rows <= area.height;
}

cv::Size map_size(const cv::Rect& area, const cv::Mat& templ) {
    return {area.width - templ.cols + 1, area.height - templ.rows + 1};
}

// Total variance of the template's channels, as OpenCV computes it.
double template_variance(const cv::Mat& templ, cv::Scalar& mean) {
    cv::Scalar sdv;
    cv::meanStdDev(templ, mean, sdv);
    return sdv[0] * sdv[0] + sdv[1] * sdv[1] + sdv[2] * sdv[2];
}

// Turns the correlations of the zero-mean template into normalised scores
// with the window statistics, in OpenCV's arithmetic step for step, so that
// the decisions about flat windows come out the same.
void normalise(const cv::Mat& correlation, const AreaWork& work, cv::Size templ, double templ_variance,
               cv::Mat& scores) {
    const double inv_area = 1.0 / (static_cast<double>(templ.height) * templ.width);
    const double templ_norm = std::sqrt(templ_variance) / std::sqrt(inv_area);
    const int tw = templ.width, th = templ.height;

    constexpr int kBands = 4;
    parallel::run(kBands, scores.total() >= kSplitFromPixels, [&](int band) {
        const int first = scores.rows * band / kBands, last = scores.rows * (band + 1) / kBands;
        for (int r = first; r < last; ++r) {
            const int* s_top = work.sums.ptr<int>(r);
            const int* s_bottom = work.sums.ptr<int>(r + th);
            const double* q_top = work.squares.ptr<double>(r);
            const double* q_bottom = work.squares.ptr<double>(r + th);
            const float* numerators = correlation.ptr<float>(r);
            float* out = scores.ptr<float>(r);
            for (int c = 0; c < scores.cols; ++c) {
                double window_mean2 = 0;
                for (int k = 0; k < kChannels; ++k) {
                    const int left = kChannels * c + k, right = kChannels * (c + tw) + k;
                    const double t =
                        static_cast<double>(s_top[left]) - s_top[right] - s_bottom[left] + s_bottom[right];
                    window_mean2 += t * t;
                }
                window_mean2 *= inv_area;
                const double window_sum2 = q_top[c] - q_top[c + tw] - q_bottom[c] + q_bottom[c + tw];

                // A window whose variance is within rounding of zero has no
                // pattern to compare with: it scores 0.
                const double diff2 = std::max(window_sum2 - window_mean2, 0.0);
                const double denominator =
                    diff2 <= std::min(0.5, 10 * FLT_EPSILON * window_sum2) ? 0.0 : std::sqrt(diff2) * templ_norm;

                double num = numerators[c];
                if (std::fabs(num) < denominator)
                    num /= denominator;
                else if (std::fabs(num) < denominator * 1.125)
                    num = num > 0 ? 1 : -1;
                else
                    num = 0;
                out[c] = static_cast<float>(num);
            }
        }
    });
}

}  // namespace

cv::Mat _frequency_score_map(const cv::Mat& frame, const cv::Rect& area, const cv::Mat& templ) {
    if (!usable(frame, area, templ)) return {};
    cv::Scalar templ_mean;
    const double variance = template_variance(templ, templ_mean);
    if (variance < DBL_EPSILON) return cv::Mat(map_size(area, templ), CV_32F, cv::Scalar(0));
    cv::Mat scores(map_size(area, templ), CV_32F);

    const std::shared_ptr<const AreaWork> work = work_for(frame(area));
    std::unique_ptr<Scratch> scratch = take_scratch();
    std::array<cv::Mat, kChannels>& spectra = scratch->spectra;
    const cv::Rect inside(0, 0, templ.cols, templ.rows);
    parallel::run(kChannels, static_cast<std::size_t>(area.area()) >= kSplitFromPixels, [&](int k) {
        cv::Mat& spectrum = spectra[k];
        make_plane(spectrum, work->dft_size);
        spectrum.setTo(0);
        cv::Mat plane;
        cv::extractChannel(templ, plane, k);
        plane.convertTo(spectrum(inside), CV_32F, 1.0, -templ_mean[k]);
        cv::dft(spectrum, spectrum, 0, templ.rows);
        cv::mulSpectrums(work->spectra[k], spectrum, spectrum, 0, true);
    });
    // The channels are summed in the frequency domain, so one inverse
    // transform serves all three; rows past the map are never computed.
    cv::Mat& correlation = spectra[0];
    correlation += spectra[1];
    correlation += spectra[2];
    cv::dft(correlation, correlation, cv::DFT_INVERSE | cv::DFT_REAL_OUTPUT | cv::DFT_SCALE, scores.rows);

    normalise(correlation, *work, templ.size(), variance, scores);
    give_back(std::move(scratch));
    return scores;
}

cv::Mat _direct_score_map(const cv::Mat& frame, const cv::Rect& area, const cv::Mat& templ) {
    if (!usable(frame, area, templ)) return {};
    cv::Scalar templ_mean;
    if (template_variance(templ, templ_mean) < DBL_EPSILON) return cv::Mat(map_size(area, templ), CV_32F, cv::Scalar(0));
    cv::Mat scores;
    cv::matchTemplate(frame(area), templ, scores, cv::TM_CCOEFF_NORMED);
    return scores;
}

// Measured: cv::matchTemplate transforms blocks of at least 256 pixels a side
// whatever the area, so the shared transforms of the area itself win from
// areas of about 50 x 40 pixels up; below that both take a few microseconds.
bool _use_direct(cv::Size area, cv::Size templ) {
    (void)templ;
    return area.area() < kDirectBelowPixels;
}

cv::Mat score_map(const cv::Mat& frame, const cv::Rect& area, const cv::Mat& templ) {
    if (!usable(frame, area, templ)) return {};
    return _use_direct(area.size(), templ.size()) ? _direct_score_map(frame, area, templ)
                                                  : _frequency_score_map(frame, area, templ);
}

void _clear_cache() {
    Cache& c = cache();
    std::lock_guard lock(c.mutex);
    c.areas.clear();
    c.spare.clear();
}

std::size_t _cache_bytes() {
    Cache& c = cache();
    std::lock_guard lock(c.mutex);
    std::size_t total = 0;
    for (const auto& a : c.areas)
        if (a->ready) total += a->bytes();
    for (const auto& s : c.spare) total += s->bytes();
    return total;
}

std::size_t _builds() { return cache().builds.load(); }

}  // namespace core::fastmatch
