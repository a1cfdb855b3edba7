#include "core/fastmatch.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "core/parallel.h"
#include "core/pixels.h"

namespace core::fastmatch {
namespace {

constexpr int CHANNELS = 3;
// The cache holds the work of a few areas, together no more than one whole
// frame at the calibration size (about 34 MB) and some regions; the newest
// entry is always kept, whatever its size.
constexpr std::size_t CACHED_AREAS = 4;
constexpr std::size_t CACHE_BUDGET_BYTES = 48u << 20;
constexpr std::size_t KEPT_SCRATCH = 2;
// A template whose channels vary by less than this (the root of the mean
// channel variance, in grey levels) is correlated in double precision: its
// correlations are so small that the rounding of float transforms of a whole
// contrasted area would swamp them (a copy of such a template scored 0.95,
// and cv::matchTemplate's own float pipeline does no better there).
constexpr double DIRECT_BELOW_TEMPLATE_SDV = 8.0;
// The error of a score from the transforms, measured on contrasted areas
// with near-flat windows, stays under RECHECK_ROUNDING * FLT_EPSILON *
// |area| / |window| (norms of the mean-free pixels) for templates above
// DIRECT_BELOW_TEMPLATE_SDV: at most about 0.08, taken with a margin. A
// window for which that could exceed RECHECK_ERROR has its correlation
// summed directly, in double.
constexpr double RECHECK_ROUNDING = 0.2;
constexpr double RECHECK_ERROR = 2e-5;
// Below this many pixels an area is done on the calling thread alone: a
// helper thread would cost more than it saves.
constexpr std::size_t SPLIT_FROM_PIXELS = 100'000;

std::size_t bytes_of(const cv::Mat& m) { return m.total() * m.elemSize(); }

// Everything about one searched area that no template changes.
struct AreaWork {
    cv::Mat pixels;  // own copy of the area's pixels: the cache key
    cv::Size dft_size;
    // Spectra (CCS layout, CV_32F) of each channel minus its mean. Taking the
    // mean out keeps the magnitudes small, so float transforms stay accurate;
    // the template is zero-mean, so a constant changes no correlation.
    std::array<cv::Mat, CHANNELS> spectra;
    // Integrals of each channel's pixels, one CV_32S plane per channel (exact),
    // so the per-placement loops read each channel as a contiguous row.
    std::array<cv::Mat, CHANNELS> sums;
    cv::Mat squares;  // integral of b² + g² + r², CV_64F (exact)
    double norm = 0;  // of the area's pixels, each channel minus its mean
    std::once_flag built;
    std::atomic<bool> ready{false};

    std::size_t bytes() const {
        std::size_t total = bytes_of(pixels) + bytes_of(squares);
        for (const cv::Mat& s : sums) total += bytes_of(s);
        for (const cv::Mat& s : spectra) total += bytes_of(s);
        return total;
    }
};

// The transform size of an area: of the lengths OpenCV's DFT takes (2^a 3^b
// 5^c) up to a third above the area's sides, the pair that costs least by the
// model below. The smallest such length (cv::getOptimalDFTSize) is often a
// slow one: a real transform of an odd length costs as much as a complex
// one, twice an even length's, and radix 3 and 5 steps cost more per element
// than radix 2 ones. Measured on whole-frame areas: 675 x 375 (the smallest
// for 650 x 366) 3.5 ms a transform, 720 x 384 2.1 ms.
bool smooth_length(int n) {
    for (const int p : {2, 3, 5})
        while (n % p == 0) n /= p;
    return n == 1;
}

// The time of one complex transform of length n = 2^a 3^b 5^c, relative: a
// fit of cv::dft's own timings from 64 to 2200 (within 5 % at the median).
double complex_cost(int n) {
    double per_element = -1.63;
    for (int m = n; m % 2 == 0; m /= 2) per_element += 0.78;
    for (int m = n; m % 3 == 0; m /= 3) per_element += 1.78;
    for (int m = n; m % 5 == 0; m /= 5) per_element += 2.43;
    return n * std::max(per_element, 0.5);
}

// A real transform of an even length runs as a complex one of half that
// length; an odd length as a complex one of its own.
double real_cost(int n) { return n % 2 == 0 ? 1.14 * complex_cost(n / 2) + 0.15 * n : complex_cost(n); }

// One forward transform of a plane: its rows, then its columns (half as
// many as the width, complex, in OpenCV's packed layout).
double plane_cost(int width, int height) {
    return height * real_cost(width) + (width / 2 + 1) * complex_cost(height);
}

std::vector<int> candidate_lengths(int n) {
    std::vector<int> out;
    for (int m = std::max(n, 1); m <= n + n / 3 + 1; ++m)
        if (smooth_length(m)) out.push_back(m);
    return out;
}

// A larger plane is taken only for a clear saving: the model is good to a few
// per cent, and a larger plane costs memory in every cached spectrum. Of the
// pairs within a few per cent of the cheapest, the one of fewest points.
constexpr double LARGER_PLANE_FROM_SAVING = 0.15;
constexpr double SAME_COST_WITHIN = 0.05;

// cv::dft refuses a single column with a limit on the rows it computes, which
// every transform here has; an area one pixel wide gets a second, zero column.
cv::Size dft_size_for(cv::Size image) {
    const std::vector<int> widths = candidate_lengths(std::max(2, image.width));
    const std::vector<int> heights = candidate_lengths(image.height);
    double cheapest = plane_cost(widths.front(), heights.front());
    for (const int w : widths)
        for (const int h : heights) cheapest = std::min(cheapest, plane_cost(w, h));
    const cv::Size smallest{widths.front(), heights.front()};
    if (cheapest > (1.0 - LARGER_PLANE_FROM_SAVING) * plane_cost(smallest.width, smallest.height)) return smallest;
    cv::Size best;
    for (const int w : widths)
        for (const int h : heights)
            if (plane_cost(w, h) <= (1.0 + SAME_COST_WITHIN) * cheapest && (best.area() == 0 || w * h < best.area()))
                best = {w, h};
    return best;
}

// A float plane of `size` for a transform, reused when it already fits.
// A transform walks its columns row by row; rows a multiple of 1 KiB apart
// all fall into the same few cache sets, which makes the widths 1024, 1536
// and 2048 (all common) half again slower than their neighbours. Those rows
// are kept apart by a little unused space at their ends.
void make_plane(cv::Mat& plane, cv::Size size) {
    if (plane.size() == size && plane.type() == CV_32F) return;
    constexpr int ROW_PAD = 16;
    const int pad = size.width % 256 == 0 ? ROW_PAD : 0;
    plane = cv::Mat(size.height, size.width + pad, CV_32F)(cv::Rect(0, 0, size.width, size.height));
}

// What an entry for an area of this size will hold once built.
std::size_t planned_bytes(cv::Size area) {
    const cv::Size d = dft_size_for(area);
    const std::size_t integral_cells = static_cast<std::size_t>(area.width + 1) * (area.height + 1);
    return static_cast<std::size_t>(area.area()) * CHANNELS +
           static_cast<std::size_t>(d.area()) * CHANNELS * sizeof(float) +
           integral_cells * (CHANNELS * sizeof(int) + sizeof(double));
}

// Per-search buffers, kept between searches: fresh memory is far dearer than
// reused memory, and these are as large as the frame's spectra.
// Two planes, not one a channel: the template's channels are transformed and
// summed into the correlation two and then one at a time, which keeps a
// third of every scratch out of memory (up to four scratches are alive at
// once, a whole reduced frame's size each at a large window).
struct Scratch {
    cv::Mat correlation;
    cv::Mat channel;  // one channel's spectrum of the template

    std::size_t bytes() const { return bytes_of(correlation) + bytes_of(channel); }
};

// A template's channel spectra (CCS, CV_32F) at one transform size.
struct TemplateSpectra {
    cv::Mat pixels;  // own copy of the template: the cache key with the size
    cv::Size dft_size;
    std::array<cv::Mat, CHANNELS> spectra;

    std::size_t bytes() const {
        std::size_t total = bytes_of(pixels);
        for (const cv::Mat& s : spectra) total += bytes_of(s);
        return total;
    }
};

struct Cache {
    std::mutex mutex;
    std::list<std::shared_ptr<AreaWork>> areas;  // most recently used first
    std::vector<std::unique_ptr<Scratch>> spare;
    std::list<std::shared_ptr<const TemplateSpectra>> templates;  // most recently used first
    std::size_t template_bytes = 0;
    std::atomic<std::size_t> builds{0};
    std::atomic<std::size_t> template_spectra_made{0};
    std::atomic<std::size_t> double_precision_searches{0};
    std::mutex precise_route;  // held by a search on the double-precision route
};

// Allocated once and never freed: the worker may still match while the
// process ends, after static objects have been destroyed.
Cache& cache() {
    static Cache& instance = *new Cache;
    return instance;
}

// The window statistics' integrals in one pass over the pixels: one plane per
// channel of the pixel values, and one of b² + g² + r², the statistic
// cv::integral does not give directly. All sums are of integers and exact.
void integrals(const cv::Mat& image, std::array<cv::Mat, CHANNELS>& sums, cv::Mat& squares) {
    const cv::Size size(image.cols + 1, image.rows + 1);
    for (cv::Mat& plane : sums) {
        plane.create(size, CV_32S);
        plane.row(0).setTo(0);
    }
    squares.create(size, CV_64F);
    squares.row(0).setTo(0);
    for (int y = 0; y < image.rows; ++y) {
        const uchar* p = image.ptr<uchar>(y);
        std::array<const int*, CHANNELS> above;
        std::array<int*, CHANNELS> row;
        for (int k = 0; k < CHANNELS; ++k) {
            above[k] = sums[k].ptr<int>(y);
            row[k] = sums[k].ptr<int>(y + 1);
            row[k][0] = 0;
        }
        const double* squares_above = squares.ptr<double>(y);
        double* squares_row = squares.ptr<double>(y + 1);
        squares_row[0] = 0;
        // Integer runs: a row's sums fit easily, and integer adds keep the
        // four running sums from waiting on one another.
        int run_b = 0, run_g = 0, run_r = 0;
        std::int64_t run_squares = 0;
        for (int x = 0; x < image.cols; ++x, p += CHANNELS) {
            run_b += p[0];
            run_g += p[1];
            run_r += p[2];
            run_squares += p[0] * p[0] + p[1] * p[1] + p[2] * p[2];
            row[0][x + 1] = above[0][x + 1] + run_b;
            row[1][x + 1] = above[1][x + 1] + run_g;
            row[2][x + 1] = above[2][x + 1] + run_r;
            squares_row[x + 1] = squares_above[x + 1] + static_cast<double>(run_squares);
        }
    }
}

// Channel `k` of `image` minus `mean`, written into the top-left corner of
// `plane` in the plane's own type.
void put_centred(const cv::Mat& image, int k, double mean, cv::Mat& plane) {
    cv::Mat channel;
    cv::extractChannel(image, channel, k);
    channel.convertTo(plane(cv::Rect(0, 0, image.cols, image.rows)), plane.type(), 1.0, -mean);
}

void build(AreaWork& work) {
    const cv::Mat& image = work.pixels;
    // Valid placements never read past the area, so padding to the next
    // quick transform size (not area + template) is enough: the wrap-around
    // of the circular correlation only reaches placements outside the map.
    work.dft_size = dft_size_for(image.size());
    const cv::Scalar mean = cv::mean(image);
    parallel::run(CHANNELS + 1, image.total() >= SPLIT_FROM_PIXELS, [&](int k) {
        if (k == CHANNELS) {
            integrals(image, work.sums, work.squares);
            return;
        }
        cv::Mat& spectrum = work.spectra[k];
        make_plane(spectrum, work.dft_size);
        spectrum.setTo(0);
        put_centred(image, k, mean[k], spectrum);
        cv::dft(spectrum, spectrum, 0, image.rows);
    });
    double centred = work.squares.at<double>(image.rows, image.cols);
    for (const cv::Mat& s : work.sums) {
        const double sum = s.at<int>(image.rows, image.cols);
        centred -= sum * sum / static_cast<double>(image.total());
    }
    work.norm = std::sqrt(std::max(centred, 0.0));
    work.ready = true;
}

std::shared_ptr<const AreaWork> work_for(const cv::Mat& area) {
    Cache& c = cache();
    std::shared_ptr<AreaWork> work;
    {
        std::lock_guard lock(c.mutex);
        for (auto it = c.areas.begin(); it != c.areas.end(); ++it) {
            if (core::same_pixels((*it)->pixels, area)) {
                work = *it;
                c.areas.splice(c.areas.begin(), c.areas, it);
                break;
            }
        }
        if (!work) {
            work = std::make_shared<AreaWork>();
            std::size_t total = planned_bytes(area.size());
            for (const auto& e : c.areas) total += planned_bytes(e->pixels.size());
            while (!c.areas.empty() && (c.areas.size() >= CACHED_AREAS || total > CACHE_BUDGET_BYTES)) {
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

// A spare scratch, one whose planes already have `dft_size` if there is one:
// the coarse looks and the full searches alternate between sizes, and a
// plane made again at another size is fresh memory, and a hole in the heap
// where the other was.
std::unique_ptr<Scratch> take_scratch(cv::Size dft_size) {
    Cache& c = cache();
    std::lock_guard lock(c.mutex);
    if (c.spare.empty()) return std::make_unique<Scratch>();
    auto fits = std::find_if(c.spare.begin(), c.spare.end(),
                             [&](const auto& s) { return s->correlation.size() == dft_size; });
    if (fits == c.spare.end()) fits = c.spare.end() - 1;
    std::unique_ptr<Scratch> s = std::move(*fits);
    c.spare.erase(fits);
    return s;
}

void give_back(std::unique_ptr<Scratch> s) {
    Cache& c = cache();
    std::lock_guard lock(c.mutex);
    if (c.spare.size() < KEPT_SCRATCH) c.spare.push_back(std::move(s));
}

bool usable(const cv::Mat& frame, const cv::Rect& area, const cv::Mat& templ) {
    return !frame.empty() && !templ.empty() && frame.type() == CV_8UC3 && templ.type() == CV_8UC3 &&
           (area & cv::Rect(0, 0, frame.cols, frame.rows)) == area && templ.cols <= area.width &&
           templ.rows <= area.height;
}

cv::Size map_size(const cv::Rect& area, const cv::Mat& templ) {
    return {area.width - templ.cols + 1, area.height - templ.rows + 1};
}

// The template's channel means and the total variance of its channels, as
// OpenCV computes them: what every route needs first.
struct TemplateStats {
    cv::Scalar mean;
    double variance = 0;
    // A template of one flat colour scores 0 everywhere.
    bool flat() const { return variance < DBL_EPSILON; }
};

TemplateStats template_stats(const cv::Mat& templ) {
    TemplateStats stats;
    cv::Scalar sdv;
    cv::meanStdDev(templ, stats.mean, sdv);
    stats.variance = sdv[0] * sdv[0] + sdv[1] * sdv[1] + sdv[2] * sdv[2];
    return stats;
}

cv::Mat flat_map(const cv::Rect& area, const cv::Mat& templ) {
    return cv::Mat(map_size(area, templ), CV_32F, cv::Scalar(0));
}

// The denominators of one row of placements: the template's norm times the
// window's, from the window sums of each channel and of the squares, in
// OpenCV's arithmetic step for step, so that the decisions about flat windows
// come out the same. Written without branches so that it vectorises: the
// square root is taken everywhere and dropped where the window is flat.
void row_denominators(const std::array<const int*, CHANNELS>& top, const std::array<const int*, CHANNELS>& bottom,
                      const double* squares_top, const double* squares_bottom, int templ_width, double inv_area,
                      double templ_norm, int count, double* denominators) {
    const int tw = templ_width;
    const int *top_b = top[0], *top_g = top[1], *top_r = top[2];
    const int *bottom_b = bottom[0], *bottom_g = bottom[1], *bottom_r = bottom[2];
    for (int c = 0; c < count; ++c) {
        // Each bracket is the sum of a column strip, so no step can overflow
        // where the integral itself does not.
        const double b = (bottom_b[c + tw] - top_b[c + tw]) - (bottom_b[c] - top_b[c]);
        const double g = (bottom_g[c + tw] - top_g[c + tw]) - (bottom_g[c] - top_g[c]);
        const double r = (bottom_r[c + tw] - top_r[c + tw]) - (bottom_r[c] - top_r[c]);
        const double window_mean2 = (b * b + g * g + r * r) * inv_area;
        const double window_sum2 = squares_top[c] - squares_top[c + tw] - squares_bottom[c] + squares_bottom[c + tw];

        // A window whose variance is within rounding of zero has no pattern
        // to compare with: it scores 0.
        const double diff2 = std::max(window_sum2 - window_mean2, 0.0);
        const bool flat = diff2 <= std::min(0.5, 10 * FLT_EPSILON * window_sum2);
        const double norm = std::sqrt(diff2) * templ_norm;
        denominators[c] = flat ? 0.0 : norm;
    }
}

// One row of scores from the correlations and their denominators: the
// quotient, with OpenCV's clamp of what rounding pushed a little past ±1 and
// 0 for what lies further out or has no denominator. Selects, not branches;
// the divisor is never 0, so no infinities are made even where unused.
void row_scores(const float* numerators, const double* denominators, int count, float* out) {
    for (int c = 0; c < count; ++c) {
        const double num = numerators[c], denominator = denominators[c];
        const double magnitude = std::fabs(num);
        const double quotient = num / (denominator > 0 ? denominator : 1.0);
        const double sign = num > 0 ? 1.0 : -1.0;
        const double clamped = magnitude < denominator * 1.125 ? sign : 0.0;
        out[c] = static_cast<float>(magnitude < denominator ? quotient : clamped);
    }
}

// A row of a float plane, spelt as a call so that the templates below need
// no `template` keyword before each ptr<float>.
inline const float* row_of(const cv::Mat* plane, int y) { return plane->ptr<float>(y); }

// The spectrum of the summed channel correlations, Σ_k area_k · conj(templ_k)
// over the N channels given, into `out` (which may be templ[0]), or added to
// what `out` holds with ADD: what cv::mulSpectrums with conjB does per
// channel, fused with the sum so each spectrum is read once. Products and
// sums are taken in double, rounded to float once per element and pass.
//
// The spectra are in the CCS layout of a 2-D real transform of W x H: row by
// row, columns 1, 2 | 3, 4 | ... hold (re, im) pairs; column 0 and, for even
// W, column W - 1 hold a real column spectrum packed down the column: row 0
// real, rows 1, 2 | 3, 4 | ... (re, im) pairs, and for even H row H - 1 real.
template <int N, bool ADD>
void accumulate_correlation_spectra(const std::array<const cv::Mat*, N>& area,
                                    const std::array<const cv::Mat*, N>& templ, cv::Mat& out, int first_row,
                                    int last_row) {
    const int width = out.cols, height = out.rows;
    const int pairs_end = width % 2 == 0 ? width - 1 : width;  // past the last (re, im) pair

    auto real_product = [&](int y, int x) {
        double sum = ADD ? out.ptr<float>(y)[x] : 0.0;
        for (int k = 0; k < N; ++k)
            sum += static_cast<double>(row_of(area[k], y)[x]) * row_of(templ[k], y)[x];
        out.ptr<float>(y)[x] = static_cast<float>(sum);
    };
    // (re, im) at rows y_re and y_im of packed column x:
    // a · conj(t) = (a_re t_re + a_im t_im, a_im t_re - a_re t_im).
    auto pair_product = [&](int x, int y_re, int y_im) {
        double re = ADD ? out.ptr<float>(y_re)[x] : 0.0, im = ADD ? out.ptr<float>(y_im)[x] : 0.0;
        for (int k = 0; k < N; ++k) {
            const double a_re = row_of(area[k], y_re)[x], a_im = row_of(area[k], y_im)[x];
            const double t_re = row_of(templ[k], y_re)[x], t_im = row_of(templ[k], y_im)[x];
            re += a_re * t_re + a_im * t_im;
            im += a_im * t_re - a_re * t_im;
        }
        out.ptr<float>(y_re)[x] = static_cast<float>(re);
        out.ptr<float>(y_im)[x] = static_cast<float>(im);
    };

    // The packed columns, down the rows of this band: a pair whose real part
    // lies in the band is done here, whichever band holds its other half.
    const int packed_columns = width % 2 == 0 ? 2 : 1;
    for (int x : {0, width - 1}) {
        if (x != 0 && packed_columns == 1) break;
        for (int y = first_row; y < last_row; ++y) {
            if (y == 0 || (height % 2 == 0 && y == height - 1))
                real_product(y, x);
            else if (y % 2 == 1)
                pair_product(x, y, y + 1);
        }
    }
    // The complex columns, row by row; the channel loop has a fixed count,
    // so it unrolls and the loop over the row vectorises.
    for (int y = first_row; y < last_row; ++y) {
        std::array<const float*, N> a, t;
        for (int k = 0; k < N; ++k) {
            a[k] = row_of(area[k], y);
            t[k] = row_of(templ[k], y);
        }
        float* o = out.ptr<float>(y);
        for (int x = 1; x < pairs_end; x += 2) {
            double re = ADD ? o[x] : 0.0, im = ADD ? o[x + 1] : 0.0;
            for (int k = 0; k < N; ++k) {
                re += static_cast<double>(a[k][x]) * t[k][x] + static_cast<double>(a[k][x + 1]) * t[k][x + 1];
                im += static_cast<double>(a[k][x + 1]) * t[k][x] - static_cast<double>(a[k][x]) * t[k][x + 1];
            }
            o[x] = static_cast<float>(re);
            o[x + 1] = static_cast<float>(im);
        }
    }
}

// One score from its correlation and denominator, as row_scores computes it.
float score_of(double num, double denominator) {
    const double magnitude = std::fabs(num);
    if (magnitude < denominator) return static_cast<float>(num / denominator);
    return magnitude < denominator * 1.125 ? (num > 0 ? 1.0f : -1.0f) : 0.0f;
}

// The correlation of the zero-mean template with one window, summed directly:
// for windows so flat that the transforms' rounding would show. The sum of
// template times window is taken in integers (exact, and vectorised), and
// each channel's template mean times the window's channel sum, from the
// area's integrals, is taken off in double.
class DirectCorrelation {
public:
    DirectCorrelation(const cv::Mat& templ, const cv::Scalar& mean) : templ_(templ), mean_(mean) {}

    double at(const AreaWork& work, int r, int c) const {
        const int n = templ_.cols * CHANNELS;  // a row's products fit an int: n * 255 * 255 < 2^31
        long long dot = 0;
        for (int y = 0; y < templ_.rows; ++y) {
            const uchar* p = work.pixels.ptr<uchar>(r + y) + c * CHANNELS;
            const uchar* t = templ_.ptr<uchar>(y);
            int row = 0;
            for (int i = 0; i < n; ++i) row += p[i] * t[i];
            dot += row;
        }
        double correlation = static_cast<double>(dot);
        const int r2 = r + templ_.rows, c2 = c + templ_.cols;
        for (int k = 0; k < CHANNELS; ++k) {
            const cv::Mat& s = work.sums[k];
            const long long window = static_cast<long long>(s.at<int>(r2, c2)) - s.at<int>(r, c2) - s.at<int>(r2, c) +
                                     s.at<int>(r, c);
            correlation -= mean_[k] * static_cast<double>(window);
        }
        return correlation;
    }

private:
    cv::Mat templ_;
    cv::Scalar mean_;
};

// The rechecked windows of one area may cost at most as many byte products
// as this many for each point of the area's transform times its log2: about
// what the double-precision route of the same area costs (measured on a
// whole 1299 x 731 frame and a 158 x 57 template: 86 ms for that route, the
// direct sums at 19 thousand million products a second). Beyond that the
// area goes that route instead.
constexpr double RECHECK_PRODUCTS_PER_TRANSFORM_POINT = 80.0;

long long most_rechecked_windows(cv::Size dft_size, cv::Size templ) {
    const double points = static_cast<double>(dft_size.area());
    const double products = RECHECK_PRODUCTS_PER_TRANSFORM_POINT * points * std::log2(std::max(points, 2.0));
    return static_cast<long long>(products / (static_cast<double>(templ.area()) * CHANNELS));
}

// The denominators of `count` placements of row `r` of the area from column
// `first` on.
void denominators_of_row(const AreaWork& work, int r, int templ_rows, int templ_cols, double inv_area,
                         double templ_norm, int count, double* out, int first = 0) {
    std::array<const int*, CHANNELS> top, bottom;
    for (int k = 0; k < CHANNELS; ++k) {
        top[k] = work.sums[k].ptr<int>(r) + first;
        bottom[k] = work.sums[k].ptr<int>(r + templ_rows) + first;
    }
    row_denominators(top, bottom, work.squares.ptr<double>(r) + first, work.squares.ptr<double>(r + templ_rows) + first,
                     templ_cols, inv_area, templ_norm, count, out);
}

// Turns the float correlations of the zero-mean template into normalised
// scores with the window statistics, a band of rows on each thread. The
// windows so flat that the rounding would show are counted
// as the map is scored and their correlations summed directly afterwards,
// unless they are so many that the sums would cost more than the
// double-precision route (a frame of wide plain colour searched for a
// scaled template of thousands of pixels: a third of a million windows,
// billions of products). Then nothing is summed and false is returned, the
// scores unfinished, for the caller to take that route.
bool normalise(const cv::Mat& correlation, const AreaWork& work, const cv::Mat& templ_image,
               const TemplateStats& templ_stats, cv::Mat& scores, bool recheck) {
    const cv::Size templ = templ_image.size();
    const double inv_area = 1.0 / (static_cast<double>(templ.height) * templ.width);
    const double templ_norm = std::sqrt(templ_stats.variance) / std::sqrt(inv_area);
    // Denominators below this belong to windows whose score the transforms
    // may not give within RECHECK_ERROR.
    const double recheck_below = RECHECK_ROUNDING * FLT_EPSILON * work.norm / RECHECK_ERROR * templ_norm;
    auto needs_recheck = [&](double denominator) { return denominator > 0 && denominator < recheck_below; };
    const long long most_rechecked = most_rechecked_windows(work.dft_size, templ);
    // The columns of each row's windows to sum directly.
    std::vector<std::vector<int>> rechecks_in_row(recheck ? static_cast<std::size_t>(scores.rows) : 0);
    std::atomic<long long> rechecked{0};
    std::atomic<bool> too_many{false};

    constexpr int BANDS = 4;
    parallel::run(BANDS, scores.total() >= SPLIT_FROM_PIXELS, [&](int band) {
        const int first = scores.rows * band / BANDS, last = scores.rows * (band + 1) / BANDS;
        std::vector<double> denominators(static_cast<std::size_t>(scores.cols));
        for (int r = first; r < last && !too_many.load(std::memory_order_relaxed); ++r) {
            denominators_of_row(work, r, templ.height, templ.width, inv_area, templ_norm, scores.cols,
                                denominators.data());
            float* out = scores.ptr<float>(r);
            row_scores(correlation.ptr<float>(r), denominators.data(), scores.cols, out);
            if (!recheck) continue;
            std::vector<int>& columns = rechecks_in_row[static_cast<std::size_t>(r)];
            for (int c = 0; c < scores.cols; ++c)
                if (needs_recheck(denominators[static_cast<std::size_t>(c)])) columns.push_back(c);
            const auto count = static_cast<long long>(columns.size());
            if (count > 0 && rechecked.fetch_add(count, std::memory_order_relaxed) + count > most_rechecked)
                too_many.store(true, std::memory_order_relaxed);
        }
    });
    if (too_many.load()) return false;
    if (rechecked.load() == 0) return true;

    // The rows are dealt out in turn, so that a flat patch spreads over the
    // threads; each window's denominator is taken again on its own.
    const DirectCorrelation direct(templ_image, templ_stats.mean);
    const bool split = static_cast<double>(rechecked.load()) * templ.area() >= SPLIT_FROM_PIXELS;
    parallel::run(BANDS, split, [&](int band) {
        for (int r = band; r < scores.rows; r += BANDS) {
            float* out = scores.ptr<float>(r);
            for (const int c : rechecks_in_row[static_cast<std::size_t>(r)]) {
                double denominator = 0;  // by the same arithmetic as its row's
                denominators_of_row(work, r, templ.height, templ.width, inv_area, templ_norm, 1, &denominator, c);
                out[c] = score_of(direct.at(work, r, c), denominator);
            }
        }
    });
    return true;
}

// Scores rows `first` on of the map from a CV_64F correlation whose row 0 is
// the map's row `first`. Its rounding is nine orders of magnitude below a
// float's, so no window needs a second look.
void score_precise_rows(const cv::Mat& correlation, const AreaWork& work, cv::Size templ,
                        const TemplateStats& templ_stats, int first, int rows, cv::Mat& scores) {
    const double inv_area = 1.0 / (static_cast<double>(templ.height) * templ.width);
    const double templ_norm = std::sqrt(templ_stats.variance) / std::sqrt(inv_area);
    constexpr int BANDS = 4;
    parallel::run(BANDS, static_cast<std::size_t>(rows) * scores.cols >= SPLIT_FROM_PIXELS, [&](int band) {
        std::vector<double> denominators(static_cast<std::size_t>(scores.cols));
        for (int r = rows * band / BANDS; r < rows * (band + 1) / BANDS; ++r) {
            denominators_of_row(work, first + r, templ.height, templ.width, inv_area, templ_norm, scores.cols,
                                denominators.data());
            const double* num = correlation.ptr<double>(r);
            float* out = scores.ptr<float>(first + r);
            for (int c = 0; c < scores.cols; ++c) {
                const double denominator = denominators[static_cast<std::size_t>(c)];
                out[c] = denominator > 0 ? score_of(num[c], denominator) : 0.0f;
            }
        }
    });
}

// The double-precision route's planes are eight bytes a point; made for a
// whole area at once, three of them came to 23 MB for a 3840 x 2160 window's
// clan panel, at the program's memory peak. The route goes a band of the
// map's rows at a time instead, each band's plane about this size at most
// (the band's area rows are its map rows and the template's height less one).
constexpr std::size_t PRECISE_PLANE_BYTES = 3u << 20;

// Map rows a band of the double-precision route, alike for every band but
// the last.
int precise_band_rows(cv::Size area, cv::Size templ, int map_rows) {
    const auto row_bytes = static_cast<std::size_t>(dft_size_for(area).width) * sizeof(double);
    const int fit = static_cast<int>(PRECISE_PLANE_BYTES / row_bytes) - (templ.height - 1);
    const int most = std::max(fit, templ.height);  // a band no shorter than its overlap
    const int bands = (map_rows + most - 1) / most;
    return (map_rows + bands - 1) / bands;
}

}  // namespace

namespace {

// The spectrum of channel `k` of `templ` minus its mean, at `dft_size`.
void channel_spectrum(const cv::Mat& templ, const TemplateStats& stats, int k, cv::Size dft_size,
                      cv::Mat& spectrum) {
    make_plane(spectrum, dft_size);
    spectrum.setTo(0);
    put_centred(templ, k, stats.mean[k], spectrum);
    cv::dft(spectrum, spectrum, 0, templ.rows);
}

// The spectra of every channel of `templ`, to be kept.
void template_spectra(const cv::Mat& templ, const TemplateStats& stats, cv::Size dft_size, bool split,
                      std::array<cv::Mat, CHANNELS>& spectra) {
    ++cache().template_spectra_made;
    parallel::run(CHANNELS, split, [&](int k) { channel_spectrum(templ, stats, k, dft_size, spectra[k]); });
}

bool keeps_spectra(cv::Size dft_size) {
    return static_cast<std::size_t>(dft_size.area()) * CHANNELS * sizeof(float) <= TEMPLATE_SPECTRA_LARGEST_BYTES;
}

std::shared_ptr<const TemplateSpectra> kept_spectra(const cv::Mat& templ, cv::Size dft_size) {
    Cache& c = cache();
    std::lock_guard lock(c.mutex);
    for (auto it = c.templates.begin(); it != c.templates.end(); ++it) {
        if ((*it)->dft_size == dft_size && core::same_pixels((*it)->pixels, templ)) {
            c.templates.splice(c.templates.begin(), c.templates, it);
            return c.templates.front();
        }
    }
    return nullptr;
}

void keep_spectra(std::shared_ptr<const TemplateSpectra> spectra) {
    Cache& c = cache();
    std::lock_guard lock(c.mutex);
    c.template_bytes += spectra->bytes();
    c.templates.push_front(std::move(spectra));
    while (c.template_bytes > TEMPLATE_SPECTRA_BUDGET_BYTES && c.templates.size() > 1) {
        c.template_bytes -= c.templates.back()->bytes();
        c.templates.pop_back();
    }
}

// The template's kept channel spectra at `dft_size` (made and kept now if
// they were not), or nothing when spectra that large are not kept.
std::shared_ptr<const TemplateSpectra> spectra_for(const cv::Mat& templ, const TemplateStats& stats,
                                                   cv::Size dft_size, bool split) {
    if (!keeps_spectra(dft_size)) return nullptr;
    std::shared_ptr<const TemplateSpectra> kept = kept_spectra(templ, dft_size);
    if (!kept) {
        auto made = std::make_shared<TemplateSpectra>();
        templ.copyTo(made->pixels);
        made->dft_size = dft_size;
        template_spectra(templ, stats, dft_size, split, made->spectra);
        keep_spectra(made);
        kept = std::move(made);
    }
    return kept;
}

// Runs `accumulate(first_row, last_row)` over the rows of `plane` in bands.
template <typename Accumulate>
void in_bands(const cv::Mat& plane, bool split, Accumulate accumulate) {
    constexpr int BANDS = 4;
    parallel::run(BANDS, split, [&](int band) {
        const int rows = plane.rows;
        accumulate(rows * band / BANDS, rows * (band + 1) / BANDS);
    });
}

// The spectrum of the summed channel correlations of `templ` with the area,
// into the scratch's correlation plane. A kept template's spectra are only
// read. Otherwise its first two channels are transformed (one a thread) into
// the scratch's two planes and summed into the first, then the third into
// the second and added: two planes instead of three for the same transforms.
void correlation_spectrum(const AreaWork& work, const cv::Mat& templ, const TemplateStats& stats, bool split,
                          Scratch& scratch) {
    const std::array<const cv::Mat*, CHANNELS> area{&work.spectra[0], &work.spectra[1], &work.spectra[2]};
    cv::Mat& correlation = scratch.correlation;
    if (const std::shared_ptr<const TemplateSpectra> kept = spectra_for(templ, stats, work.dft_size, split)) {
        make_plane(correlation, work.dft_size);
        const std::array<const cv::Mat*, CHANNELS> t{&kept->spectra[0], &kept->spectra[1], &kept->spectra[2]};
        in_bands(correlation, split, [&](int first, int last) {
            accumulate_correlation_spectra<CHANNELS, false>(area, t, correlation, first, last);
        });
        return;
    }
    ++cache().template_spectra_made;
    cv::Mat& channel = scratch.channel;
    parallel::run(2, split,
                  [&](int k) { channel_spectrum(templ, stats, k, work.dft_size, k == 0 ? correlation : channel); });
    in_bands(correlation, split, [&](int first, int last) {
        accumulate_correlation_spectra<2, false>({area[0], area[1]}, {&correlation, &channel}, correlation, first,
                                                 last);
    });
    channel_spectrum(templ, stats, 2, work.dft_size, channel);
    in_bands(correlation, split, [&](int first, int last) {
        accumulate_correlation_spectra<1, true>({area[2]}, {&channel}, correlation, first, last);
    });
}

cv::Mat frequency_scores(const cv::Mat& frame, const cv::Rect& area, const cv::Mat& templ, bool recheck) {
    if (!usable(frame, area, templ)) return {};
    const TemplateStats stats = template_stats(templ);
    if (stats.flat()) return flat_map(area, templ);
    cv::Mat scores(map_size(area, templ), CV_32F);

    const std::shared_ptr<const AreaWork> work = work_for(frame(area));
    std::unique_ptr<Scratch> scratch = take_scratch(work->dft_size);
    const bool split = static_cast<std::size_t>(area.area()) >= SPLIT_FROM_PIXELS;
    // The channels are summed in the frequency domain, so one inverse
    // transform serves all three; rows past the map are never computed.
    correlation_spectrum(*work, templ, stats, split, *scratch);
    cv::Mat& correlation = scratch->correlation;
    cv::dft(correlation, correlation, cv::DFT_INVERSE | cv::DFT_REAL_OUTPUT | cv::DFT_SCALE, scores.rows);

    const bool scored = normalise(correlation, *work, templ, stats, scores, recheck);
    give_back(std::move(scratch));
    return scored ? scores : _precise_score_map(frame, area, templ);
}

}  // namespace

cv::Mat _frequency_score_map(const cv::Mat& frame, const cv::Rect& area, const cv::Mat& templ) {
    return frequency_scores(frame, area, templ, /*recheck=*/true);
}

cv::Mat rough_score_map(const cv::Mat& frame, const cv::Rect& area, const cv::Mat& templ) {
    return frequency_scores(frame, area, templ, /*recheck=*/false);
}

cv::Mat _precise_score_map(const cv::Mat& frame, const cv::Rect& area, const cv::Mat& templ) {
    if (!usable(frame, area, templ)) return {};
    const TemplateStats stats = template_stats(templ);
    if (stats.flat()) return flat_map(area, templ);
    cv::Mat scores(map_size(area, templ), CV_32F);

    // The window statistics are the shared ones; the transforms are made
    // afresh in double, for this template alone (a low-contrast template, or
    // an area with too many near-flat windows for their direct sums).
    const std::shared_ptr<const AreaWork> work = work_for(frame(area));
    ++cache().double_precision_searches;
    const cv::Mat& pixels = work->pixels;
    const cv::Scalar area_mean = cv::mean(pixels);
    // A band of rows at a time, and in each the channels one after the
    // other, each product summed as it is made: three band planes is what
    // this route adds to the process's memory. The area's and the
    // template's planes serve every channel in turn, and one search at a
    // time takes the route: the scales of a search score on two threads, and
    // two such searches at once held twice the planes (48 MB of a 3840 x 2160
    // run's heap peak of 450 MB, when they were a whole area's). The mean is
    // the whole area's in every band: a constant changes no correlation with
    // the zero-mean template.
    std::lock_guard one_at_a_time(cache().precise_route);
    const int band_rows = precise_band_rows(pixels.size(), templ.size(), scores.rows);
    cv::Mat correlation, a, t;
    for (int first = 0; first < scores.rows; first += band_rows) {
        const int rows = std::min(band_rows, scores.rows - first);
        const cv::Mat band = pixels.rowRange(first, first + rows + templ.rows - 1);
        const cv::Size dft_size = dft_size_for(band.size());
        for (int k = 0; k < CHANNELS; ++k) {
            a.create(dft_size, CV_64F);
            a.setTo(0);
            t.create(dft_size, CV_64F);
            t.setTo(0);
            put_centred(band, k, area_mean[k], a);
            put_centred(templ, k, stats.mean[k], t);
            cv::dft(a, a, 0, band.rows);
            cv::dft(t, t, 0, templ.rows);
            cv::mulSpectrums(a, t, a, 0, /*conjB=*/true);
            if (k == 0)
                std::swap(correlation, a);
            else
                correlation += a;
        }
        cv::dft(correlation, correlation, cv::DFT_INVERSE | cv::DFT_REAL_OUTPUT | cv::DFT_SCALE, rows);
        score_precise_rows(correlation, *work, templ.size(), stats, first, rows, scores);
    }
    return scores;
}

cv::Mat _direct_score_map(const cv::Mat& frame, const cv::Rect& area, const cv::Mat& templ) {
    if (!usable(frame, area, templ)) return {};
    if (template_stats(templ).flat()) return flat_map(area, templ);
    cv::Mat scores;
    cv::matchTemplate(frame(area), templ, scores, cv::TM_CCOEFF_NORMED);
    return scores;
}

cv::Size _transform_size(cv::Size area) { return dft_size_for(area); }

// Measured: cv::matchTemplate transforms blocks of at least 256 pixels a side
// whatever the area, so the shared transforms of the area itself win from
// areas of about 50 x 40 pixels up; below that both take a few microseconds.
bool _use_direct(cv::Size area, cv::Size templ) {
    (void)templ;
    return area.area() < EXACT_FROM_PIXELS;
}

bool _low_contrast(const cv::Mat& templ) {
    return template_stats(templ).variance < CHANNELS * DIRECT_BELOW_TEMPLATE_SDV * DIRECT_BELOW_TEMPLATE_SDV;
}

cv::Mat score_map(const cv::Mat& frame, const cv::Rect& area, const cv::Mat& templ) {
    if (!usable(frame, area, templ)) return {};
    if (_low_contrast(templ)) return _precise_score_map(frame, area, templ);
    return _use_direct(area.size(), templ.size()) ? _direct_score_map(frame, area, templ)
                                                  : _frequency_score_map(frame, area, templ);
}

void _clear_cache() {
    Cache& c = cache();
    std::lock_guard lock(c.mutex);
    c.areas.clear();
    c.spare.clear();
    c.templates.clear();
    c.template_bytes = 0;
}

std::size_t _cache_bytes() {
    Cache& c = cache();
    std::lock_guard lock(c.mutex);
    std::size_t total = 0;
    for (const auto& a : c.areas)
        if (a->ready) total += a->bytes();
    for (const auto& s : c.spare) total += s->bytes();
    return total + c.template_bytes;
}

std::size_t _builds() { return cache().builds.load(); }

std::size_t _template_spectra_made() { return cache().template_spectra_made.load(); }

std::size_t _double_precision_searches() { return cache().double_precision_searches.load(); }

}  // namespace core::fastmatch
