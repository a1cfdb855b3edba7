// Troop deployment's rules on scripted frames: the grass test, the slot
// saturation crop, the whole-bar positions, the order of the deploy points,
// and the rules that end the sweeps of both modes. Frames are grey noise with
// the battle controls, the slot icons and patches of grass painted where a
// case wants them, in a simulated desktop under a virtual clock.
#include "core/image_files.h"
#include "tasks/attack_deploy.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>

#include <fmt/format.h>
#include <opencv2/imgproc.hpp>

#include "config/config.h"
#include "core/clock.h"
#include "core/log.h"
#include "core/redline.h"
#include "core/vision.h"
#include "core/window.h"
#include "platform/sim/desktop.h"
#include "support/temp_dir.h"

namespace {

namespace attack = tasks::attack;
using config::cfg;

const cv::Size SIZE{640, 360};
const cv::Point CONTROLS_AT{10, 270};  // the battle button, in the corner the quick look searches

// What a scripted frame shows.
struct Look {
    bool black = false;
    bool battle = true;
    std::map<double, double> slots{};  // bar fraction -> icon saturation
    std::vector<cv::Rect> grass{};
};

// A colour of hue 100 and value 200 whose saturation is `sat`.
cv::Vec3b colour_of_saturation(double sat) {
    cv::Mat hsv(1, 1, CV_8UC3, cv::Scalar(100, sat, 200)), bgr;
    cv::cvtColor(hsv, bgr, cv::COLOR_HSV2BGR);
    return bgr.at<cv::Vec3b>(0, 0);
}

// The saturation the slot crop reads for that colour.
double saturation_read(double sat) {
    cv::Mat bgr(1, 1, CV_8UC3, cv::Scalar(colour_of_saturation(sat))), hsv;
    cv::cvtColor(bgr, hsv, cv::COLOR_BGR2HSV);
    return hsv.at<cv::Vec3b>(0, 0)[1];
}

// The slot icon crop of the Part at fraction fx of a frame of `size`.
cv::Rect slot_crop(double fx, cv::Size size) {
    const int cx = static_cast<int>(fx * size.width);
    const int half = std::max(6, static_cast<int>(cfg.SLOT_ICON_HALF_WF.load() * size.width));
    const int y1 = static_cast<int>(cfg.SLOT_ICON_Y1F.load() * size.height);
    const int y2 = static_cast<int>(cfg.SLOT_ICON_Y2F.load() * size.height);
    return cv::Rect(cv::Point(cx - half, y1), cv::Point(cx + half, y2)) & cv::Rect(0, 0, size.width, size.height);
}

class Deploy : public ::testing::Test {
protected:
    void SetUp() override {
        cfg.CALIBRATION_SIZE = {SIZE.width, SIZE.height};
        cfg.CLICK_JITTER_PX = 0;
        core::vision::_clear_caches();
        core::stats::_clear_listeners();
        core::stats::add_listener([this](const std::string& line) { log_lines.push_back(line); });
        std::filesystem::create_directories(data / "templates");
        cv::RNG rng(7);
        controls = cv::Mat(12, 16, CV_8UC3);
        rng.fill(controls, cv::RNG::UNIFORM, 0, 256);
        core::files::write_image(data / "templates" / "surrender_button.png", controls);
        cv::Mat other(12, 16, CV_8UC3);
        rng.fill(other, cv::RNG::UNIFORM, 0, 256);
        core::files::write_image(data / "templates" / "end_battle.png", other);
        // Grey noise: no saturation and no grass anywhere.
        cv::Mat grey(SIZE, CV_8UC1);
        rng.fill(grey, cv::RNG::UNIFORM, 60, 180);
        cv::cvtColor(grey, background, cv::COLOR_GRAY2BGR);

        tree = desktop.add_game_tree("Clash of Clans", SIZE);
        desktop.set_frame_source(tree.capture, [this](double) {
            const Look look = script ? script() : Look{};
            return look.black ? cv::Mat() : draw(look);
        });
        desktop.set_message_sink(tree.input, [this](const platform::sim::PostedMessage& m) {
            if (m.message != platform::WM_LBUTTONDOWN) return;
            const int y = static_cast<int>((m.lparam >> 16) & 0xFFFF);
            ++(y >= 0.88 * SIZE.height ? bar_presses : map_presses);
        });
        win.emplace("Clash of Clans");
    }
    void forget_input() {
        desktop.clear_calls();
        bar_presses = map_presses = 0;
    }
    void TearDown() override {
        core::stats::_clear_listeners();
        core::vision::_clear_caches();
    }

    cv::Mat draw(const Look& look) const {
        cv::Mat frame = background.clone();
        if (look.battle) controls.copyTo(frame(cv::Rect(CONTROLS_AT, controls.size())));
        for (const auto& [fx, sat] : look.slots) frame(slot_crop(fx, SIZE)).setTo(cv::Scalar(colour_of_saturation(sat)));
        for (const cv::Rect& r : look.grass) frame(r).setTo(cv::Scalar(0, 200, 0));
        return frame;
    }

    // Left-button presses posted to the game: on the troop bar (selections)
    // or above it (taps).
    std::vector<cv::Point> presses(bool bar) const {
        std::vector<cv::Point> out;
        for (const auto& call : desktop.posted(tree.input)) {
            if (call.message != platform::WM_LBUTTONDOWN) continue;
            const cv::Point p(static_cast<int>(call.lparam & 0xFFFF), static_cast<int>((call.lparam >> 16) & 0xFFFF));
            if ((p.y >= 0.88 * SIZE.height) == bar) out.push_back(p);
        }
        return out;
    }
    int selections() const { return bar_presses; }
    int taps() const { return map_presses; }

    bool logged(const std::string& text) const {
        for (const auto& line : log_lines)
            if (line.find(text) != std::string::npos) return true;
        return false;
    }

    static std::vector<cv::Point> some_points(int n) {
        std::vector<cv::Point> out;
        for (int i = 0; i < n; ++i) out.emplace_back(200 + 10 * (i % 20), 60 + 10 * (i / 20));
        return out;
    }

    test_support::TempDataDir data;
    core::clock::ScopedVirtualClock virtual_clock;
    platform::sim::SimDesktop desktop;
    platform::ScopedDesktop installed{desktop};
    platform::sim::GameTree tree;
    std::optional<core::window::GameWindow> win;
    cv::Mat controls, background;
    std::function<Look()> script;
    std::vector<std::string> log_lines;
    int bar_presses = 0, map_presses = 0;  // left-button presses on the troop bar and above it
};

// --- the grass test -----------------------------------------------------------

// The square of 18 x 18 pixels around a point needs 30 % grass (98 of 324
// pixels), cut at the mask's edge, and the point itself must stand on grass.
TEST_F(Deploy, GrassTest) {
    const cv::Point at{50, 50};
    const auto square_with = [&](int grass_pixels, bool centre) {
        cv::Mat mask = cv::Mat::zeros(100, 100, CV_8UC1);
        int n = 0;
        if (centre) {
            mask(cv::Rect(at.x - 1, at.y - 1, 3, 3)).setTo(255);
            n = 9;
        }
        for (int y = at.y - 9; y < at.y + 9 && n < grass_pixels; ++y)
            for (int x = at.x - 9; x < at.x + 9 && n < grass_pixels; ++x)
                if (!mask.at<uchar>(y, x) && (centre || std::abs(x - at.x) > 1 || std::abs(y - at.y) > 1)) {
                    mask.at<uchar>(y, x) = 255;
                    ++n;
                }
        return mask;
    };
    struct Case {
        const char* name;
        cv::Mat mask;
        cv::Point point;
        bool passes;
    };
    cv::Mat left_edge = cv::Mat::zeros(100, 100, CV_8UC1);
    left_edge(cv::Rect(0, 0, 5, 100)).setTo(255);  // 5 of the 13 columns left of x = 4 + 9
    const Case cases[] = {
        {"no mask: every point passes", cv::Mat(), at, true},
        {"98 of 324", square_with(98, true), at, true},
        {"97 of 324", square_with(97, true), at, false},
        {"enough grass around, the point itself off it", square_with(200, false), at, false},
        {"square cut at the left edge", left_edge, {4, 50}, true},
        {"the point outside the mask", cv::Mat(100, 100, CV_8UC1, cv::Scalar(255)), {120, 50}, false},
    };
    for (const Case& c : cases) EXPECT_EQ(attack::_is_grass_point(c.mask, c.point.x, c.point.y), c.passes) << c.name;
    // The cut square is 13 columns wide: its fraction is taken over them.
    EXPECT_DOUBLE_EQ(attack::_grass_fraction(left_edge, 4, 50, 9), 5.0 / 13.0);
}

// --- slot saturation and bar positions ---------------------------------------

// At 1299 x 731 the crop is 56 columns by 44 rows; nothing around it counts.
TEST_F(Deploy, SlotSaturationReadsTheIconCropAlone) {
    const cv::Size big{1299, 731};
    const cv::Rect crop = slot_crop(0.168, big);
    EXPECT_EQ(crop.size(), cv::Size(56, 44));
    cv::Mat frame(big, CV_8UC3, cv::Scalar(colour_of_saturation(250)));
    frame(crop).setTo(cv::Scalar(colour_of_saturation(80)));
    const auto sat = attack::_slot_saturation_at(*win, 0.168, frame);
    ASSERT_TRUE(sat.has_value());
    EXPECT_DOUBLE_EQ(*sat, saturation_read(80));

    cfg.TROOP_SLOTS_XF = {};
    script = [] { return Look{.slots = {{0.168, 150.0}}}; };
    EXPECT_NEAR(attack::_slot_saturation(*win).value_or(-1), saturation_read(150), 1e-9);  // 0.168 for an empty list

    desktop.set_capture_fails(tree.capture, true);
    EXPECT_FALSE(attack::_slot_saturation_at(*win, 0.168).has_value());
}

TEST_F(Deploy, WholeBarPositions) {
    const std::vector<double> expected{0.13,  0.1675, 0.205, 0.2425, 0.28,  0.3175, 0.355, 0.3925, 0.43,
                                       0.4675, 0.505, 0.5425, 0.58,  0.6175, 0.655, 0.6925, 0.73,  0.7675};
    EXPECT_EQ(attack::_bar_positions(), expected);
    cfg.DEPLOY_BAR_STEP = 0.0;  // would never reach the end
    EXPECT_EQ(attack::_bar_positions(), std::vector<double>{0.13});
}

// --- deploy points --------------------------------------------------------------

// Without the red line the candidates are the 85 ring points but those on a
// control of the screen (the ring passes by Next); those on grass are kept
// in ring order when there are enough, else every candidate.
TEST_F(Deploy, RingPointsOnGrassInRingOrder) {
    cfg.REDLINE_DETECT = false;
    const std::vector<cv::Point> ring = attack::_ring_points(*win);
    ASSERT_EQ(ring.size(), 85u);
    EXPECT_EQ(ring.front(), win->px(0.014, 0.034));
    EXPECT_EQ(ring.back(), win->px(0.78, 0.807));
    std::vector<cv::Point> candidates;
    for (const cv::Point& p : ring)
        if (!attack::_on_a_control(SIZE, p)) candidates.push_back(p);
    ASSERT_EQ(candidates.size(), 84u);  // the point on Next is dropped
    EXPECT_TRUE(attack::_on_a_control(SIZE, win->px(0.871, 0.74)));

    const auto grass_at = [&](std::vector<int> picks) {
        Look look;
        for (int i : picks) look.grass.push_back(cv::Rect(ring[static_cast<size_t>(i)] - cv::Point(9, 9), cv::Size(18, 18)) &
                                                 cv::Rect(0, 0, SIZE.width, SIZE.height));
        return look;
    };
    const std::vector<int> picks{70, 2, 40, 11, 84, 5, 33, 60, 17, 25, 48, 79};  // twelve, none on a control
    script = [&] { return grass_at(picks); };
    std::vector<cv::Point> expected;
    for (int i = 0; i < 85; ++i)
        if (std::find(picks.begin(), picks.end(), i) != picks.end()) expected.push_back(ring[static_cast<size_t>(i)]);
    EXPECT_EQ(attack::_deploy_points(*win), expected);
    EXPECT_TRUE(logged("[DEPLOY] 12/84 pontos validados na GRAMA"));
    EXPECT_EQ(desktop.calls(platform::sim::Op::print_window).size(), 1u);  // no perimeter captures

    const std::vector<int> eleven(picks.begin(), picks.begin() + 11);
    script = [&] { return grass_at(eleven); };
    EXPECT_EQ(attack::_deploy_points(*win), candidates);
    EXPECT_TRUE(logged("[DEPLOY] Só 11 pontos na grama (cenário atípico?) — usando todos os 84 candidatos."));
}

// The longest of three perimeters opens the list, before the ring.
TEST_F(Deploy, TheLongestPerimeterComesFirst) {
    const cv::Point centre{320, 170};
    const auto base = [&](double grass_turn) {
        cv::Mat frame = background.clone();
        // Grass beyond the line over `grass_turn` of the turn, from the right.
        cv::ellipse(frame, centre, {100, 100}, 0, 0, 360 * grass_turn, cv::Scalar(0, 200, 0), cv::FILLED);
        cv::circle(frame, centre, 60, cv::Scalar(40, 40, 200), 7);
        return frame;
    };
    const cv::Mat half = base(0.5), full = base(1.0), quarter = base(0.25);
    const auto longest = core::redline::deploy_perimeter(full);
    ASSERT_TRUE(longest.has_value());
    ASSERT_GT(longest->size(), core::redline::deploy_perimeter(half)->size());
    desktop.set_frames(tree.capture, {full, half, full, quarter});  // grass mask, then the three runs
    const std::vector<cv::Point> points = attack::_deploy_points(*win);
    // Then the ring points that stand on the grass, in ring order.
    std::vector<cv::Point> expected;
    std::size_t candidates = 0;
    for (const cv::Point& p : *longest)
        if (!attack::_on_a_control(SIZE, p)) expected.push_back(p), ++candidates;
    const cv::Mat green = core::redline::_green_mask(full);
    for (const cv::Point& p : attack::_ring_points(*win)) {
        if (attack::_on_a_control(SIZE, p)) continue;
        ++candidates;
        if (attack::_is_grass_point(green, p.x, p.y)) expected.push_back(p);
    }
    EXPECT_EQ(points, expected);
    EXPECT_TRUE(logged(fmt::format("[DEPLOY] {}/{} pontos validados", expected.size(), candidates)));
}

// --- single-type sweeps ------------------------------------------------------------

// Each case scripts the troop slot's saturation after each sweep and the
// battle screen, and expects a number of sweeps and how the deployment ended.
TEST_F(Deploy, SingleTypeSweepRules) {
    struct Case {
        const char* name;
        std::vector<double> after_sweep;  // the slot's saturation read after sweep k (k from 1), last repeated
        int sweeps;
        bool ended_early;
        std::function<void()> setup = [] {};
        int battle_until = 1000;          // the battle screen is gone once this many sweeps are done
        int black_before = 0;             // the first captures come back black
    };
    const double C = 200, G = 20;  // coloured, grey
    const Case cases[] = {
        {"grey after the third and fourth sweep", {C, C, G, G}, 4, false},
        {"grey after the third, coloured after the fourth", {C, C, G, C, G, G}, 6, false},
        {"never grey: DEPLOY_SWEEPS", {C}, 8, false},
        {"two slots: the saturation rule never ends it", {G}, 8, false, [] { cfg.TROOP_SLOTS_XF = {0.168, 0.25}; }},
        {"starting saturation unreadable", {G}, 8, false, {}, 1000, 1},
        {"battle screen gone before the fifth sweep", {C}, 4, true, {}, 4},
        {"the time limit from the first tap", {C}, 2, false, [] { cfg.DEPLOY_MAX_SECONDS = 1.0; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        forget_input();
        cfg.TROOP_SLOTS_XF = {0.168};
        cfg.DEPLOY_MAX_SECONDS = 40.0;
        if (c.setup) c.setup();
        const int slots = static_cast<int>(cfg.TROOP_SLOTS_XF.size());
        int black = c.black_before * 3;  // every attempt of one capture
        script = [&] {
            const int done = taps() / (20 * slots);
            Look look;
            if (black > 0) {
                --black;
                look.black = true;
            }
            look.battle = done < c.battle_until;
            const double sat = done == 0 ? C : c.after_sweep[std::min<size_t>(done, c.after_sweep.size()) - 1];
            look.slots = {{0.168, sat}};
            return look;
        };
        const double before = core::clock::now();
        const attack::DeployResult r = attack::_dump_troops(*win, some_points(20));
        EXPECT_EQ(selections(), c.sweeps * slots);
        EXPECT_EQ(taps(), c.sweeps * slots * 20);
        EXPECT_EQ(r.ended_early, c.ended_early);
        ASSERT_TRUE(r.start.has_value());
        EXPECT_GE(*r.start, before);
    }
}

// The battle ends in the middle of a slot's taps: the taps stop at the next
// one, and the deployment ended early. Before the first sweep: no tap, no
// start.
TEST_F(Deploy, TheBattleEndingMidSweepStopsTheTaps) {
    script = [&] { return Look{.battle = taps() < 7, .slots = {{0.168, 200.0}}}; };
    attack::DeployResult r = attack::_dump_troops(*win, some_points(20));
    EXPECT_EQ(taps(), 7);
    EXPECT_TRUE(r.ended_early);
    EXPECT_TRUE(r.start.has_value());

    forget_input();
    script = [] { return Look{.battle = false}; };
    r = attack::_dump_troops(*win, some_points(20));
    EXPECT_EQ(r, (attack::DeployResult{std::nullopt, true}));
    EXPECT_EQ(selections() + taps(), 0);
}

// A black capture at a battle check is retried; captures that keep failing
// stop the taps without claiming the battle is over.
TEST_F(Deploy, FailedCapturesAreNotTheEndOfTheBattle) {
    int black = 0;
    script = [&] {
        Look look{.slots = {{0.168, 200.0}}};
        if (taps() == 5 && black-- > 0) look.black = true;
        return look;
    };
    black = 2 * 3;  // two whole captures, each with the window's own three attempts
    attack::DeployResult r = attack::_dump_troops(*win, some_points(20));
    EXPECT_FALSE(r.ended_early);
    EXPECT_EQ(taps(), 8 * 20);

    forget_input();
    black = 1'000'000;
    r = attack::_dump_troops(*win, some_points(20));
    EXPECT_FALSE(r.ended_early);
    EXPECT_TRUE(r.start.has_value());
    EXPECT_EQ(taps(), 5);
    EXPECT_TRUE(logged("[DEPLOY] Não consegui capturar a tela da batalha"));
}

// --- whole-bar sweeps ------------------------------------------------------------

// Three positions read 90, 70 and 40, the rest nothing: two are active and
// the one at 40 is never selected.
TEST_F(Deploy, WholeBarTapsOnlyTheSlotsThatHoldAUnit) {
    const auto pos = attack::_bar_positions();
    script = [&] { return Look{.slots = {{pos[0], 90.0}, {pos[5], 70.0}, {pos[10], 40.0}}}; };
    const attack::DeployResult r = attack::_deploy_all_slots(*win, some_points(10));
    EXPECT_FALSE(r.ended_early);
    EXPECT_TRUE(logged("[DEPLOY] Barra inteira: 2/18 slots com unidade"));
    const auto selected = presses(true);
    EXPECT_EQ(selected.size(), 2u * 8u);
    for (const cv::Point& p : selected)
        EXPECT_TRUE(p.x == win->px(pos[0], 0).x || p.x == win->px(pos[5], 0).x) << p;
}

// A slot that started at 100 and reads 50 at the start of a sweep is used up
// and not selected again; the deployment ends when every slot is.
TEST_F(Deploy, WholeBarStopsAtASlotThatFaded) {
    const auto pos = attack::_bar_positions();
    script = [&] { return Look{.slots = {{pos[3], selections() == 0 ? 100.0 : 50.0}}}; };
    const attack::DeployResult r = attack::_deploy_all_slots(*win, some_points(10));
    EXPECT_FALSE(r.ended_early);
    EXPECT_EQ(selections(), 1);
    EXPECT_EQ(taps(), 10);

    // Faded only to 60 % of its start: still in use.
    forget_input();
    script = [&] { return Look{.slots = {{pos[3], selections() == 0 ? 100.0 : 60.0}}}; };
    attack::_deploy_all_slots(*win, some_points(10));
    EXPECT_EQ(selections(), 8);
}

// A bar that reads empty everywhere is scanned blind: two sweeps over all 18
// positions.
TEST_F(Deploy, WholeBarBlindWhenTheBarCannotBeRead) {
    script = [] { return Look{}; };
    attack::_deploy_all_slots(*win, some_points(4));
    EXPECT_TRUE(logged("[DEPLOY] Barra inteira: frame ruim, não li os slots — varredura curta (2 voltas) pra não spamar."));
    EXPECT_EQ(selections(), 2 * 18);
    EXPECT_EQ(taps(), 2 * 18 * 4);
}

}  // namespace
