/*
 * Paints an enemy base's map as pixels: a picture of the ground and, kept apart from it, a mask of
 * its red line. battlefield asks a small store of recent results first and has build draw what is
 * not there. build works in layers, grass, then forest or water, then walls and buildings, so a
 * later step covers an earlier one. One generator seeded from look_seed feeds the random choices
 * in turn, so an added or moved draw changes the look of whatever is drawn after it.
 */
#include "sim/render_base.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>
#include <tuple>

#include "sim/recent.h"
#include "sim/render_draw.h"

namespace sim::render_base {

namespace {

constexpr double PI = std::numbers::pi;

// The ground inside the line is a trampled tan, outside the grass test's hue
// band; the grass is the base's own vivid green, which the test takes.
const cv::Scalar TREE{12, 38, 10};
const cv::Scalar RIPPLE{222, 170, 104};
const cv::Scalar INSIDE{82, 148, 160};
const cv::Scalar INNER_WALL{122, 122, 128};
const cv::Scalar DECORATION{30, 28, 205};
const cv::Scalar OFF_MAP{40, 48, 52};

double uniform(std::mt19937_64& rng, double lo, double hi) {
    return std::uniform_real_distribution<double>(lo, hi)(rng);
}

// Distance from the base's centre to its red line along direction `dir`
// (the line is star-shaped around the centre, as the game's map has it).
double line_radius(const EnemyBase& base, cv::Point2d dir) {
    // Cuts the ray centre + t * dir with each edge a + s * e by cross products and keeps the
    // farthest hit. For dir (1, 0) and an edge from (0.5, -0.2) to (0.5, 0.2), seen from the
    // centre, den is 0.4 and t and s both come to 0.5. dir has to be of unit length for t to be a
    // distance. A line without points gives 0.
    double best = 0;
    const std::size_t n = base.red_line.size();
    for (std::size_t i = 0; i < n; ++i) {
        const cv::Point2d a = base.red_line[i] - base.centre;
        const cv::Point2d e = base.red_line[(i + 1) % n] - base.red_line[i];
        const double den = dir.x * e.y - dir.y * e.x;
        // An edge parallel to the ray has no single crossing, and dividing by its den would blow
        // up.
        if (std::abs(den) < 1e-12) continue;
        const double t = (a.x * e.y - a.y * e.x) / den;
        const double s = (a.x * dir.y - a.y * dir.x) / den;
        // A negative t lies behind the centre, and an s outside 0 to 1 misses the edge.
        if (t >= 0 && s >= 0 && s <= 1) best = std::max(best, t);
    }
    return best;
}

// The map point `factor` times the line's distance from the centre at angle t.
cv::Point2d along(const EnemyBase& base, double t, double factor, double extra = 0.0) {
    // factor is a share of the line's distance, while extra is a fixed map distance added after
    // the scaling.
    const cv::Point2d dir(std::cos(t), std::sin(t));
    return base.centre + dir * (line_radius(base, dir) * factor + extra);
}

// Shrinks the line towards the centre in map units before the conversion to pixels; a factor of
// 1.0 gives the red line itself.
std::vector<cv::Point> scaled_line(const BattleState& b, cv::Size size, double factor) {
    std::vector<cv::Point> out;
    for (const cv::Point2d& p : b.base.red_line)
        out.push_back(to_px(b, b.base.centre + (p - b.base.centre) * factor, size));
    return out;
}

// Drawn without anti-aliasing because it also fills masks, where a half-covered edge pixel would
// count as fully inside.
void fill(cv::Mat& img, const std::vector<cv::Point>& poly, const cv::Scalar& c) {
    cv::fillPoly(img, std::vector<std::vector<cv::Point>>{poly}, c, cv::LINE_8);
}

// Soft patches of lighter and darker ground over the pixels of `mask`: a few
// random brightness offsets, smoothly enlarged, added in 8 bits.
void shade(cv::Mat& img, std::mt19937_64& rng, int cells, double amplitude, const cv::Mat& mask) {
    const cv::Size size = img.size();
    // The rows follow the window's shape to keep the patches about square: 24 cells at 1299 x 731
    // give 24 * 731 / 1299 = 13 rows.
    cv::Mat small(std::max(2, cells * size.height / std::max(1, size.width)), cells, CV_8U);
    cv::Mat small_dark(small.size(), CV_8U);
    for (int y = 0; y < small.rows; ++y)
        for (int x = 0; x < small.cols; ++x) {
            // Unsigned bytes cannot hold a negative offset, so v is split over two planes: -5.7
            // leaves 0 in the light one and 5 in the dark one.
            const double v = uniform(rng, -amplitude, amplitude);
            small.at<std::uint8_t>(y, x) = static_cast<std::uint8_t>(std::max(0.0, v));
            small_dark.at<std::uint8_t>(y, x) = static_cast<std::uint8_t>(std::max(0.0, -v));
        }
    cv::Mat light, dark;
    cv::resize(small, light, size, 0, 0, cv::INTER_LINEAR);
    cv::resize(small_dark, dark, size, 0, 0, cv::INTER_LINEAR);
    cv::cvtColor(light, light, cv::COLOR_GRAY2BGR);
    cv::cvtColor(dark, dark, cv::COLOR_GRAY2BGR);
    // Both operations saturate, so bright ground stops at 255 instead of wrapping round to dark.
    // An empty mask means the whole image.
    cv::add(img, light, img, mask);
    cv::subtract(img, dark, img, mask);
}

// For a size of 40 the body runs from 10 px above c to 20 px below it, and the roof rises from
// there to a tip 30 px above c. The shadow goes first so that the body covers all but its right
// and lower rim.
void building(cv::Mat& img, cv::Point c, int size, const cv::Scalar& wall, const cv::Scalar& roof) {
    const int half = size / 2;
    const cv::Rect body{c.x - half, c.y - half / 2, size, half + half / 2};
    cv::rectangle(img, body + cv::Point(2, 2), {40, 60, 70}, cv::FILLED);
    cv::rectangle(img, body, wall, cv::FILLED);
    fill(img, {{c.x - half - 1, c.y - half / 2}, {c.x, c.y - half - half / 2}, {c.x + half + 1, c.y - half / 2}},
         roof);
    cv::rectangle(img, body, {50, 55, 60}, 1);
}

Battlefield build(const BattleState& b, cv::Size size) {
    const EnemyBase& base = b.base;
    // Joins window scale and zoom, for things that lie on the map and grow with it.
    const double s = draw::scale_of(size) * b.zoom;
    std::mt19937_64 rng(base.look_seed ^ 0x9e3779b97f4a7c15ULL);
    const cv::Scalar grass{uniform(rng, 35, 70), uniform(rng, 150, 190), uniform(rng, 70, 110)};

    Battlefield field;
    field.image = cv::Mat(size, CV_8UC3, grass);
    shade(field.image, rng, 24, 14.0, cv::Mat());

    // The map's own edge, should a wide window reach past it.
    const cv::Point corner_a = to_px(b, {-1.25, -0.75}, size), corner_b = to_px(b, {1.25, 0.75}, size);
    // Starts as all outside and has the map's rectangle cleared, so 255 marks the pixels beyond
    // the map.
    cv::Mat off(size, CV_8U, cv::Scalar(255));
    cv::rectangle(off, cv::Rect(corner_a, corner_b), cv::Scalar(0), cv::FILLED);
    field.image.setTo(OFF_MAP, off);

    // Forest or water beyond the line on some sides, from its gap outwards.
    for (int side = 0; side < 4; ++side) {
        const Terrain what = base.side[static_cast<std::size_t>(side)];
        if (what != Terrain::forest && what != Terrain::water) continue;
        const double gap = base.side_gap[static_cast<std::size_t>(side)];
        // Each side is a quarter turn around its axis: side 0 spans -45 to 45 degrees, side 1
        // spans 45 to 135.
        const double t0 = (side - 0.5) * PI / 2, t1 = (side + 0.5) * PI / 2;
        std::vector<cv::Point> wedge;
        constexpr int steps = 64;
        for (int i = 0; i <= steps; ++i)
            wedge.push_back(to_px(b, along(base, t0 + (t1 - t0) * i / steps, 1.0, gap), size));
        // The far corners close the wedge. The straight edge between them passes 4 * cos 45 = 2.8
        // from the centre, more than the map's full width of 2.5, so no strip of grass is left at
        // the map's edge.
        wedge.push_back(to_px(b, base.centre + cv::Point2d(std::cos(t1), std::sin(t1)) * 4.0, size));
        wedge.push_back(to_px(b, base.centre + cv::Point2d(std::cos(t0), std::sin(t0)) * 4.0, size));
        cv::Mat region(size, CV_8U, cv::Scalar(0));
        fill(region, wedge, cv::Scalar(255));
        // Keeps the terrain from painting over the off-map colour set above.
        region.setTo(0, off);
        cv::Mat layer(size, CV_8UC3, what == Terrain::forest ? FOREST : WATER);
        // The marks are scattered over the whole window and cut to shape by region afterwards, so
        // the draws taken do not depend on how much of the wedge is in view.
        for (int i = 0; i < 90; ++i) {
            const cv::Point p(static_cast<int>(uniform(rng, 0, size.width)),
                              static_cast<int>(uniform(rng, 0, size.height)));
            if (what == Terrain::forest) {
                cv::circle(layer, p, std::max(3, static_cast<int>(uniform(rng, 7, 14) * s)), TREE, cv::FILLED);
            } else {
                const int l = std::max(4, static_cast<int>(uniform(rng, 10, 24) * s));
                cv::line(layer, p, p + cv::Point(l, 0), RIPPLE, std::max(1, static_cast<int>(2 * s)));
            }
        }
        layer.copyTo(field.image, region);
    }

    // Inside the line: trampled ground, a ring of walls, buildings, decorations.
    cv::Mat inside(size, CV_8U, cv::Scalar(0));
    fill(inside, red_line_px(b, size), cv::Scalar(255));
    field.image.setTo(INSIDE, inside);
    shade(field.image, rng, 30, 8.0, inside);
    cv::polylines(field.image, std::vector<std::vector<cv::Point>>{scaled_line(b, size, 0.8)}, true, INNER_WALL,
                  std::max(2, static_cast<int>(5 * s)), cv::LINE_8);

    const cv::Scalar walls[] = {{150, 150, 156}, {40, 95, 130}, {175, 170, 165}};
    const cv::Scalar roofs[] = {{160, 90, 40}, {150, 70, 110}, {40, 170, 215}, {90, 90, 95}};
    const int count = std::uniform_int_distribution<int>(9, 16)(rng);
    for (int i = 0; i < count; ++i) {
        // The square root spreads the buildings evenly over the area; a plain uniform factor would
        // crowd them near the centre. The limit of 0.6 keeps their middles within the wall ring at
        // 0.8.
        const cv::Point2d p = along(base, uniform(rng, 0, 2 * PI), std::sqrt(uniform(rng, 0, 1)) * 0.6);
        building(field.image, to_px(b, p, size), std::max(8, static_cast<int>(uniform(rng, 22, 40) * s)),
                 walls[i % 3], roofs[(static_cast<std::uint64_t>(i) + base.look_seed) % 4]);
    }
    building(field.image, to_px(b, base.centre, size), std::max(12, static_cast<int>(52 * s)), {170, 170, 175},
             {40, 180, 225});
    const int decorations = std::uniform_int_distribution<int>(2, 5)(rng);
    for (int i = 0; i < decorations; ++i) {
        const cv::Point p = to_px(b, along(base, uniform(rng, 0, 2 * PI), uniform(rng, 0.3, 0.65)), size);
        const int d = std::max(2, static_cast<int>(5 * s));
        cv::rectangle(field.image, cv::Rect(p.x, p.y, d, d), DECORATION, cv::FILLED);
    }

    // Kept out of the picture so that a frame can show the base before its line appears. Its
    // thickness follows the window only, not the zoom.
    field.line = cv::Mat(size, CV_8U, cv::Scalar(0));
    cv::polylines(field.line, std::vector<std::vector<cv::Point>>{red_line_px(b, size)}, true, cv::Scalar(255),
                  std::max(2, static_cast<int>(std::lround(4 * draw::scale_of(size)))), cv::LINE_8);
    return field;
}

}  // namespace

cv::Point to_px(const BattleState& battle, cv::Point2d map, cv::Size size) {
    // to_screen answers in fractions of the client area. Points beyond the window give pixels
    // outside it, which the drawing calls clip.
    const cv::Point2d f = to_screen(battle, map, size);
    return {static_cast<int>(std::lround(f.x * size.width)), static_cast<int>(std::lround(f.y * size.height))};
}

std::vector<cv::Point> red_line_px(const BattleState& battle, cv::Size size) {
    return scaled_line(battle, size, 1.0);
}

std::shared_ptr<const Battlefield> battlefield(const BattleState& battle, cv::Size size) {
    const EnemyBase& base = battle.base;
    // front() on an empty vector is undefined, so a base without a line uses the origin in its
    // key.
    const cv::Point2d first = base.red_line.empty() ? cv::Point2d() : base.red_line.front();
    using Key = std::tuple<std::uint64_t, double, double, double, double, double, int, int>;
    // The sides, their gaps and the rest of the line are not part of the key: a base changed only
    // in those would get the earlier picture back while it is kept.
    const Key key{base.look_seed, battle.zoom, base.centre.x, base.centre.y, first.x, first.y,
                  size.width, size.height};
    // The latest bases, the two latest whatever their size: a battlefield
    // is two planes of the window's size (33 MB at 3840 x 2160), and the
    // bases of a search are seldom seen again once passed.
    static Recent<Key, Battlefield> recent(6, 2, 80u << 20, [](const Battlefield& f) {
        // Four bytes a pixel: about 3.8 MB at 1299 x 731, where six fit the limit easily, while a
        // third one at 3840 x 2160 would exceed it.
        return f.image.total() * f.image.elemSize() + f.line.total() * f.line.elemSize();
    });
    return recent.get(key, [&] { return build(battle, size); });
}

}  // namespace sim::render_base
