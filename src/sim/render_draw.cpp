#include "sim/render_draw.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <utility>

#include "config/fractions.h"
#include "sim/layout.h"
#include "sim/recent.h"

namespace sim::draw {

namespace {

constexpr int FONT = cv::FONT_HERSHEY_SIMPLEX;
// Cap height of the font at scale 1, in pixels.
constexpr double FONT_CAP = 21.0;

int stroke_for(double height, double weight = 1.0) {
    return std::max(2, static_cast<int>(std::lround(weight * height / 9.0)));
}

// Paints `colour` over `img` through the coverage `alpha` (0..255).
void paint(cv::Mat& img, const cv::Mat& alpha, const cv::Scalar& colour) {
    cv::Mat a, a3, src, mixed;
    alpha.convertTo(a, CV_32F, 1.0 / 255.0);
    cv::cvtColor(a, a3, cv::COLOR_GRAY2BGR);
    img.convertTo(src, CV_32FC3);
    const cv::Mat fill(img.size(), CV_32FC3, colour);
    mixed = src + (fill - src).mul(a3);
    mixed.convertTo(img, CV_8UC3);
}

// Text is drawn four times larger and brought down by area averaging, so its
// strokes keep their proportion at every window size instead of snapping to
// whole pixels: a label drawn at 1024 px wide looks like the 1299 one scaled.
// The coverage of a label depends only on its text, height and strokes, and
// drawing it costs sixteen times its pixels, so the coverages of the labels
// drawn lately are kept: most of a frame's text (titles, buttons, the same
// amounts) is drawn again on every frame.
struct TextKey {
    std::string text;
    double height = 0.0;
    double weight = 1.0;
    bool outlined = false;

    friend bool operator==(const TextKey&, const TextKey&) = default;
};

// Its coverages over the label's whole box, the origin `margin` pixels in
// from its left and bottom (below the baseline): the outline's (empty when
// not outlined) and the fill's.
struct TextCoverage {
    int margin = 0;
    cv::Size box;  // the text's own box above the baseline, as cv::getTextSize gives it
    cv::Mat outline, fill;
};

// Enough for the labels of the busiest screens and a few sizes of them.
constexpr std::size_t TEXTS_KEPT = 256;

TextCoverage draw_coverage(const TextKey& key) {
    constexpr int k = 4;
    const double font_scale = key.height / FONT_CAP;
    const double stroke = std::max(1.3, key.weight * key.height / 9.0);
    const double rim = key.outlined ? std::max(1.2, 0.45 * stroke + 0.8) : 0.0;
    TextCoverage c;
    int baseline = 0;
    c.box = cv::getTextSize(key.text, FONT, font_scale, static_cast<int>(std::lround(stroke)), &baseline);
    c.margin = static_cast<int>(std::ceil(rim + stroke)) + 2;
    const cv::Size full{c.box.width + 2 * c.margin, c.box.height + baseline + 2 * c.margin};
    const cv::Point at{c.margin * k, (c.box.height + c.margin) * k};
    auto coverage = [&](double thickness) {
        cv::Mat big(full.height * k, full.width * k, CV_8U, cv::Scalar(0));
        cv::putText(big, key.text, at, FONT, font_scale * k, cv::Scalar(255),
                    std::max(1, static_cast<int>(std::lround(thickness * k))), cv::LINE_AA);
        cv::Mat small;
        cv::resize(big, small, full, 0, 0, cv::INTER_AREA);
        return small;
    };
    if (key.outlined) c.outline = coverage(stroke + 2 * rim);
    c.fill = coverage(stroke);
    return c;
}

void put(cv::Mat& img, const std::string& text, cv::Point origin, double height,
         const cv::Scalar& fill, bool outlined, double weight = 1.0) {
    static Recent<TextKey, TextCoverage> kept(TEXTS_KEPT);
    TextKey key{text, height, weight, outlined};
    const std::shared_ptr<const TextCoverage> c = kept.get(key, [&] { return draw_coverage(key); });
    const cv::Rect full{origin.x - c->margin, origin.y - c->box.height - c->margin, c->fill.cols, c->fill.rows};
    const cv::Rect roi = full & cv::Rect(0, 0, img.cols, img.rows);
    if (roi.empty()) return;
    const cv::Rect inside(roi.tl() - full.tl(), roi.size());
    cv::Mat target = img(roi);
    if (outlined) paint(target, c->outline(inside), colour::OUTLINE);
    paint(target, c->fill(inside), fill);
}

cv::Size text_box(const std::string& text, double height) {
    int baseline = 0;
    return cv::getTextSize(text, FONT, height / FONT_CAP, stroke_for(height), &baseline);
}

cv::Scalar lighter(const cv::Scalar& c, double amount) {
    cv::Scalar out;
    for (int i = 0; i < 3; ++i) out[i] = std::min(255.0, c[i] + (255.0 - c[i]) * amount);
    return out;
}

cv::Scalar darker(const cv::Scalar& c, double amount) {
    cv::Scalar out;
    for (int i = 0; i < 3; ++i) out[i] = c[i] * (1.0 - amount);
    return out;
}

void cross_lines(cv::Mat& img, cv::Point centre, int arm, int thickness, const cv::Scalar& c) {
    cv::line(img, centre + cv::Point(-arm, -arm), centre + cv::Point(arm, arm), c, thickness,
             cv::LINE_AA);
    cv::line(img, centre + cv::Point(-arm, arm), centre + cv::Point(arm, -arm), c, thickness,
             cv::LINE_AA);
}

// Noise is taken from two banks of random bytes (one added, one taken away)
// larger than the frame, at a random offset: as varied as fresh noise per
// frame at the cost of two saturated additions.
struct NoiseBank {
    cv::Mat plus, minus;
};
constexpr int NOISE_PAD = 97;

// The banks of the latest two window sizes: a resize back and forth costs
// nothing, and the game keeps no bank of a size it no longer draws.
std::shared_ptr<const NoiseBank> noise_bank(cv::Size size) {
    static Recent<std::pair<int, int>, NoiseBank> banks(2);
    return banks.get({size.width, size.height}, [&] {
        NoiseBank bank;
        cv::Mat noise(size.height + NOISE_PAD, size.width + NOISE_PAD, CV_16SC3);
        cv::RNG rng(0x5eedULL + static_cast<unsigned>(size.width * 7919 + size.height));
        rng.fill(noise, cv::RNG::NORMAL, 0.0, 2.4);
        cv::Mat positive = cv::max(noise, 0.0);
        cv::Mat negative = cv::max(-noise, 0.0);
        positive.convertTo(bank.plus, CV_8UC3);
        negative.convertTo(bank.minus, CV_8UC3);
        return bank;
    });
}

}  // namespace

double scale_of(cv::Size size) { return size.width / layout::CALIBRATION_WIDTH; }

cv::Point px(cv::Size size, double fx, double fy) {
    return {config::to_pixel(fx, size.width), config::to_pixel(fy, size.height)};
}

cv::Point px(cv::Size size, const config::PointF& p) { return px(size, p.x, p.y); }

cv::Rect px(cv::Size size, const config::RegionF& r) {
    const cv::Point a = px(size, r.x1, r.y1);
    const cv::Point b = px(size, r.x2, r.y2);
    return {a, b};
}

int len(cv::Size size, double calibration_px, int min) {
    return std::max(min, static_cast<int>(std::lround(calibration_px * scale_of(size))));
}

void text_centred(cv::Mat& img, const std::string& text, cv::Point centre, double height,
                  const cv::Scalar& fill, bool outlined, double weight) {
    const cv::Size box = text_box(text, height);
    put(img, text, {centre.x - box.width / 2, centre.y + box.height / 2}, height, fill, outlined, weight);
}

void text_left(cv::Mat& img, const std::string& text, cv::Point left, double height,
               const cv::Scalar& fill, bool outlined) {
    const cv::Size box = text_box(text, height);
    put(img, text, {left.x, left.y + box.height / 2}, height, fill, outlined);
}

void rounded_rect(cv::Mat& img, cv::Rect box, int radius, const cv::Scalar& fill) {
    radius = std::clamp(radius, 0, std::min(box.width, box.height) / 2);
    if (radius == 0) {
        cv::rectangle(img, box, fill, cv::FILLED);
        return;
    }
    cv::rectangle(img, {box.x + radius, box.y, box.width - 2 * radius, box.height}, fill,
                  cv::FILLED);
    cv::rectangle(img, {box.x, box.y + radius, box.width, box.height - 2 * radius}, fill,
                  cv::FILLED);
    const int x1 = box.x + radius, x2 = box.x + box.width - 1 - radius;
    const int y1 = box.y + radius, y2 = box.y + box.height - 1 - radius;
    for (const cv::Point c : {cv::Point(x1, y1), cv::Point(x2, y1), cv::Point(x1, y2),
                              cv::Point(x2, y2)})
        cv::circle(img, c, radius, fill, cv::FILLED, cv::LINE_AA);
}

void button(cv::Mat& img, cv::Rect box, const cv::Scalar& fill, const std::string& label,
            double glow) {
    const int radius = std::max(3, static_cast<int>(std::lround(box.height / 4.0)));
    const int rim = std::max(1, static_cast<int>(std::lround(box.height / 14.0)));
    const cv::Scalar body = lighter(fill, std::clamp(glow, 0.0, 1.0));
    rounded_rect(img, box + cv::Point(0, rim), radius, colour::SHADOW);
    rounded_rect(img, box, radius, colour::OUTLINE);
    const cv::Rect inner{box.x + rim, box.y + rim, box.width - 2 * rim, box.height - 2 * rim};
    rounded_rect(img, inner, std::max(2, radius - rim), darker(body, 0.18));
    const cv::Rect upper{inner.x, inner.y, inner.width, inner.height * 11 / 20};
    rounded_rect(img, upper, std::max(2, radius - rim), lighter(body, 0.22));
    if (!label.empty()) {
        // Bold lettering as large as the button allows: broad strokes survive
        // the matcher's rescaling at other window sizes.
        double height = box.height * 0.40;
        const cv::Size tb = text_box(label, height);
        if (tb.width > inner.width * 0.97) height *= inner.width * 0.97 / tb.width;
        text_centred(img, label, {box.x + box.width / 2, box.y + box.height / 2}, height,
                     colour::WHITE, true, 1.8);
    }
}

void advert_cross(cv::Mat& img, cv::Point centre, int size) {
    const int r = size / 2;
    cv::circle(img, centre, r, colour::WHITE, cv::FILLED, cv::LINE_AA);
    cv::circle(img, centre, r - std::max(2, size / 10), {45, 40, 40}, cv::FILLED, cv::LINE_AA);
    cross_lines(img, centre, r * 45 / 100, std::max(2, size / 8), colour::WHITE);
}

void dialog_cross(cv::Mat& img, cv::Point centre, int size) {
    const cv::Rect box{centre.x - size / 2, centre.y - size / 2, size, size};
    rounded_rect(img, box, size / 5, colour::OUTLINE);
    const int rim = std::max(2, size / 12);
    const cv::Rect inner{box.x + rim, box.y + rim, box.width - 2 * rim, box.height - 2 * rim};
    rounded_rect(img, inner, size / 6, {40, 50, 220});
    rounded_rect(img, {inner.x, inner.y, inner.width, inner.height / 2}, size / 6, {80, 90, 240});
    cross_lines(img, centre, size * 27 / 100, std::max(2, size / 7), colour::WHITE);
}

void panel_cross(cv::Mat& img, cv::Point centre, int size) {
    const cv::Rect box{centre.x - size / 2, centre.y - size / 2, size, size};
    rounded_rect(img, box, size / 4, colour::OUTLINE);
    const int rim = std::max(2, size / 12);
    rounded_rect(img, {box.x + rim, box.y + rim, box.width - 2 * rim, box.height - 2 * rim},
                 size / 5, {245, 245, 245});
    cross_lines(img, centre, size * 25 / 100, std::max(2, size / 7), {30, 30, 200});
}

std::string grouped(long long value) {
    std::string digits = std::to_string(std::max(0LL, value));
    std::string out;
    const int n = static_cast<int>(digits.size());
    for (int i = 0; i < n; ++i) {
        if (i > 0 && (n - i) % 3 == 0) out += ' ';
        out += digits[i];
    }
    return out;
}

// Loot digits are drawn as rounded segments: narrow enough for the number
// reader's shape limits at every window size, and each digit differs from its
// nearest neighbour by a whole stroke.
namespace {

// Segments: top, top right, bottom right, bottom, bottom left, top left, middle.
constexpr unsigned char SEGMENTS[10] = {
    0b0111111, 0b0000110, 0b1011011, 0b1001111, 0b1100110,
    0b1101101, 0b1111101, 0b0000111, 0b1111111, 0b1101111,
};

void segments(cv::Mat& img, int digit, cv::Point top_left, double height, int thickness, const cv::Scalar& colour) {
    const double w = height * 0.55;
    const cv::Point2d tl(top_left), tr = tl + cv::Point2d(w, 0), ml = tl + cv::Point2d(0, height / 2),
                      mr = ml + cv::Point2d(w, 0), bl = tl + cv::Point2d(0, height), br = bl + cv::Point2d(w, 0);
    const std::pair<cv::Point2d, cv::Point2d> seg[7] = {{tl, tr}, {tr, mr}, {mr, br}, {bl, br}, {ml, bl}, {tl, ml}, {ml, mr}};
    // Crisp strokes, no anti-aliasing: the digit then has the same shape at
    // every brightness threshold the reader tries.
    auto whole = [](cv::Point2d p) { return cv::Point(static_cast<int>(std::lround(p.x)), static_cast<int>(std::lround(p.y))); };
    for (int i = 0; i < 7; ++i)
        if (SEGMENTS[digit] & (1 << i))
            cv::line(img, whole(seg[i].first), whole(seg[i].second), colour, thickness, cv::LINE_8);
}

}  // namespace

int digit_advance(double height) { return static_cast<int>(std::lround(height * 0.95)); }

int loot_number(cv::Mat& img, long long value, cv::Point left, double height) {
    const std::string text = grouped(value);
    const int advance = digit_advance(height);
    const int gap = std::max(3, static_cast<int>(std::lround(height * 0.45)));
    const int stroke = std::max(2, static_cast<int>(std::lround(height * 0.13)));
    const int rim = std::max(2, static_cast<int>(std::lround(height * 0.12)));
    const cv::Point top_left(left.x + rim, left.y - static_cast<int>(height / 2));
    int x = 0;
    // The outline first for the whole number, then the white strokes, so no
    // digit's outline covers its neighbour's white.
    for (const bool white : {false, true}) {
        x = 0;
        for (const char ch : text) {
            if (ch == ' ') {
                x += gap;
                continue;
            }
            segments(img, ch - '0', top_left + cv::Point(x, 0), height, white ? stroke : stroke + 2 * rim,
                     white ? colour::WHITE : colour::OUTLINE);
            x += advance;
        }
    }
    return x + 2 * rim;
}

void add_noise(cv::Mat& img, unsigned long long seed) {
    if (img.empty()) return;
    const auto bank = noise_bank(img.size());
    std::mt19937_64 rng(seed);
    auto offset = [&] {
        return cv::Point(static_cast<int>(rng() % NOISE_PAD), static_cast<int>(rng() % NOISE_PAD));
    };
    const cv::Point a = offset(), b = offset();
    cv::add(img, bank->plus(cv::Rect(a, img.size())), img);
    cv::subtract(img, bank->minus(cv::Rect(b, img.size())), img);
}

void blend_rect(cv::Mat& img, cv::Rect box, const cv::Scalar& fill, double alpha) {
    box &= cv::Rect(0, 0, img.cols, img.rows);
    if (box.empty()) return;
    cv::Mat roi = img(box);
    cv::Mat layer(roi.size(), roi.type(), fill);
    cv::addWeighted(layer, alpha, roi, 1.0 - alpha, 0.0, roi);
}

}  // namespace sim::draw
