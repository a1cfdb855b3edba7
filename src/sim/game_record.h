// The game's own record as JSON, for a game that runs as a program of its
// own (kelvaro-game): it writes the record while it plays, and a game started
// again by a launch request carries on from the record its last process left.
// Everything kelvaro-sim's summary reports of the game is in it, except the
// per-battle lists of map taps.
#pragma once

#include <nlohmann/json.hpp>

#include "sim/game_counts.h"

namespace sim {

nlohmann::json record_json(const Counts& counts);

// The counts a record holds; throws nlohmann::json::exception for a record
// that lacks a field or holds one of the wrong type.
Counts record_from_json(const nlohmann::json& record);

}  // namespace sim
