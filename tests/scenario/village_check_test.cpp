// The village check the runner makes before each task that needs the
// village, against the simulated game's pulsing Attack! button with the
// shipped templates (no calibrated set): the glow takes the button's match
// under the threshold for a moment in every pulse, and the check must still
// see the village the game shows.
#include <string>

#include <gtest/gtest.h>

#include "bot/cycle.h"
#include "core/clock.h"
#include "support/village_game.h"
#include "tasks/walls.h"

namespace {

class VillageCheck : public test_support::VillageGame, public ::testing::WithParamInterface<cv::Size> {
protected:
    void options(sim::GameOptions& o) override { o.size = GetParam(); }
};

TEST_P(VillageCheck, TheVillageIsSeenThroughTheAttackButtonsGlow) {
    bot::GameCycleOps ops;
    constexpr int CHECKS = 40;
    int missed = 0;
    for (int i = 0; i < CHECKS; ++i) {
        core::clock::sleep(0.37);  // not a divisor of the pulse: every phase comes up
        ASSERT_EQ(state().screen, sim::Screen::village);
        missed += !ops.at_home();
    }
    EXPECT_EQ(missed, 0);
}

// The wall task's way back to a clean village before each wall clicks its
// fixed close corner only where no village shows: while the Attack! button
// fades, no click lands on the village's ground.
TEST_P(VillageCheck, TheWallRunClicksNothingOnTheVillageWhileTheButtonFades) {
    EXPECT_EQ(tasks::walls::run(*win, {}, 3), 3);
    EXPECT_EQ(truth().clicks_on_nothing, 0);
    expect_safe(3);
}

INSTANTIATE_TEST_SUITE_P(Sizes, VillageCheck, ::testing::Values(cv::Size{1299, 731}, cv::Size{1024, 576}),
                         [](const auto& info) {
                             return std::to_string(info.param.width) + "x" + std::to_string(info.param.height);
                         });

}  // namespace
