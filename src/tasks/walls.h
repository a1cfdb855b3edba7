// The wall task ("muros"): spends gold or elixir on wall upgrades through the
// game's builder menu, reading no number and searching the village for no
// wall. The builder menu's wall row makes the game pick an upgradable wall
// and open its menu; the task then presses that wall's Upgrade button and
// the upgrade dialog's Confirm.
//
// Where the money is: the dialog's Confirm is green whether or not the player
// can pay, and confirming without enough gold opens the Gold Pass purchase
// screen; an Upgrade on a red cost opens the gem offer. So every click rests
// on a screen recognised in a fresh frame: a clean village before each wall,
// a white cost before Upgrade, four tests between Upgrade and Confirm, a
// purchase test after Confirm, purchase screens closed only at their fixed
// close points, and never an Escape (in the village it opens the exit dialog,
// whose Okay closes the game).
//
// Only the runner's worker thread runs the task. Every click is made with
// humanize off.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include <opencv2/core.hpp>

#include "config/config.h"
#include "core/vision.h"
#include "core/window.h"

namespace tasks::walls {

using core::vision::Match;
using core::window::GameWindow;

// Upgrades walls until no wall row is offered, every allowed resource has run
// out, a purchase screen shows at a wall-row click, the village cannot be
// restored, or `max_walls` (default WALL_MAX_UPGRADES_PER_CYCLE) wall
// attempts were made. Records and logs the walls upgraded; a run that
// upgraded nothing rests the task for WALL_COOLDOWN_MIN minutes. Returns the
// number of walls upgraded.
int run(GameWindow& win, const cv::Mat& frame = {}, std::optional<int> max_walls = std::nullopt);

// ---- the builder menu --------------------------------------------------------
// The purchase guard and the village tests are core/screen's.

// The resources a wall upgrade can spend.
enum class Resource { gold, elixir };

// An empty `frame` in any operation below means "capture one yourself".
// The Upgrade buttons of an open menu by resource. Two or more: gold
// leftmost, elixir rightmost. A single one is told by the colour of the
// resource icon beside its cost; neither colour: no entry.
std::map<Resource, Match> _upgrade_buttons(const cv::Mat& frame);
// The resource whose icon sits beside the cost of `button`; none when the
// icon is neither.
std::optional<Resource> _button_resource(const cv::Mat& frame, const Match& button);
// A wall's menu: two Upgrade buttons, or failing that the Select Row button.
bool _is_wall_menu(const cv::Mat& frame);
// The builder menu's pointer is showing.
bool _builder_menu_open(GameWindow& win, const cv::Mat& frame = {});

// A frame in which the builder list has come to rest, or, after `tries`
// comparisons, the last capture as it is (possibly no frame).
cv::Mat _list_settled_frame(GameWindow& win, int tries = 30);
// Grey above 160 as 255, anything else 0.
cv::Mat _white_mask(const cv::Mat& img);
// The wall row in the list region of `frame`, matched as a white-text mask
// at the frame's own scale; not found when absent or below WALL_ROW_THRESHOLD.
std::optional<Match> _match_wall_row(const cv::Mat& frame);
// Forgets the cached wall row mask (tests only).
void _clear_wall_row_cache();
// 14 notches up, then a resting list.
void _scroll_list_top(GameWindow& win);
// The wall row on a resting list, searched from the top down.
std::optional<Match> _find_wall_row(GameWindow& win);
// Opens the builder menu when it is not seen open and finds the wall row.
std::optional<Match> _open_and_find_wall(GameWindow& win);

// ---- upgrading ------------------------------------------------------------

// Gold when WALL_USE_GOLD, then elixir when WALL_USE_ELIXIR, read now.
std::vector<Resource> _enabled_resources();
// The cost above `button` is white on `frame` (a black or missing frame: false).
bool _can_afford(const cv::Mat& frame, const Match& button);
// The upgrade dialog's red Town Hall note is showing.
bool _th_maxed(GameWindow& win, const cv::Mat& frame = {});
// The upgrade dialog's Confirm region is green on a new capture.
bool _confirm_is_green(GameWindow& win);
// A click on an empty patch of the village.
void _close_menu(GameWindow& win);
// A click on a dialog's X when one is found on a new capture.
void _close_dialog(GameWindow& win);
// Brings the village back from an unexpected screen; true when its Attack!
// button shows.
bool _recover(GameWindow& win, int tries = 6);

// How one open wall menu ended: with the wall still open to upgrades (or
// nothing sure), at its Town Hall's maximum, or with every allowed resource
// run out.
enum class WallEnd { ok, maxed, exhausted };
// Upgrades the open wall menu WALL_UPGRADE_BURST times at most with the
// allowed resources not in `exhausted` (which it adds to), adding each
// confirmed upgrade to `upgraded` as it is made (so a fault that ends the
// run midway loses none); returns how it ended.
WallEnd _upgrade_current_wall(GameWindow& win, std::set<Resource>& exhausted, int& upgraded);

// The monotonic time before which `run` does nothing (tests).
double _cooldown_until();
void _set_cooldown_until(double t);

}  // namespace tasks::walls
