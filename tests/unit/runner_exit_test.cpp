// Ending the process while the worker runs must not crash it: the worker is
// never waited for and goes on touching the log, the statistics, the
// configuration, the template and digit caches, the fast-matching cache, the
// random engine and the desktop while static objects are being destroyed.
#include "core/image_files.h"
#include "core/runner.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include <opencv2/imgproc.hpp>

#include "bot/tasks.h"
#include "config/config.h"
#include "core/clock.h"
#include "core/random.h"
#include "core/stats.h"
#include "core/vision.h"
#include "platform/desktop.h"
#include "support/temp_dir.h"

namespace {

// Whole-frame searches begun and ended by the worker.
std::atomic<int> searches_begun{0};
std::atomic<int> searches_ended{0};

// A game where every step logs and records, as fast as the virtual clock
// lets it, and the pop-up check searches a whole frame, reads a number and
// asks the desktop: the worker is busy, most of the time inside a search, at
// the moment the process ends.
class BusyOps : public core::CycleOps {
public:
    BusyOps() {
        cv::RNG rng(7);
        rng.fill(frame_, cv::RNG::UNIFORM, 0, 256);
    }
    bool open_window() override { return true; }
    config::SizeI window_size() override { return {1299, 731}; }
    cv::Mat grab() override { return cv::Mat(4, 4, CV_8UC3, cv::Scalar(1, 2, 3)); }
    bool cancel_quit_dialog() override { return false; }
    bool reconnect() override { return true; }
    bool in_battle() override { return false; }
    bool dismiss_popups() override {
        ++searches_begun;
        const bool found = static_cast<bool>(core::vision::find(frame_, "popup.png"));
        ++searches_ended;
        core::vision::read_digits(frame_, {10, 10, 200, 40});
        core::random::uniform(0.0, 1.0);
        platform::desktop().is_window(1);
        return found && false;
    }
    bool at_home() override { return true; }
    void close_game() override {}
    void launch_game() override {}
    bool wait_for_home(const std::function<bool()>&) override { return true; }

private:
    cv::Mat frame_{731, 1299, CV_8UC3};
};

void start_worker_then_exit(const std::filesystem::path& workdir) {
    // A worker reading a destroyed path would write under a garbage name,
    // relative to the working folder.
    std::filesystem::current_path(workdir);
    // Installed for the rest of the process and never freed, like the
    // product's own clock.
    core::clock::install(new core::clock::VirtualClock());
    config::cfg.IDLE_LOOP_DELAY = 0.0;
    // Every task records, the attack's row logs its line.
    bot::TaskRuns runs;
    runs.donate = [] { core::stats::record_donation(2); };
    runs.walls = [] { core::stats::record_wall(); };
    runs.attack = [] {
        core::stats::record_attack(30.0, 1000, 2000, 5, true);
        return 30.0;
    };
    auto* runner = new core::BotRunner(std::make_shared<BusyOps>(), bot::cycle_tasks(std::move(runs)),
                                       [](const core::Status&) {},
                                       [](const std::string&) {});
    runner->start();
    // A few passes done, then the moment a search has begun and not ended.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    bool mid_search = false;
    while (!mid_search && std::chrono::steady_clock::now() < deadline) {
        const int ended = searches_ended;
        mid_search = ended >= 3 && searches_begun > ended;
    }
    if (!runner->is_running() || !mid_search) std::_Exit(3);
    std::exit(0);  // runs the static destructors while the worker searches
}

TEST(RunnerExitTest, ProcessEndsCleanlyWhileTheWorkerRuns) {
    test_support::TempDataDir dir;
    std::filesystem::create_directory(dir / "workdir");
    // A template to search for and digit masks to read with.
    std::filesystem::create_directories(dir / "templates" / "digits");
    cv::Mat patch(30, 40, CV_8UC3);
    cv::RNG(3).fill(patch, cv::RNG::UNIFORM, 0, 256);
    core::files::write_image(dir / "templates" / "popup.png", patch);
    for (int digit = 0; digit <= 9; ++digit) {
        cv::Mat mask(14, 9, CV_8UC1, cv::Scalar(0));
        cv::rectangle(mask, cv::Rect(digit % 3, 1, 5, 12), cv::Scalar(255), cv::FILLED);
        core::files::write_image(dir / "templates" / "digits" / (std::to_string(digit) + ".png"), mask);
    }
    for (int i = 0; i < 5; ++i) {
        EXPECT_EXIT(start_worker_then_exit(dir / "workdir"), ::testing::ExitedWithCode(0), "");
    }

    EXPECT_TRUE(std::filesystem::is_empty(dir / "workdir"));
    // Only the program's own files, and at most the temporary of a stats.json
    // replace cut short by the exit.
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        const std::string name = entry.path().filename().string();
        const bool known = name == "workdir" || name == "templates" || name == "logs" || name == "kelvaro.log" ||
                           name == "history.json" || name.rfind("stats.json", 0) == 0;
        EXPECT_TRUE(known) << name;
    }
    EXPECT_TRUE(std::filesystem::exists(dir / "kelvaro.log"));
}

}  // namespace
