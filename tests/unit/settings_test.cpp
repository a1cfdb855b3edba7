#include "core/settings.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <set>

#include "config/config.h"
#include "core/files.h"
#include "core/log.h"
#include "support/temp_dir.h"

namespace {

using test_support::TempDataDir;

void write_settings(const std::string& text) {
    std::ofstream(config::data_path("settings.json"), std::ios::binary) << text;
}

std::string read_settings() { return core::files::read_all(config::data_path("settings.json")).value_or(""); }

// Every persisted key's current value, for comparing whole tables.
std::vector<config::Value> persisted_values() {
    std::vector<config::Value> values;
    for (auto key : config::FIELDS) values.push_back(*config::get(key));
    return values;
}

const char* const DEFAULT_FILE =
    "{\n"
    "  \"ENABLE_DONATE\": true,\n"
    "  \"ENABLE_WALLS\": true,\n"
    "  \"ENABLE_ATTACK\": true,\n"
    "  \"WALL_USE_GOLD\": true,\n"
    "  \"WALL_USE_ELIXIR\": true,\n"
    "  \"ATTACK_WAIT_MIN\": 10.0,\n"
    "  \"ATTACK_WAIT_MAX\": 30.0,\n"
    "  \"RESTART_ENABLED\": false,\n"
    "  \"RESTART_EVERY_MIN\": 120.0,\n"
    "  \"BREAK_MIN\": 5.0,\n"
    "  \"LOOT_FILTER_ENABLED\": false,\n"
    "  \"LOOT_FILTER_GOLD\": true,\n"
    "  \"LOOT_FILTER_ELIXIR\": true,\n"
    "  \"LOOT_FILTER_DARK\": false,\n"
    "  \"LOOT_MIN_GOLD\": 500000,\n"
    "  \"LOOT_MIN_ELIXIR\": 500000,\n"
    "  \"LOOT_MIN_DARK\": 5000,\n"
    "  \"LOOT_DEBUG\": false,\n"
    "  \"DEPLOY_ALL_SLOTS\": false,\n"
    "  \"USE_REINFORCEMENTS\": false,\n"
    "  \"USE_HEROES\": false,\n"
    "  \"PLAY_HOURS_ENABLED\": false,\n"
    "  \"PLAY_START\": \"08:00\",\n"
    "  \"PLAY_END\": \"23:00\",\n"
    "  \"WEBHOOK_URL\": \"\",\n"
    "  \"STUCK_ALERT_MIN\": 15.0\n"
    "}\n";

TEST(SettingsTest, MissingFileLoadsNothingAndCreatesNothing) {
    TempDataDir dir;
    const auto defaults = persisted_values();
    EXPECT_FALSE(core::settings::load());
    EXPECT_EQ(persisted_values(), defaults);
    EXPECT_FALSE(std::filesystem::exists(config::data_path("settings.json")));
}

TEST(SettingsTest, SaveWritesTheExactLayoutAndTheSameFileTwice) {
    TempDataDir dir;
    ASSERT_TRUE(core::settings::save());
    const std::string first = read_settings();
    EXPECT_EQ(first, DEFAULT_FILE);
    ASSERT_TRUE(core::settings::save());
    EXPECT_EQ(read_settings(), first);
}

TEST(SettingsTest, LoadTakesKnownMembersAsTheyStand) {
    TempDataDir dir;
    write_settings(R"({
      "ENABLE_ATTACK": false,
      "ATTACK_WAIT_MIN": 15,
      "ATTACK_WAIT_MAX": 12.5,
      "LOOT_MIN_GOLD": 700000.0,
      "LOOT_MIN_DARK": 42,
      "NOT_A_SETTING": 3,
      "IDLE_LOOP_DELAY": 1.0
    })");
    ASSERT_TRUE(core::settings::load());
    EXPECT_FALSE(config::cfg.ENABLE_ATTACK);
    EXPECT_DOUBLE_EQ(config::cfg.ATTACK_WAIT_MIN, 15.0);  // an integer into a real key
    EXPECT_DOUBLE_EQ(config::cfg.ATTACK_WAIT_MAX, 12.5);
    EXPECT_EQ(config::cfg.LOOT_MIN_GOLD, 700000);       // "700000.0" reads as the integer
    EXPECT_EQ(config::cfg.LOOT_MIN_DARK, 42);
    EXPECT_DOUBLE_EQ(config::cfg.IDLE_LOOP_DELAY, 5.0);  // not a persisted key
    // The rest keep their defaults.
    EXPECT_TRUE(config::cfg.ENABLE_DONATE);
    EXPECT_EQ(config::cfg.LOOT_MIN_ELIXIR, 500000);
    EXPECT_DOUBLE_EQ(config::cfg.BREAK_MIN, 5.0);

    // The unknown member is not written back.
    ASSERT_TRUE(core::settings::save());
    EXPECT_EQ(read_settings().find("NOT_A_SETTING"), std::string::npos);
    EXPECT_NE(read_settings().find("  \"ATTACK_WAIT_MIN\": 15.0,\n"), std::string::npos);
}

// The texts: taken when their setting accepts them, else kept with a line
// that names the key and never the text (an address may hold a secret).
TEST(SettingsTest, TextsAreTakenOnlyWhenTheirSettingAcceptsThem) {
    TempDataDir dir;
    std::vector<std::string> lines;
    core::stats::_clear_listeners();
    core::stats::add_listener([&lines](const std::string& line) { lines.push_back(line.substr(11)); });
    write_settings(R"({
      "PLAY_START": "06:45",
      "PLAY_END": "7:00",
      "WEBHOOK_URL": "ftp://hooks.example/segredo",
      "STUCK_ALERT_MIN": 30
    })");
    ASSERT_TRUE(core::settings::load());
    EXPECT_EQ(config::cfg.PLAY_START.load(), "06:45");
    EXPECT_EQ(config::cfg.PLAY_END.load(), "23:00");
    EXPECT_EQ(config::cfg.WEBHOOK_URL.load(), "");
    EXPECT_DOUBLE_EQ(config::cfg.STUCK_ALERT_MIN, 30.0);
    EXPECT_EQ(lines, (std::vector<std::string>{"[CONFIG] PLAY_END inválido; mantido o valor atual",
                                               "[CONFIG] WEBHOOK_URL inválido; mantido o valor atual"}));

    write_settings(R"({"WEBHOOK_URL": "https://hooks.example/segredo?k=1", "PLAY_START": 800})");
    ASSERT_TRUE(core::settings::load());
    EXPECT_EQ(config::cfg.WEBHOOK_URL.load(), "https://hooks.example/segredo?k=1");
    EXPECT_EQ(config::cfg.PLAY_START.load(), "06:45");  // a number for a text: ignored
    core::stats::_clear_listeners();
}

TEST(SettingsTest, MembersOfAnotherJsonTypeAreIgnored) {
    TempDataDir dir;
    write_settings(R"({
      "ENABLE_DONATE": "false",
      "ENABLE_WALLS": 0,
      "ATTACK_WAIT_MIN": true,
      "ATTACK_WAIT_MAX": null,
      "LOOT_MIN_GOLD": 1.5,
      "LOOT_MIN_ELIXIR": 18446744073709551615,
      "LOOT_MIN_DARK": [1],
      "USE_HEROES": true
    })");
    const auto defaults = persisted_values();
    ASSERT_TRUE(core::settings::load());
    EXPECT_TRUE(config::cfg.USE_HEROES);  // the one member that fits
    config::cfg.USE_HEROES = false;
    EXPECT_EQ(persisted_values(), defaults);
}

// A number outside the range its dashboard box allows, as a hand-edited file
// may hold it, is held to that range with one log line naming the key; the
// range's own ends load as they stand, and a member that does not fit the
// key's type is still ignored, without a line.
TEST(SettingsTest, NumbersOutsideTheDashboardsRangeAreHeldToIt) {
    struct Case {
        const char* member;  // one member of the file
        const char* key;
        double loaded;
        const char* line;  // the log line, or nothing
    };
    const Case cases[] = {
        // Real keys.
        {R"("ATTACK_WAIT_MAX": 1e6)", "ATTACK_WAIT_MAX", 30.0,
         "[CONFIG] ATTACK_WAIT_MAX=1000000 fora do intervalo 10–30; usando 30"},
        {R"("ATTACK_WAIT_MIN": 5)", "ATTACK_WAIT_MIN", 10.0,
         "[CONFIG] ATTACK_WAIT_MIN=5 fora do intervalo 10–30; usando 10"},
        {R"("RESTART_EVERY_MIN": 0.5)", "RESTART_EVERY_MIN", 5.0,
         "[CONFIG] RESTART_EVERY_MIN=0.5 fora do intervalo 5–1440; usando 5"},
        {R"("RESTART_EVERY_MIN": 1440.25)", "RESTART_EVERY_MIN", 1440.0,
         "[CONFIG] RESTART_EVERY_MIN=1440.25 fora do intervalo 5–1440; usando 1440"},
        {R"("BREAK_MIN": 1.7976931348623157e308)", "BREAK_MIN", 120.0,
         "[CONFIG] BREAK_MIN=1.7976931348623157e+308 fora do intervalo 1–120; usando 120"},
        {R"("BREAK_MIN": -1e308)", "BREAK_MIN", 1.0, "[CONFIG] BREAK_MIN=-1e+308 fora do intervalo 1–120; usando 1"},
        {R"("BREAK_MIN": 18446744073709551615)", "BREAK_MIN", 120.0,
         "[CONFIG] BREAK_MIN=1.8446744073709552e+19 fora do intervalo 1–120; usando 120"},
        {R"("ATTACK_WAIT_MIN": 10)", "ATTACK_WAIT_MIN", 10.0, nullptr},
        {R"("ATTACK_WAIT_MAX": 30.0)", "ATTACK_WAIT_MAX", 30.0, nullptr},
        {R"("ATTACK_WAIT_MAX": "1e6")", "ATTACK_WAIT_MAX", 30.0, nullptr},  // a text: ignored
        // Whole-number keys.
        {R"("LOOT_MIN_GOLD": 30000000)", "LOOT_MIN_GOLD", 20000000.0,
         "[CONFIG] LOOT_MIN_GOLD=30000000 fora do intervalo 0–20000000; usando 20000000"},
        {R"("LOOT_MIN_DARK": -5)", "LOOT_MIN_DARK", 0.0,
         "[CONFIG] LOOT_MIN_DARK=-5 fora do intervalo 0–20000000; usando 0"},
        {R"("LOOT_MIN_ELIXIR": 9223372036854775807)", "LOOT_MIN_ELIXIR", 20000000.0,
         "[CONFIG] LOOT_MIN_ELIXIR=9223372036854775807 fora do intervalo 0–20000000; usando 20000000"},
        {R"("LOOT_MIN_GOLD": 2.5e7)", "LOOT_MIN_GOLD", 20000000.0,
         "[CONFIG] LOOT_MIN_GOLD=25000000 fora do intervalo 0–20000000; usando 20000000"},
        {R"("LOOT_MIN_GOLD": 0)", "LOOT_MIN_GOLD", 0.0, nullptr},
        {R"("LOOT_MIN_DARK": 20000000.0)", "LOOT_MIN_DARK", 20000000.0, nullptr},
        {R"("LOOT_MIN_GOLD": 1e30)", "LOOT_MIN_GOLD", 500000.0, nullptr},    // past the integers: ignored
        {R"("LOOT_MIN_GOLD": -0.5)", "LOOT_MIN_GOLD", 500000.0, nullptr},   // a fraction: ignored
        {R"("LOOT_MIN_DARK": false)", "LOOT_MIN_DARK", 5000.0, nullptr},    // a boolean: ignored
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.member);
        TempDataDir dir;
        std::vector<std::string> lines;
        core::stats::_clear_listeners();
        core::stats::add_listener([&lines](const std::string& line) { lines.push_back(line); });
        write_settings(std::string("{") + c.member + "}");
        EXPECT_TRUE(core::settings::load());
        core::stats::_clear_listeners();

        const config::Value value = *config::get(c.key);
        if (const auto* r = std::get_if<double>(&value)) EXPECT_EQ(*r, c.loaded);
        else EXPECT_EQ(std::get<long long>(value), static_cast<long long>(c.loaded));
        if (c.line) {
            ASSERT_EQ(lines.size(), 1u);
            EXPECT_EQ(lines[0].substr(lines[0].find("] ") + 2), c.line);
        } else {
            EXPECT_TRUE(lines.empty()) << lines.front();
        }
    }
}

// A number too large for a double is not JSON the reader takes: the whole
// file loads nothing, as any damaged file.
TEST(SettingsTest, ANumberPastADoubleLoadsNothing) {
    TempDataDir dir;
    write_settings(R"({"ENABLE_ATTACK": false, "ATTACK_WAIT_MAX": 1e400})");
    EXPECT_FALSE(core::settings::load());
    EXPECT_TRUE(config::cfg.ENABLE_ATTACK);
    EXPECT_DOUBLE_EQ(config::cfg.ATTACK_WAIT_MAX, 30.0);
}

TEST(SettingsTest, DamagedFilesLoadNothing) {
    const std::string cases[] = {
        "{\n  \"ENABLE_ATTACK\": false,\n  \"LOOT_MIN_GOLD\": 9",  // cut off mid-object
        "{\"ENABLE_ATTACK\": false, \"x\": \"\xff\xfe\"}",          // invalid UTF-8
        "[{\"ENABLE_ATTACK\": false}]",                              // not an object
        "false",
        "",
    };
    for (const std::string& text : cases) {
        TempDataDir dir;
        write_settings(text);
        EXPECT_FALSE(core::settings::load()) << text;
        EXPECT_TRUE(config::cfg.ENABLE_ATTACK) << text;
        EXPECT_EQ(config::cfg.LOOT_MIN_GOLD, 500000) << text;
    }
}

TEST(SettingsTest, SavedValuesLoadBackUnchanged) {
    TempDataDir dir;
    config::cfg.ENABLE_WALLS = false;
    config::cfg.RESTART_EVERY_MIN = 10.1 + 0.2;  // not representable in a short decimal
    config::cfg.LOOT_MIN_DARK = 20000000;
    ASSERT_TRUE(core::settings::save());
    const auto saved = persisted_values();

    config::reset(dir.path(), dir.path());
    ASSERT_TRUE(core::settings::load());
    EXPECT_EQ(persisted_values(), saved);
}

TEST(SettingsTest, AFailedSaveChangesNothingAndLeavesNoFileBehind) {
    struct Case {
        const char* name;
        // Makes the data folder (below `dir`) one that refuses the save.
        std::function<std::filesystem::path(const TempDataDir& dir)> refuse;
    };
    const Case cases[] = {
        // A folder below a regular file cannot exist, whoever runs the test:
        // not even the temporary can be made.
        {"no folder",
         [](const TempDataDir& dir) {
             std::ofstream(dir / "plain-file") << "x";
             return dir / "plain-file" / "sub";
         }},
        // The temporary is written, but cannot replace a folder that is not
        // empty standing under the file's name.
        {"rename refused",
         [](const TempDataDir& dir) {
             std::filesystem::create_directories(dir / "data" / "settings.json" / "inside");
             return dir / "data";
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDataDir dir;
        const std::filesystem::path data = c.refuse(dir);
        config::reset(data, dir.path());
        config::cfg.ENABLE_ATTACK = false;
        const auto before = persisted_values();
        std::set<std::filesystem::path> files_before;
        for (const auto& e : std::filesystem::recursive_directory_iterator(dir.path())) files_before.insert(e.path());

        EXPECT_FALSE(core::settings::save());
        EXPECT_EQ(persisted_values(), before);
        std::set<std::filesystem::path> files_after;
        for (const auto& e : std::filesystem::recursive_directory_iterator(dir.path())) files_after.insert(e.path());
        EXPECT_EQ(files_after, files_before);  // no settings file, no temporary
    }
}

}  // namespace
