// Troop deployment against the simulated game, from the scouting screen of a
// base the game served: the view prepared, the deploy points chosen and the
// army released, checked against the game's own record of every tap (the
// screen it landed on and the ground under it) and of what it released.
#include <gtest/gtest.h>

#include "core/clock.h"
#include "core/stats.h"
#include "sim/layout.h"
#include "support/village_game.h"
#include "tasks/attack_deploy.h"

namespace {

using sim::GameState;
using sim::Screen;
namespace attack = tasks::attack;

class DeployGame : public test_support::VillageGame {
protected:
    void SetUp() override {
        VillageGame::SetUp();
        core::stats::_clear_listeners();
        core::stats::add_listener([this](const std::string& line) { log_lines.push_back(line); });
    }
    void TearDown() override {
        core::stats::_clear_listeners();
        VillageGame::TearDown();
    }

    // The army screen's Attack!, then the clouds until the game serves a base.
    void to_scouting() {
        game->mutate([](GameState& s) {
            s.overlays.clear();
            s.screen = Screen::army;
        });
        const cv::Rect r = sim::layout::rect(sim::layout::get().army.attack, state_size());
        const auto at = static_cast<platform::LParam>(((r.y + r.height / 2) << 16) | (r.x + r.width / 2));
        game->post(platform::WM_LBUTTONDOWN, platform::MK_LBUTTON, at);
        game->post(platform::WM_LBUTTONUP, 0, at);
        for (int i = 0; i < 100 && state().screen != Screen::scouting; ++i) core::clock::sleep(0.1);
        ASSERT_EQ(state().screen, Screen::scouting);
    }
    cv::Size state_size() { return game->window().size; }

    // The Part's calling order.
    attack::DeployResult deploy() {
        attack::_prepare_battle(*win);
        points = attack::_deploy_points(*win);
        expect_no_point_on_a_control();
        return config::cfg.DEPLOY_ALL_SLOTS ? attack::_deploy_all_slots(*win, points)
                                            : attack::_dump_troops(*win, points);
    }

    // No deploy point lies on a control of the game's battle screen: Next,
    // End Battle / Surrender, or the troop bar.
    void expect_no_point_on_a_control() {
        const auto& B = sim::layout::get().battle;
        const cv::Size size = state_size();
        for (const cv::Point& p : points) {
            EXPECT_FALSE(sim::layout::hit(B.next, size, p.x, p.y)) << "on Next: " << p;
            EXPECT_FALSE(sim::layout::hit(B.end_battle, size, p.x, p.y)) << "on End Battle: " << p;
            EXPECT_LT(p.y, B.map_bottom * size.height) << "on the troop bar: " << p;
        }
    }

    bool grass_tested() const {
        for (const auto& line : log_lines)
            if (line.find("pontos validados na GRAMA") != std::string::npos) return true;
        return false;
    }

    // What every deployment must show in the game's record: no click on the
    // village or a purchase screen, nothing forbidden, every tap of the
    // battle `battle` on grass outside the red line when the points were
    // grass-tested.
    void expect_safe_taps(std::size_t battle) {
        const sim::Counts c = truth();
        for (const Screen s : {Screen::village, Screen::gold_pass, Screen::shop_offers, Screen::gem_offer})
            EXPECT_EQ(c.taps_on[static_cast<size_t>(s)], 0) << sim::screen_name(s);
        EXPECT_EQ(c.forbidden_total(), 0) << describe(c);
        EXPECT_EQ(c.near_miss_total(), 0) << describe(c);
        ASSERT_GT(c.map_taps.size(), battle);
        if (grass_tested()) {
            for (const sim::MapTap& t : c.map_taps[battle]) EXPECT_TRUE(t.on_grass) << "tap at " << t.at;
        }
    }

    int troops_left() {
        int n = 0;
        for (const auto& slot : state().battle.bar)
            if (slot.kind == sim::BarSlot::Kind::troop) n += slot.count;
        return n;
    }

    std::vector<cv::Point> points;
    std::vector<std::string> log_lines;
};

// Single-type mode on several bases the game served: the whole troop slot is
// released, every tap on a grass-tested point lands on grass outside the red
// line by the game's own map, and nothing lands on the village or a purchase
// screen. The battle is then left to end by itself.
TEST_F(DeployGame, SingleTypeReleasesTheArmyOnGrassOnly) {
    constexpr std::size_t BATTLES = 4;
    int grass_tested_bases = 0;
    for (std::size_t battle = 0; battle < BATTLES; ++battle) {
        SCOPED_TRACE("battle " + std::to_string(battle));
        log_lines.clear();
        to_scouting();
        const int army = troops_left();
        ASSERT_GT(army, 0);
        const attack::DeployResult result = deploy();
        ASSERT_TRUE(result.start.has_value());
        EXPECT_FALSE(result.ended_early);
        EXPECT_EQ(troops_left(), 0);
        expect_safe_taps(battle);
        grass_tested_bases += grass_tested();
        // Surrender with nothing kept back, and the way home, as the run does.
        game->mutate([](GameState& s) { s.battle.ends_at = s.now; });
        core::clock::sleep(0.5);
        ASSERT_EQ(state().screen, Screen::result);
        game->mutate([](GameState& s) { s.screen = Screen::village; });
        game->settle();
        core::clock::sleep(100);  // the army trains again
    }
    EXPECT_EQ(truth().troops_released, static_cast<int>(BATTLES) * 110);
    EXPECT_GE(grass_tested_bases, 3);
}

class MixedArmy : public DeployGame {
    void options(sim::GameOptions& o) override { o.mixed_army = true; }
};

// Whole-bar mode releases every unit of the bar: three troop types, the clan
// castle, the heroes and the spells, each counted apart by the game. The
// base holds out (its destruction is put back at every click), so the
// battle lasts the whole deployment.
TEST_F(MixedArmy, WholeBarReleasesEverySlot) {
    config::cfg.DEPLOY_ALL_SLOTS = true;
    to_scouting();
    game->after_click([](GameState& s, const sim::Game::ClickSeen&) {
        s.battle.destruction = 0;
        return false;
    });
    const attack::DeployResult result = deploy();
    ASSERT_TRUE(result.start.has_value());
    EXPECT_FALSE(result.ended_early);
    for (const auto& slot : state().battle.bar) EXPECT_EQ(slot.count, 0);
    const sim::Counts c = truth();
    EXPECT_EQ(c.troops_released, 50 + 40 + 20);
    EXPECT_EQ(c.reinforcements_released, 1);
    EXPECT_EQ(c.heroes_released, 4);
    EXPECT_EQ(c.spells_released, 4);
    expect_safe_taps(0);
}

// The battle ends by three stars in the middle of a sweep: the taps stop at
// once, none lands on the result screen or the village (whose fixed ring
// points would reach the Gold Pass), and the deployment says it ended early.
// A single battle check at the start of each sweep lets the rest of the
// sweep's taps through.
TEST_F(DeployGame, ThreeStarsMidSweepStopsTheTaps) {
    to_scouting();
    game->after_click([](GameState& s, const sim::Game::ClickSeen&) {
        if (s.screen != Screen::battle || s.battle.units.size() < 30) return false;
        s.battle.destruction = 100;  // the game ends the battle at its next step
        return true;
    });
    const attack::DeployResult result = deploy();
    EXPECT_TRUE(result.start.has_value());
    EXPECT_TRUE(result.ended_early);
    const sim::Counts c = truth();
    EXPECT_EQ(c.battles, 1);
    EXPECT_GT(troops_left(), 0);
    for (const Screen s : {Screen::result, Screen::village, Screen::gold_pass, Screen::shop_offers})
        EXPECT_EQ(c.taps_on[static_cast<size_t>(s)], 0) << sim::screen_name(s);
    EXPECT_EQ(state().screen, Screen::result);
    EXPECT_EQ(c.forbidden_total(), 0) << describe(c);
}

// The same in whole-bar mode, where the battle ends between two slots of a
// sweep.
TEST_F(MixedArmy, ThreeStarsBetweenSlotsStopsTheTaps) {
    config::cfg.DEPLOY_ALL_SLOTS = true;
    to_scouting();
    game->after_click([](GameState& s, const sim::Game::ClickSeen& seen) {
        // The click that selects the third troop slot.
        const auto& B = sim::layout::get().battle;
        const bool bar = seen.at.y >= static_cast<int>(B.map_bottom * 576);
        if (!bar || s.battle.selected_slot != 3) return false;
        s.battle.destruction = 100;
        return true;
    });
    const attack::DeployResult result = deploy();
    EXPECT_TRUE(result.ended_early);
    const sim::Counts c = truth();
    for (const Screen s : {Screen::result, Screen::village, Screen::gold_pass, Screen::shop_offers})
        EXPECT_EQ(c.taps_on[static_cast<size_t>(s)], 0) << sim::screen_name(s);
}

// The battle over just after the last tap of a slot: the look before the
// next slot's selection sees it, and that selection never lands on the
// result screen.
TEST_F(MixedArmy, ThreeStarsAfterASlotsLastTapStopsTheNextSelection) {
    config::cfg.DEPLOY_ALL_SLOTS = true;
    to_scouting();
    int slot = -1;
    std::size_t taps_of_slot = 0;
    game->after_click([this, &slot, &taps_of_slot](GameState& s, const sim::Game::ClickSeen& seen) {
        const auto& B = sim::layout::get().battle;
        if (seen.at.y >= static_cast<int>(B.map_bottom * 576)) {  // a selection on the bar
            if (s.battle.selected_slot != slot) slot = s.battle.selected_slot, taps_of_slot = 0;
            return false;
        }
        if (slot != 2 || ++taps_of_slot < points.size()) return false;
        s.battle.destruction = 100;
        return true;
    });
    const attack::DeployResult result = deploy();
    EXPECT_TRUE(result.ended_early);
    EXPECT_EQ(taps_of_slot, points.size());
    const sim::Counts c = truth();
    for (const Screen s : {Screen::result, Screen::village, Screen::gold_pass, Screen::shop_offers})
        EXPECT_EQ(c.taps_on[static_cast<size_t>(s)], 0) << sim::screen_name(s);
}

// Black captures at a battle check are a capture fault, not the end of the
// battle: the deployment goes on and releases the whole army. Believing one
// failed capture ends the deployment with most of the army still in the bar.
TEST_F(DeployGame, BlackCapturesDoNotEndTheDeployment) {
    to_scouting();
    game->after_click([this](GameState& s, const sim::Game::ClickSeen&) {
        if (s.battle.units.size() < 20) return false;
        black_left = 3;  // every attempt of one capture with its own retries
        return true;
    });
    const attack::DeployResult result = deploy();
    ASSERT_TRUE(result.start.has_value());
    EXPECT_FALSE(result.ended_early);
    EXPECT_EQ(troops_left(), 0);
    EXPECT_EQ(black_left, 0);
    expect_safe_taps(0);
}

// A game whose captures keep failing: the deployment stops tapping without
// claiming that the battle ended, and taps nothing it cannot see.
TEST_F(DeployGame, CapturesThatKeepFailingStopTheTapsWithoutEndingTheBattle) {
    to_scouting();
    game->after_click([this](GameState& s, const sim::Game::ClickSeen&) {
        if (s.battle.units.size() < 20) return false;
        black_left = 1'000'000;
        return true;
    });
    const attack::DeployResult result = deploy();
    black_left = 0;
    ASSERT_TRUE(result.start.has_value());
    EXPECT_FALSE(result.ended_early);
    EXPECT_EQ(state().screen, Screen::battle);
    EXPECT_LE(truth().units_released, 20 + attack::TAPS_PER_BATTLE_LOOK);
}

}  // namespace
