// A data folder, UTC as local time and a virtual clock, so the statistics
// module's stamps, file names and durations are known exactly; and readers
// of the files it writes.
#pragma once

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "config/config.h"
#include "core/clock.h"
#include "core/files.h"
#include "core/log.h"
#include "temp_dir.h"

namespace test_support {

// 14/11/2023 22:13:20 UTC.
constexpr double kWallOrigin = 1'700'000'000.0;

// Members are built before the constructor body and destroyed after the destructor body, so the
// listeners are cleared while the folder and the virtual clock are in place, at both ends of a
// test.
class StatsFiles : public ::testing::Test {
protected:
    using json = nlohmann::ordered_json;

    StatsFiles() {
        setenv("TZ", "UTC", 1);
        tzset();
        core::stats::_clear_listeners();
    }
    ~StatsFiles() override { core::stats::_clear_listeners(); }

    // A file that cannot be opened gives an empty list, the same as an empty file.
    static std::vector<std::string> lines_of(const std::filesystem::path& path) {
        std::vector<std::string> lines;
        std::ifstream in(path);
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }
    static std::vector<std::string> general_log() { return lines_of(config::cfg.LOG_FILE); }
    // The name spells kWallOrigin as a UTC stamp, so it fits only a session started before the
    // test advances the clock.
    static std::filesystem::path session_file() {
        return std::filesystem::path(config::cfg.SESSION_LOG_DIR) / "sessao-20231114-221320.txt";
    }
    static void write_history(const json& list) {
        core::files::write_atomic(config::cfg.HISTORY_FILE, list.dump(2));
    }
    // The defaults cover the tail: entry(5, 2, 1000) is a 60-minute session with 5 attacks, 2
    // walls and 1000 gold. ordered_json keeps the keys in the order written here.
    static json entry(long long attacks, long long walls, long long gold = 0, long long elixir = 0,
                      long long dark = 0, double minutes = 60.0, long long donations = 0) {
        return json{{"date", "01/01/2024 10:00"}, {"duration_min", minutes},     {"attacks", attacks},
                    {"attacks_won", 0},           {"walls_upgraded", walls},     {"loot_gold", gold},
                    {"loot_elixir", elixir},      {"loot_dark", dark},           {"donations", donations},
                    {"bases_skipped", 0}};
    }

    test_support::TempDataDir dir;
    core::clock::ScopedVirtualClock clock{kWallOrigin};
};

}  // namespace test_support
