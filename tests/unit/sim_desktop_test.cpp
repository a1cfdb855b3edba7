/*
 * Drives the simulated desktop through the calls a program makes on windows, processes, input and
 * the shell, and checks both their effect and what the desktop remembers of them. Host-side calls
 * such as destroy, fail or set_observer arrange a scene; program-side calls act in it and leave
 * entries that calls, posted and trace read back. Time comes from a virtual clock, so delays and
 * stamps can be compared exactly. The last tests compare captured pixels with a bitmap built in
 * OpenCV and follow the memory that recycle hands to the next capture.
 */
#include "platform/sim/desktop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "core/clock.h"
#include "core/window.h"

#include <opencv2/imgproc.hpp>

namespace {

using platform::Hwnd;
using platform::sim::Op;
using platform::sim::SimDesktop;

// Each test gets a fresh desktop under its own virtual clock. The clock is declared first, so it
// is in place before the desktop is built and is still there while the desktop is destroyed.
class SimDesktopTest : public ::testing::Test {
protected:
    core::clock::ScopedVirtualClock clock_;
    SimDesktop desk_;

    std::vector<Hwnd> top_levels() {
        std::vector<Hwnd> out;
        desk_.enum_windows([&](Hwnd h) {
            out.push_back(h);
            return true;
        });
        return out;
    }
};

TEST_F(SimDesktopTest, WindowTreeOrderVisibilityAndGeometry) {
    const Hwnd a = desk_.add_window({.title = "A", .client = {800, 600}, .origin = {10, 20}});
    const platform::sim::GameTree game = desk_.add_game_tree("Clash of Clans", {1299, 731}, {100, 50}, 64);
    EXPECT_EQ(top_levels(), (std::vector<Hwnd>{a, game.outer}));

    std::vector<Hwnd> descendants;
    desk_.enum_child_windows(game.outer, [&](Hwnd h) {
        descendants.push_back(h);
        return true;
    });
    EXPECT_EQ(descendants, (std::vector<Hwnd>{game.input, game.capture}));
    EXPECT_EQ(desk_.get_class_name(game.input), "CROSVM_1");
    EXPECT_EQ(desk_.get_class_name(game.capture), "subWin");
    // The fourth argument of add_game_tree widens the outer client area only: 1299 + 64 = 1363,
    // with the height left at 731.
    EXPECT_EQ(desk_.get_client_rect(game.outer), (platform::Rect{0, 0, 1363, 731}));
    EXPECT_EQ(desk_.client_to_screen(game.capture, {5, 6}), (platform::Point{105, 56}));
    EXPECT_EQ(desk_.process_id(game.capture), desk_.process_id(game.outer));
    EXPECT_NE(desk_.process_id(a), desk_.process_id(game.outer));

    // A child shows only while its top-level window does.
    desk_.set_visible(game.outer, false);
    EXPECT_FALSE(desk_.is_window_visible(game.capture));
    desk_.show_window(game.outer, platform::SW_SHOWNOACTIVATE);
    EXPECT_TRUE(desk_.is_window_visible(game.capture));

    // Bringing a window to the top changes the enumeration order.
    desk_.bring_window_to_top(game.outer);
    EXPECT_EQ(top_levels(), (std::vector<Hwnd>{game.outer, a}));

    // A destroyed window takes its descendants with it.
    desk_.destroy(game.outer);
    EXPECT_FALSE(desk_.is_window(game.capture));
    // After destruction a handle is answered in two ways: the text query gives an empty string,
    // while asking for the rectangle or posting throws.
    EXPECT_EQ(desk_.get_window_text(game.outer), "");
    EXPECT_THROW(desk_.get_client_rect(game.outer), platform::Error);
    EXPECT_THROW(desk_.post_message(game.input, platform::WM_KEYDOWN, 81, 0), platform::Error);
}

TEST_F(SimDesktopTest, CloseMessageObeyedAfterItsDelayOrIgnoredUntilTaskkill) {
    const platform::sim::GameTree game = desk_.add_game_tree("Clash of Clans");
    desk_.set_close_behaviour(game.outer, {.obey = true, .delay = 1.2});
    desk_.post_message(game.outer, platform::WM_CLOSE, 0, 0);
    // The close falls due at 1.2 s. The window must still stand at 1.0 s and be gone at 1.5 s, and
    // its children go with it.
    core::clock::sleep(1.0);
    EXPECT_TRUE(desk_.is_window(game.outer));
    core::clock::sleep(0.5);
    EXPECT_FALSE(desk_.is_window(game.outer));
    EXPECT_FALSE(desk_.is_window(game.capture));

    const platform::sim::GameTree stubborn = desk_.add_game_tree("Clash of Clans");
    desk_.set_close_behaviour(stubborn.outer, {.obey = false});
    desk_.post_message(stubborn.outer, platform::WM_CLOSE, 0, 0);
    core::clock::sleep(60.0);
    EXPECT_TRUE(desk_.is_window(stubborn.outer));

    // The process id has to be read while the window exists; the second taskkill reuses the stored
    // text after the process is gone.
    const std::string pid = std::to_string(desk_.get_window_thread_process_id(stubborn.outer).process_id);
    EXPECT_EQ(desk_.run_and_wait("taskkill", {"/PID", pid, "/F", "/T"}), 0);
    EXPECT_FALSE(desk_.is_window(stubborn.outer));
    EXPECT_EQ(desk_.run_and_wait("taskkill", {"/PID", pid, "/F", "/T"}), 128);  // no such process now

    const auto runs = desk_.calls(Op::run_and_wait);
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0].args, (std::vector<std::string>{"taskkill", "/PID", pid, "/F", "/T"}));
    // No sleep comes between the runs and this line, so equal times also show that run_and_wait
    // does not move the clock itself.
    EXPECT_DOUBLE_EQ(runs[0].time, core::clock::now());
}

TEST_F(SimDesktopTest, SinksSeeEveryMessageWithItsTimeAndMayCallBack) {
    const platform::sim::GameTree game = desk_.add_game_tree("Clash of Clans");
    std::vector<platform::sim::PostedMessage> seen;
    // The sink runs inside post_message and destroys the window the message is for. The desktop
    // must therefore allow calls back into itself here and not rely on the window once the sink
    // returns.
    desk_.set_message_sink(game.input, [&](const platform::sim::PostedMessage& m) {
        seen.push_back(m);
        if (m.message == platform::WM_KEYUP) desk_.destroy(game.outer);  // the game crashing on a key
    });
    const double t0 = core::clock::now();
    desk_.post_message(game.input, platform::WM_KEYDOWN, 81, 0x00100001);
    core::clock::sleep(0.05);
    desk_.post_message(game.input, platform::WM_KEYUP, 81, 0xC0100001);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].hwnd, game.input);
    EXPECT_EQ(seen[0].wparam, 81u);
    EXPECT_EQ(seen[1].lparam, 0xC0100001);
    EXPECT_DOUBLE_EQ(seen[1].time, t0 + 0.05);
    EXPECT_FALSE(desk_.is_window(game.input));
    EXPECT_EQ(desk_.posted(game.input).size(), 2u);
}

TEST_F(SimDesktopTest, ShellAndProcesses) {
    EXPECT_FALSE(desk_.shell_open("app://launch?id=x"));  // nothing registered for it
    std::vector<std::string> opened;
    desk_.set_shell_handler([&](const std::string& target) {
        opened.push_back(target);
        return true;
    });
    EXPECT_TRUE(desk_.shell_open("app://launch?id=x"));
    // One scripted failure: the next shell_open returns false without reaching the handler, which
    // is why opened keeps a single entry.
    desk_.fail(Op::shell_open, 1);
    EXPECT_FALSE(desk_.shell_open("app://launch?id=x"));
    EXPECT_EQ(opened.size(), 1u);

    const std::string launcher = "C:\\Launcher.exe";
    EXPECT_FALSE(desk_.file_exists(launcher));
    // The program's file must exist before it can be started. The refused attempt is still
    // recorded, which puts the successful one at index 1 below.
    EXPECT_THROW(desk_.start_process(launcher, {"app://launch?id=x"}), platform::Error);
    desk_.add_file(launcher);
    std::vector<std::string> started;
    desk_.set_start_handler([&](const std::string& program, const std::vector<std::string>& args) {
        started.push_back(program + " " + args.at(0));
    });
    desk_.start_process(launcher, {"app://launch?id=x"});
    EXPECT_EQ(started, (std::vector<std::string>{launcher + " app://launch?id=x"}));
    const auto starts = desk_.calls(Op::start_process);
    ASSERT_EQ(starts.size(), 2u);
    EXPECT_EQ(starts[1].args, (std::vector<std::string>{launcher, "app://launch?id=x"}));
    EXPECT_EQ(desk_.calls(Op::shell_open).size(), 3u);
}

// How a host mirrors the program's actions into the game it hosts.
TEST_F(SimDesktopTest, TheObserverLearnsOfEveryCallAndMayActOnTheDesktop) {
    platform::sim::GameTree game = desk_.add_game_tree("Clash of Clans");
    std::vector<Op> seen;
    int restores = 0;
    desk_.set_observer([&](const platform::sim::Call& call) {
        seen.push_back(call.op);
        if (call.op == Op::show_window && call.flags == platform::SW_RESTORE) ++restores;
        if (call.op == Op::shell_open) game = desk_.add_game_tree("Clash of Clans");  // the relaunch
    });
    // minimize and destroy are the host's own actions and do not reach the observer, so seen
    // starts with the restore.
    desk_.minimize(game.outer);
    desk_.show_window(game.outer, platform::SW_RESTORE);
    desk_.destroy(game.outer);
    const Hwnd old = game.outer;
    desk_.set_shell_handler([](const std::string&) { return true; });
    EXPECT_TRUE(desk_.shell_open("app://launch"));
    EXPECT_NE(game.outer, old);
    EXPECT_TRUE(desk_.is_window(game.capture));
    // A call that is made to fail still reaches the observer: post_message is in seen although it
    // throws.
    desk_.fail(Op::post_message, 1);
    EXPECT_THROW(desk_.post_message(game.input, platform::WM_KEYDOWN, 81, 0), platform::Error);
    EXPECT_EQ(seen, (std::vector<Op>{Op::show_window, Op::shell_open, Op::post_message}));
    EXPECT_EQ(restores, 1);
}

TEST_F(SimDesktopTest, ARecordNotKeptStaysEmptyWhileTheObserverSeesEveryCall) {
    const platform::sim::GameTree game = desk_.add_game_tree("Clash of Clans");
    int seen = 0;
    desk_.set_observer([&](const platform::sim::Call&) { ++seen; });
    // Switching the record off affects neither the calls nor the observer. Calls made meanwhile
    // are not added later: after it is switched on again, one post gives one entry, not 1001.
    desk_.keep_record(false);
    for (int i = 0; i < 1000; ++i) desk_.post_message(game.input, platform::WM_KEYDOWN, 81, 0);
    EXPECT_EQ(seen, 1000);
    EXPECT_TRUE(desk_.calls().empty());
    EXPECT_TRUE(desk_.trace().empty());
    desk_.keep_record(true);
    desk_.post_message(game.input, platform::WM_KEYDOWN, 81, 0);
    EXPECT_EQ(desk_.posted().size(), 1u);
    EXPECT_EQ(desk_.trace().size(), 1u);
}

// A top-level window is named by its quoted title, a child by its class, and one that no longer
// exists by its handle in hex. The game's earlier lines keep their names although taskkill has
// removed it before trace is read.
TEST_F(SimDesktopTest, TheTraceNamesWindowsAsTheyWereWhenCalled) {
    const platform::sim::GameTree game = desk_.add_game_tree("Clash of Clans");
    const Hwnd notes = desk_.add_window({.title = "Notes"});
    desk_.add_file("game.exe");
    desk_.post_message(notes, platform::WM_CLOSE, 0, 0);
    desk_.post_message(game.input, platform::WM_LBUTTONUP, 0, 0xFFFE0005);  // y = -2
    // A message without a known name is written in hex, followed by wparam and by lparam filled to
    // eight digits: 9 gives 0x00000009.
    desk_.post_message(game.input, 0x0400, 7, 9);
    desk_.show_window(game.outer, 3);
    // Known flag bits are named and whatever is left over follows in hex, here LEFTDOWN and
    // 0x8000.
    desk_.mouse_event(platform::MOUSEEVENTF_LEFTDOWN | 0x8000, 4, -4, 0);
    desk_.keybd_event(platform::VK_F9, 0x43, 0);
    // A scan code of 0 is left out of the line, a key without a name is written as 0xba, and the
    // leftover flag 0x1 comes at the end.
    desk_.keybd_event(0xBA, 0, platform::KEYEVENTF_KEYUP | 0x1);
    desk_.register_hot_key(2, platform::MOD_NOREPEAT, platform::VK_F8);
    desk_.shell_open("googleplaygames://launch");
    desk_.start_process("game.exe", {"--fast"});
    const std::string pid = std::to_string(desk_.process_id(game.outer));
    char capture[16];
    std::snprintf(capture, sizeof capture, "0x%llx", static_cast<unsigned long long>(game.capture));
    desk_.run_and_wait("taskkill", {"/PID", pid, "/F"});
    desk_.attach_thread_input(desk_.program_thread_id(), 77, true);
    desk_.print_window(game.capture, 10, 10, 0);  // the window is gone by now
    EXPECT_EQ(desk_.trace(), (std::vector<std::string>{
                                 "post 'Notes' WM_CLOSE",
                                 "post CROSVM_1 WM_LBUTTONUP 0x0 (5,-2)",
                                 "post CROSVM_1 0x400 0x7 0x00000009",
                                 "show 'Clash of Clans' 3",
                                 "mouse LEFTDOWN|0x8000 (4,-4)",
                                 "key F9 scan 0x43 down",
                                 "key 0xba up 0x1",
                                 "hotkey 2 F8 MOD_NOREPEAT",
                                 "shell googleplaygames://launch",
                                 "start game.exe --fast",
                                 "run taskkill /PID " + pid + " /F",
                                 "attach program>thread 77",
                                 "print " + std::string(capture) + " 0",
                             }));
    EXPECT_EQ(desk_.trace().size(), desk_.calls().size());
    desk_.clear_calls();
    EXPECT_TRUE(desk_.trace().empty());
}

TEST_F(SimDesktopTest, ScriptedFailuresCountDown) {
    const Hwnd a = desk_.add_window({.title = "A"});
    // Lets one call through, then fails the next two, then works again. Without a count, as for
    // post_message below, the failures do not run out within the three calls tried.
    desk_.fail(Op::get_client_rect, 2, 1);
    EXPECT_NO_THROW(desk_.get_client_rect(a));
    EXPECT_THROW(desk_.get_client_rect(a), platform::Error);
    EXPECT_THROW(desk_.get_client_rect(a), platform::Error);
    EXPECT_NO_THROW(desk_.get_client_rect(a));
    desk_.fail(Op::post_message);
    for (int i = 0; i < 3; ++i) EXPECT_THROW(desk_.post_message(a, platform::WM_MOUSEMOVE, 0, 0), platform::Error);
}

// A worker capturing and posting while a viewer reads the same desktop.
TEST_F(SimDesktopTest, AWorkerAndAViewerShareTheDesktop) {
    const platform::sim::GameTree game = desk_.add_game_tree("Clash of Clans", {320, 240});
    // Atomic because the frame source runs on both threads: in print_window on the viewer's and in
    // grab on this one. It returns a new Mat each time, so the threads share no pixels.
    std::atomic<int> frames_drawn{0};
    desk_.set_frame_source(game.capture, [&](double) {
        ++frames_drawn;
        return cv::Mat(240, 320, CV_8UC3, cv::Scalar(1, 2, 3));
    });
    platform::ScopedDesktop installed(desk_);
    std::thread viewer([&] {
        for (int i = 0; i < 50; ++i) {
            desk_.posted(game.input);
            desk_.print_window(game.capture, 320, 240, platform::PW_RENDERFULLCONTENT);
        }
    });
    core::window::GameWindow win("Clash of Clans");
    for (int i = 0; i < 50; ++i) {
        // Checks before the join are EXPECT: an ASSERT would return with the thread still
        // joinable, and its destructor would end the process.
        EXPECT_FALSE(win.grab().empty());
        desk_.post_message(win.input_hwnd, platform::WM_MOUSEMOVE, 0, i);
    }
    viewer.join();
    // 50 prints by the viewer and 50 grabs: a grab takes one frame, and setting up win takes none.
    EXPECT_EQ(frames_drawn.load(), 100);
    EXPECT_EQ(desk_.posted(game.input).size(), 50u);
}

}  // namespace

namespace {

// The capture's rows as the system hands them, at each bitmap depth and for
// frames of each channel count: the frame's pixels in the bitmap's format,
// black where the frame does not reach, cut where it is larger, every row
// padded to an even number of bytes. Each capture's rows are handed back
// for the next one, whose black must not show the last one's pixels.
TEST_F(SimDesktopTest, ACaptureHandsTheFramesPixelsInTheBitmapsFormat) {
    const platform::sim::GameTree game = desk_.add_game_tree("Clash of Clans", {3, 2});
    // Fills the rows with 255 and hands them back, so that black left uncleared in the first case
    // would show up as white.
    desk_.set_frame(game.capture, cv::Mat(2, 3, CV_8UC4, cv::Scalar::all(255)));
    desk_.recycle(desk_.print_window(game.capture, 3, 2, 0));
    struct Case {
        int depth;
        int channels;
        cv::Size frame;
    };
    // The window is 3 x 2. A 2 x 1 frame leaves a column and a row black, a 4 x 3 frame is cut in
    // both directions. At 24 bits a row has 3 * 3 = 9 bytes and is padded to 10.
    const Case cases[] = {{32, 3, {2, 1}}, {32, 4, {2, 1}}, {32, 1, {4, 3}}, {24, 3, {2, 1}},
                          {24, 4, {4, 3}}, {24, 1, {2, 1}}, {16, 3, {2, 1}}, {16, 1, {4, 3}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.depth << " bits, " << c.channels << " channels, frame " << c.frame);
        cv::Mat frame(c.frame, CV_8UC(c.channels));
        cv::randu(frame, 0, 256);
        desk_.set_frame(game.capture, frame);
        desk_.set_bitmap_depth(c.depth);
        platform::PixelRows rows = desk_.print_window(game.capture, 3, 2, 0);

        // The expected bitmap: the frame in BGRA, cut to the window, black
        // around it, then in the bitmap's format.
        cv::Mat bgra;
        // Indexed by channel count. Only the entries for 1 and 3 are read: 4 needs no conversion,
        // and 0 and 2 do not occur in the cases.
        const int to_bgra[] = {0, cv::COLOR_GRAY2BGRA, 0, cv::COLOR_BGR2BGRA, -1};
        if (c.channels == 4) bgra = frame;
        else cv::cvtColor(frame, bgra, to_bgra[c.channels]);
        cv::Mat expected(2, 3, CV_8UC4, cv::Scalar::all(0));
        const cv::Rect shown(0, 0, std::min(3, frame.cols), std::min(2, frame.rows));
        bgra(shown).copyTo(expected(shown));
        if (c.depth == 24) cv::cvtColor(expected, expected, cv::COLOR_BGRA2BGR);
        if (c.depth == 16) cv::cvtColor(expected, expected, cv::COLOR_BGRA2BGR565);

        // Stop here on a wrong size: the loop below uses stride and row_bytes to index into the
        // bytes.
        ASSERT_EQ(rows.width, 3);
        ASSERT_EQ(rows.height, 2);
        ASSERT_EQ(rows.bytes_per_pixel, c.depth / 8);
        const int row_bytes = 3 * (c.depth / 8);
        ASSERT_EQ(rows.stride, row_bytes + row_bytes % 2);
        ASSERT_EQ(rows.bytes.size(), static_cast<std::size_t>(rows.stride) * 2);
        for (int y = 0; y < 2; ++y) {
            // Takes the pixels of the row without the padding byte, whose value is left open.
            const std::vector<std::uint8_t> got(rows.bytes.begin() + y * rows.stride,
                                                rows.bytes.begin() + y * rows.stride + row_bytes);
            const std::vector<std::uint8_t> want(expected.ptr(y), expected.ptr(y) + row_bytes);
            EXPECT_EQ(got, want) << "row " << y;
        }
        desk_.recycle(std::move(rows));
    }
}

// The rows handed back are the next capture's memory: a large window's
// bitmap is not made afresh for every capture.
TEST_F(SimDesktopTest, ACaptureFillsTheRowsHandedBack) {
    const platform::sim::GameTree game = desk_.add_game_tree("Clash of Clans", {64, 32});
    desk_.set_frame(game.capture, cv::Mat(32, 64, CV_8UC3, cv::Scalar(1, 2, 3)));
    platform::PixelRows first = desk_.print_window(game.capture, 64, 32, 0);
    const std::uint8_t* memory = first.bytes.data();
    desk_.recycle(std::move(first));
    const platform::PixelRows second = desk_.print_window(game.capture, 64, 32, 0);
    // The same address shows that the buffer itself went through recycle into the next capture.
    // The bytes checked below are the blue and red of the first pixel.
    EXPECT_EQ(second.bytes.data(), memory);
    EXPECT_EQ(second.bytes[0], 1);
    EXPECT_EQ(second.bytes[2], 3);
}

}  // namespace
