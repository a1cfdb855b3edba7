// The whole calibration against the simulated game, unattended: each screen
// is put up in the game as a test harness would, captured through the
// desktop exactly as the bot captures the game, and the set for the game's
// size is cut from those captures alone; the digit masks come from loot
// numbers whose value the game was told to show.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "calibrate/calibrate.h"
#include "sim/game.h"

namespace headless {

struct CalibrationRun {
    std::filesystem::path dir;            // the set written
    std::vector<calibrate::Cut> cuts;     // every cut, screen by screen
    std::vector<std::string> digit_errors;
    calibrate::SetStatus status;
    std::string text;                     // what the run tells the player
};

// Puts every screen up in `game` (which must be hosted in the installed
// desktop), cuts the set into calibrate::set_dir of the game's size, and puts
// the game back as it was. Time passes on the clock while it captures.
CalibrationRun calibrate_game(sim::Game& game);

}  // namespace headless
