// Where the tests find the shipped resources (templates, digit masks,
// assets): the build copies them beside the test executables.
#pragma once

#include <filesystem>

namespace test_support {

inline std::filesystem::path shipped_resources() {
    return std::filesystem::canonical("/proc/self/exe").parent_path();
}

}  // namespace test_support
