#include "platform/sim/desktop.h"

#include <algorithm>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <utility>

#include <opencv2/imgproc.hpp>

#include "platform/clock.h"

namespace platform::sim {

namespace {

// The bits of a bitmap as GetBitmapBits hands them: rows padded to an even
// number of bytes.
platform::PixelRows _pixel_rows(const cv::Mat& bitmap) {
    platform::PixelRows rows;
    rows.width = bitmap.cols;
    rows.height = bitmap.rows;
    rows.bytes_per_pixel = static_cast<int>(bitmap.elemSize());
    const int row_bytes = rows.width * rows.bytes_per_pixel;
    rows.stride = row_bytes + row_bytes % 2;
    rows.bytes.assign(static_cast<std::size_t>(rows.stride) * static_cast<std::size_t>(rows.height), 0);
    for (int y = 0; y < rows.height; ++y)
        std::copy_n(bitmap.ptr<std::uint8_t>(y), row_bytes, rows.bytes.data() + static_cast<std::size_t>(y) * rows.stride);
    return rows;
}

// --- trace lines ---------------------------------------------------------------

std::string _hex(std::uint64_t value) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(value));
    return text;
}

std::string _point(int x, int y) { return "(" + std::to_string(x) + "," + std::to_string(y) + ")"; }

// The flags set, by name joined with '|', what has no name in hex; "0" for none.
std::string _named(Dword flags, std::initializer_list<std::pair<Dword, const char*>> names) {
    std::string out;
    for (const auto& [bit, name] : names) {
        if ((flags & bit) == 0) continue;
        out += (out.empty() ? "" : "|") + std::string(name);
        flags &= ~bit;
    }
    if (flags != 0) out += (out.empty() ? "" : "|") + _hex(flags);
    return out.empty() ? "0" : out;
}

// The value's name, or the value in decimal.
std::string _one_of(Dword value, std::initializer_list<std::pair<Dword, const char*>> names) {
    for (const auto& [known, name] : names) {
        if (value == known) return name;
    }
    return std::to_string(value);
}

// A virtual key as it reads on the keyboard: letters, digits, ESC, F1-F24.
std::string _key_name(std::uint64_t virtual_key) {
    if ((virtual_key >= '0' && virtual_key <= '9') || (virtual_key >= 'A' && virtual_key <= 'Z'))
        return std::string(1, static_cast<char>(virtual_key));
    if (virtual_key == platform::VK_ESCAPE) return "ESC";
    if (virtual_key >= 0x70 && virtual_key <= 0x87) return "F" + std::to_string(virtual_key - 0x70 + 1);
    return _hex(virtual_key);
}

// A posted message: mouse messages with their position as (x,y), key
// messages with the key by name and lParam in full.
std::string _message(const Call& call) {
    const auto position = [&] {
        return _point(static_cast<std::int16_t>(call.lparam & 0xFFFF),
                      static_cast<std::int16_t>((call.lparam >> 16) & 0xFFFF));
    };
    char lparam[16];
    std::snprintf(lparam, sizeof lparam, "0x%08llx", static_cast<unsigned long long>(call.lparam & 0xFFFFFFFF));
    switch (call.message) {
        case platform::WM_MOUSEMOVE: return "WM_MOUSEMOVE " + _hex(call.wparam) + " " + position();
        case platform::WM_LBUTTONDOWN: return "WM_LBUTTONDOWN " + _hex(call.wparam) + " " + position();
        case platform::WM_LBUTTONUP: return "WM_LBUTTONUP " + _hex(call.wparam) + " " + position();
        case platform::WM_MOUSEWHEEL: return "WM_MOUSEWHEEL " + _hex(call.wparam) + " " + position();
        case platform::WM_KEYDOWN: return "WM_KEYDOWN " + _key_name(call.wparam) + " " + lparam;
        case platform::WM_KEYUP: return "WM_KEYUP " + _key_name(call.wparam) + " " + lparam;
        case platform::WM_CLOSE: return "WM_CLOSE";
        default: return _hex(call.message) + " " + _hex(call.wparam) + " " + lparam;
    }
}

}  // namespace

SimDesktop::SimDesktop() = default;

// --- building the desktop ------------------------------------------------------

Hwnd SimDesktop::add_window(const TopLevelWindow& window) {
    std::lock_guard lock(mutex_);
    const Hwnd hwnd = next_hwnd_;
    next_hwnd_ += 0x10;
    Window& w = windows_[hwnd];
    w.title = window.title;
    w.class_name = "TopLevelWindow";
    w.client = window.client;
    w.origin = window.origin;
    w.visible = window.visible;
    w.process_id = window.process_id ? window.process_id : next_process_++;
    w.thread_id = next_thread_++;
    top_levels_.push_back(hwnd);
    return hwnd;
}

Hwnd SimDesktop::add_child(Hwnd parent, const ChildWindow& window) {
    std::lock_guard lock(mutex_);
    Window& p = _window(parent, "add_child");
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

GameTree SimDesktop::add_game_tree(const std::string& title, cv::Size game, cv::Point origin, int side_bar) {
    GameTree tree;
    tree.outer = add_window({.title = title, .client = {game.width + side_bar, game.height}, .origin = origin});
    tree.input = add_child(tree.outer, {.class_name = "CROSVM_1", .client = game, .origin = origin});
    tree.capture = add_child(tree.input, {.class_name = "subWin", .client = game, .origin = origin});
    return tree;
}

void SimDesktop::set_title(Hwnd hwnd, const std::string& title) {
    std::lock_guard lock(mutex_);
    _window(hwnd, "set_title").title = title;
}

void SimDesktop::set_visible(Hwnd hwnd, bool visible) {
    std::lock_guard lock(mutex_);
    _window(hwnd, "set_visible").visible = visible;
}

void SimDesktop::set_client_size(Hwnd hwnd, cv::Size client) {
    std::lock_guard lock(mutex_);
    _window(hwnd, "set_client_size").client = client;
}

void SimDesktop::set_origin(Hwnd hwnd, cv::Point origin) {
    std::lock_guard lock(mutex_);
    _window(hwnd, "set_origin").origin = origin;
}

void SimDesktop::destroy(Hwnd hwnd) {
    std::lock_guard lock(mutex_);
    _destroy(hwnd);
}

void SimDesktop::minimize(Hwnd top_level) {
    std::lock_guard lock(mutex_);
    _window(top_level, "minimize").minimized = true;
}

void SimDesktop::restore(Hwnd top_level) {
    std::lock_guard lock(mutex_);
    _window(top_level, "restore").minimized = false;
}

bool SimDesktop::minimized(Hwnd top_level) const {
    std::lock_guard lock(mutex_);
    const Window* w = _find(top_level);
    return w && w->minimized;
}

void SimDesktop::set_close_behaviour(Hwnd top_level, CloseBehaviour behaviour) {
    std::lock_guard lock(mutex_);
    _window(top_level, "set_close_behaviour").close = behaviour;
}

Dword SimDesktop::process_id(Hwnd hwnd) const {
    std::lock_guard lock(mutex_);
    const Window* w = _find(hwnd);
    return w ? w->process_id : 0;
}

Dword SimDesktop::thread_id(Hwnd hwnd) const {
    std::lock_guard lock(mutex_);
    const Window* w = _find(hwnd);
    return w ? w->thread_id : 0;
}

// --- what a window shows -------------------------------------------------------

void SimDesktop::set_frame_source(Hwnd hwnd, FrameSource source) {
    std::lock_guard lock(mutex_);
    Window& w = _window(hwnd, "set_frame_source");
    w.source = std::move(source);
    w.frames.clear();
}

void SimDesktop::set_frame(Hwnd hwnd, const cv::Mat& frame) {
    set_frame_source(hwnd, [frame = frame.clone()](double) { return frame; });
}

void SimDesktop::set_frames(Hwnd hwnd, std::vector<cv::Mat> frames) {
    std::lock_guard lock(mutex_);
    Window& w = _window(hwnd, "set_frames");
    w.source = nullptr;
    w.frames = std::move(frames);
    w.next_frame = 0;
}

void SimDesktop::set_black(Hwnd hwnd) { set_frame_source(hwnd, nullptr); }

void SimDesktop::set_capture_fails(Hwnd hwnd, bool fails) {
    std::lock_guard lock(mutex_);
    _window(hwnd, "set_capture_fails").capture_fails = fails;
}

void SimDesktop::set_bitmap_depth(int bits) {
    std::lock_guard lock(mutex_);
    bitmap_depth_ = bits;
}

// --- input and the foreground ----------------------------------------------------

void SimDesktop::set_message_sink(Hwnd hwnd, MessageSink sink) {
    std::lock_guard lock(mutex_);
    _window(hwnd, "set_message_sink").sink = std::move(sink);
}

void SimDesktop::set_foreground(Hwnd hwnd) {
    std::lock_guard lock(mutex_);
    foreground_ = hwnd;
}

Hwnd SimDesktop::foreground() const {
    std::lock_guard lock(mutex_);
    return foreground_;
}

platform::Point SimDesktop::cursor() const {
    std::lock_guard lock(mutex_);
    return cursor_;
}

std::multiset<std::pair<Dword, Dword>> SimDesktop::attachments() const {
    std::lock_guard lock(mutex_);
    return attachments_;
}

// --- shell and processes ---------------------------------------------------------

void SimDesktop::set_shell_handler(std::function<bool(const std::string&)> handler) {
    std::lock_guard lock(mutex_);
    shell_handler_ = std::move(handler);
}

void SimDesktop::set_start_handler(
    std::function<void(const std::string&, const std::vector<std::string>&)> handler) {
    std::lock_guard lock(mutex_);
    start_handler_ = std::move(handler);
}

void SimDesktop::add_file(const std::string& path) {
    std::lock_guard lock(mutex_);
    files_.insert(path);
}

// --- global hotkeys ----------------------------------------------------------

bool SimDesktop::press_hot_key(platform::Uint virtual_key) {
    std::lock_guard lock(mutex_);
    const auto it = hot_keys_.find(virtual_key);
    if (it == hot_keys_.end()) return false;
    const auto lparam = static_cast<platform::LParam>((virtual_key << 16) | it->second.modifiers);
    queues_[it->second.thread].push_back(
        {.message = platform::WM_HOTKEY, .wparam = static_cast<platform::WParam>(it->second.id), .lparam = lparam});
    queue_changed_.notify_all();
    return true;
}

void SimDesktop::hold_hot_key(platform::Uint virtual_key) {
    std::lock_guard lock(mutex_);
    held_keys_.insert(virtual_key);
}

void SimDesktop::quit_message_loops() {
    std::lock_guard lock(mutex_);
    quit_ = true;
    queue_changed_.notify_all();
}

bool SimDesktop::register_hot_key(int id, platform::Uint modifiers, platform::Uint virtual_key) {
    const Notifier notify(*this);
    std::lock_guard lock(mutex_);
    _record({.op = Op::register_hot_key, .time = clock::now(), .flags = modifiers,
             .x = id, .virtual_key = static_cast<std::uint8_t>(virtual_key)});
    if (_fails_now(Op::register_hot_key)) return false;
    // Held elsewhere, or registered already: RegisterHotKey refuses both.
    if (held_keys_.count(virtual_key) || hot_keys_.count(virtual_key)) return false;
    hot_keys_[virtual_key] = {id, modifiers & ~platform::MOD_NOREPEAT, std::this_thread::get_id()};
    return true;
}

bool SimDesktop::get_message(platform::Message& message) {
    std::unique_lock lock(mutex_);
    auto& queue = queues_[std::this_thread::get_id()];
    queue_changed_.wait(lock, [&] { return quit_ || !queue.empty(); });
    if (quit_) return false;
    message = queue.front();
    queue.pop_front();
    return true;
}

// --- faults and the record -------------------------------------------------------

void SimDesktop::set_observer(std::function<void(const Call&)> observer) {
    std::lock_guard lock(mutex_);
    observer_ = std::move(observer);
}

void SimDesktop::fail(Op op, int times, int after) {
    std::lock_guard lock(mutex_);
    failures_[op] = {after, times};
}

std::vector<Call> SimDesktop::calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
}

std::vector<Call> SimDesktop::calls(Op op) const {
    std::lock_guard lock(mutex_);
    std::vector<Call> out;
    std::copy_if(calls_.begin(), calls_.end(), std::back_inserter(out), [op](const Call& c) { return c.op == op; });
    return out;
}

std::vector<Call> SimDesktop::posted(Hwnd hwnd) const {
    std::lock_guard lock(mutex_);
    std::vector<Call> out;
    std::copy_if(calls_.begin(), calls_.end(), std::back_inserter(out),
                 [hwnd](const Call& c) { return c.op == Op::post_message && (hwnd == 0 || c.hwnd == hwnd); });
    return out;
}

std::vector<std::string> SimDesktop::trace() const {
    std::lock_guard lock(mutex_);
    return trace_;
}

void SimDesktop::clear_calls() {
    std::lock_guard lock(mutex_);
    calls_.clear();
    trace_.clear();
}

// --- platform::Desktop -----------------------------------------------------------

void SimDesktop::enum_windows(const platform::WindowVisitor& visit) {
    std::vector<Hwnd> order;
    {
        std::lock_guard lock(mutex_);
        _settle();
        _maybe_fail(Op::enum_windows, "EnumWindows");
        order = top_levels_;
    }
    for (Hwnd hwnd : order) {
        if (!visit(hwnd)) return;
    }
}

void SimDesktop::enum_child_windows(Hwnd parent, const platform::WindowVisitor& visit) {
    std::vector<Hwnd> order;
    {
        std::lock_guard lock(mutex_);
        _settle();
        _maybe_fail(Op::enum_child_windows, "EnumChildWindows");
        _window(parent, "EnumChildWindows");
        _collect_descendants(parent, order);
    }
    for (Hwnd hwnd : order) {
        if (!visit(hwnd)) return;
    }
}

bool SimDesktop::is_window(Hwnd hwnd) {
    std::lock_guard lock(mutex_);
    _settle();
    return _find(hwnd) != nullptr;
}

bool SimDesktop::is_window_visible(Hwnd hwnd) {
    std::lock_guard lock(mutex_);
    _settle();
    // A window shows only while it and all its ancestors are visible.
    for (const Window* w = _find(hwnd); w; w = _find(w->parent)) {
        if (!w->visible) return false;
        if (w->parent == 0) return true;
    }
    return false;
}

std::string SimDesktop::get_window_text(Hwnd hwnd) {
    std::lock_guard lock(mutex_);
    _settle();
    const Window* w = _find(hwnd);
    return w ? w->title : std::string();
}

std::string SimDesktop::get_class_name(Hwnd hwnd) {
    std::lock_guard lock(mutex_);
    _settle();
    _maybe_fail(Op::get_class_name, "GetClassName");
    return _window(hwnd, "GetClassName").class_name;
}

platform::Rect SimDesktop::get_client_rect(Hwnd hwnd) {
    std::lock_guard lock(mutex_);
    _settle();
    _maybe_fail(Op::get_client_rect, "GetClientRect");
    const Window& w = _window(hwnd, "GetClientRect");
    if (windows_.at(_top_level_of(hwnd)).minimized) return {0, 0, 0, 0};
    return {0, 0, w.client.width, w.client.height};
}

platform::Point SimDesktop::client_to_screen(Hwnd hwnd, platform::Point client) {
    std::lock_guard lock(mutex_);
    _settle();
    _maybe_fail(Op::client_to_screen, "ClientToScreen");
    const Window& w = _window(hwnd, "ClientToScreen");
    return {w.origin.x + client.x, w.origin.y + client.y};
}

platform::PixelRows SimDesktop::print_window(Hwnd hwnd, int width, int height, platform::Uint flags) {
    const Notifier notify(*this);
    FrameSource source;
    cv::Mat scripted;
    bool black = false;
    int depth = 32;
    double now = 0.0;
    {
        std::lock_guard lock(mutex_);
        _settle();
        now = clock::now();
        _record({.op = Op::print_window, .time = now, .hwnd = hwnd, .flags = flags});
        Window* w = windows_.count(hwnd) ? &windows_.at(hwnd) : nullptr;
        if (!w || w->capture_fails || width <= 0 || height <= 0) return {};
        if (_fails_now(Op::print_window)) return {};
        depth = bitmap_depth_;
        black = windows_.at(_top_level_of(hwnd)).minimized;
        if (!w->frames.empty()) {
            scripted = w->frames[std::min(w->next_frame, w->frames.size() - 1)];
            ++w->next_frame;
        } else {
            source = w->source;
        }
    }
    // The source runs without the lock: the simulated game takes its own.
    cv::Mat image = scripted;
    if (!black && source) image = source(now);

    // A bitmap of the requested size, black where the window drew nothing.
    cv::Mat bitmap(height, width, CV_8UC4, cv::Scalar::all(0));
    if (!black && !image.empty()) {
        cv::Mat bgra = image;
        if (image.channels() == 3) cv::cvtColor(image, bgra, cv::COLOR_BGR2BGRA);
        if (image.channels() == 1) cv::cvtColor(image, bgra, cv::COLOR_GRAY2BGRA);
        const cv::Rect area(0, 0, std::min(width, bgra.cols), std::min(height, bgra.rows));
        bgra(area).copyTo(bitmap(area));
    }
    cv::Mat bits = bitmap;
    if (depth == 24) cv::cvtColor(bitmap, bits, cv::COLOR_BGRA2BGR);
    if (depth == 16) cv::cvtColor(bitmap, bits, cv::COLOR_BGRA2BGR565);
    return _pixel_rows(bits);
}

void SimDesktop::show_window(Hwnd hwnd, int command) {
    const Notifier notify(*this);
    std::lock_guard lock(mutex_);
    _settle();
    _record({.op = Op::show_window, .time = clock::now(), .hwnd = hwnd, .flags = static_cast<Dword>(command)});
    _maybe_fail(Op::show_window, "ShowWindow");
    Window& w = _window(hwnd, "ShowWindow");
    if (command == platform::SW_RESTORE || command == platform::SW_SHOWNOACTIVATE) {
        w.visible = true;
        if (w.parent == 0) w.minimized = false;
    }
}

Hwnd SimDesktop::get_foreground_window() {
    std::lock_guard lock(mutex_);
    _settle();
    return _find(foreground_) ? foreground_ : 0;
}

Dword SimDesktop::get_current_thread_id() { return program_thread_; }

platform::ThreadProcess SimDesktop::get_window_thread_process_id(Hwnd hwnd) {
    std::lock_guard lock(mutex_);
    _settle();
    _maybe_fail(Op::get_window_thread_process_id, "GetWindowThreadProcessId");
    const Window& w = _window(hwnd, "GetWindowThreadProcessId");
    return {w.thread_id, w.process_id};
}

void SimDesktop::attach_thread_input(Dword from, Dword to, bool attach) {
    const Notifier notify(*this);
    std::lock_guard lock(mutex_);
    _record({.op = Op::attach_thread_input, .time = clock::now(), .from_thread = from, .to_thread = to,
             .attach = attach});
    _maybe_fail(Op::attach_thread_input, "AttachThreadInput");
    // As on Windows, a thread cannot be attached to itself.
    if (from == 0 || to == 0 || from == to) throw Error("AttachThreadInput: invalid thread");
    if (attach) {
        attachments_.insert({from, to});
    } else {
        auto it = attachments_.find({from, to});
        if (it == attachments_.end()) throw Error("AttachThreadInput: not attached");
        attachments_.erase(it);
    }
}

void SimDesktop::bring_window_to_top(Hwnd hwnd) {
    const Notifier notify(*this);
    std::lock_guard lock(mutex_);
    _settle();
    _record({.op = Op::bring_window_to_top, .time = clock::now(), .hwnd = hwnd});
    _maybe_fail(Op::bring_window_to_top, "BringWindowToTop");
    _window(hwnd, "BringWindowToTop");
    const Hwnd top = _top_level_of(hwnd);
    top_levels_.erase(std::find(top_levels_.begin(), top_levels_.end(), top));
    top_levels_.insert(top_levels_.begin(), top);
}

void SimDesktop::set_foreground_window(Hwnd hwnd) {
    const Notifier notify(*this);
    std::lock_guard lock(mutex_);
    _settle();
    _record({.op = Op::set_foreground_window, .time = clock::now(), .hwnd = hwnd});
    _maybe_fail(Op::set_foreground_window, "SetForegroundWindow");
    _window(hwnd, "SetForegroundWindow");
    foreground_ = _top_level_of(hwnd);
}

void SimDesktop::post_message(Hwnd hwnd, platform::Uint message, platform::WParam wparam, platform::LParam lparam) {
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
        if (message == platform::WM_CLOSE && w.close.obey && !closing_.count(hwnd)) {
            closing_[hwnd] = now + w.close.delay;
        }
        sink = w.sink;
        posted = {hwnd, message, wparam, lparam, now};
    }
    if (sink) sink(posted);
    std::lock_guard lock(mutex_);
    _settle();  // a close without delay takes effect before the caller looks again
}

void SimDesktop::set_cursor_pos(int x, int y) {
    const Notifier notify(*this);
    std::lock_guard lock(mutex_);
    _record({.op = Op::set_cursor_pos, .time = clock::now(), .x = x, .y = y});
    _maybe_fail(Op::set_cursor_pos, "SetCursorPos");
    cursor_ = {x, y};
}

void SimDesktop::mouse_event(Dword flags, int dx, int dy, std::int32_t data) {
    const Notifier notify(*this);
    std::lock_guard lock(mutex_);
    _record({.op = Op::mouse_event, .time = clock::now(), .flags = flags, .x = dx, .y = dy, .data = data});
    _maybe_fail(Op::mouse_event, "mouse_event");
}

void SimDesktop::keybd_event(std::uint8_t virtual_key, std::uint8_t scan_code, Dword flags) {
    const Notifier notify(*this);
    std::lock_guard lock(mutex_);
    _record({.op = Op::keybd_event, .time = clock::now(), .flags = flags, .virtual_key = virtual_key,
             .scan_code = scan_code});
    _maybe_fail(Op::keybd_event, "keybd_event");
}

bool SimDesktop::shell_open(const std::string& target) {
    const Notifier notify(*this);
    std::function<bool(const std::string&)> handler;
    {
        std::lock_guard lock(mutex_);
        _record({.op = Op::shell_open, .time = clock::now(), .args = {target}});
        if (_fails_now(Op::shell_open)) return false;
        handler = shell_handler_;
    }
    return handler ? handler(target) : false;
}

void SimDesktop::start_process(const std::string& program, const std::vector<std::string>& arguments) {
    const Notifier notify(*this);
    std::function<void(const std::string&, const std::vector<std::string>&)> handler;
    {
        std::lock_guard lock(mutex_);
        std::vector<std::string> args{program};
        args.insert(args.end(), arguments.begin(), arguments.end());
        _record({.op = Op::start_process, .time = clock::now(), .args = std::move(args)});
        _maybe_fail(Op::start_process, "CreateProcess");
        if (!files_.count(program)) throw Error("CreateProcess: " + program + " not found");
        handler = start_handler_;
    }
    if (handler) handler(program, arguments);
}

int SimDesktop::run_and_wait(const std::string& program, const std::vector<std::string>& arguments) {
    const Notifier notify(*this);
    std::lock_guard lock(mutex_);
    _settle();
    std::vector<std::string> args{program};
    args.insert(args.end(), arguments.begin(), arguments.end());
    _record({.op = Op::run_and_wait, .time = clock::now(), .args = std::move(args)});
    _maybe_fail(Op::run_and_wait, "CreateProcess");
    if (program != "taskkill") return 0;

    // taskkill /PID n [/F] [/T]: every window of that process is gone; 128
    // when no such process runs, as taskkill answers.
    Dword pid = 0;
    for (std::size_t i = 0; i + 1 < arguments.size(); ++i) {
        if (arguments[i] == "/PID") pid = static_cast<Dword>(std::stoul(arguments[i + 1]));
    }
    std::vector<Hwnd> doomed;
    for (Hwnd top : top_levels_) {
        if (windows_.at(top).process_id == pid) doomed.push_back(top);
    }
    for (Hwnd top : doomed) _destroy(top);
    return doomed.empty() ? 128 : 0;
}

bool SimDesktop::file_exists(const std::string& path) {
    std::lock_guard lock(mutex_);
    return files_.count(path) > 0;
}

// --- internals ---------------------------------------------------------------

void SimDesktop::_settle() {
    if (closing_.empty()) return;
    const double now = clock::now();
    std::vector<Hwnd> due;
    for (const auto& [hwnd, at] : closing_) {
        if (at <= now) due.push_back(hwnd);
    }
    for (Hwnd hwnd : due) _destroy(hwnd);
}

bool SimDesktop::_fails_now(Op op) {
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

void SimDesktop::_maybe_fail(Op op, const char* what) {
    if (_fails_now(op)) throw Error(std::string(what) + ": scripted failure");
}

void SimDesktop::_record(Call call) {
    if (observer_) pending_.push_back(call);
    trace_.push_back(_describe(call));
    calls_.push_back(std::move(call));
}

std::string SimDesktop::_window_name(Hwnd hwnd) const {
    const Window* w = _find(hwnd);
    if (!w) return _hex(hwnd);
    return w->parent == 0 ? "'" + w->title + "'" : w->class_name;
}

std::string SimDesktop::_thread_name(Dword thread) const {
    if (thread == program_thread_) return "program";
    for (Hwnd top : top_levels_) {
        if (windows_.at(top).thread_id == thread) return _window_name(top);
    }
    return "thread " + std::to_string(thread);
}

std::string SimDesktop::_describe(const Call& call) const {
    const auto joined = [&] {
        std::string out;
        for (const std::string& arg : call.args) out += (out.empty() ? "" : " ") + arg;
        return out;
    };
    switch (call.op) {
        case Op::print_window:
            return "print " + _window_name(call.hwnd) + " " +
                   _named(call.flags, {{platform::PW_CLIENTONLY, "PW_CLIENTONLY"},
                                       {platform::PW_RENDERFULLCONTENT, "PW_RENDERFULLCONTENT"}});
        case Op::show_window:
            return "show " + _window_name(call.hwnd) + " " +
                   _one_of(call.flags, {{static_cast<Dword>(platform::SW_SHOWNOACTIVATE), "SW_SHOWNOACTIVATE"},
                                        {static_cast<Dword>(platform::SW_RESTORE), "SW_RESTORE"}});
        case Op::attach_thread_input:
            return std::string(call.attach ? "attach " : "detach ") + _thread_name(call.from_thread) + ">" +
                   _thread_name(call.to_thread);
        case Op::bring_window_to_top: return "top " + _window_name(call.hwnd);
        case Op::set_foreground_window: return "foreground " + _window_name(call.hwnd);
        case Op::post_message: return "post " + _window_name(call.hwnd) + " " + _message(call);
        case Op::set_cursor_pos: return "cursor " + _point(call.x, call.y);
        case Op::mouse_event: {
            std::string line = "mouse " + _named(call.flags, {{platform::MOUSEEVENTF_LEFTDOWN, "LEFTDOWN"},
                                                              {platform::MOUSEEVENTF_LEFTUP, "LEFTUP"},
                                                              {platform::MOUSEEVENTF_WHEEL, "WHEEL"}});
            if (call.x != 0 || call.y != 0) line += " " + _point(call.x, call.y);
            if (call.data != 0) line += " " + std::to_string(call.data);
            return line;
        }
        case Op::keybd_event: {
            std::string line = "key " + _key_name(call.virtual_key);
            if (call.scan_code != 0) line += " scan " + _hex(call.scan_code);
            const bool up = (call.flags & platform::KEYEVENTF_KEYUP) != 0;
            line += up ? " up" : " down";
            if (const Dword rest = call.flags & ~platform::KEYEVENTF_KEYUP) line += " " + _hex(rest);
            return line;
        }
        case Op::shell_open: return "shell " + joined();
        case Op::start_process: return "start " + joined();
        case Op::run_and_wait: return "run " + joined();
        case Op::register_hot_key:
            return "hotkey " + std::to_string(call.x) + " " + _key_name(call.virtual_key) + " " +
                   _named(call.flags, {{platform::MOD_NOREPEAT, "MOD_NOREPEAT"}});
        default: return "op " + std::to_string(static_cast<int>(call.op));
    }
}

SimDesktop::Notifier::~Notifier() {
    std::vector<Call> pending;
    std::function<void(const Call&)> observer;
    {
        std::lock_guard lock(desk_.mutex_);
        pending.swap(desk_.pending_);
        observer = desk_.observer_;
    }
    if (observer) {
        for (const Call& call : pending) observer(call);
    }
}

SimDesktop::Window& SimDesktop::_window(Hwnd hwnd, const char* what) {
    auto it = windows_.find(hwnd);
    if (it == windows_.end()) throw Error(std::string(what) + ": invalid window handle");
    return it->second;
}

const SimDesktop::Window* SimDesktop::_find(Hwnd hwnd) const {
    auto it = windows_.find(hwnd);
    return it == windows_.end() ? nullptr : &it->second;
}

Hwnd SimDesktop::_top_level_of(Hwnd hwnd) const {
    Hwnd current = hwnd;
    while (true) {
        const Window* w = _find(current);
        if (!w || w->parent == 0) return current;
        current = w->parent;
    }
}

void SimDesktop::_destroy(Hwnd hwnd) {
    auto it = windows_.find(hwnd);
    if (it == windows_.end()) return;
    std::vector<Hwnd> gone{hwnd};
    _collect_descendants(hwnd, gone);
    const Hwnd parent = it->second.parent;
    if (parent == 0) {
        top_levels_.erase(std::remove(top_levels_.begin(), top_levels_.end(), hwnd), top_levels_.end());
    } else if (auto p = windows_.find(parent); p != windows_.end()) {
        auto& siblings = p->second.children;
        siblings.erase(std::remove(siblings.begin(), siblings.end(), hwnd), siblings.end());
    }
    for (Hwnd h : gone) {
        windows_.erase(h);
        closing_.erase(h);
    }
    if (foreground_ && !windows_.count(foreground_)) foreground_ = 0;
}

void SimDesktop::_collect_descendants(Hwnd parent, std::vector<Hwnd>& out) const {
    const Window* w = _find(parent);
    if (!w) return;
    for (Hwnd child : w->children) {
        out.push_back(child);
        _collect_descendants(child, out);
    }
}

}  // namespace platform::sim
