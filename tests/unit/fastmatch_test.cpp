// The fast scoring engine against cv::matchTemplate, the oracle, on noisy
// scenes, flat and black frames, areas at the frame's edges and odd template
// shapes; against exact arithmetic where OpenCV's float pipeline drifts; and
// the per-area cache: shared, bounded, never stale, safe across threads.
#include "core/fastmatch.h"

#include <cmath>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

namespace {

namespace fm = core::fastmatch;

// Uniform noise with a few solid blocks: textured windows everywhere, and
// windows that straddle flat colour.
cv::Mat noisy_scene(cv::Size size, uint64_t seed) {
    cv::Mat frame(size, CV_8UC3);
    cv::RNG rng(seed);
    rng.fill(frame, cv::RNG::UNIFORM, 0, 256);
    for (int i = 0; i < 6; ++i) {
        const cv::Point corner(rng.uniform(0, size.width), rng.uniform(0, size.height));
        const cv::Size block(rng.uniform(10, size.width / 3 + 11), rng.uniform(10, size.height / 3 + 11));
        frame(cv::Rect(corner, block) & cv::Rect(cv::Point(), size))
            .setTo(cv::Scalar(rng.uniform(0, 256), rng.uniform(0, 256), rng.uniform(0, 256)));
    }
    return frame;
}

cv::Mat resized(const cv::Mat& image, double scale) {
    cv::Mat out;
    cv::resize(image, out, cv::Size(static_cast<int>(image.cols * scale), static_cast<int>(image.rows * scale)));
    return out;
}

cv::Mat oracle(const cv::Mat& frame, const cv::Rect& area, const cv::Mat& templ) {
    cv::Mat scores;
    cv::matchTemplate(frame(area), templ, scores, cv::TM_CCOEFF_NORMED);
    return scores;
}

// Same size, every score within `tolerance`, and the same best score at the
// same first position, as find reads it with minMaxLoc.
void expect_same_scores(const cv::Mat& got, const cv::Mat& expected, double tolerance = 1e-4) {
    ASSERT_EQ(got.type(), CV_32F);
    ASSERT_EQ(got.size(), expected.size());
    EXPECT_LE(cv::norm(got, expected, cv::NORM_INF), tolerance);
    double got_max = 0, expected_max = 0;
    cv::Point got_at, expected_at;
    cv::minMaxLoc(got, nullptr, &got_max, nullptr, &got_at);
    cv::minMaxLoc(expected, nullptr, &expected_max, nullptr, &expected_at);
    EXPECT_EQ(got_at, expected_at);
    EXPECT_NEAR(got_max, expected_max, tolerance);
}

// TM_CCOEFF_NORMED at one placement in double precision, straight from the
// definition.
double exact_score(const cv::Mat& image, const cv::Mat& templ, cv::Point at) {
    const cv::Mat window = image(cv::Rect(at, templ.size()));
    const cv::Scalar wm = cv::mean(window), tm = cv::mean(templ);
    double num = 0, wv = 0, tv = 0;
    for (int y = 0; y < templ.rows; ++y)
        for (int x = 0; x < templ.cols; ++x)
            for (int k = 0; k < 3; ++k) {
                const double w = window.at<cv::Vec3b>(y, x)[k] - wm[k];
                const double t = templ.at<cv::Vec3b>(y, x)[k] - tm[k];
                num += w * t;
                wv += w * w;
                tv += t * t;
            }
    return num / std::sqrt(wv * tv);
}

class FastMatchTest : public ::testing::Test {
protected:
    void SetUp() override { fm::_clear_cache(); }
};

TEST_F(FastMatchTest, AgreesWithMatchTemplateOnTheCorpus) {
    const cv::Mat big = noisy_scene({1299, 731}, 11);
    const cv::Mat small = noisy_scene({320, 180}, 12);
    cv::Mat pasted = noisy_scene({1299, 731}, 13);
    const cv::Mat button = noisy_scene({100, 50}, 14);
    resized(button, 0.92).copyTo(pasted(cv::Rect(cv::Point(700, 400), resized(button, 0.92).size())));
    cv::Mat half_flat = noisy_scene({640, 360}, 15);
    half_flat(cv::Rect(0, 0, 320, 360)).setTo(cv::Scalar(90, 140, 30));

    struct Case {
        std::string name;
        cv::Mat frame;
        cv::Rect area;
        cv::Mat templ;
    };
    const std::vector<Case> cases{
        {"template cut from the frame", big, {0, 0, 1299, 731}, big(cv::Rect(400, 300, 120, 60)).clone()},
        {"pasted at 0.92, searched at 0.92", pasted, {0, 0, 1299, 731}, resized(button, 0.92)},
        {"pasted at 0.92, searched off-scale", pasted, {0, 0, 1299, 731}, resized(button, 0.97)},
        {"pasted, not in the area", pasted, {0, 0, 600, 731}, resized(button, 0.92)},
        {"region at the bottom right edge", big, {1299 - 207, 731 - 117, 207, 117},
         big(cv::Rect(1299 - 60, 731 - 40, 60, 40)).clone()},
        {"region at the top left corner", small, {0, 0, 120, 70}, small(cv::Rect(0, 0, 40, 30)).clone()},
        {"area exactly the template's size", small, {50, 60, 90, 40}, small(cv::Rect(50, 60, 90, 40)).clone()},
        {"one row of placements", small, {10, 10, 200, 40}, small(cv::Rect(100, 20, 30, 40)).clone()},
        {"thin tall template", small, {0, 0, 320, 180}, small(cv::Rect(200, 30, 8, 90)).clone()},
        {"template taller than a band of the double-precision route", big, {0, 0, 1299, 731},
         big(cv::Rect(600, 200, 40, 200)).clone()},
        {"half of the frame flat", half_flat, {0, 0, 640, 360}, half_flat(cv::Rect(300, 100, 60, 40)).clone()},
        {"area small enough for matchTemplate", small, {5, 5, 40, 40}, small(cv::Rect(10, 12, 20, 16)).clone()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const cv::Mat expected = oracle(c.frame, c.area, c.templ);
        expect_same_scores(fm::score_map(c.frame, c.area, c.templ), expected);
        // The rough map differs only in near-flat windows, which these lack.
        expect_same_scores(fm::rough_score_map(c.frame, c.area, c.templ), expected);
        // The double-precision route, which goes a band of rows at a time
        // over a whole frame, gives every row too.
        expect_same_scores(fm::_precise_score_map(c.frame, c.area, c.templ), expected);
        // Where the sizes pick matchTemplate, the frequency route must agree too.
        if (fm::_use_direct(c.area.size(), c.templ.size()))
            expect_same_scores(fm::_frequency_score_map(c.frame, c.area, c.templ), expected);
    }
}

TEST_F(FastMatchTest, AgreesWithMatchTemplateForOddAndEvenTransformSizes) {
    // The spectra are packed differently for odd and even transform widths
    // and heights, a single row is a one-dimensional transform, and cv::dft
    // refuses a single column outright: areas whose transform sizes are
    // exactly these (a wider odd width is always padded to a quicker even
    // one, so the odd widths are narrow).
    const cv::Mat frame = noisy_scene({320, 180}, 16);
    struct Case {
        std::string name;
        cv::Rect area;
        cv::Size templ;
        cv::Size transform;
    };
    const std::vector<Case> cases{
        {"odd width, odd height", {7, 9, 3, 75}, {2, 19}, {3, 75}},
        {"even width, odd height", {7, 9, 128, 75}, {30, 20}, {128, 75}},
        {"odd width, even height", {7, 9, 3, 64}, {2, 21}, {3, 64}},
        {"even width, even height", {7, 9, 128, 64}, {30, 20}, {128, 64}},
        {"one row, odd width", {3, 50, 3, 1}, {2, 1}, {3, 1}},
        {"one row, even width", {3, 50, 128, 1}, {21, 1}, {128, 1}},
        {"one column, odd height", {60, 4, 1, 75}, {1, 20}, {2, 75}},
        {"one column, even height", {60, 4, 1, 64}, {1, 21}, {2, 64}},
        {"an odd width padded to an even one", {7, 9, 135, 75}, {31, 19}, {144, 80}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(fm::_transform_size(c.area.size()), c.transform);
        const cv::Mat templ = frame(cv::Rect(c.area.tl() + cv::Point(c.area.width / 3, c.area.height / 4), c.templ)).clone();
        expect_same_scores(fm::_frequency_score_map(frame, c.area, templ), oracle(frame, c.area, templ));
    }
}

TEST_F(FastMatchTest, FlatAndBlackFramesScoreZeroEverywhere) {
    const cv::Mat templ = noisy_scene({60, 40}, 21);
    for (const cv::Scalar& colour : {cv::Scalar(0, 0, 0), cv::Scalar(128, 64, 200)}) {
        const cv::Mat frame(360, 640, CV_8UC3, colour);
        const cv::Rect whole(0, 0, frame.cols, frame.rows);
        const cv::Mat scores = fm::score_map(frame, whole, templ);
        EXPECT_EQ(cv::countNonZero(scores), 0);
        expect_same_scores(scores, oracle(frame, whole, templ), 0.0);
    }
}

TEST_F(FastMatchTest, AFlatTemplateScoresZeroWhereMatchTemplateClaimsAPerfectMatch) {
    const cv::Mat frame = noisy_scene({320, 180}, 22);
    const cv::Mat flat(30, 40, CV_8UC3, cv::Scalar(10, 200, 30));
    const cv::Rect whole(0, 0, 320, 180);
    double oracle_min = 0;
    cv::minMaxLoc(oracle(frame, whole, flat), &oracle_min);
    EXPECT_EQ(oracle_min, 1.0);  // OpenCV's answer: 1 at every placement
    for (const cv::Mat& scores : {fm::_frequency_score_map(frame, whole, flat), fm::_direct_score_map(frame, whole, flat)}) {
        ASSERT_EQ(scores.size(), cv::Size(281, 151));
        EXPECT_EQ(cv::countNonZero(scores), 0);
    }
}

TEST_F(FastMatchTest, MatchesExactArithmeticOnALowContrastScene) {
    // Blurred noise leaves a standard deviation of about 7 grey levels; there
    // OpenCV's own float correlation is off by up to ~2e-4, the engine's
    // mean-free transforms are not.
    cv::Mat scene = noisy_scene({400, 240}, 31);
    cv::GaussianBlur(scene, scene, cv::Size(0, 0), 3);
    const cv::Mat templ = scene(cv::Rect(150, 90, 70, 40)).clone();
    const cv::Mat scores = fm::_frequency_score_map(scene, {0, 0, 400, 240}, templ);
    cv::RNG rng(5);
    for (int i = 0; i < 40; ++i) {
        const cv::Point at(rng.uniform(0, scores.cols), rng.uniform(0, scores.rows));
        EXPECT_NEAR(scores.at<float>(at), exact_score(scene, templ, at), 1e-5) << at;
    }
    EXPECT_NEAR(scores.at<float>(90, 150), 1.0, 1e-6);
}

// A contrasted scene, as a screenshot is, with a near-flat patch in it: a
// dimmed panel, a sky. `patch_sdv` is the patch's spread in grey levels.
cv::Mat scene_with_flat_patch(cv::Size size, cv::Rect patch, double patch_sdv, uint64_t seed) {
    cv::Mat frame = noisy_scene(size, seed);
    cv::RNG rng(seed + 100);
    for (int i = 0; i < 10; ++i) {
        const cv::Rect block(rng.uniform(0, size.width - 200), rng.uniform(0, size.height - 150), 200, 150);
        frame(block).setTo(cv::Scalar(rng.uniform(0, 2) * 255, rng.uniform(0, 2) * 255, rng.uniform(0, 2) * 255));
    }
    cv::Mat flat(patch.size(), CV_8UC3);
    rng.fill(flat, cv::RNG::NORMAL, cv::Scalar(120, 130, 140), cv::Scalar::all(patch_sdv));
    cv::GaussianBlur(flat, flat, cv::Size(0, 0), 1.5);
    flat.copyTo(frame(patch));
    return frame;
}

TEST_F(FastMatchTest, NearFlatTemplatesScoreAsExactArithmeticDoes) {
    // Templates of a standard deviation from a third of a grey level to a
    // few, cut from the flat patch: a perfect score where the window is the
    // template, whether the area is the whole frame or a region, and the
    // whole map of the region as exact arithmetic gives it. (Float
    // transforms of the contrasted frame put the copy at 0.95, and so does
    // matchTemplate's own pipeline.)
    const cv::Rect patch(300, 200, 400, 250);
    for (const double sdv : {1.0, 2.0, 4.0, 8.0}) {
        SCOPED_TRACE(sdv);
        const cv::Mat frame = scene_with_flat_patch({1299, 731}, patch, sdv, 51);
        const cv::Rect cut(420, 290, 24, 16);
        const cv::Mat templ = frame(cut).clone();
        EXPECT_TRUE(fm::_low_contrast(templ));
        const cv::Mat whole = fm::score_map(frame, {0, 0, frame.cols, frame.rows}, templ);
        EXPECT_NEAR(whole.at<float>(cut.tl()), 1.0, 1e-6);
        // The rough map, the float transforms alone, keeps the copy within a
        // tenth of its score: a quick look never takes it for absent.
        const float rough = fm::rough_score_map(frame, {0, 0, frame.cols, frame.rows}, templ).at<float>(cut.tl());
        EXPECT_GT(rough, 0.9);
        EXPECT_LT(rough, 1.0 + 1e-3);

        const cv::Rect region(250, 150, 500, 350);
        const cv::Mat scores = fm::score_map(frame, region, templ);
        ASSERT_EQ(scores.size(), cv::Size(477, 335));
        EXPECT_NEAR(scores.at<float>(cut.tl() - region.tl()), 1.0, 1e-6);
        double worst = 0;
        for (int r = 0; r < scores.rows; r += 3) {
            for (int c = 0; c < scores.cols; c += 3) {
                const double exact = exact_score(frame, templ, region.tl() + cv::Point(c, r));
                worst = std::max(worst, std::abs(scores.at<float>(r, c) - (std::isfinite(exact) ? exact : 0.0)));
            }
        }
        EXPECT_LE(worst, 1e-5);
    }
}

TEST_F(FastMatchTest, NearFlatWindowsScoreAsExactArithmeticDoes) {
    // An ordinary template over a scene of full contrast with a patch whose
    // windows vary by a fraction of a grey level: the rounding of the whole
    // area's transforms must not reach their scores. (matchTemplate's own
    // float pipeline is off by far more there.)
    const cv::Rect patch(500, 300, 500, 300);
    for (const double sdv : {0.5, 1.0, 2.0}) {
        SCOPED_TRACE(sdv);
        const cv::Mat frame = scene_with_flat_patch({1920, 1080}, patch, sdv, 52);
        const cv::Mat templ = noisy_scene({60, 40}, 53);
        const cv::Mat scores = fm::score_map(frame, {0, 0, frame.cols, frame.rows}, templ);
        for (int y = patch.y; y + templ.rows <= patch.br().y; y += 23) {
            for (int x = patch.x; x + templ.cols <= patch.br().x; x += 29)
                EXPECT_NEAR(scores.at<float>(y, x), exact_score(frame, templ, {x, y}), 1e-5) << cv::Point(x, y);
        }
    }
}

TEST_F(FastMatchTest, AWidePlainFieldIsScoredInDoublePrecisionInsteadOfWindowByWindow) {
    // A frame whose top third is near-flat colour (a dimmed or loading
    // screen) searched for a large template, as scaled for a big window:
    // some 200 000 near-flat windows, whose direct sums would cost several
    // times the double-precision transforms of the whole area. That route is
    // taken, and the scores are exact arithmetic's. A small patch's windows
    // are still summed one by one, and exact too (the float transforms
    // alone miss there by up to a few 1e-5).
    struct Case {
        cv::Rect patch;
        double sdv;
        cv::Mat templ;
        bool whole_area_in_double;
    };
    for (const Case& k : {Case{{0, 0, 1299, 240}, 2.0, resized(noisy_scene({53, 19}, 56), 3.0), true},
                          Case{{500, 300, 400, 160}, 0.5, noisy_scene({60, 40}, 53), false}}) {
        SCOPED_TRACE(k.patch);
        const cv::Mat frame = scene_with_flat_patch({1299, 731}, k.patch, k.sdv, 54);
        const cv::Mat& templ = k.templ;
        const std::size_t before = fm::_double_precision_searches();
        const cv::Mat scores = fm::score_map(frame, {0, 0, frame.cols, frame.rows}, templ);
        EXPECT_EQ(fm::_double_precision_searches() - before, k.whole_area_in_double ? 1u : 0u);
        for (int y = k.patch.y; y + templ.rows <= k.patch.br().y; y += 17) {
            for (int x = k.patch.x; x + templ.cols <= k.patch.br().x; x += 41) {
                const double exact = exact_score(frame, templ, {x, y});
                EXPECT_NEAR(scores.at<float>(y, x), std::isfinite(exact) ? exact : 0.0, 1e-5) << cv::Point(x, y);
            }
        }
    }
}

TEST_F(FastMatchTest, UnusableInputGivesAnEmptyMap) {
    const cv::Mat frame = noisy_scene({200, 100}, 41);
    const cv::Mat templ = frame(cv::Rect(0, 0, 50, 30)).clone();
    cv::Mat grey;
    cv::cvtColor(frame, grey, cv::COLOR_BGR2GRAY);
    struct Case {
        std::string name;
        cv::Mat frame;
        cv::Rect area;
        cv::Mat templ;
    };
    const std::vector<Case> cases{
        {"no frame", cv::Mat(), {0, 0, 200, 100}, templ},
        {"no template", frame, {0, 0, 200, 100}, cv::Mat()},
        {"template wider than the area", frame, {0, 0, 49, 100}, templ},
        {"template taller than the area", frame, {0, 0, 200, 29}, templ},
        {"area past the frame's edge", frame, {160, 0, 50, 100}, templ},
        {"empty area", frame, {10, 10, 0, 0}, templ},
        {"grey frame", grey, {0, 0, 200, 100}, templ},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(fm::score_map(c.frame, c.area, c.templ).empty());
        EXPECT_TRUE(fm::_frequency_score_map(c.frame, c.area, c.templ).empty());
    }
}

TEST_F(FastMatchTest, ANewFrameInAFreedFramesMemoryGetsFreshScores) {
    const cv::Size size(480, 270);
    const cv::Rect whole(cv::Point(), size);
    const cv::Mat first = noisy_scene(size, 51), second = noisy_scene(size, 52);
    const cv::Mat templ = second(cv::Rect(200, 100, 60, 40)).clone();

    // The strictest case: two captures written into one buffer, same address.
    std::vector<uchar> buffer(first.total() * first.elemSize());
    std::memcpy(buffer.data(), first.data, buffer.size());
    const cv::Mat in_buffer_first(size, CV_8UC3, buffer.data());
    expect_same_scores(fm::score_map(in_buffer_first, whole, templ), oracle(first, whole, templ));
    std::memcpy(buffer.data(), second.data, buffer.size());
    const cv::Mat in_buffer_second(size, CV_8UC3, buffer.data());
    expect_same_scores(fm::score_map(in_buffer_second, whole, templ), oracle(second, whole, templ));

    // The everyday case: a frame freed, the next capture allocated; the
    // allocator usually hands back the same memory.
    for (int i = 0; i < 3; ++i) {
        const cv::Mat frame = noisy_scene(size, 60 + i);
        expect_same_scores(fm::score_map(frame, whole, templ), oracle(frame, whole, templ));
    }
}

TEST_F(FastMatchTest, SearchesOnOneAreaShareOneBuildAndTheCacheStaysBounded) {
    const cv::Mat frame = noisy_scene({640, 360}, 71);
    const cv::Rect whole(0, 0, 640, 360);
    const std::size_t before = fm::_builds();
    for (int i = 0; i < 4; ++i) {
        const cv::Mat templ = frame(cv::Rect(100 + 100 * i, 200, 50 + 10 * i, 40)).clone();
        for (const double s : {1.0, 0.92, 1.08, 0.85, 1.15}) fm::score_map(frame, whole, resized(templ, s));
    }
    // A copy with the same pixels is the same image.
    fm::score_map(frame.clone(), whole, frame(cv::Rect(0, 0, 40, 30)).clone());
    EXPECT_EQ(fm::_builds(), before + 1);
    // A region is an image of its own.
    fm::score_map(frame, {0, 300, 100, 60}, frame(cv::Rect(10, 310, 40, 30)).clone());
    EXPECT_EQ(fm::_builds(), before + 2);

    // Whole frames at the calibration size: one is kept, the newest.
    fm::_clear_cache();
    const cv::Rect calibration(0, 0, 1299, 731);
    const cv::Mat templ = frame(cv::Rect(0, 0, 40, 30)).clone();
    fm::score_map(noisy_scene({1299, 731}, 80), calibration, templ);
    const std::size_t one_frame = fm::_cache_bytes();
    std::vector<cv::Mat> later;
    for (int i = 1; i < 5; ++i) {
        later.push_back(noisy_scene({1299, 731}, 80 + i));
        fm::score_map(later.back(), calibration, templ);
    }
    EXPECT_EQ(fm::_cache_bytes(), one_frame);
    const std::size_t builds = fm::_builds();
    fm::score_map(later.back(), calibration, resized(templ, 1.08));
    EXPECT_EQ(fm::_builds(), builds);
    fm::score_map(later.front(), calibration, templ);
    EXPECT_EQ(fm::_builds(), builds + 1);
    fm::_clear_cache();
    EXPECT_EQ(fm::_cache_bytes(), 0u);
}

TEST_F(FastMatchTest, ARegionSearchedOnEveryCaptureScoresAsTheFirstTimeAndKeptTemplatesStayBounded) {
    // A template searched in one region of capture after capture: its
    // spectra are made once and kept; every capture still gets the oracle's
    // scores, and the same map to the last bit as a first search (a kept
    // spectrum is read, never written over).
    const cv::Rect region(200, 100, 180, 90);
    const cv::Mat first = noisy_scene({640, 360}, 120);
    const cv::Mat templ = first(cv::Rect(230, 120, 60, 30)).clone();
    std::vector<cv::Mat> fresh;
    for (int i = 0; i < 4; ++i) {
        fm::_clear_cache();
        fresh.push_back(fm::score_map(noisy_scene({640, 360}, 120 + i), region, templ));
    }
    fm::_clear_cache();
    for (int round = 0; round < 2; ++round) {
        for (int i = 0; i < 4; ++i) {
            SCOPED_TRACE(::testing::Message() << "round " << round << ", capture " << i);
            const cv::Mat frame = noisy_scene({640, 360}, 120 + i);
            const cv::Mat got = fm::score_map(frame, region, templ.clone());
            expect_same_scores(got, oracle(frame, region, templ));
            EXPECT_EQ(cv::norm(got, fresh[static_cast<std::size_t>(i)], cv::NORM_INF), 0.0);
        }
    }

    // Many templates: what is kept stays within its budget.
    const std::size_t one = fm::_cache_bytes();
    for (int i = 0; i < 300; ++i)
        fm::score_map(first, region, first(cv::Rect(i % 500, (7 * i) % 300, 40 + i % 20, 30)).clone());
    EXPECT_LE(fm::_cache_bytes(), one + fm::TEMPLATE_SPECTRA_BUDGET_BYTES + fm::TEMPLATE_SPECTRA_LARGEST_BYTES);
}

// The battle's look at 1920 x 1080 and 2560 x 1440 scores its region at full
// size through transforms whose spectra pass 1 MB: kept too, so the captures
// after the first make none.
TEST_F(FastMatchTest, ATemplateSearchedInALargeRegionOnEveryCaptureHasItsSpectraMadeOnce) {
    const cv::Rect region(40, 30, 700, 300);  // transforms of about 720 x 320: 2.8 MB of spectra
    const cv::Mat templ = noisy_scene({800, 400}, 60)(cv::Rect(100, 80, 90, 40)).clone();
    fm::_clear_cache();
    const std::size_t before = fm::_template_spectra_made();
    for (int i = 0; i < 4; ++i) fm::score_map(noisy_scene({800, 400}, 61 + i), region, templ);
    EXPECT_EQ(fm::_template_spectra_made() - before, 1u);
}

TEST_F(FastMatchTest, ConcurrentSearchesGiveTheSequentialAnswers) {
    std::vector<cv::Mat> frames, templs, expected;
    for (int i = 0; i < 6; ++i) {
        frames.push_back(noisy_scene({320, 180}, 90 + i));
        templs.push_back(frames.back()(cv::Rect(20 * i, 10 * i, 40, 30)).clone());
    }
    const cv::Rect whole(0, 0, 320, 180);
    for (int i = 0; i < 6; ++i) expected.push_back(fm::score_map(frames[i], whole, templs[(i + 1) % 6]));
    fm::_clear_cache();

    std::vector<std::vector<cv::Mat>> got(4, std::vector<cv::Mat>(6));
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int r = 0; r < 6; ++r) {
                const int i = (r + t) % 6;
                got[t][i] = fm::score_map(frames[i], whole, templs[(i + 1) % 6]);
            }
        });
    for (std::thread& th : threads) th.join();
    for (int t = 0; t < 4; ++t)
        for (int i = 0; i < 6; ++i) EXPECT_EQ(cv::norm(got[t][i], expected[i], cv::NORM_INF), 0.0) << t << " " << i;
}

}  // namespace
