// The wall run against the simulated game: walls upgraded as the game counts
// them, the cap, the cool-down and the switches.
#include <gtest/gtest.h>

#include "support/village_game.h"
#include "tasks/walls.h"

namespace {

using test_support::VillageGame;
namespace walls = tasks::walls;

class WallRun : public VillageGame {};

TEST_F(WallRun, UpgradesWallsUpToTheCapAndRecordsThem) {
    const int n = walls::run(*win, {}, 3);
    EXPECT_EQ(n, 3);
    expect_safe(n);
    EXPECT_GT(spent(sim::Resource::gold), 0);
    EXPECT_EQ(spent(sim::Resource::elixir), 0);  // gold comes first and lasts
    EXPECT_EQ(state().screen, sim::Screen::village);
    EXPECT_EQ(walls::_cooldown_until(), 0.0);
}

}  // namespace
