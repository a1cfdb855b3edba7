// The Win32 desktop against real windows: a test window program (the game's
// window tree, test_window.cpp) in its own process, and windows of the test's
// own. Every test looks at the effect on the window (its pixels, the messages
// it logged, its process ending), not only at the call's answer.
#include "platform/win32/desktop.h"

#include <windows.h>
#include <shellapi.h>
#include <windowsx.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "pattern.h"
#include "window_tree.h"

namespace {

using platform::Hwnd;
using platform::win32::narrow;
using platform::win32::widen;
using platform::win32::Win32Desktop;
using test_window::GAME_HEIGHT;
using test_window::GAME_WIDTH;
using test_window::SIDE_BAR;

// The backend names a window by an integer, Win32 by a pointer. These two casts change only the
// type, so a handle from one side can be passed to or compared with the other, and a test can
// check a backend call through Win32 directly.
HWND _hwnd(Hwnd hwnd) { return reinterpret_cast<HWND>(hwnd); }
Hwnd _handle(HWND hwnd) { return reinterpret_cast<Hwnd>(hwnd); }

// Handles this thread's window messages while it waits, so that other
// processes' calls on the test's own windows are answered.
void pump() {
    MSG msg;
    // A null window takes messages for any window of this thread as well as those posted to the
    // thread itself. PeekMessageW returns at once when the queue is empty, so pump() does not
    // block, and while it looks it also lets calls sent from other threads through to their window
    // procedures. A WM_QUIT found here is removed like any other message and ends nothing.
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

// The condition is tried before the clock, so it runs at least once and a result that is already
// there costs no sleep. After a failed try come the deadline check, a pump and a 10 ms pause. A
// slow condition is not interrupted, so the whole wait can outlast the limit by one call of it.
bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(15)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        pump();
        Sleep(10);
    }
    return true;
}

// Keeps the last separator, so a file name can be appended directly: C:\t\a.exe has its last
// backslash at index 4, and the first 5 characters, C:\t\, are returned.
std::wstring _module_folder() {
    wchar_t path[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring folder(path, length);
    return folder.substr(0, folder.find_last_of(L"\\/") + 1);
}

std::string test_window_program() { return narrow(_module_folder() + L"kelvaro_test_window.exe"); }

// GetTempPathW ends its answer with a backslash, so the name follows without a separator. An empty
// name gives the folder itself, which the file_exists test uses.
std::string _temp_path(const std::string& name) {
    wchar_t folder[MAX_PATH];
    const DWORD length = GetTempPathW(MAX_PATH, folder);
    return narrow(std::wstring(folder, length)) + name;
}

// One line of the test window's log.
struct Logged {
    // The fields stand in the order of a log line. Both parameters are kept as unsigned 64-bit
    // values, so an expected signed lparam must be cast the same way before it is compared.
    std::string window_class;
    unsigned message = 0;
    unsigned long long wparam = 0;
    unsigned long long lparam = 0;
    friend bool operator==(const Logged&, const Logged&) = default;
};

// GoogleTest prints a mismatching Logged through this operator, in the same form as the log. The
// longest entry that lines() can produce needs 63 characters of class name, 8 + 16 + 16 hex digits
// and 3 spaces, 106 in all, which fits in the 128 bytes with its terminator.
std::ostream& operator<<(std::ostream& out, const Logged& line) {
    char text[128];
    std::snprintf(text, sizeof text, "%s %x %llx %llx", line.window_class.c_str(), line.message, line.wparam,
                  line.lparam);
    return out << text;
}

// Together with the process id this makes each title and log path unique, so attach() cannot take
// a window of an earlier test, or of another test process running at the same time, for its own.
int g_windows_started = 0;

// Wine's own export, absent from Windows' ntdll.
bool under_wine() {
    return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
}

// Where the game's window tree runs: the test window program, started
// through the backend (it can be closed and killed from outside), or a thread
// of the test's own process (Wine renders a window into another process's
// device context as nothing, see the capture tests).
enum class Where { own_process, this_process };

// The game's window tree, its three windows found through the backend, and
// its process or thread ended when the test is done.
class TestWindow {
public:
    // `extra` reaches only the separate program; with Where::this_process it is not used. In both
    // cases the window appears some time after the start, which is why attach() has to poll for
    // it.
    explicit TestWindow(Win32Desktop& desktop, Where where = Where::own_process, std::vector<std::string> extra = {})
        : desktop_(desktop) {
        // The dash, the accented letters and the quotes must come through the conversions and the
        // command line unchanged, or attach() finds no window of this title. The counter is raised
        // here and only read for the log path, so that the two carry the same number.
        title_ = "Clash of Clans — ação \"teste\" " + std::to_string(GetCurrentProcessId()) + "-" +
                 std::to_string(++g_windows_started);
        log_path_ = _temp_path("kelvaro-test-window-" + std::to_string(GetCurrentProcessId()) + "-" +
                               std::to_string(g_windows_started) + ".log");
        if (where == Where::this_process) {
            // The options are built in the capture and owned by the lambda, so the thread holds
            // its own wide strings and refers to nothing on the constructor's stack.
            thread_ = std::thread([options = test_window::Options{widen(title_), widen(log_path_), false}] {
                test_window::run(options);
            });
        } else {
            std::vector<std::string> arguments{"--title", title_, "--log", log_path_};
            arguments.insert(arguments.end(), extra.begin(), extra.end());
            desktop_.start_process(test_window_program(), arguments);
        }
        attach();
    }

    // Finds the window by its title and its children by their classes.
    void attach() {
        // Both signs are needed: a visible window with the title, and a process id in the log,
        // which is read again below. outer_ is cleared on each try so that a handle from an
        // earlier round cannot count, and the visitor answers false at the first match to end the
        // enumeration.
        const bool found = wait_until([&] {
            outer_ = 0;
            desktop_.enum_windows([&](Hwnd hwnd) {
                if (desktop_.get_window_text(hwnd) == title_ && desktop_.is_window_visible(hwnd)) outer_ = hwnd;
                return outer_ == 0;
            });
            return outer_ != 0 && _read_process_id() != 0;
        });
        if (!found) throw std::runtime_error("the test window did not appear: " + title_);
        // The first child of each class is kept, and later ones of the same class are ignored by
        // the `!input_` and `!game_` checks. The visitor answers true throughout, as the two may
        // come in either order.
        desktop_.enum_child_windows(outer_, [&](Hwnd hwnd) {
            const auto name = desktop_.get_class_name(hwnd);
            if (name == "CROSVM_1" && !input_) input_ = hwnd;
            if (name == "subWin" && !game_) game_ = hwnd;
            return true;
        });
        if (!input_ || !game_) throw std::runtime_error("the test window has no CROSVM_1 or subWin child");
        const unsigned long pid = process_id_ = _read_process_id();
        // A joinable thread means that the window belongs to this very process. process_ must then
        // stay null, or the destructor would terminate the test program. For a separate process
        // the open handle keeps the process object alive, so its exit code can still be read after
        // it has ended.
        if (!thread_.joinable())
            process_ = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION | PROCESS_TERMINATE, FALSE, pid);
        // Every paint done, so that a capture sees the finished picture.
        wait_until([&] { return SendMessageTimeoutW(_hwnd(outer_), WM_NULL, 0, 0, SMTO_BLOCK, 1000, nullptr) != 0; });
    }

    // A window on a thread is asked to close and its thread is joined. A separate process that is
    // still running is terminated, whether or not the test has closed the window. The log is
    // deleted last, when its writer is gone.
    ~TestWindow() {
        if (thread_.joinable()) {
            PostMessageW(_hwnd(outer_), WM_CLOSE, 0, 0);
            thread_.join();
        }
        if (process_) {
            // A wait of 0 ms only asks whether the process still runs. TerminateProcess returns
            // before the process is gone, hence the second wait, of up to 5 s. The code 99 tells
            // this forced end from a normal end with 0.
            if (WaitForSingleObject(process_, 0) == WAIT_TIMEOUT) {
                TerminateProcess(process_, 99);
                WaitForSingleObject(process_, 5000);
            }
            CloseHandle(process_);
        }
        DeleteFileW(widen(log_path_).c_str());
    }

    // The object owns a process handle, a thread and a log file; a copy would close and delete
    // them a second time.
    TestWindow(const TestWindow&) = delete;
    TestWindow& operator=(const TestWindow&) = delete;

    // The process id on the log's first line, 0 until it is written.
    unsigned long _read_process_id() const {
        // The file is opened anew on each call. No file, an empty one and one that does not start
        // with "pid " all give 0, which attach() takes as a sign to try again.
        unsigned long pid = 0;
        std::FILE* log = _wfopen(widen(log_path_).c_str(), L"r");
        if (!log) return 0;
        if (std::fscanf(log, "pid %lu", &pid) != 1) pid = 0;
        std::fclose(log);
        return pid;
    }

    // The messages logged so far, the first ("pid") line left out.
    std::vector<Logged> lines() const {
        // Reads the whole log from the start each time, so a caller that polls gets a complete
        // list in the order of the log rather than what was added since the last call.
        std::vector<Logged> found;
        std::FILE* log = _wfopen(widen(log_path_).c_str(), L"r");
        if (!log) return found;
        char line[256];
        while (std::fgets(line, sizeof line, log)) {
            char name[64];
            Logged entry;
            // All four fields must be read, the three numbers as hex, or the line is not taken as
            // a message. The width of 63 leaves the last byte of `name` for the terminator.
            if (std::sscanf(line, "%63s %x %llx %llx", name, &entry.message, &entry.wparam, &entry.lparam) == 4) {
                entry.window_class = name;
                found.push_back(entry);
            } else if (std::string(line).rfind("pid ", 0) == 0) {
                // A marker entry with message 0, used below to recognise the first line.
                found.push_back({"pid"});
            }
        }
        std::fclose(log);
        // The marker is dropped when it comes first. If the first recognised line is something
        // else, the whole list is dropped, so the caller sees either a log with its proper
        // beginning or nothing.
        if (!found.empty() && found.front().window_class == "pid") found.erase(found.begin());
        else found.clear();
        return found;
    }

    // The messages of the given numbers that one window class logged, once
    // `count` of them are there (or after 15 s).
    std::vector<Logged> wait_for(std::size_t count, std::vector<unsigned> messages,
                                 const std::string& window_class = "CROSVM_1") const {
        // The list is rebuilt on every try, because lines() returns the log from its beginning and
        // old matches would otherwise be counted again. The result can be longer than `count`, and
        // shorter after a timeout, so callers check its size before they index it. Each number
        // should be given once: a repeated one would add the same line twice.
        std::vector<Logged> matching;
        wait_until([&] {
            matching.clear();
            for (const auto& line : lines()) {
                for (unsigned message : messages) {
                    if (line.message == message && line.window_class == window_class) matching.push_back(line);
                }
            }
            return matching.size() >= count;
        });
        return matching;
    }

    // Only a signalled process counts as ended; a timeout and a failed wait both give false. With
    // Where::this_process there is no handle, so this and exit_code() are of use only for a
    // separate process.
    bool ended(DWORD within_ms) const { return WaitForSingleObject(process_, within_ms) == WAIT_OBJECT_0; }
    // For a process that still runs Windows reports STILL_ACTIVE (259), so call ended() first. The
    // 0 set here remains if the query fails.
    DWORD exit_code() const {
        DWORD code = 0;
        GetExitCodeProcess(process_, &code);
        return code;
    }

    const std::string& title() const { return title_; }
    Hwnd outer() const { return outer_; }
    Hwnd input() const { return input_; }
    Hwnd game() const { return game_; }
    unsigned long process_id() const { return process_id_; }

private:
    // A reference, so the desktop must outlive this object. The tests declare the desktop first,
    // and it is therefore destroyed after the window.
    Win32Desktop& desktop_;
    std::string title_;
    std::string log_path_;
    // 0 means not found yet, in all three handles.
    Hwnd outer_ = 0;
    Hwnd input_ = 0;
    Hwnd game_ = 0;
    unsigned long process_id_ = 0;
    // Null when the window runs on thread_; the destructor picks its way of ending the window by
    // these two members.
    HANDLE process_ = nullptr;
    std::thread thread_{};
};

// A plain top-level window of the test's own thread.
class OwnWindow {
public:
    // The class is registered by the first object only, as a static local is initialised once; a
    // second RegisterClassW of the same name in this process would fail. Width and height are
    // those of the whole window with title bar and borders, so the client area is smaller.
    OwnWindow(const std::wstring& title, bool visible, int width = 300, int height = 200) {
        static const bool registered = [] {
            WNDCLASSW window_class{};
            window_class.lpfnWndProc = DefWindowProcW;
            window_class.hInstance = GetModuleHandleW(nullptr);
            window_class.lpszClassName = L"KelvaroTestOwn";
            return RegisterClassW(&window_class) != 0;
        }();
        (void)registered;
        hwnd_ = CreateWindowExW(0, L"KelvaroTestOwn", title.c_str(), WS_OVERLAPPEDWINDOW | (visible ? WS_VISIBLE : 0),
                                150, 150, width, height, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
        // Handles the messages that creating and showing the window left in the queue, so that a
        // test starts from a settled window.
        pump();
    }
    // Windows lets only the creating thread destroy a window, so the object has to end on the
    // thread that made it.
    ~OwnWindow() {
        DestroyWindow(hwnd_);
        pump();
    }
    OwnWindow(const OwnWindow&) = delete;
    OwnWindow& operator=(const OwnWindow&) = delete;
    Hwnd hwnd() const { return _handle(hwnd_); }

private:
    HWND hwnd_ = nullptr;
};

// The order of the visit is kept. The foreground test reads it as the stacking order, where a
// smaller index lies nearer the front.
std::vector<Hwnd> top_level_windows(Win32Desktop& desktop) {
    std::vector<Hwnd> found;
    desktop.enum_windows([&](Hwnd hwnd) {
        found.push_back(hwnd);
        return true;
    });
    return found;
}

// Signed, so that -1 can stand for a window that is not in the list.
long long _index_of(const std::vector<Hwnd>& windows, Hwnd hwnd) {
    for (std::size_t i = 0; i < windows.size(); ++i) {
        if (windows[i] == hwnd) return static_cast<long long>(i);
    }
    return -1;
}

// Packs two 16-bit halves as the mouse messages expect them: (10, 20) gives 20 << 16 | 10 =
// 0x0014000A. The masks cut a negative coordinate to its low 16 bits, so -1 becomes 0xFFFF and
// does not spill into the other half. The step through uint32_t keeps a set top bit from being
// extended into the upper bits of a wider LParam.
platform::LParam make_lparam(int low, int high) {
    return static_cast<platform::LParam>(
        static_cast<std::uint32_t>((static_cast<std::uint32_t>(high) & 0xFFFF) << 16 |
                                   (static_cast<std::uint32_t>(low) & 0xFFFF)));
}

// --- windows -------------------------------------------------------------------

TEST(Win32Windows, DiscoveryFindsTheTreeAmongOtherWindows) {
    Win32Desktop desktop;
    OwnWindow hidden(L"Clash of Clans — hidden", false);
    OwnWindow other(L"Wiki do Clash of Clans", true);
    TestWindow game(desktop);

    // The list is expected to hold the hidden window too: enumeration does not filter, and a
    // caller looking for the game must ask is_window_visible itself, as attach() does.
    const auto windows = top_level_windows(desktop);
    EXPECT_GE(_index_of(windows, game.outer()), 0);
    EXPECT_GE(_index_of(windows, other.hwnd()), 0);
    EXPECT_GE(_index_of(windows, hidden.hwnd()), 0);
    EXPECT_TRUE(desktop.is_window_visible(game.outer()));
    EXPECT_TRUE(desktop.is_window_visible(other.hwnd()));
    EXPECT_FALSE(desktop.is_window_visible(hidden.hwnd()));
    EXPECT_EQ(desktop.get_window_text(game.outer()), game.title());  // UTF-8 both ways, through the command line
    EXPECT_EQ(desktop.get_window_text(hidden.hwnd()), "Clash of Clans — hidden");
    EXPECT_EQ(desktop.get_class_name(game.outer()), "KelvaroTestOuter");

    // Descendants, parents before their children.
    std::vector<std::string> classes;
    desktop.enum_child_windows(game.outer(), [&](Hwnd hwnd) {
        classes.push_back(desktop.get_class_name(hwnd));
        return true;
    });
    EXPECT_EQ(classes, (std::vector<std::string>{"CROSVM_1", "subWin"}));

    // A visitor answering false stops the visit; one that throws stops it
    // and its exception reaches the caller.
    int visited = 0;
    // The first visit compares 1 < 2 and goes on, the second 2 < 2 and stops; a count of exactly 2
    // shows that no third window was visited.
    desktop.enum_windows([&](Hwnd) { return ++visited < 2; });
    EXPECT_EQ(visited, 2);
    visited = 0;
    EXPECT_THROW(desktop.enum_child_windows(game.outer(),
                                            [&](Hwnd) -> bool {
                                                ++visited;
                                                throw platform::Error("stop");
                                            }),
                 platform::Error);
    // The tree has two descendants, so 1 shows that the second was not visited after the throw.
    EXPECT_EQ(visited, 1);
}

TEST(Win32Windows, GeometryFollowsTheWindow) {
    Win32Desktop desktop;
    TestWindow game(desktop);
    // The outer window is wider than its children by the side bar, and its client rect has the
    // same height. Client rects start at (0, 0) in their own window, so they say nothing of where
    // the children lie; the next checks do that.
    EXPECT_EQ(desktop.get_client_rect(game.outer()), (platform::Rect{0, 0, SIDE_BAR + GAME_WIDTH, GAME_HEIGHT}));
    EXPECT_EQ(desktop.get_client_rect(game.input()), (platform::Rect{0, 0, GAME_WIDTH, GAME_HEIGHT}));
    EXPECT_EQ(desktop.get_client_rect(game.game()), (platform::Rect{0, 0, GAME_WIDTH, GAME_HEIGHT}));

    const auto origin = desktop.client_to_screen(game.game(), {0, 0});
    // The same screen point reached from two windows: the game child begins SIDE_BAR pixels to the
    // right of the outer client area's left edge, at the same top.
    EXPECT_EQ(desktop.client_to_screen(game.outer(), {SIDE_BAR, 0}), origin);
    EXPECT_EQ(desktop.client_to_screen(game.input(), {10, 20}), (platform::Point{origin.x + 10, origin.y + 20}));

    RECT frame;
    GetWindowRect(_hwnd(game.outer()), &frame);
    // SWP_NOSIZE makes the two zeros for the size ignored. Only the shift by (30, 20) is checked
    // below, so the result does not depend on where the window was placed at first.
    SetWindowPos(_hwnd(game.outer()), nullptr, frame.left + 30, frame.top + 20, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    EXPECT_EQ(desktop.client_to_screen(game.game(), {0, 0}), (platform::Point{origin.x + 30, origin.y + 20}));
}

// --- capture -------------------------------------------------------------------

::testing::AssertionResult equals_pattern(const platform::PixelRows& rows) {
    // The checks build on each other: the exact width, height, stride and byte count are confirmed
    // before the loops, which index the bytes without a bounds check of their own.
    if (rows.empty()) return ::testing::AssertionFailure() << "nothing captured";
    if (rows.width != GAME_WIDTH || rows.height != GAME_HEIGHT || rows.bytes_per_pixel != 4 ||
        rows.stride != GAME_WIDTH * 4 || rows.bytes.size() != std::size_t(GAME_WIDTH) * GAME_HEIGHT * 4)
        return ::testing::AssertionFailure() << rows.width << " x " << rows.height << ", " << rows.bytes_per_pixel
                                             << " bytes a pixel, stride " << rows.stride;
    int wrong = 0;
    std::string first;
    for (int y = 0; y < rows.height; ++y) {
        for (int x = 0; x < rows.width; ++x) {
            // Rows run from the top and pixels take 4 bytes, so pixel (2, 1) starts at 1 * stride
            // + 8. The bytes stand in the order blue, green, red; the fourth is not compared.
            const auto* pixel = &rows.bytes[std::size_t(y) * rows.stride + std::size_t(x) * 4];
            const auto rgb = test_window::pattern(x, y);
            if (pixel[0] != rgb.blue || pixel[1] != rgb.green || pixel[2] != rgb.red) {
                // The count goes on over the whole picture, but only the first wrong pixel is
                // described, with its colour turned round to red, green, blue.
                if (wrong++ == 0)
                    first = "(" + std::to_string(x) + ", " + std::to_string(y) + ") is " + std::to_string(pixel[2]) +
                            "," + std::to_string(pixel[1]) + "," + std::to_string(pixel[0]);
            }
        }
    }
    if (wrong) return ::testing::AssertionFailure() << wrong << " pixels differ, the first " << first;
    return ::testing::AssertionSuccess();
}

TEST(Win32Capture, PixelsEqualThePattern) {
    Win32Desktop desktop;
    TestWindow game(desktop, Where::this_process);
    EXPECT_TRUE(equals_pattern(desktop.print_window(game.game(), GAME_WIDTH, GAME_HEIGHT, PW_RENDERFULLCONTENT)));
    // A window behind another is rendered all the same.
    OwnWindow cover(L"cover", true, 900, 700);
    // Raises the cover without moving or resizing it; the zeros for position and size are ignored
    // because of the two flags.
    SetWindowPos(_hwnd(cover.hwnd()), HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    pump();
    EXPECT_TRUE(equals_pattern(desktop.print_window(game.game(), GAME_WIDTH, GAME_HEIGHT, PW_RENDERFULLCONTENT)));
}

TEST(Win32Capture, WindowOfAnotherProcess) {
    Win32Desktop desktop;
    TestWindow game(desktop, Where::own_process);
    // Windows renders the window itself. Wine's PrintWindow cannot (it sends
    // WM_PRINT with a DC of the caller's process), so there the backend
    // copies the screen where the window lies: the same pixels while the
    // window shows uncovered, as it does here.
    EXPECT_TRUE(equals_pattern(desktop.print_window(game.game(), GAME_WIDTH, GAME_HEIGHT, PW_RENDERFULLCONTENT)));
    if (under_wine()) {
        // Covered, the screen shows the cover: what Windows would still
        // render is what the game's player must leave uncovered under Wine.
        OwnWindow cover(L"cover", true, 900, 700);
        SetWindowPos(_hwnd(cover.hwnd()), HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
        // The class of OwnWindow has no background brush, so DefWindowProcW paints nothing into
        // the client area and the old screen content could remain there. The white fill makes sure
        // that the covered part really differs from the pattern.
        HDC dc = GetDC(_hwnd(cover.hwnd()));
        RECT all{0, 0, 900, 700};
        FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
        ReleaseDC(_hwnd(cover.hwnd()), dc);
        pump();
        EXPECT_FALSE(equals_pattern(desktop.print_window(game.game(), GAME_WIDTH, GAME_HEIGHT, PW_RENDERFULLCONTENT)));
    }
}

TEST(Win32Capture, NothingForNoWindowOrNoSize) {
    Win32Desktop desktop;
    TestWindow game(desktop);
    // A size of zero or below gives an empty result and no exception, so a caller tests empty()
    // for this as for a missing window.
    EXPECT_TRUE(desktop.print_window(game.game(), 0, GAME_HEIGHT, PW_RENDERFULLCONTENT).empty());
    EXPECT_TRUE(desktop.print_window(game.game(), GAME_WIDTH, -1, PW_RENDERFULLCONTENT).empty());
    // A handle that names no window: no window DC, no rows.
    EXPECT_TRUE(desktop.print_window(0x7FFFFFF0, GAME_WIDTH, GAME_HEIGHT, PW_RENDERFULLCONTENT).empty());
}

TEST(Win32Capture, ManyCapturesKeepNoDeviceContextsOrBitmaps) {
    Win32Desktop desktop;
    OwnWindow own(L"own", true);
    // A capture that kept its memory DC or its bitmap would run the process
    // out of GDI handles (10 000 on Windows, 65 536 on Wine) well before the
    // last of these, and the captures would come back empty from then on.
    const DWORD before = GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS);
    // 70000 rounds are more than either limit, so even one handle lost per capture would show. The
    // 4 x 4 size keeps each round cheap.
    for (int i = 0; i < 70000; ++i) {
        if (desktop.print_window(own.hwnd(), 4, 4, PW_RENDERFULLCONTENT).empty()) FAIL() << "capture " << i << " empty";
    }
    // GetGuiResources answers 0 when it has no count to give. The comparison is then skipped and
    // the loop above is the whole test. Otherwise the count must be exactly as before, with the
    // window's own objects already included in `before`.
    if (before != 0) {
        EXPECT_EQ(GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS), before);
    }
}

TEST(Win32Capture, MinimisedWindowIsRestoredAndCaptured) {
    Win32Desktop desktop;
    TestWindow game(desktop, Where::this_process);
    // The window belongs to another thread, so its state is polled rather than taken for granted
    // after the call.
    ShowWindow(_hwnd(game.outer()), SW_MINIMIZE);
    ASSERT_TRUE(wait_until([&] { return IsIconic(_hwnd(game.outer())) != FALSE; }));
    // Minimised, the client area shrinks to next to nothing, and a capture now could not hold the
    // game. The full rect checked after the restore shows that the size came back, not only the
    // iconic state.
    EXPECT_LT(desktop.get_client_rect(game.outer()).width(), 200);

    desktop.show_window(game.outer(), SW_RESTORE);
    ASSERT_TRUE(wait_until([&] { return IsIconic(_hwnd(game.outer())) == FALSE; }));
    EXPECT_EQ(desktop.get_client_rect(game.outer()), (platform::Rect{0, 0, SIDE_BAR + GAME_WIDTH, GAME_HEIGHT}));
    // WM_NULL does nothing by itself; an answer shows that the window's thread is handling
    // messages again. The wait is limited to 1 s.
    SendMessageTimeoutW(_hwnd(game.outer()), WM_NULL, 0, 0, SMTO_BLOCK, 1000, nullptr);
    EXPECT_TRUE(equals_pattern(desktop.print_window(game.game(), GAME_WIDTH, GAME_HEIGHT, PW_RENDERFULLCONTENT)));
}

TEST(Win32Capture, HiddenWindowShownWithoutTakingTheForeground) {
    Win32Desktop desktop;
    TestWindow game(desktop, Where::this_process);
    OwnWindow front(L"front", true);
    SetForegroundWindow(_hwnd(front.hwnd()));
    // The test proves something only if `front` really holds the foreground beforehand, so it
    // stops here when that cannot be reached.
    ASSERT_TRUE(wait_until([&] { return desktop.get_foreground_window() == front.hwnd(); }));
    ShowWindow(_hwnd(game.outer()), SW_HIDE);
    ASSERT_FALSE(desktop.is_window_visible(game.outer()));

    desktop.show_window(game.outer(), SW_SHOWNOACTIVATE);
    EXPECT_TRUE(desktop.is_window_visible(game.outer()));
    // Any activation messages for this thread are handled before the foreground is compared, so
    // that a late change would be seen.
    pump();
    EXPECT_EQ(desktop.get_foreground_window(), front.hwnd());
    EXPECT_TRUE(equals_pattern(desktop.print_window(game.game(), GAME_WIDTH, GAME_HEIGHT, PW_RENDERFULLCONTENT)));
}

// --- the foreground ------------------------------------------------------------

TEST(Win32Foreground, BroughtToTopAndForegroundWithInputAttached) {
    Win32Desktop desktop;
    TestWindow game(desktop);
    OwnWindow other(L"other", true);
    SetWindowPos(_hwnd(other.hwnd()), HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    pump();
    auto order = top_level_windows(desktop);
    // The opposite order is required first; otherwise the check after bring_window_to_top could
    // pass without the call having moved anything.
    ASSERT_LT(_index_of(order, other.hwnd()), _index_of(order, game.outer()));

    const auto owner = desktop.get_window_thread_process_id(game.outer());
    // The expected id comes from the program's own log, a source independent of the backend call.
    // The thread ids must differ, as AttachThreadInput cannot attach a thread to itself.
    EXPECT_EQ(owner.process_id, game.process_id());
    EXPECT_NE(owner.thread_id, desktop.get_current_thread_id());
    EXPECT_EQ(desktop.get_current_thread_id(), GetCurrentThreadId());

    // The attachment must come before the two calls that raise the window and be undone with the
    // same pair of ids afterwards, or the two threads would go on sharing focus and key state.
    desktop.attach_thread_input(desktop.get_current_thread_id(), owner.thread_id, true);
    desktop.bring_window_to_top(game.outer());
    desktop.set_foreground_window(game.outer());
    pump();
    order = top_level_windows(desktop);
    EXPECT_LT(_index_of(order, game.outer()), _index_of(order, other.hwnd()));
    EXPECT_TRUE(wait_until([&] { return desktop.get_foreground_window() == game.outer(); }));
    // Attached, this thread shares the game thread's input state: its focus
    // is the game's input child.
    EXPECT_TRUE(wait_until([&] { return _handle(GetFocus()) == game.input(); }));
    desktop.attach_thread_input(desktop.get_current_thread_id(), owner.thread_id, false);
    // Detached, this thread has its own input state again, in which none of its windows has the
    // focus.
    EXPECT_EQ(GetFocus(), nullptr);

    EXPECT_THROW(desktop.get_window_thread_process_id(0x7FFFFFF0), platform::Error);
    EXPECT_THROW(desktop.show_window(0x7FFFFFF0, SW_RESTORE), platform::Error);
}

// --- input ---------------------------------------------------------------------

TEST(Win32Input, PostedMessagesArriveWithTheirPackings) {
    Win32Desktop desktop;
    TestWindow game(desktop);
    // Wheel messages carry screen coordinates, while clicks carry client ones. The point is taken
    // from client (320, 162) so that the test can convert it back at the end and compare.
    const auto screen = desktop.client_to_screen(game.input(), {320, 162});
    struct Posted {
        unsigned message;
        platform::WParam wparam;
        platform::LParam lparam;
    };
    // A click at (10, 20), the key Q down and up, and two wheel notches at a
    // screen point.
    const std::vector<Posted> posted{
        {WM_MOUSEMOVE, 0, make_lparam(10, 20)},
        {WM_LBUTTONDOWN, MK_LBUTTON, make_lparam(10, 20)},
        {WM_LBUTTONUP, 0, make_lparam(10, 20)},
        {WM_KEYDOWN, 'Q', 0x00100001},
        {WM_KEYUP, 'Q', static_cast<platform::LParam>(0xC0100001u)},
        {WM_MOUSEWHEEL, 0xFF880000u, make_lparam(screen.x, screen.y)},
        {WM_MOUSEWHEEL, 0x00780000u, make_lparam(screen.x, screen.y)},
    };
    // The messages go straight into the input child's queue, so neither the focus nor the
    // foreground matters here, and messages posted by one thread to one window keep their order.
    for (const auto& message : posted) desktop.post_message(game.input(), message.message, message.wparam, message.lparam);

    const auto logged =
        game.wait_for(posted.size(), {WM_MOUSEMOVE, WM_LBUTTONDOWN, WM_LBUTTONUP, WM_KEYDOWN, WM_KEYUP, WM_MOUSEWHEEL});
    // Stops on any other count, since the loop and the checks below index `logged` by position in
    // `posted`.
    ASSERT_EQ(logged.size(), posted.size());
    for (std::size_t i = 0; i < posted.size(); ++i) {
        EXPECT_EQ(logged[i], (Logged{"CROSVM_1", posted[i].message, posted[i].wparam,
                                     static_cast<unsigned long long>(posted[i].lparam)}));
    }
    // What the window reads out of them.
    EXPECT_EQ(GET_X_LPARAM(static_cast<LPARAM>(logged[1].lparam)), 10);
    EXPECT_EQ(GET_Y_LPARAM(static_cast<LPARAM>(logged[1].lparam)), 20);
    // Bits 16 to 23 hold the scan code: 0x00100001 >> 16 is 0x10, which is 16.
    EXPECT_EQ((logged[3].lparam >> 16) & 0xFF, 16u);  // Q's scan code
    // 0xC0100001 has bits 30 and 31 set, so the shift leaves 3. In a 64-bit value it is exactly 3
    // only if nothing was sign-extended into the upper half on the way.
    EXPECT_EQ(logged[4].lparam >> 30, 3u);            // was down, being released
    // The high word is read as a signed 16-bit number: 0xFF88 is 65416 - 65536 = -120, one notch
    // back, and 0x0078 is 120, one notch forward.
    EXPECT_EQ(GET_WHEEL_DELTA_WPARAM(static_cast<WPARAM>(logged[5].wparam)), -WHEEL_DELTA);
    EXPECT_EQ(GET_WHEEL_DELTA_WPARAM(static_cast<WPARAM>(logged[6].wparam)), WHEEL_DELTA);
    POINT at{GET_X_LPARAM(static_cast<LPARAM>(logged[5].lparam)), GET_Y_LPARAM(static_cast<LPARAM>(logged[5].lparam))};
    ScreenToClient(_hwnd(game.input()), &at);
    EXPECT_EQ(at.x, 320);
    EXPECT_EQ(at.y, 162);

    EXPECT_THROW(desktop.post_message(0x7FFFFFF0, WM_CLOSE, 0, 0), platform::Error);
}

TEST(Win32Input, CursorMouseAndKeyboardReachTheForegroundWindow) {
    Win32Desktop desktop;
    TestWindow game(desktop);
    // Unlike posted messages, injected keys go to whichever window has the focus in the
    // foreground, so the game must be there before anything is sent.
    desktop.bring_window_to_top(game.outer());
    desktop.set_foreground_window(game.outer());
    ASSERT_TRUE(wait_until([&] { return desktop.get_foreground_window() == game.outer(); }));

    const auto point = desktop.client_to_screen(game.input(), {50, 60});
    // The cursor has to be in place first: the button events below carry no movement, and so act
    // where the cursor stands.
    desktop.set_cursor_pos(point.x, point.y);
    POINT cursor{};
    GetCursorPos(&cursor);
    EXPECT_EQ(cursor.x, point.x);
    EXPECT_EQ(cursor.y, point.y);

    desktop.mouse_event(MOUSEEVENTF_LEFTDOWN, 0, 0, 0);
    desktop.mouse_event(MOUSEEVENTF_LEFTUP, 0, 0, 0);
    // The expected lparam is 60 << 16 | 50 = 0x003C0032, client coordinates of the input child,
    // though the cursor was set in screen coordinates.
    const auto clicks = game.wait_for(2, {WM_LBUTTONDOWN, WM_LBUTTONUP});
    ASSERT_EQ(clicks.size(), 2u);
    EXPECT_EQ(clicks[0].window_class, "CROSVM_1");  // through the transparent subWin
    EXPECT_EQ(clicks[0].message, unsigned(WM_LBUTTONDOWN));
    EXPECT_EQ(clicks[0].lparam, static_cast<unsigned long long>(make_lparam(50, 60)));
    EXPECT_EQ(clicks[1].message, unsigned(WM_LBUTTONUP));

    // The negative delta has to pass through the data argument with its sign and arrive in the
    // high word of wparam.
    desktop.mouse_event(MOUSEEVENTF_WHEEL, 0, 0, -WHEEL_DELTA);
    const auto wheel = game.wait_for(1, {WM_MOUSEWHEEL});
    ASSERT_EQ(wheel.size(), 1u);
    EXPECT_EQ(GET_WHEEL_DELTA_WPARAM(static_cast<WPARAM>(wheel[0].wparam)), -WHEEL_DELTA);

    // 16 is Q's scan code; it comes back in bits 16 to 23 of the key message's lparam. The release
    // is sent as well, or the key would stay down for whatever runs next.
    desktop.keybd_event('Q', 16, 0);
    desktop.keybd_event('Q', 16, KEYEVENTF_KEYUP);
    const auto keys = game.wait_for(2, {WM_KEYDOWN, WM_KEYUP});
    ASSERT_EQ(keys.size(), 2u);
    EXPECT_EQ(keys[0].window_class, "CROSVM_1");
    EXPECT_EQ(keys[0].message, unsigned(WM_KEYDOWN));
    EXPECT_EQ(keys[0].wparam, 'Q');
    EXPECT_EQ((keys[0].lparam >> 16) & 0xFF, 16u);
    EXPECT_EQ(keys[1].message, unsigned(WM_KEYUP));
}

// --- closing and processes -------------------------------------------------------

TEST(Win32Processes, CloseMessageEndsTheWindowAndItsProcess) {
    Win32Desktop desktop;
    TestWindow game(desktop);
    // A plain copy of the handle, used below after the window it named is gone.
    const Hwnd outer = game.outer();
    desktop.post_message(outer, WM_CLOSE, 0, 0);
    ASSERT_TRUE(game.ended(10000));
    EXPECT_EQ(game.exit_code(), 0u);
    // The log can still be read after the process has ended, since only the destructor of
    // TestWindow deletes it.
    EXPECT_EQ(game.wait_for(1, {WM_CLOSE}, "KelvaroTestOuter").size(), 1u);

    // A handle that names no window any more.
    EXPECT_FALSE(desktop.is_window(outer));
    EXPECT_FALSE(desktop.is_window_visible(outer));
    EXPECT_EQ(desktop.get_window_text(outer), "");
    // For a dead handle the yes-or-no questions answer false and the title is empty, while the
    // calls that need a live window throw. print_window is on the quiet side too and gives no
    // rows.
    EXPECT_THROW(desktop.get_class_name(outer), platform::Error);
    EXPECT_THROW(desktop.get_client_rect(outer), platform::Error);
    EXPECT_THROW(desktop.client_to_screen(outer, {0, 0}), platform::Error);
    EXPECT_THROW(desktop.enum_child_windows(outer, [](Hwnd) { return true; }), platform::Error);
    EXPECT_THROW(desktop.post_message(outer, WM_CLOSE, 0, 0), platform::Error);
    EXPECT_TRUE(desktop.print_window(outer, 100, 100, PW_RENDERFULLCONTENT).empty());
}

TEST(Win32Processes, TaskkillEndsAWindowThatIgnoresClose) {
    Win32Desktop desktop;
    TestWindow game(desktop, Where::own_process, {"--ignore-close"});
    desktop.post_message(game.outer(), WM_CLOSE, 0, 0);
    // The log proves that WM_CLOSE arrived, so a process still running 500 ms later has refused it
    // rather than missed it.
    EXPECT_EQ(game.wait_for(1, {WM_CLOSE}, "KelvaroTestOuter").size(), 1u);
    EXPECT_FALSE(game.ended(500));

    const std::string pid = std::to_string(desktop.get_window_thread_process_id(game.outer()).process_id);
    int code = desktop.run_and_wait("taskkill", {"/PID", pid, "/F", "/T"});
    if (under_wine() && code == 1) {
        // Wine's taskkill knows no /T (it answers 1, "invalid option"); the
        // process tree is Windows' own. The forced end of the one process is
        // what can be checked here.
        std::cout << "[   NOTE   ] Wine's taskkill refuses /T; ending the process without it\n";
        code = desktop.run_and_wait("taskkill", {"/PID", pid, "/F"});
    }
    EXPECT_EQ(code, 0);
    ASSERT_TRUE(game.ended(10000));
    // Waits for the handle too, so the check does not depend on the window vanishing at the same
    // moment as its process is signalled.
    EXPECT_TRUE(wait_until([&] { return !desktop.is_window(game.outer()); }));

    // The exit code is the command's own: here, no such process.
    EXPECT_NE(desktop.run_and_wait("taskkill", {"/PID", "999999", "/F"}), 0);
}

TEST(Win32Processes, RunAndWaitAnswersTheExitCode) {
    Win32Desktop desktop;
    EXPECT_EQ(desktop.run_and_wait("cmd", {"/c", "exit 7"}), 7);
    EXPECT_EQ(desktop.run_and_wait("cmd", {"/c", "echo thrown away"}), 0);
    // A program that cannot be started is an exception, so it cannot be confused with one that ran
    // and returned a code of its own.
    EXPECT_THROW(desktop.run_and_wait("no-such-program-kelvaro", {}), platform::Error);
    EXPECT_THROW(desktop.start_process("no-such-program-kelvaro", {"x"}), platform::Error);
}

TEST(Win32Processes, SystemCommandIsTakenFromTheSystemFolder) {
    Win32Desktop desktop;
    // A program of the command's name beside this one and in the current
    // folder, which answers 42, is passed over.
    wchar_t current[MAX_PATH];
    // GetCurrentDirectoryW fills the buffer while the constructor's arguments are evaluated,
    // before the string copies from it, and its result is the length to copy.
    const std::wstring current_folder(current, GetCurrentDirectoryW(MAX_PATH, current));
    // _module_folder() ends with a separator and the current folder does not, hence the added
    // backslash. A bare command name is looked for by CreateProcessW in both places before the
    // system folder.
    const std::vector<std::wstring> planted{_module_folder() + L"cmd.exe", current_folder + L"\\cmd.exe"};
    for (const auto& path : planted) CopyFileW(widen(test_window_program()).c_str(), path.c_str(), FALSE);
    // A 42 here would mean that one of the planted copies had run. The copies are removed before
    // the result is judged, so they do not stay behind for other tests.
    const int code = desktop.run_and_wait("cmd", {"/c", "exit 7"});
    for (const auto& path : planted) DeleteFileW(path.c_str());
    EXPECT_EQ(code, 7);
}

TEST(Win32Processes, RunAndWaitThrowsTheCommandsOutputAway) {
    Win32Desktop desktop;
    // This process's standard output becomes a pipe for the call: a command
    // that inherited it would write its line there.
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE read_end = nullptr;
    HANDLE write_end = nullptr;
    // Both ends are inheritable, so a child that was given this process's output could really
    // write to the pipe. The requested buffer of 65536 bytes is far more than the two short lines,
    // which would therefore not block the command.
    ASSERT_TRUE(CreatePipe(&read_end, &write_end, &inheritable, 1 << 16));
    const HANDLE saved_output = GetStdHandle(STD_OUTPUT_HANDLE);
    const HANDLE saved_error = GetStdHandle(STD_ERROR_HANDLE);
    SetStdHandle(STD_OUTPUT_HANDLE, write_end);
    SetStdHandle(STD_ERROR_HANDLE, write_end);
    // One marker goes to standard output and the other, through 1>&2, to standard error, so both
    // channels are tested in one call.
    const int code = desktop.run_and_wait("cmd", {"/c", "echo kelvaro-marker & echo kelvaro-marker 1>&2"});
    SetStdHandle(STD_OUTPUT_HANDLE, saved_output);
    SetStdHandle(STD_ERROR_HANDLE, saved_error);
    CloseHandle(write_end);
    DWORD waiting = 0;
    // Peeking counts the bytes without blocking, whereas a plain read could wait for data that is
    // not meant to come. `waiting` starts at 0 and stays there when nothing was written.
    PeekNamedPipe(read_end, nullptr, 0, nullptr, &waiting, nullptr);
    CloseHandle(read_end);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(waiting, 0u) << "the command's output reached this process";
}

TEST(Win32Processes, ShellOpenAndFileExists) {
    Win32Desktop desktop;
    const std::string title = "Clash of Clans — aberto pelo shell " + std::to_string(GetCurrentProcessId());
    const std::string log = _temp_path("kelvaro-shell-open-" + std::to_string(GetCurrentProcessId()) + ".log");
    // shell_open takes a path and no arguments, so the title and the log path travel in the
    // environment, which the opened program inherits. They must be set before the call.
    SetEnvironmentVariableW(L"KELVARO_TEST_WINDOW_TITLE", widen(title).c_str());
    SetEnvironmentVariableW(L"KELVARO_TEST_WINDOW_LOG", widen(log).c_str());
    ASSERT_TRUE(desktop.shell_open(test_window_program()));
    Hwnd opened = 0;
    // An expectation that does not end the test, so the variables are cleared and an opened window
    // is closed even when another check has failed.
    EXPECT_TRUE(wait_until([&] {
        desktop.enum_windows([&](Hwnd hwnd) {
            if (desktop.get_window_text(hwnd) == title) opened = hwnd;
            return opened == 0;
        });
        return opened != 0;
    }));
    // A null value removes the variable, so test windows started later do not inherit this title
    // and log.
    SetEnvironmentVariableW(L"KELVARO_TEST_WINDOW_TITLE", nullptr);
    SetEnvironmentVariableW(L"KELVARO_TEST_WINDOW_LOG", nullptr);
    if (opened) {
        desktop.post_message(opened, WM_CLOSE, 0, 0);
        // The window should be gone before its log is deleted at the end of the test.
        EXPECT_TRUE(wait_until([&] { return !desktop.is_window(opened); }));
    }
    // A missing file is reported as false here, unlike start_process, which throws.
    EXPECT_FALSE(desktop.shell_open(_temp_path("no-such-file-kelvaro.exe")));

    EXPECT_TRUE(desktop.file_exists(test_window_program()));
    EXPECT_FALSE(desktop.file_exists(_temp_path("no-such-file-kelvaro.txt")));
    EXPECT_FALSE(desktop.file_exists(_temp_path("")));  // a folder
    const std::string accented = _temp_path("kelvaro-ação-" + std::to_string(GetCurrentProcessId()) + ".txt");
    // Made with the wide API and then asked for in UTF-8, so file_exists must convert the accented
    // name correctly to find it.
    HANDLE file = CreateFileW(widen(accented).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    CloseHandle(file);
    EXPECT_TRUE(desktop.file_exists(accented));
    DeleteFileW(widen(accented).c_str());
    DeleteFileW(widen(log).c_str());
}

TEST(Win32Text, CommandLinesSplitBackIntoTheArguments) {
    // Each argument is a different hard case: spaces and the empty string need quotes, and
    // backslashes change their meaning before a quote. By the rules of CommandLineToArgvW, two
    // backslashes and a literal quote must be written as five backslashes and a quote.
    const std::vector<std::string> arguments{"plain", "two words", "", "quote\"inside", "trailing\\",
                                             "back\\\\\"slash", "ação"};
    const std::wstring line = platform::win32::command_line("C:\\Program Files\\x.exe", arguments);
    int count = 0;
    LPWSTR* split = CommandLineToArgvW(line.c_str(), &count);
    // One more than the arguments, because the program's path is item 0; the loop therefore
    // compares split[i + 1] with arguments[i].
    ASSERT_EQ(count, int(arguments.size()) + 1);
    EXPECT_EQ(narrow(split[0]), "C:\\Program Files\\x.exe");
    for (std::size_t i = 0; i < arguments.size(); ++i) EXPECT_EQ(narrow(split[i + 1]), arguments[i]);
    // The array and its strings are one block allocated by the system, so a single LocalFree
    // releases them all.
    LocalFree(split);
    // 0xC3 opens a two-byte sequence, and "(" is no continuation byte.
    EXPECT_THROW(widen("\xC3("), platform::Error);  // invalid UTF-8
}

// --- global hotkeys --------------------------------------------------------------

TEST(Win32Hotkeys, PressedKeyArrivesAsHotkeyMessage) {
    Win32Desktop desktop;
    // Without a window the hotkey belongs to this thread, and WM_HOTKEY arrives in its queue;
    // get_message below must run on the same thread.
    ASSERT_TRUE(desktop.register_hot_key(1, MOD_NOREPEAT, VK_F9));
    // The key is held now: a second registration, from another thread, is refused.
    bool again = true;
    // A different id does not help, as the key combination itself is taken system-wide. `again`
    // starts as true so that only a real refusal turns it false, and the immediate join makes it
    // safe to read.
    std::thread([&] { again = desktop.register_hot_key(7, MOD_NOREPEAT, VK_F9); }).join();
    EXPECT_FALSE(again);

    // The wait must end even when the key never arrives.
    const DWORD self = GetCurrentThreadId();
    std::atomic<bool> done{false};
    std::thread watchdog([&] {
        // 1000 steps of 10 ms make the 10 s limit. The flag is looked at on each step, so the
        // watchdog ends soon after success instead of sleeping out its time.
        for (int i = 0; i < 1000 && !done; ++i) Sleep(10);
        if (!done) PostThreadMessageW(self, WM_QUIT, 0, 0);
    });
    desktop.keybd_event(VK_F9, 0x43, 0);
    desktop.keybd_event(VK_F9, 0x43, KEYEVENTF_KEYUP);
    platform::Message message;
    bool got_hotkey = false;
    // Other messages are skipped. The watchdog's WM_QUIT makes get_message answer false, which
    // ends the loop with got_hotkey still false.
    while (desktop.get_message(message)) {
        if (message.message == WM_HOTKEY) {
            got_hotkey = true;
            break;
        }
    }
    // Must come before the join, or the test would wait the full 10 s and the watchdog would post
    // a WM_QUIT that nobody is waiting for.
    done = true;
    watchdog.join();
    EXPECT_TRUE(got_hotkey) << "no WM_HOTKEY within 10 s of pressing F9";
    if (got_hotkey) {
        // No window is named, wparam carries the id given at registration, and the high word of
        // lparam is the virtual key.
        EXPECT_EQ(message.hwnd, 0u);
        EXPECT_EQ(message.wparam, 1u);
        EXPECT_EQ(HIWORD(message.lparam), VK_F9);
    }
    // Takes the same null window and id as the registration, on the same thread. Otherwise F9
    // would stay taken while this thread lives. The pump then clears what is left in the queue.
    UnregisterHotKey(nullptr, 1);
    pump();
}

TEST(Win32Hotkeys, GetMessageTakesThreadMessagesAndEndsAtQuit) {
    Win32Desktop desktop;
    // Empties the queue first, so that the message posted next is the first one get_message
    // returns.
    pump();
    // The negative lparam shows whether the sign survives the conversion into platform::Message.
    PostThreadMessageW(GetCurrentThreadId(), WM_APP, 42, -5);
    PostThreadMessageW(GetCurrentThreadId(), WM_QUIT, 0, 0);
    platform::Message message;
    ASSERT_TRUE(desktop.get_message(message));
    EXPECT_EQ(message.message, unsigned(WM_APP));
    EXPECT_EQ(message.wparam, 42u);
    EXPECT_EQ(message.lparam, -5);
    EXPECT_FALSE(desktop.get_message(message));
}

}  // namespace
