// Calibration: the manual box, the contrast refusal, digits from a known
// number and what a frame under a pop-up gives, on the simulated game's own
// frames. The calibration at random sizes is among the scenario tests.
#include <gtest/gtest.h>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <filesystem>
#include <map>
#include <random>
#include <set>

#include "core/image_files.h"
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

class CalibrateTest : public test_support::CalibrationFixture {};

TEST_F(CalibrateTest, ManualBoxIsCutExactlyAndFlatOrEmptyBoxesAreRefused) {
    const cv::Size size{1366, 768};
    cv::Mat frame = draw_in_play(sample("village"), size, 3);
    const fs::path dir = calibrate::set_dir(size);
    const cv::Rect button = sim::layout::rect(sim::layout::get().village.attack_button, size);

    const calibrate::Cut cut = calibrate::save_box(frame, "attack_button.png", button, dir);
    ASSERT_TRUE(cut.saved) << cut.why;
    const cv::Mat written = core::files::read_image(dir / "attack_button.png", cv::IMREAD_COLOR);
    ASSERT_EQ(written.size(), button.size());
    EXPECT_EQ(cv::norm(written, frame(button), cv::NORM_INF), 0.0);

    // A box reaching past the frame is clipped to it.
    const cv::Rect clan = sim::layout::rect(sim::layout::get().village.clan_button, size);
    ASSERT_LT(clan.x, 30);
    const calibrate::Cut edge =
        calibrate::save_box(frame, "clan_button.png", {clan.x - 30, clan.y, clan.width + 30, clan.height}, dir);
    EXPECT_TRUE(edge.saved) << edge.why;
    EXPECT_EQ(edge.box, cv::Rect(0, clan.y, clan.x + clan.width, clan.height));

    // A near-flat patch (a few grey levels of noise) is refused, saying why.
    cv::Mat flat(60, 90, CV_8UC3);
    cv::randn(flat, cv::Scalar::all(120), cv::Scalar::all(4));
    flat.copyTo(frame(cv::Rect(600, 300, 90, 60)));
    const calibrate::Cut refused = calibrate::save_box(frame, "select_row.png", {600, 300, 90, 60}, dir);
    EXPECT_FALSE(refused.saved);
    EXPECT_NE(refused.why.find("contraste baixo demais"), std::string::npos) << refused.why;
    EXPECT_FALSE(fs::exists(dir / "select_row.png"));
    EXPECT_LT(calibrate::contrast(flat), calibrate::MIN_CONTRAST);
    // Every shipped template clears the limit by far.
    for (const calibrate::TemplateInfo& t : calibrate::templates())
        EXPECT_GT(calibrate::contrast(core::vision::_load_template(std::string(t.name))), 3 * calibrate::MIN_CONTRAST)
            << t.name;

    EXPECT_FALSE(calibrate::save_box(frame, "no_such.png", button, dir).saved);
    EXPECT_FALSE(calibrate::save_box(frame, "dialog_x.png", {size.width + 5, 0, 20, 20}, dir).saved);
    EXPECT_FALSE(calibrate::save_box(frame, "dialog_x.png", {10, 10, 5, 30}, dir).saved);
}

TEST_F(CalibrateTest, DigitsOfAMistypedValueAreRefusedAndNothingIsWritten) {
    const cv::Size size{1366, 768};
    GameState st = sample("scouting");
    st.battle.base.offered = {1234567, 890, 5432};
    const cv::Mat frame = draw_in_play(st, size, 9);
    const fs::path dir = calibrate::set_dir(size);
    std::string why;
    // Seven shapes typed as one digit seven times: the masks would not read
    // the number back.
    EXPECT_FALSE(calibrate::cut_digits(frame, config::cfg.LOOT_REGION_GOLD, 1111111, dir, why));
    EXPECT_NE(why.find("leem"), std::string::npos) << why;
    EXPECT_FALSE(calibrate::cut_digits(frame, config::cfg.LOOT_REGION_GOLD, 123456, dir, why));
    EXPECT_NE(why.find("algarismos"), std::string::npos) << why;
    EXPECT_TRUE(calibrate::status(dir).digits.empty());
    EXPECT_TRUE(calibrate::cut_digits(frame, config::cfg.LOOT_REGION_GOLD, 1234567, dir, why)) << why;
    EXPECT_EQ(calibrate::status(dir).digits, (std::vector<int>{1, 2, 3, 4, 5, 6, 7}));
}

TEST_F(CalibrateTest, AScreenUnderAPopUpGivesOnlyThePopUpsTemplates) {
    const cv::Size size{1366, 768};
    const fs::path dir = calibrate::set_dir(size);
    std::set<std::string> saved;
    for (const calibrate::Cut& c : calibrate::cut_templates(draw_in_play(sample("village+advert"), size, 4), dir))
        if (c.saved) saved.insert(c.name);
    EXPECT_EQ(saved, (std::set<std::string>{"close_x.png"}));
    const calibrate::SetStatus st = calibrate::status(dir);
    EXPECT_EQ(st.present, (std::vector<std::string>{"close_x.png"}));
    EXPECT_EQ(st.screens_needed.size(), static_cast<std::size_t>(calibrate::SCREEN_COUNT - 1));
}

}  // namespace
