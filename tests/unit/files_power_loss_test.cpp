// Power loss in the middle of every file the program writes. Each writer
// runs on a disk in memory that keeps written-but-unsynced data apart
// (support/power_loss_disk.h); the power goes after each one of its calls in
// turn, and the next start meets the disk with the unsynced writes kept,
// dropped or torn and with each prefix of the unsynced folder changes. Every
// time, each file the writer replaces is its old version or its new one,
// never cut or empty; the history holds every session written before; the
// log keeps every earlier line whole; and the next save leaves no
// temporary file behind.
#include <gtest/gtest.h>

#include <opencv2/core.hpp>

#include <functional>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "calibrate/calibrate.h"
#include "config/config.h"
#include "core/clock.h"
#include "core/disk.h"
#include "core/files.h"
#include "core/history.h"
#include "core/log.h"
#include "core/settings.h"
#include "core/stats.h"
#include "support/calibration.h"
#include "support/power_loss_disk.h"

namespace {

namespace fs = std::filesystem;
using test_support::PowerLossDisk;

struct Writer {
    const char* name;
    std::vector<fs::path> files;   // what it writes, under the data folder
    std::function<void()> before;   // the old version, written whole
    std::function<void()> prepare;  // what the new version holds, in memory only
    std::function<void()> write;    // the new one: the write the power cuts
    bool appends = false;           // the log: appended to, not replaced
};

using Contents = std::map<fs::path, std::optional<std::string>>;

Contents contents_of(const PowerLossDisk& disk, const std::vector<fs::path>& files) {
    Contents out;
    for (const fs::path& f : files) out[f] = disk.content(f);
    return out;
}

std::string shown(const std::optional<std::string>& text) {
    return text ? "\"" + text->substr(0, 80) + "\" (" + std::to_string(text->size()) + " bytes)" : "(missing)";
}

class PowerLoss : public test_support::CalibrationFixture {
protected:
    core::clock::ScopedVirtualClock clock_;

    fs::path in_data(const fs::path& relative) const { return data.path() / relative; }

    // The writers, each with its old and its new version.
    std::vector<Writer> writers() {
        const fs::path set = calibrate::set_dir({1366, 768});
        cv::Mat frame(768, 1366, CV_8UC3);
        cv::randu(frame, 0, 256);
        return {
            {"settings", {in_data("settings.json")},
             [] {
                 config::cfg.ATTACK_WAIT_MIN = 11.0;
                 core::settings::save();
             },
             [] {},
             [] {
                 config::cfg.ATTACK_WAIT_MIN = 17.0;
                 core::settings::save();
             }},
            {"stats", {config::as_path(config::cfg.STATS_FILE)},
             [] { core::stats::start_session(); },
             [] { core::stats::record_wall(3); },
             [] { core::stats::save(); }},
            {"history", {config::as_path(config::cfg.HISTORY_FILE)},
             [] {
                 core::stats::append_history({"01/12/2026 10:00", 12.5, {.attacks = 4}});
                 core::stats::append_history({"02/12/2026 10:00", 30.0, {.attacks = 9}});
             },
             [] {},
             [] { core::stats::append_history({"03/12/2026 10:00", 45.0, {.attacks = 2, .walls_upgraded = 1}}); }},
            {"log", {config::as_path(config::cfg.LOG_FILE)},
             [] { core::stats::log("[OK] primeira linha"); },
             [] {},
             [] { core::stats::log("[OK] segunda linha, a que a queda corta"); },
             true},
            {"template", {set / "attack_button.png"},
             [frame] { calibrate::save_box(frame, "attack_button.png", {10, 10, 60, 40}, calibrate::set_dir({1366, 768})); },
             [] {},
             [frame] { calibrate::save_box(frame, "attack_button.png", {200, 100, 90, 50}, calibrate::set_dir({1366, 768})); }},
            {"digit masks", {set / "digits" / "8.png", set / "digits" / "9.png", set / "digits" / "0.png"},
             [] {},
             [] {},
             [this] {
                 std::string why;
                 calibrate::cut_digits(digits_frame(), config::cfg.LOOT_REGION_ELIXIR, 890,
                                       calibrate::set_dir({1366, 768}), why);
             }},
        };
    }

    const cv::Mat& digits_frame() {
        if (digits_frame_.empty()) {
            sim::GameState st = test_support::sample("scouting");
            st.battle.base.offered = {1234567, 890, 5432};
            digits_frame_ = test_support::draw_in_play(st, {1366, 768}, 9);
        }
        return digits_frame_;
    }

    // Every file old or new; the log its old lines whole and at most the new
    // line, cut or whole, after them.
    static void expect_old_or_new(const Writer& w, const Contents& old, const Contents& fresh, const Contents& found) {
        for (const auto& [file, text] : found) {
            if (w.appends) {
                const std::string before = old.at(file).value_or("");
                const std::string after = fresh.at(file).value_or("");
                const std::string now = text.value_or("");
                EXPECT_EQ(now.compare(0, before.size(), before), 0) << "an earlier line lost: " << shown(text);
                EXPECT_EQ(after.compare(0, now.size(), now), 0) << "not a prefix of the new log: " << shown(text);
                continue;
            }
            EXPECT_TRUE(text == old.at(file) || text == fresh.at(file))
                << file.filename() << ": " << shown(text) << ", neither the old " << shown(old.at(file))
                << " nor the new " << shown(fresh.at(file));
        }
    }

    static void expect_no_temporary(PowerLossDisk& disk, const std::vector<fs::path>& files) {
        for (const fs::path& f : files)
            for (const std::string& name : disk.names(f.parent_path()))
                EXPECT_EQ(name.find(".tmp"), std::string::npos) << "left behind: " << name;
    }

private:
    cv::Mat digits_frame_;
};

TEST_F(PowerLoss, EveryWriterLeavesTheOldFileOrTheNewAfterALossAtEveryCall) {
    std::mt19937_64 random(23);
    for (const Writer& w : writers()) {
        SCOPED_TRACE(w.name);
        PowerLossDisk start;
        {
            core::files::ScopedDisk installed(start);
            start.make_folders(data.path());
            start.make_folders(calibrate::set_dir({1366, 768}) / "digits");
            w.before();
        }
        // The old version on the disk, as written long ago.
        start.restart({PowerLossDisk::Data::kept, start.unsynced_folder_changes()}, random);
        {
            PowerLossDisk scratch;
            core::files::ScopedDisk installed(scratch);
            w.prepare();
        }
        const Contents old = contents_of(start, w.files);

        PowerLossDisk whole = start;  // the write uncut: its calls and its result
        {
            core::files::ScopedDisk installed(whole);
            w.write();
        }
        const long long calls = whole.calls();
        const Contents fresh = contents_of(whole, w.files);
        ASSERT_GT(calls, 0);
        ASSERT_NE(old, fresh) << "the write changes nothing";

        int losses = 0;
        for (long long n = 1; n <= calls; ++n) {
            PowerLossDisk cut = start;
            cut.lose_power_after(n);
            {
                core::files::ScopedDisk installed(cut);
                w.write();
            }
            for (const auto data : {PowerLossDisk::Data::kept, PowerLossDisk::Data::dropped, PowerLossDisk::Data::torn}) {
                for (std::size_t changes = 0; changes <= cut.unsynced_folder_changes(); ++changes) {
                    SCOPED_TRACE("power lost after call " + std::to_string(n) + " of " + std::to_string(calls) +
                                 ", data " + std::to_string(static_cast<int>(data)) + ", folder changes kept " +
                                 std::to_string(changes));
                    PowerLossDisk after = cut;
                    after.restart({data, changes}, random);
                    expect_old_or_new(w, old, fresh, contents_of(after, w.files));
                    if (std::string(w.name) == "history") {
                        core::files::ScopedDisk installed(after);
                        const auto sessions = core::stats::load_history();
                        ASSERT_GE(sessions.size(), 2u);
                        EXPECT_EQ(sessions[0].date, "01/12/2026 10:00");
                        EXPECT_EQ(sessions[1].date, "02/12/2026 10:00");
                    }
                    {
                        core::files::ScopedDisk installed(after);
                        w.write();  // the next save
                    }
                    expect_no_temporary(after, w.files);
                    ++losses;
                    if (::testing::Test::HasFailure()) return;  // one story is enough to read
                }
            }
        }
        EXPECT_GE(losses, 3 * calls);
    }
}

// A history file the program cannot read is set aside before the new list
// replaces it: a loss at any call of that leaves the damaged bytes where
// they were (the next start sets them aside again) or in a file set aside,
// never gone, and history.json the damaged file, the new list or none.
TEST_F(PowerLoss, ADamagedHistorySetAsideSurvivesALossAtEveryCallOfIt) {
    std::mt19937_64 random(29);
    const fs::path history = config::as_path(config::cfg.HISTORY_FILE);
    const std::string damaged = "[{\"date\": \"01/12/2026 10:00\", \"attacks\": 4";
    PowerLossDisk start;
    {
        core::files::ScopedDisk installed(start);
        start.make_folders(data.path());
        ASSERT_TRUE(core::files::write_atomic(history, damaged));
    }
    start.restart({PowerLossDisk::Data::kept, start.unsynced_folder_changes()}, random);
    const auto append = [] { core::stats::append_history({"03/12/2026 10:00", 45.0, {.attacks = 2}}); };
    // Where the damaged bytes are, and whether the list holds the new session.
    const auto kept_aside = [&](PowerLossDisk& disk) {
        int copies = 0;
        for (const std::string& name : disk.names(history.parent_path()))
            if (name.rfind("history.json.damaged-", 0) == 0 && disk.content(history.parent_path() / name) == damaged)
                ++copies;
        return copies;
    };
    PowerLossDisk whole = start;
    {
        core::files::ScopedDisk installed(whole);
        append();
    }
    ASSERT_EQ(kept_aside(whole), 1);
    const std::optional<std::string> fresh = whole.content(history);
    ASSERT_TRUE(fresh && *fresh != damaged);
    for (long long n = 1; n <= whole.calls(); ++n) {
        PowerLossDisk cut = start;
        cut.lose_power_after(n);
        {
            core::files::ScopedDisk installed(cut);
            append();
        }
        for (const auto data : {PowerLossDisk::Data::kept, PowerLossDisk::Data::dropped, PowerLossDisk::Data::torn}) {
            for (std::size_t changes = 0; changes <= cut.unsynced_folder_changes(); ++changes) {
                SCOPED_TRACE("power lost after call " + std::to_string(n) + " of " + std::to_string(whole.calls()) +
                             ", data " + std::to_string(static_cast<int>(data)) + ", folder changes kept " +
                             std::to_string(changes));
                PowerLossDisk after = cut;
                after.restart({data, changes}, random);
                const std::optional<std::string> now = after.content(history);
                const int aside = kept_aside(after);
                // A rename cut by the loss may leave both names (as a
                // journal may): the bytes are then set aside twice, which
                // loses nothing.
                if (now != damaged) {
                    EXPECT_TRUE(!now || now == fresh) << "history.json: " << shown(now);
                    EXPECT_GE(aside, 1) << "the damaged bytes lost";
                }
                {
                    core::files::ScopedDisk installed(after);
                    append();  // the next session's end
                    EXPECT_GE(kept_aside(after), 1);
                    const auto sessions = core::stats::load_history();
                    ASSERT_FALSE(sessions.empty());
                    EXPECT_EQ(sessions.back().date, "03/12/2026 10:00");
                }
                if (::testing::Test::HasFailure()) return;
            }
        }
    }
}

}  // namespace
