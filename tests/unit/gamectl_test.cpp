#include "core/gamectl.h"

#include <gtest/gtest.h>

#include "support/game_screens.h"

namespace {

using core::window::GameWindow;
namespace gamectl = core::gamectl;

class GamectlTest : public test_support::GameScreens {};

TEST_F(GamectlTest, CloseWaitsForTheWindowThenEndsItsProcess) {
    struct Case {
        const char* what;
        platform::sim::CloseBehaviour behaviour;
        double seconds;
        bool killed;
    } cases[] = {
        {"closes at once", {true, 0.0}, 0.0, false},
        {"closes after 1.2 s", {true, 1.2}, 1.5, false},  // gone at the fourth check
        {"ignores WM_CLOSE", {false, 0.0}, 8.0, true},    // 16 checks, then taskkill
    };
    desktop.destroy(tree.outer);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        desktop.clear_calls();
        const platform::sim::GameTree game = desktop.add_game_tree("Clash of Clans", test_support::kGameSize);
        desktop.set_close_behaviour(game.outer, c.behaviour);
        const std::string process_id = std::to_string(desktop.process_id(game.outer));
        const GameWindow win("Clash of Clans");

        const double t0 = core::clock::now();
        gamectl::close_game(win);
        EXPECT_NEAR(core::clock::now() - t0, c.seconds, 1e-9);

        const auto posted = desktop.posted();
        ASSERT_EQ(posted.size(), 1u);
        EXPECT_EQ(posted[0].hwnd, game.outer);
        EXPECT_EQ(posted[0].message, platform::WM_CLOSE);
        EXPECT_EQ(posted[0].wparam, 0u);
        EXPECT_EQ(posted[0].lparam, 0);

        const auto commands = desktop.calls(platform::sim::Op::run_and_wait);
        if (c.killed) {
            ASSERT_EQ(commands.size(), 1u);
            const std::vector<std::string> expected{"taskkill", "/PID", process_id,
                                                    "/F", "/T"};
            EXPECT_EQ(commands[0].args, expected);
        } else {
            EXPECT_TRUE(commands.empty());
        }
        EXPECT_FALSE(desktop.is_window(game.outer));
    }
}

TEST_F(GamectlTest, CloseOfAWindowAlreadyGoneDoesNothing) {
    const GameWindow win("Clash of Clans");
    desktop.destroy(tree.outer);
    gamectl::close_game(win);
    gamectl::close_game(GameWindow("not open"));
    EXPECT_TRUE(desktop.posted().empty());
    EXPECT_TRUE(desktop.calls(platform::sim::Op::run_and_wait).empty());
    EXPECT_EQ(elapsed(), 0.0);
}

TEST_F(GamectlTest, LaunchAsksTheShellThenTheLauncherProgram) {
    const std::string uri = "googleplaygames://launch/?id=com.supercell.clashofclans";
    const std::string launcher = R"(C:\Program Files\Google\Play Games\Bootstrapper.exe)";

    // The shell takes the request: nothing else.
    desktop.set_shell_handler([](const std::string&) { return true; });
    gamectl::launch_game();
    ASSERT_EQ(desktop.calls(platform::sim::Op::shell_open).size(), 1u);
    EXPECT_EQ(desktop.calls(platform::sim::Op::shell_open)[0].args, std::vector<std::string>{uri});
    EXPECT_TRUE(desktop.calls(platform::sim::Op::start_process).empty());

    // The shell fails and the launcher is not installed: nothing more.
    desktop.clear_calls();
    desktop.set_shell_handler([](const std::string&) { return false; });
    gamectl::launch_game();
    EXPECT_TRUE(desktop.calls(platform::sim::Op::start_process).empty());

    // The shell fails and the launcher is there: it gets the URI.
    desktop.add_file(launcher);
    gamectl::launch_game();
    ASSERT_EQ(desktop.calls(platform::sim::Op::start_process).size(), 1u);
    EXPECT_EQ(desktop.calls(platform::sim::Op::start_process)[0].args, (std::vector<std::string>{launcher, uri}));
}

TEST_F(GamectlTest, WaitForHomeReturnsTheWindowThatShowsTheVillage) {
    show({"attack_button.png"});
    const GameWindow found = gamectl::wait_for_home();
    EXPECT_TRUE(found.is_valid());
    EXPECT_EQ(found.hwnd, tree.outer);
    EXPECT_EQ(elapsed(), 0.0);
    EXPECT_TRUE(keys().empty());

    // A stop already asked: a fresh window at once, without looking.
    desktop.clear_calls();
    const GameWindow stopped = gamectl::wait_for_home(150.0, [] { return true; });
    EXPECT_TRUE(stopped.is_valid());
    EXPECT_EQ(captures(), 0u);
    EXPECT_EQ(elapsed(), 0.0);
}

TEST_F(GamectlTest, WhileLoadingEscapeGoesOutOnEveryThirdAttempt) {
    show({});  // the loading screen: no village yet
    const GameWindow win = gamectl::wait_for_home(20.0);
    EXPECT_TRUE(win.is_valid());  // the game is open, the village unseen
    // Ten attempts 2 s apart, three of them 0.35 s longer for their Escape;
    // the deadline passes during the last wait.
    EXPECT_NEAR(elapsed(), 21.05, 1e-9);
    EXPECT_EQ(captures(), 10u);

    std::vector<double> escapes;
    for (const auto& k : keys()) {
        if (k.message == platform::WM_KEYDOWN && k.wparam == platform::VK_ESCAPE) escapes.push_back(k.time - start);
    }
    ASSERT_EQ(escapes.size(), 3u);
    EXPECT_NEAR(escapes[0], 4.0, 1e-9);
    EXPECT_NEAR(escapes[1], 10.0 + 0.35, 1e-9);  // each Escape adds its own 0.35 s
    EXPECT_NEAR(escapes[2], 16.0 + 0.7, 1e-9);
}

TEST_F(GamectlTest, EscapeGoesOutOnlyAfterAFrameWithoutTheVillage) {
    // The relaunch Escape is unguarded: sent before the village check, it
    // would open the exit dialog over a village that just appeared; sent
    // without a frame, it would reach whatever the game shows.
    struct Case {
        const char* what;
        int loading_frames;      // captured frames before the village shows
        bool third_capture_fails;
        std::vector<double> escapes;  // when each Escape went out
    } cases[] = {
        {"the village on the third attempt", 2, false, {}},
        {"the village on the sixth attempt", 5, false, {4.0}},
        {"no frame on the third attempt", 2, true, {}},
        {"no frame on the third attempt, the village on the seventh", 5, true, {10.0 + 0.62}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        desktop.clear_calls();
        std::vector<cv::Mat> frames(static_cast<size_t>(c.loading_frames), frame_with({}));
        frames.push_back(frame_with({"attack_button.png"}));
        desktop.set_frames(tree.capture, frames);
        // The third attempt's three captures (first, retry, after showing
        // the window) all fail; the frames go on at the fourth.
        desktop.fail(platform::sim::Op::print_window, c.third_capture_fails ? 3 : 0, 2);
        const std::uint64_t sent_before = gamectl::relaunch_escapes();
        const double t0 = core::clock::now();

        const GameWindow found = gamectl::wait_for_home(60.0);
        EXPECT_TRUE(found.is_valid());

        std::vector<double> escapes;
        for (const auto& k : keys()) {
            if (k.message == platform::WM_KEYDOWN && k.wparam == platform::VK_ESCAPE) escapes.push_back(k.time - t0);
        }
        ASSERT_EQ(escapes.size(), c.escapes.size());
        for (size_t i = 0; i < escapes.size(); ++i) EXPECT_NEAR(escapes[i], c.escapes[i], 1e-9);
        EXPECT_EQ(gamectl::relaunch_escapes() - sent_before, c.escapes.size());
    }
}

TEST_F(GamectlTest, WaitForHomeWithoutTheGameEndsWithAnInvalidWindow) {
    desktop.destroy(tree.outer);
    int asked = 0;
    const GameWindow win = gamectl::wait_for_home(10.0, [&] { return ++asked > 3; });
    EXPECT_FALSE(win.is_valid());
    EXPECT_EQ(asked, 4);  // asked once per attempt
    EXPECT_NEAR(elapsed(), 6.0, 1e-9);
    EXPECT_TRUE(desktop.posted().empty());
}

}  // namespace
