// Template matching: the template cache and the searches `find` and
// `find_all`. Number reading lives in vision_digits.cpp.
#include "core/vision.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <list>
#include <mutex>
#include <set>
#include <unordered_map>

#include <fmt/core.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "config/fractions.h"
#include "core/fastmatch.h"
#include "core/image_files.h"
#include "core/parallel.h"
#include "core/pixels.h"
#include "core/resample.h"

namespace core::vision {

namespace {

struct TemplateCache {
    // Name as the caller gave it -> image, or an empty Mat for "absent".
    std::unordered_map<std::string, cv::Mat> images;
    std::set<std::string> warned_missing;
    // Frame size -> its set (or none), and per set folder its images by name.
    std::map<std::pair<int, int>, std::optional<TemplateSet>> sets;
    std::map<std::filesystem::path, std::unordered_map<std::string, cv::Mat>> set_images;
};

// Allocated once and never freed: the worker may still search while the
// process ends, after static objects have been destroyed.
TemplateCache& _templates() {
    static TemplateCache& cache = *new TemplateCache;
    return cache;
}

// Scaled copies closer than this to 1 use the stored image untouched.
constexpr double UNIT_SCALE_TOLERANCE = 0.001;
// A scaled template smaller than this in either direction is not searched.
constexpr int MIN_TEMPLATE_SIDE = 8;
// A found score above this is good enough to stop trying further scales.
constexpr double EARLY_STOP_SCORE = 0.97;
// A frame wider than this many times a template's base width is searched
// reduced to that width: nothing a search decides needs more pixels than the
// templates were cut with, and the cost of a search grows with the pixels.
constexpr double REDUCE_FROM_RATIO = 1.25;
// An area of fewer pixels than this (about a quarter of a frame at the
// calibration size) is searched at full size whatever the frame: it costs
// little there, and the small regions hold the purchase screens' titles,
// whose thin text scores nearest its threshold on a large frame and loses a
// hundredth when reduced.
constexpr int REDUCE_FROM_PIXELS = 240'000;
// The reductions kept: a few areas (a check searches one or two, several
// templates each, and a whole-frame search adds its two pyramid levels),
// together no more than a few frames reduced from 3840 x 2160; the newest is
// always kept.
constexpr std::size_t REDUCED_KEPT = 6;
constexpr std::size_t REDUCED_BUDGET_BYTES = 16u << 20;
// A whole frame of REDUCE_FROM_PIXELS or more is first looked at on the next
// levels of a Gaussian pyramid (half its pixels in each direction, smoothed
// first, then half again), the template taken down alike: where no scale
// scores within this margin of the threshold there, the template is plainly
// absent and the search ends. Smoothed, a template on screen loses little of
// its score however it lies between the coarse pixels (at most 0.07 below
// the threshold one level down over the recognition matrix and a simulated
// hour, where a plain 2 x 2 average lost up to 0.17; at most 0.065 two
// levels down over the matrix, the calibration sizes and a tenth of an hour
// at four sizes with heavy faults); templates that are not on screen mostly
// score far lower. Anything within the margin goes to the full search, whose
// answer is then exactly the one without the look.
constexpr double COARSE_MARGIN = 0.2;
std::atomic<bool> coarse_look_on{true};
// `seen` takes its coarse looks in a region of at least this many pixels
// too: the battle's look between deployment taps asks every time whether a
// disconnection's message is in its place, where it nearly never is, and a
// look rules that out for a fraction of the five scales' full search (a
// headless tenth of an hour at 1299 x 731, same game: 23.8 to 18.1 s of the
// program's CPU one level down, 14.2 to 13.7 s with the look two levels
// down first, which also confirms the battle controls there; 57.6 to 51.9 s
// at 3840 x 2160 one level down). `find` keeps the full search in a
// region, its place and score exact for a near miss.
constexpr int REGION_LOOK_FROM_PIXELS = 20'000;
// A place the coarse look saw best is checked at full size over the
// template's own area widened by this many pixels and an eighth of its size
// (the place comes from the look one level down, whose pixels are two of the
// frame's, and it can be a pixel or two off at either level)...
constexpr int CONFIRM_MARGIN_PX = 6;
// ...and it confirms a match when it scores this much above the threshold,
// far more than any difference in rounding between two areas' exact scores.
constexpr double CONFIRM_ROUNDING = 1e-3;
std::atomic<std::size_t> confirmed_at_look{0};
std::atomic<std::size_t> confirmed_two_levels_down{0};
std::atomic<std::size_t> ruled_out_at_the_look{0};
std::atomic<std::size_t> decided_at_the_spots{0};

double _threshold_or_default(std::optional<double> threshold) {
    return threshold ? *threshold : config::cfg.MATCH_THRESHOLD.load();
}

// The rectangle of the frame that a search looks at: the whole frame, or the
// fractional region converted corner by corner and clipped to the frame.
// Its top-left corner is the offset that turns area positions into frame
// pixels. May be empty.
cv::Rect _search_area(const cv::Mat& frame, const std::optional<config::RegionF>& region) {
    const cv::Rect whole(0, 0, frame.cols, frame.rows);
    if (!region) return whole;
    const config::PixelCorners p = config::to_pixels(*region, frame.cols, frame.rows);
    if (p.x2 <= p.x1 || p.y2 <= p.y1) return {};
    return cv::Rect(cv::Point(p.x1, p.y1), cv::Point(p.x2, p.y2)) & whole;
}

// The size a set's folder name "{W}x{H}" stands for, if it is one.
std::optional<cv::Size> _set_size(const std::string& folder) {
    const auto x = folder.find('x');
    if (x == std::string::npos || x == 0 || x + 1 == folder.size()) return std::nullopt;
    int w = 0, h = 0;
    const char* const begin = folder.data();
    const char* const end = begin + folder.size();
    const auto [w_end, w_error] = std::from_chars(begin, begin + x, w);
    const auto [h_end, h_error] = std::from_chars(begin + x + 1, end, h);
    if (w_error != std::errc{} || h_error != std::errc{} || w_end != begin + x || h_end != end) return std::nullopt;
    if (w <= 0 || h <= 0) return std::nullopt;
    return cv::Size(w, h);
}

// An image file read as colour, or an empty Mat; a missing file is checked
// first so that it costs no decoder warning of its own.
cv::Mat _read_colour(const std::filesystem::path& path) {
    std::error_code ignored;
    return std::filesystem::is_regular_file(path, ignored) ? core::files::read_image(path, cv::IMREAD_COLOR) : cv::Mat();
}

cv::Mat _scaled(const cv::Mat& templ, int tw, int th) {
    cv::Mat out;
    cv::resize(templ, out, cv::Size(tw, th), 0, 0, cv::INTER_LINEAR);
    return out;
}

// The five scales of a search around `base`, in the order they are tried.
std::array<double, 5> _fan(double base) { return {base * 1.0, base * 0.92, base * 1.08, base * 0.85, base * 1.15}; }

// One searched area of a frame, reduced. The entry keeps a print of the
// area's pixels and serves only an area that matches it, so a new capture in
// a freed frame's memory, or a frame rewritten in place, is never answered
// with an old reduction.
struct Reduction {
    core::PixelPrint print;  // of the area at full size: the key
    cv::Mat reduced;         // the area reduced (by area averaging, or a Gaussian pyramid's level)
    bool pyramid = false;

    std::size_t bytes() const { return print.bytes() + reduced.total() * reduced.elemSize(); }
};

// Most recently used first. Allocated once and never freed, as the template
// cache.
std::list<Reduction>& _reductions() {
    static std::list<Reduction>& cache = *new std::list<Reduction>;
    return cache;
}

// `area` of `frame` reduced to `size`, shared by every search of the same
// pixels at that size: a screen check searches one capture for several
// templates, in the same area, and the reduction costs more than a search.
const cv::Mat& _reduced_area(const cv::Mat& frame, const cv::Rect& area, cv::Size size, bool pyramid = false) {
    std::list<Reduction>& cache = _reductions();
    const cv::Mat pixels = frame(area);
    for (auto it = cache.begin(); it != cache.end(); ++it) {
        if (it->reduced.size() == size && it->pyramid == pyramid && it->print.matches(pixels)) {
            cache.splice(cache.begin(), cache, it);
            return cache.front().reduced;
        }
    }
    Reduction entry;
    entry.pyramid = pyramid;
    // The entries the new one pushes out (past the count or the budget; the
    // newest is always kept) give it their memory where it has the size and
    // nothing else holds it: a new capture of a large window would otherwise
    // take its reduction fresh from the system each time.
    std::size_t total = static_cast<std::size_t>(size.area()) * pixels.elemSize();
    auto dropped = cache.begin();
    for (std::size_t count = 1; dropped != cache.end(); ++dropped, ++count) {
        total += dropped->bytes();
        if (count >= REDUCED_KEPT || total > REDUCED_BUDGET_BYTES) break;
    }
    for (auto it = dropped; it != cache.end() && entry.reduced.empty(); ++it) {
        const cv::Mat& m = it->reduced;
        if (m.size() == size && m.type() == pixels.type() && m.u && m.u->refcount == 1) entry.reduced = std::move(it->reduced);
    }
    cache.erase(dropped, cache.end());
    if (pyramid) {
        entry.print = core::PixelPrint(pixels);
        cv::pyrDown(pixels, entry.reduced, size);
    } else {
        core::reduce_area(pixels, size, entry.reduced, &entry.print);
    }
    cache.push_front(std::move(entry));
    return cache.front().reduced;
}

// A template as a search of a reduced area takes it: scaled to `full`, the
// size a whole-frame search would give it, then reduced to `size` as the
// area was. Each check at a large window asks for the same few at every
// capture, on both threads, and making them again each time took about 4 of
// the 75 ms of a pass of screen checks at 3840 x 2160. The last ones made
// are kept, each keyed by a print of the template's pixels and both sizes;
// the images given out are shared, and never written.
struct ReducedTemplate {
    core::PixelPrint print;
    cv::Size full, size;
    cv::Mat image;
};
constexpr std::size_t REDUCED_TEMPLATES_KEPT = 64;

cv::Mat _reduced_template(const cv::Mat& templ, cv::Size full, cv::Size size) {
    static std::mutex& mutex = *new std::mutex;
    static std::list<ReducedTemplate>& kept = *new std::list<ReducedTemplate>;
    {
        std::lock_guard lock(mutex);
        for (auto it = kept.begin(); it != kept.end(); ++it) {
            if (it->full == full && it->size == size && it->print.matches(templ)) {
                kept.splice(kept.begin(), kept, it);
                return kept.front().image;
            }
        }
    }
    ReducedTemplate made{core::PixelPrint(templ), full, size,
                         core::reduce_area(_scaled(templ, full.width, full.height), size)};
    const cv::Mat image = made.image;
    std::lock_guard lock(mutex);
    kept.push_front(std::move(made));
    if (kept.size() > REDUCED_TEMPLATES_KEPT) kept.pop_back();
    return image;
}

// Where a search scores its templates: the frame itself, or for a large
// area of a frame clearly wider than the template's base width, the area
// reduced to that width, with the template at its own cut scale. `area` is then the
// whole reduced image and `fx`, `fy` turn its pixels back into the frame's.
struct SearchView {
    cv::Mat image;
    cv::Rect area;
    cv::Point origin;  // the area's top-left corner in the frame
    double fx = 1.0;
    double fy = 1.0;
    double base_scale = 1.0;  // the first scale of the fan
    double frame_scale = 1.0;  // the frame's width over the template's base width

    bool reduced() const { return fx != 1.0 || fy != 1.0; }

    // A match of a `tw` x `th` template with its top-left corner at `at` of
    // the area, in whole-frame pixels.
    Match match_at(bool found, cv::Point at, int tw, int th, double score) const {
        if (!reduced()) return {found, origin.x + at.x + tw / 2, origin.y + at.y + th / 2, score, tw, th};
        const int w = static_cast<int>(std::lround(tw * fx));
        const int h = static_cast<int>(std::lround(th * fy));
        return {found, origin.x + static_cast<int>(std::lround(at.x * fx)) + w / 2,
                origin.y + static_cast<int>(std::lround(at.y * fy)) + h / 2, score, w, h};
    }
};

SearchView _search_view(const cv::Mat& frame, const cv::Rect& area, int base_width) {
    const double ratio = static_cast<double>(frame.cols) / base_width;
    if (!(ratio > REDUCE_FROM_RATIO) || area.area() < REDUCE_FROM_PIXELS)
        return {frame, area, area.tl(), 1.0, 1.0, ratio, ratio};
    const cv::Size size(std::max(1, static_cast<int>(std::lround(area.width / ratio))),
                        std::max(1, static_cast<int>(std::lround(area.height / ratio))));
    const cv::Mat& reduced = _reduced_area(frame, area, size);
    return {reduced,
            cv::Rect(0, 0, size.width, size.height),
            area.tl(),
            static_cast<double>(area.width) / size.width,
            static_cast<double>(area.height) / size.height,
            1.0,
            ratio};
}

}  // namespace

// Defined beside the digit reader, whose cache it empties.
void _clear_digit_cache();

cv::Mat _load_template(const std::string& name) {
    TemplateCache& cache = _templates();
    if (auto cached = cache.images.find(name); cached != cache.images.end()) {
        return cached->second;
    }
    const std::filesystem::path as_given(name);
    const std::filesystem::path path =
        as_given.is_absolute() ? as_given : config::as_path(config::cfg.TEMPLATES_DIR) / as_given;
    cv::Mat image = _read_colour(path);
    cache.images.emplace(name, image);
    if (image.empty() && cache.warned_missing.insert(name).second) {
        fmt::print("[VISION] Template ausente (usando fallback): {}\n", config::path_text(path));
        std::fflush(stdout);
    }
    return image;
}

std::optional<TemplateSet> _set_for(cv::Size frame) {
    TemplateCache& cache = _templates();
    const std::pair<int, int> key{frame.width, frame.height};
    if (auto cached = cache.sets.find(key); cached != cache.sets.end()) return cached->second;

    std::optional<TemplateSet> best;
    for (const std::string& root : {config::cfg.USER_TEMPLATES_DIR, config::cfg.TEMPLATES_DIR}) {
        if (root.empty()) continue;
        std::error_code error;
        std::filesystem::directory_iterator it(config::as_path(root), error);
        if (error) continue;
        // Sorted, so that of two folders as near as each other the choice
        // does not depend on the order the file system lists them in.
        std::vector<std::pair<cv::Size, std::filesystem::path>> here;
        for (const std::filesystem::directory_entry& entry : it) {
            std::error_code ignored;
            if (!entry.is_directory(ignored)) continue;
            const auto size = _set_size(config::path_text(entry.path().filename()));
            if (size && size->width == frame.width) here.emplace_back(*size, entry.path());
        }
        std::sort(here.begin(), here.end(),
                  [](const auto& a, const auto& b) { return a.first.height < b.first.height; });
        for (const auto& [size, dir] : here) {
            // Strictly nearer only: on a tie the earlier place keeps its set.
            if (!best || std::abs(size.height - frame.height) < std::abs(best->size.height - frame.height))
                best = TemplateSet{dir, size};
        }
    }
    cache.sets.emplace(key, best);
    return best;
}

Template _template_for(const cv::Mat& frame, const std::string& name) {
    const int calibration_width = config::cfg.CALIBRATION_SIZE.width;
    if (frame.empty() || std::filesystem::path(name).is_absolute()) return {_load_template(name), calibration_width, false};
    if (const std::optional<TemplateSet> set = _set_for(frame.size())) {
        auto& images = _templates().set_images[set->dir];
        auto cached = images.find(name);
        if (cached == images.end()) cached = images.emplace(name, _read_colour(set->dir / name)).first;
        if (!cached->second.empty()) return {cached->second, set->size.width, true};
    }
    return {_load_template(name), calibration_width, false};
}

std::array<double, 5> _scales_for(const cv::Mat& frame, int base_width) {
    return _fan(static_cast<double>(frame.cols) / base_width);
}

std::array<double, 5> _scales_for(const cv::Mat& frame) {
    return _scales_for(frame, config::cfg.CALIBRATION_SIZE.width);
}

// Scored by the fast engine, which shares the area's transforms between the
// scales and templates searched on one frame (same scores as matchTemplate).
cv::Mat _score_map(const cv::Mat& frame, const cv::Rect& area, const cv::Mat& templ) {
    return fastmatch::score_map(frame, area, templ);
}

namespace {

// One scale of a search: the template's size there, and the best place of
// its score map once computed.
struct ScaleTry {
    double scale = 1.0;
    int tw = 0;
    int th = 0;
    bool scored = false;
    double top = 0.0;
    cv::Point at;
};

// True when a score at some scale ends the search there or earlier: found
// and above `enough` (EARLY_STOP_SCORE for a search that gives its place;
// for one that only answers whether the template is there, any found score
// is enough). If it did not replace the best, a better found score above it
// came first and ended the search then.
bool ends_search(double score, double limit, double enough) { return score >= limit && score > enough; }

// For `seen`: any score at the threshold settles the answer, whichever scale
// gives it; the best place is not asked for.
constexpr double ANY_FOUND_SCORE = -1.0;

// The template as scale `t` searches it in `view`. On the frame itself: the
// stored image resized to tw x th, or within a hair of 1 the stored image as
// it is (its own size may then differ from tw x th by a pixel, and it must
// still fit). On a reduced area the template goes the way the frame went:
// scaled to the frame's size as a whole-frame search would scale it, then
// reduced alike, so that both carry the same smoothing and a button that
// lies between the reduced pixels still scores as it does at full size.
cv::Mat template_at(const SearchView& view, const cv::Mat& templ, const ScaleTry& t) {
    if (!view.reduced()) return std::abs(t.scale - 1.0) < UNIT_SCALE_TOLERANCE ? templ : _scaled(templ, t.tw, t.th);
    const double s = t.scale * view.frame_scale;
    const cv::Size full(static_cast<int>(templ.cols * s), static_cast<int>(templ.rows * s));
    return _reduced_template(templ, full, cv::Size(t.tw, t.th));
}

void score_scale(const SearchView& view, const cv::Mat& templ, ScaleTry& t) {
    const cv::Mat scaled = template_at(view, templ, t);
    if (scaled.cols > view.area.width || scaled.rows > view.area.height) return;
    cv::minMaxLoc(_score_map(view.image, view.area, scaled), nullptr, &t.top, nullptr, &t.at);
    t.scored = true;
}

// The places of one scale where the look scored within the margin of the
// threshold: a box of the view's area, at full size, around their top-left
// corners.
struct Spot {
    std::size_t scale = 0;
    cv::Rect corners;
};

// What the coarse look saw best: the match in whole-frame pixels, and the
// scale it was at with its top-left corner in the view's area, at full size;
// when asked for, the places of every scale that scored at least a given
// score (nothing when a scale was not looked at or had too many of them).
struct CoarseLook {
    Match match;
    std::size_t scale = 0;
    cv::Point at;
    std::optional<std::vector<Spot>> spots;
};

// A side halved `levels` times as a Gaussian pyramid halves it.
int halved(int side, int levels) {
    for (int i = 0; i < levels; ++i) side = (side + 1) / 2;
    return side;
}

// The boxes around the places of a look's map that score `from` or more,
// one a group of touching places; nothing when there are too many groups
// for checking each at full size to be worth it.
constexpr int MOST_SPOTS = 8;
std::optional<std::vector<cv::Rect>> places_above(const cv::Mat& map, double from) {
    cv::Mat above;
    cv::compare(map, from, above, cv::CMP_GE);
    std::vector<cv::Rect> boxes;
    if (cv::countNonZero(above) == 0) return boxes;
    cv::Mat labels, stats, centroids;
    const int groups = cv::connectedComponentsWithStats(above, labels, stats, centroids, 8, CV_32S);
    if (groups - 1 > MOST_SPOTS) return std::nullopt;
    for (int g = 1; g < groups; ++g)
        boxes.emplace_back(stats.at<int>(g, cv::CC_STAT_LEFT), stats.at<int>(g, cv::CC_STAT_TOP),
                           stats.at<int>(g, cv::CC_STAT_WIDTH), stats.at<int>(g, cv::CC_STAT_HEIGHT));
    return boxes;
}

// The coarse look: the best score of any of `tries` on `view`'s area
// `levels` pyramid levels down, and where it was; nullopt when the look
// cannot rule anything out (an area of fewer than `from_pixels`, too small
// to be worth it, or a template that would shrink below the minimum side).
std::optional<CoarseLook> coarse_best(const SearchView& view, const cv::Mat& templ, const std::vector<ScaleTry>& tries,
                                      int levels = 1, int from_pixels = REDUCE_FROM_PIXELS,
                                      std::optional<double> spots_from = std::nullopt) {
    const cv::Rect& area = view.area;
    if (!coarse_look_on || area.area() < from_pixels) return std::nullopt;
    for (const ScaleTry& t : tries)
        if (halved(t.tw, levels) < MIN_TEMPLATE_SIDE || halved(t.th, levels) < MIN_TEMPLATE_SIDE) return std::nullopt;
    // Each level from the one above it, each kept for the further searches of
    // the same capture (a copy of the header keeps its pixels alive).
    cv::Mat coarse = view.image;
    cv::Rect level_area = area;
    for (int level = 0; level < levels; ++level) {
        const cv::Size down(halved(level_area.width, 1), halved(level_area.height, 1));
        coarse = _reduced_area(coarse, level_area, down, /*pyramid=*/true);
        level_area = cv::Rect(0, 0, down.width, down.height);
    }
    const cv::Size size = coarse.size();
    const double fx = static_cast<double>(area.width) / size.width;
    const double fy = static_cast<double>(area.height) / size.height;
    std::vector<ScaleTry> looks(tries.begin(), tries.end());
    std::vector<std::optional<std::vector<cv::Rect>>> boxes(looks.size());
    parallel::run(static_cast<int>(looks.size()), /*split=*/true, [&](int i) {
        ScaleTry& t = looks[static_cast<std::size_t>(i)];
        cv::Mat small = template_at(view, templ, t);
        for (int level = 0; level < levels; ++level) {
            cv::Mat down;
            cv::pyrDown(small, down);
            small = down;
        }
        if (small.cols > coarse.cols || small.rows > coarse.rows) return;
        const cv::Mat map = fastmatch::rough_score_map(coarse, cv::Rect(0, 0, coarse.cols, coarse.rows), small);
        cv::minMaxLoc(map, nullptr, &t.top, nullptr, &t.at);
        t.scored = true;
        if (spots_from) boxes[static_cast<std::size_t>(i)] = places_above(map, *spots_from);
    });
    std::optional<CoarseLook> best;
    for (std::size_t i = 0; i < looks.size(); ++i) {
        const ScaleTry& t = looks[i];
        if (!t.scored || (best && !(t.top > best->match.confidence))) continue;
        const cv::Point at(static_cast<int>(std::lround(t.at.x * fx)), static_cast<int>(std::lround(t.at.y * fy)));
        best = CoarseLook{view.match_at(false, at, t.tw, t.th, t.top), i, at, std::nullopt};
    }
    if (best && spots_from) {
        // Every scale the full search would score must have been looked at.
        std::vector<Spot> all;
        bool complete = true;
        for (std::size_t i = 0; i < looks.size(); ++i) {
            complete = looks[i].scored && boxes[i].has_value();
            if (!complete) break;
            for (const cv::Rect& b : *boxes[i]) {
                const cv::Point from(static_cast<int>(std::floor(b.x * fx)), static_cast<int>(std::floor(b.y * fy)));
                const cv::Point to(static_cast<int>(std::ceil(b.br().x * fx)), static_cast<int>(std::ceil(b.br().y * fy)));
                all.push_back({i, cv::Rect(from, to)});
            }
        }
        if (complete) best->spots = std::move(all);
    }
    return best;
}

// Everything a search needs before it scores: the threshold, the template,
// where it is scored and the scales tried. Nothing when there is nothing to
// search (no frame, template or area, or no scale that fits).
struct Search {
    double limit = 0.0;
    Template source;
    SearchView view;
    std::vector<ScaleTry> tries;
    bool whole_frame = true;  // no region given
};

std::optional<Search> prepare(const cv::Mat& frame, const std::string& name, std::optional<double> threshold,
                              const std::optional<config::RegionF>& region) {
    const double limit = _threshold_or_default(threshold);
    if (frame.empty()) return std::nullopt;
    Template source = _template_for(frame, name);
    const cv::Mat& templ = source.image;
    if (templ.empty()) return std::nullopt;
    const cv::Rect frame_area = _search_area(frame, region);
    if (frame_area.empty()) return std::nullopt;
    SearchView view = _search_view(frame, frame_area, source.base_width);
    const cv::Rect& area = view.area;

    std::vector<ScaleTry> tries;
    for (const double s : _fan(view.base_scale)) {
        // On a reduced area: the size the whole-frame search would use, reduced.
        const double full = view.frame_scale * s;
        const int tw = view.reduced() ? static_cast<int>(std::lround(static_cast<int>(templ.cols * full) / view.fx))
                                      : static_cast<int>(templ.cols * s);
        const int th = view.reduced() ? static_cast<int>(std::lround(static_cast<int>(templ.rows * full) / view.fy))
                                      : static_cast<int>(templ.rows * s);
        if (tw < MIN_TEMPLATE_SIDE || th < MIN_TEMPLATE_SIDE) continue;
        if (tw > area.width || th > area.height) continue;
        ScaleTry t;
        t.scale = s;
        t.tw = tw;
        t.th = th;
        tries.push_back(t);
    }
    if (tries.empty()) return std::nullopt;
    return Search{limit, std::move(source), std::move(view), std::move(tries), !region};
}

bool rules_out(const std::optional<CoarseLook>& look, double limit) {
    return look && look->match.confidence < limit - COARSE_MARGIN;
}

// The coarse look of a whole-frame `find` (a region is where its template
// is expected, and there `find` searches it whole: its place and score are
// exact even for a near miss, which a look could end early):
// two levels down first, where the template keeps enough pixels, then one
// level down. Either ends the search when it rules the template out. (`seen`
// takes the same two looks in its own way: it checks at full size the place
// each saw best.)
std::optional<CoarseLook> coarse_look(const Search& s) {
    if (!s.whole_frame) return std::nullopt;
    if (std::optional<CoarseLook> deeper = coarse_best(s.view, s.source.image, s.tries, 2); rules_out(deeper, s.limit))
        return deeper;
    return coarse_best(s.view, s.source.image, s.tries);
}

// The full search: the first scale alone, since a button on screen usually
// ends the search there. The others are scored two at a time, each map on
// one thread; a scale past one that ends the search is not started. Scores
// do not depend on the order, and the best is chosen below in the order
// tried, so the answer is the one of scoring the scales one after the other.
// A search ends at a found score above `enough`; with ANY_FOUND_SCORE the
// match given is found exactly when the search to the end would find it,
// its place and score those of the scales scored.
Match score_all(Search& s, double enough = EARLY_STOP_SCORE) {
    const SearchView& view = s.view;
    const cv::Mat& templ = s.source.image;
    std::vector<ScaleTry>& tries = s.tries;
    const double limit = s.limit;
    score_scale(view, templ, tries[0]);
    if (!(tries[0].scored && ends_search(tries[0].top, limit, enough))) {
        std::atomic<int> last_needed{static_cast<int>(tries.size()) - 1};
        parallel::run(static_cast<int>(tries.size()) - 1, /*split=*/true, [&](int job) {
            const int i = job + 1;
            if (i > last_needed) return;
            ScaleTry& t = tries[static_cast<std::size_t>(i)];
            score_scale(view, templ, t);
            if (!t.scored || !ends_search(t.top, limit, enough)) return;
            for (int seen = last_needed; i < seen && !last_needed.compare_exchange_weak(seen, i);) {
            }
        });
    }

    Match best;
    for (const ScaleTry& t : tries) {
        if (!t.scored || !(t.top > best.confidence)) continue;
        best = view.match_at(t.top >= limit, t.at, t.tw, t.th, t.top);
        if (best.found && t.top > enough) break;
    }
    return best;
}

// The best full-size score of the template at scale `t` over the placements
// whose top-left corners lie in `corners` (of the view's area), widened by
// the confirmation's margin for a look `levels` down (its pixels are more of
// the frame's the deeper it is): -1, the lowest score, when no placement
// there fits the area; nothing when the area is too small for the route with
// exact scores.
std::optional<double> top_near(const Search& s, const ScaleTry& t, const cv::Mat& scaled, cv::Rect corners, int levels) {
    const int margin = CONFIRM_MARGIN_PX * levels + std::max(t.tw, t.th) / 8;
    cv::Rect near(s.view.area.tl() + corners.tl() - cv::Point(margin, margin),
                  corners.size() + cv::Size(2 * margin + scaled.cols - 1, 2 * margin + scaled.rows - 1));
    near &= s.view.area;
    if (scaled.cols > near.width || scaled.rows > near.height) return -1.0;
    if (near.area() < fastmatch::EXACT_FROM_PIXELS) return std::nullopt;
    double top = 0.0;
    cv::minMaxLoc(_score_map(s.view.image, near, scaled), nullptr, &top);
    return top;
}

// Whether the place the coarse look `levels` down saw best holds the
// template at full size, scored at the look's scale around that place. A
// score there clearly at the threshold is a placement the full search would
// score alike, so the full search would find the template; anything else is
// left to it.
bool confirmed_where_looked(const Search& s, const CoarseLook& look, int levels) {
    const ScaleTry& t = s.tries[look.scale];
    const std::optional<double> top =
        top_near(s, t, template_at(s.view, s.source.image, t), cv::Rect(look.at, cv::Size(1, 1)), levels);
    return top && *top >= s.limit + CONFIRM_ROUNDING;
}

// Whether the places the look one level down saw within the margin of the
// threshold hold the template at full size: each box scored at its scale.
// The look's loss bounds where a match can be: a placement that scores the
// threshold at full size scores within the margin at the look, so it lies
// in one of the boxes (the look rules the whole area out by the same bound).
// Clearly above the threshold in a box answers yes, clearly below it in all
// of them no; anything nearer, or a box too small for the route with exact
// scores, is left to the full search (nullopt).
std::optional<bool> decided_at_spots(const Search& s, const std::vector<Spot>& spots) {
    bool unclear = false;
    std::vector<cv::Mat> scaled(s.tries.size());  // each scale's template, made once
    for (const Spot& spot : spots) {
        const ScaleTry& t = s.tries[spot.scale];
        cv::Mat& templ = scaled[spot.scale];
        if (templ.empty()) templ = template_at(s.view, s.source.image, t);
        const std::optional<double> top = top_near(s, t, templ, spot.corners, 1);
        if (top && *top >= s.limit + CONFIRM_ROUNDING) return true;
        if (!top || *top > s.limit - CONFIRM_ROUNDING) unclear = true;
    }
    if (unclear) return std::nullopt;
    return false;
}

}  // namespace

Match find(const cv::Mat& frame, const std::string& name, std::optional<double> threshold,
           std::optional<config::RegionF> region) {
    std::optional<Search> s = prepare(frame, name, threshold, region);
    if (!s) return {};
    if (const std::optional<CoarseLook> look = coarse_look(*s); rules_out(look, s->limit)) return look->match;
    return score_all(*s);
}

bool seen(const cv::Mat& frame, const std::string& name, std::optional<double> threshold,
          std::optional<config::RegionF> region) {
    std::optional<Search> s = prepare(frame, name, threshold, region);
    if (!s) return false;
    // A template on screen is usually confirmed where the look two levels
    // down saw it, which spares the look one level down: on a whole frame
    // the largest transforms of the coarse look, whose template spectra are
    // too many to keep for every check of a pass.
    const int look_from = s->whole_frame ? REDUCE_FROM_PIXELS : REGION_LOOK_FROM_PIXELS;
    {
        const std::optional<CoarseLook> deeper = coarse_best(s->view, s->source.image, s->tries, 2, look_from);
        if (rules_out(deeper, s->limit)) {
            ++ruled_out_at_the_look;
            return false;
        }
        if (deeper && confirmed_where_looked(*s, *deeper, 2)) {
            ++confirmed_at_look;
            ++confirmed_two_levels_down;
            return true;
        }
    }
    const std::optional<CoarseLook> look =
        coarse_best(s->view, s->source.image, s->tries, 1, look_from, s->limit - COARSE_MARGIN);
    if (rules_out(look, s->limit)) {
        ++ruled_out_at_the_look;
        return false;
    }
    if (look && confirmed_where_looked(*s, *look, 1)) {
        ++confirmed_at_look;
        return true;
    }
    // What the look left open is often a few places, which are then all the
    // full search would need to score.
    if (look && look->spots) {
        if (const std::optional<bool> there = decided_at_spots(*s, *look->spots)) {
            ++decided_at_the_spots;
            return *there;
        }
    }
    return score_all(*s, ANY_FOUND_SCORE).found;
}

bool seen(const cv::Mat& frame, const catalogue::Template& t) {
    return seen(frame, std::string(t.name), catalogue::threshold(t), catalogue::search_region(t));
}

bool seen_anywhere(const cv::Mat& frame, const catalogue::Template& t) {
    return seen(frame, std::string(t.name), catalogue::threshold(t));
}

Match find(const cv::Mat& frame, const catalogue::Template& t) {
    return find(frame, std::string(t.name), catalogue::threshold(t), catalogue::search_region(t));
}

Match find_anywhere(const cv::Mat& frame, const catalogue::Template& t) {
    return find(frame, std::string(t.name), catalogue::threshold(t));
}

std::vector<Match> find_all(const cv::Mat& frame, const catalogue::Template& t) {
    return find_all(frame, std::string(t.name), catalogue::threshold(t), catalogue::search_region(t));
}

std::vector<Match> find_all(const cv::Mat& frame, const std::string& name, std::optional<double> threshold,
                            std::optional<config::RegionF> region) {
    const double limit = _threshold_or_default(threshold);
    if (frame.empty()) return {};
    const Template source = _template_for(frame, name);
    cv::Mat templ = source.image;
    if (templ.empty()) return {};

    // One scale only, the frame's own; a template that would shrink below
    // the minimum side is searched at its stored size instead.
    const double s = _scales_for(frame, source.base_width)[0];
    if (std::abs(s - 1.0) >= UNIT_SCALE_TOLERANCE) {
        const int tw = static_cast<int>(templ.cols * s);
        const int th = static_cast<int>(templ.rows * s);
        if (tw >= MIN_TEMPLATE_SIDE && th >= MIN_TEMPLATE_SIDE) templ = _scaled(templ, tw, th);
    }
    const cv::Rect area = _search_area(frame, region);
    if (area.width < templ.cols || area.height < templ.rows) return {};

    const cv::Mat scores = _score_map(frame, area, templ);
    struct Candidate {
        float score;
        int x, y;
    };
    std::vector<Candidate> candidates;
    for (int r = 0; r < scores.rows; ++r) {
        const float* row = scores.ptr<float>(r);
        for (int c = 0; c < scores.cols; ++c) {
            if (row[c] >= limit) candidates.push_back({row[c], c, r});
        }
    }
    // Stable: equal scores keep row order.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Candidate& a, const Candidate& b) { return a.score > b.score; });

    const int tw = templ.cols;
    const int th = templ.rows;
    std::vector<Match> accepted;
    for (const Candidate& cand : candidates) {
        const int cx = area.x + cand.x + tw / 2;
        const int cy = area.y + cand.y + th / 2;
        const bool near_better = std::any_of(accepted.begin(), accepted.end(), [&](const Match& m) {
            return std::abs(cx - m.x) < tw / 2 && std::abs(cy - m.y) < th / 2;
        });
        if (!near_better) accepted.push_back(Match{true, cx, cy, cand.score, tw, th});
    }
    return accepted;
}

void reload_templates() {
    TemplateCache& cache = _templates();
    cache.images.clear();
    cache.warned_missing.clear();
    cache.sets.clear();
    cache.set_images.clear();
    _reductions().clear();
    _clear_digit_cache();
}

void _clear_caches() { reload_templates(); }

void _set_coarse_look(bool on) { coarse_look_on = on; }

std::size_t _seen_at_the_look() { return confirmed_at_look; }

std::size_t _seen_two_levels_down() { return confirmed_two_levels_down; }

std::size_t _ruled_out_at_the_look() { return ruled_out_at_the_look; }

std::size_t _seen_at_the_looks_places() { return decided_at_the_spots; }

}  // namespace core::vision
