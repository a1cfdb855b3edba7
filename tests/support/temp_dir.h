// A temporary folder for one test, removed afterwards, with the configuration
// table reset so that every writable file of the program lands inside it.
#pragma once

#include <filesystem>
#include <random>
#include <string>

#include "config/config.h"

namespace test_support {

class TempDir {
public:
    TempDir() {
        std::random_device rd;
        path_ = std::filesystem::temp_directory_path() /
                ("kelvaro-test-" + std::to_string(rd()) + std::to_string(rd()));
        std::filesystem::create_directories(path_);
    }
    ~TempDir() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::filesystem::path& rel) const { return path_ / rel; }

private:
    std::filesystem::path path_;
};

// A temporary folder that is also the program's base directory and resource
// root for the life of the test.
class TempDataDir : public TempDir {
public:
    TempDataDir() { config::reset(path(), path()); }
    ~TempDataDir() { config::reset(".", "."); }
};

}  // namespace test_support
