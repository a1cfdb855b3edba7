// Headless runs for the scenario tests: the program's files go into a
// temporary folder and the templates come from beside the test executable,
// where the build links the shipped ones.
#pragma once

#include <filesystem>

#include "kelvaro_sim/headless_run.h"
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

}  // namespace test_support
