// Troop deployment, the middle of the attack task: once the battle screen is
// up it waits for the base to be drawn, zooms the camera out, chooses deploy
// points on the grass around the enemy base and releases the army from the
// troop bar, sweep after sweep.
//
// The game takes one unit per tap, and a second tap on the same point does
// not stack while the unit just released stands there, so each sweep taps
// every point once and the sweeps repeat until the slot is used up, the
// battle is over or a limit is reached.
//
// Every tap rests on a battle screen recognised in a fresh frame: the full
// battle test before each sweep and each slot, and within a sweep a quick
// look at the corner where the End Battle / Surrender button sits, so no tap
// of a sweep reaches the result screen or the village after a battle has
// ended by itself (three stars, a disconnection). A failed capture is never
// taken for "battle over": it is retried first.
//
// Only the runner's worker thread deploys. Settings are read at the moment of
// use.
#pragma once

#include <optional>
#include <vector>

#include <opencv2/core.hpp>

#include "core/window.h"

namespace tasks::attack {

using core::window::GameWindow;

// How a deployment ended. `start` is the monotonic time just before the first
// tap, nothing when no tap was made; `ended_early` is true when the battle
// screen was gone at a battle check (before a sweep, or within one).
struct DeployResult {
    std::optional<double> start;
    bool ended_early = false;
    friend bool operator==(const DeployResult&, const DeployResult&) = default;
};

// Captures tried, and the pause after each failed one, before a battle check
// decides: a black or missing frame is a capture fault, not the end of a
// battle.
inline constexpr int BATTLE_CAPTURE_ATTEMPTS = 3;
inline constexpr double BATTLE_CAPTURE_PAUSE = 0.15;
// Taps between two quick looks at the battle controls within a slot's pass.
inline constexpr int TAPS_PER_BATTLE_LOOK = 1;

// The battle or scouting screen is up: the End Battle or the Surrender
// button is found, on `frame` if given, else on a fresh capture. Without a
// frame, a failed or black capture is retried before the answer is false.
bool _in_battle(GameWindow& win, const cv::Mat& frame = {});

// A quick look for the battle controls in the bottom-left corner only, on a
// fresh capture (retried as in `_in_battle`); cheap enough to run within a
// sweep.
bool _battle_controls_seen(GameWindow& win);

// Waits up to READY_TIMEOUT for the red line, then zooms out in two bursts of
// ZOOM_OUT_STEPS wheel notches and logs "[ZOOM] ...".
void _prepare_battle(GameWindow& win);

// The longest of three red line perimeters (when REDLINE_DETECT) followed by
// the fixed ring, none on a control of the screen, keeping those on grass
// when at least MIN_GRASS_POINTS are, else all of them. Empty only if the
// ring is empty and no perimeter was found.
std::vector<cv::Point> _deploy_points(GameWindow& win);

// The points of DEPLOY_RING_F as pixels of the window, in ring order.
std::vector<cv::Point> _ring_points(GameWindow& win);
// A point on a control of the battle screen (Next, End Battle / Surrender,
// the troop bar) in a client of that size: never a deploy point.
bool _on_a_control(cv::Size client, const cv::Point& p);

// At least GRASS_POINT_MIN_FRAC of the square of half side
// GRASS_POINT_RADIUS around (px, py), cut at the mask's edges, is grass, and
// so is most of the point's own 3 x 3 neighbourhood. An empty mask lets every
// point pass; a square with nothing left fails.
bool _is_grass_point(const cv::Mat& green, double px, double py);

// The fraction of grass pixels of `green` in the square of half side r around
// (x, y), rows and columns from the centre minus r (included) to the centre
// plus r (excluded), cut at the mask's edges; -1 when nothing is left.
double _grass_fraction(const cv::Mat& green, int x, int y, int r);

// Mean saturation (0..255) of the icon of the bar slot at fraction fx, on
// `frame` if given, else on a fresh capture; nothing without a frame or for
// an empty crop.
std::optional<double> _slot_saturation_at(GameWindow& win, double fx, const cv::Mat& frame = {});

// The same for the first of TROOP_SLOTS_XF (0.168 when the list is empty),
// on a fresh capture.
std::optional<double> _slot_saturation(GameWindow& win);

// Selects the bar slot at fraction fx: a plain click (jitter, no human pause)
// at (fx, DEPLOY_BAR_YF).
void _deploy_bar_slot(GameWindow& win, double fx);

// The whole-bar positions: DEPLOY_BAR_X0 up to DEPLOY_BAR_X1 by
// DEPLOY_BAR_STEP, each rounded to 4 decimals.
std::vector<double> _bar_positions();

// Single-type mode: the slots of TROOP_SLOTS_XF, sweep after sweep, until the
// lone slot reads grey after two sweeps in a row, DEPLOY_SWEEPS, or
// DEPLOY_MAX_SECONDS since the first tap at a sweep's end.
DeployResult _dump_troops(GameWindow& win, const std::vector<cv::Point>& points);

// Whole-bar mode: every bar position that holds a unit, each until its icon
// fades below SLOT_DONE_FRAC of its start; blind (every position, 2 sweeps)
// when the bar cannot be read.
DeployResult _deploy_all_slots(GameWindow& win, const std::vector<cv::Point>& points);

}  // namespace tasks::attack
