// The in-memory desktop behind the platform seam that hosts the simulated
// game: top-level windows and their child trees, every primitive of the
// seam, a frame source and a message sink per window (how a hosted game
// plugs in as a window's image and input), what a window does with a close,
// the shell's and the process starter's handlers, and the record of every
// action the program takes, each with its time on the program's clock. The
// scripted test desktop (platform/sim/desktop.h) builds on it.
//
// Thread-safe: one mutex guards the state; frame sources, message sinks and
// handlers are called with it released, so they may call back into the
// desktop. Timed behaviour (a close obeyed after a delay) follows
// platform::clock, so it runs in virtual time under a virtual clock.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <opencv2/core.hpp>

#include "platform/desktop.h"

namespace platform::sim {

// The game's client size when a test gives none: the size the game's
// templates are drawn at (config::CALIBRATION, which the platform layer does
// not see; the simulated game checks that the two agree).
inline constexpr int DEFAULT_GAME_WIDTH = 1299;
inline constexpr int DEFAULT_GAME_HEIGHT = 731;

// The image of a window at a given time of the program's clock, BGR. An
// empty image is a render that failed: the capture is black.
using FrameSource = std::function<cv::Mat(double now)>;

struct PostedMessage {
    Hwnd hwnd = 0;
    platform::Uint message = 0;
    platform::WParam wparam = 0;
    platform::LParam lparam = 0;
    double time = 0.0;
};

// Receives every message posted to a window, after it was recorded.
using MessageSink = std::function<void(const PostedMessage&)>;

// Every primitive of the seam; the actions are recorded, and any of them can
// be made to fail.
enum class Op {
    enum_windows,
    enum_child_windows,
    get_class_name,
    get_client_rect,
    client_to_screen,
    print_window,
    show_window,
    get_window_thread_process_id,
    attach_thread_input,
    bring_window_to_top,
    set_foreground_window,
    post_message,
    set_cursor_pos,
    mouse_event,
    keybd_event,
    shell_open,
    start_process,
    run_and_wait,
    register_hot_key,
};

// One recorded call. Fields that do not belong to the operation stay zero.
struct Call {
    Op op{};
    double time = 0.0;
    Hwnd hwnd = 0;                 // the window acted on
    platform::Uint message = 0;    // post_message
    platform::WParam wparam = 0;   // post_message
    platform::LParam lparam = 0;   // post_message
    Dword flags = 0;               // mouse_event, keybd_event; show_window: the command
    int x = 0;                     // set_cursor_pos; mouse_event dx; register_hot_key: the id
    int y = 0;                     // set_cursor_pos; mouse_event dy
    std::int32_t data = 0;         // mouse_event data (wheel delta)
    std::uint8_t virtual_key = 0;  // keybd_event
    std::uint8_t scan_code = 0;    // keybd_event
    Dword from_thread = 0;         // attach_thread_input
    Dword to_thread = 0;           // attach_thread_input
    bool attach = false;           // attach_thread_input
    std::vector<std::string> args{}; // shell_open: the target; processes: program, then arguments
};

struct TopLevelWindow {
    std::string title{};
    cv::Size client{DEFAULT_GAME_WIDTH, DEFAULT_GAME_HEIGHT};
    cv::Point origin{0, 0};  // the client area's top-left corner on the screen
    bool visible = true;
    Dword process_id = 0;    // 0: a new id of its own
};

struct ChildWindow {
    std::string class_name{};
    std::optional<cv::Size> client{};    // default: the parent's client size
    std::optional<cv::Point> origin{};   // screen position; default: the parent's
};

// The window tree Google Play Games gives the game: an outer window with a
// side bar, a CROSVM_1 child and a subWin grandchild of the game's size.
struct GameTree {
    Hwnd outer = 0;
    Hwnd input = 0;
    Hwnd capture = 0;
};

// What a window does with WM_CLOSE.
struct CloseBehaviour {
    bool obey = true;
    double delay = 0.0;  // seconds between the message and the window's end
};

class HostDesktop : public platform::Desktop {
public:
    HostDesktop();

    // --- building the desktop ------------------------------------------------

    // A top-level window, placed below those already there.
    Hwnd add_window(const TopLevelWindow& window);
    // A child of `parent` (top-level or child), after its earlier children.
    Hwnd add_child(Hwnd parent, const ChildWindow& window);
    // Outer window titled `title` whose client is the game plus a side bar on
    // its right, with the input child and the capture grandchild at `origin`.
    GameTree add_game_tree(const std::string& title,
                           cv::Size game = {DEFAULT_GAME_WIDTH, DEFAULT_GAME_HEIGHT},
                           cv::Point origin = {100, 100}, int side_bar = 64);

    void set_client_size(Hwnd hwnd, cv::Size client);
    // The window and all its descendants are gone at once.
    void destroy(Hwnd hwnd);
    // A minimised top-level window: it and its descendants report a 0 x 0
    // client area and capture black until ShowWindow restores it
    // (SW_RESTORE or SW_SHOWNOACTIVATE) or `restore` is called.
    void minimize(Hwnd top_level);
    void restore(Hwnd top_level);
    bool minimized(Hwnd top_level) const;
    void set_close_behaviour(Hwnd top_level, CloseBehaviour behaviour);

    // --- what a window shows ---------------------------------------------------

    void set_frame_source(Hwnd hwnd, FrameSource source);
    // What one capture costs on the clock, as a real one takes time (PrintWindow
    // and the copy of the bitmap): every print_window sleeps this long after
    // taking its image. 0 (the default) makes captures free.
    void set_capture_cost(double seconds);

    // --- input and the foreground ---------------------------------------------

    void set_message_sink(Hwnd hwnd, MessageSink sink);

    // --- shell and processes ---------------------------------------------------

    // Answers shell_open; without one the shell fails.
    void set_shell_handler(std::function<bool(const std::string& target)> handler);
    // Called by start_process; without one, starting a program that is not
    // among the files fails.
    void set_start_handler(std::function<void(const std::string& program, const std::vector<std::string>& args)> handler);

    // --- the record ------------------------------------------------------------

    std::vector<Call> calls() const;
    std::vector<Call> calls(Op op) const;
    // Whether the record keeps the calls (the default: tests compare whole
    // sequences). A long run turns it off, as the record would grow with the
    // run; the observer still sees every call.
    void keep_record(bool keep);
    // The messages posted, to one window or (hwnd 0) to any.
    std::vector<Call> posted(Hwnd hwnd = 0) const;
    void clear_calls();
    // Called after every recorded call, once the call is done and the lock
    // released (so it may act on the desktop), also for a call that failed:
    // how a host learns of a restore, a taskkill or a shell request. It must
    // not throw.
    void set_observer(std::function<void(const Call&)> observer);

    // --- platform::Desktop -----------------------------------------------------

    void enum_windows(const platform::WindowVisitor& visit) override;
    void enum_child_windows(Hwnd parent, const platform::WindowVisitor& visit) override;
    bool is_window(Hwnd hwnd) override;
    bool is_window_visible(Hwnd hwnd) override;
    std::string get_window_text(Hwnd hwnd) override;
    std::string get_class_name(Hwnd hwnd) override;
    platform::Rect get_client_rect(Hwnd hwnd) override;
    platform::Point client_to_screen(Hwnd hwnd, platform::Point client) override;
    platform::PixelRows print_window(Hwnd hwnd, int width, int height, platform::Uint flags) override;
    void recycle(platform::PixelRows&& rows) override;
    void show_window(Hwnd hwnd, int command) override;
    Hwnd get_foreground_window() override;
    Dword get_current_thread_id() override;
    platform::ThreadProcess get_window_thread_process_id(Hwnd hwnd) override;
    void attach_thread_input(Dword from, Dword to, bool attach) override;
    void bring_window_to_top(Hwnd hwnd) override;
    void set_foreground_window(Hwnd hwnd) override;
    void post_message(Hwnd hwnd, platform::Uint message, platform::WParam wparam, platform::LParam lparam) override;
    void set_cursor_pos(int x, int y) override;
    void mouse_event(Dword flags, int dx, int dy, std::int32_t data) override;
    void keybd_event(std::uint8_t virtual_key, std::uint8_t scan_code, Dword flags) override;
    bool shell_open(const std::string& target) override;
    void start_process(const std::string& program, const std::vector<std::string>& arguments) override;
    int run_and_wait(const std::string& program, const std::vector<std::string>& arguments) override;
    bool file_exists(const std::string& path) override;
    bool register_hot_key(int id, platform::Uint modifiers, platform::Uint virtual_key) override;
    bool get_message(platform::Message& message) override;

protected:
    // The state the scripted desktop scripts as well; guarded by mutex_.
    struct Window {
        Hwnd parent = 0;
        std::vector<Hwnd> children;
        std::string title{};
        std::string class_name{};
        cv::Size client;
        cv::Point origin;
        bool visible = true;
        bool minimized = false;
        Dword process_id = 0;
        Dword thread_id = 0;
        FrameSource source;
        std::vector<cv::Mat> frames;  // per-attempt script, when not empty
        std::size_t next_frame = 0;
        bool capture_fails = false;
        CloseBehaviour close;
        MessageSink sink;
    };

    // Declared first in every recording operation: once the operation is
    // done and its lock released, hands the calls it recorded to the observer.
    class Notifier {
    public:
        explicit Notifier(HostDesktop& desk) : desk_(desk) {}
        ~Notifier();
        Notifier(const Notifier&) = delete;
        Notifier& operator=(const Notifier&) = delete;

    private:
        HostDesktop& desk_;
    };

    // Applies what is due by now (windows whose close delay has run out).
    void _settle();
    struct Failure {
        int after = 0;
        int times = 0;
    };

    // Whether this call of `op` is one scripted to fail (counts it).
    bool _fails_now(Op op);
    // Throws when this call of `op` is scripted to fail.
    void _maybe_fail(Op op, const char* what);
    void _record(Call call);
    // Told of every call as it is recorded and of every clearing of the
    // record, with the lock held and the windows as they are then.
    virtual void recorded(const Call&) {}
    virtual void cleared() {}
    Window& _window(Hwnd hwnd, const char* what);
    const Window* _find(Hwnd hwnd) const;
    Hwnd _top_level_of(Hwnd hwnd) const;
    void _destroy(Hwnd hwnd);
    void _collect_descendants(Hwnd parent, std::vector<Hwnd>& out) const;

    mutable std::mutex mutex_;
    std::vector<std::uint8_t> spare_rows_;  // the latest capture's rows handed back
    std::map<Hwnd, Window> windows_;
    std::vector<Hwnd> top_levels_;  // z-order, top first
    std::map<Hwnd, double> closing_;  // windows obeying a close, and when they end
    Hwnd next_hwnd_ = 0x10010;
    Dword next_process_ = 4000;
    Dword next_thread_ = 8000;
    Dword program_thread_ = 1000;
    Hwnd foreground_ = 0;
    platform::Point cursor_;
    int bitmap_depth_ = 32;
    double capture_cost_ = 0.0;
    std::multiset<std::pair<Dword, Dword>> attachments_;
    std::map<Op, Failure> failures_;
    std::set<std::string> files_;
    std::function<bool(const std::string&)> shell_handler_;
    std::function<void(const std::string&, const std::vector<std::string>&)> start_handler_;
    struct HotKey {
        int id = 0;
        platform::Uint modifiers = 0;
        std::thread::id thread{};
    };
    std::map<platform::Uint, HotKey> hot_keys_;  // by virtual key
    std::set<platform::Uint> held_keys_;         // held by another program
    std::map<std::thread::id, std::deque<platform::Message>> queues_;
    std::condition_variable queue_changed_;
    bool quit_ = false;
    std::vector<Call> calls_;
    bool keep_record_ = true;
    std::vector<Call> pending_;  // recorded, not yet handed to the observer
    std::function<void(const Call&)> observer_;
};

}  // namespace platform::sim
