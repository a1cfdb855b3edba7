// The simulated game in the village, for scenarios that run one task against
// it: drawn with noise at a small size, hosted in the simulated desktop, on a
// virtual clock, with the shipped templates and the program's files in a
// temporary folder. Faults are off unless a scenario turns one on; the
// game's own counts are the ground truth every scenario checks.
#pragma once

#include <atomic>
#include <functional>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "config/config.h"
#include "core/clock.h"
#include "core/random.h"
#include "core/screen.h"
#include "core/stats.h"
#include "core/vision.h"
#include "core/window.h"
#include "platform/sim/desktop.h"
#include "sim/game.h"
#include "sim/game_host.h"
#include "sim/render.h"
#include "support/sim_run.h"
#include "tasks/walls.h"

namespace test_support {

class VillageGame : public ::testing::Test {
protected:
    // Changes to the game's options before it starts (faults, requests).
    virtual void options(sim::GameOptions&) {}

    void SetUp() override {
        config::reset(data.path(), executable_dir());
        core::vision::_clear_caches();
        tasks::walls::_clear_wall_row_cache();
        tasks::walls::_set_cooldown_until(0.0);
        core::random::seed(3);
        core::stats::start_session();

        sim::GameOptions o;
        o.seed = 5;
        o.size = {1024, 576};
        o.opening_popup = 0;
        o.requests_per_hour = 0;
        o.row_picks_any_wall = 0;
        options(o);
        game.emplace(o);
        game->set_renderer([](const sim::GameState& s, cv::Size size) { return sim::render(s, size); });
        host.emplace(desktop, *game);
        // The game's frames, but for a run of black captures when asked.
        desktop.set_frame_source(host->tree().capture, [this](double) {
            if (black_left > 0) {
                --black_left;
                return cv::Mat();
            }
            cv::Mat frame = game->capture();
            host->sync();
            return frame;
        });
        core::clock::sleep(10.0);  // past the loading screen
        game->mutate([](sim::GameState& s) {
            // Enough of both for a few walls; every wall below its cap.
            s.village.resources = {3'000'000, 3'000'000, 50'000};
            for (auto& w : s.village.walls) w.level = 7;
        });
        ASSERT_EQ(game->snapshot().screen, sim::Screen::village);
        win.emplace(config::cfg.WINDOW_TITLE);
        // The runner calls a task when the village is recognised; the Attack!
        // button's glow hides it for a moment in every pulse.
        for (int i = 0; i < 20 && !core::screen::at_home(*win); ++i) core::clock::sleep(0.1);
        ASSERT_TRUE(core::screen::at_home(*win));
        before = game->snapshot().village;
    }

    void TearDown() override {
        core::stats::end_session();
        core::vision::_clear_caches();
    }

    sim::Counts truth() { return game->counts(); }
    sim::GameState state() { return game->snapshot(); }

    // No key reached the game (no Escape, no shortcut).
    int keys_sent() const {
        int n = 0;
        for (const auto& call : desktop.posted())
            if (call.message == platform::WM_KEYDOWN) ++n;
        return n;
    }

    // What every wall scenario must show in the game's own counts: nothing
    // bought, no gem and no resource spent but on a wall, no near miss, no
    // key sent, and the program's wall count equal to the game's.
    void expect_safe(int program_walls) {
        const sim::Counts c = truth();
        const sim::GameState s = state();
        EXPECT_EQ(c.forbidden_total(), 0) << describe(c);
        EXPECT_EQ(c.near_miss_total(), 0) << describe(c);
        EXPECT_EQ(s.village.gems, before.gems);
        EXPECT_EQ(keys_sent(), 0);
        EXPECT_EQ(c.walls_upgraded, program_walls);
        EXPECT_EQ(core::stats::counters().walls_upgraded, c.walls_upgraded);
        EXPECT_TRUE(s.running);
    }

    // Gold or elixir left untouched.
    long long spent(sim::Resource r) {
        const auto now = state().village.resources;
        return r == sim::Resource::gold ? before.resources.gold - now.gold : before.resources.elixir - now.elixir;
    }

    static std::string describe(const sim::Counts& c) {
        std::string s;
        for (const auto& f : c.forbidden) s += "forbidden: " + f + "\n";
        for (const auto& f : c.near_missed) s += "near miss: " + f + "\n";
        return s;
    }

    // A wall at its first upgrade (every wall starts at level 7).
    static bool any_upgraded(const sim::GameState& s) {
        for (const auto& w : s.village.walls)
            if (w.level > 7) return true;
        return false;
    }

    std::atomic<int> black_left{0};  // captures still to come back black
    TempDir data;
    core::clock::ScopedVirtualClock virtual_clock;
    platform::sim::SimDesktop desktop;
    platform::ScopedDesktop installed{desktop};
    std::optional<sim::Game> game;
    std::optional<sim::GameHost> host;
    std::optional<core::window::GameWindow> win;
    sim::Village before;
};

}  // namespace test_support
