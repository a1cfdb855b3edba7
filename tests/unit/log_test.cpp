/*
 * Checks where a log line goes: stats::log stamps it with the clock's time and sends it to the
 * general log, to the listeners in the order they were added and, between start_session and
 * end_session, to a session file as well. A failing listener or an unusable session folder must
 * not stop the rest.
 */
#include "core/log.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

#include "core/history.h"
#include "core/stats.h"
#include "support/stats_files.h"

namespace {

namespace stats = core::stats;
using LogTest = test_support::StatsFiles;

TEST_F(LogTest, LogStampsTheLineAndSendsItToFilesAndListenersInOrder) {
    auto received = std::make_shared<std::vector<std::string>>();
    // The listeners share ownership of the vector, so it lives as long as either of them stays
    // registered.
    stats::add_listener([received](const std::string& line) { received->push_back("a " + line); });
    // Placed between two working listeners: "b" must still get the line, and the exception must
    // not reach the caller of log.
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

TEST_F(LogTest, TheSamePlainFunctionListensOnce) {
    static int calls;
    // A static keeps its value if the test is repeated in one process, so it is reset here.
    calls = 0;
    // As a plain function pointer, the listener can be compared with those already added.
    void (*listener)(const std::string&) = [](const std::string&) { ++calls; };
    stats::add_listener(listener);
    stats::add_listener(listener);
    stats::log("x");
    EXPECT_EQ(calls, 1);
}

TEST_F(LogTest, SessionLogHoldsTheLinesFromBannerToSummary) {
    stats::log("before");
    stats::start_session();
    stats::log("during");
    clock.clock().advance(150.0);
    stats::end_session();
    stats::log("=== Parado ===");

    // 150 s are 2.5 minutes and show as 2, while 12.5667 shows as 13 in the history test: rounding
    // to nearest, with a half going to the even number.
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

TEST_F(LogTest, SessionRunsWithoutSessionFileWhenItsFolderCannotBeMade) {
    // A file already at that path keeps the folder from being made. The wall must still reach the
    // general log and the history.
    std::ofstream(config::cfg.SESSION_LOG_DIR) << "a file where the folder should be";
    stats::start_session();
    stats::record_wall(2);
    stats::end_session();
    const auto general = general_log();
    ASSERT_EQ(general.size(), 3u);
    EXPECT_EQ(general[1], "[22:13:20] [MURO] +2 upado(s) (total 2)");
    EXPECT_EQ(stats::load_history().size(), 1u);
}

}  // namespace
