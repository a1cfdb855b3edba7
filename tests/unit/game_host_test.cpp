// The simulated game's window tree in the simulated desktop: what the program
// finds, captures and posts to, and how closing, ending and launching reach
// the game.
#include "core/window.h"
#include "platform/sim/desktop.h"
#include "sim/game_host.h"

#include <gtest/gtest.h>

#include "core/clock.h"

namespace {

using platform::Hwnd;

// Each test builds a game and a host over this fixture's desktop, acts through desktop calls as
// the program would, and then compares what the desktop, the host's tree and the game report. Time
// is virtual, so faults and game states move on when a test advances the clock, without real
// waiting.
class GameHostTest : public ::testing::Test {
protected:
    // Declared before the desktop, so virtual time is in force before the desktop is built and
    // until after it is destroyed.
    core::clock::ScopedVirtualClock clock;
    platform::sim::SimDesktop desktop;

    static sim::GameOptions options(sim::Faults faults = {}) {
        sim::GameOptions o;
        // With no opening popup and no requests, a test can compare the full list of overlays and
        // find just the one it caused.
        o.opening_popup = 0;
        o.requests_per_hour = 0;
        o.faults = faults;
        return o;
    }

    std::vector<Hwnd> titled(const std::string& title) {
        std::vector<Hwnd> found;
        desktop.enum_windows([&](Hwnd h) {
            if (desktop.get_window_text(h) == title) found.push_back(h);
            // Returning true keeps the enumeration going, so a second window with the same title
            // would show up in the result too.
            return true;
        });
        return found;
    }

    // The last argument follows the Win32 key message layout: repeat count 1 and scan code 1, with
    // the top two bits set on the release (0xC0010001) to mark a key that was down and is going
    // up.
    void escape(Hwnd input) {
        desktop.post_message(input, platform::WM_KEYDOWN, platform::VK_ESCAPE, 0x00010001);
        desktop.post_message(input, platform::WM_KEYUP, platform::VK_ESCAPE, static_cast<platform::LParam>(0xC0010001u));
    }
};

TEST_F(GameHostTest, TheProgramFindsCapturesAndPostsToTheGamesTree) {
    sim::Game game(options());
    // Built from both the desktop and the game, and destroyed before either: locals go in reverse
    // order, and the fixture outlives them.
    sim::GameHost host(desktop, game);
    const platform::sim::GameTree tree = host.tree();

    ASSERT_EQ(titled("Clash of Clans"), std::vector<Hwnd>{tree.outer});
    std::vector<std::string> classes;
    desktop.enum_child_windows(tree.outer, [&](Hwnd h) {
        classes.push_back(desktop.get_class_name(h));
        return true;
    });
    EXPECT_EQ(classes, (std::vector<std::string>{"CROSVM_1", "subWin"}));
    EXPECT_EQ(desktop.get_client_rect(tree.capture).width(), 1299);
    EXPECT_NE(desktop.get_window_thread_process_id(tree.outer).process_id, 0u);

    const cv::Mat shot =
        core::window::frame_from_pixels(desktop.print_window(tree.capture, 1299, 731, platform::PW_RENDERFULLCONTENT));
    ASSERT_EQ(shot.size(), cv::Size(1299, 731));
    // The size check alone would pass for an all-black picture; a mean above zero in the first
    // channel would not.
    EXPECT_GT(cv::mean(shot)[0], 0);  // the game drew something

    clock.clock().advance(10);
    escape(tree.input);
    EXPECT_EQ(game.snapshot().overlays, std::vector<sim::Overlay>{sim::Overlay::exit_dialog});
}

TEST_F(GameHostTest, CloseEndAndLaunchReachTheGame) {
    sim::Faults stubborn;
    stubborn.ignore_close = 1.0;
    sim::Game game(options(stubborn));
    sim::GameHost host(desktop, game);
    const platform::sim::GameTree first = host.tree();

    desktop.post_message(first.outer, platform::WM_CLOSE, 0, 0);
    EXPECT_TRUE(desktop.is_window(first.outer));  // ignored
    EXPECT_EQ(game.counts().closes_ignored, 1);

    // Read while the window still stands, since the handle is no longer valid after the kill.
    const auto pid = desktop.get_window_thread_process_id(first.outer).process_id;
    desktop.run_and_wait("taskkill", {"/PID", std::to_string(pid), "/F", "/T"});
    EXPECT_FALSE(desktop.is_window(first.outer));
    EXPECT_FALSE(desktop.shell_open("https://example.invalid"));
    EXPECT_FALSE(game.window().exists);  // the shell's look at the game saw the process gone
    // The refused close was counted apart in closes_ignored, so this one is the kill.
    EXPECT_EQ(game.counts().closes, 1);

    ASSERT_TRUE(desktop.shell_open(sim::LAUNCH_URI));
    // The tree is fetched again because a launch creates new windows; the handles in `first` stay
    // dead.
    const platform::sim::GameTree second = host.tree();
    EXPECT_NE(second.outer, 0u);
    EXPECT_NE(second.outer, first.outer);
    EXPECT_EQ(titled("Clash of Clans"), std::vector<Hwnd>{second.outer});
    EXPECT_EQ(game.counts().launches, 1);
    EXPECT_EQ(game.snapshot().screen, sim::Screen::loading);
}

TEST_F(GameHostTest, AnObeyedCloseEndsTheGame) {
    sim::Game game(options());
    sim::GameHost host(desktop, game);
    // Kept before the close, as the host's tree reports 0 afterwards.
    const Hwnd outer = host.tree().outer;
    desktop.post_message(outer, platform::WM_CLOSE, 0, 0);
    EXPECT_FALSE(desktop.is_window(outer));
    EXPECT_FALSE(game.window().exists);
    EXPECT_EQ(host.tree().outer, 0u);
}

TEST_F(GameHostTest, WindowFaultsAreMirroredUntilTheProgramRestoresTheWindow) {
    sim::Faults faults;
    faults.minimise_per_hour = 3600;  // about once a second
    sim::Game game(options(faults));
    sim::GameHost host(desktop, game);
    const platform::sim::GameTree tree = host.tree();

    clock.clock().advance(30);
    // The picture is discarded; the call matters for bringing the game's minimised state to the
    // desktop before the checks below.
    desktop.print_window(tree.capture, 1299, 731, 0);
    ASSERT_TRUE(desktop.minimized(tree.outer));
    EXPECT_LT(desktop.get_client_rect(tree.capture).width(), 200);

    desktop.show_window(tree.outer, platform::SW_RESTORE);
    // Carries the restore from the desktop back to the game. The clock is not advanced in between,
    // so no new minimise falls due before the checks.
    host.sync();
    EXPECT_FALSE(game.window().minimised);
    EXPECT_EQ(desktop.get_client_rect(tree.capture).width(), 1299);
}

}  // namespace
