// The wall run against the simulated game: walls upgraded as the game counts
// them, the cap, the cool-down and the switches.
#include <gtest/gtest.h>

#include <chrono>

#include "support/village_game.h"
#include "tasks/walls.h"
#include "core/screen.h"
#include <opencv2/imgcodecs.hpp>

namespace {

using test_support::VillageGame;
namespace walls = tasks::walls;

class WallRun : public VillageGame {};

TEST_F(WallRun, UpgradesWallsUpToTheCapAndRecordsThem) {
    const auto t0 = std::chrono::steady_clock::now();
    cv::Mat f = win->grab();
    cv::imwrite("/tmp/walls_frame.png", f);
    std::printf("screen %s templates %s\n", sim::screen_name(state().screen), config::cfg.TEMPLATES_DIR.c_str());
    std::printf("frame %dx%d valid %d home %d fast %d clean %d\n", f.cols, f.rows, (int)win->is_valid(), (int)core::screen::at_home(*win, f), (int)walls::_home_fast(*win, f), (int)walls::_clean_home(*win, f));
    const int n = walls::run(*win, {}, 3);
    std::printf("real %.1f s\n", std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    EXPECT_EQ(n, 3);
    expect_safe(n);
    EXPECT_GT(spent(sim::Resource::gold), 0);
    EXPECT_EQ(spent(sim::Resource::elixir), 0);  // gold comes first and lasts
    EXPECT_EQ(state().screen, sim::Screen::village);
    EXPECT_EQ(walls::_cooldown_until(), 0.0);
}

}  // namespace
