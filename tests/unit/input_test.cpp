#include "core/input.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "config/config.h"
#include "core/clock.h"
#include "core/random.h"
#include "platform/sim/desktop.h"
#include "support/call_trace.h"

namespace {

using core::input::GameWindow;
using platform::Hwnd;
using platform::sim::Call;
using platform::sim::Op;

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
    platform::sim::SimDesktop desk_;
    platform::ScopedDesktop installed_{desk_};
    platform::sim::GameTree tree_ = desk_.add_game_tree("Clash of Clans", {1299, 731}, ORIGIN);
    Hwnd editor_ = desk_.add_window({.title = "Editor"});  // in front until the game is brought there
    GameWindow win_{"Clash of Clans"};
};

// --- what each operation sends, in each mode ----------------------------------

using test_support::Pause;
using test_support::Step;

// Bringing the game to the front past the editor.
const std::vector<Step> FOCUS = test_support::focusing();

const Pause HUMAN{0.4, 1.2};  // DELAY_MIN to DELAY_MAX
constexpr Pause fixed(double seconds) { return {seconds, seconds}; }

// A background click at `at`, "(x,y)": move, down and up posted to the input
// child, with the pause `after` once it is done.
std::vector<Step> posted_click(const std::string& at, Pause after = {}) {
    return {{"post CROSVM_1 WM_MOUSEMOVE 0x0 " + at, {0.01, 0.03}},
            {"post CROSVM_1 WM_LBUTTONDOWN 0x1 " + at, {0.03, 0.07}},
            {"post CROSVM_1 WM_LBUTTONUP 0x0 " + at, after}};
}

// A background key press to the input child: down with its lParam `down`,
// "0x00SS0001" (the scan code SS, a repeat count of 1), 0.05 s, then up
// with the release bits set in the same lParam, and the pause `after`.
std::vector<Step> posted_key(const std::string& key, const std::string& down, Pause after) {
    const std::string up = "0xc0" + down.substr(4);
    return {{"post CROSVM_1 WM_KEYDOWN " + key + " " + down, fixed(0.05)},
            {"post CROSVM_1 WM_KEYUP " + key + " " + up, after}};
}

// A foreground click: the game brought to the front, the cursor placed on
// the screen at `at`, and the button pressed and released.
std::vector<Step> cursor_click(const std::string& at, Pause after = {}) {
    return test_support::joined(FOCUS, {{"cursor " + at, {0.02, 0.06}},
                                        {"mouse LEFTDOWN", {0.03, 0.09}},
                                        {"mouse LEFTUP", after}});
}

struct SendCase {
    const char* name;
    const char* mode;  // INPUT_MODE
    std::function<void(GameWindow&)> operation;
    std::vector<Step> expected;
};

void PrintTo(const SendCase& c, std::ostream* os) { *os << c.name; }

class SendTest : public InputTest, public ::testing::WithParamInterface<SendCase> {};

TEST_P(SendTest, SendsTheseCallsWithTheirPauses) {
    const SendCase& c = GetParam();
    config::cfg.INPUT_MODE = c.mode;
    config::cfg.CLICK_JITTER_PX = 0;  // the jitter has its own test
    const double start = core::clock::now();
    c.operation(win_);
    test_support::expect_steps(desk_, c.expected, start, core::clock::now());
    EXPECT_TRUE(desk_.attachments().empty());
}

core::vision::Match match_at(int x, int y) {
    core::vision::Match match;
    match.found = true;
    match.x = x;
    match.y = y;
    return match;
}

INSTANTIATE_TEST_SUITE_P(
    Operations, SendTest,
    ::testing::Values(
        // Background: messages to the input child, the game stays behind.
        SendCase{"BackgroundClick", "background", [](GameWindow& w) { core::input::click(w, 640, 360, false); },
                 posted_click("(640,360)")},
        SendCase{"BackgroundHumanClick", "background", [](GameWindow& w) { core::input::click(w, 640, 360, true); },
                 posted_click("(640,360)", HUMAN)},
        SendCase{"BackgroundClickMatchAtTheCentre", "background",
                 [](GameWindow& w) { core::input::click_match(w, match_at(120, 45), false); }, posted_click("(120,45)")},
        SendCase{"BackgroundTapTruncated", "background", [](GameWindow& w) { core::input::tap(w, 10.7, 20.2); },
                 {{"post CROSVM_1 WM_LBUTTONDOWN 0x1 (10,20)", fixed(0.006)},
                  {"post CROSVM_1 WM_LBUTTONUP 0x0 (10,20)"}}},
        // Keys carry their scan code in lParam, the release bits on the up.
        SendCase{"BackgroundKeyQ", "background", [](GameWindow& w) { core::input::press_key(w, "Q"); },
                 posted_key("Q", "0x00100001", fixed(0.04))},
        SendCase{"BackgroundKeyLowerQ", "background", [](GameWindow& w) { core::input::press_key(w, "q"); },
                 posted_key("Q", "0x00100001", fixed(0.04))},
        SendCase{"BackgroundKeyC", "background", [](GameWindow& w) { core::input::press_key(w, "C"); },
                 posted_key("C", "0x002e0001", fixed(0.04))},
        SendCase{"BackgroundKey1", "background", [](GameWindow& w) { core::input::press_key(w, "1"); },
                 posted_key("1", "0x00020001", fixed(0.04))},
        SendCase{"BackgroundKey0", "background", [](GameWindow& w) { core::input::press_key(w, "0"); },
                 posted_key("0", "0x000b0001", fixed(0.04))},
        SendCase{"BackgroundEscape", "background", [](GameWindow& w) { core::input::press_esc(w, true); },
                 posted_key("ESC", "0x00010001", fixed(0.3))},
        // The wheel message carries the screen position: px(0.5, 0.45) on the screen.
        SendCase{"BackgroundScrollNone", "background", [](GameWindow& w) { core::input::scroll(w, 0); }, {}},
        SendCase{"BackgroundScrollOut", "background", [](GameWindow& w) { core::input::scroll(w, -20); },
                 test_support::repeated({"post CROSVM_1 WM_MOUSEWHEEL 0xff880000 (949,528)", fixed(0.05)}, 20)},
        SendCase{"BackgroundScrollIn", "background", [](GameWindow& w) { core::input::scroll(w, 3); },
                 test_support::repeated({"post CROSVM_1 WM_MOUSEWHEEL 0x780000 (949,528)", fixed(0.05)}, 3)},

        // Foreground: the game brought to the front, then the real cursor and keyboard.
        SendCase{"ForegroundClick", "foreground", [](GameWindow& w) { core::input::click(w, 100.9, 50.5, false); },
                 cursor_click("(400,250)")},
        SendCase{"ForegroundHumanClick", "foreground", [](GameWindow& w) { core::input::click(w, 100, 50, true); },
                 cursor_click("(400,250)", HUMAN)},
        SendCase{"ForegroundTapUnjitteredWithoutHumanPause", "foreground",
                 [](GameWindow& w) {
                     config::cfg.CLICK_JITTER_PX = 4;
                     core::input::tap(w, 10.7, 20.2);
                 },
                 cursor_click("(310,220)")},
        SendCase{"ForegroundKey", "foreground", [](GameWindow& w) { core::input::press_key(w, "e"); },
                 test_support::joined(FOCUS, {{"key E down", fixed(0.03)}, {"key E up", fixed(0.04)}})},
        SendCase{"ForegroundEscape", "foreground", [](GameWindow& w) { core::input::press_esc(w, true); },
                 test_support::joined(FOCUS, {{"key ESC down", fixed(0.05)}, {"key ESC up", fixed(0.3)}})},
        // Even without a notch the cursor is placed.
        SendCase{"ForegroundScrollNone", "foreground", [](GameWindow& w) { core::input::scroll(w, 0); },
                 test_support::joined(FOCUS, {{"cursor (949,528)", fixed(0.1)}})},
        SendCase{"ForegroundScrollOut", "foreground", [](GameWindow& w) { core::input::scroll(w, -2); },
                 test_support::joined(FOCUS, {{"cursor (949,528)", fixed(0.1)},
                                              {"mouse WHEEL -120", fixed(0.1)},
                                              {"mouse WHEEL -120", fixed(0.1)}})}),
    [](const auto& info) { return std::string(info.param.name); });

// --- background mode ---------------------------------------------------------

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

TEST_F(InputTest, LParamPacksTruncatedCoordinatesIntoTwoWords) {
    EXPECT_EQ(core::input::_lparam(649.9, 365.99), packed(649, 365));
    EXPECT_EQ(core::input::_lparam(0, 0), 0);
    EXPECT_EQ(core::input::_lparam(-2, 5), packed(0xFFFE, 5));  // a jitter past the left edge
    EXPECT_EQ(core::input::_lparam(-0.5, 1), packed(0, 1));     // toward zero
}

TEST_F(InputTest, KeysOutsideTheTableSendNothingAndDoNotPause) {
    for (const char* key : {"P", "F1", "", "QQ", "Esc"}) {
        const double t0 = core::clock::now();
        core::input::press_key(win_, key);
        EXPECT_DOUBLE_EQ(core::clock::now(), t0) << key;
    }
    EXPECT_TRUE(desk_.calls().empty());
}

TEST_F(InputTest, ScrollWithoutAScreenPositionSendsTheClientPoint) {
    desk_.fail(Op::client_to_screen, 1);
    core::input::scroll(win_, -1);
    EXPECT_EQ(desk_.trace(), (std::vector<std::string>{"post CROSVM_1 WM_MOUSEWHEEL 0xff880000 (649,328)"}));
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
};

TEST_F(ForegroundTest, TheModeIsReadAtEveryCall) {
    core::input::tap(win_, 1, 1);
    EXPECT_TRUE(desk_.posted().empty());
    config::cfg.INPUT_MODE = "background";
    core::input::tap(win_, 1, 1);
    EXPECT_EQ(desk_.posted().size(), 2u);
}

}  // namespace
