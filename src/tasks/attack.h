// The attack task ("atacar"): one call of `run` is one whole attack. From the
// village to the scouting screen of an opponent, the loot filter that skips
// weak bases with Next, the deployment (tasks/attack_deploy.h), the clan
// castle reinforcements, the heroes and their abilities, a random wait while
// the troops fight, the surrender, the loot won and the way home.
//
// Every click rests on a screen recognised in a fresh frame, with a fixed
// position only as a step's named fall-back; Escape goes out only through
// the guarded `press_esc`. A capture that fails (no frame, or a black one) is
// tried again a few times before any decision is taken on it, so one black
// frame never reads as "the battle is over" or "this base has no loot".
//
// Only the runner's worker thread runs the task; it keeps no state between
// attacks.
#pragma once

#include <array>
#include <string>
#include <utility>
#include <vector>

#include <opencv2/core.hpp>

#include "config/config.h"
#include "core/vision.h"
#include "core/window.h"
#include "tasks/attack_deploy.h"

namespace tasks::attack {

using core::window::GameWindow;

// Gold, elixir, dark elixir; -1 is "not read", 0 or more a reading.
struct Loot {
    long long gold = -1;
    long long elixir = -1;
    long long dark = -1;
    friend bool operator==(const Loot&, const Loot&) = default;
};

// One whole attack. The attack's duration in seconds, from the first tap to
// the reading of the loot won; 0.0 when no attack took place (no battle
// reached, no troop released), and then nothing is recorded.
double run(GameWindow& win);

// ---- entering battle and the base search ------------------------------------

// No loot on offer or won in the game reaches this many digits: a reading
// that long is digits run together or noise, and counts as not read.
inline constexpr int LOOT_DIGITS_MAX = 7;

// `times` passes of the guarded Escape and 0.3 s, then the exit dialog's
// Cancel if it came up.
void _dismiss_popups(GameWindow& win, int times = 2);
// Back to the village; true when its Attack! button shows at the end.
bool _ensure_home(GameWindow& win);
// From the village to the scouting screen of a first opponent; true only
// when the battle screen is confirmed.
bool _start_search(GameWindow& win);
// A fractional region as whole pixel bounds of `frame`, truncated.
core::vision::PixelRegion _px_region(const cv::Mat& frame, const config::RegionF& frac);
// The loot on offer on the scouting screen; resources whose filter flag is
// off are -1 unread.
Loot _read_loot(GameWindow& win);
// With LOOT_DEBUG, the crops of one reading as PNG files in SESSION_LOG_DIR.
void _loot_debug(const cv::Mat& frame, const std::string& label,
                 const std::vector<std::pair<std::string, config::RegionF>>& pairs, const Loot& vals);
// The filter rule: a base fails on a resource whose flag is on and whose
// reading (0 or more) is strictly below its minimum.
bool _base_ok(long long gold, long long elixir, long long dark);
// The skip loop; the loot of the base left on screen, or all -1 with the
// filter off.
Loot _find_good_base(GameWindow& win);
// After a click on Next: the seconds waited until the base gave way, or -1
// when it stayed in sight through every look (the click did not take).
double _wait_for_next_base(GameWindow& win);

// A capture, tried again up to `attempts` times in all, `pause` s apart,
// while it fails; the last one as it is (possibly no frame) otherwise.
cv::Mat _capture(GameWindow& win, int attempts = 4, double pause = 0.3);
// The scouting screen, before any unit is released: its Next or its End
// Battle button, and no Surrender.
bool _is_scouting(const cv::Mat& frame);
// Next would reach the game: the scouting screen with no Reload Game message
// over it (a message takes every click while it shows).
bool _next_takes_click(const cv::Mat& frame);
// `digits` read from the game, or -1 when there were none or more digits
// than any loot has.
long long _loot_value(int digits);

// ---- heroes, reinforcements, the end of the battle ---------------------------

void _deploy_reinforcements(GameWindow& win, const std::vector<cv::Point>& points);
void _deploy_heroes(GameWindow& win, const std::vector<cv::Point>& points);
// Drops the selected hero at shuffled places i and i + max(1, n / 2), modulo n.
void _hero_tap_two(GameWindow& win, const std::vector<cv::Point>& pts, int i);
// Ends the battle or leaves the scouting screen when either is still up:
// End Battle or Surrender, then the confirmation's Okay.
void _end_battle(GameWindow& win);
// The loot won, read from a capture of the result screen.
Loot _read_result_loot(const cv::Mat& frame);
// From the result screen (or a purchase screen opened by a stray click) to
// the village.
void _return_home(GameWindow& win);

}  // namespace tasks::attack
