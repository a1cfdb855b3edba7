// Number reading: cuts the bright text of a region into shapes and classifies
// each against ten stored digit masks. The game draws its numbers in white
// over backgrounds that change from base to base, so everything is compared
// as black-and-white masks, never in colour.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <filesystem>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "core/image_files.h"
#include "core/vision.h"

namespace core::vision {

namespace {

struct DigitMasks {
    std::map<int, cv::Mat> by_digit;
    bool loaded = false;
    // Per set folder: its own masks, the missing ones from the calibration set.
    std::map<std::filesystem::path, std::map<int, cv::Mat>> by_set;
};

// Allocated once and never freed: the worker may still read numbers while
// the process ends, after static objects have been destroyed.
DigitMasks& _digit_masks() {
    static DigitMasks& masks = *new DigitMasks;
    return masks;
}

// Brightness thresholds tried, in order; the first one usually suits the
// game's white text, the others rescue darker or brighter backgrounds.
constexpr std::array<int, 5> THRESHOLDS{170, 150, 190, 130, 205};

// Shape filters, in frame pixels: they do not scale with the window, since
// the loot text keeps its size. Shapes touching the left margin are the
// currency icon's edge, not a digit.
constexpr int MIN_HEIGHT = 9;
constexpr int MIN_PIXELS = 20;
constexpr int MIN_LEFT = 6;
constexpr int MAX_WIDTH = 22;
// The common size every shape and mask is brought to before comparison.
const cv::Size DIGIT_SZ{14, 20};

cv::Mat _to_common_size(const cv::Mat& mask) {
    cv::Mat out;
    cv::resize(mask, out, DIGIT_SZ, 0, 0, cv::INTER_NEAREST);
    return out;
}

// Fraction of the pixels on which two common-size masks agree.
double _agreement(const cv::Mat& a, const cv::Mat& b) {
    cv::Mat same;
    cv::compare(a, b, same, cv::CMP_EQ);
    return static_cast<double>(cv::countNonZero(same)) / same.total();
}

// The masks found in `folder`; digits whose file is missing are left out.
std::map<int, cv::Mat> _read_digit_masks(const std::filesystem::path& folder) {
    std::map<int, cv::Mat> out;
    for (int digit = 0; digit <= 9; ++digit) {
        const std::filesystem::path path = folder / (std::to_string(digit) + ".png");
        std::error_code ignored;
        if (!std::filesystem::is_regular_file(path, ignored)) continue;
        const cv::Mat grey = core::files::read_image(path, cv::IMREAD_GRAYSCALE);
        if (grey.empty()) continue;
        cv::Mat mask;
        cv::threshold(grey, mask, 127, 255, cv::THRESH_BINARY);
        out.emplace(digit, mask);
    }
    return out;
}

}  // namespace

void _clear_digit_cache() {
    _digit_masks().by_digit.clear();
    _digit_masks().loaded = false;
    _digit_masks().by_set.clear();
}

const std::map<int, cv::Mat>& _load_digits() {
    DigitMasks& masks = _digit_masks();
    if (masks.loaded) return masks.by_digit;
    masks.loaded = true;
    masks.by_digit = _read_digit_masks(config::as_path(config::cfg.TEMPLATES_DIR) / "digits");
    return masks.by_digit;
}

const std::map<int, cv::Mat>& _load_digits(cv::Size frame) {
    const std::optional<TemplateSet> set = _set_for(frame);
    if (!set) return _load_digits();
    DigitMasks& masks = _digit_masks();
    if (auto cached = masks.by_set.find(set->dir); cached != masks.by_set.end()) return cached->second;
    std::map<int, cv::Mat> own = _read_digit_masks(set->dir / "digits");
    // Ties go to the smaller digit, so every digit stays in the map, its
    // own or the calibration set's.
    for (const auto& [digit, mask] : _load_digits()) own.emplace(digit, mask);
    return masks.by_set.emplace(set->dir, std::move(own)).first->second;
}

std::string _digits_from_crop(const cv::Mat& crop, const std::map<int, cv::Mat>& digits, double min_match,
                              int threshold) {
    cv::Mat grey = crop;
    if (crop.channels() == 3) cv::cvtColor(crop, grey, cv::COLOR_BGR2GRAY);
    cv::Mat mask;
    cv::threshold(grey, mask, threshold, 255, cv::THRESH_BINARY);

    cv::Mat labels, stats, centroids;
    const int count = cv::connectedComponentsWithStats(mask, labels, stats, centroids, 8, CV_32S);

    struct Shape {
        int left;
        cv::Mat cut;
    };
    std::vector<Shape> shapes;
    for (int label = 1; label < count; ++label) {
        const int left = stats.at<int>(label, cv::CC_STAT_LEFT);
        const int top = stats.at<int>(label, cv::CC_STAT_TOP);
        const int width = stats.at<int>(label, cv::CC_STAT_WIDTH);
        const int height = stats.at<int>(label, cv::CC_STAT_HEIGHT);
        const int pixels = stats.at<int>(label, cv::CC_STAT_AREA);
        if (height < MIN_HEIGHT || pixels < MIN_PIXELS || left < MIN_LEFT || width > MAX_WIDTH) continue;
        // The cut is of the whole mask, so bits of other shapes inside the
        // box come along, as they would in the game's own text.
        shapes.push_back({left, mask(cv::Rect(left, top, width, height))});
    }
    if (shapes.empty()) return {};
    std::stable_sort(shapes.begin(), shapes.end(), [](const Shape& a, const Shape& b) { return a.left < b.left; });

    std::vector<std::pair<int, cv::Mat>> masks;
    for (const auto& [digit, image] : digits) masks.emplace_back(digit, _to_common_size(image));

    std::string text;
    for (const Shape& shape : shapes) {
        const cv::Mat sample = _to_common_size(shape.cut);
        int best_digit = -1;
        double best_score = -1.0;
        for (const auto& [digit, image] : masks) {  // ascending: ties go to the smaller digit
            const double score = _agreement(sample, image);
            if (score > best_score) {
                best_score = score;
                best_digit = digit;
            }
        }
        if (best_digit >= 0 && best_score >= min_match) text += static_cast<char>('0' + best_digit);
    }
    return text;
}

int read_digits(const cv::Mat& frame, const PixelRegion& region, double min_match) {
    if (frame.empty()) return -1;
    const std::map<int, cv::Mat>& digits = _load_digits(frame.size());
    if (digits.empty()) return -1;

    if (std::isnan(region.x1) || std::isnan(region.y1) || std::isnan(region.x2) || std::isnan(region.y2)) return -1;
    // Each corner is held to the frame before it is truncated, so that a
    // corner far outside it (or infinite) is no integer overflow; the part
    // of the frame it selects is the same.
    const auto column = [&](double x) { return static_cast<int>(std::clamp(x, 0.0, double(frame.cols))); };
    const auto row = [&](double y) { return static_cast<int>(std::clamp(y, 0.0, double(frame.rows))); };
    const cv::Point top_left(column(region.x1), row(region.y1));
    const cv::Point bottom_right(column(region.x2), row(region.y2));
    if (bottom_right.x <= top_left.x || bottom_right.y <= top_left.y) return -1;
    const cv::Rect area(top_left, bottom_right);
    const cv::Mat crop = frame(area);

    // The longest reading wins; among equally long ones the earlier
    // threshold's.
    std::string kept;
    for (const int threshold : THRESHOLDS) {
        std::string text = _digits_from_crop(crop, digits, min_match, threshold);
        if (text.size() > kept.size()) kept = std::move(text);
    }
    if (kept.empty()) return -1;

    int value = 0;
    const auto [end, error] = std::from_chars(kept.data(), kept.data() + kept.size(), value);
    if (error != std::errc{} || end != kept.data() + kept.size()) return -1;
    return value;
}

}  // namespace core::vision
