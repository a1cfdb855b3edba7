// Calibration at random client sizes: template sets cut from the game's own
// screens at each size, then used as that size's templates (whole screens
// of the simulated game at full size, so among the scenarios, not the unit
// tests the sanitizer builds run). The sizes are drawn from a seed
// (16:9 and near it, 960 to 1920 wide); the frames are the simulated game's
// own, with noise and the Attack! pulse on, as in play.
#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include <filesystem>
#include <map>
#include <random>
#include <set>

#include "calibrate/calibrate.h"
#include "config/config.h"
#include "core/screen.h"
#include "core/vision.h"
#include "platform/sim/desktop.h"
#include "sim/layout.h"
#include "sim/render.h"
#include "support/calibration.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using sim::GameState;

using test_support::draw_in_play;
using test_support::sample;
using test_support::samples;
using test_support::shipped_resources;

// The sample that shows each calibration screen.
const std::map<calibrate::Screen, std::string> kSampleOf{
    {calibrate::Screen::village, "village"},
    {calibrate::Screen::attack_menu, "attack_menu"},
    {calibrate::Screen::army, "army"},
    {calibrate::Screen::scouting, "scouting"},
    {calibrate::Screen::battle, "battle"},
    {calibrate::Screen::surrender_confirm, "battle+surrender_confirm"},
    {calibrate::Screen::result, "result"},
    {calibrate::Screen::clan_chat, "clan"},
    {calibrate::Screen::builder_menu, "builder_menu"},
    {calibrate::Screen::wall_menu, "wall_menu"},
    {calibrate::Screen::advert, "village+advert"},
    {calibrate::Screen::rating, "village+rating"},
    {calibrate::Screen::dialog, "village+dialog"},
    {calibrate::Screen::disconnected, "village+disconnected"},
    {calibrate::Screen::exit_dialog, "village+exit_dialog"},
    {calibrate::Screen::gold_pass, "gold_pass"},
    {calibrate::Screen::shop_offers, "shop_offers"},
};

// The screens the whole-frame screen checks are tried on.
const std::set<std::string> kScreenCheckOn{"village", "scouting", "battle", "village+advert", "clan", "result"};

// Phases of the Attack! pulse every village frame is drawn at.
const double kPulses[] = {0.0, 0.25, 0.5, 0.75, 1.0};

// Loot holding every digit, for the digit masks.
const long long kDigitValues[3] = {1234567, 890, 5432};

// A few client sizes from a seed: 16:9 and up to 4 % either side, 960..1920 wide.
std::vector<cv::Size> random_sizes(std::uint64_t seed, int count) {
    std::mt19937_64 rng(seed);
    std::vector<cv::Size> out;
    for (int i = 0; i < count; ++i) {
        const int w = std::uniform_int_distribution<int>(960, 1920)(rng);
        const double ratio = 16.0 / 9.0 * std::uniform_real_distribution<double>(0.96, 1.04)(rng);
        out.push_back({w, static_cast<int>(std::lround(w / ratio))});
    }
    return out;
}

class CalibrateTest : public test_support::CalibrationFixture {
protected:

    // The whole calibration at `size`, as the unattended run does it: every
    // screen drawn as in play (the village over a whole pulse), its
    // templates cut, and the digits from scouting loot of known value.
    calibrate::SetStatus calibrate_at(cv::Size size) {
        const fs::path dir = calibrate::set_dir(size);
        std::uint64_t seed = 100;
        for (const auto& [screen, name] : kSampleOf) {
            std::vector<cv::Mat> frames;
            if (screen == calibrate::Screen::village)
                for (double p : kPulses) frames.push_back(draw_in_play(sample(name), size, ++seed, p));
            else
                frames = {draw_in_play(sample(name), size, ++seed), draw_in_play(sample(name), size, ++seed)};
            const auto cuts = calibrate::cut_templates(frames, dir, screen);
            EXPECT_FALSE(cuts.empty()) << size << " " << name;
            for (const calibrate::Cut& c : cuts) EXPECT_TRUE(c.saved) << size << " " << c.name << ": " << c.why;
        }
        GameState scouting = sample("scouting");
        scouting.battle.base.offered = {kDigitValues[0], kDigitValues[1], kDigitValues[2]};
        const cv::Mat frame = draw_in_play(scouting, size, 7);
        const config::RegionF regions[3] = {config::cfg.LOOT_REGION_GOLD, config::cfg.LOOT_REGION_ELIXIR,
                                            config::cfg.LOOT_REGION_DARK};
        for (int i = 0; i < 3; ++i) {
            std::string why;
            EXPECT_TRUE(calibrate::cut_digits(frame, regions[i], kDigitValues[i], dir, why)) << size << " " << why;
        }
        return calibrate::status(dir);
    }

};

// The best score of a template at its stored size in its expected region
// (the first scale `find` tries when the frame has the template's own set),
// and whether the template came from the frame size's set.
struct Scored {
    double score = 0;
    bool from_set = false;
};
Scored best_score(const cv::Mat& frame, const calibrate::TemplateInfo& t) {
    const core::vision::Template templ = core::vision::_template_for(frame, std::string(t.name));
    const config::RegionF& r = t.region;
    const cv::Rect area = cv::Rect(static_cast<int>(r.x1 * frame.cols), static_cast<int>(r.y1 * frame.rows),
                                   static_cast<int>((r.x2 - r.x1) * frame.cols),
                                   static_cast<int>((r.y2 - r.y1) * frame.rows)) &
                          cv::Rect(0, 0, frame.cols, frame.rows);
    if (templ.image.empty() || templ.image.cols > area.width || templ.image.rows > area.height) return {};
    const cv::Mat map = core::vision::_score_map(frame, area, templ.image);
    double best = 0;
    cv::minMaxLoc(map, nullptr, &best);
    return {best, templ.from_set};
}

// Which sample screens show which template where the template is looked
// for: the shipped set on the screens drawn at the calibration size, at rest. The fixture's own scores must fall
// clearly on one side (at or above 0.88, or at or below 0.80), so the table
// is not an accident of the threshold. (A dimmed village under a menu still
// shows its buttons: the score does not see a uniform dimming.)
std::map<std::string, std::set<std::string>> shown_on() {
    std::map<std::string, std::set<std::string>> shows;
    const cv::Size cal{config::CALIBRATION.width, config::CALIBRATION.height};
    for (const auto& s : samples()) {
        const cv::Mat frame = sim::render(s.state, cal, {false, false, 0});
        for (const calibrate::TemplateInfo& t : calibrate::templates()) {
            if (t.name == "wall_row.png") continue;
            const double score = best_score(frame, t).score;
            EXPECT_TRUE(score >= 0.88 || score <= 0.80) << t.name << " on " << s.name << " scores " << score;
            if (score >= 0.88) shows[std::string(t.name)].insert(s.name);
        }
    }
    return shows;
}

TEST_F(CalibrateTest, CalibratedSetsFindEveryTemplateWhereItShowsAndNowhereElse) {
    const auto shows = shown_on();
    // Every template of the table is cut from a screen that shows it.
    for (const calibrate::TemplateInfo& t : calibrate::templates()) {
        if (t.name != "wall_row.png") {
            EXPECT_TRUE(shows.at(std::string(t.name)).count(kSampleOf.at(t.screen))) << t.name;
        }
    }

    std::vector<cv::Size> sizes = random_sizes(20261215, 1);
    sizes.push_back({1366, 768});
    platform::sim::SimDesktop desktop;
    platform::ScopedDesktop installed(desktop);
    core::window::GameWindow win("Clash of Clans");
    for (const cv::Size size : sizes) {
        SCOPED_TRACE(testing::Message() << "size " << size);
        config::reset(data.path(), shipped_resources());
        core::vision::_clear_caches();
        const calibrate::SetStatus st = calibrate_at(size);
        EXPECT_TRUE(st.complete()) << calibrate::status_text(st);
        core::vision::reload_templates();

        std::uint64_t seed = 5000;
        for (const auto& s : samples()) {
            const bool village_below = s.state.screen == sim::Screen::village;
            std::vector<double> pulses = {0.3};
            if (village_below) pulses.assign(std::begin(kPulses), std::end(kPulses));
            for (const double pulse : pulses) {
                const cv::Mat frame = draw_in_play(s.state, size, ++seed, pulse);
                for (const calibrate::TemplateInfo& t : calibrate::templates()) {
                    if (t.name == "wall_row.png") continue;
                    const std::string name(t.name);
                    const bool want = shows.at(name).count(s.name) > 0;
                    const Scored got = best_score(frame, t);
                    EXPECT_TRUE(got.from_set) << name;
                    EXPECT_EQ(got.score >= config::cfg.MATCH_THRESHOLD, want)
                        << name << " on " << s.name << " at pulse " << pulse << " scores " << got.score;
                }
                // The screen checks the tasks rely on (whole-frame searches
                // at every scale, so on the screens that decide them).
                if (!kScreenCheckOn.count(s.name)) continue;
                const bool battle = s.state.screen == sim::Screen::battle || s.state.screen == sim::Screen::scouting;
                EXPECT_EQ(core::screen::in_battle(win, frame), battle) << s.name;
                if (s.name == "village") {
                    EXPECT_TRUE(core::screen::at_home(win, frame)) << "pulse " << pulse;
                }
                if (battle) {
                    EXPECT_FALSE(core::screen::at_home(win, frame)) << s.name;
                }
            }
        }

        // Loot of random bases, on the scouting and the result screens.
        std::mt19937_64 rng(size.width);
        auto pick = [&](long long hi) { return std::uniform_int_distribution<long long>(0, hi)(rng); };
        for (int i = 0; i < 4; ++i) {
            GameState st = sample("scouting");
            st.battle.base = sim::sample_base(static_cast<std::uint64_t>(i + 11));
            st.battle.base.offered = {pick(1999999), pick(1999999), pick(99999)};
            st.result.won = {pick(1999999), pick(999999), pick(9999)};
            const cv::Mat scouting = draw_in_play(st, size, ++seed);
            st.screen = sim::Screen::result;
            const cv::Mat result = draw_in_play(st, size, ++seed);
            auto read = [&](const cv::Mat& f, const config::RegionF& r) {
                return core::vision::read_digits(f, {r.x1 * f.cols, r.y1 * f.rows, r.x2 * f.cols, r.y2 * f.rows});
            };
            const auto& c = config::cfg;
            EXPECT_EQ(read(scouting, c.LOOT_REGION_GOLD), st.battle.base.offered.gold);
            EXPECT_EQ(read(scouting, c.LOOT_REGION_ELIXIR), st.battle.base.offered.elixir);
            EXPECT_EQ(read(scouting, c.LOOT_REGION_DARK), st.battle.base.offered.dark);
            EXPECT_EQ(read(result, c.RESULT_LOOT_GOLD), st.result.won.gold);
            EXPECT_EQ(read(result, c.RESULT_LOOT_ELIXIR), st.result.won.elixir);
            EXPECT_EQ(read(result, c.RESULT_LOOT_DARK), st.result.won.dark);
        }
    }
}

}  // namespace
