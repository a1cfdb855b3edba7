/*
 * Runs whole sessions against the statistics module on a virtual clock that stands at 14/11/2023
 * 22:13:20 until a test advances it, then checks what lands in the history file and what the
 * readers make of it. Ending a session logs a closing line and, when an attack or a wall was
 * recorded, adds an entry to the list on disk. Other tests write that file themselves, well formed
 * or damaged, and read it back through load_history, best_session and history_totals.
 */
#include "core/history.h"

#include <gtest/gtest.h>

#include <limits>

#include "core/stats.h"
#include "support/stats_files.h"

namespace {

namespace stats = core::stats;
using json = nlohmann::ordered_json;
using HistoryTest = test_support::StatsFiles;

TEST_F(HistoryTest, SessionEndAppendsTheHistoryEntry) {
    stats::start_session();
    stats::record_attack(40.0, 1000, 2000, 30, true);
    stats::record_wall(3);
    stats::record_donation(4);
    stats::record_skip();
    clock.clock().advance(754.0);  // 12.5667 min
    stats::end_session();

    // 754 s after 22:13:20 is 22:25:54. The same 12.5667 minutes show as 13 in this line and as
    // 12.6 in the entry below.
    EXPECT_EQ(general_log().back(),
              "[22:25:54] ===== SESSÃO ENCERRADA — 1 atk | 3 muros | 3k loot | 13 min =====");
    const std::string text = core::files::read_all(config::cfg.HISTORY_FILE).value_or("");
    // Comparing the exact text also pins the order of the members, the indentation and the absence
    // of a final line end. The date is the start of the session, not its end at 22:25.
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

// The closing line is still logged, but the history file is not even created.
TEST_F(HistoryTest, SessionWithOnlyDonationsAddsNoHistoryEntry) {
    stats::start_session();
    stats::record_donation(7);
    stats::end_session();
    EXPECT_NE(general_log().back().find("SESSÃO ENCERRADA — 0 atk | 0 muros"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(config::cfg.HISTORY_FILE));
}

TEST_F(HistoryTest, HistoryKeepsTheLast300Entries) {
    json list = json::array();
    // Each entry carries its position as its attack count, 1 to 300. The session below is number
    // 301, so the entry with 1 drops out, 300 moves to index 298 and the new one, with 4, comes
    // last.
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

TEST_F(HistoryTest, DamagedHistoryIsSetAsideBeforeTheNewListIsWritten) {
    // Cut off inside an object, so it does not parse: readers see an empty history, yet the bytes
    // must survive the next write.
    const std::string damaged = "[{\"attacks\": 5, \"walls_upgraded\"";
    core::files::write_atomic(config::cfg.HISTORY_FILE, damaged);
    EXPECT_TRUE(stats::load_history().empty());

    stats::start_session();
    stats::record_wall();
    stats::end_session();

    EXPECT_EQ(stats::load_history().size(), 1u);
    // The name is built from the clock, which this test never advances, so the second damaged file
    // meets the same name and gets the suffix "-2".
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

TEST_F(HistoryTest, ReadersSkipOddEntriesAndReadMissingMembersAsZero) {
    // The number and the string are dropped because they are not objects. Within an object, a
    // missing member or one of the wrong type reads as 0, and 1.0 is accepted as the whole number
    // 1.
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

TEST_F(HistoryTest, RecordAndTotalsCountOnlyRealSessions) {
    write_history(json::array({
        entry(0, 0, 9'000'000, 0, 0, 600.0, 50),  // empty: never counted
        entry(3, 0, 100, 100, 1, 30.0, 2),        // score 400
        entry(0, 2, 300, 0, 0, 90.0, 0),          // score 300
        entry(1, 0, 200, 200, 0, 60.0, 5),        // score 400, later than the equal one
    }));
    // Two entries tie at 400, and the earlier one stays the record.
    const auto best = stats::best_session();
    ASSERT_TRUE(best);
    EXPECT_EQ(best->counters.attacks, 3);

    const stats::HistoryTotals t = stats::history_totals();
    // The empty entry adds neither its 9,000,000 gold nor its 600 minutes: the gold is 100 + 300 +
    // 200, and the hours are (30 + 90 + 60) / 60 = 3.
    EXPECT_EQ(t.sessions, 3);
    EXPECT_EQ(t.sums.attacks, 4);
    EXPECT_EQ(t.sums.walls_upgraded, 2);
    EXPECT_EQ(t.sums.loot_gold, 600);
    EXPECT_EQ(t.sums.loot_elixir, 300);
    EXPECT_EQ(t.sums.loot_dark, 1);
    EXPECT_EQ(t.sums.donations, 7);
    EXPECT_DOUBLE_EQ(t.hours, 3.0);

    // Loot alone does not make a session count; it takes an attack or a wall.
    write_history(json::array({entry(0, 0, 500), entry(0, 0)}));
    EXPECT_FALSE(stats::best_session());
    const stats::HistoryTotals none = stats::history_totals();
    EXPECT_EQ(none.sessions, 0);
    EXPECT_EQ(none.sums.loot_gold, 0);
    EXPECT_DOUBLE_EQ(none.hours, 0.0);
}

// Unlike a member of the wrong type, which reads as 0, a number out of range rejects the whole
// list, good entries included, as the last case shows.
TEST_F(HistoryTest, AHistoryNumberThatDoesNotFitItsMemberMakesTheFileDamaged) {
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
        // The cases share one folder and one clock second, so the copy is found by its name's
        // prefix and its content. Exactly one match means the damaged text was set aside once,
        // neither lost nor copied again.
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
    // One less than the first case above, so this marks the exact edge of the accepted range.
    ASSERT_EQ(stats::load_history().size(), 1u);
    EXPECT_EQ(stats::load_history()[0].counters.loot_gold, std::numeric_limits<long long>::max());
}

}  // namespace
