// The wall run against the simulated game: walls upgraded as the game counts
// them, the cap, the cool-down and the switches.
#include <gtest/gtest.h>

#include "core/clock.h"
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

// Both switches off: a wall's menu is opened but no Upgrade is clicked, the
// menu is closed and the task rests for WALL_COOLDOWN_MIN minutes.
TEST_F(WallRun, BothResourcesOffSpendsNothingAndRests) {
    config::cfg.WALL_USE_GOLD = false;
    config::cfg.WALL_USE_ELIXIR = false;
    EXPECT_EQ(walls::run(*win), 0);
    expect_safe(0);
    EXPECT_EQ(spent(sim::Resource::gold), 0);
    EXPECT_EQ(spent(sim::Resource::elixir), 0);
    EXPECT_GT(truth().seconds_on[static_cast<size_t>(sim::Screen::wall_menu)], 0);
    EXPECT_EQ(truth().seconds_on[static_cast<size_t>(sim::Screen::upgrade_dialog)], 0);
    EXPECT_EQ(state().screen, sim::Screen::village);
    EXPECT_GT(walls::_cooldown_until(), core::clock::now() + 599.0);
}

// Every wall at the Town Hall's highest level: the builder menu offers no
// wall row, nothing is opened, and the task rests.
TEST_F(WallRun, NoWallRowOpensNothingAndRests) {
    game->mutate([](sim::GameState& s) {
        for (auto& w : s.village.walls) w.level = s.village.wall_cap;
    });
    EXPECT_EQ(walls::run(*win), 0);
    expect_safe(0);
    EXPECT_EQ(truth().seconds_on[static_cast<size_t>(sim::Screen::wall_menu)], 0);
    EXPECT_EQ(state().screen, sim::Screen::village);
    EXPECT_GT(walls::_cooldown_until(), core::clock::now() + 599.0);
}

}  // namespace
