#include "sim/game_faults.h"

namespace sim {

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

}  // namespace sim
