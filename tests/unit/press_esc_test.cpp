#include "core/input.h"

#include <gtest/gtest.h>

#include "support/call_trace.h"
#include "support/game_screens.h"

namespace {

using core::input::press_esc;
using core::window::GameWindow;
using test_support::near;
using test_support::Step;

const Step CAPTURE{"print subWin PW_RENDERFULLCONTENT"};
// Escape as one background key press to the input child, the scan code 1
// packed into lParam: down, 0.05 s, up, then 0.3 s for the game to close
// the screen.
const std::vector<Step> ESCAPE{{"post CROSVM_1 WM_KEYDOWN ESC 0x00010001", {0.05, 0.05}},
                               {"post CROSVM_1 WM_KEYUP ESC 0xc0010001", {0.3, 0.3}}};

class PressEscTest : public test_support::GameScreens {};

TEST_F(PressEscTest, SentOnlyOnABattleOrTheArmyScreen) {
    struct Case {
        std::set<std::string> shown;
        bool escape;
    } cases[] = {
        {{"end_battle.png"}, true},
        {{"surrender_button.png"}, true},
        {{"army_attack_button.png"}, true},
        {{"attack_button.png"}, false},                       // the village
        {{}, false},                                          // a transition
        {{"close_x.png", "rate_never.png"}, false},           // a pop-up over the village
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.shown.empty() ? "nothing" : *c.shown.begin()));
        desktop.clear_calls();
        show(c.shown);
        GameWindow win("Clash of Clans");
        const double t0 = core::clock::now();
        press_esc(win);
        // Without an Escape it returns at once.
        test_support::expect_steps(desktop, c.escape ? test_support::joined({CAPTURE}, ESCAPE) : std::vector{CAPTURE},
                                   t0, core::clock::now());
    }
}

TEST_F(PressEscTest, NothingOnABlackFrameOrWithoutAFrame) {
    GameWindow win("Clash of Clans");
    desktop.set_black(tree.capture);
    press_esc(win);
    desktop.set_capture_fails(tree.capture, true);
    press_esc(win);
    desktop.destroy(tree.outer);
    press_esc(win);
    EXPECT_TRUE(desktop.posted().empty());
    EXPECT_TRUE(desktop.calls(platform::sim::Op::keybd_event).empty());
}

TEST_F(PressEscTest, AnOpenExitDialogIsCancelledInsteadOfEscaped) {
    // Even over a battle: the dialog comes first.
    show({"confirm_exit.png", "end_battle.png"});
    GameWindow win("Clash of Clans");
    press_esc(win);
    EXPECT_TRUE(keys().empty());
    ASSERT_EQ(presses().size(), 1u);
    EXPECT_TRUE(near(presses()[0], win.px(0.408, 0.618)));
}

TEST_F(PressEscTest, ForceSendsEscapeWithoutLooking) {
    show({"attack_button.png"});
    GameWindow win("Clash of Clans");
    const double t0 = core::clock::now();
    press_esc(win, /*force=*/true);
    test_support::expect_steps(desktop, ESCAPE, t0, core::clock::now());
}

TEST_F(PressEscTest, ForegroundModeUsesTheKeyboardAfterFocusing) {
    config::cfg.INPUT_MODE = "foreground";
    show({"end_battle.png"});
    GameWindow win("Clash of Clans");
    const double t0 = core::clock::now();
    press_esc(win);
    // No window holds the foreground here, so focusing is the restore alone.
    test_support::expect_steps(desktop,
                               {CAPTURE,
                                {"show 'Clash of Clans' SW_RESTORE"},
                                {"key ESC down", {0.05, 0.05}},
                                {"key ESC up", {0.3, 0.3}}},
                               t0, core::clock::now());

    // On the village, nothing in this mode either.
    desktop.clear_calls();
    show({"attack_button.png"});
    press_esc(win);
    EXPECT_EQ(desktop.trace(), std::vector<std::string>{CAPTURE.call});
}

}  // namespace
