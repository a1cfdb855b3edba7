#include "core/stats.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <fstream>
#include <memory>
#include <mutex>

#include "config/config.h"
#include "core/clock.h"
#include "core/files.h"
#include "core/history.h"
#include "support/temp_dir.h"

namespace {

namespace stats = core::stats;
using json = nlohmann::ordered_json;

// 14/11/2023 22:13:20 UTC.
constexpr double kWallOrigin = 1'700'000'000.0;

// A data folder, UTC as local time and a virtual clock, so stamps, file names
// and durations are known exactly.
class StatsTest : public ::testing::Test {
protected:
    StatsTest() {
        setenv("TZ", "UTC", 1);
        tzset();
        stats::_clear_listeners();
    }
    ~StatsTest() override { stats::_clear_listeners(); }

    static std::vector<std::string> lines_of(const std::filesystem::path& path) {
        std::vector<std::string> lines;
        std::ifstream in(path);
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }
    static std::vector<std::string> general_log() { return lines_of(config::cfg.LOG_FILE); }
    static std::filesystem::path session_file() {
        return std::filesystem::path(config::cfg.SESSION_LOG_DIR) / "sessao-20231114-221320.txt";
    }
    static json read_json(const std::string& path) {
        return json::parse(core::files::read_all(path).value_or("null"), nullptr, false);
    }
    static void write_history(const json& list) {
        core::files::write_atomic(config::cfg.HISTORY_FILE, list.dump(2));
    }
    static json entry(long long attacks, long long walls, long long gold = 0, long long elixir = 0,
                      long long dark = 0, double minutes = 60.0, long long donations = 0) {
        return json{{"date", "01/01/2024 10:00"}, {"duration_min", minutes},     {"attacks", attacks},
                    {"attacks_won", 0},           {"walls_upgraded", walls},     {"loot_gold", gold},
                    {"loot_elixir", elixir},      {"loot_dark", dark},           {"donations", donations},
                    {"bases_skipped", 0}};
    }

    test_support::TempDataDir dir;
    core::clock::ScopedVirtualClock clock{kWallOrigin};
};

TEST(StatsFmtTest, ShortNumberFormat) {
    const std::pair<std::optional<double>, const char*> cases[] = {
        {std::nullopt, "0"}, {0, "0"},          {999, "999"},         {999.9, "999"},
        {-999.9, "-999"},    {-0.5, "0"},       {1000, "1k"},         {45000, "45k"},
        {1500, "2k"},        {2500, "2k"},      {3500, "4k"},         {-2500, "-2k"},
        {999999, "1000k"},   {1000000, "1.00M"}, {1234567, "1.23M"},  {1015000, "1.02M"},
        {1025000, "1.02M"},  {-1234567, "-1.23M"}, {20000000, "20.00M"},
    };
    for (const auto& [value, expected] : cases) {
        EXPECT_EQ(stats::fmt(value), expected) << (value ? *value : -1);
    }
}

TEST_F(StatsTest, LogStampsTheLineAndSendsItToFilesAndListenersInOrder) {
    auto received = std::make_shared<std::vector<std::string>>();
    stats::add_listener([received](const std::string& line) { received->push_back("a " + line); });
    stats::add_listener([](const std::string&) { throw std::runtime_error("listener down"); });
    stats::add_listener([received](const std::string& line) { received->push_back("b " + line); });
    stats::add_listener({});

    clock.clock().advance(65.0);  // 22:14:25
    stats::log("[OK] olá");
    EXPECT_EQ(general_log(), std::vector<std::string>{"[22:14:25] [OK] olá"});
    EXPECT_EQ(*received, (std::vector<std::string>{"a [22:14:25] [OK] olá", "b [22:14:25] [OK] olá"}));
    // Outside a session nothing goes to a session file.
    EXPECT_FALSE(std::filesystem::exists(config::cfg.SESSION_LOG_DIR));

    const std::string raw = core::files::read_all(config::cfg.LOG_FILE).value_or("");
    EXPECT_EQ(raw, "[22:14:25] [OK] olá" + std::string(core::files::line_end));
}

TEST_F(StatsTest, TheSamePlainFunctionListensOnce) {
    static int calls;
    calls = 0;
    void (*listener)(const std::string&) = [](const std::string&) { ++calls; };
    stats::add_listener(listener);
    stats::add_listener(listener);
    stats::log("x");
    EXPECT_EQ(calls, 1);
}

TEST_F(StatsTest, SessionLogHoldsTheLinesFromBannerToSummary) {
    stats::log("before");
    stats::start_session();
    stats::log("during");
    clock.clock().advance(150.0);
    stats::end_session();
    stats::log("=== Parado ===");

    EXPECT_EQ(lines_of(session_file()),
              (std::vector<std::string>{
                  "[22:13:20] ===== SESSÃO INICIADA 14/11/2023 22:13:20 =====",
                  "[22:13:20] during",
                  "[22:15:50] ===== SESSÃO ENCERRADA — 0 atk | 0 muros | 0 loot | 2 min =====",
              }));
    const auto general = general_log();
    ASSERT_EQ(general.size(), 5u);
    EXPECT_EQ(general.front(), "[22:13:20] before");
    EXPECT_EQ(general.back(), "[22:15:50] === Parado ===");
}

TEST_F(StatsTest, SessionRunsWithoutSessionFileWhenItsFolderCannotBeMade) {
    std::ofstream(config::cfg.SESSION_LOG_DIR) << "a file where the folder should be";
    stats::start_session();
    stats::record_wall(2);
    stats::end_session();
    const auto general = general_log();
    ASSERT_EQ(general.size(), 3u);
    EXPECT_EQ(general[1], "[22:13:20] [MURO] +2 upado(s) (total 2)");
    EXPECT_EQ(stats::load_history().size(), 1u);
}

TEST_F(StatsTest, RecordsCountSaveAndLog) {
    stats::start_session();
    stats::record_attack(42.5, 1234567, 45000, 1500, true);
    stats::record_attack(-3.0);
    stats::record_attack(60.0, -100, 0, 0, false);
    stats::record_skip("ouro 120k < 500k");
    stats::record_skip();
    stats::record_donation(5);
    stats::record_donation();
    stats::record_wall();

    const auto log = general_log();
    const std::vector<std::string> expected = {
        "[22:13:20] [ATAQUE] #1 42s | loot +1.23M ouro +45k elixir +2k negro | VITÓRIA",
        "[22:13:20] [ATAQUE] #2 -3s | encerrado",
        "[22:13:20] [ATAQUE] #3 60s | loot +-100 ouro +0 elixir +0 negro | encerrado",
        "[22:13:20] [PULOU BASE] ouro 120k < 500k (puladas nesta sessão: 1)",
        "[22:13:20] [PULOU BASE]  (puladas nesta sessão: 2)",
        "[22:13:20] [DOAÇÃO] +5 tropa(s) (total 5)",
        "[22:13:20] [DOAÇÃO] +1 tropa(s) (total 6)",
        "[22:13:20] [MURO] +1 upado(s) (total 1)",
    };
    ASSERT_EQ(log.size(), expected.size() + 1);
    EXPECT_EQ(std::vector<std::string>(log.begin() + 1, log.end()), expected);

    const stats::Counters c = stats::counters();
    EXPECT_EQ(c.attacks, 3);
    EXPECT_EQ(c.attacks_won, 1);
    EXPECT_DOUBLE_EQ(c.attack_seconds_total, 102.5);  // the negative duration adds nothing
    EXPECT_EQ(c.loot_gold, 1234567);                  // nor does the negative loot
    EXPECT_EQ(c.bases_skipped, 2);
    EXPECT_EQ(c.donations, 6);
    EXPECT_EQ(c.walls_upgraded, 1);

    const std::string text = core::files::read_all(config::cfg.STATS_FILE).value_or("");
    EXPECT_EQ(text,
              "{\n"
              "  \"attacks\": 3,\n"
              "  \"attacks_won\": 1,\n"
              "  \"attack_seconds_total\": 102.5,\n"
              "  \"bases_skipped\": 2,\n"
              "  \"loot_gold\": 1234567,\n"
              "  \"loot_elixir\": 45000,\n"
              "  \"loot_dark\": 1500,\n"
              "  \"donations\": 6,\n"
              "  \"walls_upgraded\": 1,\n"
              "  \"session_start\": 1700000000.0\n"
              "}");
}

TEST_F(StatsTest, MetricsAndSnapshot) {
    stats::start_session();
    // In the first instant loot per hour stays finite.
    stats::record_attack(30.0, 1000, 2000, 10, true);
    EXPECT_TRUE(std::isfinite(stats::loot_per_hour()));
    EXPECT_GT(stats::loot_per_hour(), 0.0);

    stats::record_attack(90.0, 500, 0, 0, false);
    clock.clock().advance(1800.0);
    const stats::Snapshot s = stats::snapshot();
    EXPECT_DOUBLE_EQ(s.session_seconds, 1800.0);
    EXPECT_DOUBLE_EQ(s.session_min, 30.0);
    EXPECT_EQ(s.counters.attacks, 2);
    EXPECT_DOUBLE_EQ(s.win_rate, 50.0);
    EXPECT_DOUBLE_EQ(s.avg_attack_time, 60.0);
    EXPECT_EQ(s.loot_total, 3510);
    EXPECT_DOUBLE_EQ(s.loot_per_atk, 1755.0);
    EXPECT_DOUBLE_EQ(s.loot_per_hour, 7000.0);  // (1500 + 2000) per half hour, dark left out

    const json j = stats::to_json(s);
    std::vector<std::string> keys;
    for (const auto& [key, value] : j.items()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"session_min", "session_seconds", "attacks", "attacks_won",
                                              "win_rate", "avg_attack_time", "bases_skipped", "loot_gold",
                                              "loot_elixir", "loot_dark", "loot_total", "loot_per_hour",
                                              "loot_per_atk", "donations", "walls_upgraded"}));

    stats::start_session();
    const stats::Snapshot zero = stats::snapshot();
    EXPECT_EQ(zero.counters.attacks, 0);
    EXPECT_DOUBLE_EQ(zero.win_rate, 0.0);
    EXPECT_DOUBLE_EQ(zero.avg_attack_time, 0.0);
    EXPECT_DOUBLE_EQ(zero.loot_per_atk, 0.0);
}

TEST_F(StatsTest, SessionEndAppendsTheHistoryEntry) {
    stats::start_session();
    stats::record_attack(40.0, 1000, 2000, 30, true);
    stats::record_wall(3);
    stats::record_donation(4);
    stats::record_skip();
    clock.clock().advance(754.0);  // 12.5667 min
    stats::end_session();

    EXPECT_EQ(general_log().back(),
              "[22:25:54] ===== SESSÃO ENCERRADA — 1 atk | 3 muros | 3k loot | 13 min =====");
    const std::string text = core::files::read_all(config::cfg.HISTORY_FILE).value_or("");
    EXPECT_EQ(text,
              "[\n"
              "  {\n"
              "    \"date\": \"14/11/2023 22:13\",\n"
              "    \"duration_min\": 12.6,\n"
              "    \"attacks\": 1,\n"
              "    \"attacks_won\": 1,\n"
              "    \"walls_upgraded\": 3,\n"
              "    \"loot_gold\": 1000,\n"
              "    \"loot_elixir\": 2000,\n"
              "    \"loot_dark\": 30,\n"
              "    \"donations\": 4,\n"
              "    \"bases_skipped\": 1\n"
              "  }\n"
              "]");
}

TEST_F(StatsTest, SessionWithOnlyDonationsAddsNoHistoryEntry) {
    stats::start_session();
    stats::record_donation(7);
    stats::end_session();
    EXPECT_NE(general_log().back().find("SESSÃO ENCERRADA — 0 atk | 0 muros"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(config::cfg.HISTORY_FILE));
}

TEST_F(StatsTest, HistoryKeepsTheLast300Entries) {
    json list = json::array();
    for (int i = 0; i < 300; ++i) list.push_back(entry(i + 1, 0));
    write_history(list);

    stats::start_session();
    stats::record_attack(10.0);
    stats::record_attack(10.0);
    stats::record_attack(10.0);
    stats::record_attack(10.0);
    stats::end_session();

    const auto history = stats::load_history();
    ASSERT_EQ(history.size(), 300u);
    EXPECT_EQ(history.front().counters.attacks, 2);  // the oldest is gone
    EXPECT_EQ(history[298].counters.attacks, 300);
    EXPECT_EQ(history.back().counters.attacks, 4);
    EXPECT_EQ(history.back().date, "14/11/2023 22:13");
}

TEST_F(StatsTest, DamagedHistoryIsSetAsideBeforeTheNewListIsWritten) {
    const std::string damaged = "[{\"attacks\": 5, \"walls_upgraded\"";
    core::files::write_atomic(config::cfg.HISTORY_FILE, damaged);
    EXPECT_TRUE(stats::load_history().empty());

    stats::start_session();
    stats::record_wall();
    stats::end_session();

    EXPECT_EQ(stats::load_history().size(), 1u);
    const auto aside = std::filesystem::path(config::cfg.HISTORY_FILE + ".damaged-20231114-221320");
    EXPECT_EQ(core::files::read_all(aside), damaged);

    // A second damaged file in the same second does not overwrite the first.
    core::files::write_atomic(config::cfg.HISTORY_FILE, "{}");
    stats::start_session();
    stats::record_wall();
    stats::end_session();
    EXPECT_EQ(core::files::read_all(aside), damaged);
    EXPECT_EQ(core::files::read_all(config::cfg.HISTORY_FILE + ".damaged-20231114-221320-2"), "{}");
}

TEST_F(StatsTest, ReadersSkipOddEntriesAndReadMissingMembersAsZero) {
    write_history(json::array({42, "x", json{{"attacks", 2}}, json{{"walls_upgraded", 1.0}, {"loot_dark", "?"}}}));
    const auto history = stats::load_history();
    ASSERT_EQ(history.size(), 2u);
    EXPECT_EQ(history[0].counters.attacks, 2);
    EXPECT_EQ(history[0].counters.loot_gold, 0);
    EXPECT_EQ(history[1].counters.walls_upgraded, 1);
    EXPECT_EQ(history[1].counters.loot_dark, 0);

    write_history(json{{"attacks", 2}});  // not a list
    EXPECT_TRUE(stats::load_history().empty());
}

TEST_F(StatsTest, RecordAndTotalsCountOnlyRealSessions) {
    write_history(json::array({
        entry(0, 0, 9'000'000, 0, 0, 600.0, 50),  // empty: never counted
        entry(3, 0, 100, 100, 1, 30.0, 2),        // score 400
        entry(0, 2, 300, 0, 0, 90.0, 0),          // score 300
        entry(1, 0, 200, 200, 0, 60.0, 5),        // score 400, later than the equal one
    }));
    const auto best = stats::best_session();
    ASSERT_TRUE(best);
    EXPECT_EQ(best->counters.attacks, 3);

    const stats::HistoryTotals t = stats::history_totals();
    EXPECT_EQ(t.sessions, 3);
    EXPECT_EQ(t.attacks, 4);
    EXPECT_EQ(t.walls_upgraded, 2);
    EXPECT_EQ(t.loot_gold, 600);
    EXPECT_EQ(t.loot_elixir, 300);
    EXPECT_EQ(t.loot_dark, 1);
    EXPECT_EQ(t.donations, 7);
    EXPECT_DOUBLE_EQ(t.hours, 3.0);

    write_history(json::array({entry(0, 0, 500), entry(0, 0)}));
    EXPECT_FALSE(stats::best_session());
    const stats::HistoryTotals none = stats::history_totals();
    EXPECT_EQ(none.sessions, 0);
    EXPECT_EQ(none.loot_gold, 0);
    EXPECT_DOUBLE_EQ(none.hours, 0.0);
}

TEST_F(StatsTest, CountsAndSumsStopAtTheirLargestValueInsteadOfWrapping) {
    constexpr long long kMax = std::numeric_limits<long long>::max();
    stats::start_session();
    stats::record_attack(10.0, kMax - 5, kMax, kMax / 2, true);
    stats::record_attack(10.0, 100, 100, kMax / 2 + 100, true);
    const stats::Snapshot s = stats::snapshot();
    EXPECT_EQ(s.counters.loot_gold, kMax);
    EXPECT_EQ(s.counters.loot_elixir, kMax);
    EXPECT_EQ(s.counters.loot_dark, kMax);
    EXPECT_EQ(s.loot_total, kMax);
    EXPECT_EQ(stats::loot_total(), kMax);
    EXPECT_GT(s.loot_per_hour, 0.0);
    EXPECT_GT(s.loot_per_atk, 0.0);
    stats::end_session();
    ASSERT_EQ(stats::load_history().size(), 1u);
    EXPECT_EQ(stats::load_history()[0].counters.loot_gold, kMax);  // stored and read back whole

    // Sessions whose sums pass the largest value: the totals stop there, and
    // the record is still the session with the most loot.
    write_history(json::array({entry(1, 0, kMax, kMax, 1), entry(1, 0, kMax, 0, kMax, 60.0, kMax),
                               entry(1, 0, 5, 0, 0, 60.0, kMax)}));
    const stats::HistoryTotals t = stats::history_totals();
    EXPECT_EQ(t.sessions, 3);
    EXPECT_EQ(t.loot_gold, kMax);
    EXPECT_EQ(t.loot_elixir, kMax);
    EXPECT_EQ(t.loot_dark, kMax);
    EXPECT_EQ(t.donations, kMax);
    const auto best = stats::best_session();
    ASSERT_TRUE(best);
    EXPECT_EQ(best->counters.loot_elixir, kMax);  // the first of the two that reach the top score
}

TEST_F(StatsTest, AHistoryNumberThatDoesNotFitItsMemberMakesTheFileDamaged) {
    const std::pair<const char*, const char*> cases[] = {
        {"past the largest whole number", R"([{"attacks": 1, "loot_gold": 9223372036854775808}])"},
        {"the largest unsigned number", R"([{"attacks": 1, "loot_gold": 18446744073709551615}])"},
        {"past any whole number", R"([{"attacks": 1, "donations": 1e30}])"},
        {"below the smallest", R"([{"attacks": 1, "loot_dark": -1e19}])"},
        {"in a later entry", R"([{"attacks": 2}, {"walls_upgraded": 123456789012345678901234}])"},
    };
    for (const auto& [what, text] : cases) {
        SCOPED_TRACE(what);
        core::files::write_atomic(config::cfg.HISTORY_FILE, text);
        EXPECT_TRUE(stats::load_history().empty());
        EXPECT_FALSE(stats::best_session());
        EXPECT_EQ(stats::history_totals().sessions, 0);

        // As any damaged file: set aside, and the new list holds the new entry only.
        stats::start_session();
        stats::record_wall();
        stats::end_session();
        const auto history = stats::load_history();
        ASSERT_EQ(history.size(), 1u);
        EXPECT_EQ(history[0].counters.walls_upgraded, 1);
        int aside = 0;
        for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
            if (e.path().filename().string().rfind("history.json.damaged-", 0) == 0 &&
                core::files::read_all(e.path()) == text) {
                ++aside;
            }
        }
        EXPECT_EQ(aside, 1);
    }
    // The largest whole number itself fits.
    core::files::write_atomic(config::cfg.HISTORY_FILE, R"([{"attacks": 1, "loot_gold": 9223372036854775807}])");
    ASSERT_EQ(stats::load_history().size(), 1u);
    EXPECT_EQ(stats::load_history()[0].counters.loot_gold, std::numeric_limits<long long>::max());
}

}  // namespace
