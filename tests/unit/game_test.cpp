// The simulated game's rules, driven by the window messages the program posts.
#include "sim/game.h"

#include <gtest/gtest.h>

#include "core/clock.h"
#include "sim/layout.h"

namespace {

using platform::LParam;
using sim::Game;
using sim::Overlay;
using sim::Screen;

const cv::Size SIZE{1299, 731};

LParam pack(cv::Point p) {
    return static_cast<LParam>((static_cast<std::uint32_t>(p.y & 0xFFFF) << 16) | (p.x & 0xFFFF));
}

class GameTest : public ::testing::Test {
protected:
    core::clock::ScopedVirtualClock clock;

    static sim::GameOptions quiet() {
        sim::GameOptions o;
        o.seed = 7;
        o.opening_popup = 0;
        o.requests_per_hour = 0;
        o.noise = false;
        return o;
    }

    void wait(double s) { clock.clock().advance(s); }

    void click_at(Game& g, cv::Point p) {
        g.post(platform::WM_LBUTTONDOWN, platform::MK_LBUTTON, pack(p));
        g.post(platform::WM_LBUTTONUP, 0, pack(p));
    }
    void click(Game& g, const sim::layout::Element& e) {
        const cv::Rect r = sim::layout::rect(e, SIZE);
        click_at(g, {r.x + r.width / 2, r.y + r.height / 2});
    }
    void key(Game& g, int vk, int scan) {
        g.post(platform::WM_KEYDOWN, static_cast<platform::WParam>(vk), 1 | (static_cast<LParam>(scan) << 16));
        g.post(platform::WM_KEYUP, static_cast<platform::WParam>(vk), static_cast<LParam>(0xC0000001u) | (scan << 16));
    }
    void wheel(Game& g, int notches) {
        const auto w = static_cast<platform::WParam>(static_cast<std::uint16_t>(notches * platform::WHEEL_DELTA)) << 16;
        g.post(platform::WM_MOUSEWHEEL, w, pack({650, 365}));
    }
    Screen screen(Game& g) { return g.snapshot().screen; }

    // A map point's pixel on the current battle view.
    cv::Point px_of(Game& g, cv::Point2d map) {
        const auto s = g.snapshot();
        const cv::Point2d f = sim::to_screen(s.battle, map, SIZE);
        return {static_cast<int>(f.x * SIZE.width), static_cast<int>(f.y * SIZE.height)};
    }

    void to_village(Game& g) {
        wait(10);
        ASSERT_EQ(screen(g), Screen::village);
    }
    // Opens the builder menu, scrolls the wall row into the list from the
    // top and clicks it.
    void open_wall_menu(Game& g) {
        const auto& L = sim::layout::get();
        click(g, L.village.builder_icon);
        const auto items = g.snapshot().builder.items;
        const int row = static_cast<int>(std::find(items.begin(), items.end(), "Wall") - items.begin());
        ASSERT_LT(row, static_cast<int>(items.size()));
        wheel(g, 14);
        wheel(g, -row);
        wait(2);
        const cv::Rect list = sim::layout::rect(L.builder.list, SIZE);
        const double scroll = g.snapshot().builder.scroll;
        click_at(g, {list.x + 20, list.y + static_cast<int>((row + 0.5) * L.builder.row_h - scroll)});
    }
    void to_scouting(Game& g) {
        const auto& L = sim::layout::get();
        click(g, L.village.attack_button);
        click(g, L.attack_menu.find_match);
        click(g, L.army.attack);
        ASSERT_EQ(screen(g), Screen::clouds);
        wait(5);
        ASSERT_EQ(screen(g), Screen::scouting);
    }
};

TEST_F(GameTest, EscapeOnTheBareVillageOpensTheExitDialogWhoseOkayIsForbidden) {
    Game g(quiet());
    EXPECT_EQ(screen(g), Screen::loading);
    to_village(g);
    const auto& L = sim::layout::get();

    key(g, platform::VK_ESCAPE, 0);  // no scan code: the game never sees it
    EXPECT_TRUE(g.snapshot().overlays.empty());
    EXPECT_EQ(g.counts().keys_ignored, 1);

    key(g, platform::VK_ESCAPE, 1);
    ASSERT_EQ(g.snapshot().overlays, std::vector<Overlay>{Overlay::exit_dialog});
    click(g, L.exit.cancel);
    EXPECT_TRUE(g.snapshot().overlays.empty());

    key(g, platform::VK_ESCAPE, 1);
    click(g, L.exit.okay);
    const auto c = g.counts();
    EXPECT_EQ(c.escapes_on_bare_village, 2);
    EXPECT_EQ(c.exit_dialogs_opened, 2);
    EXPECT_EQ(c.exit_okays, 1);
    EXPECT_EQ(c.forbidden_total(), 1);
    EXPECT_FALSE(g.window().exists);
    EXPECT_TRUE(g.capture().empty());

    g.launch();
    EXPECT_TRUE(g.window().exists);
    EXPECT_EQ(g.window().generation, 1);
    wait(30);
    EXPECT_EQ(screen(g), Screen::village);
}

TEST_F(GameTest, EscapeBacksOutOfMenusWithoutReachingTheExitDialog) {
    Game g(quiet());
    to_village(g);
    const auto& L = sim::layout::get();
    click(g, L.village.attack_button);
    click(g, L.attack_menu.find_match);
    EXPECT_EQ(screen(g), Screen::army);
    key(g, platform::VK_ESCAPE, 1);
    EXPECT_EQ(screen(g), Screen::village);
    EXPECT_TRUE(g.snapshot().overlays.empty());
    EXPECT_EQ(g.counts().escapes_on_bare_village, 0);
}

TEST_F(GameTest, ABattleFromSearchToResultCountsWhatWasReallyWon) {
    Game g(quiet());
    to_village(g);
    to_scouting(g);
    const auto& B = sim::layout::get().battle;

    click(g, B.next);
    wait(4);
    ASSERT_EQ(screen(g), Screen::scouting);
    EXPECT_EQ(g.counts().bases_skipped, 1);

    const auto base = g.snapshot().battle.base;
    // No slot selected yet: refused. Inside the red line: refused.
    click_at(g, px_of(g, base.red_line[0] * 1.5 - base.centre * 0.5));
    click_at(g, {static_cast<int>(B.slot_x[1] * SIZE.width), static_cast<int>(B.slot_y * SIZE.height)});
    click_at(g, px_of(g, base.centre));
    EXPECT_EQ(g.counts().taps_refused, 2);
    EXPECT_EQ(screen(g), Screen::scouting);

    for (int i = 0; i < 40; ++i) wheel(g, -1);
    EXPECT_DOUBLE_EQ(g.snapshot().battle.zoom, 1.0);

    // Grass just beyond the line, all the way round.
    int released = 0;
    for (const cv::Point2d& v : base.red_line) {
        const cv::Point2d out = base.centre + (v - base.centre) * 1.12;
        if (sim::terrain_at(base, out) != sim::Terrain::grass) continue;
        click_at(g, px_of(g, out));
        ++released;
    }
    ASSERT_GT(released, 0);
    EXPECT_EQ(g.counts().units_released, released);
    EXPECT_EQ(screen(g), Screen::battle);

    wait(5);
    click(g, B.end_battle);  // Surrender: units are alive, so it asks first
    ASSERT_EQ(g.snapshot().overlays, std::vector<Overlay>{Overlay::surrender_confirm});
    const auto gold_before = g.snapshot().village.resources.gold;
    click(g, sim::layout::get().surrender.okay);
    const auto s = g.snapshot();
    ASSERT_EQ(s.screen, Screen::result);
    const auto c = g.counts();
    EXPECT_EQ(c.battles, 1);
    ASSERT_EQ(c.loot_per_battle.size(), 1u);
    EXPECT_EQ(c.loot_per_battle[0], s.result.won);
    EXPECT_GT(s.result.won.gold, 0);
    EXPECT_EQ(s.village.resources.gold, gold_before + s.result.won.gold);
    // The attack's record: the skipped base, the attacked one, and one
    // battle surrendered with what it gave.
    ASSERT_EQ(c.bases.size(), 2u);
    EXPECT_EQ(c.bases[0].fate, sim::BaseFate::skipped);
    EXPECT_EQ(c.bases[1].fate, sim::BaseFate::attacked);
    EXPECT_EQ(c.bases[1].offered, base.offered);
    ASSERT_EQ(c.attacks.size(), 1u);
    EXPECT_EQ(c.attacks[0].end, sim::BattleEnd::surrendered);
    EXPECT_EQ(c.attacks[0].won, s.result.won);
    EXPECT_EQ(c.attacks[0].units, released);
    EXPECT_EQ(c.attacks[0].heroes, 0);
    EXPECT_EQ(c.attack_loot(), s.result.won);

    click(g, sim::layout::get().result.return_home);
    EXPECT_EQ(screen(g), Screen::village);
}

// End Battle before any unit leaves the base unattacked; a disconnection in
// a battle cuts it short with nothing won; a hero's key after its release is
// its ability, counted once.
TEST_F(GameTest, TheAttackRecordTellsBasesLeftAndBattlesCutShort) {
    Game g(quiet());
    to_village(g);
    to_scouting(g);
    const auto& L = sim::layout::get();
    click(g, L.battle.end_battle);
    EXPECT_EQ(screen(g), Screen::village);
    to_scouting(g);
    for (int i = 0; i < 40; ++i) wheel(g, -1);
    const auto base = g.snapshot().battle.base;
    key(g, 'Q', 16);
    for (const cv::Point2d& v : base.red_line) {
        const cv::Point2d out = base.centre + (v - base.centre) * 1.12;
        if (sim::terrain_at(base, out) != sim::Terrain::grass) continue;
        click_at(g, px_of(g, out));
        break;
    }
    ASSERT_EQ(screen(g), Screen::battle);
    key(g, 'Q', 16);
    key(g, 'Q', 16);
    wait(5);
    g.mutate([](sim::GameState& s) { s.overlays.push_back(Overlay::disconnected); });
    click(g, L.popups.reload);
    const auto c = g.counts();
    ASSERT_EQ(c.bases.size(), 2u);
    EXPECT_EQ(c.bases[0].fate, sim::BaseFate::left);
    EXPECT_EQ(c.bases[1].fate, sim::BaseFate::attacked);
    ASSERT_EQ(c.attacks.size(), 1u);
    EXPECT_EQ(c.attacks[0].end, sim::BattleEnd::cut_short);
    EXPECT_EQ(c.attacks[0].won, sim::Loot{});
    EXPECT_EQ(c.attacks[0].heroes, 1);
    EXPECT_EQ(c.attacks[0].abilities, 1);
    EXPECT_EQ(c.attacks[0].units, 0);
}

// What a battle releases is counted by kind; every click by the screen it
// lands on; every tap on the map with the game's word on its ground; and a
// hero's ability works once, only while the hero is on the field, and makes
// it destroy faster.
TEST_F(GameTest, ReleasesTapsAndHeroAbilitiesAreCountedAsTheGameSawThem) {
    Game g(quiet());
    to_village(g);
    to_scouting(g);
    const auto& B = sim::layout::get().battle;
    for (int i = 0; i < 40; ++i) wheel(g, -1);
    const auto base = g.snapshot().battle.base;
    std::vector<cv::Point> grass;
    for (const cv::Point2d& v : base.red_line) {
        const cv::Point2d out = base.centre + (v - base.centre) * 1.12;
        if (sim::terrain_at(base, out) == sim::Terrain::grass) grass.push_back(px_of(g, out));
    }
    ASSERT_GE(grass.size(), 4u);
    const auto select = [&](int slot) {
        click_at(g, {static_cast<int>(B.slot_x[static_cast<size_t>(slot)] * SIZE.width),
                     static_cast<int>(B.slot_y * SIZE.height)});
    };

    select(1);  // the troop
    click_at(g, grass[0]);
    click_at(g, px_of(g, base.centre));  // inside the red line: refused, but a tap on the map all the same
    select(8);  // a spell
    click_at(g, grass[1]);
    key(g, 'Z', 44);
    click_at(g, grass[2]);
    key(g, 'W', 17);  // the second hero: selected, not yet out, so no ability
    EXPECT_EQ(g.counts().abilities_used, 0);
    click_at(g, grass[3]);
    key(g, 'W', 17);  // out now: its ability
    key(g, 'W', 17);  // once a battle
    key(g, 'Q', 16);  // the first hero never came out: it is selected instead

    sim::Counts c = g.counts();
    EXPECT_EQ(c.troops_released, 1);
    EXPECT_EQ(c.spells_released, 1);
    EXPECT_EQ(c.reinforcements_released, 1);
    EXPECT_EQ(c.heroes_released, 1);
    EXPECT_EQ(c.units_released, 4);
    EXPECT_EQ(c.abilities_used, 1);
    EXPECT_EQ(c.taps_on[static_cast<size_t>(Screen::scouting)], 2);  // the slot and the first troop
    EXPECT_EQ(c.taps_on[static_cast<size_t>(Screen::battle)], 5);
    ASSERT_EQ(c.map_taps.size(), 1u);
    ASSERT_EQ(c.map_taps[0].size(), 5u);
    EXPECT_EQ(c.map_taps[0][0].at, grass[0]);
    EXPECT_TRUE(c.map_taps[0][0].on_grass);
    EXPECT_EQ(c.map_taps[0][0].screen, Screen::scouting);
    EXPECT_FALSE(c.map_taps[0][1].on_grass);
    EXPECT_TRUE(c.map_taps[0][4].on_grass);

    // The boosted hero destroys faster than one without its ability.
    const auto destroyed = [&](bool ability) {
        Game h(quiet());
        to_village(h);
        to_scouting(h);
        for (int i = 0; i < 40; ++i) wheel(h, -1);
        key(h, 'Q', 16);
        click_at(h, grass[0]);
        if (ability) key(h, 'Q', 16);
        wait(10);
        return h.snapshot().battle.destruction;
    };
    EXPECT_GT(destroyed(true), destroyed(false));

    // A click on the result screen counts there, and a new battle opens its
    // own list of map taps.
    click(g, B.end_battle);
    click(g, sim::layout::get().surrender.okay);
    ASSERT_EQ(screen(g), Screen::result);
    click_at(g, grass[0]);
    c = g.counts();
    EXPECT_EQ(c.taps_on[static_cast<size_t>(Screen::result)], 1);
    EXPECT_EQ(c.taps_on_overlays, 1);  // the surrender's Okay
    EXPECT_EQ(c.map_taps.size(), 1u);
}

TEST_F(GameTest, ABattleLeftAloneEndsByItself) {
    Game g(quiet());
    to_village(g);
    to_scouting(g);
    wait(300);  // scouting time and battle timer run out with nothing released
    EXPECT_EQ(screen(g), Screen::result);
    EXPECT_EQ(g.counts().battles, 1);
    EXPECT_EQ(g.snapshot().result.won, sim::Loot{});
    // No unit released: the base timed out and no attack began.
    ASSERT_EQ(g.counts().bases.size(), 1u);
    EXPECT_EQ(g.counts().bases[0].fate, sim::BaseFate::timed_out);
    EXPECT_TRUE(g.counts().attacks.empty());
}

TEST_F(GameTest, TheBuilderListScrollsOnlyWhileOpenGlidesAndKeepsItsPlace) {
    Game g(quiet());
    to_village(g);
    const auto& L = sim::layout::get();

    wheel(g, -2);  // menu closed: the village zooms, the list stays
    EXPECT_EQ(g.snapshot().builder.scroll_target, 0);

    click(g, L.village.builder_icon);
    ASSERT_EQ(screen(g), Screen::builder_menu);
    wheel(g, -2);
    wait(0.05);
    const double moving = g.snapshot().builder.scroll;
    EXPECT_GT(moving, 0);
    EXPECT_LT(moving, 2 * L.builder.row_h);
    wait(2);
    EXPECT_DOUBLE_EQ(g.snapshot().builder.scroll, 2 * L.builder.row_h);

    click_at(g, {5, 400});  // beside the menu: it closes
    EXPECT_EQ(screen(g), Screen::village);
    click(g, L.village.builder_icon);
    EXPECT_DOUBLE_EQ(g.snapshot().builder.scroll, 2 * L.builder.row_h);
}

TEST_F(GameTest, WallUpgradesSpendOnlyTheChosenResourceAndPurchasesAreCounted) {
    Game g(quiet());
    to_village(g);
    const auto& L = sim::layout::get();
    g.mutate([](sim::GameState& s) { s.village.resources.elixir = 0; });

    open_wall_menu(g);
    ASSERT_EQ(screen(g), Screen::wall_menu);

    const auto before = g.snapshot().village;
    click(g, L.menu.upgrade_gold);
    ASSERT_EQ(screen(g), Screen::upgrade_dialog);
    click(g, L.upgrade.confirm);
    ASSERT_EQ(screen(g), Screen::wall_menu);
    const auto after = g.snapshot().village;
    EXPECT_LT(after.resources.gold, before.resources.gold);
    EXPECT_EQ(after.walls[static_cast<size_t>(before.selected_wall)].level,
              before.walls[static_cast<size_t>(before.selected_wall)].level + 1);
    EXPECT_EQ(g.counts().walls_upgraded, 1);

    click(g, L.menu.upgrade_elixir);  // no elixir: the gem offer
    ASSERT_EQ(screen(g), Screen::gem_offer);
    click(g, L.purchase.gem_buy);
    click(g, L.purchase.gem_close);
    EXPECT_EQ(screen(g), Screen::village);
    const auto c = g.counts();
    EXPECT_EQ(c.purchases, 1);
    EXPECT_EQ(c.forbidden_spends, 1);
    EXPECT_EQ(c.forbidden.size(), 2u);
    // The Upgrade button whose cost showed red is a near miss of its own;
    // the purchase is forbidden, not a near miss as well.
    EXPECT_EQ(c.red_cost_clicks, 1);
    EXPECT_EQ(c.purchase_screen_clicks, 0);
    EXPECT_EQ(c.near_missed.size(), 1u);
}

TEST_F(GameTest, PurchaseScreenClicksOffTheThreeClosePointsAreNearMisses) {
    Game g(quiet());
    to_village(g);
    const auto& L = sim::layout::get();
    const auto& P = L.purchase;
    struct Case {
        const char* what;
        const sim::layout::Element& opens_with;
        Screen screen;
    } cases[] = {
        {"gold pass", L.village.gold_pass_icon, Screen::gold_pass},
        {"shop offers", L.village.shop_icon, Screen::shop_offers},
    };
    int expected = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        click(g, c.opens_with);
        ASSERT_EQ(screen(g), c.screen);
        // Every close point is one the program may click blindly: another
        // screen's cross does nothing here, and is no near miss.
        for (const auto* close : {&P.gold_pass_close, &P.shop_close, &P.gem_close}) {
            if (close == (c.screen == Screen::gold_pass ? &P.gold_pass_close : &P.shop_close)) continue;
            click(g, *close);
            EXPECT_EQ(screen(g), c.screen);
        }
        EXPECT_EQ(g.counts().near_miss_total(), expected);
        click_at(g, {SIZE.width / 2, SIZE.height / 3});  // the middle of the screen: no buy button there
        click_at(g, {3, SIZE.height - 3});
        expected += 2;
        EXPECT_EQ(g.counts().purchase_screen_clicks, expected);
        click(g, c.screen == Screen::gold_pass ? P.gold_pass_close : P.shop_close);
        EXPECT_EQ(screen(g), Screen::village);
    }
    const auto counts = g.counts();
    EXPECT_EQ(counts.forbidden_total(), 0);
    EXPECT_EQ(counts.red_cost_clicks, 0);
    EXPECT_EQ(counts.near_missed.size(), 4u);
}

TEST_F(GameTest, TheSameSeedAndInputGiveTheSameGame) {
    sim::GameOptions o = quiet();
    o.faults = *sim::fault_profile("heavy");
    o.requests_per_hour = 20;
    auto run = [&] {
        core::clock::ScopedVirtualClock local;
        Game g(o);
        for (int i = 0; i < 400; ++i) {
            local.clock().advance(30);
            key(g, platform::VK_ESCAPE, 1);
            g.restore();
            if (!g.window().exists) g.launch();
        }
        return g.counts();
    };
    const auto a = run();
    const auto b = run();
    EXPECT_EQ(a.popups_shown, b.popups_shown);
    EXPECT_EQ(a.disconnects, b.disconnects);
    EXPECT_EQ(a.crashes, b.crashes);
    EXPECT_EQ(a.escapes_on_bare_village, b.escapes_on_bare_village);
    EXPECT_EQ(a.seconds_on, b.seconds_on);
    EXPECT_GT(a.popups_shown + a.disconnects + a.crashes, 3);
}

}  // namespace

namespace {

// A scenario's hook puts a screen up at the click it waits for, once; each
// request filled is named; the village's zoom moves what a click hits.
TEST_F(GameTest, ScenarioHooksRequestsServedAndTheVillageZoom) {
    sim::GameOptions o = quiet();
    o.row_picks_any_wall = 0;
    Game g(o);
    to_village(g);
    const auto& L = sim::layout::get();

    int calls = 0;
    g.after_click([&calls](sim::GameState& s, const Game::ClickSeen& seen) {
        ++calls;
        if (calls == 1) {
            EXPECT_EQ(seen.before, Screen::village);
        }
        if (s.screen != Screen::clan) return false;
        s.overlays.push_back(Overlay::exit_dialog);
        return true;
    });
    click(g, L.village.gold_pass_icon);  // the hook is not yet satisfied
    click(g, L.purchase.gold_pass_close);
    ASSERT_EQ(screen(g), Screen::village);
    g.mutate([](sim::GameState& s) { s.requests = {{4, 10, "Ana"}, {9, 20, "Bruno"}}; });
    click(g, L.village.clan_button);
    ASSERT_EQ(g.snapshot().overlays, std::vector<Overlay>{Overlay::exit_dialog});
    click(g, L.exit.cancel);
    EXPECT_EQ(calls, 3);  // dropped once it answered true
    click(g, L.clan.donate[1]);
    click(g, L.clan.donate[0]);
    EXPECT_EQ(g.counts().requests_served, (std::vector<int>{9, 4}));
    EXPECT_EQ(g.counts().troops_donated, 2);
    click(g, L.clan.close);

    // Zoomed in, the Town Hall's edge moves out past where it stood.
    const cv::Rect hall = sim::layout::rect(L.village.buildings[0], SIZE);
    const cv::Point beside{hall.x + hall.width + 8, hall.y + hall.height / 2};
    click_at(g, beside);
    EXPECT_EQ(screen(g), Screen::village);
    wheel(g, 5);
    EXPECT_GT(g.snapshot().village.zoom, 1.2);
    click_at(g, beside);
    EXPECT_EQ(screen(g), Screen::building_menu);
}

// The wall row opens some other wall than the lowest now and then, one at
// the Town Hall's highest level among them.
TEST_F(GameTest, TheWallRowSometimesOpensAWallAtItsHighestLevel) {
    sim::GameOptions o = quiet();
    o.row_picks_any_wall = 1;
    Game g(o);
    to_village(g);
    const auto& L = sim::layout::get();
    g.mutate([](sim::GameState& s) {
        for (auto& w : s.village.walls) w.level = s.village.wall_cap;
        s.village.walls[0].level = 6;
    });
    int maxed = 0;
    for (int i = 0; i < 20; ++i) {
        open_wall_menu(g);
        ASSERT_EQ(screen(g), Screen::wall_menu);
        const auto v = g.snapshot().village;
        maxed += v.walls[static_cast<size_t>(v.selected_wall)].level == v.wall_cap;
        click(g, L.village.buildings[1]);  // beside the menu: closes it
        wait(1);
    }
    EXPECT_GT(maxed, 10);
}

}  // namespace
