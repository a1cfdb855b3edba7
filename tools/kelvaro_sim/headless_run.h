// A headless run: the real bot runner with the product's cycle operations
// against the simulated game, hosted in the simulated desktop, for a number
// of simulated hours. It writes the program's files into the data folder and
// answers with a summary of the program's statistics beside the game's
// ground truth.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include <opencv2/core.hpp>

#include "config/config.h"
#include "core/stats.h"
#include "sim/game.h"

namespace headless {

struct RunOptions {
    double hours = 1.0;
    std::uint64_t seed = 1;
    cv::Size size{config::CALIBRATION.width, config::CALIBRATION.height};
    std::string faults = "default";
    bool realtime = false;                            // the real clock instead of the virtual one
    std::optional<std::filesystem::path> settings;   // a settings file to start from
    std::filesystem::path data;                      // where the program writes its files
    std::filesystem::path resources;                 // where templates/ is read from
    // Tasks on or off regardless of the settings file (nothing: as the settings say).
    std::optional<bool> tasks;
    // Further configuration, applied after the settings file.
    std::function<void()> configure;
};

struct RunResult {
    double simulated_seconds = 0;
    double real_seconds = 0;
    core::stats::Counters program;
    sim::Counts truth;
    std::vector<std::string> disagreements;  // where the statistics and the ground truth differ
    std::string summary;                     // everything above as printed, real time excluded
    bool ok() const { return truth.forbidden_total() == 0 && disagreements.empty(); }
};

// Runs the bot against the game. Throws std::invalid_argument for an unknown
// fault profile.
RunResult run(const RunOptions& options);

// The summary text with its real-time line (for printing).
std::string full_summary(const RunResult& result);

}  // namespace headless
