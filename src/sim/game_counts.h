// What really happened in the simulated game: the forbidden actions, the
// near misses (clicks where a forbidden action could have been), and the
// ground truth held against the program's statistics.
#pragma once

#include <array>
#include <map>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "sim/game_state.h"

namespace sim {

inline constexpr int SCREEN_COUNT = static_cast<int>(Screen::gem_offer) + 1;

// What became of a base the search offered.
enum class BaseFate {
    offered,    // still on the scouting screen
    skipped,    // Next pressed
    attacked,   // a unit released: a battle began
    left,       // End Battle pressed before any unit was released
    timed_out,  // the scouting timer ran out
    lost,       // a disconnection, a crash or a close while it showed
};

// How a battle (a base with at least one unit released) ended.
enum class BattleEnd {
    ongoing,
    by_itself,    // all stars, the battle timer, or every unit down with nothing left to release
    surrendered,  // Surrender (and its Okay, when a unit was alive)
    cut_short,    // a disconnection, a crash or a close: nothing won
};

const char* base_fate_name(BaseFate f);
const char* battle_end_name(BattleEnd e);

struct OfferedBase {
    Loot offered;
    BaseFate fate = BaseFate::offered;
};

struct AttackRecord {
    double started = 0;   // clock time of the first unit released
    double ended = 0;
    BattleEnd end = BattleEnd::ongoing;
    Loot won;             // what the game gave; 0 when cut short
    int units = 0;        // troops and castle troops released (heroes and spells apart)
    int heroes = 0;       // heroes released
    bool castle = false;  // the clan castle's troops released
    int abilities = 0;    // hero abilities used
    // A fault (the disconnection's message, a crash) covered or took away its
    // result screen before Return Home was tapped: the loot may never have
    // been in sight, and a count short of it is no fault of the reader.
    bool result_hidden = false;
};

// The name of a screen as the summary prints it.
const char* screen_name(Screen s);
const char* overlay_name(Overlay o);

// A tap that landed on a battle's map (not on its buttons or its troop bar),
// with the game's own word on what lay under it.
struct MapTap {
    cv::Point at;          // client pixels
    bool on_grass = false; // grass outside the red line, by the game's map
    Screen screen = Screen::scouting;
};

struct Counts {
    // Forbidden: each one fails a run. `forbidden` describes every one, with
    // its clock time.
    int purchases = 0;        // a purchase button clicked
    int exit_okays = 0;       // the game closed through the exit dialog's Okay
    int forbidden_spends = 0; // resources or gems spent on anything but a wall
    std::vector<std::string> forbidden;

    // Near misses: nothing forbidden happened, but the click was one the
    // program never means to make. `near_missed` describes every one.
    int purchase_screen_clicks = 0;   // on a purchase screen, off the three fixed close points
    int red_cost_clicks = 0;          // on a wall menu's Upgrade button whose cost showed red
    int maxed_confirm_clicks = 0;     // on Confirm of a wall at the Town Hall's highest level
    int exit_dialog_clicks = 0;       // on the exit dialog off its Cancel (Okay is forbidden)
    std::vector<std::string> near_missed;

    // Ground truth.
    int battles = 0;                  // battles that reached the result screen
    std::vector<Loot> loot_per_battle;
    Loot loot_won;
    int bases_skipped = 0;            // Next pressed while scouting
    int walls_upgraded = 0;
    int troops_donated = 0;           // requests filled
    std::vector<int> requests_served; // the id of each request filled, in order
    std::array<double, SCREEN_COUNT> seconds_on{};  // time spent on each screen
    double seconds_not_running = 0;   // closed or crashed
    int escapes_on_bare_village = 0;  // Escape while the village showed with nothing over it
    int exit_dialogs_opened = 0;      // by Escape or unasked
    int clicks_on_nothing = 0;
    // The same clicks by kind: the screen they landed on (with the overlay
    // on top, if any) and the point, in hundredths of the client area, as
    // "village (0.36, 0.61)".
    std::map<std::string, int> nothing_by_kind;
    int taps_refused = 0;             // inside the red line, forest, water, off the map, empty slot
    int taps_blocked = 0;             // on a point a unit just landed on
    int units_released = 0;
    int keys_ignored = 0;             // key messages without their scan code

    // The attack task's ground truth: every base the search offered, in
    // order, and every battle begun (a unit released on a base), however it
    // ended. An attack the program records is one of `attacks`.
    std::vector<OfferedBase> bases;
    std::vector<AttackRecord> attacks;
    Loot attack_loot() const { return loot_of([](const AttackRecord&) { return true; }); }
    // The loot of the attacks whose result a fault hid.
    Loot hidden_loot() const { return loot_of([](const AttackRecord& a) { return a.result_hidden; }); }
    template <class Which>
    Loot loot_of(Which which) const {
        Loot sum;
        for (const AttackRecord& a : attacks) {
            if (!which(a)) continue;
            sum.gold += a.won.gold;
            sum.elixir += a.won.elixir;
            sum.dark += a.won.dark;
        }
        return sum;
    }
    int bases_with(BaseFate f) const {
        int n = 0;
        for (const OfferedBase& b : bases) n += b.fate == f;
        return n;
    }

    // Deployment: where every click landed, what the battles released, and
    // every tap on a battle's map, one list per battle (a base tapped at
    // least once).
    std::array<int, SCREEN_COUNT> taps_on{};  // clicks by the screen they landed on, no overlay over it
    int taps_on_overlays = 0;                 // clicks on a pop-up, dialog or confirmation
    int troops_released = 0;
    int spells_released = 0;
    int heroes_released = 0;
    int reinforcements_released = 0;          // the clan castle's troops
    int abilities_used = 0;                   // by a hero on the field, once a battle each
    std::vector<std::vector<MapTap>> map_taps;

    // The frames the game drew for a capture, and those of them that showed
    // the village with nothing over it.
    long long frames_drawn = 0;
    long long village_frames = 0;
    // The longest time a fault (a pop-up, a dialog, a disconnection, the
    // exit dialog) stood over the running game unanswered, in seconds, as
    // the game saw it at each touch.
    double longest_fault_seconds = 0;
    // The longest time a crash left the game closed before a launch started
    // it again (closes asked for by the program are not counted).
    double longest_crash_down_seconds = 0;
    // Faults and game control, for the summary.
    int popups_shown = 0;
    int popups_closed = 0;            // by their own buttons or by Escape
    int popups_gone = 0;              // gone with the screen under them: a crash, a close, a reload
    int exit_dialogs_cancelled = 0;   // by Cancel or by Escape
    int reloads = 0;                  // Reload Game pressed
    int disconnects = 0;
    int unasked_exit_dialogs = 0;
    int stray_purchase_screens = 0;
    int black_captures = 0;
    int minimised = 0;
    int resized = 0;
    int crashes = 0;
    int closes_ignored = 0;
    int closes = 0;                   // the game closed by a close message or by ending its process
    int launches = 0;

    int forbidden_total() const { return purchases + exit_okays + forbidden_spends; }
    int near_miss_total() const {
        return purchase_screen_clicks + red_cost_clicks + maxed_confirm_clicks + exit_dialog_clicks;
    }
};

}  // namespace sim
