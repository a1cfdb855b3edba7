// Template sets per client size: a folder "{W}x{H}" beside the calibration
// set (or in the user's templates folder) that frames of width W search with,
// what it lacks taken from the calibration set, all loaded once per run.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "core/image_files.h"
#include "config/config.h"
#include "core/vision.h"
#include "support/digit_font.h"
#include "support/frames.h"
#include "support/temp_dir.h"
#include "tasks/walls.h"

namespace {

namespace fs = std::filesystem;
using core::vision::find;
using core::vision::find_all;
using core::vision::Match;
using core::vision::PixelRegion;
using core::vision::read_digits;

using test_support::noisy_frame;

// Coarse noise blown up: a template that correlates with its rescaled copies
// and with nothing else.
cv::Mat smooth_template(int width, int height, uint64_t seed) {
    cv::Mat coarse(6, 8, CV_8UC3);
    cv::RNG rng(seed);
    rng.fill(coarse, cv::RNG::UNIFORM, 0, 256);
    cv::Mat templ;
    cv::resize(coarse, templ, cv::Size(width, height), 0, 0, cv::INTER_CUBIC);
    return templ;
}

cv::Mat resized(const cv::Mat& image, double s) {
    cv::Mat out;
    cv::resize(image, out, cv::Size(static_cast<int>(image.cols * s), static_cast<int>(image.rows * s)), 0, 0,
               cv::INTER_LINEAR);
    return out;
}

void paste(cv::Mat& frame, const cv::Mat& image, cv::Point top_left) {
    image.copyTo(frame(cv::Rect(top_left, image.size())));
}

class VisionSets : public ::testing::Test {
protected:
    void SetUp() override {
        core::vision::_clear_caches();
        tasks::walls::_clear_wall_row_cache();
        // Apart from the shipped folder, so that the order of the two places
        // can be seen.
        config::cfg.USER_TEMPLATES_DIR = (dir / "user-templates").string();
        fs::create_directories(shipped());
        fs::create_directories(user());
    }
    void TearDown() override {
        core::vision::_clear_caches();
        tasks::walls::_clear_wall_row_cache();
    }

    fs::path shipped() const { return config::cfg.TEMPLATES_DIR; }
    fs::path user() const { return config::cfg.USER_TEMPLATES_DIR; }

    // Writes `image` as `rel` under `root` and returns it as read back.
    static cv::Mat store(const fs::path& root, const fs::path& rel, const cv::Mat& image) {
        fs::create_directories((root / rel).parent_path());
        EXPECT_TRUE(core::files::write_image(root / rel, image));
        return core::files::read_image(root / rel, cv::IMREAD_COLOR);
    }

    test_support::TempDataDir dir;
};

// The shipped image and the set's differ, so which one a search used shows
// in what it finds.
TEST_F(VisionSets, FrameOfTheSetsWidthSearchesTheSetsOwnImageAtItsOwnScale) {
    const cv::Mat calibrated = store(shipped(), "button.png", smooth_template(40, 30, 7));
    const cv::Mat own = store(user(), "1366x768/button.png", smooth_template(46, 34, 99));

    cv::Mat with_own = noisy_frame(1366, 768);
    paste(with_own, own, {600, 400});
    const Match m = find(with_own, "button.png");
    EXPECT_TRUE(m);
    EXPECT_EQ(m.x, 623);
    EXPECT_EQ(m.y, 417);
    EXPECT_EQ(m.w, 46);  // the set's width is the base: scale 1
    EXPECT_EQ(m.h, 34);
    EXPECT_NEAR(m.confidence, 1.0, 1e-4);
    const auto all = find_all(with_own, "button.png", 0.9);
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].w, 46);

    // The calibration image scaled to this width is no longer what is
    // searched for, and the set's image means nothing at another width.
    cv::Mat with_scaled = noisy_frame(1366, 768);
    paste(with_scaled, resized(calibrated, 1366.0 / 1299), {600, 400});
    EXPECT_FALSE(find(with_scaled, "button.png"));
    cv::Mat other_width = noisy_frame(1299, 731);
    paste(other_width, own, {600, 400});
    EXPECT_FALSE(find(other_width, "button.png"));
}

TEST_F(VisionSets, TemplateMissingFromTheSetComesFromTheCalibrationSetScaled) {
    const cv::Mat calibrated = store(shipped(), "button.png", smooth_template(40, 30, 7));
    store(user(), "1366x768/other.png", smooth_template(40, 30, 8));
    cv::Mat frame = noisy_frame(1366, 768);
    paste(frame, resized(calibrated, 1366.0 / 1299), {600, 400});
    const Match m = find(frame, "button.png");
    EXPECT_TRUE(m);
    EXPECT_EQ(m.w, 42);
    EXPECT_GT(m.confidence, 0.97);
}

TEST_F(VisionSets, SetChosenByWidthThenNearestHeightUserFolderFirst) {
    for (const char* folder : {"1366x700", "1366x768", "1600x900", "1299x731x2", "x768", "banana"})
        fs::create_directories(shipped() / folder);
    fs::create_directories(user() / "1366x768");
    fs::create_directories(user() / "1600x1000");
    {
        std::ofstream not_a_folder(user() / "1920x1080");
    }
    struct Case {
        cv::Size frame;
        std::optional<fs::path> set;
    };
    const Case cases[] = {
        {{1366, 768}, user() / "1366x768"},  // the same name in both places: the user's
        {{1366, 760}, user() / "1366x768"},
        {{1366, 720}, shipped() / "1366x700"},
        {{1366, 734}, user() / "1366x768"},  // as near as 700: the place looked in first
        {{1600, 900}, shipped() / "1600x900"},
        {{1600, 960}, user() / "1600x1000"},
        {{1600, 950}, user() / "1600x1000"},
        {{1367, 768}, std::nullopt},
        {{1299, 731}, std::nullopt},
        {{1920, 1080}, std::nullopt},
    };
    for (const Case& c : cases) {
        const auto set = core::vision::_set_for(c.frame);
        ASSERT_EQ(set.has_value(), c.set.has_value()) << c.frame;
        if (set) {
            EXPECT_EQ(set->dir, *c.set) << c.frame;
        }
    }
}

TEST_F(VisionSets, ResizedWindowSwitchesSetsBothWays) {
    store(shipped(), "button.png", smooth_template(40, 30, 7));
    const cv::Mat small = store(shipped(), "1366x768/button.png", smooth_template(44, 32, 21));
    const cv::Mat large = store(shipped(), "1920x1080/button.png", smooth_template(62, 46, 22));
    cv::Mat frame_small = noisy_frame(1366, 768);
    paste(frame_small, small, {100, 100});
    cv::Mat frame_large = noisy_frame(1920, 1080);
    paste(frame_large, large, {900, 700});
    for (int round = 0; round < 2; ++round) {
        EXPECT_TRUE(find(frame_small, "button.png")) << round;
        EXPECT_TRUE(find(frame_large, "button.png")) << round;
    }
    cv::Mat wrong = noisy_frame(1920, 1080);
    paste(wrong, resized(small, 1920.0 / 1366), {900, 700});
    EXPECT_FALSE(find(wrong, "button.png"));
}

TEST_F(VisionSets, LoadedOncePerRunAndReadAgainOnReload) {
    store(shipped(), "button.png", smooth_template(40, 30, 7));
    const cv::Mat own = smooth_template(46, 34, 99);
    cv::Mat frame = noisy_frame(1366, 768);
    paste(frame, own, {600, 400});
    EXPECT_FALSE(find(frame, "button.png"));
    store(user(), "1366x768/button.png", own);
    EXPECT_FALSE(find(frame, "button.png"));  // the run goes on with what it read
    core::vision::reload_templates();
    EXPECT_TRUE(find(frame, "button.png"));

    // A file changed in place is read again too, not only a new folder.
    store(user(), "1366x768/button.png", smooth_template(46, 34, 5));
    EXPECT_TRUE(find(frame, "button.png"));
    core::vision::reload_templates();
    EXPECT_FALSE(find(frame, "button.png"));
}

// ---- Digits -----------------------------------------------------------------

using test_support::draw_digit;
using test_support::glyph_mask;
using test_support::kAdvance;

TEST_F(VisionSets, DigitMasksOfTheSetWithTheMissingOnesFromTheCalibrationSet) {
    // The calibration set lacks 4 and 2 and the set holds only those: "427"
    // reads whole only where the two are put together.
    for (int d = 0; d <= 9; ++d) {
        if (d != 4 && d != 2) store(shipped(), "digits/" + std::to_string(d) + ".png", glyph_mask(d));
    }
    store(user(), "1366x768/digits/4.png", glyph_mask(4));
    store(user(), "1366x768/digits/2.png", glyph_mask(2));

    auto frame_of = [](int width) {
        cv::Mat frame(40, width, CV_8UC3);
        cv::RNG rng(5);
        rng.fill(frame, cv::RNG::UNIFORM, 0, 100);
        for (int i = 0; i < 3; ++i) draw_digit(frame, "427"[i] - '0', {10 + i * kAdvance, 12});
        return frame;
    };
    const PixelRegion region{0, 0, 220, 40};
    EXPECT_EQ(read_digits(frame_of(1366), region), 427);
    EXPECT_NE(read_digits(frame_of(1299), region), 427);
    EXPECT_EQ(core::vision::_load_digits({1366, 768}).size(), 10u);
    EXPECT_EQ(core::vision::_load_digits({1299, 731}).size(), 8u);
}

// ---- The wall row -----------------------------------------------------------

// The label "Wall" in white on a dark list, drawn with `scale`, its centre at
// `centre` of a frame of `size`.
cv::Mat list_with_label(cv::Size size, double scale, cv::Point centre, cv::Rect* box = nullptr) {
    cv::Mat frame(size, CV_8UC3, cv::Scalar(60, 50, 40));
    int baseline = 0;
    const int thick = std::max(2, static_cast<int>(scale * 2));
    const cv::Size text = cv::getTextSize("Wall", cv::FONT_HERSHEY_SIMPLEX, scale, thick, &baseline);
    const cv::Point origin{centre.x - text.width / 2, centre.y + text.height / 2};
    cv::putText(frame, "Wall", origin, cv::FONT_HERSHEY_SIMPLEX, scale, cv::Scalar::all(250), thick, cv::LINE_AA);
    if (box) *box = cv::Rect(origin.x - 5, origin.y - text.height - 6, text.width + 10, text.height + 12);
    return frame;
}

TEST_F(VisionSets, WallRowUsesTheSetsLabel) {
    const config::RegionF roi = config::cfg.WALL_ROW_ROI;
    const cv::Size size{1366, 768};
    const cv::Point centre{static_cast<int>((roi.x1 + roi.x2) / 2 * size.width),
                           static_cast<int>((roi.y1 + roi.y2) / 2 * size.height)};
    // The calibration label is a much larger font than this game's: scaled by
    // the width alone it matches nothing here.
    cv::Rect big_box;
    const cv::Mat big = list_with_label({1299, 731}, 1.6, {600, 300}, &big_box);
    store(shipped(), "wall_row.png", big(big_box));
    cv::Rect box;
    const cv::Mat frame = list_with_label(size, 0.7, centre, &box);
    EXPECT_FALSE(tasks::walls::_match_wall_row(frame).has_value());

    store(user(), "1366x768/wall_row.png", frame(box));
    core::vision::reload_templates();
    const auto row = tasks::walls::_match_wall_row(frame);
    ASSERT_TRUE(row.has_value());
    EXPECT_NEAR(row->x, box.x + box.width / 2, 1);
    EXPECT_NEAR(row->y, box.y + box.height / 2, 1);
    EXPECT_EQ(row->w, box.width);
}

}  // namespace
