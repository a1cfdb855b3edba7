// The bases the simulated game itself serves, as the program sees them in
// its captures: the loot on offer and won reads exactly, the red line shows
// only a moment after the scouting screen opens, and the deploy perimeter of
// a zoomed-out base lies on what the game's own map calls grass.
#include <gtest/gtest.h>

#include <filesystem>

#include "config/config.h"
#include "core/clock.h"
#include "core/redline.h"
#include "core/vision.h"
#include "platform/desktop.h"
#include "sim/game.h"
#include "sim/layout.h"
#include "sim/render.h"
#include "support/resources.h"

namespace {

using test_support::shipped_resources;

// The region is given as fractions of the frame, so one layout entry serves every window size: an
// x1 of 0.25 becomes pixel 256 in a frame 1024 wide.
int read(const cv::Mat& frame, const config::RegionF& r) {
    const double w = frame.cols, h = frame.rows;
    return core::vision::read_digits(frame, {r.x1 * w, r.y1 * h, r.x2 * w, r.y2 * h});
}

class GameBases : public ::testing::TestWithParam<cv::Size> {
protected:
    void SetUp() override {
        config::reset(shipped_resources(), shipped_resources());
        sim::GameOptions options;
        // The width goes into the seed, so each size plays its own repeatable run of bases: 1299
        // gives 5541.
        options.seed = 4242 + static_cast<std::uint64_t>(GetParam().width);
        options.size = GetParam();
        game_ = std::make_unique<sim::Game>(options);
        game_->set_renderer([](const sim::GameState& st, cv::Size size) { return sim::render(st, size); });
    }
    void TearDown() override { config::reset(".", "."); }

    void click(const sim::layout::Element& e) {
        const cv::Rect r = sim::layout::rect(e, GetParam());
        // Packed as Windows mouse messages carry a position, y in the high 16 bits and x in the
        // low: a rect at (100, 200) of 50 by 20 is clicked at x 125, y 210.
        const auto at = static_cast<platform::LParam>(((r.y + r.height / 2) << 16) | (r.x + r.width / 2));
        game_->post(platform::WM_LBUTTONDOWN, platform::MK_LBUTTON, at);
        game_->post(platform::WM_LBUTTONUP, 0, at);
    }

    // Lets simulated time pass until the game shows `screen` (at most a minute).
    bool wait_for(sim::Screen screen) {
        // 600 steps of 0.1 s make the minute; it is simulated time, so nothing really sleeps.
        for (int i = 0; i < 600; ++i) {
            if (game_->snapshot().screen == screen) return true;
            clock_.clock().advance(0.1);
        }
        return false;
    }

    // Declared before the game so that the virtual clock is in place first and outlives it:
    // members are destroyed in reverse order.
    core::clock::ScopedVirtualClock clock_;
    std::unique_ptr<sim::Game> game_;
};

TEST_P(GameBases, LootRedLineAndPerimeterOfTheGamesOwnBases) {
    const auto& L = sim::layout::get();
    game_->mutate([](sim::GameState& st) {
        st.running = true;
        st.overlays.clear();
        st.screen = sim::Screen::army;
        st.army_ready = true;
    });
    click(L.army.attack);
    int perimeters = 0;
    for (int base = 0; base < 8; ++base) {
        ASSERT_TRUE(wait_for(sim::Screen::scouting)) << "base " << base;
        const sim::GameState st = game_->snapshot();
        const cv::Mat opening = game_->capture();
        ASSERT_FALSE(opening.empty());
        // The wait polls in steps of 0.1 s and can notice the screen late, so the line is expected
        // absent only while its time is still ahead.
        if (st.now < st.battle.red_line_at) {
            EXPECT_FALSE(core::redline::is_ready(opening)) << "base " << base;
        }
        EXPECT_EQ(read(opening, L.battle.loot[0]), st.battle.base.offered.gold) << "base " << base;
        EXPECT_EQ(read(opening, L.battle.loot[1]), st.battle.base.offered.elixir) << "base " << base;
        EXPECT_EQ(read(opening, L.battle.loot[2]), st.battle.base.offered.dark) << "base " << base;

        // Clamped at zero so that a line already due never turns the clock back; with 0.7 s to go
        // the clock moves 0.75 s.
        clock_.clock().advance(std::max(0.0, st.battle.red_line_at - st.now) + 0.05);
        EXPECT_TRUE(core::redline::is_ready(game_->capture())) << "base " << base;

        // The widest view, as the program's zoom-out gives it.
        game_->mutate([](sim::GameState& s) { s.battle.zoom = s.battle.zoom_min; });
        // Taken again after the zoom change, because the mapping below must use the zoom the frame
        // was drawn at; st still holds the old one.
        const sim::GameState wide = game_->snapshot();
        const cv::Mat frame = game_->capture();
        const auto points = core::redline::deploy_perimeter(frame);
        // A base without a perimeter is tolerated here and only lowers the count checked after the
        // loop.
        if (points) {
            ++perimeters;
            for (const cv::Point& p : *points) {
                // The half pixel takes the centre of the pixel, not its corner, before scaling to
                // fractions.
                const cv::Point2d map = sim::to_map(wide.battle, {(p.x + 0.5) / frame.cols, (p.y + 0.5) / frame.rows}, frame.size());
                EXPECT_EQ(sim::terrain_at(wide.battle.base, map), sim::Terrain::grass) << "point " << p << " of base " << base;
            }
            int closed = 0;
            for (const sim::Terrain t : wide.battle.base.side) closed += t != sim::Terrain::grass;
            // With two or more sides not grass, a short perimeter is accepted, though its points
            // must still lie on grass.
            if (closed <= 1) {
                EXPECT_GE(static_cast<long long>(points->size()), config::cfg.MIN_GRASS_POINTS.load()) << "base " << base;
            }
        }
        click(L.battle.next);
        // Gives the game time to act on the click, since wait_for returns at once if scouting is
        // still showing.
        clock_.clock().advance(0.2);
    }
    // Of the eight bases, at most two may yield no perimeter; otherwise the grass checks could
    // pass by never running.
    EXPECT_GE(perimeters, 6);
}

INSTANTIATE_TEST_SUITE_P(Sizes, GameBases,
                         ::testing::Values(cv::Size(1299, 731), cv::Size(1024, 576), cv::Size(1600, 900),
                                           cv::Size(1920, 1080)),
                         [](const auto& info) {
                             return std::to_string(info.param.width) + "x" + std::to_string(info.param.height);
                         });

}  // namespace
