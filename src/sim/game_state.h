// The simulated game's state as plain data: what the rules keep and what the
// renderer draws from. The game hands the renderer a copy taken under its
// lock, so drawing never races the rules.
//
// The enemy base and its surroundings live on a map whose unit is the client
// area's height at the widest zoom; `to_screen`/`to_map` convert between map
// points and fractions of the client area, and `terrain_at` is the game's own
// word on what lies under a point (the deploy rules use it, and so should the
// drawing).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

namespace sim {

enum class Screen {
    loading,         // splash after a launch or a reload
    village,
    attack_menu,     // Find a Match
    army,            // green Attack!
    clouds,          // between two bases, and while the search looks for the first
    scouting,        // End Battle, Next, loot on offer; no unit released yet
    battle,          // Surrender; units fighting
    result,          // loot won, Return Home
    clan,            // clan panel over the village
    builder_menu,    // builder list over the village
    wall_menu,       // a wall selected: Info, Select Row, two Upgrade buttons
    building_menu,   // another building selected: Info, Upgrade
    upgrade_dialog,  // Confirm or the Town Hall note
    gold_pass,       // purchase screens
    shop_offers,
    gem_offer,
};

// What may lie over the screen, topmost last.
enum class Overlay {
    exit_dialog,        // "Confirm Exit"
    advert,             // close cross
    rating,             // Never
    dialog,             // close cross top right
    disconnected,       // Reload Game
    surrender_confirm,  // Okay
};

// The pop-ups: what comes up by itself over the village and is closed by
// its own button (the game's counts of pop-ups shown, closed and gone).
inline bool is_popup(Overlay o) { return o == Overlay::advert || o == Overlay::rating || o == Overlay::dialog; }

enum class Terrain { grass, inside, forest, water, off_map };

enum class Resource { gold, elixir, dark };

struct Loot {
    long long gold = 0;
    long long elixir = 0;
    long long dark = 0;
    friend bool operator==(const Loot&, const Loot&) = default;
};

// One slot of the battle's troop bar.
struct BarSlot {
    enum class Kind { empty, castle, troop, hero, spell };
    Kind kind = Kind::empty;
    int unit_type = 0;  // which troop, hero or spell: picks the icon
    int count = 0;      // units left to release (heroes and the castle: 1 or 0)
    bool ability_used = false;  // heroes
};

// A troop request in the clan chat.
struct ClanRequest {
    int id = 0;
    int troops = 0;        // housing space asked
    std::string player;    // shown beside the request
};

struct EnemyBase {
    std::uint64_t look_seed = 0;      // everything drawn but not ruled (buildings, decorations)
    cv::Point2d centre;               // map point of the base's middle, near (0, 0)
    std::vector<cv::Point2d> red_line;  // closed polygon around the base, map units
    // Beyond the line, per side (0 right, 1 down, 2 left, 3 up on screen):
    // grass, forest or water, and how far beyond the line it begins (map units).
    std::array<Terrain, 4> side{Terrain::grass, Terrain::grass, Terrain::grass, Terrain::grass};
    std::array<double, 4> side_gap{};
    Loot offered;                     // loot on offer, shown while scouting
    int town_hall = 10;
};

// A released unit on the battle map.
struct Unit {
    cv::Point2d at;       // map point where it landed
    int slot = 0;         // bar slot it came from
    double released = 0;  // clock time
    double dies = 0;      // clock time at which it falls
};

struct BattleState {
    EnemyBase base;
    double opened_at = 0;        // clock time the scouting screen appeared
    double red_line_at = 0;      // the red line shows from this time on
    double zoom = 1.0;           // 1 = widest; a battle opens zoomed in
    double zoom_min = 1.0;
    int selected_slot = -1;      // bar slot selected, -1 none
    std::vector<BarSlot> bar;    // BAR_SLOTS entries
    std::vector<Unit> units;
    double started_at = -1;      // first unit released (-1: still scouting)
    double ends_at = 0;          // battle timer
    double destruction = 0;      // percent 0..100
    int stars = 0;
    bool castle_released = false;
};

struct ResultState {
    Loot won;
    int stars = 0;
    double destruction = 0;
};

// The builder list: item labels top to bottom; the wall row is the one whose
// label is "Wall". The scroll offset is in pixels at the calibration width
// and eases toward its target after each wheel notch.
struct BuilderList {
    std::vector<std::string> items;
    double scroll = 0;
    double scroll_target = 0;
    double max_scroll = 0;
};

struct Wall {
    int level = 1;
    bool lone = false;   // a lone wall has no Select Row
};

struct Village {
    Loot resources;
    Loot capacity;
    long long gems = 0;
    int town_hall = 10;
    int wall_cap = 11;               // highest wall level the Town Hall allows
    std::vector<Wall> walls;
    double pan_x = 0, pan_y = 0;     // camera offset of the village (fractions), it drifts
    double zoom = 1.0;
    int selected_building = -1;      // building menu: index into layout's buildings
    int selected_wall = -1;          // wall menu and upgrade dialog
    Resource upgrade_with = Resource::gold;  // upgrade dialog
    long long upgrade_cost = 0;      // next level of the selected wall or building, in gold or elixir
    // The two signs of the dialog of a wall at its highest level: the red
    // Town Hall note and a grey Confirm. A scenario may leave one out.
    bool maxed_note = true;
    bool maxed_confirm_grey = true;
    // The wall menu's two Upgrade buttons; a scenario may withhold one (a
    // wall that offers one resource only).
    bool gold_upgrade_shown = true;
    bool elixir_upgrade_shown = true;
};

struct GameState {
    bool running = true;             // false while crashed or closed
    Screen screen = Screen::loading;
    Screen under = Screen::village;  // the screen a purchase screen or menu returns to
    std::vector<Overlay> overlays;   // topmost last
    double now = 0;                  // clock time of this state
    double screen_since = 0;
    double loading_until = 0;
    double clouds_until = 0;

    Village village;
    BuilderList builder;
    std::vector<ClanRequest> requests;
    BattleState battle;
    ResultState result;
    bool army_ready = true;          // army trained; refills after the training time
    double army_ready_at = 0;

    // Look: noise differs capture to capture; animation phases run on the clock.
    std::uint64_t frame_seed = 0;
    bool noise = true;
    bool animate = true;             // pulsing button, drifting village (off for template cutting)
    double pulse = 0;                // 0..1 brightness phase of the village's Attack! button
    // Captures of the scouting or battle screen still to come with the End
    // Battle / Surrender button drawn faded, so its match misses (a scenario
    // sets it). A state copy handed to the renderer with a count above 0
    // draws the faded button.
    int battle_button_fades = 0;
};

// Map <-> screen for a battle at `zoom` on a client area of `size`: the zoom
// is about the screen's centre; map (0, 0) is the screen's centre.
cv::Point2d to_screen(const BattleState& b, cv::Point2d map, cv::Size size);  // fractions
cv::Point2d to_map(const BattleState& b, cv::Point2d screen, cv::Size size);  // from fractions

// What lies under a map point: inside the red line, grass, forest or water
// beyond it, or beyond the map's edge.
Terrain terrain_at(const EnemyBase& base, cv::Point2d map);

// Whether a map point lies inside the red line polygon.
bool inside_red_line(const EnemyBase& base, cv::Point2d map);

}  // namespace sim
