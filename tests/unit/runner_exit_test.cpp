// Ending the process while the worker runs must not crash it: the worker is
// never waited for and goes on touching the log, the statistics and the
// configuration while static objects are being destroyed.
#include "core/runner.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "config/config.h"
#include "core/clock.h"
#include "core/stats.h"
#include "support/temp_dir.h"

namespace {

// A game where every step logs and records, as fast as the virtual clock
// lets it: the worker is busy at the moment the process ends.
class BusyOps : public core::CycleOps {
public:
    bool open_window() override { return true; }
    config::SizeI window_size() override { return {1299, 731}; }
    cv::Mat grab() override { return cv::Mat(4, 4, CV_8UC3, cv::Scalar(1, 2, 3)); }
    bool cancel_quit_dialog() override { return false; }
    bool reconnect() override { return true; }
    bool in_battle() override { return false; }
    bool dismiss_popups() override { return false; }
    bool at_home() override { return true; }
    void donate(const cv::Mat&) override { core::stats::record_donation(2); }
    void walls() override { core::stats::record_wall(); }
    double attack() override {
        core::stats::record_attack(30.0, 1000, 2000, 5, true);
        return 30.0;
    }
    void close_game() override {}
    void launch_game() override {}
    bool wait_for_home(const std::function<bool()>&) override { return true; }
};

void start_worker_then_exit(const std::filesystem::path& workdir) {
    // A worker reading a destroyed path would write under a garbage name,
    // relative to the working folder.
    std::filesystem::current_path(workdir);
    // Installed for the rest of the process and never freed, like the
    // product's own clock.
    core::clock::install(new core::clock::VirtualClock());
    config::cfg.IDLE_LOOP_DELAY = 0.0;
    auto* runner = new core::BotRunner(std::make_shared<BusyOps>(), [](const core::Status&) {},
                                       [](const std::string&) {});
    runner->start();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (runner->cycle() < 20 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (!runner->is_running()) std::_Exit(3);
    std::exit(0);  // runs the static destructors while the worker runs
}

TEST(RunnerExitTest, ProcessEndsCleanlyWhileTheWorkerRuns) {
    test_support::TempDataDir dir;
    std::filesystem::create_directory(dir / "workdir");
    for (int i = 0; i < 5; ++i) {
        EXPECT_EXIT(start_worker_then_exit(dir / "workdir"), ::testing::ExitedWithCode(0), "");
    }

    EXPECT_TRUE(std::filesystem::is_empty(dir / "workdir"));
    // Only the program's own files, and at most the temporary of a stats.json
    // replace cut short by the exit.
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        const std::string name = entry.path().filename().string();
        const bool known = name == "workdir" || name == "logs" || name == "kelvaro.log" ||
                           name == "history.json" || name.rfind("stats.json", 0) == 0;
        EXPECT_TRUE(known) << name;
    }
    EXPECT_TRUE(std::filesystem::exists(dir / "kelvaro.log"));
}

}  // namespace
