// Checks a whole sequence of recorded desktop calls at once: each call as
// SimDesktop::trace() writes it, with the pause that follows it.
#pragma once

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/sim/desktop.h"

namespace test_support {

// A pause in seconds, within [min, max]; a fixed one has min == max.
struct Pause {
    double min = 0.0;
    double max = 0.0;
};

// One call, and the pause after it: up to the next call, or for the last
// call up to the operation's return.
struct Step {
    std::string call;
    Pause after{};
};

inline std::vector<Step> joined(std::vector<Step> first, const std::vector<Step>& then) {
    first.insert(first.end(), then.begin(), then.end());
    return first;
}

inline std::vector<Step> repeated(const Step& step, int times) {
    return std::vector<Step>(static_cast<std::size_t>(times), step);
}

// How core::window's focus brings the top-level window titled `game` to the
// front while `holder` holds the foreground: restored, both input queues
// attached to the game's thread, raised, made the foreground, and detached
// in the same order.
inline std::vector<Step> focusing(const std::string& game = "Clash of Clans", const std::string& holder = "Editor") {
    const std::string g = "'" + game + "'", h = "'" + holder + "'";
    return {{"show " + g + " SW_RESTORE"}, {"attach program>" + g}, {"attach " + h + ">" + g}, {"top " + g},
            {"foreground " + g},          {"detach program>" + g}, {"detach " + h + ">" + g}};
}

// The desktop recorded exactly `steps`, the first at `start`, with every
// pause in its range, the last one ending at `end`.
inline void expect_steps(const platform::sim::SimDesktop& desktop, const std::vector<Step>& steps, double start,
                         double end) {
    std::vector<std::string> expected;
    for (const Step& step : steps) expected.push_back(step.call);
    ASSERT_EQ(desktop.trace(), expected);
    const std::vector<platform::sim::Call> calls = desktop.calls();
    if (calls.empty()) {
        EXPECT_DOUBLE_EQ(end, start);
        return;
    }
    constexpr double slack = 1e-9;  // sums of virtual seconds
    EXPECT_NEAR(calls.front().time, start, slack) << "the first call came after a pause";
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const double next = i + 1 < calls.size() ? calls[i + 1].time : end;
        const double pause = next - calls[i].time;
        EXPECT_GE(pause, steps[i].after.min - slack) << "after " << steps[i].call;
        EXPECT_LE(pause, steps[i].after.max + slack) << "after " << steps[i].call;
    }
}

}  // namespace test_support
