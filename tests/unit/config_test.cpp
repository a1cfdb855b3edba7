/*
 * Exercises the global config::cfg: its default deploy points, the paths it derives from two
 * folders, and access to keys by name. The tests share that one object, so a value set in one can
 * outlive it until config::reset, which takes the base folder first and the resource root second.
 * Tests that depend on particular folders or defaults therefore call reset themselves before
 * reading.
 */
#include "config/config.h"

#include <gtest/gtest.h>

#include <set>

#include "support/temp_dir.h"

namespace {

TEST(ConfigTest, DeployRingHas85DistinctPointsInOrder) {
    const auto& ring = config::cfg.DEPLOY_RING_F;
    // Must be an ASSERT: the fixed indices below, up to 57, would read out of bounds on a shorter
    // ring.
    ASSERT_EQ(ring.size(), 85u);
    std::set<std::pair<double, double>> distinct;
    for (const auto& p : ring) distinct.insert({p.x, p.y});
    EXPECT_EQ(distinct.size(), 85u);
    // The distinct count would still pass if the points were reordered, so points at known
    // positions pin the sequence too.
    EXPECT_EQ(ring.front(), (config::PointF{0.014, 0.034}));
    EXPECT_EQ(ring[16], (config::PointF{0.139, 0.034}));   // inner left column starts
    EXPECT_EQ(ring[26], (config::PointF{0.139, 0.74}));    // and has the low rows
    EXPECT_EQ(ring[27], (config::PointF{0.934, 0.034}));   // outer right: high rows only
    EXPECT_EQ(ring[57], (config::PointF{0.244, 0.02}));    // top rows
    EXPECT_EQ(ring.back(), (config::PointF{0.78, 0.807}));
}

TEST(ConfigTest, PathKeysFollowBaseDirAndResourceRoot) {
    test_support::TempDir base_parent, resources;
    // A folder name outside every narrow code page but UTF-8's.
    const std::filesystem::path base = base_parent.path() / std::filesystem::path(u8"Łódź");
    config::reset(base, resources.path());
    // Of the six keys compared here, only TEMPLATES_DIR follows the resource root; the user's own
    // templates sit under the base folder with the data files.
    EXPECT_EQ(config::as_path(config::cfg.TEMPLATES_DIR), resources.path() / "templates");
    EXPECT_EQ(config::as_path(config::cfg.USER_TEMPLATES_DIR), base / "templates");
    EXPECT_EQ(config::as_path(config::cfg.STATS_FILE), base / "stats.json");
    EXPECT_EQ(config::as_path(config::cfg.LOG_FILE), base / "kelvaro.log");
    EXPECT_EQ(config::as_path(config::cfg.HISTORY_FILE), base / "history.json");
    EXPECT_EQ(config::as_path(config::cfg.SESSION_LOG_DIR), base / "logs");
    // The keys' text is UTF-8.
    EXPECT_NE(config::cfg.STATS_FILE.find("/\xC5\x81\xC3\xB3" "d\xC5\xBA/stats.json"), std::string::npos);
    EXPECT_EQ(config::resource_path("assets/icon.ico"), resources.path() / "assets/icon.ico");
    EXPECT_EQ(config::data_path("settings.json"), base / "settings.json");
    // Points the global paths away from this test's temporary folders, so that later tests don't
    // inherit them.
    config::reset(".", ".");
}

TEST(ConfigTest, UpdateServerIsHttpsUnderReservedDomainByDefault) {
    config::reset(".", ".");
    const std::string& url = config::cfg.UPDATE_SERVER;
    // Searching backwards from position 0 can match only at the very start, so a result of 0 means
    // the text is a prefix.
    EXPECT_EQ(url.rfind("https://", 0), 0u) << url;
    EXPECT_NE(url.find(".invalid"), std::string::npos) << url;
}

TEST(ConfigTest, SetByNameTakesOnlyScalarsOfTheKeysKind) {
    test_support::TempDataDir dir;
    struct Case {
        const char* key;
        config::Value value;
        bool accepted;
    };
    const Case cases[] = {
        {"ENABLE_ATTACK", false, true},
        {"ENABLE_ATTACK", 1LL, false},               // a number is not a boolean
        {"ATTACK_WAIT_MIN", 5LL, true},              // integer into a real key
        {"ATTACK_WAIT_MIN", 12.5, true},
        {"ATTACK_WAIT_MIN", true, false},
        {"LOOT_MIN_GOLD", 700000.0, true},           // whole real into an integer key
        {"LOOT_MIN_GOLD", 1.5, false},
        {"LOOT_MIN_GOLD", std::string("9"), false},
        {"WINDOW_TITLE", std::string("x"), false},   // texts are fixed after start
        {"PLAY_START", std::string("07:30"), true},  // but not the settings' texts
        {"PLAY_START", 7.5, false},
        {"NO_SUCH_KEY", true, false},
    };
    // The cases run in table order on the same object, so an accepted value stays for the next
    // case on that key.
    for (const auto& c : cases) {
        EXPECT_EQ(config::set(c.key, c.value), c.accepted) << c.key;
    }
    EXPECT_FALSE(config::cfg.ENABLE_ATTACK);
    // 5 was accepted first, then 12.5 replaced it, and the refused boolean left 12.5 in place.
    EXPECT_DOUBLE_EQ(config::cfg.ATTACK_WAIT_MIN, 12.5);
    EXPECT_EQ(config::cfg.LOOT_MIN_GOLD, 700000);
    EXPECT_EQ(config::cfg.WINDOW_TITLE, "Clash of Clans");
    EXPECT_EQ(config::cfg.PLAY_START.load(), "07:30");
}

TEST(ConfigTest, ResetRestoresDefaultsAndGetReadsByName) {
    // Differs from the default, so reading 5.0 after the reset shows that the key was restored.
    config::set("IDLE_LOOP_DELAY", 0.5);
    config::reset(".", ".");
    // std::get throws if the key holds another type, so this checks the stored kind as well as the
    // value.
    EXPECT_EQ(std::get<double>(*config::get("IDLE_LOOP_DELAY")), 5.0);
    EXPECT_EQ(std::get<config::SizeI>(*config::get("CALIBRATION_SIZE")), (config::SizeI{1299, 731}));
    EXPECT_EQ(config::kind_of("LOOT_MIN_DARK"), config::Kind::integer);
    EXPECT_FALSE(config::get("NOPE").has_value());
    for (auto key : config::FIELDS) EXPECT_TRUE(config::kind_of(key).has_value()) << key;
    // Adding or removing a listed key means changing this count.
    EXPECT_EQ(config::FIELDS.size(), 26u);
    EXPECT_EQ(config::kind_of("WEBHOOK_URL"), config::Kind::text);
}

}  // namespace
