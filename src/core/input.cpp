#include "core/input.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <string>

#include "config/config.h"
#include "core/catalogue.h"
#include "core/clock.h"
#include "core/random.h"
#include "core/screen.h"

namespace core::input {

namespace {

// Bits 30 and 31 of a key message's lParam: the key was down, and is being
// released.
constexpr platform::LParam KEY_UP_BITS = 0xC0000000;

platform::LParam _key_lparam(std::uint8_t scan_code) {
    return 1 | (static_cast<platform::LParam>(scan_code) << 16);  // repeat count 1
}

// The wheel delta in the high word of wParam as a 16-bit two's-complement
// value, no buttons in the low word.
platform::WParam _wheel_wparam(int delta) {
    return static_cast<platform::WParam>(static_cast<std::uint16_t>(delta)) << 16;
}

}  // namespace

bool _background() { return config::cfg.INPUT_MODE == "background"; }

std::optional<KeyCode> _key_code(std::string_view key) {
    std::string upper(key);
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    const auto it = std::find_if(KEY_CODES.begin(), KEY_CODES.end(),
                                 [&](const KeyCode& code) { return code.key == upper; });
    if (it == KEY_CODES.end()) return std::nullopt;
    return *it;
}

platform::Hwnd _bg_target(const GameWindow& win) { return win.input_hwnd ? win.input_hwnd : win.hwnd; }

cv::Point2d _jitter(double x, double y) {
    const long long jitter = config::cfg.CLICK_JITTER_PX;
    return {x + static_cast<double>(core::random::uniform_int(-jitter, jitter)),
            y + static_cast<double>(core::random::uniform_int(-jitter, jitter))};
}

void _human_delay() { core::clock::sleep(core::random::uniform(config::cfg.DELAY_MIN, config::cfg.DELAY_MAX)); }

platform::LParam _lparam(double x, double y) {
    // MAKELONG: each coordinate truncated toward zero, then cut to 16 bits.
    const auto low = static_cast<std::uint16_t>(static_cast<int>(x));
    const auto high = static_cast<std::uint16_t>(static_cast<int>(y));
    return static_cast<platform::LParam>(static_cast<std::uint32_t>(low) | (static_cast<std::uint32_t>(high) << 16));
}

void _bg_click(const GameWindow& win, double x, double y) {
    auto& desktop = platform::desktop();
    const platform::Hwnd target = _bg_target(win);
    const platform::LParam position = _lparam(x, y);
    desktop.post_message(target, platform::WM_MOUSEMOVE, 0, position);
    core::clock::sleep(core::random::uniform(0.01, 0.03));
    desktop.post_message(target, platform::WM_LBUTTONDOWN, platform::MK_LBUTTON, position);
    core::clock::sleep(core::random::uniform(0.03, 0.07));
    desktop.post_message(target, platform::WM_LBUTTONUP, 0, position);
}

void _bg_tap(const GameWindow& win, double x, double y) {
    auto& desktop = platform::desktop();
    const platform::Hwnd target = _bg_target(win);
    const platform::LParam position = _lparam(x, y);
    desktop.post_message(target, platform::WM_LBUTTONDOWN, platform::MK_LBUTTON, position);
    core::clock::sleep(0.006);
    desktop.post_message(target, platform::WM_LBUTTONUP, 0, position);
}

void _bg_key(const GameWindow& win, std::uint8_t virtual_key, std::uint8_t scan_code) {
    // The game ignores key messages whose lParam lacks the scan code.
    auto& desktop = platform::desktop();
    const platform::Hwnd target = _bg_target(win);
    const platform::LParam down = _key_lparam(scan_code);
    desktop.post_message(target, platform::WM_KEYDOWN, virtual_key, down);
    core::clock::sleep(0.05);
    desktop.post_message(target, platform::WM_KEYUP, virtual_key, down | KEY_UP_BITS);
}

cv::Point _to_screen(const GameWindow& win, double x, double y) {
    const platform::Rect r = win.rect();
    return {r.left + static_cast<int>(x), r.top + static_cast<int>(y)};
}

void _fg_click(int screen_x, int screen_y) {
    auto& desktop = platform::desktop();
    desktop.set_cursor_pos(screen_x, screen_y);
    core::clock::sleep(core::random::uniform(0.02, 0.06));
    desktop.mouse_event(platform::MOUSEEVENTF_LEFTDOWN, 0, 0, 0);
    core::clock::sleep(core::random::uniform(0.03, 0.09));
    desktop.mouse_event(platform::MOUSEEVENTF_LEFTUP, 0, 0, 0);
}

void click(const GameWindow& win, double x, double y, bool humanize) {
    const cv::Point2d at = _jitter(x, y);
    if (_background()) {
        _bg_click(win, at.x, at.y);
    } else {
        win.focus();
        const cv::Point screen = _to_screen(win, at.x, at.y);
        _fg_click(screen.x, screen.y);
    }
    if (humanize) _human_delay();
}

void click_match(const GameWindow& win, const vision::Match& match, bool humanize) {
    click(win, match.x, match.y, humanize);
}

void tap(const GameWindow& win, double x, double y) {
    if (_background()) {
        _bg_tap(win, x, y);
    } else {
        win.focus();
        const cv::Point screen = _to_screen(win, x, y);
        _fg_click(screen.x, screen.y);
    }
}

void press_key(const GameWindow& win, std::string_view key) {
    const std::optional<KeyCode> code = _key_code(key);
    if (!code) return;
    if (_background()) {
        _bg_key(win, code->virtual_key, code->scan_code);
    } else {
        win.focus();
        auto& desktop = platform::desktop();
        desktop.keybd_event(code->virtual_key, 0, 0);
        core::clock::sleep(0.03);
        desktop.keybd_event(code->virtual_key, 0, platform::KEYEVENTF_KEYUP);
    }
    core::clock::sleep(0.04);
}

void scroll(const GameWindow& win, int clicks) {
    const cv::Point point = win.px(0.5, 0.45);
    const int delta = clicks > 0 ? platform::WHEEL_DELTA : -platform::WHEEL_DELTA;
    const int notches = std::abs(clicks);
    auto& desktop = platform::desktop();
    if (_background()) {
        // The wheel message, unlike the other mouse messages, carries a
        // screen position; a client one makes the game zoom elsewhere.
        const platform::Hwnd target = _bg_target(win);
        platform::Point screen{point.x, point.y};
        try {
            screen = desktop.client_to_screen(target, screen);
        } catch (const std::exception&) {
            // The client point is the best left to send.
        }
        const platform::LParam position = _lparam(screen.x, screen.y);
        for (int i = 0; i < notches; ++i) {
            desktop.post_message(target, platform::WM_MOUSEWHEEL, _wheel_wparam(delta), position);
            core::clock::sleep(0.05);
        }
    } else {
        win.focus();
        const cv::Point screen = _to_screen(win, point.x, point.y);
        desktop.set_cursor_pos(screen.x, screen.y);
        core::clock::sleep(0.1);
        for (int i = 0; i < notches; ++i) {
            desktop.mouse_event(platform::MOUSEEVENTF_WHEEL, 0, 0, delta);
            core::clock::sleep(0.1);
        }
    }
}

void _raw_esc(GameWindow& win) {
    // Escape is not among KEY_CODES, so press_key can never send it.
    constexpr std::uint8_t ESCAPE_SCAN_CODE = 1;
    if (_background()) {
        _bg_key(win, platform::VK_ESCAPE, ESCAPE_SCAN_CODE);
    } else {
        win.focus();
        auto& desktop = platform::desktop();
        desktop.keybd_event(platform::VK_ESCAPE, 0, 0);
        core::clock::sleep(0.05);
        desktop.keybd_event(platform::VK_ESCAPE, 0, platform::KEYEVENTF_KEYUP);
    }
    core::clock::sleep(0.3);
}

void press_esc(GameWindow& win, bool force) {
    if (force) {
        _raw_esc(win);
        return;
    }
    const cv::Mat frame = win.grab();
    if (frame.empty()) return;
    // The quit dialog is already open: Escape would do nothing useful, and
    // the dialog must be answered with Cancel.
    if (screen::cancel_quit_dialog(win, frame)) return;
    // Deny by default: the guard rests only on recognising the two screens
    // where Escape is safe, never on failing to recognise the village.
    if (screen::in_battle(win, frame) || vision::find(frame, catalogue::army_attack_button)) {
        _raw_esc(win);
    }
}

}  // namespace core::input
