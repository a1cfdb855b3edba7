// The faults the simulated game injects, each with its own rate, and the
// three profiles that set them all.
#pragma once

#include <optional>
#include <string_view>

namespace sim {

struct Faults {
    double popups_per_hour = 0;       // advert, rating request or dialog over the bare village
    double disconnects_per_hour = 0;  // the Reload Game message, on any screen
    double exit_dialogs_per_hour = 0; // the exit dialog over the bare village, unasked
    double stray_purchase = 0;        // chance that a click on nothing in the village opens a purchase screen
    double black_capture = 0;         // chance that one capture comes back black
    double minimise_per_hour = 0;     // the window minimised until restored
    double resize_per_hour = 0;       // the window resized to another size
    double crashes_per_hour = 0;      // the game's windows vanish; a launch request starts it again
    double ignore_close = 0;          // chance that the game ignores a close message

    friend bool operator==(const Faults&, const Faults&) = default;
};

// "off", "default" or "heavy"; nothing for another name.
std::optional<Faults> fault_profile(std::string_view name);

}  // namespace sim
