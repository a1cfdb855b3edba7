// Costs of the central log and of recording. Every log line opens, appends to
// and closes the general log and the session log, so the two bare appends of
// BM_TwoAppends are the floor: the ratio of BM_LogInSession to it is what the
// stamping, the listener copy and the calls add. Standard output is switched
// off so the console does not dominate.
#include <filesystem>
#include <iostream>
#include <random>
#include <string>

#include <benchmark/benchmark.h>

#include "config/config.h"
#include "core/files.h"
#include "core/stats.h"

namespace {

struct DataDir {
    std::filesystem::path root;
    DataDir() {
        std::random_device rd;
        root = std::filesystem::temp_directory_path() / ("kelvaro-bench-" + std::to_string(rd()));
        std::filesystem::create_directories(root);
        config::reset(root, root);
    }
    ~DataDir() {
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }
};

// Switches standard output off for the life of a timed loop (the report of
// the benchmark itself goes there too).
struct QuietConsole {
    std::streambuf* saved = std::cout.rdbuf(nullptr);
    ~QuietConsole() {
        std::cout.rdbuf(saved);
        std::cout.clear();
    }
};

DataDir& data_dir() {
    static DataDir dir;
    return dir;
}

const std::string kMessage = "[ATAQUE] #12 83s | loot +1.23M ouro +845k elixir +4k negro | VITÓRIA";

void BM_TwoAppends(benchmark::State& state) {
    const auto& root = data_dir().root;
    const std::string line = "[12:34:56] " + kMessage + "\n";
    for (auto _ : state) {
        core::files::append(root / "a.log", line);
        core::files::append(root / "b.log", line);
    }
}
BENCHMARK(BM_TwoAppends);

void BM_LogInSession(benchmark::State& state) {
    data_dir();
    core::stats::add_listener([](const std::string& line) { benchmark::DoNotOptimize(line.data()); });
    QuietConsole quiet;
    core::stats::start_session();
    for (auto _ : state) core::stats::log(kMessage);
    core::stats::_clear_listeners();
}
BENCHMARK(BM_LogInSession);

void BM_RecordAttack(benchmark::State& state) {
    data_dir();
    QuietConsole quiet;
    core::stats::start_session();
    for (auto _ : state) core::stats::record_attack(83.0, 1234567, 845000, 4200, true);
}
BENCHMARK(BM_RecordAttack);

void BM_Snapshot(benchmark::State& state) {
    data_dir();
    for (auto _ : state) benchmark::DoNotOptimize(core::stats::snapshot());
}
BENCHMARK(BM_Snapshot);

void BM_Fmt(benchmark::State& state) {
    double v = 999'999.0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(core::stats::short_number(v));
        v += 1.0;
    }
}
BENCHMARK(BM_Fmt);

}  // namespace
