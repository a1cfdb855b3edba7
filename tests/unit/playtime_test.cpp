/*
 * Checks the daily play window, from "HH:MM" text to a minute of the day, then to whether that
 * minute lies in a window and how many seconds remain until it opens. The window arithmetic runs
 * on plain numbers, while the later tests go through the global settings, the process's time zone
 * and a virtual clock.
 */
#include "core/playtime.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "config/config.h"
#include "core/clock.h"
#include "support/temp_dir.h"

namespace {

namespace playtime = core::playtime;

TEST(PlaytimeTest, ClockTimesReadOnlyAsTwoDigitHoursAndMinutes) {
    // A time is hours times 60 plus minutes, so 08:30 gives 510; a missing zero or a trailing
    // space gives no value.
    const std::pair<const char*, std::optional<int>> cases[] = {
        {"00:00", 0},          {"08:30", 510},        {"23:59", 1439},       {"24:00", std::nullopt},
        {"12:60", std::nullopt}, {"8:30", std::nullopt}, {"08:30 ", std::nullopt}, {"08h30", std::nullopt},
        {"", std::nullopt},    {"-1:00", std::nullopt},
    };
    for (const auto& [text, minute] : cases) EXPECT_EQ(playtime::minute_of_day(text), minute) << text;
}

TEST(PlaytimeTest, InsideAndTheWaitToTheNextStart) {
    const struct {
        playtime::Window window;
        double minute;
        bool inside;
        // The wait is in seconds although windows are in minutes: closed at 1380, 60 minutes to
        // midnight plus 480 make 32400 s.
        double wait_s;
    } cases[] = {
        // A day window: the start is in, the end is out.
        {{480, 1380}, 480.0, true, 0},
        {{480, 1380}, 1379.99, true, 0},
        {{480, 1380}, 1380.0, false, (1440 - 1380 + 480) * 60.0},
        {{480, 1380}, 479.5, false, 30.0},
        {{480, 1380}, 0.0, false, 480 * 60.0},
        // Across midnight: 22:00 to 02:00.
        {{1320, 120}, 1439.0, true, 0},
        {{1320, 120}, 60.0, true, 0},
        {{1320, 120}, 120.0, false, 1200 * 60.0},
        {{1320, 120}, 1319.0, false, 60.0},
        // The same start and end: the whole day.
        {{600, 600}, 0.0, true, 0},
        {{600, 600}, 1200.0, true, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.window.start << "-" << c.window.end << " at " << c.minute);
        EXPECT_EQ(playtime::inside(c.window, c.minute), c.inside);
        EXPECT_NEAR(playtime::seconds_until_open(c.window, c.minute), c.wait_s, 1e-6);
    }
}

TEST(PlaytimeTest, TheSettingsWindowIsOffByDefaultAndWhenATimeDoesNotRead) {
    test_support::TempDataDir dir;
    EXPECT_FALSE(playtime::configured());
    config::cfg.PLAY_HOURS_ENABLED = true;
    ASSERT_TRUE(playtime::configured());
    EXPECT_EQ(playtime::configured()->start, 8 * 60);
    EXPECT_EQ(playtime::configured()->end, 23 * 60);
    // One unreadable time turns the whole window off, though the setting stays enabled.
    config::cfg.PLAY_END.store("25:00");
    EXPECT_FALSE(playtime::configured());
}

TEST(PlaytimeTest, LocalMinuteFollowsTheClocksWallTime) {
    setenv("TZ", "UTC", 1);
    // The C library takes up the changed TZ here, before any local time is read.
    tzset();
    core::clock::ScopedVirtualClock clock(1.7e9);  // 22:13:20 UTC
    EXPECT_NEAR(playtime::local_minute_now(), 22 * 60 + 13 + 20 / 60.0, 1e-9);
    // 22:13:20 becomes 00:13:20, so the minute starts again from zero instead of passing 1440.
    clock.clock().advance(2 * 3600.0);  // past midnight
    EXPECT_NEAR(playtime::local_minute_now(), 13 + 20 / 60.0, 1e-9);
    EXPECT_EQ(playtime::clock_text(0), "00:00");
    EXPECT_EQ(playtime::clock_text(1439), "23:59");
}

}  // namespace
