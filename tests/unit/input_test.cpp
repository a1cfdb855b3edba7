#include "core/input.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "config/config.h"
#include "core/clock.h"
#include "core/random.h"
#include "platform/sim/desktop.h"

namespace {

using core::input::GameWindow;
using platform::Hwnd;
using sim::Call;
using sim::Op;

const cv::Point ORIGIN{300, 200};  // the game's client origin on the screen

// A game window tree on a simulated desktop, under a virtual clock, with the
// configuration at its defaults.
class InputTest : public ::testing::Test {
protected:
    InputTest() {
        config::reset(".", ".");
        core::random::seed(7);
        desk_.set_foreground(editor_);
    }
    ~InputTest() override { config::reset(".", "."); }

    static int lx(platform::LParam l) { return static_cast<std::int16_t>(l & 0xFFFF); }
    static int ly(platform::LParam l) { return static_cast<std::int16_t>((l >> 16) & 0xFFFF); }
    static platform::LParam packed(int x, int y) {
        return static_cast<platform::LParam>((static_cast<std::uint32_t>(y) << 16) | static_cast<std::uint32_t>(x));
    }

    core::clock::ScopedVirtualClock clock_;
    sim::SimDesktop desk_;
    platform::ScopedDesktop installed_{desk_};
    sim::GameTree tree_ = desk_.add_game_tree("Clash of Clans", {1299, 731}, ORIGIN);
    Hwnd editor_ = desk_.add_window({.title = "Editor"});  // in front until the game is brought there
    GameWindow win_{"Clash of Clans"};
};

// --- background mode ---------------------------------------------------------

TEST_F(InputTest, ClickPostsMoveDownUpToTheInputChildWithTheirPauses) {
    for (bool humanize : {false, true}) {
        desk_.clear_calls();
        const double t0 = core::clock::now();
        core::input::click(win_, 640, 360, humanize);
        const double end = core::clock::now();

        const auto posted = desk_.posted();
        ASSERT_EQ(posted.size(), 3u);
        for (const Call& c : posted) EXPECT_EQ(c.hwnd, tree_.input);
        EXPECT_EQ(posted[0].message, platform::WM_MOUSEMOVE);
        EXPECT_EQ(posted[0].wparam, 0u);
        EXPECT_EQ(posted[1].message, platform::WM_LBUTTONDOWN);
        EXPECT_EQ(posted[1].wparam, platform::MK_LBUTTON);
        EXPECT_EQ(posted[2].message, platform::WM_LBUTTONUP);
        EXPECT_EQ(posted[2].wparam, 0u);
        EXPECT_EQ(posted[0].lparam, posted[1].lparam);
        EXPECT_EQ(posted[1].lparam, posted[2].lparam);
        EXPECT_DOUBLE_EQ(posted[0].time, t0);
        EXPECT_GE(posted[1].time - posted[0].time, 0.01);
        EXPECT_LE(posted[1].time - posted[0].time, 0.03);
        EXPECT_GE(posted[2].time - posted[1].time, 0.03);
        EXPECT_LE(posted[2].time - posted[1].time, 0.07);
        if (humanize) {
            EXPECT_GE(end - posted[2].time, 0.4);
            EXPECT_LE(end - posted[2].time, 1.2);
        } else {
            EXPECT_DOUBLE_EQ(end, posted[2].time);
        }
    }
}

TEST_F(InputTest, ClickJitterCoversTheWholeRangeAlsoWithoutHumanize) {
    std::set<int> dx, dy;
    for (int i = 0; i < 300; ++i) {
        desk_.clear_calls();
        core::input::click(win_, 640, 360, false);
        const platform::LParam l = desk_.posted()[0].lparam;
        dx.insert(lx(l) - 640);
        dy.insert(ly(l) - 360);
    }
    const std::set<int> all{-4, -3, -2, -1, 0, 1, 2, 3, 4};
    EXPECT_EQ(dx, all);
    EXPECT_EQ(dy, all);

    config::cfg.CLICK_JITTER_PX = 0;  // read at every call
    desk_.clear_calls();
    core::input::click(win_, 10.7, 20.2, false);
    EXPECT_EQ(desk_.posted()[0].lparam, packed(10, 20));
}

TEST_F(InputTest, HumanPauseFollowsTheConfiguredBounds) {
    config::cfg.DELAY_MIN = 2.0;
    config::cfg.DELAY_MAX = 2.5;
    double shortest = 10, longest = 0;
    for (int i = 0; i < 100; ++i) {
        const double t0 = core::clock::now();
        core::input::_human_delay();
        const double pause = core::clock::now() - t0;
        shortest = std::min(shortest, pause);
        longest = std::max(longest, pause);
    }
    EXPECT_GE(shortest, 2.0);
    EXPECT_LT(shortest, 2.1);
    EXPECT_LE(longest, 2.5);
    EXPECT_GT(longest, 2.4);
}

TEST_F(InputTest, ClickMatchClicksTheCentre) {
    config::cfg.CLICK_JITTER_PX = 0;
    core::vision::Match match;
    match.found = true;
    match.x = 120;
    match.y = 45;
    core::input::click_match(win_, match, false);
    const auto posted = desk_.posted();
    ASSERT_EQ(posted.size(), 3u);
    EXPECT_EQ(posted[0].lparam, packed(120, 45));
}

TEST_F(InputTest, TapIsDownAndUpSixMillisecondsApartAtTheTruncatedPosition) {
    const double t0 = core::clock::now();
    core::input::tap(win_, 10.7, 20.2);
    const auto posted = desk_.posted();
    ASSERT_EQ(posted.size(), 2u);
    EXPECT_EQ(posted[0].hwnd, tree_.input);
    EXPECT_EQ(posted[0].message, platform::WM_LBUTTONDOWN);
    EXPECT_EQ(posted[0].wparam, platform::MK_LBUTTON);
    EXPECT_EQ(posted[1].message, platform::WM_LBUTTONUP);
    EXPECT_EQ(posted[1].wparam, 0u);
    EXPECT_EQ(posted[0].lparam, packed(10, 20));
    EXPECT_EQ(posted[1].lparam, packed(10, 20));
    EXPECT_DOUBLE_EQ(posted[0].time, t0);
    EXPECT_NEAR(posted[1].time - t0, 0.006, 1e-12);
    EXPECT_DOUBLE_EQ(core::clock::now(), posted[1].time);  // no pause after
}

TEST_F(InputTest, LParamPacksTruncatedCoordinatesIntoTwoWords) {
    EXPECT_EQ(core::input::_lparam(649.9, 365.99), packed(649, 365));
    EXPECT_EQ(core::input::_lparam(0, 0), 0);
    EXPECT_EQ(core::input::_lparam(-2, 5), packed(0xFFFE, 5));  // a jitter past the left edge
    EXPECT_EQ(core::input::_lparam(-0.5, 1), packed(0, 1));     // toward zero
}

struct KeyCase {
    const char* key;
    platform::WParam virtual_key;
    platform::LParam down;
    platform::LParam up;
};

void PrintTo(const KeyCase& c, std::ostream* os) { *os << '"' << c.key << '"'; }

class PressKeyTest : public InputTest, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(PressKeyTest, PostsDownAndUpWithTheScanCode) {
    const KeyCase& c = GetParam();
    const double t0 = core::clock::now();
    core::input::press_key(win_, c.key);
    const auto posted = desk_.posted();
    ASSERT_EQ(posted.size(), 2u);
    EXPECT_EQ(posted[0].hwnd, tree_.input);
    EXPECT_EQ(posted[0].message, platform::WM_KEYDOWN);
    EXPECT_EQ(posted[0].wparam, c.virtual_key);
    EXPECT_EQ(posted[0].lparam, c.down);
    EXPECT_EQ(posted[1].message, platform::WM_KEYUP);
    EXPECT_EQ(posted[1].wparam, c.virtual_key);
    EXPECT_EQ(posted[1].lparam, c.up);
    EXPECT_DOUBLE_EQ(posted[0].time, t0);
    EXPECT_NEAR(posted[1].time - t0, 0.05, 1e-12);
    EXPECT_NEAR(core::clock::now() - t0, 0.09, 1e-12);
}

INSTANTIATE_TEST_SUITE_P(Keys, PressKeyTest,
                         ::testing::Values(KeyCase{"Q", 81, 0x00100001, 0xC0100001},
                                           KeyCase{"q", 81, 0x00100001, 0xC0100001},
                                           KeyCase{"C", 67, 0x002E0001, 0xC02E0001},
                                           KeyCase{"1", 49, 0x00020001, 0xC0020001},
                                           KeyCase{"0", 48, 0x000B0001, 0xC00B0001}),
                         [](const auto& info) { return "key" + std::to_string(info.index) + "_" + info.param.key; });

TEST_F(InputTest, KeysOutsideTheTableSendNothingAndDoNotPause) {
    for (const char* key : {"P", "F1", "", "QQ", "Esc"}) {
        const double t0 = core::clock::now();
        core::input::press_key(win_, key);
        EXPECT_DOUBLE_EQ(core::clock::now(), t0) << key;
    }
    EXPECT_TRUE(desk_.calls().empty());
}

TEST_F(InputTest, ScrollPostsOneWheelMessagePerNotchWithTheScreenPosition) {
    core::input::scroll(win_, 0);
    EXPECT_TRUE(desk_.posted().empty());

    const double t0 = core::clock::now();
    core::input::scroll(win_, -20);
    const auto posted = desk_.posted();
    ASSERT_EQ(posted.size(), 20u);
    const platform::LParam screen = packed(ORIGIN.x + 649, ORIGIN.y + 328);  // px(0.5, 0.45) on the screen
    for (std::size_t i = 0; i < posted.size(); ++i) {
        EXPECT_EQ(posted[i].hwnd, tree_.input);
        EXPECT_EQ(posted[i].message, platform::WM_MOUSEWHEEL);
        EXPECT_EQ(posted[i].wparam, 0xFF880000u);
        EXPECT_EQ(posted[i].lparam, screen);
        EXPECT_NEAR(posted[i].time - t0, 0.05 * static_cast<double>(i), 1e-9);
    }
    EXPECT_NEAR(core::clock::now() - t0, 1.0, 1e-9);  // no human pause

    desk_.clear_calls();
    core::input::scroll(win_, 3);
    ASSERT_EQ(desk_.posted().size(), 3u);
    EXPECT_EQ(desk_.posted()[0].wparam, 0x00780000u);

    // Without a screen position the client point is sent.
    desk_.clear_calls();
    desk_.fail(Op::client_to_screen, 1);
    core::input::scroll(win_, -1);
    EXPECT_EQ(desk_.posted()[0].lparam, packed(649, 328));
}

TEST_F(InputTest, WithoutAnInputChildMessagesGoToTheOuterWindow) {
    const Hwnd outer = desk_.add_window({.title = "Clash of Clans", .client = {1920, 1080}});
    ASSERT_TRUE(win_.find());
    ASSERT_EQ(win_.hwnd, outer);
    core::input::click(win_, 5, 5, false);
    core::input::tap(win_, 5, 5);
    core::input::press_key(win_, "W");
    core::input::scroll(win_, -1);
    const auto posted = desk_.posted();
    ASSERT_EQ(posted.size(), 8u);
    for (const Call& c : posted) EXPECT_EQ(c.hwnd, outer);

    win_.input_hwnd = 0;
    win_.hwnd = tree_.outer;
    EXPECT_EQ(core::input::_bg_target(win_), tree_.outer);
}

TEST_F(InputTest, PlatformFailuresReachTheCaller) {
    desk_.destroy(tree_.outer);
    EXPECT_THROW(core::input::click(win_, 1, 1), platform::Error);
    EXPECT_THROW(core::input::tap(win_, 1, 1), platform::Error);
    EXPECT_THROW(core::input::press_key(win_, "Q"), platform::Error);

    config::cfg.INPUT_MODE = "foreground";
    EXPECT_THROW(core::input::click(win_, 1, 1), platform::Error);  // rect unreadable
}

// --- foreground mode -----------------------------------------------------------

class ForegroundTest : public InputTest {
protected:
    ForegroundTest() { config::cfg.INPUT_MODE = "foreground"; }

    // The calls after the game was brought to the front, and whether it was.
    std::vector<Call> after_focus() {
        const auto calls = desk_.calls();
        std::vector<Call> out;
        bool focused = false;
        for (const Call& c : calls) {
            if (c.op == Op::set_foreground_window) {
                focused = true;
            } else if (focused && c.op != Op::attach_thread_input) {
                out.push_back(c);
            }
        }
        EXPECT_TRUE(focused);
        EXPECT_TRUE(desk_.attachments().empty());
        desk_.clear_calls();
        desk_.set_foreground(editor_);
        return out;
    }
};

TEST_F(ForegroundTest, ClickFocusesThenMovesTheCursorAndPressesTheButton) {
    config::cfg.CLICK_JITTER_PX = 0;
    core::input::click(win_, 100.9, 50.5, false);
    const auto calls = after_focus();
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].op, Op::set_cursor_pos);
    EXPECT_EQ(calls[0].x, ORIGIN.x + 100);
    EXPECT_EQ(calls[0].y, ORIGIN.y + 50);
    EXPECT_EQ(calls[1].op, Op::mouse_event);
    EXPECT_EQ(calls[1].flags, platform::MOUSEEVENTF_LEFTDOWN);
    EXPECT_EQ(calls[2].op, Op::mouse_event);
    EXPECT_EQ(calls[2].flags, platform::MOUSEEVENTF_LEFTUP);
    EXPECT_GE(calls[1].time - calls[0].time, 0.02);
    EXPECT_LE(calls[1].time - calls[0].time, 0.06);
    EXPECT_GE(calls[2].time - calls[1].time, 0.03);
    EXPECT_LE(calls[2].time - calls[1].time, 0.09);
    EXPECT_TRUE(desk_.posted().empty());
    EXPECT_EQ(desk_.cursor(), (platform::Point{ORIGIN.x + 100, ORIGIN.y + 50}));
}

TEST_F(ForegroundTest, TapIsAnUnjitteredForegroundClickWithoutTheHumanPause) {
    core::input::tap(win_, 10.7, 20.2);
    const auto calls = after_focus();
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].x, ORIGIN.x + 10);
    EXPECT_EQ(calls[0].y, ORIGIN.y + 20);
    EXPECT_DOUBLE_EQ(core::clock::now(), calls[2].time);
}

TEST_F(ForegroundTest, PressKeyUsesKeybdEvent) {
    core::input::press_key(win_, "e");
    const auto calls = after_focus();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].op, Op::keybd_event);
    EXPECT_EQ(calls[0].virtual_key, 69);
    EXPECT_EQ(calls[0].scan_code, 0);
    EXPECT_EQ(calls[0].flags, 0u);
    EXPECT_EQ(calls[1].virtual_key, 69);
    EXPECT_EQ(calls[1].flags, platform::KEYEVENTF_KEYUP);
    EXPECT_NEAR(calls[1].time - calls[0].time, 0.03, 1e-12);
    EXPECT_NEAR(core::clock::now() - calls[1].time, 0.04, 1e-12);
}

TEST_F(ForegroundTest, ScrollPlacesTheCursorAndTurnsTheWheel) {
    core::input::scroll(win_, 0);  // still focuses and places the cursor
    auto calls = after_focus();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].op, Op::set_cursor_pos);
    EXPECT_EQ(calls[0].x, ORIGIN.x + 649);
    EXPECT_EQ(calls[0].y, ORIGIN.y + 328);

    core::input::scroll(win_, -2);
    calls = after_focus();
    ASSERT_EQ(calls.size(), 3u);
    for (int i = 1; i <= 2; ++i) {
        EXPECT_EQ(calls[i].op, Op::mouse_event);
        EXPECT_EQ(calls[i].flags, platform::MOUSEEVENTF_WHEEL);
        EXPECT_EQ(calls[i].data, -120);
        EXPECT_NEAR(calls[i].time - calls[i - 1].time, 0.1, 1e-9);
    }
    EXPECT_NEAR(core::clock::now() - calls[2].time, 0.1, 1e-9);
}

TEST_F(ForegroundTest, TheModeIsReadAtEveryCall) {
    core::input::tap(win_, 1, 1);
    EXPECT_TRUE(desk_.posted().empty());
    config::cfg.INPUT_MODE = "background";
    core::input::tap(win_, 1, 1);
    EXPECT_EQ(desk_.posted().size(), 2u);
}

}  // namespace
