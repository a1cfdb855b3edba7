// The hours to play in: an optional daily window of local time outside which
// the bot keeps the game closed. The window runs from its start up to its
// end; an end before the start crosses midnight, and an end equal to the
// start is the whole day.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace core::playtime {

// Minutes since midnight, as "HH:MM" reads.
struct Window {
    int start = 0;
    int end = 0;
};

// The minutes since midnight of an "HH:MM" text, or nothing for any other text.
std::optional<int> minute_of_day(std::string_view hhmm);

// Whether `minute` (minutes since local midnight, with a fraction) lies in the window.
bool inside(const Window& window, double minute);

// Seconds from `minute` to the window's next start; 0 inside it.
double seconds_until_open(const Window& window, double minute);

// The window of the settings, or nothing when it is off or a time does not read.
std::optional<Window> configured();

// Minutes since local midnight at the clock's wall time.
double local_minute_now();

// "HH:MM" of a minute of the day.
std::string clock_text(int minute);

}  // namespace core::playtime
