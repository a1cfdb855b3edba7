#include "bot/cycle.h"

#include <gtest/gtest.h>

#include "bot/tasks.h"
#include "support/game_screens.h"
#include "tasks/walls.h"

namespace {

using test_support::near;

class CycleTest : public test_support::GameScreens {
protected:
    std::shared_ptr<bot::GameCycleOps> game = std::make_shared<bot::GameCycleOps>();
    bot::GameCycleOps& ops = *game;
    // The product's tasks on the same window.
    bot::TaskRuns runs = bot::game_runs(game);
};

TEST_F(CycleTest, OpensTheGameWindowByItsTitle) {
    EXPECT_TRUE(ops.open_window());
    EXPECT_EQ(ops.window().hwnd, tree.outer);
    EXPECT_EQ(ops.window_size(), (config::SizeI{240, 200}));
    show({"attack_button.png"});
    EXPECT_EQ(ops.grab().size(), test_support::kGameSize);

    desktop.destroy(tree.outer);
    EXPECT_FALSE(ops.open_window());
    EXPECT_TRUE(ops.grab().empty());
}

TEST_F(CycleTest, HeadOfPassChecksActOnTheCurrentWindow) {
    ASSERT_TRUE(ops.open_window());

    show({"confirm_exit.png"});
    EXPECT_TRUE(ops.cancel_quit_dialog());
    ASSERT_EQ(presses().size(), 1u);
    EXPECT_TRUE(near(presses()[0], ops.window().px(0.408, 0.618)));

    show({"surrender_button.png", "attack_button.png", "close_x.png"});
    EXPECT_TRUE(ops.in_battle());
    EXPECT_FALSE(ops.at_home());
    EXPECT_TRUE(ops.reconnect());  // no disconnection to answer
    EXPECT_TRUE(ops.dismiss_popups());
    ASSERT_EQ(presses().size(), 2u);
    EXPECT_TRUE(near(presses()[1], centre_of("close_x.png")));

    show({"attack_button.png"});
    EXPECT_TRUE(ops.at_home());
    EXPECT_FALSE(ops.cancel_quit_dialog());
    EXPECT_FALSE(ops.dismiss_popups());

    // Donation, on a capture of the village without a clan icon, clicks
    // nothing. The attack step runs the attack: the village's Attack! button
    // is pressed, but no Find a Match follows, so after its three presses the
    // attack gives up, recording nothing and sending no key.
    desktop.clear_calls();
    runs.donate();
    EXPECT_TRUE(presses().empty());
    EXPECT_EQ(runs.attack(), 0.0);
    ASSERT_EQ(presses().size(), 3u);
    for (const auto& p : presses()) EXPECT_TRUE(near(p, centre_of("attack_button.png")));
    for (const auto& call : desktop.posted()) EXPECT_NE(call.message, platform::WM_KEYDOWN);
    EXPECT_EQ(core::stats::counters().attacks, 0);

    // The wall step runs the wall task: with no builder menu it finds no
    // wall row, never sends a key, and rests, so the next call does nothing.
    tasks::walls::_set_cooldown_until(0.0);
    runs.walls();
    EXPECT_TRUE(keys().empty());
    desktop.clear_calls();
    runs.walls();
    EXPECT_TRUE(desktop.calls().empty());
}

TEST_F(CycleTest, WaitForHomeMakesTheRelaunchedWindowCurrent) {
    ASSERT_TRUE(ops.open_window());
    const platform::Hwnd old_window = ops.window().hwnd;
    ops.close_game();
    EXPECT_FALSE(desktop.is_window(old_window));

    const platform::sim::GameTree relaunched = desktop.add_game_tree("Clash of Clans", test_support::kGameSize);
    desktop.set_frame(relaunched.capture, frame_with({"attack_button.png"}));
    EXPECT_TRUE(ops.wait_for_home([] { return false; }));
    EXPECT_EQ(ops.window().hwnd, relaunched.outer);

    // Stopped while the game is closed: the invalid window becomes current.
    ops.close_game();
    EXPECT_FALSE(ops.wait_for_home([] { return true; }));
    EXPECT_FALSE(ops.window().is_valid());
}

}  // namespace
