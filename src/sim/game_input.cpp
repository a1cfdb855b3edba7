/*
 * Decodes a posted window message into an Input and lets the game react to it under its lock. Time
 * is advanced first, so the event meets the game as it stands now, and an event for a game that is
 * not running is dropped. A click is counted and handled on the release, and only if a press came
 * before it.
 */
#include "sim/game_input.h"

#include <cstdint>

#include "core/clock.h"
#include "sim/game.h"

namespace sim {

namespace {

// A point packed as mouse messages carry it: x in the low word, y in the
// high word, each signed.
cv::Point unpack_point(platform::LParam l) {
    // The int16 casts keep coordinates left of or above the origin negative: 0xFFFB000A gives x 10
    // and y -5, not 65531.
    const auto v = static_cast<std::uint32_t>(l);
    return {static_cast<std::int16_t>(v & 0xFFFF), static_cast<std::int16_t>((v >> 16) & 0xFFFF)};
}

}  // namespace

Input decode_input(platform::Uint message, platform::WParam wparam, platform::LParam lparam,
                   cv::Point screen_origin) {
    switch (message) {
        case platform::WM_LBUTTONDOWN: return {.kind = Input::Kind::press, .at = unpack_point(lparam)};
        case platform::WM_LBUTTONUP: return {.kind = Input::Kind::release, .at = unpack_point(lparam)};
        case platform::WM_MOUSEWHEEL: {
            // The high word is signed: 0xFF88 is -120, one notch toward the user. The division
            // drops part notches, so a delta of 60 gives 0.
            const auto delta = static_cast<std::int16_t>((wparam >> 16) & 0xFFFF);
            return {.kind = Input::Kind::wheel,
                    .at = unpack_point(lparam) - screen_origin,
                    .notches = delta / platform::WHEEL_DELTA};
        }
        case platform::WM_KEYDOWN:
            return {.kind = Input::Kind::key,
                    .virtual_key = static_cast<int>(wparam & 0xFF),
                    .scan_code = static_cast<int>((static_cast<std::uint64_t>(lparam) >> 16) & 0xFF)};
        default: return {};
    }
}

void Game::post(platform::Uint message, platform::WParam wparam, platform::LParam lparam, cv::Point screen_origin) {
    input(decode_input(message, wparam, lparam, screen_origin));
}

void Game::input(const Input& in) {
    std::lock_guard lock(mutex_);
    const double now = core::clock::now();
    _advance(now);
    if (!state_.running) return;
    switch (in.kind) {
        case Input::Kind::press:
            mouse_down_ = true;
            down_at_ = in.at;
            break;
        case Input::Kind::release: {
            if (!mouse_down_) break;
            mouse_down_ = false;
            // Taken before _click, which may change the screen or the overlays: the counts and the
            // hook need what the click landed on.
            const ClickSeen seen{in.at, state_.screen, !state_.overlays.empty()};
            if (seen.overlay_before)
                ++counts_.taps_on_overlays;
            else
                ++counts_.taps_on[static_cast<size_t>(seen.before)];
            _click(in.at.x, in.at.y, now);
            // The hook stays for later clicks until it returns true.
            if (click_hook_ && click_hook_(state_, seen)) click_hook_ = nullptr;
            break;
        }
        case Input::Kind::wheel: _wheel(in.notches, in.at.x, in.at.y, now); break;
        case Input::Kind::key:
            if (in.scan_code == 0) {
                ++counts_.keys_ignored;  // the game reads the scan code; without it there is no key
                break;
            }
            _key(in.virtual_key, now);
            break;
        case Input::Kind::none: break;
    }
    _refresh_builder_list();
}

}  // namespace sim
