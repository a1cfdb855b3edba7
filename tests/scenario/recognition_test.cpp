// The recognition matrix: every shipped template against every screen of the
// simulated game, drawn with noise at the calibration size and at five
// others, up to 3840 x 2160 (the larger ones searched on reduced frames). A
// template must be found, at its own threshold and in its own region where
// the program searches one, on each screen that shows it, and on no screen
// that does not.
#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "config/config.h"
#include "core/catalogue.h"
#include "core/screen.h"
#include "core/vision.h"
#include "core/window.h"
#include "sim/render.h"
#include "support/resources.h"
#include "tasks/walls.h"

namespace {

using Screens = std::set<std::string>;

struct Expectation {
    std::string name;
    Screens shown_on;
    std::optional<config::RegionF> region;
    std::optional<double> threshold;
};

// The screens where the village's own buttons stay in view (dimmed under a
// small dialog, or beside a menu).
const Screens kVillageInView{"village",       "village+exit_dialog", "village+advert", "village+rating",
                             "village+disconnected", "attack_menu", "builder_menu",   "wall_menu",
                             "wall_menu_lone", "building_menu",       "gem_offer"};

Screens with(Screens a, const Screens& b) {
    a.insert(b.begin(), b.end());
    return a;
}

std::vector<Expectation> expectations() {
    const config::Table d;
    const config::RegionF top_right{0.83, 0.0, 1.0, 0.16};
    const Screens dialog_x{"village+dialog", "upgrade_dialog", "upgrade_dialog_maxed", "gold_pass", "shop_offers", "gem_offer"};
    return {
        {"attack_button.png", kVillageInView, {}, {}},
        {"attack_button.png", kVillageInView, d.HOME_ATTACK_ROI, {}},
        // A wide dialog leaves the clan icon at the left edge in view.
        {"clan_button.png", with(kVillageInView, {"village+dialog", "upgrade_dialog", "upgrade_dialog_maxed"}), {}, {}},
        {"army_attack_button.png", {"army"}, {}, {}},
        {"find_match_button.png", {"attack_menu"}, {}, {}},
        {"next_button.png", {"scouting"}, {}, {}},
        {"end_battle.png", {"scouting"}, {}, {}},
        {"surrender_button.png", {"battle", "battle+surrender_confirm", "battle+exit_dialog"}, {}, {}},
        {"surrender_okay.png", {"battle+surrender_confirm"}, {}, {}},
        {"return_home.png", {"result"}, {}, {}},
        {"reload_game.png", {"village+disconnected"}, {}, {}},
        {"confirm_exit.png", {"village+exit_dialog", "battle+exit_dialog"}, {}, {}},
        {"rate_never.png", {"village+rating"}, {}, {}},
        {"close_x.png", {"village+advert"}, {}, {}},
        {"dialog_x.png", dialog_x, {}, {}},
        {"dialog_x.png", dialog_x, top_right, {}},
        {"close_button.png", {"clan"}, {}, {}},
        {"chat_tab.png", {"clan"}, {}, {}},
        {"donate_button.png", {"clan"}, {}, {}},
        {"gold_pass.png", {"gold_pass"}, d.GOLD_PASS_ROI, {}},
        {"shop_offers.png", {"shop_offers", "gem_offer"}, d.SHOP_OFFERS_ROI, {}},
        {"select_row.png", {"wall_menu"}, d.WALL_MENU_ROI, {}},
        {"builder_menu.png", {"builder_menu"}, d.WALL_BUILDER_MENU_ROI, d.WALL_BUILDER_MENU_THRESHOLD.load()},
    };
}

using test_support::shipped_resources;

std::string describe(const std::optional<config::RegionF>& r) {
    if (!r) return "whole frame";
    std::ostringstream out;
    out << "region (" << r->x1 << ", " << r->y1 << ", " << r->x2 << ", " << r->y2 << ")";
    return out.str();
}

class RecognitionMatrix : public ::testing::TestWithParam<cv::Size> {
protected:
    static void SetUpTestSuite() { config::reset(shipped_resources(), shipped_resources()); }
    static void TearDownTestSuite() { config::reset(".", "."); }

    std::map<std::string, cv::Mat> frames() const {
        std::map<std::string, cv::Mat> out;
        std::uint64_t seed = 11;
        for (const sim::SampleScreen& s : sim::sample_screens())
            out[s.name] = sim::render(s.state, GetParam(), {true, true, seed++});
        return out;
    }
};

TEST_P(RecognitionMatrix, EveryTemplateOnTheScreensThatShowItAndNoOther) {
    // Frame by frame, so the matcher's shared work for a frame serves every
    // template searched in it.
    const auto shots = frames();
    for (const auto& [screen, frame] : shots) {
        for (const Expectation& e : expectations()) {
            const bool expected = e.shown_on.count(screen) > 0;
            const core::vision::Match m = core::vision::find(frame, e.name, e.threshold, e.region);
            EXPECT_EQ(m.found, expected) << e.name << " on " << screen << " (" << describe(e.region)
                                         << "): confidence " << m.confidence;
        }
    }
}

// Where an element's template is found on the screen it is cut from, as the
// tasks search it: at the place it was cut, scaled to the frame, within a
// tenth of its size (and 2 pixels), so that a click on the match lands on
// the element at every size. (Templates shown anywhere in a region, such as
// a list's rows, have no one place.)
TEST_P(RecognitionMatrix, EveryElementFoundWhereItWasCutInWholeFramePixels) {
    const auto shots = frames();
    const cv::Size size = GetParam();
    const double sx = size.width / static_cast<double>(config::CALIBRATION.width);
    const double sy = size.height / static_cast<double>(config::CALIBRATION.height);
    for (const sim::TemplateCut& cut : sim::template_cuts()) {
        const core::catalogue::Template* t = core::catalogue::by_name(cut.name);
        if (!t || t->place.w == 0) continue;
        const core::vision::Match m = core::vision::find(shots.at(cut.screen), *t);
        ASSERT_TRUE(m) << cut.name << " on " << cut.screen << ": confidence " << m.confidence;
        const cv::Point2d centre((cut.box.x + cut.box.width / 2.0) * sx, (cut.box.y + cut.box.height / 2.0) * sy);
        EXPECT_NEAR(m.x, centre.x, std::max(2.0, cut.box.width * sx / 10)) << cut.name << " on " << cut.screen;
        EXPECT_NEAR(m.y, centre.y, std::max(2.0, cut.box.height * sy / 10)) << cut.name << " on " << cut.screen;
        EXPECT_NEAR(m.w, cut.box.width * sx, std::max(2.0, cut.box.width * sx * 0.2)) << cut.name;
        EXPECT_NEAR(m.h, cut.box.height * sy, std::max(2.0, cut.box.height * sy * 0.2)) << cut.name;
    }
}

// The screen checks, the wall menu's buttons and the wall row, which cost
// little, at every size.
class ScreenChecks : public RecognitionMatrix {};

TEST_P(ScreenChecks, VillageAndBattleScreensAsTheScreenChecksSeeThem) {
    const auto shots = frames();
    const Screens battles{"scouting", "battle", "battle+surrender_confirm", "battle+exit_dialog"};
    core::window::GameWindow win(config::cfg.WINDOW_TITLE);
    for (const auto& [screen, frame] : shots) {
        EXPECT_EQ(core::screen::in_battle(win, frame), battles.count(screen) > 0) << "in_battle on " << screen;
        EXPECT_EQ(core::screen::at_home(win, frame), kVillageInView.count(screen) > 0) << "at_home on " << screen;
    }
}

TEST_P(ScreenChecks, UpgradeButtonsOfWallAndBuildingMenus) {
    const auto shots = frames();
    const config::RegionF roi = config::cfg.WALL_BUTTON_ROI;
    for (const auto& [screen, frame] : shots) {
        const auto all = core::vision::find_all(frame, "wall_upgrade.png", 0.8, roi);
        const std::size_t expected = screen.rfind("wall_menu", 0) == 0 ? 2 : screen == "building_menu" ? 1 : 0;
        EXPECT_EQ(all.size(), expected) << "Upgrade buttons on " << screen;
        if (all.size() == 2) {
            EXPECT_GT(std::abs(all[0].x - all[1].x), all[0].w) << screen;
        }
    }
}

TEST_P(ScreenChecks, WallRowMaskOnlyInTheBuilderList) {
    const auto shots = frames();
    tasks::walls::_clear_wall_row_cache();
    for (const auto& [screen, frame] : shots) {
        const auto row = tasks::walls::_match_wall_row(frame);
        EXPECT_EQ(row.has_value(), screen == "builder_menu")
            << "wall row on " << screen << ": score " << (row ? row->confidence : 0.0);
    }
}

// A lone Upgrade button is told by the icon beside its cost: the wall menu's
// left one is gold and its right one elixir, a building's one is gold, with
// the cost white or red.
TEST_P(ScreenChecks, TheResourceOfAnUpgradeButtonByItsIcon) {
    const auto shots = frames();
    const config::RegionF roi = config::cfg.WALL_BUTTON_ROI;
    for (const auto& [screen, frame] : shots) {
        auto all = core::vision::find_all(frame, "wall_upgrade.png", 0.8, roi);
        std::sort(all.begin(), all.end(), [](const auto& a, const auto& b) { return a.x < b.x; });
        using tasks::walls::Resource;
        std::vector<std::optional<Resource>> expected;
        if (screen.rfind("wall_menu", 0) == 0) expected = {Resource::gold, Resource::elixir};
        if (screen == "building_menu") expected = {Resource::gold};
        ASSERT_EQ(all.size(), expected.size()) << screen;
        for (std::size_t i = 0; i < all.size(); ++i)
            EXPECT_EQ(tasks::walls::_button_resource(frame, all[i]), expected[i]) << screen << " button " << i;
    }
}

std::string size_name(const ::testing::TestParamInfo<cv::Size>& info) {
    return std::to_string(info.param.width) + "x" + std::to_string(info.param.height);
}

// The whole matrix is 23 searches on each of 25 screens per size; each size
// is a test of its own, so they spread over the cores.
INSTANTIATE_TEST_SUITE_P(Sizes, RecognitionMatrix,
                         ::testing::Values(cv::Size(1299, 731), cv::Size(1024, 576), cv::Size(1600, 900),
                                           cv::Size(1920, 1080), cv::Size(2560, 1440), cv::Size(3840, 2160)),
                         size_name);

INSTANTIATE_TEST_SUITE_P(Sizes, ScreenChecks,
                         ::testing::Values(cv::Size(1299, 731), cv::Size(1024, 576), cv::Size(1600, 900),
                                           cv::Size(1920, 1080), cv::Size(2560, 1440), cv::Size(3840, 2160)),
                         size_name);

}  // namespace
