// The hours to play in against the simulated game, taken from a settings
// file as kelvaro-sim takes them: the game is closed at the window's end and
// launched again at its start, by the game's own record of closes and
// launches.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <vector>

#include "core/clock.h"
#include "support/sim_run.h"

namespace {

TEST(PlayHours, TheWindowClosesTheGameAtItsEndAndReopensItAtItsStart) {
    // The virtual clock starts at 22:13:20 UTC; the window runs from 22:16
    // across midnight to 22:14 the next day, so it ends 40 s into the run
    // and begins again 160 s into it.
    setenv("TZ", "UTC", 1);
    tzset();
    test_support::TempDir data;
    const auto settings = data.path() / "play-hours.json";
    std::ofstream(settings) << R"({"PLAY_HOURS_ENABLED": true, "PLAY_START": "22:16", "PLAY_END": "22:14"})";

    headless::RunOptions o = test_support::run_options(data);
    o.hours = 0.06;  // 216 s
    o.size = {1024, 576};
    o.faults = "off";
    o.tasks = false;
    o.settings = settings;
    // When the game's record gains a close or a launch, in seconds of the run.
    std::vector<double> closes, launches;
    o.script = [&, seen = sim::Counts{}](const platform::sim::Call&, headless::Scripting& run) mutable {
        const sim::Counts now = run.game.counts();
        const double t = core::clock::now() - run.start;
        for (int i = seen.closes; i < now.closes; ++i) closes.push_back(t);
        for (int i = seen.launches; i < now.launches; ++i) launches.push_back(t);
        seen = now;
    };
    const headless::RunResult r = headless::run(o);
    SCOPED_TRACE(r.summary);
    EXPECT_TRUE(r.ok());

    EXPECT_EQ(r.truth.closes, 1);
    EXPECT_EQ(r.truth.launches, 1);
    ASSERT_EQ(closes.size(), 1u);
    ASSERT_EQ(launches.size(), 1u);
    // Closed at the head of the first pass past the end (passes 5 s apart),
    // launched as the start comes.
    EXPECT_GE(closes[0], 40.0);
    EXPECT_LE(closes[0], 46.0);
    EXPECT_GE(launches[0], 160.0);
    EXPECT_LE(launches[0], 161.0);
    // Closed for the time between, and back in the village after it.
    EXPECT_NEAR(r.truth.seconds_not_running, launches[0] - closes[0], 30.0);
    EXPECT_GT(r.truth.seconds_on[static_cast<size_t>(sim::Screen::village)], 60.0);
}

}  // namespace
