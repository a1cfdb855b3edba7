#include "core/window.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/clock.h"
#include "core/log.h"
#include "platform/sim/desktop.h"
#include "support/call_trace.h"

namespace {

using core::window::GameWindow;
using platform::Hwnd;
using platform::sim::Op;
using platform::sim::SimDesktop;
using test_support::expect_steps;
using test_support::joined;
using test_support::Step;

const Step CAPTURE{"print subWin PW_RENDERFULLCONTENT"};

constexpr test_support::Pause fixed(double seconds) { return {seconds, seconds}; }

// A desktop installed for one test, under a virtual clock.
class WindowTest : public ::testing::Test {
protected:
    core::clock::ScopedVirtualClock clock_;
    SimDesktop desk_;
    platform::ScopedDesktop installed_{desk_};

    double now() const { return core::clock::now(); }

    static cv::Mat solid(cv::Size size, cv::Scalar colour) { return cv::Mat(size, CV_8UC3, colour); }
};

// --- discovery ---------------------------------------------------------------

struct TopLevel {
    std::string title;
    cv::Size client;
    bool visible = true;
};

struct DiscoveryCase {
    const char* name;
    std::vector<TopLevel> windows;
    int expected;  // index of the winner, -1 for none
};

void PrintTo(const DiscoveryCase& c, std::ostream* os) { *os << c.name; }

class DiscoveryTest : public WindowTest, public ::testing::WithParamInterface<DiscoveryCase> {};

TEST_P(DiscoveryTest, ChoosesTheExpectedWindow) {
    const DiscoveryCase& c = GetParam();
    std::vector<Hwnd> handles;
    for (const TopLevel& w : c.windows) {
        handles.push_back(desk_.add_window({.title = w.title, .client = w.client, .visible = w.visible}));
    }
    GameWindow win("Clash of Clans");
    if (c.expected < 0) {
        EXPECT_FALSE(win.is_valid());
        EXPECT_EQ(win.hwnd, 0u);
        EXPECT_EQ(win.input_hwnd, 0u);
        EXPECT_EQ(win.capture_hwnd, 0u);
        EXPECT_FALSE(win.find());
    } else {
        EXPECT_TRUE(win.is_valid());
        EXPECT_EQ(win.hwnd, handles[static_cast<std::size_t>(c.expected)]);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Windows, DiscoveryTest,
    ::testing::Values(
        DiscoveryCase{"CaseIgnored", {{"Notes", {800, 600}}, {"CLASH OF CLANS", {800, 600}}}, 1},
        DiscoveryCase{"BeginningBeatsLargerContaining",
                      {{"Guide to Clash of Clans - Browser", {1920, 1080}}, {"Clash of Clans", {800, 450}}},
                      1},
        DiscoveryCase{"LargerAreaWins", {{"Clash of Clans", {800, 450}}, {"clash of clans", {1299, 731}}}, 1},
        DiscoveryCase{"FirstMetWinsATie", {{"Clash of Clans", {1299, 731}}, {"Clash of Clans", {1299, 731}}}, 0},
        DiscoveryCase{"ContainingWhenNoneBegins", {{"Notes", {800, 600}}, {"My Clash of Clans", {640, 360}}}, 1},
        DiscoveryCase{"InvisibleNeverChosen",
                      {{"Clash of Clans", {1920, 1080}, false}, {"Playing Clash of Clans", {640, 360}}},
                      1},
        DiscoveryCase{"InvisibleAloneIsNone", {{"Clash of Clans", {1299, 731}, false}}, -1},
        DiscoveryCase{"NoMatch", {{"Clash Royale", {1299, 731}}}, -1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(WindowTest, ABrokenWindowVisitFindsNothingUntilTheNextDiscovery) {
    const Hwnd first = desk_.add_window({.title = "Clash of Clans", .client = {800, 450}});
    desk_.fail(Op::enum_windows, 1);
    GameWindow win("Clash of Clans");  // construction never fails
    EXPECT_FALSE(win.is_valid());
    EXPECT_EQ(win.hwnd, 0u);
    EXPECT_EQ(win.grab().size(), cv::Size(800, 450));  // discovery again, then a capture
    EXPECT_EQ(win.hwnd, first);
}

TEST_F(WindowTest, ChildrenAreTheFirstOfEachClassAndFallBackToTheOuterWindow) {
    const platform::sim::GameTree tree = desk_.add_game_tree("Clash of Clans");
    desk_.add_child(tree.outer, {.class_name = "subWin"});  // met after the first subWin
    GameWindow win("Clash of Clans");
    EXPECT_EQ(win.hwnd, tree.outer);
    EXPECT_EQ(win.input_hwnd, tree.input);
    EXPECT_EQ(win.capture_hwnd, tree.capture);

    const Hwnd bare = desk_.add_window({.title = "Clash of Clans", .client = {1600, 900}});
    desk_.add_child(bare, {.class_name = "CROSVM_1"});
    ASSERT_TRUE(win.find());
    EXPECT_EQ(win.hwnd, bare);
    EXPECT_NE(win.input_hwnd, bare);
    EXPECT_EQ(win.capture_hwnd, bare);

    desk_.destroy(win.input_hwnd);
    win._resolve_children();
    EXPECT_EQ(win.input_hwnd, bare);
}

TEST_F(WindowTest, ABrokenChildVisitKeepsWhatItFound) {
    const platform::sim::GameTree tree = desk_.add_game_tree("Clash of Clans");
    GameWindow win("Clash of Clans");
    desk_.fail(Op::get_class_name, 1, 1);  // CROSVM_1 is read, then the visit breaks
    win._resolve_children();
    EXPECT_EQ(win.input_hwnd, tree.input);
    EXPECT_EQ(win.capture_hwnd, tree.outer);

    desk_.fail(Op::enum_child_windows, 1);
    win._resolve_children();
    EXPECT_EQ(win.input_hwnd, tree.outer);
    EXPECT_EQ(win.capture_hwnd, tree.outer);
}

// --- geometry ------------------------------------------------------------------

TEST_F(WindowTest, GeometryFollowsTheCaptureChild) {
    const platform::sim::GameTree tree = desk_.add_game_tree("Clash of Clans", {1299, 731}, {200, 120});
    GameWindow win("Clash of Clans");
    EXPECT_EQ(win.size(), cv::Size(1299, 731));
    EXPECT_EQ(win.px(0.5, 0.5), cv::Point(649, 365));
    EXPECT_EQ(win.px(1.0, 1.0), cv::Point(1299, 731));  // one past the last pixel
    EXPECT_EQ(win.px(0.0, 0.0), cv::Point(0, 0));
    EXPECT_EQ(win.px(0.999, 0.4), cv::Point(1297, 292));  // truncated, not rounded
    EXPECT_EQ(win.rect(), (platform::Rect{200, 120, 1499, 851}));

    // A resize shows at once, without discovery.
    desk_.set_client_size(tree.capture, {1600, 900});
    EXPECT_EQ(win.size(), cv::Size(1600, 900));
    EXPECT_EQ(win.px(0.5, 0.5), cv::Point(800, 450));

    // A stale child: size reads (0, 0), rect passes the failure on.
    desk_.destroy(tree.capture);
    EXPECT_EQ(win.size(), cv::Size(0, 0));
    EXPECT_EQ(win.px(0.5, 0.5), cv::Point(0, 0));
    EXPECT_THROW(win.rect(), platform::Error);
}

TEST_F(WindowTest, GeometryOfTheOuterWindowWhenThereIsNoCaptureChild) {
    desk_.add_window({.title = "Clash of Clans", .client = {1363, 731}, .origin = {10, 20}});
    GameWindow win("Clash of Clans");
    EXPECT_EQ(win.size(), cv::Size(1363, 731));
    EXPECT_EQ(win.rect(), (platform::Rect{10, 20, 1373, 751}));

    GameWindow none("Clash of Clans Nowhere");
    EXPECT_EQ(none.size(), cv::Size(0, 0));
    EXPECT_THROW(none.rect(), platform::Error);
}

// --- one capture attempt ----------------------------------------------------------

TEST_F(WindowTest, PrintWindowGivesABgrFrameOfTheClientSize) {
    const platform::sim::GameTree tree = desk_.add_game_tree("Clash of Clans", {300, 240});
    GameWindow win("Clash of Clans");
    cv::Mat image = solid({400, 200}, {10, 20, 30});  // wider and shorter than the client
    desk_.set_frame(tree.capture, image);

    const cv::Mat frame = win._printwindow(tree.capture);
    ASSERT_EQ(frame.type(), CV_8UC3);
    ASSERT_EQ(frame.size(), cv::Size(300, 240));
    EXPECT_TRUE(frame.isContinuous());
    EXPECT_EQ(frame.at<cv::Vec3b>(0, 0), cv::Vec3b(10, 20, 30));      // blue, green, red
    EXPECT_EQ(frame.at<cv::Vec3b>(239, 0), cv::Vec3b(0, 0, 0));       // below the image: black
    const auto calls = desk_.calls(Op::print_window);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].flags, platform::PW_RENDERFULLCONTENT);

    // Every frame is the caller's own.
    cv::Mat again = win._printwindow(tree.capture);
    again.setTo(cv::Scalar::all(255));
    EXPECT_EQ(win._printwindow(tree.capture).at<cv::Vec3b>(0, 0), cv::Vec3b(10, 20, 30));
}

TEST_F(WindowTest, AFrameLetGoTakesTheNextCaptureAndAHeldOneIsNeverWritten) {
    const platform::sim::GameTree tree = desk_.add_game_tree("Clash of Clans", {300, 240});
    for (const bool keep : {true, false}) {
        SCOPED_TRACE(keep);
        GameWindow win("Clash of Clans");
        win._keep_last_frame(keep);
        desk_.set_frame(tree.capture, solid({300, 240}, {1, 1, 1}));
        cv::Mat held = win._printwindow(tree.capture);
        const uchar* held_pixels = held.data;
        desk_.set_frame(tree.capture, solid({300, 240}, {2, 2, 2}));
        cv::Mat next = win._printwindow(tree.capture);
        EXPECT_NE(next.data, held_pixels);
        EXPECT_EQ(held.at<cv::Vec3b>(5, 5), cv::Vec3b(1, 1, 1));  // the held frame as it was
        EXPECT_EQ(next.at<cv::Vec3b>(5, 5), cv::Vec3b(2, 2, 2));

        // Let go, its pixels take the next capture where frames are kept;
        // the window holds that one too then, and none otherwise.
        const uchar* next_pixels = next.data;
        next.release();
        held.release();
        desk_.set_frame(tree.capture, solid({300, 240}, {3, 3, 3}));
        cv::Mat third = win._printwindow(tree.capture);
        if (keep) {
            EXPECT_EQ(third.data, next_pixels);
        }
        EXPECT_EQ(third.at<cv::Vec3b>(5, 5), cv::Vec3b(3, 3, 3));
        EXPECT_EQ(third.u->refcount, keep ? 2 : 1);

        // A view of a frame let go holds its pixels as the frame did.
        const cv::Mat corner = third(cv::Rect(0, 0, 10, 10));
        third.release();
        desk_.set_frame(tree.capture, solid({300, 240}, {4, 4, 4}));
        const cv::Mat fourth = win._printwindow(tree.capture);
        EXPECT_NE(fourth.data, corner.data);
        EXPECT_EQ(corner.at<cv::Vec3b>(5, 5), cv::Vec3b(3, 3, 3));
        EXPECT_EQ(fourth.at<cv::Vec3b>(5, 5), cv::Vec3b(4, 4, 4));
    }
}

TEST_F(WindowTest, PrintWindowGivesNothingOnFailure) {
    const platform::sim::GameTree tree = desk_.add_game_tree("Clash of Clans", {300, 240});
    GameWindow win("Clash of Clans");
    desk_.set_frame(tree.capture, solid({300, 240}, {1, 2, 3}));

    desk_.set_capture_fails(tree.capture, true);
    EXPECT_TRUE(win._printwindow(tree.capture).empty());
    desk_.set_capture_fails(tree.capture, false);

    desk_.set_bitmap_depth(24);  // only 32-bit bitmaps are read
    EXPECT_TRUE(win._printwindow(tree.capture).empty());
    desk_.set_bitmap_depth(32);

    desk_.set_client_size(tree.capture, {0, 240});
    EXPECT_TRUE(win._printwindow(tree.capture).empty());

    desk_.fail(Op::get_client_rect, 1);
    EXPECT_TRUE(win._printwindow(tree.outer).empty());
    EXPECT_TRUE(win._printwindow(0).empty());
}

// --- the capture ladder --------------------------------------------------------------

TEST_F(WindowTest, GrabReturnsAGoodFirstFrameAtOnce) {
    const platform::sim::GameTree tree = desk_.add_game_tree("Clash of Clans");
    GameWindow win("Clash of Clans");
    desk_.set_frame(tree.capture, solid({1299, 731}, {0, 90, 0}));
    const double t0 = now();
    const cv::Mat frame = win.grab();
    ASSERT_EQ(frame.size(), cv::Size(1299, 731));
    EXPECT_EQ(frame.at<cv::Vec3b>(100, 100), cv::Vec3b(0, 90, 0));
    EXPECT_DOUBLE_EQ(now(), t0);
    EXPECT_EQ(desk_.calls(Op::print_window).size(), 1u);
    EXPECT_TRUE(desk_.calls(Op::show_window).empty());  // capture never takes the focus here
}

TEST_F(WindowTest, GrabOfASmallWindowFocusesAndWaitsFirst) {
    const platform::sim::GameTree tree = desk_.add_game_tree("Clash of Clans", {150, 100});
    desk_.set_foreground(desk_.add_window({.title = "Editor"}));
    GameWindow win("Clash of Clans");
    desk_.set_frame(tree.capture, solid({150, 100}, {5, 5, 5}));
    const double t0 = now();
    const cv::Mat frame = win.grab();
    EXPECT_EQ(frame.size(), cv::Size(150, 100));  // still small: captured as it is
    std::vector<Step> steps = test_support::focusing();
    steps.back().after = fixed(0.4);
    expect_steps(desk_, joined(steps, {CAPTURE}), t0, now());
}

TEST_F(WindowTest, GrabRestoresAMinimisedWindow) {
    const platform::sim::GameTree tree = desk_.add_game_tree("Clash of Clans");
    GameWindow win("Clash of Clans");
    desk_.set_frame(tree.capture, solid({1299, 731}, {7, 8, 9}));
    desk_.minimize(tree.outer);
    ASSERT_EQ(win.size(), cv::Size(0, 0));

    const double t0 = now();
    const cv::Mat frame = win.grab();
    EXPECT_FALSE(desk_.minimized(tree.outer));
    ASSERT_EQ(frame.size(), cv::Size(1299, 731));
    EXPECT_EQ(frame.at<cv::Vec3b>(0, 0), cv::Vec3b(7, 8, 9));
    EXPECT_DOUBLE_EQ(now(), t0 + 0.4);
}

TEST_F(WindowTest, GrabTriesAgainAfterABlackFrame) {
    const platform::sim::GameTree tree = desk_.add_game_tree("Clash of Clans");
    GameWindow win("Clash of Clans");
    const cv::Mat good = solid({1299, 731}, {1, 0, 0});
    desk_.set_frames(tree.capture, {cv::Mat(), good});
    const double t0 = now();
    const cv::Mat frame = win.grab();
    ASSERT_FALSE(frame.empty());
    EXPECT_EQ(frame.at<cv::Vec3b>(0, 0), cv::Vec3b(1, 0, 0));
    expect_steps(desk_, {{CAPTURE.call, fixed(0.12)}, CAPTURE}, t0, now());
}

TEST_F(WindowTest, GrabShowsTheWindowAndResolvesChildrenBeforeTheThirdAttempt) {
    const platform::sim::GameTree tree = desk_.add_game_tree("Clash of Clans");
    GameWindow win("Clash of Clans");
    desk_.set_black(tree.capture);
    // The renderer replaced its surface: a new subWin draws, the old one stays black.
    const Hwnd fresh = desk_.add_child(tree.input, {.class_name = "subWin"});
    desk_.set_frame(fresh, solid({1299, 731}, {0, 0, 200}));
    desk_.destroy(tree.capture);  // the window still holds the stale handle

    // The stale handle reads as 0 x 0, so the small-window path repairs it.
    cv::Mat frame = win.grab();
    EXPECT_EQ(win.capture_hwnd, fresh);
    ASSERT_FALSE(frame.empty());

    // Now black twice, then good after ShowWindow(SW_SHOWNOACTIVATE) and 0.5 s.
    desk_.clear_calls();
    desk_.set_frames(fresh, {cv::Mat(), cv::Mat(), solid({1299, 731}, {0, 0, 99})});
    const double t0 = now();
    frame = win.grab();
    ASSERT_FALSE(frame.empty());
    EXPECT_EQ(frame.at<cv::Vec3b>(0, 0), cv::Vec3b(0, 0, 99));
    expect_steps(desk_,
                 {{CAPTURE.call, fixed(0.12)},
                  {CAPTURE.call},
                  {"show 'Clash of Clans' SW_SHOWNOACTIVATE", fixed(0.5)},
                  CAPTURE},
                 t0, now());
}

TEST_F(WindowTest, GrabFallsBackToTheFirstAttempt) {
    const platform::sim::GameTree tree = desk_.add_game_tree("Clash of Clans");
    GameWindow win("Clash of Clans");

    // Three black frames: the first black frame, not nothing.
    desk_.set_black(tree.capture);
    cv::Mat frame = win.grab();
    ASSERT_EQ(frame.size(), cv::Size(1299, 731));
    EXPECT_EQ(cv::countNonZero(frame.reshape(1)), 0);
    EXPECT_EQ(desk_.calls(Op::print_window).size(), 3u);

    // Nothing first, black after: nothing, as the first attempt gave.
    desk_.set_frames(tree.capture, {cv::Mat(), cv::Mat()});
    desk_.fail(Op::print_window, 1);
    EXPECT_TRUE(win.grab().empty());

    // A failing ShowWindow ends the third step quietly.
    desk_.clear_calls();
    desk_.fail(Op::show_window, 1);
    frame = win.grab();
    EXPECT_FALSE(frame.empty());
    EXPECT_EQ(desk_.calls(Op::print_window).size(), 2u);
}

// A window whose frame cannot be made (the system cannot draw a bitmap of
// its size) gives no frame at every step; the player is told once per size.
TEST_F(WindowTest, GrabTellsThePlayerOnceASizeCannotBeCaptured) {
    std::vector<std::string> lines;
    core::stats::_clear_listeners();
    core::stats::add_listener([&lines](const std::string& line) {
        if (line.find("[CAPTURA]") != std::string::npos) lines.push_back(line);
    });
    const platform::sim::GameTree tree = desk_.add_game_tree("Clash of Clans");
    GameWindow win("Clash of Clans");
    desk_.set_capture_fails(tree.capture, true);
    EXPECT_TRUE(win.grab().empty());
    EXPECT_TRUE(win.grab().empty());
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("Não consegui capturar a janela do jogo em 1299x731. Deixe a janela do jogo menor"),
              std::string::npos)
        << lines[0];

    desk_.set_client_size(tree.capture, {1600, 900});  // resized: told again, with the new size
    EXPECT_TRUE(win.grab().empty());
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[1].find(" em 1600x900."), std::string::npos) << lines[1];

    desk_.set_capture_fails(tree.capture, false);  // a frame again, then the same failure: told again
    desk_.set_frame(tree.capture, solid({1600, 900}, {0, 90, 0}));
    EXPECT_FALSE(win.grab().empty());
    desk_.set_capture_fails(tree.capture, true);
    EXPECT_TRUE(win.grab().empty());
    EXPECT_EQ(lines.size(), 3u);
    core::stats::_clear_listeners();
}

TEST_F(WindowTest, GrabFindsAReopenedWindowAndNothingWhenTheGameIsClosed) {
    platform::sim::GameTree tree = desk_.add_game_tree("Clash of Clans");
    desk_.set_frame(tree.capture, solid({1299, 731}, {1, 1, 1}));
    GameWindow win("Clash of Clans");
    desk_.destroy(tree.outer);
    EXPECT_FALSE(win.is_valid());
    EXPECT_TRUE(win.grab().empty());
    EXPECT_EQ(win.hwnd, 0u);
    EXPECT_TRUE(desk_.calls(Op::print_window).empty());

    tree = desk_.add_game_tree("Clash of Clans", {1600, 900});
    desk_.set_frame(tree.capture, solid({1600, 900}, {2, 2, 2}));
    const cv::Mat frame = win.grab();
    EXPECT_EQ(win.hwnd, tree.outer);
    EXPECT_EQ(win.capture_hwnd, tree.capture);
    ASSERT_EQ(frame.size(), cv::Size(1600, 900));
    EXPECT_EQ(frame.at<cv::Vec3b>(0, 0), cv::Vec3b(2, 2, 2));
}

TEST_F(WindowTest, GrabFollowsAFrameSourceOverTime) {
    const platform::sim::GameTree tree = desk_.add_game_tree("Clash of Clans", {400, 300});
    GameWindow win("Clash of Clans");
    const double t0 = now();
    desk_.set_frame_source(tree.capture, [&](double t) {
        return solid({400, 300}, cv::Scalar::all(t - t0 < 5.0 ? 10 : 20));
    });
    EXPECT_EQ(win.grab().at<cv::Vec3b>(0, 0)[0], 10);
    core::clock::sleep(5.0);
    EXPECT_EQ(win.grab().at<cv::Vec3b>(0, 0)[0], 20);
}

// --- focus -------------------------------------------------------------------------

TEST_F(WindowTest, FocusAttachesBringsToFrontAndDetaches) {
    const platform::sim::GameTree tree = desk_.add_game_tree("Clash of Clans");
    desk_.set_foreground(desk_.add_window({.title = "Editor"}));
    GameWindow win("Clash of Clans");
    win.focus();

    EXPECT_EQ(desk_.foreground(), tree.outer);
    EXPECT_TRUE(desk_.attachments().empty());
    expect_steps(desk_, test_support::focusing(), now(), now());  // no pause on the way
}

TEST_F(WindowTest, FocusUndoesEveryAttachmentWhenAStepFails) {
    desk_.add_game_tree("Clash of Clans");
    desk_.set_foreground(desk_.add_window({.title = "Editor"}));
    GameWindow win("Clash of Clans");

    desk_.fail(Op::bring_window_to_top, 1);
    win.focus();
    EXPECT_TRUE(desk_.attachments().empty());
    EXPECT_EQ(desk_.trace(), (std::vector<std::string>{"show 'Clash of Clans' SW_RESTORE",
                                                       "attach program>'Clash of Clans'",
                                                       "attach 'Editor'>'Clash of Clans'",
                                                       "top 'Clash of Clans'",  // fails
                                                       "detach program>'Clash of Clans'",
                                                       "detach 'Editor'>'Clash of Clans'"}));

    // The game already in front: its own thread cannot be attached to
    // itself, which ends the sequence; the one attachment made is undone.
    // A failing restore does not stop the rest.
    desk_.clear_calls();
    desk_.set_foreground(win.hwnd);
    desk_.fail(Op::show_window, 1);
    win.focus();
    EXPECT_TRUE(desk_.attachments().empty());
    EXPECT_EQ(desk_.trace(), (std::vector<std::string>{"show 'Clash of Clans' SW_RESTORE",  // fails
                                                       "attach program>'Clash of Clans'",
                                                       "attach 'Clash of Clans'>'Clash of Clans'",  // refused
                                                       "detach program>'Clash of Clans'"}));

    // No foreground window at all: nothing is attached.
    desk_.clear_calls();
    desk_.set_foreground(0);
    win.focus();
    EXPECT_EQ(desk_.trace(), (std::vector<std::string>{"show 'Clash of Clans' SW_RESTORE"}));
}

TEST_F(WindowTest, FocusOfAWindowThatIsGoneDoesNothing) {
    const platform::sim::GameTree tree = desk_.add_game_tree("Clash of Clans");
    GameWindow win("Clash of Clans");
    desk_.destroy(tree.outer);
    win.focus();
    EXPECT_TRUE(desk_.calls().empty());
}

}  // namespace
