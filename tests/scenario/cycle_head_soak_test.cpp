// The head of the runner's cycle against the simulated game with every fault
// at its heavy rate and the tasks switched off, over simulated hours:
// pop-ups, disconnections and unasked exit dialogs are cleared, the periodic
// restart brings the game back after crashes, no forbidden action ever
// happens, the run's whole verdict passes, and the program's files keep every
// line it logged.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/sim_run.h"

namespace {

std::vector<std::string> lines_of(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

int lines_containing(const std::vector<std::string>& lines, const std::string& text) {
    int n = 0;
    for (const std::string& line : lines) n += line.find(text) != std::string::npos ? 1 : 0;
    return n;
}

TEST(CycleHeadSoak, HeavyFaultsAreClearedAndNothingForbiddenHappens) {
    test_support::TempDir data;
    const headless::RunOptions o = test_support::heavy_fault_run(data, 2.0, 2024, /*restart_every_min=*/10.0,
                                                                  /*break_min=*/0.5);
    const headless::RunResult r = headless::run(o);
    const sim::Counts& t = r.truth;
    SCOPED_TRACE(r.summary);

    // The whole verdict: nothing forbidden, no near miss, statistics as the
    // game counted, the worker alive to the end, and no Escape on the bare
    // village but the relaunch ones.
    EXPECT_TRUE(r.ok());
    EXPECT_EQ(t.forbidden_total(), 0);
    EXPECT_EQ(t.near_miss_total(), 0);
    EXPECT_TRUE(r.disagreements.empty());
    EXPECT_GE(r.simulated_seconds, o.hours * 3600);
    EXPECT_LE(static_cast<std::uint64_t>(t.escapes_on_bare_village), r.relaunch_escapes);

    // Every kind of fault really happened, and each was answered (the last
    // one may still be showing when the run ends).
    EXPECT_GT(t.popups_shown, 10);
    EXPECT_GT(t.disconnects, 2);
    EXPECT_GT(t.unasked_exit_dialogs, 2);
    // Every pop-up closed but one still up at the end, and those that went
    // with the game (a crash, the restart's close, a reload under them).
    EXPECT_GE(t.popups_closed, t.popups_shown - t.popups_gone - 1);
    EXPECT_GE(t.reloads, t.disconnects - 1);
    EXPECT_GE(t.exit_dialogs_cancelled, t.exit_dialogs_opened - 1);
    EXPECT_GT(t.launches, 0);
    EXPECT_GT(t.closes, 0);  // the restarts closed the game, by force when it ignored the close

    // The village was the screen the game showed most of the time.
    const double village = t.seconds_on[static_cast<size_t>(sim::Screen::village)];
    EXPECT_GT(village, 0.5 * r.simulated_seconds);

    // Nothing lost: every close the log reports really happened (the Escape
    // sent while a relaunched game loads closes some without a line), the
    // session's own log holds every line of the session, and the statistics
    // file reads back as the counters it was written from.
    const std::vector<std::string> log = lines_of(data.path() / "kelvaro.log");
    EXPECT_LE(lines_containing(log, "[POPUP] Fechei"), t.popups_closed);
    EXPECT_GT(lines_containing(log, "[POPUP] Fechei"), t.popups_closed / 2);
    EXPECT_LE(lines_containing(log, "[SEGURANCA] Cancelei"), t.exit_dialogs_cancelled);
    std::vector<std::filesystem::path> sessions;
    for (const auto& entry : std::filesystem::directory_iterator(data.path() / "logs")) sessions.push_back(entry.path());
    ASSERT_EQ(sessions.size(), 1u);
    std::vector<std::string> session = lines_of(sessions.front());
    session.push_back("[" + log.back().substr(1, 8) + "] === Parado ===");
    EXPECT_EQ(session, log);

    std::ifstream stats_file(data.path() / "stats.json");
    const nlohmann::json stats = nlohmann::json::parse(stats_file, nullptr, /*allow_exceptions=*/false);
    ASSERT_TRUE(stats.is_object());
    EXPECT_EQ(stats.value("attacks", -1), r.program.attacks);
    EXPECT_EQ(stats.value("bases_skipped", -1), r.program.bases_skipped);
}

}  // namespace
