// The wall run against the simulated game: walls upgraded as the game counts
// them, the cap, the cool-down and the switches.
#include <string>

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

// The two resource switches, each on and off: only a resource switched on
// is spent (gold first, and it lasts); with both off a wall's menu is opened
// but no Upgrade is clicked, the menu is closed and the task rests for
// WALL_COOLDOWN_MIN minutes.
struct Switches {
    bool gold;
    bool elixir;
};

class WallSwitches : public VillageGame, public ::testing::WithParamInterface<Switches> {};

TEST_P(WallSwitches, OnlyAResourceSwitchedOnIsSpent) {
    const Switches k = GetParam();
    config::cfg.WALL_USE_GOLD = k.gold;
    config::cfg.WALL_USE_ELIXIR = k.elixir;
    const bool any = k.gold || k.elixir;
    EXPECT_EQ(walls::run(*win, {}, 2), any ? 2 : 0);
    expect_safe(any ? 2 : 0);
    EXPECT_EQ(spent(sim::Resource::gold) > 0, k.gold);
    EXPECT_EQ(spent(sim::Resource::elixir) > 0, k.elixir && !k.gold);
    EXPECT_GT(truth().seconds_on[static_cast<size_t>(sim::Screen::wall_menu)], 0);
    EXPECT_EQ(truth().seconds_on[static_cast<size_t>(sim::Screen::upgrade_dialog)] > 0, any);
    EXPECT_EQ(state().screen, sim::Screen::village);
    if (any)
        EXPECT_EQ(walls::_cooldown_until(), 0.0);
    else
        EXPECT_GT(walls::_cooldown_until(), core::clock::now() + 599.0);
}

INSTANTIATE_TEST_SUITE_P(Switches, WallSwitches,
                         ::testing::Values(Switches{true, true}, Switches{true, false}, Switches{false, true},
                                           Switches{false, false}),
                         [](const auto& info) {
                             return std::string(info.param.gold ? "Gold" : "NoGold") +
                                    (info.param.elixir ? "Elixir" : "NoElixir");
                         });

// Away from the village the task clicks nothing at all: the runner's check
// came before, and the screen may have changed since.
TEST_F(WallRun, AwayFromTheVillageNothingIsClicked) {
    game->mutate([](sim::GameState& s) { s.screen = sim::Screen::army; });
    EXPECT_EQ(walls::run(*win), 0);
    int clicks = 0;
    for (const auto& call : desktop.posted()) clicks += call.message == platform::WM_LBUTTONDOWN;
    EXPECT_EQ(clicks, 0);
    EXPECT_EQ(state().screen, sim::Screen::army);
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

// An advert that comes up as the builder indicator is clicked swallows the
// click, as a real one does: the task closes it at its cross and opens the
// menu then, never clicking the indicator's place through the advert.
TEST_F(WallRun, AnAdvertOverTheBuilderIndicatorIsClosedBeforeTheNextClick) {
    game->after_click([](sim::GameState& s, const sim::Game::ClickSeen& seen) {
        if (seen.before != sim::Screen::village || seen.overlay_before || s.screen != sim::Screen::builder_menu)
            return false;
        s.screen = sim::Screen::village;
        s.overlays.push_back(sim::Overlay::advert);
        return true;
    });
    const int n = walls::run(*win, {}, 1);
    EXPECT_EQ(n, 1);
    expect_safe(n);
    EXPECT_EQ(truth().popups_closed, 1);
    EXPECT_EQ(truth().clicks_on_nothing, 0) << ::testing::PrintToString(truth().nothing_by_kind);
    EXPECT_EQ(state().screen, sim::Screen::village);
    EXPECT_TRUE(state().overlays.empty());
}

}  // namespace
