// Template matching on small fixtures drawn here: a smooth template pasted
// into a noisy frame, sometimes with noise of its own so that its score lands
// where a case needs it.
#include "core/image_files.h"
#include "core/vision.h"
#include "support/frames.h"

#include <filesystem>
#include <optional>
#include <string>

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "support/temp_dir.h"

namespace {

using core::vision::find;
using core::vision::find_all;
using core::vision::Match;

using test_support::noisy_frame;

// A smooth colour template: coarse noise blown up, so that it still
// correlates with its own resized copies and with itself one pixel off.
cv::Mat smooth_template(int width, int height, uint64_t seed = 7) {
    cv::Mat coarse(6, 8, CV_8UC3);
    cv::RNG rng(seed);
    rng.fill(coarse, cv::RNG::UNIFORM, 0, 256);
    cv::Mat templ;
    cv::resize(coarse, templ, cv::Size(width, height), 0, 0, cv::INTER_CUBIC);
    return templ;
}

// `image` with Gaussian noise of standard deviation `sigma` added.
cv::Mat with_noise(const cv::Mat& image, double sigma, uint64_t seed = 3) {
    cv::Mat noise(image.size(), CV_16SC3);
    cv::RNG rng(seed);
    rng.fill(noise, cv::RNG::NORMAL, 0, sigma);
    cv::Mat out;
    cv::add(image, noise, out, cv::noArray(), CV_8UC3);
    return out;
}

void paste(cv::Mat& frame, const cv::Mat& image, cv::Point top_left) {
    image.copyTo(frame(cv::Rect(top_left, image.size())));
}

// A noisy frame at the calibration size with `image` at `top_left`.
cv::Mat frame_holding(const cv::Mat& image, cv::Point top_left) {
    cv::Mat frame = noisy_frame(1299, 731);
    paste(frame, image, top_left);
    return frame;
}

// `image` scaled to `size` as the module scales its templates.
cv::Mat resized(const cv::Mat& image, cv::Size size) {
    cv::Mat out;
    cv::resize(image, out, size, 0, 0, cv::INTER_LINEAR);
    return out;
}

// The bare OpenCV score of `templ` with its top-left corner at `at`.
double score_at(const cv::Mat& frame, const cv::Mat& templ, cv::Point at) {
    cv::Mat scores;
    cv::matchTemplate(frame(cv::Rect(at, templ.size())), templ, scores, cv::TM_CCOEFF_NORMED);
    return scores.at<float>(0, 0);
}

class VisionFind : public ::testing::Test {
protected:
    void SetUp() override {
        core::vision::_clear_caches();
        std::filesystem::create_directories(config::cfg.TEMPLATES_DIR);
    }
    void TearDown() override { core::vision::_clear_caches(); }

    // Writes `image` as template `name` and returns it as the module will
    // read it back.
    cv::Mat store(const std::string& name, const cv::Mat& image) {
        const std::string path = (std::filesystem::path(config::cfg.TEMPLATES_DIR) / name).string();
        EXPECT_TRUE(core::files::write_image(path, image));
        return core::files::read_image(path, cv::IMREAD_COLOR);
    }

    test_support::TempDataDir dir;
};

TEST(VisionScales, FanAroundTheFrameWidthInOrder) {
    const auto at_calibration = core::vision::_scales_for(cv::Mat(10, 1299, CV_8UC3));
    const std::array<double, 5> expected_1299{1.0, 0.92, 1.08, 0.85, 1.15};
    const auto twice = core::vision::_scales_for(cv::Mat(10, 2598, CV_8UC3));
    const std::array<double, 5> expected_2598{2.0, 1.84, 2.16, 1.7, 2.3};
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_DOUBLE_EQ(at_calibration[i], expected_1299[i]) << i;
        EXPECT_DOUBLE_EQ(twice[i], expected_2598[i]) << i;
    }
}

TEST_F(VisionFind, ExactCopyFoundAtItsCentreInWholeFramePixels) {
    const cv::Mat templ = store("button.png", smooth_template(40, 30));
    cv::Mat frame = noisy_frame(1299, 120);
    paste(frame, templ, {500, 70});

    const Match m = find(frame, "button.png");
    EXPECT_TRUE(m);
    EXPECT_EQ(m.x, 520);
    EXPECT_EQ(m.y, 85);
    EXPECT_EQ(m.w, 40);
    EXPECT_EQ(m.h, 30);
    EXPECT_NEAR(m.confidence, 1.0, 1e-4);
}

TEST_F(VisionFind, BelowThresholdIsNotFoundButCarriesItsPlaceAndScore) {
    const cv::Mat templ = store("button.png", smooth_template(40, 30));
    cv::Mat frame = noisy_frame(1299, 120);
    paste(frame, with_noise(templ, 42), {300, 60});
    const double score = score_at(frame, templ, {300, 60});
    ASSERT_GT(score, 0.83);
    ASSERT_LT(score, 0.85);

    const Match below = find(frame, "button.png");  // MATCH_THRESHOLD = 0.85
    EXPECT_FALSE(below);
    EXPECT_FALSE(below.found);
    EXPECT_EQ(below.x, 320);
    EXPECT_EQ(below.y, 75);
    EXPECT_EQ(below.w, 40);
    EXPECT_EQ(below.h, 30);
    EXPECT_NEAR(below.confidence, score, 1e-5);

    // The threshold itself is enough, and the configured default is read at
    // every call.
    EXPECT_TRUE(find(frame, "button.png", below.confidence));
    config::cfg.MATCH_THRESHOLD = 0.8;
    EXPECT_TRUE(find(frame, "button.png"));
}

// A large area is looked at coarsely first, but wherever the template lies
// between the coarse pixels, and for a near miss too, the answer is the full
// search's, equal to the one without the look: its place and its full-size
// score. Only a plainly absent template ends at the look.
TEST_F(VisionFind, ALargeAreaGivesTheFullSearchsAnswerWhereverTheTemplateLies) {
    const cv::Mat templ = store("button.png", smooth_template(40, 30));
    auto without_look = [](const cv::Mat& frame) {
        core::vision::_set_coarse_look(false);
        const Match m = find(frame, "button.png");
        core::vision::_set_coarse_look(true);
        return m;
    };
    for (const cv::Point at : {cv::Point(300, 60), cv::Point(301, 61), cv::Point(778, 403), cv::Point(1001, 500)}) {
        SCOPED_TRACE(testing::Message() << "at " << at);
        cv::Mat frame = frame_holding(templ, at);
        const Match m = find(frame, "button.png");
        EXPECT_TRUE(m);
        EXPECT_EQ(m.x, at.x + 20);
        EXPECT_EQ(m.y, at.y + 15);
        EXPECT_NEAR(m.confidence, score_at(frame, templ, at), 1e-5);
        EXPECT_EQ(m, without_look(frame));

        paste(frame, with_noise(templ, 42), at);
        const double score = score_at(frame, templ, at);
        ASSERT_GT(score, 0.8);
        ASSERT_LT(score, 0.85);
        const Match near_miss = find(frame, "button.png");  // MATCH_THRESHOLD = 0.85
        EXPECT_FALSE(near_miss);
        EXPECT_EQ(near_miss.x, at.x + 20);
        EXPECT_EQ(near_miss.y, at.y + 15);
        EXPECT_NEAR(near_miss.confidence, score, 1e-5);
        EXPECT_EQ(near_miss, without_look(frame));
    }
    const Match absent = find(noisy_frame(1299, 731), "button.png");
    EXPECT_FALSE(absent);
    EXPECT_LT(absent.confidence, 0.85 - 0.2);
}

// `seen` answers as `find` does. A clear match where the coarse look saw the
// template answers there, without the full search; a score too near its
// threshold to tell there, a near miss or a decoy is left to the full search.
TEST_F(VisionFind, SeenAnswersAsFindDoesAndSparesTheFullSearchOnlyForAClearMatch) {
    const cv::Mat templ = store("button.png", smooth_template(40, 30));
    const cv::Point at(301, 61);
    cv::Mat clean = frame_holding(templ, at);
    cv::Mat noisy = frame_holding(with_noise(templ, 42), at);
    const double noisy_score = score_at(noisy, templ, at);
    ASSERT_GT(noisy_score, 0.8);
    ASSERT_LT(noisy_score, 0.85);
    // The same noisy copy, and a clean one a little smaller (the fan's 0.92)
    // that the coarse look, on smoothed pixels, does not see as its best.
    cv::Mat decoy = noisy.clone();
    paste(decoy, resized(templ, {36, 27}), {900, 500});

    struct Case {
        std::string name;
        cv::Mat frame;
        double threshold;
        bool found;
        bool at_the_look;
    };
    const std::vector<Case> cases{
        {"a clear match", clean, 0.85, true, true},
        {"a near miss", noisy, 0.85, false, false},
        {"just above its threshold", noisy, noisy_score - 5e-4, true, false},
        {"just below its threshold", noisy, noisy_score + 5e-4, false, false},
        {"absent", noisy_frame(1299, 731), 0.85, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t before = core::vision::_seen_at_the_look();
        EXPECT_EQ(core::vision::seen(c.frame, "button.png", c.threshold), c.found);
        EXPECT_EQ(core::vision::_seen_at_the_look() - before, c.at_the_look ? 1u : 0u);
        EXPECT_EQ(find(c.frame, "button.png", c.threshold).found, c.found);
    }
    // Found, wherever the look's best place was.
    EXPECT_TRUE(core::vision::seen(decoy, "button.png", 0.85));
    EXPECT_TRUE(find(decoy, "button.png", 0.85));
}

// A template large enough for the look two levels down is confirmed where
// that look saw it, wherever it lies between that look's pixels (each four
// of the frame's), without the look one level down; a near miss there still
// goes on to it and to the full search, and is not seen.
TEST_F(VisionFind, SeenConfirmsALargeTemplateWhereTheLookTwoLevelsDownSawIt) {
    const cv::Mat templ = store("panel.png", smooth_template(96, 64));
    for (const cv::Point at : {cv::Point(300, 60), cv::Point(301, 62), cv::Point(603, 405), cv::Point(1102, 567)}) {
        SCOPED_TRACE(testing::Message() << "at " << at);
        cv::Mat clean = frame_holding(templ, at);
        const std::size_t before = core::vision::_seen_two_levels_down();
        EXPECT_TRUE(core::vision::seen(clean, "panel.png", 0.85));
        EXPECT_EQ(core::vision::_seen_two_levels_down() - before, 1u);

        cv::Mat noisy = frame_holding(with_noise(templ, 50), at);
        const double score = score_at(noisy, templ, at);
        ASSERT_LT(score, 0.85);
        ASSERT_GT(score, 0.85 - 0.2);  // not ruled out by a look
        EXPECT_FALSE(core::vision::seen(noisy, "panel.png", 0.85));
        EXPECT_TRUE(core::vision::seen(noisy, "panel.png", score - 5e-4));
        EXPECT_EQ(core::vision::_seen_two_levels_down() - before, 1u);
    }
}

// In a region of some size `seen` takes its coarse looks as on a whole
// frame: a template plainly absent there is ruled out at a look, one in
// sight confirmed where the look two levels down saw it; a near miss and one
// just above its threshold are answered as `find` answers them. A small
// region is searched whole.
TEST_F(VisionFind, SeenInARegionRulesOutAPlainlyAbsentTemplateAtTheLook) {
    const cv::Mat templ = store("message.png", smooth_template(110, 40));
    const cv::Point at(603, 401);
    cv::Mat clean = frame_holding(templ, at);
    cv::Mat noisy = frame_holding(with_noise(templ, 42), at);
    const double noisy_score = score_at(noisy, templ, at);
    ASSERT_GT(noisy_score, 0.85 - 0.2);
    ASSERT_LT(noisy_score, 0.85);
    const config::RegionF around{0.42, 0.48, 0.60, 0.66};  // 234 x 132 pixels
    const config::RegionF tight{0.46, 0.545, 0.555, 0.605};  // 123 x 44 pixels
    struct Case {
        std::string name;
        cv::Mat frame;
        config::RegionF region;
        double threshold;
        bool found;
        bool ruled_out;
    };
    const std::vector<Case> cases{
        {"in sight", clean, around, 0.85, true, false},
        {"a near miss", noisy, around, 0.85, false, false},
        {"just above its threshold", noisy, around, noisy_score - 5e-4, true, false},
        {"absent", noisy_frame(1299, 731), around, 0.85, false, true},
        {"absent, in a small region", noisy_frame(1299, 731), tight, 0.85, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t before = core::vision::_ruled_out_at_the_look();
        EXPECT_EQ(core::vision::seen(c.frame, "message.png", c.threshold, c.region), c.found);
        EXPECT_EQ(core::vision::_ruled_out_at_the_look() - before, c.ruled_out ? 1u : 0u);
        EXPECT_EQ(find(c.frame, "message.png", c.threshold, c.region).found, c.found);
    }
    // In sight, it is confirmed where the look two levels down saw it.
    const std::size_t before = core::vision::_seen_two_levels_down();
    EXPECT_TRUE(core::vision::seen(clean, "message.png", 0.85, around));
    EXPECT_EQ(core::vision::_seen_two_levels_down() - before, 1u);
}

// Where the look one level down leaves a few places within the margin,
// `seen` scores only those at full size: a near miss there is a clear no,
// and a match besides a near miss a clear yes (there, or where the look saw
// best); a score too near the threshold, or more places than are worth it,
// go to the full search. Every answer is `find`'s.
TEST_F(VisionFind, SeenScoresOnlyThePlacesTheLookLeftOpen) {
    const cv::Mat templ = store("button.png", smooth_template(40, 30));
    const cv::Mat near_miss = with_noise(templ, 42);
    const cv::Point at(301, 61);
    cv::Mat noisy = frame_holding(near_miss, at);
    const double noisy_score = score_at(noisy, templ, at);
    ASSERT_GT(noisy_score, 0.85 - 0.2);
    ASSERT_LT(noisy_score, 0.85 - 0.002);  // clearly below, past the rounding between areas
    cv::Mat decoy = noisy.clone();
    paste(decoy, resized(templ, {36, 27}), {900, 500});  // at the fan's 0.92
    cv::Mat crowd = noisy_frame(1299, 731);
    for (int i = 0; i < 10; ++i) paste(crowd, near_miss, {60 + 120 * i, 100 + 50 * (i % 4)});

    enum class Spared { no, at_the_places, at_the_look_or_the_places };
    struct Case {
        std::string name;
        cv::Mat frame;
        double threshold;
        bool found;
        Spared spared;
    };
    const std::vector<Case> cases{
        {"a near miss", noisy, 0.85, false, Spared::at_the_places},
        {"a match besides a near miss", decoy, 0.85, true, Spared::at_the_look_or_the_places},
        {"just below its threshold", noisy, noisy_score + 5e-4, false, Spared::no},
        {"near misses in many places", crowd, 0.85, false, Spared::no},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t places = core::vision::_seen_at_the_looks_places();
        const std::size_t look = core::vision::_seen_at_the_look();
        EXPECT_EQ(core::vision::seen(c.frame, "button.png", c.threshold), c.found);
        const std::size_t at_places = core::vision::_seen_at_the_looks_places() - places;
        const std::size_t at_look = core::vision::_seen_at_the_look() - look;
        switch (c.spared) {
            case Spared::no: EXPECT_EQ(at_places + at_look, 0u); break;
            case Spared::at_the_places: EXPECT_EQ(at_places, 1u); break;
            case Spared::at_the_look_or_the_places: EXPECT_EQ(at_places + at_look, 1u); break;
        }
        EXPECT_EQ(find(c.frame, "button.png", c.threshold).found, c.found);
    }
}

TEST_F(VisionFind, StopsAtAFoundScoreAbove097ElseALaterScaleMayWin) {
    // A slightly noisy copy at scale 1.0 and an exact copy at scale 0.92:
    // the second scale would score higher, but only wins when the first
    // stayed at or below 0.97.
    const cv::Mat templ = store("button.png", smooth_template(40, 30));
    const cv::Mat smaller = resized(templ, {36, 27});

    struct Case {
        double sigma;
        double min_score, max_score;
        bool later_scale_wins;
    };
    for (const Case& c : {Case{13, 0.97, 0.99, false}, Case{25, 0.88, 0.95, true}}) {
        SCOPED_TRACE(c.sigma);
        cv::Mat frame = noisy_frame(1299, 120);
        paste(frame, with_noise(templ, c.sigma), {100, 50});
        paste(frame, smaller, {800, 60});
        const double first = score_at(frame, templ, {100, 50});
        ASSERT_GT(first, c.min_score);
        ASSERT_LT(first, c.max_score);

        const Match m = find(frame, "button.png");
        EXPECT_TRUE(m);
        if (c.later_scale_wins) {
            EXPECT_EQ(m.x, 800 + 18);
            EXPECT_EQ(m.y, 60 + 13);
            EXPECT_EQ(m.w, 36);
            EXPECT_EQ(m.h, 27);
            EXPECT_GT(m.confidence, 0.999);
        } else {
            EXPECT_EQ(m.x, 120);
            EXPECT_EQ(m.y, 65);
            EXPECT_EQ(m.w, 40);
            EXPECT_NEAR(m.confidence, first, 1e-5);
        }
    }
}

TEST_F(VisionFind, SeenEndsAtAScaleThatFindsTheTemplateAndNotBefore) {
    // The full search alone (no coarse look): a noisy copy at scale 1.0,
    // the first tried, scores a little below the threshold, an exact copy at
    // 0.92 far above it. `seen` must go on to the scale that finds it; and
    // where the first scale finds it at a score below the early stop, it
    // answers true as `find` does.
    core::vision::_set_coarse_look(false);
    struct LookBackOn {
        ~LookBackOn() { core::vision::_set_coarse_look(true); }
    } look_back_on;
    const cv::Mat templ = store("button.png", smooth_template(40, 30));
    cv::Mat frame = noisy_frame(1299, 200);
    paste(frame, with_noise(templ, 25), {100, 50});
    paste(frame, resized(templ, {36, 27}), {900, 100});
    double first = 0.0;
    cv::minMaxLoc(core::vision::_score_map(frame, {0, 0, 1299, 200}, templ), nullptr, &first);
    ASSERT_GT(first, 0.85);
    ASSERT_LT(first, 0.96);
    const config::RegionF region{0.0, 0.0, 1.0, 1.0};
    for (const double threshold : {first + 0.002, first - 0.002}) {
        SCOPED_TRACE(threshold);
        EXPECT_TRUE(core::vision::seen(frame, "button.png", threshold, region));
        EXPECT_TRUE(find(frame, "button.png", threshold, region));
    }
    cv::Mat without = noisy_frame(1299, 200);
    paste(without, with_noise(templ, 25), {100, 50});
    EXPECT_FALSE(core::vision::seen(without, "button.png", first + 0.002, region));
    EXPECT_FALSE(find(without, "button.png", first + 0.002, region));
}

TEST_F(VisionFind, AnEarlierScaleThatEndsTheSearchWinsOverALaterEqualOne) {
    // Exact copies at 0.92 and at 1.08, the second and third scales tried:
    // both score 1, and the search ends at the first of them, whichever was
    // scored first.
    const cv::Mat templ = store("button.png", smooth_template(40, 30));
    const cv::Mat smaller = resized(templ, {36, 27});
    const cv::Mat larger = resized(templ, {43, 32});
    cv::Mat frame = noisy_frame(1299, 200);
    paste(frame, larger, {200, 40});
    paste(frame, smaller, {900, 100});

    for (int run = 0; run < 3; ++run) {
        const Match m = find(frame, "button.png");
        ASSERT_TRUE(m);
        EXPECT_EQ(m.x, 900 + 18);
        EXPECT_EQ(m.y, 100 + 13);
        EXPECT_EQ(m.w, 36);
        EXPECT_GT(m.confidence, 0.999);
    }
}

TEST_F(VisionFind, RegionLimitsRowsAndColumnsAndKeepsTheFrameScale) {
    const cv::Mat templ = store("attack.png", smooth_template(20, 16));
    // (0.0, 0.84, 0.16, 1.0) on 1299 x 731: rows 614..730, columns 0..206.
    const config::RegionF bottom_left{0.0, 0.84, 0.16, 1.0};
    // (0.5, 0.2, 0.7, 0.5): rows 146..364, columns 649..908.
    const config::RegionF middle{0.5, 0.2, 0.7, 0.5};
    struct Case {
        config::RegionF region;
        cv::Point top_left;
        bool inside;
    };
    const Case cases[] = {
        {bottom_left, {187, 715}, true},   // right edge on column 206, bottom edge on row 730
        {bottom_left, {0, 614}, true},     // top edge on row 614, left edge on column 0
        {bottom_left, {188, 700}, false},  // right edge on column 207
        {bottom_left, {50, 613}, false},   // top edge on row 613
        {middle, {649, 146}, true},
        {middle, {889, 349}, true},        // right edge on column 908, bottom edge on row 364
        {middle, {648, 200}, false},       // left edge on column 648
        {middle, {700, 349 + 1}, false},   // bottom edge on row 365
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.top_left);
        cv::Mat frame = frame_holding(templ, c.top_left);
        const Match m = find(frame, "attack.png", std::nullopt, c.region);
        if (c.inside) {
            EXPECT_TRUE(m);
            EXPECT_GT(m.confidence, 0.999);
            EXPECT_EQ(m.x, c.top_left.x + 10);
            EXPECT_EQ(m.y, c.top_left.y + 8);
        } else {
            EXPECT_LT(m.confidence, 0.99);
        }
    }
}

TEST_F(VisionFind, NothingToSearchGivesAnEmptyRecord) {
    store("button.png", smooth_template(40, 30));
    store("tiny.png", smooth_template(12, 12));
    const cv::Mat frame = noisy_frame(1299, 120);
    const cv::Mat black = cv::Mat::zeros(120, 1299, CV_8UC3);
    struct Case {
        const char* what;
        cv::Mat frame;
        std::string name;
        std::optional<config::RegionF> region;
        bool find_all_empty;  // find_all keeps a template too small to scale
    };
    const Case cases[] = {
        {"no frame", cv::Mat(), "button.png", std::nullopt, true},
        {"black frame", black, "button.png", std::nullopt, true},
        {"region outside the frame", frame, "button.png", config::RegionF{1.1, 0.0, 1.5, 1.0}, true},
        {"region with no area", frame, "button.png", config::RegionF{0.5, 0.5, 0.5, 0.9}, true},
        {"template larger than the region at every scale", frame, "button.png",
         config::RegionF{0.0, 0.0, 0.02, 1.0}, true},
        {"template below 8 pixels at every scale", cv::Mat(frame, cv::Rect(0, 0, 649, 120)), "tiny.png",
         std::nullopt, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(find(c.frame, c.name, 0.1, c.region), Match{});
        if (c.find_all_empty) {
            EXPECT_TRUE(find_all(c.frame, c.name, 0.1, c.region).empty());
        }
    }
}

TEST_F(VisionFind, MissingTemplateIsWarnedOnceAndStaysAbsent) {
    const cv::Mat frame = noisy_frame(1299, 120);
    const std::string expected_path = (std::filesystem::path(config::cfg.TEMPLATES_DIR) / "gone.png").string();

    testing::internal::CaptureStdout();
    EXPECT_FALSE(find(frame, "gone.png"));
    EXPECT_TRUE(find_all(frame, "gone.png").empty());
    EXPECT_EQ(find(frame, "gone.png"), Match{});
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "[VISION] Template ausente (usando fallback): " + expected_path + "\n");

    // Put back during the run, it is still absent: the cache is never reloaded.
    cv::Mat with_it = frame.clone();
    paste(with_it, store("gone.png", smooth_template(40, 30)), {10, 10});
    testing::internal::CaptureStdout();
    EXPECT_FALSE(find(with_it, "gone.png"));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST_F(VisionFind, AbsoluteNameIsReadFromThatPath) {
    const test_support::TempDir elsewhere;
    const std::string path = (elsewhere / "button.png").string();
    ASSERT_TRUE(core::files::write_image(path, smooth_template(40, 30)));
    cv::Mat frame = noisy_frame(1299, 120);
    paste(frame, core::files::read_image(path), {60, 70});
    EXPECT_TRUE(find(frame, path));
}

TEST_F(VisionFind, FindAllKeepsDistantPeaksBestFirstAndDropsNeighbours) {
    const cv::Mat templ = store("donate.png", smooth_template(40, 30));
    cv::Mat frame = noisy_frame(1299, 120);
    paste(frame, with_noise(templ, 15), {200, 40});
    paste(frame, templ, {242, 40});  // side by side, two pixels apart
    const double threshold = 0.8;
    // Both peaks have neighbours one pixel off above the threshold.
    ASSERT_GT(score_at(frame, templ, {243, 40}), threshold);
    ASSERT_GT(score_at(frame, templ, {200, 41}), threshold);

    const std::vector<Match> all = find_all(frame, "donate.png", threshold);
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].x, 262);
    EXPECT_EQ(all[0].y, 55);
    EXPECT_GT(all[0].confidence, 0.999);
    EXPECT_EQ(all[1].x, 220);
    EXPECT_EQ(all[1].y, 55);
    EXPECT_LT(all[1].confidence, all[0].confidence);
    for (const Match& m : all) {
        EXPECT_TRUE(m);
        EXPECT_EQ(m.w, 40);
        EXPECT_EQ(m.h, 30);
    }
}

TEST_F(VisionFind, FindAllScalesWithTheFrameUnlessTheTemplateWouldShrinkBelow8) {
    const cv::Mat templ = store("chip.png", smooth_template(24, 12));
    // 2598 wide: scale 2.0, the template is matched at 48 x 24.
    const cv::Mat doubled = resized(templ, {48, 24});
    cv::Mat wide = noisy_frame(2598, 120);
    paste(wide, doubled, {1000, 50});
    const std::vector<Match> at_two = find_all(wide, "chip.png", 0.95);
    ASSERT_EQ(at_two.size(), 1u);
    EXPECT_EQ(at_two[0].x, 1024);
    EXPECT_EQ(at_two[0].y, 62);
    EXPECT_EQ(at_two[0].w, 48);
    EXPECT_EQ(at_two[0].h, 24);

    // 649 wide: scale ~0.5 would give 11 x 5, so the stored size is kept.
    cv::Mat narrow = noisy_frame(649, 120);
    paste(narrow, templ, {300, 30});
    const std::vector<Match> at_half = find_all(narrow, "chip.png", 0.95);
    ASSERT_EQ(at_half.size(), 1u);
    EXPECT_EQ(at_half[0].x, 312);
    EXPECT_EQ(at_half[0].y, 36);
    EXPECT_EQ(at_half[0].w, 24);
    EXPECT_EQ(at_half[0].h, 12);
}

// A frame clearly wider than the calibration width is searched with its area
// reduced to that width; the match comes back in whole-frame pixels, within
// a reduced pixel, also in a region whose corner is not the frame's.
TEST_F(VisionFind, LargeFrameMatchedReducedGivesWholeFramePixels) {
    const cv::Mat templ = store("button.png", smooth_template(40, 30));
    struct Case {
        int width;
        cv::Point at;
        std::optional<config::RegionF> region;
    };
    const config::RegionF right_half{0.5, 0.3, 1.0, 1.0};
    const Case cases[] = {
        {1948, {300, 40}, std::nullopt},
        {2598, {1777, 123}, right_half},
        {3897, {1000, 200}, std::nullopt},
        {3897, {3001, 171}, right_half},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " wide at " << c.at);
        const double s = c.width / 1299.0;
        const cv::Mat scaled = resized(templ, {static_cast<int>(40 * s), static_cast<int>(30 * s)});
        cv::Mat frame = noisy_frame(c.width, static_cast<int>(120 * s));
        paste(frame, scaled, c.at);

        const Match m = find(frame, "button.png", std::nullopt, c.region);
        EXPECT_TRUE(m) << m.confidence;
        EXPECT_NEAR(m.x, c.at.x + scaled.cols / 2, s);
        EXPECT_NEAR(m.y, c.at.y + scaled.rows / 2, s);
        EXPECT_NEAR(m.w, scaled.cols, s);
        EXPECT_NEAR(m.h, scaled.rows, s);
    }
}

// The reduction of a large frame is kept for its further searches, but a
// frame rewritten in place is a new image and is reduced again.
TEST_F(VisionFind, LargeFrameRewrittenInPlaceIsSearchedAnew) {
    const cv::Mat templ = store("button.png", smooth_template(40, 30));
    const cv::Mat doubled = resized(templ, {80, 60});
    cv::Mat frame = noisy_frame(2598, 240);
    paste(frame, doubled, {400, 100});
    const Match first = find(frame, "button.png");
    ASSERT_TRUE(first);
    EXPECT_NEAR(first.x, 440, 2);

    noisy_frame(80, 60).copyTo(frame(cv::Rect(400, 100, 80, 60)));
    paste(frame, doubled, {2000, 20});
    const Match second = find(frame, "button.png");
    EXPECT_TRUE(second);
    EXPECT_NEAR(second.x, 2040, 2);
    EXPECT_NEAR(second.y, 50, 2);
}

// The templates a reduced search makes are kept, but a template stored
// again under its name, of the same size, is searched as it is now.
TEST_F(VisionFind, ATemplateStoredAgainIsSearchedReducedAsItIsNow) {
    const cv::Mat first = store("button.png", smooth_template(40, 30));
    cv::Mat frame = noisy_frame(2598, 240);
    paste(frame, resized(first, {80, 60}), {400, 100});
    ASSERT_TRUE(find(frame, "button.png"));

    cv::Mat other;
    cv::flip(first, other, 1);
    other = store("button.png", other);
    core::vision::reload_templates();
    paste(frame, resized(other, {80, 60}), {2000, 20});
    const Match m = find(frame, "button.png");
    EXPECT_TRUE(m) << m.confidence;
    EXPECT_NEAR(m.x, 2040, 2);
    EXPECT_NEAR(m.y, 50, 2);
}

}  // namespace
