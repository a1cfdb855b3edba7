#include "tasks/attack_deploy.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <string>

#include <fmt/format.h>
#include <opencv2/imgproc.hpp>

#include "config/config.h"
#include "core/catalogue.h"
#include "core/clock.h"
#include "core/input.h"
#include "core/log.h"
#include "core/redline.h"
#include "core/screen.h"
#include "core/vision.h"

namespace tasks::attack {
namespace {

namespace clock = core::clock;
namespace input = core::input;
namespace redline = core::redline;
namespace vision = core::vision;
using config::cfg;

constexpr double READY_POLL = 0.2;
constexpr double ZOOM_PAUSE = 0.35;
constexpr int PERIMETER_RUNS = 3;
constexpr double PERIMETER_PAUSE = 0.15;
constexpr double SINGLE_SLOT_PAUSE = 0.08;
constexpr double BAR_SLOT_PAUSE = 0.05;
constexpr double SINGLE_LOW_FACTOR = 0.55;
constexpr int LOW_SWEEPS_TO_END = 2;
constexpr int FIRST_FRAME_ATTEMPTS = 3;
constexpr double FIRST_FRAME_PAUSE = 0.2;
constexpr int BLIND_SWEEPS = 2;
constexpr double DEFAULT_TROOP_SLOT = 0.168;

// What a look at the screen found: a battle, a real frame without one, or no
// usable frame at all (which must never pass for the end of a battle).
enum class Seen { battle, over, unknown };

// A frame with content, retried on a failed or black capture.
cv::Mat fresh_frame(GameWindow& win) {
    for (int attempt = 0; attempt < BATTLE_CAPTURE_ATTEMPTS; ++attempt) {
        cv::Mat frame = win.grab();
        if (core::window::_has_content(frame)) return frame;
        if (attempt + 1 < BATTLE_CAPTURE_ATTEMPTS) clock::sleep(BATTLE_CAPTURE_PAUSE);
    }
    return {};
}

// The quick test looks for Surrender first: it is the button a battle shows
// from its first tap on, so a look within a sweep mostly makes one search.
// A disconnection's Reload Game message over the battle leaves the controls
// in sight but takes every tap: there the battle is not going on. The message
// is looked for around its own place only, so the look stays quick.
bool controls_shown(const cv::Mat& frame) {
    using core::catalogue::reload_game;
    const bool controls =
        vision::seen(frame, core::catalogue::surrender_button) || vision::seen(frame, core::catalogue::end_battle);
    return controls &&
           !vision::seen(frame, std::string(reload_game.name), core::catalogue::threshold(reload_game), reload_game.region);
}

// The full battle test, on a fresh frame.
Seen look_full(GameWindow& win) {
    const cv::Mat frame = fresh_frame(win);
    if (frame.empty()) return Seen::unknown;
    return core::screen::in_battle(win, frame) ? Seen::battle : Seen::over;
}

// The quick test, limited to the corner of the battle controls.
Seen look_quick(GameWindow& win) {
    const cv::Mat frame = fresh_frame(win);
    if (frame.empty()) return Seen::unknown;
    return controls_shown(frame) ? Seen::battle : Seen::over;
}


void log_unseen() { core::stats::log("[DEPLOY] Não consegui capturar a tela da batalha — parei de soltar tropas."); }

// The points of one slot, in order, with a quick look at the battle controls
// every TAPS_PER_BATTLE_LOOK taps; `start` is set just before the first tap
// of the deployment. Answers what the last look saw (battle when every point
// was tapped).
Seen tap_points(GameWindow& win, const std::vector<cv::Point>& points, std::optional<double>& start) {
    const double delay = cfg.DEPLOY_CLICK_DELAY.load();
    double looked = 0.0;  // time the last look took, out of the pause that follows
    for (std::size_t i = 0; i < points.size(); ++i) {
        if (i % TAPS_PER_BATTLE_LOOK == 0) {
            const double before = clock::now();
            const Seen seen = look_quick(win);
            if (seen != Seen::battle) return seen;
            looked = clock::now() - before;
        }
        if (!start) start = clock::now();
        input::tap(win, points[i].x, points[i].y);
        // The look runs within the pause between two taps, so it keeps the
        // sweep's pace as long as it is quicker than the pause.
        const double pause = std::max(0.0, delay - looked);
        looked = 0.0;
        if (pause > 0) clock::sleep(pause);
    }
    return Seen::battle;
}

// One slot: a look at the battle controls, the selection, its pause and the
// taps.
Seen deploy_slot(GameWindow& win, double fx, double pause, const std::vector<cv::Point>& points,
                 std::optional<double>& start) {
    const Seen before = look_quick(win);
    if (before != Seen::battle) return before;
    _deploy_bar_slot(win, fx);
    clock::sleep(pause);
    return tap_points(win, points, start);
}

bool time_is_up(const std::optional<double>& start) {
    return start && clock::now() - *start >= cfg.DEPLOY_MAX_SECONDS.load();
}

// The deployment's answer to a look that saw no battle: the end of the battle
// when a real frame showed it, else a stop that claims nothing.
DeployResult stopped(const std::optional<double>& start, Seen seen) {
    if (seen == Seen::unknown) {
        log_unseen();
        return {start, false};
    }
    return {start, true};
}

}  // namespace

// A point on a control of the battle screen rather than on its map: Next and
// End Battle / Surrender (their places around their fixed points, at the
// window's scale, widened by a click's jitter) and the troop bar along the
// bottom. A tap there presses the button or selects a slot.
bool _on_a_control(cv::Size client, const cv::Point& p) {
    const double scale = client.width / static_cast<double>(config::CALIBRATION.width);
    const double margin = static_cast<double>(cfg.CLICK_JITTER_PX.load()) + 2.0;
    const std::pair<config::PointF, const core::catalogue::Template*> buttons[] = {
        {cfg.NEXT_BUTTON_F, &core::catalogue::next_button},
        {cfg.SURRENDER_BTN_F, &core::catalogue::end_battle},
    };
    for (const auto& [centre, button] : buttons) {
        const double half_w = button->place.w * scale / 2 + margin, half_h = button->place.h * scale / 2 + margin;
        if (std::abs(p.x - centre.x * client.width) <= half_w && std::abs(p.y - centre.y * client.height) <= half_h)
            return true;
    }
    // The bar's icons, and half as much again above them for the bar's frame.
    const double icons = cfg.SLOT_ICON_Y2F.load() - cfg.SLOT_ICON_Y1F.load();
    return p.y >= (cfg.SLOT_ICON_Y1F.load() - icons / 2) * client.height - margin;
}

bool _in_battle(GameWindow& win, const cv::Mat& frame) {
    if (!frame.empty()) return core::screen::in_battle(win, frame);
    return look_full(win) == Seen::battle;
}

bool _battle_controls_seen(GameWindow& win) { return look_quick(win) == Seen::battle; }

void _prepare_battle(GameWindow& win) {
    const double deadline = clock::now() + cfg.READY_TIMEOUT.load();
    while (clock::now() < deadline) {
        if (redline::is_ready(win.grab())) break;
        clock::sleep(READY_POLL);
    }
    for (int burst = 0; burst < 2; ++burst) {
        input::scroll(win, -static_cast<int>(cfg.ZOOM_OUT_STEPS.load()));
        clock::sleep(ZOOM_PAUSE);
    }
    core::stats::log("[ZOOM] Afastei a câmera pra ver a base inteira.");
}

std::vector<cv::Point> _ring_points(GameWindow& win) {
    std::vector<cv::Point> out;
    for (const config::PointF& p : cfg.DEPLOY_RING_F) out.push_back(win.px(p.x, p.y));
    return out;
}

double _grass_fraction(const cv::Mat& green, int x, int y, int r) {
    const cv::Rect square = cv::Rect(x - r, y - r, 2 * r, 2 * r) & cv::Rect(0, 0, green.cols, green.rows);
    if (square.empty()) return -1.0;
    return static_cast<double>(cv::countNonZero(green(square))) / static_cast<double>(square.area());
}

bool _is_grass_point(const cv::Mat& green, double px, double py) {
    if (green.empty()) return true;
    const int r = static_cast<int>(cfg.GRASS_POINT_RADIUS.load());
    const int x = static_cast<int>(px), y = static_cast<int>(py);
    const double around = _grass_fraction(green, x, y, r);
    if (around < 0 || around < cfg.GRASS_POINT_MIN_FRAC.load()) return false;
    // The square alone passes a point on the forest or the map's edge beside
    // a patch of grass; the unit lands on the point itself, so most of its
    // own 3 x 3 pixels must be grass too.
    const cv::Rect own = cv::Rect(x - 1, y - 1, 3, 3) & cv::Rect(0, 0, green.cols, green.rows);
    return !own.empty() && 2 * cv::countNonZero(green(own)) > own.area();
}

std::vector<cv::Point> _deploy_points(GameWindow& win) {
    // The first frame gives the grass and the client's size and is let go
    // before the perimeter's own captures: at 3840 x 2160 a frame is 25 MB.
    cv::Mat green;
    std::optional<cv::Size> first_size;
    if (const cv::Mat first = win.grab(); core::window::_has_content(first)) {
        green = redline::_green_mask(first);
        first_size = first.size();
    }

    std::vector<cv::Point> candidates;
    if (cfg.REDLINE_DETECT.load()) {
        std::optional<std::vector<cv::Point>> longest;
        for (int run = 0; run < PERIMETER_RUNS; ++run) {
            auto perimeter = redline::deploy_perimeter(win.grab());
            if (perimeter && (!longest || perimeter->size() > longest->size())) longest = std::move(perimeter);
            clock::sleep(PERIMETER_PAUSE);
        }
        if (longest) candidates = std::move(*longest);
    }
    const std::vector<cv::Point> ring = _ring_points(win);
    candidates.insert(candidates.end(), ring.begin(), ring.end());
    // No tap may press a button of the screen: the ring passes by Next, and a
    // perimeter may run along the bar.
    const cv::Size client = first_size ? *first_size : win.size();
    std::erase_if(candidates, [&](const cv::Point& p) { return _on_a_control(client, p); });

    std::vector<cv::Point> passed;
    for (const cv::Point& p : candidates)
        if (_is_grass_point(green, p.x, p.y)) passed.push_back(p);

    if (static_cast<long long>(passed.size()) >= cfg.MIN_GRASS_POINTS.load()) {
        core::stats::log(fmt::format(
            "[DEPLOY] {}/{} pontos validados na GRAMA (descartei estrutura/água/floresta/fora do mapa).",
            passed.size(), candidates.size()));
        return passed;
    }
    core::stats::log(fmt::format("[DEPLOY] Só {} pontos na grama (cenário atípico?) — usando todos os {} candidatos.",
                                 passed.size(), candidates.size()));
    return candidates;
}

std::optional<double> _slot_saturation_at(GameWindow& win, double fx, const cv::Mat& frame) {
    const cv::Mat image = core::screen::frame_or_grab(win, frame);
    if (image.empty()) return std::nullopt;
    const int w = image.cols, h = image.rows;
    const int cx = static_cast<int>(fx * w);
    const int half = std::max(6, static_cast<int>(cfg.SLOT_ICON_HALF_WF.load() * w));
    const int x1 = std::clamp(cx - half, 0, w), x2 = std::clamp(cx + half, 0, w);
    const int y1 = std::clamp(static_cast<int>(cfg.SLOT_ICON_Y1F.load() * h), 0, h);
    const int y2 = std::clamp(static_cast<int>(cfg.SLOT_ICON_Y2F.load() * h), 0, h);
    if (x2 <= x1 || y2 <= y1) return std::nullopt;
    cv::Mat hsv;
    cv::cvtColor(image(cv::Range(y1, y2), cv::Range(x1, x2)), hsv, cv::COLOR_BGR2HSV);
    return cv::mean(hsv)[1];
}

std::optional<double> _slot_saturation(GameWindow& win) {
    const auto& slots = cfg.TROOP_SLOTS_XF;
    return _slot_saturation_at(win, slots.empty() ? DEFAULT_TROOP_SLOT : slots.front());
}

void _deploy_bar_slot(GameWindow& win, double fx) {
    const cv::Point at = win.px(fx, cfg.DEPLOY_BAR_YF.load());
    input::click(win, at.x, at.y, /*humanize=*/false);
}

std::vector<double> _bar_positions() {
    const double x0 = cfg.DEPLOY_BAR_X0.load(), x1 = cfg.DEPLOY_BAR_X1.load(), step = cfg.DEPLOY_BAR_STEP.load();
    const auto rounded = [](double v) { return std::round(v * 1e4) / 1e4; };
    // A step of zero or less would never reach the end: the first position alone.
    if (step <= 0) return x0 <= x1 + 1e-9 ? std::vector<double>{rounded(x0)} : std::vector<double>{};
    std::vector<double> out;
    for (double v = x0; v <= x1 + 1e-9; v += step) out.push_back(rounded(v));
    return out;
}

DeployResult _dump_troops(GameWindow& win, const std::vector<cv::Point>& points) {
    std::vector<double> slots = cfg.TROOP_SLOTS_XF;
    if (slots.empty()) slots = {DEFAULT_TROOP_SLOT};
    core::stats::log(fmt::format("[DEPLOY] {} pontos na grama, {} slot(s) de tropa — soltando tudo.", points.size(),
                                 slots.size()));

    const std::optional<double> initial = _slot_saturation(win);
    std::optional<double> start;
    int low_sweeps = 0;
    const long long sweeps = cfg.DEPLOY_SWEEPS.load();
    for (long long sweep = 0; sweep < sweeps; ++sweep) {
        const Seen seen = look_full(win);
        if (seen != Seen::battle) return stopped(start, seen);
        for (double fx : slots) {
            const Seen after = deploy_slot(win, fx, SINGLE_SLOT_PAUSE, points, start);
            if (after != Seen::battle) return stopped(start, after);
        }
        const std::optional<double> now_sat = _slot_saturation(win);
        if (initial && *initial != 0 && now_sat && *now_sat < SINGLE_LOW_FACTOR * *initial && slots.size() == 1) {
            if (++low_sweeps >= LOW_SWEEPS_TO_END) break;
        } else {
            low_sweeps = 0;
        }
        if (time_is_up(start)) break;
    }
    return {start, false};
}

DeployResult _deploy_all_slots(GameWindow& win, const std::vector<cv::Point>& points) {
    const std::vector<double> positions = _bar_positions();

    cv::Mat first;
    for (int attempt = 0; attempt < FIRST_FRAME_ATTEMPTS && first.empty(); ++attempt) {
        first = win.grab();
        if (!core::window::_has_content(first)) {
            first.release();
            clock::sleep(FIRST_FRAME_PAUSE);
        }
    }
    std::vector<double> initial;
    for (double fx : positions) initial.push_back(_slot_saturation_at(win, fx, first).value_or(0.0));

    std::vector<std::size_t> active;
    for (std::size_t i = 0; i < positions.size(); ++i)
        if (initial[i] >= cfg.SLOT_EMPTY_SAT.load()) active.push_back(i);

    const bool blind = active.empty();
    long long sweeps = cfg.DEPLOY_SWEEPS.load();
    if (blind) {
        for (std::size_t i = 0; i < positions.size(); ++i) active.push_back(i);
        sweeps = BLIND_SWEEPS;
        core::stats::log("[DEPLOY] Barra inteira: frame ruim, não li os slots — varredura curta (2 voltas) pra não spamar.");
    } else {
        core::stats::log(fmt::format(
            "[DEPLOY] Barra inteira: {}/{} slots com unidade — soltando tudo (para em cada slot que esvazia).",
            active.size(), positions.size()));
    }

    std::set<std::size_t> used_up;
    std::optional<double> start;
    for (long long sweep = 0; sweep < sweeps; ++sweep) {
        const Seen seen = look_full(win);
        if (seen != Seen::battle) return stopped(start, seen);
        cv::Mat sweep_frame = blind ? cv::Mat() : win.grab();
        if (!core::window::_has_content(sweep_frame)) sweep_frame.release();  // read on fresh captures
        for (std::size_t i : active) {
            if (used_up.count(i)) continue;
            if (!blind) {
                const std::optional<double> now_sat = _slot_saturation_at(win, positions[i], sweep_frame);
                if (now_sat && *now_sat < cfg.SLOT_DONE_FRAC.load() * initial[i]) {
                    used_up.insert(i);
                    continue;
                }
            }
            const Seen after = deploy_slot(win, positions[i], BAR_SLOT_PAUSE, points, start);
            if (after != Seen::battle) return stopped(start, after);
        }
        if (!blind && used_up.size() == active.size()) break;
        if (time_is_up(start)) break;
    }
    return {start, false};
}

}  // namespace tasks::attack
