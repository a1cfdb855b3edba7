/*
 * Scripts the in-memory desktop for tests and turns each recorded call into one readable line. The
 * setters change the state that HostDesktop's platform calls work from, so a test prepares
 * windows, files, hotkeys and failures, lets the program run, then compares trace(). HostDesktop
 * calls recorded() at the moment of a call, and _describe() builds the line from the call and the
 * windows as they stand then. The public methods take mutex_ before touching shared state or leave
 * that to set_frame_source, while the private describing helpers take no lock and count on the
 * caller holding it.
 */
#include "platform/sim/desktop.h"

#include <cstdio>
#include <initializer_list>
#include <utility>

namespace platform::sim {

namespace {

// --- trace lines ---------------------------------------------------------------

std::string _hex(std::uint64_t value) {
    // Large enough for any 64-bit value: "0x", 16 digits and the terminator make 19 characters.
    char text[24];
    std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(value));
    return text;
}

std::string _point(int x, int y) { return "(" + std::to_string(x) + "," + std::to_string(y) + ")"; }

// The flags set, by name joined with '|', what has no name in hex; "0" for none.
std::string _named(Dword flags, std::initializer_list<std::pair<Dword, const char*>> names) {
    // Each named bit is cleared once written, so what is left at the end has no name. With
    // LEFTDOWN (0x2) and LEFTUP (0x4) known, 0x6 gives "LEFTDOWN|LEFTUP" and 0x12 gives
    // "LEFTDOWN|0x10".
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
    // Compares the whole value, not bits, because ShowWindow commands are numbers and not flags: 9
    // is SW_RESTORE, not a union of 8 and 1.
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
    // F keys have consecutive codes from 0x70, so 0x78 gives 0x78 - 0x70 + 1 = 9, "F9".
    if (virtual_key >= 0x70 && virtual_key <= 0x87) return "F" + std::to_string(virtual_key - 0x70 + 1);
    return _hex(virtual_key);
}

// A posted message: mouse messages with their position as (x,y), key
// messages with the key by name and lParam in full.
std::string _message(const Call& call) {
    // Both halves go through int16_t so that negative coordinates keep their sign: 0x002D0078
    // reads as (120,45), and a low word of 0xFFFF as x = -1.
    const auto position = [&] {
        return _point(static_cast<std::int16_t>(call.lparam & 0xFFFF),
                      static_cast<std::int16_t>((call.lparam >> 16) & 0xFFFF));
    };
    // The mask to 32 bits keeps the text at ten characters. A negative lParam, sign-extended to 64
    // bits, would otherwise print 16 digits and be cut off by this buffer.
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

// An unknown handle throws an Error that names this setter. Lines already in the trace keep the
// old title, as they were written when their calls were made.
void SimDesktop::set_title(Hwnd hwnd, const std::string& title) {
    std::lock_guard lock(mutex_);
    _window(hwnd, "set_title").title = title;
}

void SimDesktop::set_visible(Hwnd hwnd, bool visible) {
    std::lock_guard lock(mutex_);
    _window(hwnd, "set_visible").visible = visible;
}

void SimDesktop::set_origin(Hwnd hwnd, cv::Point origin) {
    std::lock_guard lock(mutex_);
    _window(hwnd, "set_origin").origin = origin;
}

// Answers 0 for an unknown handle instead of throwing. It does not carry out delayed closes, so a
// window whose close is due still counts until a platform call removes it.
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

// The clone cuts the tie to the caller's pixels, so drawing into `frame` afterwards does not
// change what the window shows.
void SimDesktop::set_frame(Hwnd hwnd, const cv::Mat& frame) {
    set_frame_source(hwnd, [frame = frame.clone()](double) { return frame; });
}

// Drops the source and starts again at the first image. An empty list therefore leaves neither
// frames nor source, and the window renders black.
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

// 24 and 16 select three and two bytes a pixel in print_window; any other value is rendered as
// four.
void SimDesktop::set_bitmap_depth(int bits) {
    std::lock_guard lock(mutex_);
    bitmap_depth_ = bits;
}

// The handle is stored unchecked and as given, a child included. foreground() returns it raw,
// whereas get_foreground_window answers 0 if no such window exists.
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

void SimDesktop::add_file(const std::string& path) {
    std::lock_guard lock(mutex_);
    files_.insert(path);
}

// The low word carries the modifiers without MOD_NOREPEAT, which was removed at registration: F9
// (0x78) without modifiers posts lParam 0x00780000.
bool SimDesktop::press_hot_key(platform::Uint virtual_key) {
    std::lock_guard lock(mutex_);
    const auto it = hot_keys_.find(virtual_key);
    if (it == hot_keys_.end()) return false;
    const auto lparam = static_cast<platform::LParam>((virtual_key << 16) | it->second.modifiers);
    queues_[it->second.thread].push_back(
        {.message = platform::WM_HOTKEY, .wparam = static_cast<platform::WParam>(it->second.id), .lparam = lparam});
    // Wakes every waiting thread, because each waits on the same condition but looks only at its
    // own queue.
    queue_changed_.notify_all();
    return true;
}

// Affects later registrations only; a hotkey the program already has stays registered and can
// still be pressed.
void SimDesktop::hold_hot_key(platform::Uint virtual_key) {
    std::lock_guard lock(mutex_);
    held_keys_.insert(virtual_key);
}

// Messages still queued are not delivered after this, since get_message tests the flag before it
// takes one.
void SimDesktop::quit_message_loops() {
    std::lock_guard lock(mutex_);
    quit_ = true;
    queue_changed_.notify_all();
}

// The stored pair has the delay first, the reverse of the parameters. fail(op, 2, 1) lets one call
// succeed, fails the next two and then lets calls succeed again; times = 0 cancels an earlier
// script.
void SimDesktop::fail(Op op, int times, int after) {
    std::lock_guard lock(mutex_);
    failures_[op] = {after, times};
}

std::vector<std::string> SimDesktop::trace() const {
    std::lock_guard lock(mutex_);
    return trace_;
}


// Runs inside _record with mutex_ held and before the call takes effect, so calls that go on to
// fail are in the trace too, and a title is the one from before the call.
void SimDesktop::recorded(const Call& call) { trace_.push_back(_describe(call)); }

void SimDesktop::cleared() { trace_.clear(); }

// Only a top-level window has parent 0, which decides between quoted title and bare class name.
std::string SimDesktop::_window_name(Hwnd hwnd) const {
    const Window* w = _find(hwnd);
    if (!w) return _hex(hwnd);
    return w->parent == 0 ? "'" + w->title + "'" : w->class_name;
}

std::string SimDesktop::_thread_name(Dword thread) const {
    if (thread == program_thread_) return "program";
    // Searching the top-level windows is enough, since a child takes over its parent's thread id.
    for (Hwnd top : top_levels_) {
        if (windows_.at(top).thread_id == thread) return _window_name(top);
    }
    return "thread " + std::to_string(thread);
}

std::string SimDesktop::_describe(const Call& call) const {
    // Arguments are joined by single spaces without quoting, so {"a b"} and {"a", "b"} give the
    // same line.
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
            // Zero parts are left out to keep lines short: a press in place reads "mouse
            // LEFTDOWN", one wheel notch down "mouse WHEEL -120".
            if (call.x != 0 || call.y != 0) line += " " + _point(call.x, call.y);
            if (call.data != 0) line += " " + std::to_string(call.data);
            return line;
        }
        case Op::keybd_event: {
            std::string line = "key " + _key_name(call.virtual_key);
            if (call.scan_code != 0) line += " scan " + _hex(call.scan_code);
            const bool up = (call.flags & platform::KEYEVENTF_KEYUP) != 0;
            line += up ? " up" : " down";
            // KEYEVENTF_KEYUP is already told by "up" or "down", so only the other flags follow,
            // in hex.
            if (const Dword rest = call.flags & ~platform::KEYEVENTF_KEYUP) line += " " + _hex(rest);
            return line;
        }
        case Op::shell_open: return "shell " + joined();
        case Op::start_process: return "start " + joined();
        case Op::run_and_wait: return "run " + joined();
        // The record keeps the hotkey's id in x and the flags as passed, MOD_NOREPEAT included: id
        // 1 on F9 reads "hotkey 1 F9 MOD_NOREPEAT".
        case Op::register_hot_key:
            return "hotkey " + std::to_string(call.x) + " " + _key_name(call.virtual_key) + " " +
                   _named(call.flags, {{platform::MOD_NOREPEAT, "MOD_NOREPEAT"}});
        default: return "op " + std::to_string(static_cast<int>(call.op));
    }
}

}  // namespace platform::sim
