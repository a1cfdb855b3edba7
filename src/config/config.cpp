#include "config/config.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>

#ifndef KELVARO_UPDATE_SERVER
#define KELVARO_UPDATE_SERVER "https://updates.kelvaro.invalid"
#endif

namespace config {

Table& cfg = *new Table;

namespace {

// A key: its name and the table member that holds it.
struct Entry {
    using Member = std::variant<std::atomic<bool> Table::*, std::atomic<long long> Table::*,
                                std::atomic<double> Table::*, SharedText Table::*, std::string Table::*,
                                PointF Table::*, RegionF Table::*, std::vector<double> Table::*,
                                std::vector<PointF> Table::*, std::vector<std::string> Table::*,
                                SizeI Table::*>;
    std::string_view name;
    Member member;
};

#define KEY(name) Entry{#name, &Table::name}

const std::vector<Entry>& entries() {
    static const std::vector<Entry> all = {
#define SETTING_KEY(name, ...) KEY(name),
        KELVARO_SETTINGS(SETTING_KEY, SETTING_KEY, SETTING_KEY)
#undef SETTING_KEY
        KEY(VERSION), KEY(WINDOW_TITLE), KEY(UPDATE_SERVER), KEY(TEMPLATES_DIR), KEY(USER_TEMPLATES_DIR),
        KEY(STATS_FILE), KEY(LOG_FILE), KEY(HISTORY_FILE), KEY(SESSION_LOG_DIR),
        KEY(IDLE_LOOP_DELAY),
        KEY(INPUT_MODE), KEY(DELAY_MIN), KEY(DELAY_MAX), KEY(CLICK_JITTER_PX),
        KEY(MATCH_THRESHOLD), KEY(CALIBRATION_SIZE), KEY(QUIT_CANCEL_F),
        KEY(MAX_NEXT_SKIPS), KEY(NEXT_BUTTON_F), KEY(LOOT_REGION_GOLD), KEY(LOOT_REGION_ELIXIR),
        KEY(LOOT_REGION_DARK),
        KEY(DEPLOY_BAR_YF), KEY(TROOP_SLOTS_XF), KEY(ZOOM_OUT_STEPS), KEY(READY_TIMEOUT),
        KEY(REDLINE_DETECT), KEY(GRASS_POINT_RADIUS), KEY(GRASS_POINT_MIN_FRAC),
        KEY(MIN_GRASS_POINTS), KEY(DEPLOY_RING_F), KEY(DEPLOY_SWEEPS),
        KEY(DEPLOY_BAR_X0), KEY(DEPLOY_BAR_X1), KEY(DEPLOY_BAR_STEP), KEY(DEPLOY_MAX_SECONDS),
        KEY(DEPLOY_CLICK_DELAY), KEY(SLOT_ICON_Y1F), KEY(SLOT_ICON_Y2F), KEY(SLOT_ICON_HALF_WF),
        KEY(SLOT_EMPTY_SAT), KEY(SLOT_DONE_FRAC),
        KEY(HERO_KEYS), KEY(HERO_SLOTS_XF), KEY(REINFORCE_KEY), KEY(SURRENDER_BTN_F),
        KEY(SURRENDER_OKAY_F), KEY(RESULT_LOOT_GOLD), KEY(RESULT_LOOT_ELIXIR),
        KEY(RESULT_LOOT_DARK), KEY(RETURN_HOME_BTN_F),
        KEY(HOME_ATTACK_ROI), KEY(GOLD_PASS_ROI), KEY(SHOP_OFFERS_ROI), KEY(WALL_BUTTON_ROI),
        KEY(WALL_MENU_ROI), KEY(WALL_BUILDER_ICON_F), KEY(WALL_BUILDER_MENU_ROI),
        KEY(WALL_BUILDER_MENU_THRESHOLD), KEY(WALL_ROW_ROI), KEY(WALL_ROW_THRESHOLD),
        KEY(WALL_BUILDER_SCROLL_TRIES), KEY(WALL_BUILDER_SCROLL_CLICKS),
        KEY(WALL_MAX_UPGRADES_PER_CYCLE), KEY(WALL_UPGRADE_BURST), KEY(WALL_CONFIRM_F), KEY(WALL_CONFIRM_REGION_F),
        KEY(WALL_CONFIRM_GREEN_MIN), KEY(GOLD_PASS_CLOSE_F), KEY(WALL_CLOSE_GRASS_F),
        KEY(WALL_COOLDOWN_MIN),
    };
    return all;
}

#undef KEY

const Entry* find_entry(std::string_view key) {
    const auto& all = entries();
    auto it = std::find_if(all.begin(), all.end(), [&](const Entry& e) { return e.name == key; });
    return it == all.end() ? nullptr : &*it;
}

}  // namespace

bool is_clock_time(std::string_view text) {
    const auto digit = [&](std::size_t i) { return text[i] >= '0' && text[i] <= '9'; };
    if (text.size() != 5 || text[2] != ':' || !digit(0) || !digit(1) || !digit(3) || !digit(4)) return false;
    const int hours = (text[0] - '0') * 10 + (text[1] - '0');
    const int minutes = (text[3] - '0') * 10 + (text[4] - '0');
    return hours < 24 && minutes < 60;
}

bool is_web_address_or_empty(std::string_view text) {
    return text.empty() || text.starts_with("https://") || text.starts_with("http://");
}

std::vector<PointF> default_deploy_ring() {
    const std::vector<double> side_ys_high{0.034, 0.107, 0.18, 0.253, 0.327, 0.4, 0.473, 0.546};
    const std::vector<double> side_ys_low{0.619, 0.68, 0.74};
    const std::vector<double> top_xs{0.244, 0.327, 0.411, 0.495, 0.578, 0.662, 0.746};
    const std::vector<double> bot_xs_mid{0.22, 0.306, 0.39, 0.474, 0.558, 0.641, 0.72};
    const std::vector<double> bot_xs_low{0.306, 0.39, 0.474, 0.558, 0.641, 0.7, 0.78};

    std::vector<double> side_ys_all = side_ys_high;
    side_ys_all.insert(side_ys_all.end(), side_ys_low.begin(), side_ys_low.end());

    std::vector<PointF> ring;
    auto column = [&](double fx, const std::vector<double>& ys) {
        for (double fy : ys) ring.push_back({fx, fy});
    };
    auto row = [&](double fy, const std::vector<double>& xs) {
        for (double fx : xs) ring.push_back({fx, fy});
    };
    column(0.014, side_ys_high);
    column(0.076, side_ys_high);
    column(0.139, side_ys_all);
    column(0.934, side_ys_high);
    column(0.809, side_ys_all);
    column(0.871, side_ys_all);
    row(0.02, top_xs);
    row(0.066, top_xs);
    row(0.72, bot_xs_mid);
    row(0.807, bot_xs_low);
    return ring;
}

namespace {

std::filesystem::path g_base_dir = ".";
std::filesystem::path g_resource_root = ".";

template <class> inline constexpr bool always_false = false;

}  // namespace

void reset(const std::filesystem::path& base, const std::filesystem::path& resources) {
    static const Table defaults;
    for (const Entry& e : entries()) {
        std::visit(
            [](auto member) {
                using T = std::remove_reference_t<decltype(cfg.*member)>;
                if constexpr (requires(T& t) { t.load(); }) {
                    (cfg.*member).store((defaults.*member).load());
                } else {
                    cfg.*member = defaults.*member;
                }
            },
            e.member);
    }
    g_base_dir = base;
    g_resource_root = resources;
    cfg.UPDATE_SERVER = KELVARO_UPDATE_SERVER;
    cfg.TEMPLATES_DIR = path_text(resource_path("templates"));
    cfg.USER_TEMPLATES_DIR = path_text(data_path("templates"));
    cfg.STATS_FILE = path_text(data_path("stats.json"));
    cfg.LOG_FILE = path_text(data_path("kelvaro.log"));
    cfg.HISTORY_FILE = path_text(data_path("history.json"));
    cfg.SESSION_LOG_DIR = path_text(data_path("logs"));
}

std::string path_text(const std::filesystem::path& path) {
    const std::u8string utf8 = path.u8string();
    return {utf8.begin(), utf8.end()};
}

std::filesystem::path as_path(std::string_view utf8) {
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

std::filesystem::path base_dir() { return g_base_dir; }
std::filesystem::path resource_root() { return g_resource_root; }

std::filesystem::path resource_path(const std::filesystem::path& rel) { return g_resource_root / rel; }
std::filesystem::path data_path(const std::filesystem::path& rel) { return g_base_dir / rel; }

std::optional<Kind> kind_of(std::string_view key) {
    const Entry* e = find_entry(key);
    if (!e) return std::nullopt;
    return std::visit(
        [](auto member) -> Kind {
            using T = std::remove_reference_t<decltype(cfg.*member)>;
            if constexpr (std::is_same_v<T, std::atomic<bool>>) return Kind::boolean;
            else if constexpr (std::is_same_v<T, std::atomic<long long>>) return Kind::integer;
            else if constexpr (std::is_same_v<T, std::atomic<double>>) return Kind::real;
            else if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, SharedText>) return Kind::text;
            else if constexpr (std::is_same_v<T, PointF>) return Kind::point;
            else if constexpr (std::is_same_v<T, RegionF>) return Kind::region;
            else if constexpr (std::is_same_v<T, std::vector<double>>) return Kind::reals;
            else if constexpr (std::is_same_v<T, std::vector<PointF>>) return Kind::points;
            else if constexpr (std::is_same_v<T, std::vector<std::string>>) return Kind::texts;
            else if constexpr (std::is_same_v<T, SizeI>) return Kind::size;
            else static_assert(always_false<T>);
        },
        e->member);
}

std::optional<Value> get(std::string_view key) {
    const Entry* e = find_entry(key);
    if (!e) return std::nullopt;
    return std::visit(
        [](auto member) -> Value {
            const auto& field = cfg.*member;
            if constexpr (requires { field.load(); }) return Value{field.load()};
            else return Value{field};
        },
        e->member);
}

bool set(std::string_view key, const Value& value) {
    const Entry* e = find_entry(key);
    if (!e) return false;
    return std::visit(
        [&](auto member) -> bool {
            auto& field = cfg.*member;
            using T = std::remove_reference_t<decltype(field)>;
            if constexpr (std::is_same_v<T, std::atomic<bool>>) {
                if (const bool* b = std::get_if<bool>(&value)) { field.store(*b); return true; }
                return false;
            } else if constexpr (std::is_same_v<T, std::atomic<long long>>) {
                if (const long long* i = std::get_if<long long>(&value)) { field.store(*i); return true; }
                if (const double* d = std::get_if<double>(&value)) {
                    // A whole number written as 10.0 is still an integer.
                    constexpr double limit = 9.2e18;
                    if (std::isfinite(*d) && std::trunc(*d) == *d && std::fabs(*d) < limit) {
                        field.store(static_cast<long long>(*d));
                        return true;
                    }
                }
                return false;
            } else if constexpr (std::is_same_v<T, std::atomic<double>>) {
                if (const double* d = std::get_if<double>(&value)) { field.store(*d); return true; }
                if (const long long* i = std::get_if<long long>(&value)) {
                    field.store(static_cast<double>(*i));
                    return true;
                }
                return false;
            } else if constexpr (std::is_same_v<T, SharedText>) {
                if (const std::string* t = std::get_if<std::string>(&value)) { field.store(*t); return true; }
                return false;
            } else {
                return false;  // fixed after start
            }
        },
        e->member);
}

}  // namespace config
