// The simulated game: its screens, rules, economy, army, clan requests and
// faults. It reads the program's clock and advances its timers lazily, from
// the clock's time, whenever it is touched (a capture, a message, a query), so
// it needs no thread of its own. All its randomness comes from one seed; one
// lock guards its state, since the worker plays it while a viewer may draw it.
//
// Input arrives as the window messages the program posts to the game's input
// child, read by `decode_input` (sim/game_input.h).
//
// The rules live in game.cpp (setup, time, screens), game_controls.cpp (what
// a click, a key or a wheel notch does), game_faults.cpp (the faults on their
// schedule), game_input.cpp (the messages read) and game_counts.cpp (the
// game's own record).
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <random>

#include <opencv2/core.hpp>

#include "config/config.h"
#include "platform/desktop.h"
#include "sim/game_counts.h"
#include "sim/game_faults.h"
#include "sim/game_input.h"
#include "sim/game_state.h"
#include "sim/layout.h"

namespace sim {

// The client sizes the game draws: from a small laptop window to a 4K
// screen. Below, its text is too small to read; above, one frame alone is
// tens of megabytes (and at absurd sizes cannot be made at all).
inline const cv::Size MIN_SIZE{640, 360};
inline const cv::Size MAX_SIZE{3840, 2160};
inline bool accepts_size(cv::Size s) {
    return s.width >= MIN_SIZE.width && s.height >= MIN_SIZE.height && s.width <= MAX_SIZE.width &&
           s.height <= MAX_SIZE.height;
}

struct GameOptions {
    std::uint64_t seed = 1;
    Faults faults;
    cv::Size size{config::CALIBRATION.width, config::CALIBRATION.height};  // client size of the capture child (accepts_size)
    bool mixed_army = false;       // one troop type, or a mixed bar
    int heroes = 4;
    bool castle_troops = true;
    double training_seconds = 90;  // the army refills over this time after a battle
    double requests_per_hour = 8;  // clan troop requests arriving
    double opening_popup = 0.5;    // chance of a pop-up when the village first shows after loading
    // Chance that the builder menu's wall row opens some other wall than the
    // lowest, which may stand at the Town Hall's highest level already.
    double row_picks_any_wall = 0.2;
    int wall_row_at = -1;          // the wall row's place in the builder list; -1: drawn from the seed
    bool noise = true;             // frame noise and animation
};

// How the game's window looks from outside, for the host to mirror in the
// desktop after every touch.
struct WindowState {
    bool exists = true;     // false after a crash or a close, until a launch
    bool minimised = false;
    cv::Size size;          // client size while not minimised
    int generation = 0;     // grows at every launch: the windows are new ones
    friend bool operator==(const WindowState&, const WindowState&) = default;
};

class Game {
public:
    using Renderer = std::function<cv::Mat(const GameState&, cv::Size)>;

    explicit Game(GameOptions options = {});

    // The drawing of one frame from a state copy; without one, frames are a
    // flat grey (the rules alone are being tested).
    void set_renderer(Renderer renderer);

    // One capture of the game area at its current size: a drawn frame, or a
    // black one when the black-capture fault strikes; empty while the game
    // is not running.
    cv::Mat capture();

    // A message posted to the input child; `screen_origin` is the client's
    // top-left corner in screen coordinates (wheel messages carry those).
    void post(platform::Uint message, platform::WParam wparam, platform::LParam lparam,
              cv::Point screen_origin = {0, 0});
    // One input, already read from its message.
    void input(const Input& in);

    // The outer window's close message: the game ends, unless it ignores it.
    // Answers whether it ended.
    bool close_message();
    // The game's process ended by force.
    void kill();
    // The game crashes, as its crash fault makes it: its windows vanish, a
    // battle under way is lost, and only a launch request brings it back.
    void crash();
    // The launch request: starts the game when it is not running.
    void launch();
    // The window restored from minimised (ShowWindow with SW_RESTORE).
    void restore();

    WindowState window();
    GameState snapshot();
    Counts counts();
    // The game run as a program of its own and started again by a launch:
    // its counts go on from the record the last process left.
    void carry(const Counts& earlier);
    // The time-per-screen count brought up to the clock's time.
    void settle();

    // Test and setup hooks; each takes the lock.
    void mutate(const std::function<void(GameState&)>& change);

    // A scenario's hand at the next click: after each click has done what it
    // does, `hook` is called with the state until it answers true (then it is
    // dropped). It may put up a screen or an overlay (a pop-up, the exit
    // dialog, a purchase screen) or change the village, on the condition it
    // looks for; it is told where the click landed and on which screen. One hook at a time; a new one replaces the old.
    // The click as the hook sees it: where it landed and what it landed on.
    struct ClickSeen {
        cv::Point at;
        Screen before = Screen::village;
        bool overlay_before = false;
    };
    using ClickHook = std::function<bool(GameState&, const ClickSeen&)>;
    void after_click(ClickHook hook);

private:
    // The bar: castle, up to three troop types, four heroes, two spells.
    static constexpr int CASTLE_SLOT = 0;
    static constexpr int FIRST_TROOP_SLOT = 1;
    static constexpr int FIRST_HERO_SLOT = 4;
    static constexpr int FIRST_SPELL_SLOT = 8;

    void _advance(double now);
    void _step(double from, double to);
    void _schedule_faults(double now);
    void _fault_tick(double now);
    void _enter(Screen s, double now);
    bool _on(const layout::Element& e, int x, int y) const;
    // A hit on something of the village itself, which the village's zoom
    // moves (the HUD stays put).
    bool _on_ground(const layout::Element& e, int x, int y) const;
    void _click(int x, int y, double now);
    void _click_overlay(Overlay o, int x, int y, double now);
    void _click_village(int x, int y, double now);
    void _click_attack_menu(int x, int y, double now);
    void _click_army(int x, int y, double now);
    void _click_battle(int x, int y, double now);  // scouting and battle
    void _click_result(int x, int y, double now);
    void _click_clan(int x, int y, double now);
    void _click_builder_menu(int x, int y, double now);
    void _click_wall_menu(int x, int y, double now);
    void _click_building_menu(int x, int y, double now);
    void _click_upgrade_dialog(int x, int y, double now);
    void _click_purchase(int x, int y, double now);  // gold pass, shop offers, gem offer
    void _tap_map(int x, int y, double now);
    void _key(int vk, double now);
    void _wheel(int notches, int x, int y, double now);
    void _nothing(double now);
    void _forbid(int& counter, const std::string& what, double now);
    void _near_miss(int& counter, const std::string& what, double now);
    void _open_village(double now, bool opening_popup);
    void _new_base(double now);
    void _fill_bar(double now);
    // The battle's end: the result screen with what was won, recorded in the
    // attack's ground truth as ended `how` (the scouting timer records none).
    void _end_battle(double now, BattleEnd how = BattleEnd::by_itself);
    // The fate of the base on screen, when it has none yet.
    void _base_fate(BaseFate fate);
    void _lose_battle();
    void _hide_result();
    void _crash(double now);
    // The overlays go with the screen under them (a crash, a launch, a
    // reload, a new village); the pop-ups among them are counted as gone.
    void _drop_overlays();
    void _refresh_builder_list();
    int _lowest_wall() const;
    int _row_wall();
    long long _wall_cost(int level) const;
    double _builder_position(double now) const;
    double _exp(double per_hour);
    double _uniform(double lo, double hi);
    int _uniform_int(int lo, int hi);
    bool _chance(double p);

    mutable std::mutex mutex_;
    GameOptions options_;
    std::mt19937_64 rng_;
    Renderer renderer_;
    GameState state_;
    Counts counts_;
    WindowState window_;
    double last_ = 0;           // clock time the state was advanced to
    bool mouse_down_ = false;
    ClickHook click_hook_;
    cv::Point down_at_;
    cv::Point click_at_;  // the click being handled, for the count of clicks on nothing
    bool map_taps_open_ = false;  // the current base has its list in counts_.map_taps

    // Fault schedule (clock times).
    double next_popup_ = 0, next_disconnect_ = 0, next_exit_ = 0;
    double next_minimise_ = 0, next_resize_ = 0, next_crash_ = 0;
    double fault_since_ = -1;  // when the fault over the screen now appeared; -1: none
    double crashed_at_ = -1;   // when the game last crashed, until a launch; -1: not down from a crash
    double next_request_ = 0;
    int next_request_id_ = 1;

    // Builder list motion: the position eases from `from` toward the target.
    double scroll_from_ = 0, scroll_t0_ = 0;
    int wall_row_index_ = 0;
};

// The package the launch request names, and the request itself.
inline constexpr const char* COC_PACKAGE = "com.supercell.clashofclans";
inline constexpr const char* LAUNCH_URI = "googleplaygames://launch/?id=com.supercell.clashofclans";

}  // namespace sim
