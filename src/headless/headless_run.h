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
#include "platform/sim/desktop.h"
#include "sim/game.h"
#include "sim/game_host.h"

namespace headless {

// What a scenario's own script may act on while the bot plays.
struct Scripting {
    sim::Game& game;
    platform::sim::SimDesktop& desktop;
    sim::GameHost& host;
    std::function<void()> stop_bot;  // as the user's Stop: the worker ends after its current step
    double start = 0;                // the clock's time when the bot started
};

// The run at one moment: how far it is, what it holds in memory, what the
// program has counted so far.
struct Sample {
    double simulated_hours = 0;
    double real_seconds = 0;
    double resident_mb = 0;
    cv::Size window;  // the game's window then (the faults resize it)
    core::stats::Counters program;
    // The game's own record at the same moment: where a count of the
    // program's parts from the game's, the trace shows when.
    int game_walls = 0;
    int game_battles = 0;
};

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
    // Called on the bot's thread after every call it makes on the simulated
    // desktop, for scenarios that script faults of their own (an Escape
    // from elsewhere, a click, the worker ending early).
    std::function<void(const platform::sim::Call&, Scripting&)> script;
    // Calibrate first: every screen put up in the game, the set for its size
    // cut from captures of them, then the bot plays with that set.
    bool calibrate = false;
    // A look at the run every `sample_every` simulated seconds (none at 0),
    // taken on the bot's thread between two of its steps.
    double sample_every = 0;
    std::function<void(const Sample&)> on_sample;
};

// How long a fault may stand over the game before the run fails for it:
// the recovery at the head of every pass answers within a pass, and a pass
// with a battle and the wait before the next one lasts a few minutes.
inline constexpr double UNANSWERED_FAULT_SECONDS = 15 * 60.0;

struct RunResult {
    double asked_seconds = 0;
    double simulated_seconds = 0;  // until the bot's worker ended
    double real_seconds = 0;
    core::stats::Counters program;
    std::uint64_t relaunch_escapes = 0;      // the unguarded Escapes the program sent while relaunching
    sim::Counts truth;
    std::vector<std::string> disagreements;  // where the statistics and the ground truth differ
    // The at-home checks before donation and walls, and those that did not
    // see the village (each one a "[PULA] … não estou na vila").
    long long home_checks = 0;
    long long home_skips = 0;
    // What the run cost this process: its CPU seconds, those of them spent
    // drawing the game's frames (the game's cost, not the program's), the
    // program's CPU (the rest) as a share of one core at its busiest
    // BUSIEST_SPAN_SECONDS of real time, the process's peak resident
    // memory, and the program's own from its start: the process's less the
    // game's images (headless/memory_watch.h; 0 where the system gives no
    // resettable peak), and the most those images held.
    double cpu_seconds = 0;
    double render_cpu_seconds = 0;
    double busiest_program_share = 0;
    double peak_memory_mb = 0;
    double program_peak_memory_mb = 0;
    double game_images_peak_mb = 0;
    std::string calibration;                 // what the calibration reported, when asked
    std::string summary;                     // everything above as printed, real time excluded

    // Why the run fails, each reason a line; none: the run passed. A run
    // fails on a forbidden action, a near miss, statistics that disagree
    // with the game, a worker that ended before the asked time, an Escape
    // on the bare village that was not one of the relaunch Escapes, a run
    // in which the game never gave a frame of its village, or a fault left
    // standing over the game, or a crash leaving it closed, for
    // UNANSWERED_FAULT_SECONDS (in a shorter run, nine tenths of it).
    std::vector<std::string> failures() const;
    bool ok() const { return failures().empty(); }
};

inline constexpr double BUSIEST_SPAN_SECONDS = 10.0;

// Runs the bot against the game. Throws std::invalid_argument for an unknown
// fault profile.
RunResult run(const RunOptions& options);

// The summary text with its real-time line (for printing).
std::string full_summary(const RunResult& result);

}  // namespace headless
