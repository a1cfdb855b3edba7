// The command line of kelvaro-sim, read and checked before anything runs.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "arguments/arguments.h"
#include "headless/headless_run.h"

namespace sim_command_line {

struct Command {
    enum class Kind { run, templates, help } kind = Kind::run;
    headless::RunOptions options;  // for run
    bool quiet = false;
    std::optional<std::filesystem::path> trace;  // for run: where the run's samples go, as CSV
    std::filesystem::path templates;  // for templates: the folder written
};

// The longest run asked at once, in simulated hours (a thousand: six weeks).
inline constexpr double MAX_HOURS = 1000;

// How often --trace samples the run, in simulated seconds.
inline constexpr double TRACE_EVERY_SECONDS = 5 * 60.0;

// Reads `args` (without the program's name). `data` is the data folder when
// --data is not given, `resources` where templates/ is read from. Throws
// arguments::Refusal with the reason for a value that cannot be used. Files
// and folders named are checked too (a settings file that cannot be read,
// a data folder that cannot be made).
Command parse(const std::vector<std::string>& args, const std::filesystem::path& data,
              const std::filesystem::path& resources);

// The usage text, for --help and after a refusal.
std::string usage();

}  // namespace sim_command_line
