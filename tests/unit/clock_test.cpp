/*
 * Checks that a scoped virtual clock moves both time readings by exactly the requested sleep and
 * gives way to the real clock when its scope ends, and that seeded random draws repeat and stay
 * within their bounds.
 */
#include "core/clock.h"

#include <gtest/gtest.h>

#include "core/random.h"

namespace {

TEST(ClockTest, VirtualSleepAdvancesMonotonicAndWallTogether) {
    core::clock::ScopedVirtualClock scoped(1'700'000'000.0);
    const double t0 = core::clock::now();
    const double w0 = core::clock::wall_now();
    core::clock::sleep(3600.0);
    core::clock::sleep(-1.0);  // a negative sleep is no sleep
    EXPECT_DOUBLE_EQ(core::clock::now() - t0, 3600.0);
    EXPECT_DOUBLE_EQ(core::clock::wall_now() - w0, 3600.0);
    EXPECT_DOUBLE_EQ(w0, 1'700'000'000.0);
}

TEST(ClockTest, ScopeEndRestoresTheRealClock) {
    { core::clock::ScopedVirtualClock scoped; }
    // A pointer dynamic_cast yields null for a clock of another type, so this compares the
    // concrete class.
    EXPECT_EQ(dynamic_cast<core::clock::RealClock*>(&core::clock::current()) != nullptr, true);
}

TEST(RandomTest, SeededDrawsRepeatAndStayInRange) {
    auto draw = [] {
        core::random::seed(42);
        std::vector<double> values;
        for (int i = 0; i < 50; ++i) values.push_back(core::random::uniform(0.4, 1.2));
        std::vector<int> order{1, 2, 3, 4, 5, 6, 7, 8};
        core::random::shuffle(order);
        // Appending the shuffled order lets one vector comparison cover both the uniform draws and
        // the shuffle.
        values.insert(values.end(), order.begin(), order.end());
        return values;
    };
    const auto a = draw();
    EXPECT_EQ(a, draw());
    // Stops at 50 because the entries after that are the shuffled numbers 1 to 8.
    for (int i = 0; i < 50; ++i) {
        EXPECT_GE(a[i], 0.4);
        EXPECT_LE(a[i], 1.2);
    }
    for (int i = 0; i < 200; ++i) {
        const long long v = core::random::uniform_int(-4, 4);
        EXPECT_GE(v, -4);
        EXPECT_LE(v, 4);
    }
    EXPECT_EQ(core::random::uniform_int(3, 3), 3);
}

}  // namespace
