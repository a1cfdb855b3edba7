// Headless runs for the scenario tests: the program's files go into a
// temporary folder and the templates come from beside the test executable,
// where the build links the shipped ones.
#pragma once

#include <cstdint>
#include <filesystem>

#include "config/config.h"

#include "headless/headless_run.h"
#include "support/temp_dir.h"

namespace test_support {

inline std::filesystem::path executable_dir() {
    return std::filesystem::canonical("/proc/self/exe").parent_path();
}

inline headless::RunOptions run_options(const TempDir& data) {
    headless::RunOptions o;
    o.data = data.path();
    o.resources = executable_dir();
    return o;
}

// The head of the cycle under every fault at its heavy rate, the tasks off,
// with the periodic restart beside the relaunch of a game gone. The
// smallest size the templates are proven at keeps the matching cheapest.
inline headless::RunOptions heavy_fault_run(const TempDir& data, double hours, std::uint64_t seed,
                                            double restart_every_min, double break_min) {
    headless::RunOptions o = run_options(data);
    o.hours = hours;
    o.seed = seed;
    o.size = {1024, 576};
    o.faults = "heavy";
    o.tasks = false;
    o.configure = [restart_every_min, break_min] {
        config::cfg.RESTART_ENABLED = true;
        config::cfg.RESTART_EVERY_MIN = restart_every_min;
        config::cfg.BREAK_MIN = break_min;
    };
    return o;
}

}  // namespace test_support
