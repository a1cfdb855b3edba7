#include "core/input.h"

#include <gtest/gtest.h>

#include "support/game_screens.h"

namespace {

using core::input::press_esc;
using core::window::GameWindow;
using test_support::near;

class PressEscTest : public test_support::GameScreens {
protected:
    // Escape went out as one background key press: down, 0.05 s, up, with
    // the scan code 1 packed into lParam, to the input child.
    void expect_one_escape() const {
        const auto sent = keys();
        ASSERT_EQ(sent.size(), 2u);
        EXPECT_EQ(sent[0].hwnd, tree.input);
        EXPECT_EQ(sent[0].message, platform::WM_KEYDOWN);
        EXPECT_EQ(sent[0].wparam, platform::VK_ESCAPE);
        EXPECT_EQ(sent[0].lparam, 0x00010001);
        EXPECT_EQ(sent[1].message, platform::WM_KEYUP);
        EXPECT_EQ(sent[1].wparam, platform::VK_ESCAPE);
        EXPECT_EQ(static_cast<std::uint32_t>(sent[1].lparam), 0xC0010001u);
        EXPECT_NEAR(sent[1].time - sent[0].time, 0.05, 1e-9);
    }
};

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
        EXPECT_EQ(captures(), 1u);
        EXPECT_TRUE(presses().empty());
        if (c.escape) {
            expect_one_escape();
            // The key's 0.05 s, then 0.3 s for the game to close the screen.
            EXPECT_NEAR(core::clock::now() - t0, 0.35, 1e-9);
        } else {
            EXPECT_TRUE(keys().empty());
            EXPECT_EQ(core::clock::now(), t0);  // returns at once
        }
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
    EXPECT_TRUE(desktop.calls(sim::Op::keybd_event).empty());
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
    press_esc(win, /*force=*/true);
    EXPECT_EQ(captures(), 0u);
    expect_one_escape();
}

TEST_F(PressEscTest, ForegroundModeUsesTheKeyboardAfterFocusing) {
    config::cfg.INPUT_MODE = "foreground";
    show({"end_battle.png"});
    GameWindow win("Clash of Clans");
    press_esc(win);
    EXPECT_TRUE(keys().empty());
    const auto events = desktop.calls(sim::Op::keybd_event);
    ASSERT_EQ(events.size(), 2u);
    // The window was restored and brought forward first.
    const auto shown = desktop.calls(sim::Op::show_window);
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.back().flags, static_cast<platform::Dword>(platform::SW_RESTORE));
    EXPECT_LE(shown.back().time, events[0].time);
    EXPECT_EQ(events[0].virtual_key, platform::VK_ESCAPE);
    EXPECT_EQ(events[0].scan_code, 0);
    EXPECT_EQ(events[0].flags, 0u);
    EXPECT_EQ(events[1].virtual_key, platform::VK_ESCAPE);
    EXPECT_EQ(events[1].flags, platform::KEYEVENTF_KEYUP);
    EXPECT_NEAR(events[1].time - events[0].time, 0.05, 1e-9);

    // On the village, nothing in this mode either.
    desktop.clear_calls();
    show({"attack_button.png"});
    press_esc(win);
    EXPECT_TRUE(desktop.calls(sim::Op::keybd_event).empty());
}

}  // namespace
