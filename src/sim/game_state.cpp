#include "sim/game_state.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace sim {

namespace {

// The map's extent: a little beyond what the widest zoom shows of a 16:9
// client area, wider for wider windows.
constexpr double MAP_HALF_WIDTH = 1.25;
constexpr double MAP_HALF_HEIGHT = 0.75;

// Distance from the base's centre to the red line along the ray through `p`
// (the line is drawn star-shaped around the centre); 0 without a line.
double line_radius_towards(const EnemyBase& base, cv::Point2d p) {
    const cv::Point2d c = base.centre;
    const cv::Point2d d = p - c;
    const double len = std::hypot(d.x, d.y);
    if (len == 0 || base.red_line.size() < 3) return 0;
    const cv::Point2d dir = d / len;
    double best = 0;
    const size_t n = base.red_line.size();
    for (size_t i = 0; i < n; ++i) {
        const cv::Point2d a = base.red_line[i] - c;
        const cv::Point2d b = base.red_line[(i + 1) % n] - c;
        // Solve c + t*dir = a + s*(b - a), t >= 0, 0 <= s <= 1.
        const cv::Point2d e = b - a;
        const double den = dir.x * e.y - dir.y * e.x;
        if (std::abs(den) < 1e-12) continue;
        const double t = (a.x * e.y - a.y * e.x) / den;
        const double s = (a.x * dir.y - a.y * dir.x) / den;
        if (t >= 0 && s >= 0 && s <= 1) best = std::max(best, t);
    }
    return best;
}

}  // namespace

cv::Point2d to_screen(const BattleState& b, cv::Point2d map, cv::Size size) {
    const double aspect = static_cast<double>(size.height) / size.width;
    return {0.5 + map.x * b.zoom * aspect, 0.5 + map.y * b.zoom};
}

cv::Point2d to_map(const BattleState& b, cv::Point2d screen, cv::Size size) {
    const double aspect = static_cast<double>(size.height) / size.width;
    return {(screen.x - 0.5) / (b.zoom * aspect), (screen.y - 0.5) / b.zoom};
}

bool inside_red_line(const EnemyBase& base, cv::Point2d map) {
    const cv::Point2d d = map - base.centre;
    const double len = std::hypot(d.x, d.y);
    if (len == 0) return !base.red_line.empty();
    return len <= line_radius_towards(base, map);
}

Terrain terrain_at(const EnemyBase& base, cv::Point2d map) {
    if (std::abs(map.x) > MAP_HALF_WIDTH || std::abs(map.y) > MAP_HALF_HEIGHT) return Terrain::off_map;
    const cv::Point2d d = map - base.centre;
    const double len = std::hypot(d.x, d.y);
    const double line = line_radius_towards(base, map);
    if (len <= line) return Terrain::inside;
    // Sides by direction on screen: right, down, left, up.
    const double angle = std::atan2(d.y, d.x);  // y grows downward
    const double quarter = std::numbers::pi / 2;
    int side = static_cast<int>(std::floor((angle + quarter / 2) / quarter));
    side = ((side % 4) + 4) % 4;
    const Terrain beyond = base.side[static_cast<size_t>(side)];
    if (beyond != Terrain::grass && len - line >= base.side_gap[static_cast<size_t>(side)]) return beyond;
    return Terrain::grass;
}

}  // namespace sim
