// Headless runs of the bot against the simulated game: reproducible from
// their seed.
#include <gtest/gtest.h>

#include "support/sim_run.h"

namespace {

TEST(HeadlessRun, TheSameSeedGivesTheSameSummary) {
    auto once = [](std::uint64_t seed) {
        test_support::TempDir data;
        headless::RunOptions o = test_support::run_options(data);
        // Short: every capture is matched against many templates, so a
        // simulated minute costs real seconds.
        o.hours = 0.01;
        o.seed = seed;
        o.size = {1024, 576};
        o.faults = "heavy";
        o.tasks = false;
        return headless::run(o);
    };
    const headless::RunResult a = once(11);
    const headless::RunResult b = once(11);
    EXPECT_EQ(a.summary, b.summary);
    EXPECT_TRUE(a.ok()) << a.summary;
    EXPECT_GE(a.simulated_seconds, 0.01 * 3600);
    EXPECT_GT(a.truth.seconds_on[static_cast<size_t>(sim::Screen::village)], 0);
}

TEST(HeadlessRun, AnUnknownFaultProfileIsRefused) {
    test_support::TempDir data;
    headless::RunOptions o = test_support::run_options(data);
    o.faults = "sometimes";
    EXPECT_THROW(headless::run(o), std::invalid_argument);
}

}  // namespace
