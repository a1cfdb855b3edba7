#include "core/screen.h"

#include <gtest/gtest.h>

#include "support/game_screens.h"

namespace {

using core::window::GameWindow;
using namespace core::screen;
using test_support::near;

class ScreenTest : public test_support::GameScreens {
protected:
    void TearDown() override {
        // No operation of the screen checks ever sends a key.
        EXPECT_TRUE(keys().empty());
        GameScreens::TearDown();
    }
};

TEST_F(ScreenTest, NoFrameMeansFalseAndNoClick) {
    show({"end_battle.png", "attack_button.png", "reload_game.png", "confirm_exit.png", "close_x.png"});
    desktop.set_capture_fails(tree.capture, true);
    GameWindow win("Clash of Clans");
    EXPECT_FALSE(in_battle(win));
    EXPECT_FALSE(at_home(win));
    EXPECT_FALSE(reconnect(win));
    EXPECT_FALSE(cancel_quit_dialog(win));
    EXPECT_FALSE(dismiss_popups(win));
    EXPECT_TRUE(presses().empty());
    EXPECT_TRUE(log_lines.empty());

    // No game window at all: the same.
    desktop.destroy(tree.outer);
    GameWindow gone("Clash of Clans");
    EXPECT_FALSE(at_home(gone));
    EXPECT_FALSE(reconnect(gone));
    EXPECT_FALSE(dismiss_popups(gone));
}

TEST_F(ScreenTest, ABattleControlVetoesHome) {
    struct Case {
        std::set<std::string> shown;
        bool battle;
        bool home;
    } cases[] = {
        {{"attack_button.png"}, false, true},
        {{"end_battle.png"}, true, false},
        {{"surrender_button.png"}, true, false},
        {{"surrender_button.png", "attack_button.png"}, true, false},
        {{"end_battle.png", "attack_button.png"}, true, false},
        {{}, false, false},
    };
    GameWindow win("Clash of Clans");
    for (const auto& c : cases) {
        const cv::Mat frame = frame_with(c.shown);
        SCOPED_TRACE(testing::Message() << c.shown.size() << " templates, first "
                                        << (c.shown.empty() ? "none" : *c.shown.begin()));
        EXPECT_EQ(in_battle(win, frame), c.battle);
        EXPECT_EQ(at_home(win, frame), c.home);
    }
    // A frame handed in is used as it is: nothing was captured.
    EXPECT_EQ(captures(), 0u);

    // Without a frame, at_home captures once and reuses the frame for its
    // battle test.
    show({"surrender_button.png", "attack_button.png"});
    EXPECT_FALSE(at_home(win));
    EXPECT_EQ(captures(), 1u);
    EXPECT_TRUE(presses().empty());
}

TEST_F(ScreenTest, WaitHomePollsUntilTheVillageShowsOrTheDeadlinePasses) {
    GameWindow win("Clash of Clans");

    // A timeout of 0: exactly one check, and its answer.
    show({"attack_button.png"});
    EXPECT_TRUE(wait_home(win, 0.0));
    EXPECT_EQ(captures(), 1u);
    show({"end_battle.png"});
    EXPECT_FALSE(wait_home(win, 0.0));
    EXPECT_EQ(captures(), 2u);

    // The village on the third check: found after two polls.
    desktop.clear_calls();
    desktop.set_frames(tree.capture, {frame_with({"end_battle.png"}),
                                      frame_with({"end_battle.png", "attack_button.png"}),
                                      frame_with({"attack_button.png"})});
    double t0 = core::clock::now();
    EXPECT_TRUE(wait_home(win));
    EXPECT_NEAR(core::clock::now() - t0, 1.2, 1e-9);
    EXPECT_EQ(captures(), 3u);

    // Never the village (a battle vetoes it): checks every 0.6 s for 8 s,
    // then one last check.
    desktop.clear_calls();
    show({"end_battle.png", "attack_button.png"});
    t0 = core::clock::now();
    EXPECT_FALSE(wait_home(win));
    EXPECT_NEAR(core::clock::now() - t0, 8.4, 1e-9);
    EXPECT_EQ(captures(), 15u);
}

TEST_F(ScreenTest, ReconnectClicksReloadThenWaitsForTheVillage) {
    GameWindow win("Clash of Clans");

    // Nothing to answer: success, no click.
    show({"attack_button.png"});
    EXPECT_TRUE(reconnect(win));
    EXPECT_TRUE(presses().empty());

    // The village comes back on the third check after the click.
    const cv::Mat reload = frame_with({"reload_game.png", "end_battle.png"});
    desktop.set_frames(tree.capture, {reload, reload, reload, frame_with({"attack_button.png"})});
    double t0 = core::clock::now();
    EXPECT_TRUE(reconnect(win));
    ASSERT_EQ(presses().size(), 1u);
    EXPECT_TRUE(near(presses()[0], centre_of("reload_game.png")));
    // The humanised click (0.4..1.3 s), then two polls of 1.5 s.
    EXPECT_GE(core::clock::now() - t0, 3.4);
    EXPECT_LE(core::clock::now() - t0, 4.4);

    // It never comes back: false after 30 s of checks every 1.5 s, and the
    // button is clicked only once.
    desktop.clear_calls();
    show({"reload_game.png", "end_battle.png"});
    t0 = core::clock::now();
    EXPECT_FALSE(reconnect(win));
    EXPECT_EQ(presses().size(), 1u);
    EXPECT_GE(core::clock::now() - t0, 30.4);
    EXPECT_LE(core::clock::now() - t0, 32.9);
    EXPECT_EQ(captures(), 1u + 21u);
}

TEST_F(ScreenTest, TheExitDialogIsAnsweredWithCancelAtOnce) {
    GameWindow win("Clash of Clans");
    show({"confirm_exit.png"});
    const double t0 = core::clock::now();
    EXPECT_TRUE(cancel_quit_dialog(win));
    // Only the gesture's own pauses (at most 0.1 s): no human pause.
    EXPECT_LE(core::clock::now() - t0, 0.1);
    ASSERT_EQ(presses().size(), 1u);
    // QUIT_CANCEL_F (0.408, 0.618) of the 240 x 200 game, not the
    // template's centre.
    EXPECT_TRUE(near(presses()[0], {97, 123}));

    // The dialog has closed: the next frame has nothing to cancel.
    show({"attack_button.png"});
    EXPECT_FALSE(cancel_quit_dialog(win));
    EXPECT_EQ(presses().size(), 1u);
}

TEST_F(ScreenTest, DismissPopupsClosesTheFirstButtonInItsOrder) {
    struct Case {
        std::set<std::string> shown;
        std::string clicked;
    } cases[] = {
        {{"rate_never.png", "close_x.png"}, "rate_never"},
        {{"close_x.png", "dialog_x.png", "close_button.png"}, "close_x"},
        {{"dialog_x.png", "close_button.png"}, "dialog_x"},
        {{"close_button.png"}, "close_button"},
        {{"rate_never.png", "close_button.png", "surrender_button.png"}, "rate_never"},
    };
    GameWindow win("Clash of Clans");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.clicked);
        desktop.clear_calls();
        log_lines.clear();
        const double t0 = core::clock::now();
        EXPECT_TRUE(dismiss_popups(win, frame_with(c.shown)));
        ASSERT_EQ(presses().size(), 1u);
        EXPECT_TRUE(near(presses()[0], centre_of(c.clicked + ".png")));
        ASSERT_EQ(log_lines.size(), 1u);
        EXPECT_NE(log_lines[0].find("[POPUP] Fechei um anúncio/popup (" + c.clicked + ")."), std::string::npos)
            << log_lines[0];
        // The humanised click (0.4..1.3 s) and the 0.5 s pause.
        EXPECT_GE(core::clock::now() - t0, 0.9);
    }

    desktop.clear_calls();
    log_lines.clear();
    EXPECT_FALSE(dismiss_popups(win, frame_with({"attack_button.png", "confirm_exit.png"})));
    EXPECT_TRUE(presses().empty());
    EXPECT_TRUE(log_lines.empty());
}

TEST_F(ScreenTest, MissingTemplatesMeanNoMatch) {
    std::filesystem::remove(data / "templates" / "attack_button.png");
    std::filesystem::remove(data / "templates" / "reload_game.png");
    GameWindow win("Clash of Clans");
    const cv::Mat frame = frame_with({"attack_button.png", "reload_game.png"});
    EXPECT_FALSE(at_home(win, frame));    // never home without its template
    EXPECT_TRUE(reconnect(win, frame));   // nothing to answer
    EXPECT_TRUE(presses().empty());
}

}  // namespace
