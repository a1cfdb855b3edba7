/*
 * Checks how session statistics are counted, formatted, stored and summed. The recording calls
 * feed counters that belong to the running session, and the tests read the figures back through
 * the log, the saved JSON text, a snapshot or the history. start_session has to come first, as it
 * sets the counters to zero and fixes the start time that the hourly figures depend on. The
 * fixture supplies the files and a clock that stands still until a test advances it.
 */
#include "core/stats.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/history.h"
#include "support/stats_files.h"

namespace {

namespace stats = core::stats;
using json = nlohmann::ordered_json;
using StatsTest = test_support::StatsFiles;

TEST(StatsFmtTest, ShortNumberFormat) {
    // Below 1000 the fraction is dropped toward zero, so 999.9 gives 999 and -0.5 gives 0. Above
    // that, halves go to the even digit: 1500 and 2500 both give 2k, 1015000 and 1025000 both
    // 1.02M. The suffix is chosen before rounding, which is why 999999 reads 1000k. A missing
    // value counts as 0.
    const std::pair<std::optional<double>, const char*> cases[] = {
        {std::nullopt, "0"}, {0, "0"},          {999, "999"},         {999.9, "999"},
        {-999.9, "-999"},    {-0.5, "0"},       {1000, "1k"},         {45000, "45k"},
        {1500, "2k"},        {2500, "2k"},      {3500, "4k"},         {-2500, "-2k"},
        {999999, "1000k"},   {1000000, "1.00M"}, {1234567, "1.23M"},  {1015000, "1.02M"},
        {1025000, "1.02M"},  {-1234567, "-1.23M"}, {20000000, "20.00M"},
        // Past the millions: the largest suffix reached, rounding up to the next unit stays under the smaller.
        {999994999, "999.99M"}, {999995000, "1000.00M"}, {1e9, "1.00B"}, {1017117860000, "1.02T"},
        {-4.56e9, "-4.56B"},    {2.5e15, "2.50Q"},       {9.2e18, "9200.00Q"},
    };
    for (const auto& [value, expected] : cases) {
        EXPECT_EQ(stats::short_number(value), expected) << (value ? *value : -1);
    }
}

TEST_F(StatsTest, RecordsCountSaveAndLog) {
    stats::start_session();
    stats::record_attack(42.5, 1234567, 45000, 1500, true);
    // With the duration alone the log line has no loot part. In the next call one amount other
    // than zero is enough to bring out all three.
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
    // The extra line is the one start_session writes. The size is asserted first because begin() +
    // 1 needs at least one line.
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

    // Compares the raw text, so the order of the members and the layout are fixed too. A file that
    // cannot be read becomes an empty text and fails.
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
    // No time has passed yet, so a plain division by the session's length would not be finite.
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
    // 1000 + 2000 + 10 + 500, dark included; over two attacks that is 1755 each.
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
    // Without attacks the averages are 0 rather than the result of dividing by zero.
    EXPECT_DOUBLE_EQ(zero.win_rate, 0.0);
    EXPECT_DOUBLE_EQ(zero.avg_attack_time, 0.0);
    EXPECT_DOUBLE_EQ(zero.loot_per_atk, 0.0);
}

TEST_F(StatsTest, CountsAndSumsStopAtTheirLargestValueInsteadOfWrapping) {
    constexpr long long kMax = std::numeric_limits<long long>::max();
    stats::start_session();
    // Each resource passes the limit in the second attack: gold at kMax - 5 + 100, elixir at kMax
    // + 100, dark at kMax - 1 + 100, as halving the odd kMax twice over drops one.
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
    // Gold adds up kMax, kMax and 5, and donations kMax twice, while elixir reaches kMax without
    // passing it.
    const stats::HistoryTotals t = stats::history_totals();
    EXPECT_EQ(t.sessions, 3);
    EXPECT_EQ(t.sums.loot_gold, kMax);
    EXPECT_EQ(t.sums.loot_elixir, kMax);
    EXPECT_EQ(t.sums.loot_dark, kMax);
    EXPECT_EQ(t.sums.donations, kMax);
    const auto best = stats::best_session();
    ASSERT_TRUE(best);
    EXPECT_EQ(best->counters.loot_elixir, kMax);  // the first of the two that reach the top score
}

}  // namespace
