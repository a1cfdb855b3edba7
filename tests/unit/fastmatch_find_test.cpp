// `find` and `find_all`, now scored by the fast engine, against the same
// searches done step by step with cv::matchTemplate: noisy scenes with a
// template pasted at each of the five scales and off-scale, nothing pasted,
// flat and black frames, regions at the frame's edges and areas smaller than
// the template. Found flag, position and size must be identical, the
// confidence within 1e-4.
#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "core/image_files.h"
#include "core/vision.h"
#include "support/temp_dir.h"

namespace {

using core::vision::Match;

cv::Mat noise(cv::Size size, uint64_t seed) {
    cv::Mat image(size, CV_8UC3);
    cv::RNG rng(seed);
    rng.fill(image, cv::RNG::UNIFORM, 0, 256);
    return image;
}

// Coarse noise blown up: smooth like a real button, so its resized copies
// still score well at neighbouring scales.
cv::Mat button(cv::Size size, uint64_t seed) {
    cv::Mat templ;
    cv::resize(noise({7, 5}, seed), templ, size, 0, 0, cv::INTER_CUBIC);
    return templ;
}

cv::Mat scaled(const cv::Mat& image, double s) {
    cv::Mat out;
    cv::resize(image, out, cv::Size(static_cast<int>(image.cols * s), static_cast<int>(image.rows * s)));
    return out;
}

cv::Mat with(const cv::Mat& frame, const cv::Mat& image, cv::Point at) {
    cv::Mat out = frame.clone();
    image.copyTo(out(cv::Rect(at, image.size())));
    return out;
}

// The search area of a region, converted and clipped as find does.
cv::Rect area_of(const cv::Mat& frame, const std::optional<config::RegionF>& region) {
    const cv::Rect whole(0, 0, frame.cols, frame.rows);
    if (!region) return whole;
    const cv::Point p1(static_cast<int>(region->x1 * frame.cols), static_cast<int>(region->y1 * frame.rows));
    const cv::Point p2(static_cast<int>(region->x2 * frame.cols), static_cast<int>(region->y2 * frame.rows));
    if (p2.x <= p1.x || p2.y <= p1.y) return {};
    return cv::Rect(p1, p2) & whole;
}

cv::Mat oracle_scores(const cv::Mat& frame, const cv::Rect& area, const cv::Mat& templ) {
    cv::Mat scores;
    cv::matchTemplate(frame(area), templ, scores, cv::TM_CCOEFF_NORMED);
    return scores;
}

// find, one rule at a time, on matchTemplate.
Match oracle_find(const cv::Mat& frame, const cv::Mat& templ, double threshold,
                  const std::optional<config::RegionF>& region) {
    const cv::Rect area = area_of(frame, region);
    if (area.empty()) return {};
    const double base = frame.cols / 1299.0;
    Match best;
    for (const double s : {base, base * 0.92, base * 1.08, base * 0.85, base * 1.15}) {
        const int tw = static_cast<int>(templ.cols * s), th = static_cast<int>(templ.rows * s);
        if (tw < 8 || th < 8 || tw > area.width || th > area.height) continue;
        cv::Mat t = templ;
        if (std::abs(s - 1.0) >= 0.001) cv::resize(templ, t, cv::Size(tw, th));
        if (t.cols > area.width || t.rows > area.height) continue;
        double top = 0;
        cv::Point at;
        cv::minMaxLoc(oracle_scores(frame, area, t), nullptr, &top, nullptr, &at);
        if (!(top > best.confidence)) continue;
        best = Match{top >= threshold, area.x + at.x + tw / 2, area.y + at.y + th / 2, top, tw, th};
        if (best.found && top > 0.97) break;
    }
    return best;
}

// find_all, one rule at a time, on matchTemplate.
std::vector<Match> oracle_find_all(const cv::Mat& frame, cv::Mat templ, double threshold,
                                   const std::optional<config::RegionF>& region) {
    const double s = frame.cols / 1299.0;
    if (std::abs(s - 1.0) >= 0.001) {
        const int tw = static_cast<int>(templ.cols * s), th = static_cast<int>(templ.rows * s);
        if (tw >= 8 && th >= 8) cv::resize(templ, templ, cv::Size(tw, th));
    }
    const cv::Rect area = area_of(frame, region);
    if (area.width < templ.cols || area.height < templ.rows) return {};
    const cv::Mat scores = oracle_scores(frame, area, templ);
    struct Candidate {
        float score;
        int x, y;
    };
    std::vector<Candidate> candidates;
    for (int r = 0; r < scores.rows; ++r)
        for (int c = 0; c < scores.cols; ++c)
            if (scores.at<float>(r, c) >= threshold) candidates.push_back({scores.at<float>(r, c), c, r});
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Candidate& a, const Candidate& b) { return a.score > b.score; });
    std::vector<Match> accepted;
    const int tw = templ.cols, th = templ.rows;
    for (const Candidate& c : candidates) {
        const int cx = area.x + c.x + tw / 2, cy = area.y + c.y + th / 2;
        bool near = false;
        for (const Match& m : accepted) near = near || (std::abs(cx - m.x) < tw / 2 && std::abs(cy - m.y) < th / 2);
        if (!near) accepted.push_back(Match{true, cx, cy, c.score, tw, th});
    }
    return accepted;
}

void expect_same(const Match& got, const Match& expected) {
    EXPECT_EQ(got.found, expected.found);
    EXPECT_EQ(got.x, expected.x);
    EXPECT_EQ(got.y, expected.y);
    EXPECT_EQ(got.w, expected.w);
    EXPECT_EQ(got.h, expected.h);
    EXPECT_NEAR(got.confidence, expected.confidence, 1e-4);
}

class FastFindTest : public ::testing::Test {
protected:
    test_support::TempDataDir dir;

    void SetUp() override { core::vision::_clear_caches(); }
    void TearDown() override { core::vision::_clear_caches(); }

    cv::Mat store(const std::string& name, const cv::Mat& templ) {
        std::filesystem::create_directories(dir / "templates");
        core::files::write_image(dir / "templates" / name, templ);
        return templ;
    }
};

TEST_F(FastFindTest, FindAgreesWithTheMatchTemplateSearch) {
    const cv::Mat templ = store("button.png", button({90, 44}, 3));
    const cv::Mat full = noise({1299, 731}, 1);
    const cv::Mat half = noise({650, 366}, 2);  // scales 0.5 x the fan
    const cv::Point spot(400, 250), half_spot(200, 120);

    struct Case {
        std::string name;
        cv::Mat frame;
        std::optional<config::RegionF> region;
        double threshold = 0.85;
    };
    std::vector<Case> cases;
    // Pasted at each scale of the fan in turn, and between and beyond them;
    // at the calibration width only the first and the last scale, to keep
    // the oracle's full-frame maps few.
    for (const double s : {1.0, 1.15})
        cases.push_back({"calibration width, pasted at " + std::to_string(s), with(full, scaled(templ, s), spot), {}});
    for (const double s : {0.46, 0.54, 0.425, 0.575, 0.48})
        cases.push_back({"half width, pasted at " + std::to_string(s), with(half, scaled(templ, s), half_spot), {}});
    cases.push_back({"noisy copy below the threshold", with(half, scaled(templ, 0.5) * 0.5 + noise({45, 22}, 9) * 0.5, half_spot), {}});
    cases.push_back({"nothing pasted", half, {}});
    cases.push_back({"black frame", cv::Mat(366, 650, CV_8UC3, cv::Scalar::all(0)), {}});
    cases.push_back({"flat frame", cv::Mat(366, 650, CV_8UC3, cv::Scalar(40, 160, 90)), {}});
    // Regions reaching the frame's edges, the button in the very corner.
    const cv::Mat cornered = with(half, scaled(templ, 0.5), {650 - 45, 366 - 22});
    cases.push_back({"bottom right region", cornered, config::RegionF{0.84, 0.84, 1.0, 1.0}});
    cases.push_back({"region past the edges", cornered, config::RegionF{0.9, 0.9, 1.2, 1.3}});
    cases.push_back({"top left region", with(half, scaled(templ, 0.5), {0, 0}), config::RegionF{0.0, 0.0, 0.16, 0.16}});
    cases.push_back({"area smaller than the template", half, config::RegionF{0.0, 0.0, 0.05, 0.05}});
    cases.push_back({"area one scale fits", with(half, scaled(templ, 0.5), {300, 100}), config::RegionF{300 / 650.0, 100 / 366.0, 346 / 650.0, 123 / 366.0}});

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Match expected = oracle_find(c.frame, templ, c.threshold, c.region);
        expect_same(core::vision::find(c.frame, "button.png", c.threshold, c.region), expected);
    }
}

TEST_F(FastFindTest, FindAllAgreesWithTheMatchTemplateSearch) {
    const cv::Mat templ = store("donate.png", button({60, 30}, 5));
    const cv::Mat small = scaled(templ, 0.5);
    cv::Mat frame = noise({650, 366}, 6);
    // Copies with more and more noise, so that their scores, and with them
    // the order of the answer, stand well apart.
    const std::vector<cv::Point> spots{{40, 40}, {200, 41}, {400, 300}, {620, 10}};
    for (std::size_t i = 0; i < spots.size(); ++i) {
        cv::Mat grain(small.size(), CV_16SC3);
        cv::RNG(40 + i).fill(grain, cv::RNG::NORMAL, 0, 6.0 * i);
        cv::Mat copy;
        cv::add(small, grain, copy, cv::noArray(), CV_8UC3);
        copy.copyTo(frame(cv::Rect(spots[i], small.size())));
    }
    // A softened copy, found at a lower threshold only.
    cv::Mat soft;
    cv::GaussianBlur(small, soft, cv::Size(3, 3), 0);
    soft.copyTo(frame(cv::Rect(cv::Point(100, 200), soft.size())));

    struct Case {
        std::string name;
        cv::Mat frame;
        double threshold;
        std::optional<config::RegionF> region;
    };
    const std::vector<Case> cases{
        {"whole frame", frame, 0.85, {}},
        {"lower threshold", frame, 0.6, {}},
        {"region at the right edge", frame, 0.85, config::RegionF{0.9, 0.0, 1.0, 0.2}},
        {"area smaller than the template", frame, 0.85, config::RegionF{0.0, 0.0, 0.02, 0.02}},
        {"black frame", cv::Mat(366, 650, CV_8UC3, cv::Scalar::all(0)), 0.85, {}},
        {"calibration width", with(noise({1299, 731}, 7), templ, {500, 300}), 0.85, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<Match> expected = oracle_find_all(c.frame, templ, c.threshold, c.region);
        const std::vector<Match> got = core::vision::find_all(c.frame, "donate.png", c.threshold, c.region);
        ASSERT_EQ(got.size(), expected.size());
        for (std::size_t i = 0; i < got.size(); ++i) expect_same(got[i], expected[i]);
    }
}

}  // namespace
