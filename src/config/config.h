// The process-wide configuration table: every tunable of the program with its
// default. Booleans and numbers are atomic and the settings' texts are read
// and written whole under a lock, so the dashboard may change them while the
// worker runs and a reader never sees a torn value; the other texts, points,
// regions and lists are fixed once the table is filled at start.
//
// Read a key directly (`config::cfg.MATCH_THRESHOLD`); the settings file and
// the dashboard reach the settings through their declarations (`setting::`,
// `SETTINGS`), and any scalar key by name (`get`, `set`).
#pragma once

#include <array>
#include <atomic>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace config {

// A point in fractions of the frame's width and height.
struct PointF {
    double x = 0.0;
    double y = 0.0;
    friend bool operator==(const PointF&, const PointF&) = default;
};

// A region (x1, y1, x2, y2) in fractions of the frame's width and height.
struct RegionF {
    double x1 = 0.0;
    double y1 = 0.0;
    double x2 = 0.0;
    double y2 = 0.0;
    friend bool operator==(const RegionF&, const RegionF&) = default;
};

struct SizeI {
    int width = 0;
    int height = 0;
    friend bool operator==(const SizeI&, const SizeI&) = default;
};

// The size of the game area at which the templates are cut: the default of
// CALIBRATION_SIZE, and the size at which the simulated game draws the
// screens its templates come from and opens its window.
inline constexpr SizeI CALIBRATION{1299, 731};

// The kinds a key's value may have.
using Value = std::variant<bool, long long, double, std::string, PointF, RegionF,
                           std::vector<double>, std::vector<PointF>,
                           std::vector<std::string>, SizeI>;

enum class Kind { boolean, integer, real, text, point, region, reals, points, texts, size };

// The fixed ring of fall-back deploy points around the screen's edge.
std::vector<PointF> default_deploy_ring();

// Whether a text is a time of day "HH:MM" (00:00 to 23:59, two digits each).
bool is_clock_time(std::string_view text);
// Whether a text is empty (off) or starts as an http or https address.
bool is_web_address_or_empty(std::string_view text);

// The settings: the keys the user edits in the dashboard and settings.json
// keeps, in the file's order. Each is declared here and nowhere else:
//   FLAG(key, default)                         a boolean, edited by a check button
//   NUMBER(key, type, default, lowest, highest) a number, edited by a number box
//   TEXT(key, default, accepts)                a text, edited by a text box
// The range of a number is what its box allows; the loader holds a value
// read from the file to it as well. A text is taken only when `accepts` it.
// The table's members, the by-name access, `setting::`, `SETTINGS` and
// `FIELDS` are all made from this one list.
#define KELVARO_SETTINGS(FLAG, NUMBER, TEXT)                  \
    FLAG(ENABLE_DONATE, true)                                 \
    FLAG(ENABLE_WALLS, true)                                  \
    FLAG(ENABLE_ATTACK, true)                                 \
    FLAG(WALL_USE_GOLD, true)                                 \
    FLAG(WALL_USE_ELIXIR, true)                               \
    NUMBER(ATTACK_WAIT_MIN, double, 10.0, 10.0, 30.0)         \
    NUMBER(ATTACK_WAIT_MAX, double, 30.0, 10.0, 30.0)         \
    FLAG(RESTART_ENABLED, false)                              \
    NUMBER(RESTART_EVERY_MIN, double, 120.0, 5.0, 1440.0)     \
    NUMBER(BREAK_MIN, double, 5.0, 1.0, 120.0)                \
    FLAG(LOOT_FILTER_ENABLED, false)                          \
    FLAG(LOOT_FILTER_GOLD, true)                              \
    FLAG(LOOT_FILTER_ELIXIR, true)                            \
    FLAG(LOOT_FILTER_DARK, false)                             \
    NUMBER(LOOT_MIN_GOLD, long long, 500000, 0, 20000000)     \
    NUMBER(LOOT_MIN_ELIXIR, long long, 500000, 0, 20000000)   \
    NUMBER(LOOT_MIN_DARK, long long, 5000, 0, 20000000)       \
    FLAG(LOOT_DEBUG, false)                                   \
    FLAG(DEPLOY_ALL_SLOTS, false)                             \
    FLAG(USE_REINFORCEMENTS, false)                           \
    FLAG(USE_HEROES, false)                                   \
    FLAG(PLAY_HOURS_ENABLED, false)                           \
    TEXT(PLAY_START, "08:00", is_clock_time)                  \
    TEXT(PLAY_END, "23:00", is_clock_time)                    \
    TEXT(WEBHOOK_URL, "", is_web_address_or_empty)            \
    NUMBER(STUCK_ALERT_MIN, double, 15.0, 1.0, 1440.0)

// A text the dashboard may change while the worker reads it: read and
// written whole, under a lock, like the atomics beside it.
class SharedText {
public:
    SharedText() = default;
    explicit SharedText(std::string_view text) : text_(text) {}
    std::string load() const {
        std::lock_guard lock(mutex_);
        return text_;
    }
    void store(std::string text) {
        std::lock_guard lock(mutex_);
        text_ = std::move(text);
    }

private:
    mutable std::mutex mutex_;
    std::string text_;
};

struct Table {
    // The settings, as KELVARO_SETTINGS declares them.
#define KELVARO_FLAG_MEMBER(key, fallback) std::atomic<bool> key{fallback};
#define KELVARO_NUMBER_MEMBER(key, type, fallback, lowest, highest) std::atomic<type> key{fallback};
#define KELVARO_TEXT_MEMBER(key, fallback, accepts) SharedText key{fallback};
    KELVARO_SETTINGS(KELVARO_FLAG_MEMBER, KELVARO_NUMBER_MEMBER, KELVARO_TEXT_MEMBER)
#undef KELVARO_FLAG_MEMBER
#undef KELVARO_NUMBER_MEMBER
#undef KELVARO_TEXT_MEMBER

    // General keys.
    std::string VERSION = "1.3.0";
    std::string WINDOW_TITLE = "Clash of Clans";
    std::string UPDATE_SERVER;     // set at build time
    std::string TEMPLATES_DIR;     // "templates" under the resource root
    std::string USER_TEMPLATES_DIR;  // "templates" in the base directory: sets cut by calibration
    std::string STATS_FILE;        // "stats.json" in the base directory
    std::string LOG_FILE;          // "kelvaro.log" in the base directory
    std::string HISTORY_FILE;      // "history.json" in the base directory
    std::string SESSION_LOG_DIR;   // "logs" in the base directory

    // Runner.
    std::atomic<double> IDLE_LOOP_DELAY{5.0};

    // Input.
    std::string INPUT_MODE = "background";
    std::atomic<double> DELAY_MIN{0.4};
    std::atomic<double> DELAY_MAX{1.2};
    std::atomic<long long> CLICK_JITTER_PX{4};

    // Template matching.
    std::atomic<double> MATCH_THRESHOLD{0.85};
    SizeI CALIBRATION_SIZE{CALIBRATION};

    // Screen state.
    PointF QUIT_CANCEL_F{0.408, 0.618};

    // Attack search and loot filter.
    std::atomic<long long> MAX_NEXT_SKIPS{25};
    PointF NEXT_BUTTON_F{0.928, 0.77};
    RegionF LOOT_REGION_GOLD{0.037, 0.109, 0.15, 0.149};
    RegionF LOOT_REGION_ELIXIR{0.037, 0.155, 0.15, 0.194};
    RegionF LOOT_REGION_DARK{0.037, 0.2, 0.15, 0.239};

    // Troop deployment.
    std::atomic<double> DEPLOY_BAR_YF{0.922};
    std::vector<double> TROOP_SLOTS_XF{0.168};
    std::atomic<long long> ZOOM_OUT_STEPS{20};
    std::atomic<double> READY_TIMEOUT{2.5};
    std::atomic<bool> REDLINE_DETECT{true};
    std::atomic<long long> GRASS_POINT_RADIUS{9};
    std::atomic<double> GRASS_POINT_MIN_FRAC{0.3};
    std::atomic<long long> MIN_GRASS_POINTS{12};
    std::vector<PointF> DEPLOY_RING_F = default_deploy_ring();
    std::atomic<long long> DEPLOY_SWEEPS{8};
    std::atomic<double> DEPLOY_BAR_X0{0.13};
    std::atomic<double> DEPLOY_BAR_X1{0.78};
    std::atomic<double> DEPLOY_BAR_STEP{0.0375};
    std::atomic<double> DEPLOY_MAX_SECONDS{40.0};
    std::atomic<double> DEPLOY_CLICK_DELAY{0.03};
    std::atomic<double> SLOT_ICON_Y1F{0.905};
    std::atomic<double> SLOT_ICON_Y2F{0.965};
    std::atomic<double> SLOT_ICON_HALF_WF{0.022};
    std::atomic<double> SLOT_EMPTY_SAT{60.0};
    std::atomic<double> SLOT_DONE_FRAC{0.55};

    // Heroes, end of battle, attack run.
    std::vector<std::string> HERO_KEYS{"Q", "W", "E", "R"};
    std::vector<double> HERO_SLOTS_XF{0.295, 0.325, 0.355, 0.385, 0.415, 0.445, 0.475, 0.505};
    std::string REINFORCE_KEY = "Z";
    PointF SURRENDER_BTN_F{0.059, 0.786};
    PointF SURRENDER_OKAY_F{0.59, 0.621};
    RegionF RESULT_LOOT_GOLD{0.427, 0.417, 0.558, 0.472};
    RegionF RESULT_LOOT_ELIXIR{0.427, 0.479, 0.558, 0.534};
    RegionF RESULT_LOOT_DARK{0.427, 0.542, 0.558, 0.596};
    PointF RETURN_HOME_BTN_F{0.499, 0.857};

    // Wall screen guards and wall row.
    RegionF HOME_ATTACK_ROI{0.0, 0.84, 0.16, 1.0};
    RegionF GOLD_PASS_ROI{0.34, 0.58, 0.62, 0.7};
    RegionF SHOP_OFFERS_ROI{0.4, 0.12, 0.6, 0.24};
    RegionF WALL_BUTTON_ROI{0.3, 0.75, 0.8, 0.87};
    RegionF WALL_MENU_ROI{0.28, 0.74, 0.75, 0.88};
    PointF WALL_BUILDER_ICON_F{0.499, 0.048};
    RegionF WALL_BUILDER_MENU_ROI{0.44, 0.07, 0.56, 0.16};
    std::atomic<double> WALL_BUILDER_MENU_THRESHOLD{0.5};
    RegionF WALL_ROW_ROI{0.38, 0.12, 0.6, 0.62};
    std::atomic<double> WALL_ROW_THRESHOLD{0.62};
    std::atomic<long long> WALL_BUILDER_SCROLL_TRIES{12};
    std::atomic<long long> WALL_BUILDER_SCROLL_CLICKS{1};

    // Wall upgrades.
    std::atomic<long long> WALL_MAX_UPGRADES_PER_CYCLE{12};
    std::atomic<long long> WALL_UPGRADE_BURST{1};
    PointF WALL_CONFIRM_F{0.699, 0.869};
    RegionF WALL_CONFIRM_REGION_F{0.665, 0.825, 0.735, 0.895};
    std::atomic<double> WALL_CONFIRM_GREEN_MIN{0.4};
    std::vector<PointF> GOLD_PASS_CLOSE_F{{0.871, 0.114}, {0.883, 0.068}, {0.967, 0.062}};
    PointF WALL_CLOSE_GRASS_F{0.362, 0.609};
    std::atomic<double> WALL_COOLDOWN_MIN{10.0};
};

// The one table of the process. Never destroyed: a worker thread may still
// read it while the process ends.
extern Table& cfg;

// A boolean setting: its key and its member of the table.
struct FlagSetting {
    std::string_view key;
    std::atomic<bool> Table::*member;
};

// A number setting: its key, its member of the table and the range
// [lowest, highest] its dashboard box allows.
template <class T>
struct NumberSetting {
    std::string_view key;
    std::atomic<T> Table::*member;
    T lowest;
    T highest;
    constexpr bool holds(T value) const { return lowest <= value && value <= highest; }
};

// A text setting: its key, its member of the table and what it accepts.
struct TextSetting {
    std::string_view key;
    SharedText Table::*member;
    bool (*accepts)(std::string_view);
    bool holds(std::string_view text) const { return accepts(text); }
};

using Setting = std::variant<FlagSetting, NumberSetting<long long>, NumberSetting<double>, TextSetting>;

// Each setting's declaration by its key (`setting::ATTACK_WAIT_MAX.highest`),
// so that a mistyped key does not compile.
namespace setting {
#define KELVARO_FLAG_SETTING(key, fallback) inline constexpr FlagSetting key{#key, &Table::key};
#define KELVARO_NUMBER_SETTING(key, type, fallback, lowest, highest)       \
    inline constexpr NumberSetting<type> key{#key, &Table::key, lowest, highest}; \
    static_assert(key.holds(fallback), "the default of " #key " lies outside its range");
#define KELVARO_TEXT_SETTING(key, fallback, accepts) inline constexpr TextSetting key{#key, &Table::key, &accepts};
KELVARO_SETTINGS(KELVARO_FLAG_SETTING, KELVARO_NUMBER_SETTING, KELVARO_TEXT_SETTING)
#undef KELVARO_FLAG_SETTING
#undef KELVARO_NUMBER_SETTING
#undef KELVARO_TEXT_SETTING
}  // namespace setting

// Every setting in the file's order.
inline constexpr std::array SETTINGS{
#define KELVARO_SETTING_ROW(key, ...) Setting{setting::key},
    KELVARO_SETTINGS(KELVARO_SETTING_ROW, KELVARO_SETTING_ROW, KELVARO_SETTING_ROW)
#undef KELVARO_SETTING_ROW
};

constexpr std::string_view key_of(const Setting& s) {
    return std::visit([](const auto& one) { return one.key; }, s);
}

// The settings' keys, in the file's order.
inline constexpr std::array FIELDS = [] {
    std::array<std::string_view, SETTINGS.size()> keys{};
    for (std::size_t i = 0; i < SETTINGS.size(); ++i) keys[i] = key_of(SETTINGS[i]);
    return keys;
}();

// Restores every key to its default and computes the path keys from the base
// directory (the executable's folder, where writable files go) and the
// resource root (where templates and assets are read). Call before any other
// thread touches the table; tests call it to point the paths at a temporary
// folder.
void reset(const std::filesystem::path& base_dir, const std::filesystem::path& resource_root);

// The base directory and resource root given to the latest `reset`.
std::filesystem::path base_dir();
std::filesystem::path resource_root();

// `rel` joined to the resource root (read-only resources) or to the base
// directory (writable files).
std::filesystem::path resource_path(const std::filesystem::path& rel);
std::filesystem::path data_path(const std::filesystem::path& rel);

// The path keys (TEMPLATES_DIR, STATS_FILE...) hold their path as UTF-8.
// `path.string()` would not do: on Windows it converts through the narrow
// code page, which cannot spell a folder name such as "Łódź" on a Portuguese
// system, and the narrow constructor of a path reads text the same way.
// `path_text` is the key's text for a path; `as_path` the path of a key's
// text, to open files through (wide on Windows).
std::string path_text(const std::filesystem::path& path);
std::filesystem::path as_path(std::string_view utf8);

// The kind of a key, or nothing for an unknown name.
std::optional<Kind> kind_of(std::string_view key);

// The current value of a key by name, or nothing for an unknown name.
std::optional<Value> get(std::string_view key);

// Writes a boolean, number or text setting by name. The value must be of the
// key's kind, except that an integer key also takes a real with no fractional
// part and a real key takes an integer. Returns false (and changes nothing)
// for an unknown key, a key fixed after start, or a value of another kind.
bool set(std::string_view key, const Value& value);

}  // namespace config
