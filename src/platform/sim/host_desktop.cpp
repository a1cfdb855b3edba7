/*
 * Simulates a window system in memory: a table of windows by handle, the top-level ones in
 * z-order, plus input, hotkeys, files and processes. A platform call that acts typically takes
 * mutex_, records itself, consults the scripted failures and only then changes state. Frame
 * sources, message sinks, handlers, visitors and the observer run after the lock is released, so
 * they may call back into the desktop. Delayed closes have no timer; _settle carries them out when
 * a later call looks at the windows. The underscore members take no lock and expect the caller to
 * hold it.
 */
#include "platform/sim/host_desktop.h"

#include <algorithm>
#include <string>
#include <utility>

#include <opencv2/imgproc.hpp>

#include "platform/clock.h"

namespace platform::sim {

namespace {

// The rows of a bitmap as GetBitmapBits hands them: `height` rows of `width`
// pixels of `bytes_per_pixel`, each padded to an even number of bytes, in
// the memory of `spare` (a capture's rows handed back), whose bytes are left
// as they were: the capture writes the window's pixels and makes the rest
// black.
platform::PixelRows _rows_for(int width, int height, int bytes_per_pixel, std::vector<std::uint8_t> spare) {
    platform::PixelRows rows;
    rows.width = width;
    rows.height = height;
    rows.bytes_per_pixel = bytes_per_pixel;
    // Five pixels of 3 bytes make 15, padded to a stride of 16; with 2 or 4 bytes a pixel the
    // length is even already.
    const int row_bytes = width * bytes_per_pixel;
    rows.stride = row_bytes + row_bytes % 2;
    rows.bytes = std::move(spare);
    // The product is formed in size_t so that a large bitmap does not overflow int. Resizing a
    // spare that is big enough allocates nothing, which is the gain of recycling; only bytes added
    // beyond its old size are zeroed.
    rows.bytes.resize(static_cast<std::size_t>(rows.stride) * static_cast<std::size_t>(height));
    return rows;
}

// Black everywhere but the top-left `drawn` area, the rows' padding included.
void _black_outside(platform::PixelRows& rows, cv::Size drawn) {
    const std::size_t stride = static_cast<std::size_t>(rows.stride);
    const std::size_t drawn_bytes = static_cast<std::size_t>(drawn.width) * static_cast<std::size_t>(rows.bytes_per_pixel);
    for (int y = 0; y < rows.height; ++y) {
        std::uint8_t* row = rows.bytes.data() + static_cast<std::size_t>(y) * stride;
        // Rows crossed by the image are cleared from its right edge, rows below it from byte 0.
        // With 4 bytes a pixel and a 6x3 image, rows 0 to 2 are cleared from byte 24. A drawn size
        // of 0x0 clears everything, which matters because a reused buffer still holds the previous
        // capture.
        const std::size_t from = y < drawn.height ? drawn_bytes : 0;
        std::fill(row + from, row + stride, std::uint8_t{0});
    }
}

// `image` (grey, BGR or BGRA) written into `into`, a view of the bitmap's
// rows of the same size, in the bitmap's pixel format.
void _convert_into(const cv::Mat& image, cv::Mat& into, int depth) {
    // `into` must already have the size and type that the chosen conversion produces. OpenCV then
    // writes in place; with a mismatch it would allocate a new matrix and the bitmap's rows would
    // stay unwritten.
    const int channels = image.channels();
    if (depth == 24) {
        if (channels == 3) image.copyTo(into);
        else cv::cvtColor(image, into, channels == 1 ? cv::COLOR_GRAY2BGR : cv::COLOR_BGRA2BGR);
    } else if (depth == 16) {
        cv::cvtColor(image, into,
                     channels == 1   ? cv::COLOR_GRAY2BGR565
                     : channels == 3 ? cv::COLOR_BGR2BGR565
                                     : cv::COLOR_BGRA2BGR565);
    } else {
        if (channels == 4) image.copyTo(into);
        else cv::cvtColor(image, into, channels == 1 ? cv::COLOR_GRAY2BGRA : cv::COLOR_BGR2BGRA);
    }
}

}  // namespace

HostDesktop::HostDesktop() = default;

// --- building the desktop ------------------------------------------------------

Hwnd HostDesktop::add_window(const TopLevelWindow& window) {
    std::lock_guard lock(mutex_);
    const Hwnd hwnd = next_hwnd_;
    // Handles only grow and are not reused, so the handle of a destroyed window stays stale and
    // cannot come to name a newer one.
    next_hwnd_ += 0x10;
    Window& w = windows_[hwnd];
    w.title = window.title;
    w.class_name = "TopLevelWindow";
    w.client = window.client;
    w.origin = window.origin;
    w.visible = window.visible;
    // An id of 0 asks for a fresh process. Passing the same non-zero id for several windows puts
    // them in one process, so a taskkill removes them together; the thread id is always new.
    w.process_id = window.process_id ? window.process_id : next_process_++;
    w.thread_id = next_thread_++;
    // The list runs from the top of the z-order down, so a new window starts at the bottom until
    // bring_window_to_top moves it.
    top_levels_.push_back(hwnd);
    return hwnd;
}

Hwnd HostDesktop::add_child(Hwnd parent, const ChildWindow& window) {
    std::lock_guard lock(mutex_);
    // An unknown parent throws here, before a handle is used up or anything is changed.
    Window& p = _window(parent, "add_child");
    // All that is needed from the parent is read before the new entry is made, so nothing relies
    // on `p` after windows_ has grown. The origin is in screen coordinates, not relative to the
    // parent.
    const cv::Size client = window.client.value_or(p.client);
    const cv::Point origin = window.origin.value_or(p.origin);
    const Dword process_id = p.process_id;
    const Dword thread_id = p.thread_id;
    const Hwnd hwnd = next_hwnd_;
    next_hwnd_ += 0x10;
    p.children.push_back(hwnd);
    Window& w = windows_[hwnd];
    w.parent = parent;
    w.class_name = window.class_name;
    w.client = client;
    w.origin = origin;
    w.process_id = process_id;
    w.thread_id = thread_id;
    return hwnd;
}

GameTree HostDesktop::add_game_tree(const std::string& title, cv::Size game, cv::Point origin, int side_bar) {
    GameTree tree;
    // The outer window is wider by the side bar while all three share one origin, which puts the
    // bar to the right of the game: a 1280x720 game with a bar of 40 gets a 1320x720 outer window.
    // Each window is added under its own lock, so another thread may see a tree half built.
    tree.outer = add_window({.title = title, .client = {game.width + side_bar, game.height}, .origin = origin});
    tree.input = add_child(tree.outer, {.class_name = "CROSVM_1", .client = game, .origin = origin});
    tree.capture = add_child(tree.input, {.class_name = "subWin", .client = game, .origin = origin});
    return tree;
}

// Changes this window alone; its children keep their sizes. Captures are not affected, as
// print_window works from the requested size and the image.
void HostDesktop::set_client_size(Hwnd hwnd, cv::Size client) {
    std::lock_guard lock(mutex_);
    _window(hwnd, "set_client_size").client = client;
}

// An unknown or already destroyed handle is ignored, unlike in the setters, which throw.
void HostDesktop::destroy(Hwnd hwnd) {
    std::lock_guard lock(mutex_);
    _destroy(hwnd);
}

// The flag counts on the top-level window: get_client_rect and print_window climb to it, so
// minimizing gives the whole tree an empty client area and black captures.
void HostDesktop::minimize(Hwnd top_level) {
    std::lock_guard lock(mutex_);
    _window(top_level, "minimize").minimized = true;
}

void HostDesktop::restore(Hwnd top_level) {
    std::lock_guard lock(mutex_);
    _window(top_level, "restore").minimized = false;
}

bool HostDesktop::minimized(Hwnd top_level) const {
    std::lock_guard lock(mutex_);
    const Window* w = _find(top_level);
    return w && w->minimized;
}

// Read when WM_CLOSE is posted, so a change does not alter a close that is already scheduled.
void HostDesktop::set_close_behaviour(Hwnd top_level, CloseBehaviour behaviour) {
    std::lock_guard lock(mutex_);
    _window(top_level, "set_close_behaviour").close = behaviour;
}

// --- what a window shows -------------------------------------------------------

void HostDesktop::set_frame_source(Hwnd hwnd, FrameSource source) {
    std::lock_guard lock(mutex_);
    Window& w = _window(hwnd, "set_frame_source");
    w.source = std::move(source);
    // Scripted frames take precedence in print_window, so they must go for the new source to show.
    // A null source means black.
    w.frames.clear();
}

// --- input and the foreground ----------------------------------------------------

void HostDesktop::set_message_sink(Hwnd hwnd, MessageSink sink) {
    std::lock_guard lock(mutex_);
    _window(hwnd, "set_message_sink").sink = std::move(sink);
}

// --- shell and processes ---------------------------------------------------------

void HostDesktop::set_shell_handler(std::function<bool(const std::string&)> handler) {
    // With no handler set, shell_open answers false.
    std::lock_guard lock(mutex_);
    shell_handler_ = std::move(handler);
}

void HostDesktop::set_start_handler(
    std::function<void(const std::string&, const std::vector<std::string>&)> handler) {
    // The handler is optional: without one, starting a program listed in files_ succeeds and has
    // no further effect.
    std::lock_guard lock(mutex_);
    start_handler_ = std::move(handler);
}

// --- global hotkeys ----------------------------------------------------------

bool HostDesktop::register_hot_key(int id, platform::Uint modifiers, platform::Uint virtual_key) {
    // Declared before the lock on purpose: locals are destroyed in reverse order, so mutex_ is
    // released before the Notifier's destructor locks it again and runs the observer. Swapping the
    // two lines would run the observer under the lock. The other recording calls rely on the same
    // order.
    const Notifier notify(*this);
    std::lock_guard lock(mutex_);
    // Recorded before the outcome is known, so refused registrations show up as well.
    _record({.op = Op::register_hot_key, .time = clock::now(), .flags = modifiers,
             .x = id, .virtual_key = static_cast<std::uint8_t>(virtual_key)});
    if (_fails_now(Op::register_hot_key)) return false;
    // Held elsewhere, or registered already: RegisterHotKey refuses both.
    if (held_keys_.count(virtual_key) || hot_keys_.count(virtual_key)) return false;
    // The calling thread is stored because the hotkey's messages go to its queue; it must also be
    // the thread that calls get_message.
    hot_keys_[virtual_key] = {id, modifiers & ~platform::MOD_NOREPEAT, std::this_thread::get_id()};
    return true;
}

bool HostDesktop::get_message(platform::Message& message) {
    std::unique_lock lock(mutex_);
    // The reference is held across the wait, during which press_hot_key may add another thread's
    // queue, so queues_ must be a container whose insertions leave references valid.
    auto& queue = queues_[std::this_thread::get_id()];
    queue_changed_.wait(lock, [&] { return quit_ || !queue.empty(); });
    // Quitting wins over messages still queued, and `message` is left untouched.
    if (quit_) return false;
    message = queue.front();
    queue.pop_front();
    return true;
}

// --- faults and the record -------------------------------------------------------

void HostDesktop::set_observer(std::function<void(const Call&)> observer) {
    std::lock_guard lock(mutex_);
    observer_ = std::move(observer);
}

std::vector<Call> HostDesktop::calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
}

std::vector<Call> HostDesktop::calls(Op op) const {
    std::lock_guard lock(mutex_);
    std::vector<Call> out;
    std::copy_if(calls_.begin(), calls_.end(), std::back_inserter(out), [op](const Call& c) { return c.op == op; });
    return out;
}

std::vector<Call> HostDesktop::posted(Hwnd hwnd) const {
    std::lock_guard lock(mutex_);
    std::vector<Call> out;
    // A handle of 0 selects the messages posted to all windows.
    std::copy_if(calls_.begin(), calls_.end(), std::back_inserter(out),
                 [hwnd](const Call& c) { return c.op == Op::post_message && (hwnd == 0 || c.hwnd == hwnd); });
    return out;
}

void HostDesktop::keep_record(bool keep) {
    std::lock_guard lock(mutex_);
    // Turning this off stops both calls_ and the recorded() hook but keeps what is there already.
    // The observer goes on hearing of every call.
    keep_record_ = keep;
}

void HostDesktop::clear_calls() {
    std::lock_guard lock(mutex_);
    calls_.clear();
    // Lets a subclass drop what it derived from the calls under the same lock, so the two records
    // stay in step.
    cleared();
}

// --- platform::Desktop -----------------------------------------------------------

void HostDesktop::enum_windows(const platform::WindowVisitor& visit) {
    std::vector<Hwnd> order;
    {
        std::lock_guard lock(mutex_);
        _settle();
        _maybe_fail(Op::enum_windows, "EnumWindows");
        // The visit goes over a copy, so the visitor may destroy or reorder windows. It can then
        // be handed a handle that went stale during the visit.
        order = top_levels_;
    }
    for (Hwnd hwnd : order) {
        if (!visit(hwnd)) return;
    }
}

void HostDesktop::enum_child_windows(Hwnd parent, const platform::WindowVisitor& visit) {
    std::vector<Hwnd> order;
    {
        std::lock_guard lock(mutex_);
        _settle();
        _maybe_fail(Op::enum_child_windows, "EnumChildWindows");
        // Called only for its throw: _collect_descendants would take an unknown parent for one
        // without children.
        _window(parent, "EnumChildWindows");
        _collect_descendants(parent, order);
    }
    for (Hwnd hwnd : order) {
        if (!visit(hwnd)) return;
    }
}

bool HostDesktop::is_window(Hwnd hwnd) {
    std::lock_guard lock(mutex_);
    _settle();
    return _find(hwnd) != nullptr;
}

bool HostDesktop::is_window_visible(Hwnd hwnd) {
    std::lock_guard lock(mutex_);
    // Being minimized plays no part here; such a window still counts as visible. An unknown handle
    // skips the loop and gives false.
    _settle();
    // A window shows only while it and all its ancestors are visible.
    for (const Window* w = _find(hwnd); w; w = _find(w->parent)) {
        if (!w->visible) return false;
        if (w->parent == 0) return true;
    }
    return false;
}

std::string HostDesktop::get_window_text(Hwnd hwnd) {
    std::lock_guard lock(mutex_);
    _settle();
    const Window* w = _find(hwnd);
    return w ? w->title : std::string();
}

std::string HostDesktop::get_class_name(Hwnd hwnd) {
    std::lock_guard lock(mutex_);
    _settle();
    _maybe_fail(Op::get_class_name, "GetClassName");
    return _window(hwnd, "GetClassName").class_name;
}

platform::Rect HostDesktop::get_client_rect(Hwnd hwnd) {
    std::lock_guard lock(mutex_);
    _settle();
    _maybe_fail(Op::get_client_rect, "GetClientRect");
    const Window& w = _window(hwnd, "GetClientRect");
    // Asks the top-level window, so the children of a minimized window report an empty area too.
    if (windows_.at(_top_level_of(hwnd)).minimized) return {0, 0, 0, 0};
    return {0, 0, w.client.width, w.client.height};
}

platform::Point HostDesktop::client_to_screen(Hwnd hwnd, platform::Point client) {
    std::lock_guard lock(mutex_);
    _settle();
    _maybe_fail(Op::client_to_screen, "ClientToScreen");
    const Window& w = _window(hwnd, "ClientToScreen");
    // The origin alone decides, minimized or not: origin (100,50) and client point (20,30) give
    // (120,80).
    return {w.origin.x + client.x, w.origin.y + client.y};
}

void HostDesktop::set_capture_cost(double seconds) {
    std::lock_guard lock(mutex_);
    // A negative cost counts as none.
    capture_cost_ = std::max(0.0, seconds);
}

// Works in two phases. Under the lock it records the call and takes what it needs; after that it
// fetches the image, converts it and waits, so a slow source or a capture cost does not block
// other threads.
platform::PixelRows HostDesktop::print_window(Hwnd hwnd, int width, int height, platform::Uint flags) {
    const Notifier notify(*this);
    FrameSource source;
    cv::Mat scripted;
    std::vector<std::uint8_t> spare;
    bool black = false;
    int depth = 32;
    double now = 0.0, cost = 0.0;
    {
        std::lock_guard lock(mutex_);
        _settle();
        now = clock::now();
        cost = capture_cost_;
        _record({.op = Op::print_window, .time = now, .hwnd = hwnd, .flags = flags});
        Window* w = windows_.count(hwnd) ? &windows_.at(hwnd) : nullptr;
        // Tested before the scripted failures, so a capture that could not work anyway uses up
        // neither a scripted failure nor a scripted frame. The empty rows mean "no capture", as
        // distinct from a black one.
        if (!w || w->capture_fails || width <= 0 || height <= 0) return {};
        if (_fails_now(Op::print_window)) return {};
        depth = bitmap_depth_;
        black = windows_.at(_top_level_of(hwnd)).minimized;
        if (!w->frames.empty()) {
            // The index stops at the last image: with three frames the fourth attempt shows index
            // min(3, 2) = 2 again. Attempts on a minimized window advance it too, though they come
            // out black.
            scripted = w->frames[std::min(w->next_frame, w->frames.size() - 1)];
            ++w->next_frame;
        } else {
            source = w->source;
        }
        // Taking the buffer out leaves none for a capture running at the same time, so two
        // captures cannot write into the same memory; the second allocates its own.
        spare = std::move(spare_rows_);
        spare_rows_ = {};
    }
    // The source runs without the lock: the simulated game takes its own.
    cv::Mat image = scripted;
    // The source gets the time that was recorded for the call, so the picture and the record
    // agree. It is not asked at all while the window is minimized.
    if (!black && source) image = source(now);

    // A bitmap of the requested size, in the memory of the rows handed back
    // last when there are some, the window's pixels converted once, straight
    // into its rows, and black where the window drew nothing: a large
    // window's capture costs one conversion, no copies and no fresh memory.
    const int type = depth == 24 ? CV_8UC3 : depth == 16 ? CV_8UC2 : CV_8UC4;
    // The element size of the chosen type gives the bytes a pixel: 3, 2 or 4.
    platform::PixelRows rows = _rows_for(width, height, static_cast<int>(CV_ELEM_SIZE(type)), std::move(spare));
    cv::Size drawn(0, 0);
    if (!black && !image.empty()) {
        // Only a view: it uses the rows' own memory and stride, so `rows` must not be resized
        // while it is in use.
        cv::Mat bitmap(height, width, type, rows.bytes.data(), static_cast<std::size_t>(rows.stride));
        // The overlap from the top-left corner. A 100x100 request on an 80x60 image draws 80x60
        // and leaves the rest black; a larger image is cropped at the right and bottom.
        const cv::Rect area(0, 0, std::min(width, image.cols), std::min(height, image.rows));
        cv::Mat into = bitmap(area);
        _convert_into(image(area), into, depth);
        drawn = area.size();
    }
    // Needed even when nothing was drawn, as recycled memory still shows the earlier capture.
    _black_outside(rows, drawn);
    // Waits without the lock, and before the Notifier ends, so the observer hears of the capture
    // once its cost has passed.
    if (cost > 0) clock::sleep(cost);
    return rows;
}

void HostDesktop::recycle(platform::PixelRows&& rows) {
    std::lock_guard lock(mutex_);
    // Replaces any buffer kept earlier, so at most one is held; the next print_window takes it.
    spare_rows_ = std::move(rows.bytes);
}

void HostDesktop::show_window(Hwnd hwnd, int command) {
    const Notifier notify(*this);
    std::lock_guard lock(mutex_);
    _settle();
    _record({.op = Op::show_window, .time = clock::now(), .hwnd = hwnd, .flags = static_cast<Dword>(command)});
    _maybe_fail(Op::show_window, "ShowWindow");
    Window& w = _window(hwnd, "ShowWindow");
    // Other commands are recorded but change nothing. On a child only the visibility changes; its
    // minimized top-level window stays minimized.
    if (command == platform::SW_RESTORE || command == platform::SW_SHOWNOACTIVATE) {
        w.visible = true;
        if (w.parent == 0) w.minimized = false;
    }
}

Hwnd HostDesktop::get_foreground_window() {
    std::lock_guard lock(mutex_);
    _settle();
    // A stored handle may name no window, as set_foreground takes any value; that reads as no
    // foreground.
    return _find(foreground_) ? foreground_ : 0;
}

Dword HostDesktop::get_current_thread_id() { return program_thread_; }

platform::ThreadProcess HostDesktop::get_window_thread_process_id(Hwnd hwnd) {
    std::lock_guard lock(mutex_);
    _settle();
    _maybe_fail(Op::get_window_thread_process_id, "GetWindowThreadProcessId");
    const Window& w = _window(hwnd, "GetWindowThreadProcessId");
    return {w.thread_id, w.process_id};
}

void HostDesktop::attach_thread_input(Dword from, Dword to, bool attach) {
    const Notifier notify(*this);
    std::lock_guard lock(mutex_);
    _record({.op = Op::attach_thread_input, .time = clock::now(), .from_thread = from, .to_thread = to,
             .attach = attach});
    _maybe_fail(Op::attach_thread_input, "AttachThreadInput");
    // As on Windows, a thread cannot be attached to itself.
    if (from == 0 || to == 0 || from == to) throw Error("AttachThreadInput: invalid thread");
    if (attach) {
        // Attachments are counted, not merged: a pair attached twice needs two detaches.
        attachments_.insert({from, to});
    } else {
        auto it = attachments_.find({from, to});
        if (it == attachments_.end()) throw Error("AttachThreadInput: not attached");
        // Erasing by iterator removes a single attachment; erasing by value would remove all equal
        // pairs. Direction matters as well: detaching (2,1) does not undo attaching (1,2).
        attachments_.erase(it);
    }
}

void HostDesktop::bring_window_to_top(Hwnd hwnd) {
    const Notifier notify(*this);
    std::lock_guard lock(mutex_);
    _settle();
    _record({.op = Op::bring_window_to_top, .time = clock::now(), .hwnd = hwnd});
    _maybe_fail(Op::bring_window_to_top, "BringWindowToTop");
    _window(hwnd, "BringWindowToTop");
    // A child raises the whole window it belongs to. With the order A, B, C, raising C or one of
    // its children gives C, A, B.
    const Hwnd top = _top_level_of(hwnd);
    top_levels_.erase(std::find(top_levels_.begin(), top_levels_.end(), top));
    top_levels_.insert(top_levels_.begin(), top);
}

void HostDesktop::set_foreground_window(Hwnd hwnd) {
    const Notifier notify(*this);
    std::lock_guard lock(mutex_);
    _settle();
    _record({.op = Op::set_foreground_window, .time = clock::now(), .hwnd = hwnd});
    _maybe_fail(Op::set_foreground_window, "SetForegroundWindow");
    _window(hwnd, "SetForegroundWindow");
    // Stores the top-level window even when a child was named. The z-order and the minimized state
    // stay as they are.
    foreground_ = _top_level_of(hwnd);
}

void HostDesktop::post_message(Hwnd hwnd, platform::Uint message, platform::WParam wparam, platform::LParam lparam) {
    const Notifier notify(*this);
    MessageSink sink;
    PostedMessage posted;
    {
        std::lock_guard lock(mutex_);
        _settle();
        const double now = clock::now();
        _record({.op = Op::post_message, .time = now, .hwnd = hwnd, .message = message, .wparam = wparam,
                 .lparam = lparam});
        _maybe_fail(Op::post_message, "PostMessage");
        Window& w = _window(hwnd, "PostMessage");
        // Only the first WM_CLOSE sets the time. With a delay of 2 s, a close posted at 10 is due
        // at 12, and another posted at 11 does not push it back.
        if (message == platform::WM_CLOSE && w.close.obey && !closing_.count(hwnd)) {
            closing_[hwnd] = now + w.close.delay;
        }
        sink = w.sink;
        posted = {hwnd, message, wparam, lparam, now};
    }
    // Runs on the posting thread before post_message returns, from a copy taken under the lock, so
    // the sink may post again or replace itself.
    if (sink) sink(posted);
    std::lock_guard lock(mutex_);
    _settle();  // a close without delay takes effect before the caller looks again
}

void HostDesktop::set_cursor_pos(int x, int y) {
    const Notifier notify(*this);
    std::lock_guard lock(mutex_);
    _record({.op = Op::set_cursor_pos, .time = clock::now(), .x = x, .y = y});
    _maybe_fail(Op::set_cursor_pos, "SetCursorPos");
    // Reached only if no failure was scripted; a failed call leaves the cursor where it was.
    cursor_ = {x, y};
}

void HostDesktop::mouse_event(Dword flags, int dx, int dy, std::int32_t data) {
    const Notifier notify(*this);
    std::lock_guard lock(mutex_);
    _record({.op = Op::mouse_event, .time = clock::now(), .flags = flags, .x = dx, .y = dy, .data = data});
    // The event is recorded and passed to the observer but moves no cursor and reaches no window;
    // keybd_event works the same way.
    _maybe_fail(Op::mouse_event, "mouse_event");
}

void HostDesktop::keybd_event(std::uint8_t virtual_key, std::uint8_t scan_code, Dword flags) {
    const Notifier notify(*this);
    std::lock_guard lock(mutex_);
    _record({.op = Op::keybd_event, .time = clock::now(), .flags = flags, .virtual_key = virtual_key,
             .scan_code = scan_code});
    _maybe_fail(Op::keybd_event, "keybd_event");
}

bool HostDesktop::shell_open(const std::string& target) {
    const Notifier notify(*this);
    std::function<bool(const std::string&)> handler;
    {
        std::lock_guard lock(mutex_);
        _record({.op = Op::shell_open, .time = clock::now(), .args = {target}});
        // A scripted failure answers false here instead of throwing, as the interface asks of this
        // call.
        if (_fails_now(Op::shell_open)) return false;
        handler = shell_handler_;
    }
    return handler ? handler(target) : false;
}

void HostDesktop::start_process(const std::string& program, const std::vector<std::string>& arguments) {
    const Notifier notify(*this);
    std::function<void(const std::string&, const std::vector<std::string>&)> handler;
    {
        std::lock_guard lock(mutex_);
        // The program comes first in args, so the trace reads like a command line. run_and_wait
        // does the same.
        std::vector<std::string> args{program};
        args.insert(args.end(), arguments.begin(), arguments.end());
        _record({.op = Op::start_process, .time = clock::now(), .args = std::move(args)});
        _maybe_fail(Op::start_process, "CreateProcess");
        // The path must match an added file character for character; no search or normalization
        // takes place.
        if (!files_.count(program)) throw Error("CreateProcess: " + program + " not found");
        handler = start_handler_;
    }
    if (handler) handler(program, arguments);
}

int HostDesktop::run_and_wait(const std::string& program, const std::vector<std::string>& arguments) {
    const Notifier notify(*this);
    std::lock_guard lock(mutex_);
    // Windows whose close is due go first, so a process that has just closed by itself is answered
    // with 128 and not killed again.
    _settle();
    std::vector<std::string> args{program};
    args.insert(args.end(), arguments.begin(), arguments.end());
    _record({.op = Op::run_and_wait, .time = clock::now(), .args = std::move(args)});
    _maybe_fail(Op::run_and_wait, "CreateProcess");
    // Any other command counts as run successfully, without a look at files_.
    if (program != "taskkill") return 0;

    // taskkill /PID n [/F] [/T]: every window of that process is gone; 128
    // when no such process runs, as taskkill answers.
    Dword pid = 0;
    // Stops one short of the end because the id is the argument after "/PID": {"/F", "/PID",
    // "4321"} gives 4321 at i = 1. The other switches have no effect; the windows go at once,
    // whatever their close behaviour.
    for (std::size_t i = 0; i + 1 < arguments.size(); ++i) {
        if (arguments[i] == "/PID") pid = static_cast<Dword>(std::stoul(arguments[i + 1]));
    }
    // Collected first, because _destroy removes entries from top_levels_ and would upset the loop
    // over it.
    std::vector<Hwnd> doomed;
    for (Hwnd top : top_levels_) {
        if (windows_.at(top).process_id == pid) doomed.push_back(top);
    }
    for (Hwnd top : doomed) _destroy(top);
    return doomed.empty() ? 128 : 0;
}

bool HostDesktop::file_exists(const std::string& path) {
    std::lock_guard lock(mutex_);
    return files_.count(path) > 0;
}

// --- internals ---------------------------------------------------------------

void HostDesktop::_settle() {
    if (closing_.empty()) return;
    const double now = clock::now();
    // _destroy erases from closing_, so the due handles are gathered before the first one goes.
    // One that already went with its parent is skipped there.
    std::vector<Hwnd> due;
    for (const auto& [hwnd, at] : closing_) {
        if (at <= now) due.push_back(hwnd);
    }
    for (Hwnd hwnd : due) _destroy(hwnd);
}

// Counts down on every call, so a platform call must consult it only once. With after = 1 and
// times = 2 the answers are false, true, true, false; a negative count is never reduced and fails
// for good.
bool HostDesktop::_fails_now(Op op) {
    auto it = failures_.find(op);
    if (it == failures_.end()) return false;
    Failure& f = it->second;
    if (f.after > 0) {
        --f.after;
        return false;
    }
    if (f.times == 0) return false;
    if (f.times > 0) --f.times;
    return true;
}

void HostDesktop::_maybe_fail(Op op, const char* what) {
    if (_fails_now(op)) throw Error(std::string(what) + ": scripted failure");
}

void HostDesktop::_record(Call call) {
    // Queued for the Notifier instead of being reported here, where the lock is held.
    if (observer_) pending_.push_back(call);
    if (!keep_record_) return;
    // The hook must come first, since the next line moves the call away.
    recorded(call);
    calls_.push_back(std::move(call));
}

// Also runs when the platform call throws, so the observer hears of failed calls. The queue is
// shared by all threads: whichever Notifier ends first delivers everything pending, possibly on
// another thread than the one that made the call.
HostDesktop::Notifier::~Notifier() {
    std::vector<Call> pending;
    std::function<void(const Call&)> observer;
    {
        std::lock_guard lock(desk_.mutex_);
        // Emptied even without an observer, so calls left from one that was removed are not handed
        // to a later one.
        pending.swap(desk_.pending_);
        observer = desk_.observer_;
    }
    if (observer) {
        for (const Call& call : pending) observer(call);
    }
}

// The lookup for calls that need the window: it throws with the operation's name, while _find
// answers null and leaves the choice to the caller.
HostDesktop::Window& HostDesktop::_window(Hwnd hwnd, const char* what) {
    auto it = windows_.find(hwnd);
    if (it == windows_.end()) throw Error(std::string(what) + ": invalid window handle");
    return it->second;
}

const HostDesktop::Window* HostDesktop::_find(Hwnd hwnd) const {
    auto it = windows_.find(hwnd);
    return it == windows_.end() ? nullptr : &it->second;
}

Hwnd HostDesktop::_top_level_of(Hwnd hwnd) const {
    Hwnd current = hwnd;
    while (true) {
        const Window* w = _find(current);
        // An unknown handle comes back unchanged, so callers that go on to use windows_.at() check
        // the handle first.
        if (!w || w->parent == 0) return current;
        current = w->parent;
    }
}

void HostDesktop::_destroy(Hwnd hwnd) {
    auto it = windows_.find(hwnd);
    if (it == windows_.end()) return;
    // The whole subtree is listed before anything is erased, because the links to the children are
    // stored in the entries that are about to go.
    std::vector<Hwnd> gone{hwnd};
    _collect_descendants(hwnd, gone);
    // Copied now, as `it` is no longer valid once the window is erased below.
    const Hwnd parent = it->second.parent;
    if (parent == 0) {
        top_levels_.erase(std::remove(top_levels_.begin(), top_levels_.end(), hwnd), top_levels_.end());
    } else if (auto p = windows_.find(parent); p != windows_.end()) {
        auto& siblings = p->second.children;
        siblings.erase(std::remove(siblings.begin(), siblings.end(), hwnd), siblings.end());
    }
    for (Hwnd h : gone) {
        windows_.erase(h);
        // Drops a pending close with its window, so _settle has no dead handles to work through.
        closing_.erase(h);
    }
    // No other window is given the foreground in its place.
    if (foreground_ && !windows_.count(foreground_)) foreground_ = 0;
}

void HostDesktop::_collect_descendants(Hwnd parent, std::vector<Hwnd>& out) const {
    const Window* w = _find(parent);
    if (!w) return;
    for (Hwnd child : w->children) {
        // Adds a child before its own children: if P has B and C, and B has D, the order is B, D,
        // C. enum_child_windows needs this order; _destroy needs only completeness.
        out.push_back(child);
        _collect_descendants(child, out);
    }
}

}  // namespace platform::sim
