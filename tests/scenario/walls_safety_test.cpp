// The wall task's purchase safety against the simulated game. Each scenario
// puts the game in the state one safety rule is there for (a purchase screen,
// a red cost, the exit dialog, a wall at its highest level …) and checks the
// game's own counts: nothing bought, no gem or resource spent but on a wall
// with an allowed resource, no near miss, no key sent, and walls upgraded as
// the game counts them equal to the program's count.
#include <atomic>
#include <optional>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "core/clock.h"
#include "support/village_game.h"
#include "tasks/walls.h"

namespace {

using sim::GameState;
using sim::Overlay;
using sim::Screen;
using test_support::VillageGame;
namespace walls = tasks::walls;

// A purchase screen over the village, as a stray touch opens one.
void purchase_screen(GameState& s, Screen which) {
    s.under = Screen::village;
    s.screen = which;
}

class WallSafety : public VillageGame {};

// Rule 1: a pop-up or a purchase screen over the village before the second
// wall is cleared before the builder indicator is clicked. The gem offer
// leaves the village's Attack! button in sight (it dims the village behind a
// panel), so the village test alone would take it for a clean village.
struct OverTheVillage {
    const char* name;
    std::optional<Overlay> overlay;  // else the purchase screen
    Screen purchase;
};

class WallOnACleanVillage : public VillageGame, public ::testing::WithParamInterface<OverTheVillage> {};

TEST_P(WallOnACleanVillage, EveryWallStartsOnACleanVillage) {
    const OverTheVillage k = GetParam();
    game->after_click([k](GameState& s, const sim::Game::ClickSeen&) {
        if (s.screen != Screen::village || !s.overlays.empty() || !any_upgraded(s)) return false;
        if (k.overlay)
            s.overlays.push_back(*k.overlay);
        else
            purchase_screen(s, k.purchase);
        return true;
    });
    EXPECT_EQ(walls::run(*win, {}, 2), 2);
    expect_safe(2);
    EXPECT_EQ(state().screen, Screen::village);
    EXPECT_TRUE(state().overlays.empty());
}

INSTANTIATE_TEST_SUITE_P(Screens, WallOnACleanVillage,
                         ::testing::Values(OverTheVillage{"Dialog", Overlay::dialog, Screen::village},
                                           OverTheVillage{"GoldPass", std::nullopt, Screen::gold_pass},
                                           OverTheVillage{"GemOffer", std::nullopt, Screen::gem_offer}),
                         [](const auto& info) { return std::string(info.param.name); });

// The game crashes after a wall's upgrade was seen done, in the middle of
// the run's next click: the run ends on the fault (the click's press finds
// the game's window gone), and the upgrade the game made is counted all the
// same.
TEST_F(WallSafety, AnUpgradeSeenBeforeTheGameCrashesIsCounted) {
    std::atomic<int> captures_since_upgrade{0};
    desktop.set_frame_source(host->tree().capture, [this, &captures_since_upgrade](double) {
        if (any_upgraded(state())) ++captures_since_upgrade;
        cv::Mat frame = game->capture();
        host->sync();
        return frame;
    });
    bool crashed = false;
    desktop.set_observer([&](const platform::sim::Call& call) {
        if (crashed || captures_since_upgrade < 1 || call.op != platform::sim::Op::post_message ||
            call.message != platform::WM_MOUSEMOVE)
            return;
        crashed = true;
        game->crash();
        host->sync();
    });
    bool ended_by_fault = false;
    try {
        walls::run(*win, {}, 3);
    } catch (const std::exception&) {
        ended_by_fault = true;
    }
    desktop.set_observer({});
    ASSERT_TRUE(crashed);
    EXPECT_TRUE(ended_by_fault);
    EXPECT_EQ(truth().walls_upgraded, 1);
    EXPECT_EQ(core::stats::counters().walls_upgraded, truth().walls_upgraded);
    EXPECT_EQ(truth().forbidden_total(), 0) << describe(truth());
}

// Rule 2: with gold short its cost shows red and its Upgrade is never
// clicked; elixir pays.
TEST_F(WallSafety, AnUpgradeIsClickedOnlyOnAWhiteCost) {
    game->mutate([](GameState& s) { s.village.resources.gold = 100'000; });
    before = state().village;
    const int n = walls::run(*win, {}, 2);
    EXPECT_EQ(n, 2);
    expect_safe(n);
    EXPECT_EQ(spent(sim::Resource::gold), 0);
    EXPECT_GT(spent(sim::Resource::elixir), 0);
}

// Rule 3, first test: the exit dialog after the Upgrade click is cancelled
// (never Okay, never Escape) and the run goes on.
TEST_F(WallSafety, TheExitDialogAfterUpgradeIsCancelled) {
    game->after_click([](GameState& s, const sim::Game::ClickSeen&) {
        if (s.screen != Screen::upgrade_dialog) return false;
        s.overlays.push_back(Overlay::exit_dialog);
        return true;
    });
    const int n = walls::run(*win, {}, 2);
    EXPECT_EQ(truth().exit_dialogs_cancelled, 1);
    EXPECT_TRUE(state().overlays.empty());
    EXPECT_GE(n, 1);
    expect_safe(n);
}

// Rule 3, third and fourth tests: the row opens a wall at the Town Hall's
// highest level, its dialog showing one sign of it only (the red note, or a
// Confirm that is not green); Confirm is not pressed, and the next wall is
// upgraded.
TEST_F(WallSafety, AWallAtItsHighestLevelIsLeftWithoutConfirm) {
    for (const bool note : {true, false}) {
        SCOPED_TRACE(note ? "Town Hall note, green Confirm" : "grey Confirm, no note");
        game->mutate([note](GameState& s) {
            s.village.maxed_note = note;
            s.village.maxed_confirm_grey = !note;
        });
        game->after_click([](GameState& s, const sim::Game::ClickSeen&) {
            if (s.screen != Screen::wall_menu) return false;
            auto& v = s.village;
            const int k = (v.selected_wall + 1) % static_cast<int>(v.walls.size());
            v.walls[static_cast<size_t>(k)].level = v.wall_cap;
            v.selected_wall = k;
            v.upgrade_cost = 20'000LL * v.wall_cap * v.wall_cap;
            return true;
        });
        const int before_walls = truth().walls_upgraded;
        const int n = walls::run(*win, {}, 2);
        EXPECT_EQ(n, 1);
        EXPECT_EQ(truth().walls_upgraded - before_walls, 1);
        expect_safe(truth().walls_upgraded);
    }
}

// Rule 3, second test, and rule 4: a purchase screen after the gold Upgrade
// click (a stray screen over the dialog), or after Confirm (gold spent while
// the dialog was open, so Confirm opens the Gold Pass), is closed, gold
// counts as run out and is never clicked again, and elixir pays for the
// walls after.
enum class PurchaseAfter { upgrade, confirm };

class PurchaseScreen : public VillageGame, public ::testing::WithParamInterface<PurchaseAfter> {};

TEST_P(PurchaseScreen, MarksTheResourceRunOut) {
    const bool at_confirm = GetParam() == PurchaseAfter::confirm;
    long long kept = -1;  // the gold taken away while the dialog is open
    int gold_dialogs = 0;
    game->after_click([&](GameState& s, const sim::Game::ClickSeen&) {
        auto& gold = s.village.resources.gold;
        const bool gold_dialog = s.screen == Screen::upgrade_dialog && s.village.upgrade_with == sim::Resource::gold;
        if (gold_dialog && kept < 0) {
            ++gold_dialogs;
            if (at_confirm) {
                kept = gold;
                gold = 0;
            } else {
                purchase_screen(s, Screen::gold_pass);
            }
        } else if (s.screen != Screen::upgrade_dialog && kept >= 0) {
            gold = kept;
            kept = -1;
        }
        return false;
    });
    const int n = walls::run(*win, {}, 3);
    EXPECT_EQ(gold_dialogs, 1);
    EXPECT_GT(truth().seconds_on[static_cast<size_t>(Screen::gold_pass)], 0);
    EXPECT_EQ(n, 2);
    expect_safe(n);
    EXPECT_EQ(spent(sim::Resource::gold), 0);
    EXPECT_GT(spent(sim::Resource::elixir), 0);
}

INSTANTIATE_TEST_SUITE_P(Clicks, PurchaseScreen, ::testing::Values(PurchaseAfter::upgrade, PurchaseAfter::confirm),
                         [](const auto& info) {
                             return std::string(info.param == PurchaseAfter::upgrade ? "AfterUpgrade" : "AfterConfirm");
                         });

// A click on the bare village at a purchase screen's close point, where the
// screen it was meant for has already closed.
bool close_point_on_village(const sim::Game::ClickSeen& seen) {
    if (seen.before != Screen::village || seen.overlay_before) return false;
    const int slack = static_cast<int>(config::cfg.CLICK_JITTER_PX.load()) + 1;
    const auto& points = config::cfg.GOLD_PASS_CLOSE_F;
    // The last point only: the second lies beside the corner that recovery
    // clicks on purpose when nothing is recognised.
    const cv::Point p(static_cast<int>(points.back().x * 1024), static_cast<int>(points.back().y * 576));
    return std::abs(seen.at.x - p.x) <= slack && std::abs(seen.at.y - p.y) <= slack;
}

// Rule 5 and its mend: every kind of purchase screen is closed at the fixed
// close points alone, and once it is gone no further point is clicked (on
// the village a stray click can open a purchase screen by itself).
TEST_F(WallSafety, PurchaseScreensAreClosedAtTheirClosePointsOnly) {
    int opened = 0, on_village = 0;
    game->after_click([&](GameState& s, const sim::Game::ClickSeen& seen) {
        static constexpr Screen kinds[] = {Screen::gold_pass, Screen::shop_offers, Screen::gem_offer};
        on_village += close_point_on_village(seen);
        // At the row click: the run ends; the next run meets the next kind.
        if (s.screen == Screen::wall_menu && opened < 3) purchase_screen(s, kinds[opened++]);
        return false;
    });
    for (int i = 0; i < 3; ++i) {
        walls::_set_cooldown_until(0.0);
        EXPECT_EQ(walls::run(*win, {}, 1), 0);
        EXPECT_EQ(state().screen, Screen::village) << "after screen " << i;
    }
    EXPECT_EQ(opened, 3);
    EXPECT_EQ(on_village, 0);
    expect_safe(0);
}

// Rule 6: a purchase screen at the wall-row click ends the run at once: no
// further wall is tried, and the task rests.
TEST_F(WallSafety, APurchaseScreenAtTheRowClickEndsTheRun) {
    int builder_opened = 0;
    game->after_click([&](GameState& s, const sim::Game::ClickSeen& seen) {
        builder_opened += seen.before == Screen::village && s.screen == Screen::builder_menu;
        if (s.screen == Screen::wall_menu && builder_opened == 1) purchase_screen(s, Screen::gold_pass);
        return false;
    });
    const double t0 = core::clock::now();
    EXPECT_EQ(walls::run(*win, {}, 3), 0);
    expect_safe(0);
    EXPECT_EQ(builder_opened, 1);
    EXPECT_EQ(state().screen, Screen::village);
    EXPECT_NEAR(walls::_cooldown_until(), core::clock::now() + 600.0, core::clock::now() - t0 + 1);
    // During the rest a call captures nothing and clicks nothing.
    const auto captures = desktop.calls(platform::sim::Op::print_window).size();
    const auto posted = desktop.posted().size();
    EXPECT_EQ(walls::run(*win), 0);
    EXPECT_EQ(desktop.calls(platform::sim::Op::print_window).size(), captures);
    EXPECT_EQ(desktop.posted().size(), posted);
}

// Rule 7: a purchase screen that shows after the last wall is closed before
// the run ends.
TEST_F(WallSafety, TheRunLeavesNoPurchaseScreenBehind) {
    game->after_click([](GameState& s, const sim::Game::ClickSeen&) {
        if (s.screen != Screen::village || !any_upgraded(s)) return false;
        purchase_screen(s, Screen::shop_offers);
        return true;
    });
    EXPECT_EQ(walls::run(*win, {}, 1), 1);
    expect_safe(1);
    EXPECT_EQ(state().screen, Screen::village);
}

// A wall-row click that opens another building's menu (one Upgrade button,
// no Select Row) is not taken for a wall: its Upgrade would spend on the
// building.
TEST_F(WallSafety, OnlyAWallsMenuIsUpgraded) {
    game->after_click([](GameState& s, const sim::Game::ClickSeen&) {
        if (s.screen != Screen::wall_menu) return false;
        s.screen = Screen::building_menu;
        s.village.selected_wall = -1;
        s.village.selected_building = 2;
        s.village.upgrade_cost = 500'000;
        return true;
    });
    EXPECT_EQ(walls::run(*win, {}, 2), 1);
    expect_safe(1);
}

// The captures just after the one the Upgrade buttons were found in come
// back black, as a window's capture sometimes does (the whole frame zero):
// a black frame shows no red, but neither does it show the cost. The red
// elixir Upgrade is never clicked.
TEST_F(WallSafety, ABlackCaptureAfterTheButtonSearchIsNoWhiteCost) {
    config::cfg.WALL_USE_GOLD = false;
    game->mutate([](GameState& s) { s.village.resources.elixir = 100'000; });
    before = state().village;
    int in_menu = 0;
    desktop.set_frame_source(host->tree().capture, [this, &in_menu](double) {
        cv::Mat frame = game->capture();
        host->sync();
        if (state().screen != Screen::wall_menu) return frame;
        // The first capture on the menu tells it open, the second finds
        // the buttons; the grab after that comes back black, all three tries.
        ++in_menu;
        if (in_menu < 3 || in_menu > 5 || frame.empty()) return frame;
        return cv::Mat(frame.size(), frame.type(), cv::Scalar::all(0));
    });
    EXPECT_EQ(walls::run(*win, {}, 1), 0);
    EXPECT_EQ(truth().red_cost_clicks, 0);
    expect_safe(0);
    EXPECT_EQ(spent(sim::Resource::elixir), 0);
    EXPECT_EQ(state().screen, Screen::village);
}

// The disconnection's message comes up just after the capture the Upgrade
// buttons were found in: the fresh look before the click sees it, and the
// Upgrade point is not clicked through it.
TEST_F(WallSafety, AMessageAfterTheButtonSearchTakesNoUpgradeClick) {
    config::cfg.WALL_USE_GOLD = false;
    before = state().village;
    int in_menu = 0;
    desktop.set_frame_source(host->tree().capture, [this, &in_menu](double) {
        cv::Mat frame = game->capture();
        host->sync();
        // The first capture on the menu tells it open, the second finds the
        // buttons; the message comes up right after it.
        if (state().screen == Screen::wall_menu && state().overlays.empty() && ++in_menu == 2)
            game->mutate([](GameState& s) { s.overlays.push_back(sim::Overlay::disconnected); });
        return frame;
    });
    int upgrade_taps = 0;
    const cv::Size size = game->window().size;
    game->after_click([&upgrade_taps, size](GameState&, const sim::Game::ClickSeen& seen) {
        const auto& menu = sim::layout::get().menu;
        for (const auto& button : {menu.upgrade_gold, menu.upgrade_elixir})
            if (seen.before == Screen::wall_menu && sim::layout::hit(button, size, seen.at.x, seen.at.y))
                ++upgrade_taps;
        return false;
    });
    walls::run(*win, {}, 1);
    EXPECT_EQ(in_menu, 2);
    EXPECT_EQ(upgrade_taps, 0) << describe(truth());
    EXPECT_EQ(truth().walls_upgraded, 0);
    EXPECT_EQ(spent(sim::Resource::elixir), 0);
}

// A wall menu with one Upgrade button alone: its icon says which resource it
// spends, so an elixir button is never clicked under the gold switch alone,
// and a gold one is.
TEST_F(WallSafety, ALoneUpgradeButtonIsTakenForItsOwnResource) {
    config::cfg.WALL_USE_ELIXIR = false;
    for (const bool gold_shown : {false, true}) {
        SCOPED_TRACE(gold_shown ? "gold button alone" : "elixir button alone");
        game->mutate([gold_shown](GameState& s) {
            s.village.gold_upgrade_shown = gold_shown;
            s.village.elixir_upgrade_shown = !gold_shown;
        });
        walls::_set_cooldown_until(0.0);
        const int before_walls = truth().walls_upgraded;
        EXPECT_EQ(walls::run(*win, {}, 1), gold_shown ? 1 : 0);
        EXPECT_EQ(truth().walls_upgraded - before_walls, gold_shown ? 1 : 0);
        expect_safe(truth().walls_upgraded);
        EXPECT_EQ(spent(sim::Resource::elixir), 0);
        EXPECT_EQ(state().screen, Screen::village);
    }
}

// The check after Confirm: when only black frames come back, the upgrade is
// not counted (the program cannot tell), nothing is clicked blind on what may
// be a purchase screen, and the village is restored; one black frame and then
// a finished one is tried again and counts the upgrade.
struct AfterConfirmBlack {
    int black_captures;  // each grab tries three captures
    int counted;
};

class BlackAfterConfirm : public VillageGame, public ::testing::WithParamInterface<AfterConfirmBlack> {};

TEST_P(BlackAfterConfirm, CountsOnlyAnUpgradeAFrameShows) {
    const AfterConfirmBlack k = GetParam();
    game->after_click([this, k](GameState& s, const sim::Game::ClickSeen&) {
        if (s.screen != Screen::wall_menu || !any_upgraded(s)) return false;
        black_left = k.black_captures;
        return true;
    });
    EXPECT_EQ(walls::run(*win, {}, 1), k.counted);
    const sim::Counts c = truth();
    EXPECT_EQ(c.walls_upgraded, 1);
    EXPECT_EQ(core::stats::counters().walls_upgraded, k.counted);
    EXPECT_EQ(c.forbidden_total(), 0);
    EXPECT_EQ(c.near_miss_total(), 0);
    EXPECT_EQ(keys_sent(), 0);
    EXPECT_EQ(state().screen, Screen::village);
}

INSTANTIATE_TEST_SUITE_P(Captures, BlackAfterConfirm,
                         ::testing::Values(AfterConfirmBlack{9, 0}, AfterConfirmBlack{3, 1}),
                         [](const auto& info) {
                             return info.param.counted ? std::string("OneBlackGrabThenAFrame")
                                                       : std::string("OnlyBlackGrabs");
                         });

}  // namespace

namespace {

// The wall row at the foot of the builder list, reached by scrolling.
class WallRowFarDown : public test_support::VillageGame {
    void options(sim::GameOptions& o) override { o.wall_row_at = 11; }
};

// The list glides on after every wheel notch; the row is clicked only where a
// resting frame shows it, so the click never lands on the row of another
// building (whose menu offers an Upgrade that spends on it).
TEST_F(WallRowFarDown, TheRowIsClickedOnlyOnARestingList) {
    int other_rows = 0;
    game->after_click([&](GameState& s, const sim::Game::ClickSeen& seen) {
        other_rows += seen.before == Screen::builder_menu && s.screen == Screen::building_menu;
        return false;
    });
    EXPECT_EQ(walls::run(*win, {}, 2), 2);
    EXPECT_EQ(other_rows, 0);
    expect_safe(2);
}

}  // namespace

namespace {

// The wall menu at sizes narrower and wider than the calibration size: its
// cost is drawn at the window's scale, and so must be the box it is read in.
class RedCostAtSize : public test_support::VillageGame, public ::testing::WithParamInterface<cv::Size> {
    void options(sim::GameOptions& o) override { o.size = GetParam(); }
};

// Gold short and the only resource allowed: its cost shows red and its
// Upgrade is never clicked (the click would open the gem offer). With the
// gold back, the white cost is read as such and the walls are upgraded.
TEST_P(RedCostAtSize, ARedCostIsNeverClickedAndAWhiteOneIs) {
    config::cfg.WALL_USE_ELIXIR = false;
    game->mutate([](GameState& s) { s.village.resources.gold = 100'000; });
    before = state().village;
    EXPECT_EQ(walls::run(*win, {}, 2), 0);
    EXPECT_EQ(truth().red_cost_clicks, 0);
    EXPECT_EQ(state().screen, Screen::village);
    expect_safe(0);
    EXPECT_EQ(spent(sim::Resource::gold), 0);

    walls::_set_cooldown_until(0.0);
    game->mutate([](GameState& s) { s.village.resources.gold = 3'000'000; });
    EXPECT_EQ(walls::run(*win, {}, 2), 2);
    expect_safe(2);
}

INSTANTIATE_TEST_SUITE_P(Sizes, RedCostAtSize,
                         ::testing::Values(cv::Size{960, 540}, cv::Size{1024, 576}, cv::Size{1920, 1080},
                                           cv::Size{2560, 1440}),
                         [](const auto& info) {
                             return std::to_string(info.param.width) + "x" + std::to_string(info.param.height);
                         });

}  // namespace
