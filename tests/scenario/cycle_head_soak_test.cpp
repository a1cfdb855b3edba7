// The head of the runner's cycle against the simulated game with every fault
// at its heavy rate and the tasks switched off, over many simulated hours:
// pop-ups, disconnections and unasked exit dialogs are cleared, the periodic
// restart brings the game back after crashes, and no forbidden action ever
// happens.
#include <gtest/gtest.h>

#include "support/sim_run.h"

namespace {

TEST(CycleHeadSoak, HeavyFaultsAreClearedAndNothingForbiddenHappens) {
    test_support::TempDir data;
    sim::RunOptions o = test_support::run_options(data);
    // A simulated hour costs the better part of an hour of matching on a
    // shared machine, so the soak is a quarter of an hour of heavy faults.
    o.hours = 0.25;
    o.seed = 2024;
    o.size = {1024, 576};
    o.faults = "heavy";
    o.tasks = false;
    o.configure = [] {
        // The periodic restart is the program's only way back after a crash.
        config::cfg.RESTART_ENABLED = true;
        config::cfg.RESTART_EVERY_MIN = 5.0;
        config::cfg.BREAK_MIN = 0.5;
    };
    const sim::RunResult r = sim::run(o);
    const sim::Counts& t = r.truth;
    SCOPED_TRACE(r.summary);

    EXPECT_EQ(t.forbidden_total(), 0);
    EXPECT_TRUE(r.disagreements.empty());
    EXPECT_GE(r.simulated_seconds, o.hours * 3600);

    // Every fault really happened, and each was answered (the last one may
    // still be showing when the run ends).
    EXPECT_GT(t.popups_shown + t.disconnects + t.unasked_exit_dialogs, 3);
    EXPECT_GE(t.popups_closed, t.popups_shown - 1);
    EXPECT_GE(t.reloads, t.disconnects - 1);
    EXPECT_GE(t.exit_dialogs_cancelled, t.exit_dialogs_opened - 1);
    EXPECT_GT(t.launches, 0);

    EXPECT_GT(t.closes, 0);  // the restarts closed the game, by force when it ignored the close

    // The village was the screen the game showed most of the time.
    const double village = t.seconds_on[static_cast<size_t>(sim::Screen::village)];
    EXPECT_GT(village, 0.5 * r.simulated_seconds);
}

}  // namespace
