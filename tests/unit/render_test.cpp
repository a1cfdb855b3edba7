// The simulated game's drawing: frames, noise, the loot digits, the red line
// and grass around bases, the colours the wall task reads, the pulsing
// Attack! button, and the shipped templates made again from the drawing.
#include <gtest/gtest.h>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <filesystem>
#include <map>
#include <random>

#include "core/image_files.h"
#include "config/config.h"
#include "core/redline.h"
#include "core/vision.h"
#include "sim/layout.h"
#include "sim/recent.h"
#include "sim/render.h"
#include "support/resources.h"
#include "support/temp_dir.h"

namespace {

// The drawing's caches keep the latest values by use; one with a byte budget
// keeps its newest `least` whatever their size and no more bytes past them,
// so large windows' battlefields do not pile up a frame's worth each.
TEST(RecentValues, KeepTheLatestByUseWithinTheirCountAndByteBudget) {
    struct Case {
        std::vector<int> sizes;  // bytes of the values made, in order
        std::size_t most, least, budget;
        std::vector<int> kept;  // which of them are still kept, newest first
    };
    // In the second case the newest two take 20 of the 25 bytes and a third would make 30, so it
    // goes. In the last, the three small values fit in 20 bytes until the 30 arrives; it is over
    // the budget alone, yet the newest value is kept.
    const Case cases[] = {
        {{10, 10, 10, 10}, 3, 0, 100, {3, 2, 1}},  // by count
        {{10, 10, 10, 10}, 6, 2, 25, {3, 2}},  // the budget takes over past the newest two
        {{40, 40, 40}, 6, 2, 25, {2, 1}},  // larger than the budget: the newest two still
        {{5, 5, 5, 30}, 6, 0, 20, {3}},  // a large newest pushes out the small ones, and stays
    };
    for (const Case& c : cases) {
        // Each value is its own size in bytes, so the cache's budget can be steered by the numbers
        // in the table.
        sim::Recent<int, int> recent(c.most, c.least, c.budget, [](const int& bytes) { return static_cast<std::size_t>(bytes); });
        int made = 0;
        // Keys are the positions in `sizes`. The maker runs only on a miss, so `made` counts the
        // misses.
        for (std::size_t i = 0; i < c.sizes.size(); ++i) recent.get(static_cast<int>(i), [&] { return ++made, c.sizes[i]; });
        // What is kept is the newest ones: asked for newest first, up to the
        // first that has to be made again.
        std::vector<int> kept;
        for (int key = static_cast<int>(c.sizes.size()) - 1; key >= 0; --key) {
            const int before = made;
            recent.get(key, [&] { return ++made, 0; });
            // A miss has just stored a new value and may have pushed out others, so nothing asked
            // for after it would tell what was kept before.
            if (made != before) break;
            kept.push_back(key);
        }
        EXPECT_EQ(kept, c.kept);
    }
}

using sim::GameState;
using sim::Screen;

const std::vector<cv::Size> kSizes{{1299, 731}, {1024, 576}, {1600, 900}, {1920, 1080}};

using test_support::shipped_resources;

// Returns a copy that a test may change freely. An unknown name fails the test without stopping
// it, and the caller goes on with a default state.
GameState sample(const std::string& name) {
    for (const auto& s : sim::sample_screens())
        if (s.name == name) return s.state;
    ADD_FAILURE() << "no sample screen " << name;
    return {};
}

// Both switches are on here; the frames without noise further down are drawn with both off. The
// seed picks the noise, so two seeds stand for two captures of one state.
cv::Mat draw(const GameState& st, cv::Size size, std::uint64_t seed = 1) {
    return sim::render(st, size, {true, true, seed});
}

// A scouting state of a random base: position, size, line, sides and loot
// all come from `seed`.
GameState scouting_of(std::uint64_t seed) {
    GameState st = sample("scouting");
    st.battle.base = sim::sample_base(seed);
    // The loot has a generator of its own, seeded from the same number, so a seed named in a
    // failure brings back both the base and its loot.
    std::mt19937_64 rng(seed * 31 + 7);
    auto pick = [&](long long lo, long long hi) { return std::uniform_int_distribution<long long>(lo, hi)(rng); };
    // Every length of number the game shows, not only the typical ones.
    const long long scales[] = {9, 99, 999, 9999, 99999, 999999, 1999999};
    // The inner pick chooses a limit and the outer one a number up to it, so short numbers come up
    // often; drawn evenly up to 1999999, only about one in twenty would have fewer than six
    // digits. Dark loot stops at the fifth limit, 99999. Braces evaluate from left to right, which
    // keeps the order of the draws fixed.
    st.battle.base.offered = {pick(0, scales[pick(0, 6)]), pick(0, scales[pick(0, 6)]), pick(0, scales[pick(0, 4)])};
    // The result's loot is drawn separately from the offer, so a reader handed the wrong one of
    // the two would show up.
    st.result.won = {pick(0, scales[pick(0, 6)]), pick(0, scales[pick(0, 6)]), pick(0, scales[pick(0, 4)])};
    return st;
}

class RenderTest : public ::testing::Test {
protected:
    // The configuration is shared by the whole process, so TearDown points it back at the current
    // directory for whichever test runs next.
    void SetUp() override { config::reset(shipped_resources(), shipped_resources()); }
    void TearDown() override { config::reset(".", "."); }
};

TEST_F(RenderTest, FramesAreDrawnAtTheClientSizeWithNoiseOfTheirOwn) {
    const GameState village = sample("village");
    for (const cv::Size size : {cv::Size(900, 506), cv::Size(1299, 731), cv::Size(2600, 1462), cv::Size(1200, 900)}) {
        const cv::Mat a = draw(village, size, 1);
        ASSERT_EQ(a.size(), size);
        ASSERT_EQ(a.type(), CV_8UC3);
        const cv::Mat b = draw(village, size, 2);
        // The L1 norm sums over all three channels, so this bound asks for a mean difference above
        // 0.5 / 3, about 0.17 levels a channel. With the upper bound below, the noise must lie
        // between 0.17 and 2.5 levels.
        EXPECT_GT(cv::norm(a, b, cv::NORM_L1), 0.5 * size.area()) << "two captures alike at " << size;
        const double mean_diff = cv::norm(a, b, cv::NORM_L1) / (3.0 * size.area());
        // Small enough for the wall task's still-list test (a mean below 3).
        EXPECT_LT(mean_diff, 2.5) << size;
    }
    // Without noise the same state draws the same frame.
    const cv::Mat still1 = sim::render(village, {1299, 731}, {false, false, 1});
    // The seeds differ on purpose: with the noise off, the seed must not reach the picture at all.
    const cv::Mat still2 = sim::render(village, {1299, 731}, {false, false, 2});
    EXPECT_EQ(cv::norm(still1, still2, cv::NORM_INF), 0.0);
}

TEST_F(RenderTest, AGameThatIsNotRunningDrawsBlack) {
    GameState st = sample("village");
    st.running = false;
    // countNonZero takes a single channel only, so the frame is viewed as one channel three times
    // as wide.
    EXPECT_EQ(cv::countNonZero(cv::Mat(draw(st, {1299, 731}).reshape(1))), 0);
    // A window without any area gives an empty image rather than an error.
    EXPECT_TRUE(sim::render(sample("village"), {0, 0}, {}).empty());
}

TEST_F(RenderTest, ShippedTemplatesAreMadeAgainPixelEqual) {
    test_support::TempDir dir;
    const std::vector<std::string> written = sim::cut_templates(dir.path());
    // The ten digit masks are written on top of the listed cuts.
    EXPECT_EQ(written.size(), sim::template_cuts().size() + 10);
    const std::filesystem::path shipped = shipped_resources() / "templates";
    for (const std::string& rel : written) {
        // Read unchanged, a file keeps its own channels, alpha and grey included; the default mode
        // would turn both sides into three-channel colour and hide a difference in type.
        const cv::Mat made = core::files::read_image(dir.path() / rel, cv::IMREAD_UNCHANGED);
        const cv::Mat ours = core::files::read_image(shipped / rel, cv::IMREAD_UNCHANGED);
        ASSERT_FALSE(ours.empty()) << rel << " is not shipped";
        // Size and type have to stop the test when they differ, because cv::norm throws on images
        // that do not match.
        ASSERT_EQ(made.size(), ours.size()) << rel;
        ASSERT_EQ(made.type(), ours.type()) << rel;
        EXPECT_EQ(cv::norm(made, ours, cv::NORM_INF), 0.0) << rel << " differs from the shipped one";
    }
    // Nothing stale is shipped beside them.
    std::size_t shipped_files = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(shipped))
        if (entry.is_regular_file()) ++shipped_files;
    // The loop has found each written file among the shipped ones, so equal counts leave no room
    // for an extra. Any regular file counts, not only images.
    EXPECT_EQ(shipped_files, written.size());
}

TEST_F(RenderTest, DigitMasksAreStrictMasksCutClosely) {
    test_support::TempDir dir;
    sim::cut_templates(dir.path());
    for (int d = 0; d <= 9; ++d) {
        const cv::Mat mask = core::files::read_image(dir.path() / "digits" / (std::to_string(d) + ".png"), cv::IMREAD_UNCHANGED);
        ASSERT_EQ(mask.type(), CV_8UC1) << d;
        // Each comparison gives 255 where it holds, so what remains marks the grey pixels, those
        // neither black nor white, which smoothed edges would leave.
        cv::Mat other = (mask != 0) & (mask != 255);
        EXPECT_EQ(cv::countNonZero(other), 0) << d;
        // Cut closely: every edge row and column holds some white.
        EXPECT_GT(cv::countNonZero(mask.row(0)), 0) << d;
        EXPECT_GT(cv::countNonZero(mask.row(mask.rows - 1)), 0) << d;
        EXPECT_GT(cv::countNonZero(mask.col(0)), 0) << d;
        EXPECT_GT(cv::countNonZero(mask.col(mask.cols - 1)), 0) << d;
    }
}

TEST_F(RenderTest, LootOfManyRandomBasesReadsExactly) {
    const auto& B = sim::layout::get().battle;
    const auto& R = sim::layout::get().result;
    auto read = [](const cv::Mat& frame, const config::RegionF& r) {
        // Regions are stored as fractions of the frame, and the same layout therefore serves every
        // size once scaled to pixels.
        const double w = frame.cols, h = frame.rows;
        return core::vision::read_digits(frame, {r.x1 * w, r.y1 * h, r.x2 * w, r.y2 * h});
    };
    for (const cv::Size size : kSizes) {
        for (std::uint64_t seed = 1; seed <= 12; ++seed) {
            // The width is mixed into the seed so that each size gets bases of its own: 129901 to
            // 129912 at 1299 wide, 102401 to 102412 at 1024.
            GameState st = scouting_of(seed + 100 * static_cast<std::uint64_t>(size.width));
            const sim::Loot offered = st.battle.base.offered;
            const cv::Mat scouting = draw(st, size, seed);
            EXPECT_EQ(read(scouting, B.loot[0]), offered.gold) << size << " seed " << seed;
            EXPECT_EQ(read(scouting, B.loot[1]), offered.elixir) << size << " seed " << seed;
            EXPECT_EQ(read(scouting, B.loot[2]), offered.dark) << size << " seed " << seed;
            // Only the screen changes; the loot won was already filled in with the state.
            st.screen = Screen::result;
            const cv::Mat result = draw(st, size, seed);
            EXPECT_EQ(read(result, R.loot[0]), st.result.won.gold) << size << " seed " << seed;
            EXPECT_EQ(read(result, R.loot[1]), st.result.won.elixir) << size << " seed " << seed;
            EXPECT_EQ(read(result, R.loot[2]), st.result.won.dark) << size << " seed " << seed;
        }
    }
}

TEST_F(RenderTest, RedLineShowsOnlyAMomentAfterTheBattleScreen) {
    for (const cv::Size size : kSizes) {
        GameState st = scouting_of(5);
        st.now = 10.0;
        st.battle.opened_at = 10.0;
        // The line is due 0.8 s after the battle opened. It must be missing at 10.0 and present at
        // exactly 10.8, so the bound belongs to the visible side.
        st.battle.red_line_at = 10.8;
        st.battle.zoom = 1.9;  // a battle opens zoomed in
        EXPECT_FALSE(core::redline::is_ready(draw(st, size))) << size;
        st.now = 10.8;
        EXPECT_TRUE(core::redline::is_ready(draw(st, size))) << size;
        // Readiness has to hold at both zooms: zoomed in, part of the line is off the frame, and
        // the red left in view must still suffice.
        st.battle.zoom = 1.0;
        EXPECT_TRUE(core::redline::is_ready(draw(st, size))) << size;
    }
}

TEST_F(RenderTest, BattlesOpenZoomedInWithTheLinePartlyOutside) {
    const cv::Size size{1299, 731};
    GameState st = scouting_of(9);
    st.battle.zoom = 1.9;
    int outside = 0;
    for (const cv::Point2d& p : st.battle.base.red_line) {
        // Screen positions come back as fractions of the frame, so anything below 0 or above 1 is
        // out of view.
        const cv::Point2d f = sim::to_screen(st.battle, p, size);
        outside += f.x < 0 || f.x > 1 || f.y < 0 || f.y > 1;
    }
    EXPECT_GT(outside, 0);
    // Some of the line must stay in view too; a zoom that lost all of it would pass the check
    // above.
    EXPECT_LT(outside, static_cast<int>(st.battle.base.red_line.size()));
}

TEST_F(RenderTest, DeployPerimeterOfZoomedOutBasesLiesOnGrassOutsideTheLine) {
    int typical = 0, bases = 0;
    for (const cv::Size size : kSizes) {
        for (std::uint64_t seed = 1; seed <= 10; ++seed) {
            GameState st = scouting_of(seed * 977 + static_cast<std::uint64_t>(size.width));
            st.screen = Screen::battle;
            st.battle.zoom = 1.0;
            const auto points = core::redline::deploy_perimeter(draw(st, size, seed));
            ++bases;
            // Without points the loop below would dereference an empty optional, so this has to
            // end the test.
            ASSERT_TRUE(points.has_value()) << size << " seed " << seed;
            for (const cv::Point& p : *points) {
                // Half a pixel is added to take the pixel's centre, not its corner, before the
                // point is turned into a fraction and carried back to the map. The check then asks
                // the base itself what lies there, independently of the colours drawn.
                const cv::Point2d map = sim::to_map(st.battle, {(p.x + 0.5) / size.width, (p.y + 0.5) / size.height}, size);
                EXPECT_EQ(sim::terrain_at(st.battle.base, map), sim::Terrain::grass)
                    << "point " << p << " at " << size << " seed " << seed;
            }
            // Bases with at most one side of forest or water are the typical ones.
            int closed = 0;
            // Each comparison adds 0 or 1, which counts the sides that are not grass.
            for (const sim::Terrain t : st.battle.base.side) closed += t != sim::Terrain::grass;
            if (closed <= 1) {
                EXPECT_GE(static_cast<long long>(points->size()), config::cfg.MIN_GRASS_POINTS.load()) << size << " seed " << seed;
                ++typical;
            }
        }
    }
    // The minimum number of points is only checked on typical bases, so enough of them must have
    // come up: of 40 bases, more than 13.
    EXPECT_GT(typical, bases / 3);
}

// The wall task reads colours at fixed places: the cost above an Upgrade
// button (red when the player cannot pay), the green Confirm, the red Town
// Hall note. The rules below are the wall task's own.
double red_cost_fraction(const cv::Mat& frame, cv::Point centre) {
    // The box is 92 by 38 pixels at every frame size, from 52 to 14 pixels above the button's
    // centre. Cutting it to the frame keeps the reads below inside the image.
    const cv::Rect box = cv::Rect(centre.x - 46, centre.y - 52, 92, 38) & cv::Rect(0, 0, frame.cols, frame.rows);
    int red = 0;
    for (int y = box.y; y < box.y + box.height; ++y)
        for (int x = box.x; x < box.x + box.width; ++x) {
            const cv::Vec3b p = frame.at<cv::Vec3b>(y, x);
            // The bytes widen to int before the subtraction, so a negative difference stays
            // negative. White text has no lead of red over the others and does not count.
            red += p[2] > 90 && p[2] - p[1] > 40 && p[2] - p[0] > 40;
        }
    return static_cast<double>(red) / box.area();
}

TEST_F(RenderTest, CostsTheWallTaskReadsAreRedExactlyWhenUnaffordable) {
    const auto& M = sim::layout::get().menu;
    auto centre = [](const sim::layout::Element& e, cv::Size size) {
        const cv::Rect r = sim::layout::rect(e, size);
        return cv::Point(r.x + r.width / 2, r.y + r.height / 2);
    };
    for (const cv::Size size : kSizes) {
        GameState st = sample("wall_menu");
        st.village.resources.gold = 2'000'000;
        st.village.resources.elixir = 900'000;
        // With 2,000,000 gold and 900,000 elixir, a cost of 7 can be paid with either, while
        // 1,600,000 is short in elixir alone. Gold must therefore never read red, and the same
        // frame shows both outcomes for the larger cost.
        for (const long long cost : {7LL, 1'600'000LL}) {
            st.village.upgrade_cost = cost;
            const cv::Mat frame = draw(st, size);
            EXPECT_LT(red_cost_fraction(frame, centre(M.upgrade_gold, size)), 0.1) << size << " cost " << cost;
            if (cost > st.village.resources.elixir)
                EXPECT_GE(red_cost_fraction(frame, centre(M.upgrade_elixir, size)), 0.1) << size << " cost " << cost;
            else
                EXPECT_LT(red_cost_fraction(frame, centre(M.upgrade_elixir, size)), 0.1) << size << " cost " << cost;
        }
    }
}

TEST_F(RenderTest, UpgradeDialogShowsTheGreenConfirmOrTheTownHallNote) {
    const auto& d = config::cfg;
    auto fraction = [](const cv::Mat& frame, const config::RegionF& r, auto&& test) {
        // The corners are truncated to whole pixels, and the second one is exclusive, so the box
        // stays within the frame for fractions up to 1.
        const cv::Rect box(cv::Point(static_cast<int>(r.x1 * frame.cols), static_cast<int>(r.y1 * frame.rows)),
                           cv::Point(static_cast<int>(r.x2 * frame.cols), static_cast<int>(r.y2 * frame.rows)));
        cv::Mat hsv;
        cv::cvtColor(frame(box), hsv, cv::COLOR_BGR2HSV);
        int hits = 0;
        // Each rule gets the pixel both in blue, green, red order and in HSV, and uses whichever
        // it needs.
        for (int y = 0; y < box.height; ++y)
            for (int x = 0; x < box.width; ++x) hits += test(frame(box).at<cv::Vec3b>(y, x), hsv.at<cv::Vec3b>(y, x));
        return static_cast<double>(hits) / box.area();
    };
    // OpenCV halves hue to fit a byte, so 35 to 85 stands for 70 to 170 degrees.
    auto green = [](cv::Vec3b, cv::Vec3b h) { return h[0] >= 35 && h[0] <= 85 && h[1] >= 80 && h[2] >= 80; };
    auto note_red = [](cv::Vec3b p, cv::Vec3b) { return p[2] > 120 && p[2] - p[1] > 50 && p[2] - p[0] > 50; };
    const config::RegionF note{0.47, 0.68, 0.75, 0.78};
    for (const cv::Size size : kSizes) {
        const cv::Mat open = draw(sample("upgrade_dialog"), size);
        EXPECT_GT(fraction(open, d.WALL_CONFIRM_REGION_F, green), d.WALL_CONFIRM_GREEN_MIN.load()) << size;
        EXPECT_LE(fraction(open, note, note_red), 0.35) << size;
        // The maxed dialog must fail the green test and pass the note test, the reverse of the
        // open one, so neither mark can be taken for the other.
        const cv::Mat maxed = draw(sample("upgrade_dialog_maxed"), size);
        EXPECT_LE(fraction(maxed, d.WALL_CONFIRM_REGION_F, green), d.WALL_CONFIRM_GREEN_MIN.load()) << size;
        EXPECT_GT(fraction(maxed, note, note_red), 0.35) << size;
    }
}

TEST_F(RenderTest, TroopSlotsReadColouredUntilSpent) {
    const auto& d = config::cfg;
    auto saturation = [&](const cv::Mat& frame, double fx) {
        const int cx = static_cast<int>(fx * frame.cols);
        // The icon's half-width follows the frame but never drops below 6 pixels, which keeps
        // enough of them for a steady mean.
        const int half = std::max(6, static_cast<int>(d.SLOT_ICON_HALF_WF.load() * frame.cols));
        const cv::Rect box(cv::Point(cx - half, static_cast<int>(d.SLOT_ICON_Y1F.load() * frame.rows)),
                           cv::Point(cx + half, static_cast<int>(d.SLOT_ICON_Y2F.load() * frame.rows)));
        cv::Mat hsv;
        cv::cvtColor(frame(box), hsv, cv::COLOR_BGR2HSV);
        // Channel 1 of HSV is the saturation; a greyed icon pulls its mean down.
        return cv::mean(hsv)[1];
    };
    for (const cv::Size size : kSizes) {
        GameState st = sample("battle");
        const double full = saturation(draw(st, size), d.TROOP_SLOTS_XF.front());
        EXPECT_GE(full, d.SLOT_EMPTY_SAT.load()) << size;
        // The first troop slot position shows entry 1 of the bar, so this is the count that must
        // reach zero.
        st.battle.bar[1].count = 0;
        const double spent = saturation(draw(st, size), d.TROOP_SLOTS_XF.front());
        EXPECT_LT(spent, d.SLOT_EMPTY_SAT.load()) << size;
        // Passing the threshold is not enough: the spent icon must also lose at least 45% of its
        // colour, so the two readings stay well apart.
        EXPECT_LT(spent, 0.55 * full) << size;
        // An empty slot of the bar holds no unit either.
        EXPECT_LT(saturation(draw(st, size), 0.73), d.SLOT_EMPTY_SAT.load()) << size;
    }
}

TEST_F(RenderTest, AttackButtonPulsesBelowTheThresholdNowAndThen) {
    GameState st = sample("village");
    st.animate = true;
    int found = 0;
    const int frames = 20;
    for (int i = 0; i < frames; ++i) {
        // Dividing by frames - 1 makes the pulse run from 0 to 1 with both ends included, in steps
        // of 1/19.
        st.pulse = i / static_cast<double>(frames - 1);
        const cv::Mat frame = draw(st, {1299, 731}, static_cast<std::uint64_t>(i));
        found += static_cast<bool>(core::vision::find(frame, "attack_button.png", std::nullopt, config::cfg.HOME_ATTACK_ROI));
    }
    EXPECT_GT(found, frames / 2);
    // Between 11 and 19 of the 20 frames must match: the button is usually found, yet at least one
    // frame has to miss it.
    EXPECT_LT(found, frames);
}

}  // namespace
