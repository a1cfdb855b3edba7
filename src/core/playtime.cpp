#include "core/playtime.h"

#include <cmath>

#include <fmt/format.h>

#include "config/config.h"
#include "core/clock.h"
#include "core/log.h"

namespace core::playtime {

namespace {
constexpr int DAY_MINUTES = 24 * 60;
}  // namespace

std::optional<int> minute_of_day(std::string_view hhmm) {
    if (!config::is_clock_time(hhmm)) return std::nullopt;
    return ((hhmm[0] - '0') * 10 + (hhmm[1] - '0')) * 60 + (hhmm[3] - '0') * 10 + (hhmm[4] - '0');
}

bool inside(const Window& window, double minute) {
    if (window.start == window.end) return true;
    if (window.start < window.end) return window.start <= minute && minute < window.end;
    return minute >= window.start || minute < window.end;  // across midnight
}

double seconds_until_open(const Window& window, double minute) {
    if (inside(window, minute)) return 0.0;
    double minutes = window.start - minute;
    if (minutes < 0) minutes += DAY_MINUTES;
    return minutes * 60.0;
}

std::optional<Window> configured() {
    if (!config::cfg.PLAY_HOURS_ENABLED) return std::nullopt;
    const auto start = minute_of_day(config::cfg.PLAY_START.load());
    const auto end = minute_of_day(config::cfg.PLAY_END.load());
    if (!start || !end) return std::nullopt;
    return Window{*start, *end};
}

double local_minute_now() {
    const double wall = clock::wall_now();
    const double seconds = stats::local_seconds_of_day(wall);
    return seconds / 60.0;
}

std::string clock_text(int minute) {
    minute = ((minute % DAY_MINUTES) + DAY_MINUTES) % DAY_MINUTES;
    return fmt::format("{:02}:{:02}", minute / 60, minute % 60);
}

}  // namespace core::playtime
