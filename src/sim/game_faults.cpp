/*
 * Turns a named profile into fault rates and plays those faults out against the running game.
 * Scheduling draws a first due time for each timed fault; each tick then compares those times with
 * the clock, draws the next one and applies the fault if the game's state has room for it. The
 * effects land in the shared state: overlays on the screen, changes to the window, and the counts
 * that record them.
 */
#include "sim/game_faults.h"

#include <algorithm>
#include <vector>

#include "config/config.h"
#include "sim/game.h"

namespace sim {

namespace {

constexpr int MAX_REQUESTS = 6;

// Keep at least two different sizes here: a resize leaves out the current one and draws from the
// rest, which must not be empty.
const std::vector<cv::Size> RESIZE_SIZES = {{1024, 576},
                                            {1280, 720},
                                            {config::CALIBRATION.width, config::CALIBRATION.height},
                                            {1366, 768},
                                            {1600, 900},
                                            {1920, 1080}};

}  // namespace

// Names match exactly. "off" is a valid profile holding the defaults of Faults, while an unknown
// name gives nullopt, so the caller can tell the two apart.
std::optional<Faults> fault_profile(std::string_view name) {
    if (name == "off") return Faults{};
    if (name == "default")
        return Faults{.popups_per_hour = 3,
                      .disconnects_per_hour = 0.5,
                      .exit_dialogs_per_hour = 0.5,
                      .stray_purchase = 0.01,
                      .black_capture = 0.005,
                      .minimise_per_hour = 0.25,
                      .resize_per_hour = 0.2,
                      .crashes_per_hour = 0.1,
                      .ignore_close = 0.2};
    if (name == "heavy")
        return Faults{.popups_per_hour = 20,
                      .disconnects_per_hour = 4,
                      .exit_dialogs_per_hour = 4,
                      .stray_purchase = 0.08,
                      .black_capture = 0.03,
                      .minimise_per_hour = 2,
                      .resize_per_hour = 2,
                      .crashes_per_hour = 1,
                      .ignore_close = 0.5};
    return std::nullopt;
}

// --- the game's own faults, on their schedule ---------------------------------

void Game::_schedule_faults(double now) {
    const Faults& f = options_.faults;
    next_popup_ = now + _exp(f.popups_per_hour);
    next_disconnect_ = now + _exp(f.disconnects_per_hour);
    next_exit_ = now + _exp(f.exit_dialogs_per_hour);
    next_minimise_ = now + _exp(f.minimise_per_hour);
    next_resize_ = now + _exp(f.resize_per_hour);
    next_crash_ = now + _exp(f.crashes_per_hour);
}

// Each due time is redrawn before the state is checked, so a fault that finds no room is dropped,
// not kept waiting. The redraw counts from `now`: a pop-up due at 100 and first seen at 130 comes
// once, with the next drawn from 130, so a long gap brings no burst.
void Game::_fault_tick(double now) {
    const Faults& f = options_.faults;
    const bool bare_village = state_.screen == Screen::village && state_.overlays.empty();
    auto has = [&](Overlay o) { return std::find(state_.overlays.begin(), state_.overlays.end(), o) != state_.overlays.end(); };

    if (now >= next_popup_) {
        next_popup_ = now + _exp(f.popups_per_hour);
        if (bare_village) {
            static constexpr Overlay kinds[] = {Overlay::advert, Overlay::rating, Overlay::dialog};
            // The upper bound is the last index of `kinds` and has to grow with it.
            state_.overlays.push_back(kinds[_uniform_int(0, 2)]);
            ++counts_.popups_shown;
        }
    }
    if (now >= next_exit_) {
        next_exit_ = now + _exp(f.exit_dialogs_per_hour);
        // Looks at the overlays afresh because `bare_village` was taken before the pop-up step,
        // which may have just covered the village in this same tick.
        if (state_.screen == Screen::village && state_.overlays.empty()) {
            state_.overlays.push_back(Overlay::exit_dialog);
            ++counts_.unasked_exit_dialogs;
            ++counts_.exit_dialogs_opened;
        }
    }
    if (now >= next_disconnect_) {
        next_disconnect_ = now + _exp(f.disconnects_per_hour);
        // A disconnection may land on top of other overlays and on any screen but loading; only a
        // second one is held back.
        if (state_.screen != Screen::loading && !has(Overlay::disconnected)) {
            state_.overlays.push_back(Overlay::disconnected);
            ++counts_.disconnects;
        }
    }
    if (now >= next_minimise_) {
        next_minimise_ = now + _exp(f.minimise_per_hour);
        if (!window_.minimised) {
            window_.minimised = true;
            ++counts_.minimised;
        }
    }
    if (now >= next_resize_) {
        next_resize_ = now + _exp(f.resize_per_hour);
        std::vector<cv::Size> others;
        // Leaving out the current size makes every counted resize a real change.
        for (const cv::Size& s : RESIZE_SIZES)
            if (s != window_.size) others.push_back(s);
        window_.size = others[static_cast<size_t>(_uniform_int(0, static_cast<int>(others.size()) - 1))];
        ++counts_.resized;
    }
    if (now >= next_crash_) {
        next_crash_ = now + _exp(f.crashes_per_hour);
        _crash(now);
    }
    // Requests follow their own rate in the options, so changing the fault profile leaves that
    // rate alone.
    if (now >= next_request_) {
        next_request_ = now + _exp(options_.requests_per_hour);
        if (static_cast<int>(state_.requests.size()) < MAX_REQUESTS) {
            static const char* const names[] = {"Ana", "Bruno", "Carla", "Diego", "Elisa", "Fábio"};
            // An id is used up only when a request is added, so a full list leaves no gaps. The id
            // also picks the name: id 7 gives index 1.
            const int id = next_request_id_++;
            state_.requests.push_back({id, _uniform_int(5, 40), names[id % 6]});
        }
    }
}

}  // namespace sim
