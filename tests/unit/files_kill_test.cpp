// Every writer of the program's files killed (SIGKILL) at random moments of
// its write, in a child process, a thousand times: after each kill the next
// start finds every file whole (never cut or empty), the history with every
// session it held before, and the next save leaves no temporary behind.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <opencv2/core.hpp>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "calibrate/calibrate.h"
#include "config/config.h"
#include "core/files.h"
#include "core/history.h"
#include "core/image_files.h"
#include "core/log.h"
#include "core/settings.h"
#include "core/stats.h"
#include "support/calibration.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int KILLS = 1000;

bool json_whole(const std::string& text) { return !text.empty() && nlohmann::json::accept(text); }
bool png_whole(const std::string& text) {
    return !core::files::decode_image(text, cv::IMREAD_UNCHANGED).empty();
}
// The log's line: its time stamp ("[HH:MM:SS] ", any digits) and its text.
constexpr std::string_view LOG_TEXT = "[OK] uma linha do log que o kill pode cortar no meio, se puder";
bool log_line(std::string_view line, bool whole) {
    const std::string pattern = "[00:00:00] " + std::string(LOG_TEXT);
    if (line.size() > pattern.size() || (whole && line.size() != pattern.size())) return false;
    for (std::size_t i = 0; i < line.size(); ++i)
        if (pattern[i] == '0' ? !std::isdigit(static_cast<unsigned char>(line[i])) : line[i] != pattern[i]) return false;
    return true;
}
// Every line a log line, whole or cut by a kill (the cut one never running
// into the next), and the last one cut or whole.
bool lines_whole(const std::string& text) {
    std::size_t from = 0;
    for (std::size_t end; (end = text.find('\n', from)) != std::string::npos; from = end + 1)
        if (!log_line(std::string_view(text).substr(from, end - from), false)) return false;
    return log_line(std::string_view(text).substr(from), false);
}

struct Writer {
    const char* name;
    std::vector<fs::path> files;
    std::function<bool(const std::string&)> whole;
    std::function<void()> write;    // one save; the child repeats it until killed
    std::function<void()> tidy;     // the test's own tidying, before the first kill and after each
};

// The program's files in a folder of memory when there is one (/dev/shm):
// a kill loses nothing the system holds, so the flushes to the disk need not
// be waited for.
fs::path fast_folder() {
    std::error_code ec;
    const fs::path shm = "/dev/shm";
    if (fs::is_directory(shm, ec) && access(shm.c_str(), W_OK) == 0) return shm;
    return fs::temp_directory_path();
}

class Kill : public ::testing::Test {
protected:
    fs::path dir = fast_folder() / ("kelvaro-kill-" + std::to_string(getpid()));
    void SetUp() override {
        fs::create_directories(dir);
        config::reset(dir, test_support::shipped_resources());
    }
    void TearDown() override {
        config::reset(".", ".");
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }

    // Kills a child that repeats `w.write` at a random moment of a window
    // twice one write long, `KILLS` times, checking the files after each.
    void kill_repeatedly(const Writer& w, std::mt19937_64& random) {
        if (w.tidy) w.tidy();
        const auto begun = Clock::now();
        for (int i = 0; i < 5; ++i) w.write();
        const double one_write = std::chrono::duration<double>(Clock::now() - begun).count() / 5;
        std::uniform_real_distribution<double> moment(0, 2 * one_write);
        const std::size_t sessions_before = core::stats::load_history().size();
        for (int kill_no = 0; kill_no < KILLS; ++kill_no) {
            int ready[2];
            ASSERT_EQ(pipe(ready), 0);
            const pid_t child = fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                close(ready[0]);
                const int null = open("/dev/null", O_WRONLY);  // the log's lines, not the test's output
                dup2(null, STDOUT_FILENO);
                const char go = 1;
                if (write(ready[1], &go, 1) != 1) _exit(1);
                for (;;) w.write();
            }
            close(ready[1]);
            char go = 0;
            ASSERT_EQ(read(ready[0], &go, 1), 1);
            close(ready[0]);
            const auto until = Clock::now() + std::chrono::duration<double>(moment(random));
            while (Clock::now() < until) {
            }
            kill(child, SIGKILL);
            int status = 0;
            waitpid(child, &status, 0);
            ASSERT_TRUE(WIFSIGNALED(status)) << "the child ended by itself";
            for (const fs::path& f : w.files) {
                const auto text = core::files::read_all(f);
                ASSERT_TRUE(text && w.whole(*text))
                    << w.name << ", kill " << kill_no << ": " << f.filename() << " cut or missing ("
                    << (text ? std::to_string(text->size()) + " bytes" : "missing") << ")";
            }
            if (sessions_before > 0) {
                ASSERT_GE(core::stats::load_history().size(), std::min<std::size_t>(sessions_before, core::stats::HISTORY_LIMIT))
                    << "a session lost at kill " << kill_no;
            }
            if (w.tidy) w.tidy();
        }
        w.write();  // the next save
        for (const fs::path& f : w.files)
            for (const auto& e : fs::directory_iterator(f.parent_path()))
                EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << e.path();
    }
};

TEST_F(Kill, EveryWriterKilledMidWriteLeavesWholeFiles) {
    std::mt19937_64 random(23);
    const fs::path set = calibrate::set_dir({1366, 768});
    cv::Mat noise(768, 1366, CV_8UC3);
    cv::randu(noise, 0, 256);
    sim::GameState scouting = test_support::sample("scouting");
    scouting.battle.base.offered = {1234567, 890, 5432};
    const cv::Mat digits = test_support::draw_in_play(scouting, {1366, 768}, 9);
    int flip = 0;
    core::stats::append_history({"01/12/2026 10:00", 12.5, {.attacks = 4}});
    const Writer writers[] = {
        {"settings", {config::data_path("settings.json")}, json_whole,
         [&] {
             config::cfg.ATTACK_WAIT_MIN = (++flip % 2) ? 11.0 : 17.0;
             core::settings::save();
         },
         {}},
        {"stats", {config::as_path(config::cfg.STATS_FILE)}, json_whole,
         [] {
             core::stats::record_wall(1);
             core::stats::save();
         },
         {}},
        {"history", {config::as_path(config::cfg.HISTORY_FILE)}, json_whole,
         [] { core::stats::append_history({"03/12/2026 10:00", 45.0, {.attacks = 2}}); },
         {}},
        {"log", {config::as_path(config::cfg.LOG_FILE)}, lines_whole,
         [] { core::stats::log(LOG_TEXT); },
         [tidied = 0]() mutable {
             // Only this writer's lines (the others log too), and kept short:
             // the check reads the whole log after every kill.
             std::error_code ec;
             const fs::path log = config::as_path(config::cfg.LOG_FILE);
             if (tidied++ == 0 || (fs::file_size(log, ec) > 64 * 1024 && !ec)) std::ofstream(log, std::ios::trunc);
         }},
        {"template", {set / "attack_button.png"}, png_whole,
         [&] { calibrate::save_box(noise, "attack_button.png", {10 + (++flip % 2) * 100, 10, 60, 40}, set); },
         {}},
        {"digit masks", {set / "digits" / "8.png", set / "digits" / "9.png", set / "digits" / "0.png"}, png_whole,
         [&] {
             std::string why;
             calibrate::cut_digits(digits, config::cfg.LOOT_REGION_ELIXIR, 890, set, why);
         },
         {}},
    };
    for (const Writer& w : writers) {
        SCOPED_TRACE(w.name);
        kill_repeatedly(w, random);
        if (HasFatalFailure()) return;
    }
}

}  // namespace
