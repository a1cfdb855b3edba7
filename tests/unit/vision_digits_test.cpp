// Number reading on fixtures drawn here: digits of a small 5 x 7 pixel font,
// doubled, painted in grey levels over a dark noisy background, and the same
// glyphs stored as the digit masks.
#include <cmath>
#include <filesystem>
#include <limits>
#include <string>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "core/image_files.h"
#include "core/vision.h"
#include "support/digit_font.h"
#include "support/temp_dir.h"

namespace {

using core::vision::PixelRegion;
using core::vision::read_digits;

using test_support::draw_digit;
using test_support::draw_text;
using test_support::kAdvance;
using test_support::kScale;

// A dark background that no brightness threshold keeps.
cv::Mat dark_frame(int width = 220, int height = 40) {
    cv::Mat frame(height, width, CV_8UC3);
    cv::RNG rng(5);
    rng.fill(frame, cv::RNG::UNIFORM, 0, 100);
    return frame;
}

class VisionDigits : public ::testing::Test {
protected:
    void SetUp() override {
        core::vision::_clear_caches();
        std::filesystem::create_directories(folder());
    }
    void TearDown() override { core::vision::_clear_caches(); }

    std::filesystem::path folder() const { return std::filesystem::path(config::cfg.TEMPLATES_DIR) / "digits"; }

    // Stores `mask` (cut to its bounding box) as the mask of digit `d`,
    // drawn at 200 rather than 255, as any level above 127 counts as white.
    void store_mask(int d, const cv::Mat& mask) {
        const cv::Mat cut = mask(cv::boundingRect(mask));
        cv::Mat stored;
        cv::threshold(cut, stored, 0, 200, cv::THRESH_BINARY);
        ASSERT_TRUE(core::files::write_image(folder() / (std::to_string(d) + ".png"), stored));
    }

    void store_font_digit(int d, int glyph) {
        cv::Mat mask = cv::Mat::zeros(7 * kScale, 5 * kScale, CV_8U);
        draw_digit(mask, glyph, {0, 0}, 255);
        store_mask(d, mask);
    }

    void store_font() {
        for (int d = 0; d <= 9; ++d) store_font_digit(d, d);
    }

    test_support::TempDataDir dir;
};

TEST_F(VisionDigits, ReadsTheNumberInTheRegion) {
    store_font();
    struct Case {
        std::string drawn;
        int value;
    };
    for (const Case& c : {Case{"4096", 4096}, Case{"007", 7}, Case{"1234567890", 1234567890}}) {
        SCOPED_TRACE(c.drawn);
        cv::Mat frame = dark_frame(200);
        draw_text(frame, c.drawn, {30, 12}, 255);
        // Corners are truncated; the cut's left margin keeps clear of the text.
        EXPECT_EQ(read_digits(frame, PixelRegion{20.9, 5.5, 195.2, 35.0}), c.value);
    }
}

TEST_F(VisionDigits, ShapeFiltersAtTheirEdges) {
    // One mask, a solid block: every solid shape that passes the filters
    // reads as 1.
    store_mask(1, cv::Mat(14, 6, CV_8U, cv::Scalar(255)));
    struct Case {
        const char* what;
        int left, width, height;  // left edge in columns of the cut
        int extra_pixels;         // added at the right of a width-2 column
        int value;
    };
    const Case cases[] = {
        {"8 high", 10, 3, 8, 0, -1},
        {"9 high", 10, 3, 9, 0, 1},
        {"9 high with 19 pixels", 10, 2, 9, 1, -1},
        {"9 high with 20 pixels", 10, 2, 9, 2, 1},
        {"left edge on column 5", 5, 3, 12, 0, -1},
        {"left edge on column 6", 6, 3, 12, 0, 1},
        {"22 wide", 10, 22, 12, 0, 1},
        {"23 wide", 10, 23, 12, 0, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        cv::Mat frame = dark_frame();
        const int x0 = 40;  // the cut starts on column 40 of the frame
        frame(cv::Rect(x0 + c.left, 10, c.width, c.height)).setTo(cv::Scalar::all(255));
        for (int i = 0; i < c.extra_pixels; ++i) {
            frame.at<cv::Vec3b>(10 + i, x0 + c.left + c.width) = cv::Vec3b(255, 255, 255);
        }
        EXPECT_EQ(read_digits(frame, PixelRegion{x0 + 0.7, 2.0, 200.0, 38.0}), c.value);
    }
}

TEST_F(VisionDigits, LongestReadingWinsAndTiesGoToTheEarlierThreshold) {
    store_font();
    // "12" in white and "3" at grey 160: 170 reads 12, 150 reads 123.
    cv::Mat longer = dark_frame();
    draw_text(longer, "12", {10, 12}, 255);
    draw_text(longer, "3", {10 + 2 * kAdvance, 12}, 160);
    EXPECT_EQ(read_digits(longer, PixelRegion{0, 0, 220, 40}), 123);

    // "12" at grey 180 on a grey-160 plate and "45" at grey 160 beside it:
    // 170 reads 12, 190 and 205 nothing, while at 150 and 130 the plate
    // swallows the 1 and 2 into one shape too wide to be a digit and 45
    // appears.
    cv::Mat same_length = dark_frame();
    same_length(cv::Rect(8, 8, 32, 22)).setTo(cv::Scalar::all(160));
    draw_text(same_length, "12", {10, 12}, 180);
    draw_text(same_length, "45", {80, 12}, 160);
    const cv::Mat plate_and_45 = same_length(cv::Rect(0, 0, 220, 40));
    ASSERT_EQ(core::vision::_digits_from_crop(plate_and_45, core::vision::_load_digits(), 0.62, 150), "45");
    EXPECT_EQ(read_digits(same_length, PixelRegion{0, 0, 220, 40}), 12);
}

TEST_F(VisionDigits, UnclearShapeIsSkippedAndItsNeighboursStillJoin) {
    store_font();
    cv::Mat unclear = cv::Mat::zeros(14, 10, CV_8U);
    for (int r = 0; r < unclear.rows; ++r) {
        for (int c = (r % 2); c < unclear.cols; c += 2) unclear.at<uchar>(r, c) = 255;  // diagonally connected
    }
    cv::Mat alone = dark_frame();
    cv::Mat frame = dark_frame();
    for (cv::Mat* f : {&alone, &frame}) (*f)(cv::Rect(10 + kAdvance, 12, 10, 14)).setTo(cv::Scalar::all(255), unclear);
    ASSERT_EQ(read_digits(alone, PixelRegion{0, 0, 220, 40}), -1);

    draw_text(frame, "1", {10, 12}, 255);
    draw_text(frame, "3", {10 + 2 * kAdvance, 12}, 255);
    EXPECT_EQ(read_digits(frame, PixelRegion{0, 0, 220, 40}), 13);
}

TEST_F(VisionDigits, EqualScoresGoToTheSmallerDigit) {
    store_font_digit(3, 8);
    store_font_digit(8, 8);
    cv::Mat frame = dark_frame();
    draw_text(frame, "8", {10, 12}, 255);
    EXPECT_EQ(read_digits(frame, PixelRegion{0, 0, 220, 40}), 3);
}

TEST_F(VisionDigits, MasksMissingAtTheFirstReadingStayMissingForTheRun) {
    cv::Mat frame = dark_frame();
    draw_text(frame, "42", {10, 12}, 255);
    const PixelRegion region{0, 0, 220, 40};
    EXPECT_EQ(read_digits(frame, region), -1);
    store_font();
    EXPECT_EQ(read_digits(frame, region), -1);
    core::vision::_clear_caches();  // as a new run would start
    EXPECT_EQ(read_digits(frame, region), 42);
}

TEST_F(VisionDigits, NoFrameOrNothingCutGivesMinusOne) {
    store_font();
    cv::Mat frame = dark_frame();
    draw_text(frame, "42", {10, 12}, 255);
    struct Case {
        const char* what;
        cv::Mat frame;
        PixelRegion region;
    };
    const Case cases[] = {
        {"no frame", cv::Mat(), {0, 0, 220, 40}},
        {"corners reversed", frame, {220, 0, 0, 40}},
        {"no height after truncation", frame, {0, 10.2, 220, 10.9}},
        {"outside the frame", frame, {300, 0, 400, 40}},
        {"a corner that is not a number", frame, {std::nan(""), 0, 220, 40}},
        {"far outside the frame", frame, {-1e300, 0, -3e9, 40}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(read_digits(c.frame, c.region), -1);
    }
}

// Corners far past the frame, or infinite, read what the frame holds on
// that side, as corners just past it do.
TEST_F(VisionDigits, CornersFarOutsideTheFrameAreHeldToIt) {
    store_font();
    cv::Mat frame = dark_frame();
    draw_text(frame, "42", {10, 12}, 255);
    const double inf = std::numeric_limits<double>::infinity();
    for (const PixelRegion& region : {PixelRegion{-1, -1, 221, 41}, PixelRegion{-3e9, -1e300, 3e9, 1e300},
                                      PixelRegion{-inf, -inf, inf, inf}}) {
        SCOPED_TRACE(testing::Message() << region.x1 << "," << region.y1 << "," << region.x2 << "," << region.y2);
        EXPECT_EQ(read_digits(frame, region), 42);
    }
}

}  // namespace
