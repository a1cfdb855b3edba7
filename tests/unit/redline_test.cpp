#include "core/redline.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include <opencv2/imgproc.hpp>

namespace {

using core::redline::deploy_perimeter;
using core::redline::is_ready;

// Colours in blue, green, red order, chosen well inside their classes.
const cv::Scalar kGrass{0, 200, 0};      // hue 60
const cv::Scalar kRed{30, 40, 160};      // hue 2, the line's red-brown
const cv::Scalar kWater{200, 100, 0};    // hue 105, neither class
const cv::Scalar kForest{20, 60, 20};    // value 60: too dark for grass

cv::Mat field(int w, int h, const cv::Scalar& colour = kGrass) {
    return cv::Mat(h, w, CV_8UC3, colour);
}

// A red outline of the given thickness on the frame, grass inside.
void outline(cv::Mat& frame, cv::Rect outer, int thickness) {
    frame(outer).setTo(kRed);
    const cv::Rect inner(outer.x + thickness, outer.y + thickness, outer.width - 2 * thickness,
                         outer.height - 2 * thickness);
    frame(inner).setTo(kGrass);
}

// A square outline of half-size 60 centred on (cx, cy), whose red pixels'
// median is exactly (cx, cy); 1416 red pixels at the default thickness.
void square(cv::Mat& frame, int cx, int cy, int thickness = 3) {
    outline(frame, {cx - 60, cy - 60, 121, 121}, thickness);
}

int red_count(const cv::Mat& frame) { return cv::countNonZero(core::redline::_red_mask(frame)); }

// Paints red pixels one by one, row after row, starting at `from`, until the
// frame holds `target` of them.
void top_up_red(cv::Mat& frame, int target, cv::Point from) {
    for (int i = red_count(frame), n = 0; i < target; ++i, ++n) {
        frame.at<cv::Vec3b>(from.y + n / 31, from.x + n % 31) = cv::Vec3b(30, 40, 160);
    }
}

TEST(RedlineMasks, ColourClassesAreInclusiveHsvRanges) {
    // Colours on each edge of the two classes, given in blue, green, red with
    // the hue, saturation and value they convert to.
    struct Case {
        cv::Vec3b bgr;
        cv::Vec3b hsv;
        bool red;
        bool grass;
    } cases[] = {
        {{0, 0, 60}, {0, 255, 60}, true, false},         {{0, 0, 59}, {0, 255, 59}, false, false},
        {{0, 98, 255}, {12, 255, 255}, true, false},     {{43, 109, 200}, {13, 200, 200}, false, false},
        {{124, 0, 255}, {165, 255, 255}, true, false},   {{125, 43, 200}, {164, 200, 200}, false, false},
        {{5, 0, 255}, {179, 255, 255}, true, false},     {{145, 154, 200}, {5, 70, 200}, true, false},
        {{146, 155, 200}, {5, 69, 200}, false, false},   {{0, 255, 234}, {32, 255, 255}, false, true},
        {{43, 200, 193}, {31, 200, 200}, false, false},  {{209, 255, 0}, {85, 255, 255}, false, true},
        {{177, 200, 43}, {86, 200, 200}, false, false},  {{153, 200, 153}, {60, 60, 200}, false, true},
        {{154, 200, 154}, {60, 59, 200}, false, false},  {{15, 70, 15}, {60, 200, 70}, false, true},
        {{15, 69, 15}, {60, 200, 69}, false, false},
    };
    for (const auto& c : cases) {
        const cv::Mat pixel(1, 1, CV_8UC3, cv::Scalar(c.bgr[0], c.bgr[1], c.bgr[2]));
        cv::Mat hsv;
        cv::cvtColor(pixel, hsv, cv::COLOR_BGR2HSV);
        SCOPED_TRACE(testing::Message() << "hsv " << c.hsv);
        ASSERT_EQ(hsv.at<cv::Vec3b>(0, 0), c.hsv);
        EXPECT_EQ(core::redline::_red_mask(pixel).at<uchar>(0, 0) != 0, c.red);
        EXPECT_EQ(core::redline::_green_mask(pixel).at<uchar>(0, 0) != 0, c.grass);
    }
}

TEST(RedlineIsReady, NeedsMoreThan1500RedPixelsBetweenTheBands) {
    EXPECT_FALSE(is_ready(cv::Mat()));

    cv::Mat frame = field(1299, 731);
    frame(cv::Rect(600, 300, 50, 30)).setTo(kRed);  // exactly 1500
    ASSERT_EQ(red_count(frame), 1500);
    EXPECT_FALSE(is_ready(frame));

    // One more pixel: where it lies decides. Rows below int(0.05 h) = 36 and
    // from int(0.8 h) = 584 on are cleared; the side columns are kept.
    struct Case {
        cv::Point at;
        bool ready;
    } cases[] = {
        {{100, 35}, false}, {{100, 36}, true},  {{100, 583}, true},
        {{100, 584}, false}, {{0, 300}, true},  {{1298, 300}, true},
    };
    for (const auto& c : cases) {
        cv::Mat f = frame.clone();
        f.at<cv::Vec3b>(c.at) = cv::Vec3b(30, 40, 160);
        EXPECT_EQ(is_ready(f), c.ready) << "extra red pixel at " << c.at;
    }
}

TEST(RedlineIsReady, RedOnlyInTheBandsIsNotReady) {
    cv::Mat frame = field(1299, 731);
    frame.rowRange(0, 36).setTo(kRed);
    frame.rowRange(584, 731).setTo(kRed);
    EXPECT_FALSE(is_ready(frame));
}

TEST(RedlinePerimeter, PointsLieOnTheGrassJustOutsideTheLineInDirectionOrder) {
    cv::Mat frame = field(1000, 500);
    square(frame, 500, 250);
    // Red inside the base (placed symmetrically, so the centre stays put)
    // must not pull the points inwards.
    frame(cv::Rect(538, 249, 3, 3)).setTo(kRed);
    frame(cv::Rect(460, 249, 3, 3)).setTo(kRed);

    const auto points = deploy_perimeter(frame);
    ASSERT_TRUE(points.has_value());
    ASSERT_EQ(points->size(), 80u);
    // Direction 0, right along the centre row: the outermost red is at r = 60
    // (column 560), the first grass at r = 62, plus the margin of 10.
    EXPECT_EQ(points->front(), cv::Point(572, 250));
    // A quarter turn later the ray points down (y grows downward).
    EXPECT_EQ((*points)[20].y, 250 + 72);
    EXPECT_NEAR((*points)[20].x, 500, 1);
    EXPECT_EQ((*points)[60].y, 250 - 72);

    const cv::Mat grass = core::redline::_green_mask(frame);
    for (const auto& p : *points) {
        EXPECT_NE(grass.at<uchar>(p), 0) << p;
        EXPECT_FALSE(cv::Rect(440, 190, 121, 121).contains(p)) << p;
    }

    // A custom margin moves every point along its ray.
    const auto farther = deploy_perimeter(frame, 80, 30);
    ASSERT_TRUE(farther.has_value());
    EXPECT_EQ(farther->front(), cv::Point(592, 250));
    // Fewer directions, fewer points.
    const auto eight = deploy_perimeter(frame, 8);
    ASSERT_TRUE(eight.has_value());
    EXPECT_EQ(eight->size(), 8u);
    EXPECT_EQ(eight->front(), cv::Point(572, 250));
}

TEST(RedlinePerimeter, NeedsAtLeast1200RedPixelsInsideTheBands) {
    EXPECT_FALSE(deploy_perimeter(cv::Mat()).has_value());

    cv::Mat base = field(1299, 731);
    square(base, 650, 365, 2);
    ASSERT_LT(red_count(base), 1199);
    top_up_red(base, 1199, {635, 362});
    ASSERT_EQ(red_count(base), 1199);
    EXPECT_FALSE(deploy_perimeter(base).has_value());

    // The 1200th pixel: counted only outside the bands, which clear the rows
    // below int(0.05 h) = 36 and from int(0.8 h) = 584, the columns below
    // int(0.02 w) = 25 and from int(0.97 w) = 1260.
    struct Case {
        cv::Point at;
        bool goes_on;
    } cases[] = {
        {{650, 35}, false},  {{650, 36}, true},   {{650, 584}, false}, {{650, 583}, true},
        {{24, 365}, false},  {{25, 365}, true},   {{1260, 365}, false}, {{1259, 365}, true},
        {{650, 330}, true},
    };
    for (const auto& c : cases) {
        cv::Mat f = base.clone();
        f.at<cv::Vec3b>(c.at) = cv::Vec3b(30, 40, 160);
        EXPECT_EQ(deploy_perimeter(f).has_value(), c.goes_on) << "1200th red pixel at " << c.at;
    }
}

TEST(RedlinePerimeter, TheMedianCentreMustLieStrictlyInsideTheMiddle) {
    // On 1000 x 500 the centre must satisfy 300 < cx < 700 and 140 < cy < 330.
    // An outline one column wider has an even count of red pixels, and its
    // median column is the mean of the two middle ones: cx + 0.5.
    struct Case {
        int cx, cy;
        bool one_column_wider;
        bool found;
    } cases[] = {
        {300, 250, false, false}, {301, 250, false, true}, {700, 250, false, false},
        {699, 250, false, true},  {500, 140, false, false}, {500, 141, false, true},
        {500, 330, false, false}, {500, 329, false, true},  {300, 250, true, true},
        {699, 250, true, true},   {299, 250, true, false},  {700, 250, true, false},
    };
    for (const auto& c : cases) {
        cv::Mat frame = field(1000, 500);
        outline(frame, {c.cx - 60, c.cy - 60, c.one_column_wider ? 122 : 121, 121}, 3);
        EXPECT_EQ(deploy_perimeter(frame).has_value(), c.found)
            << "centre " << c.cx << (c.one_column_wider ? ".5," : ",") << c.cy;
    }
}

TEST(RedlinePerimeter, NoGrassBeyondTheLineGivesNoPointThere) {
    // Water right of the centre column: only the directions towards the left
    // find grass.
    cv::Mat frame = field(1000, 500);
    frame.colRange(500, 1000).setTo(kWater);
    square(frame, 500, 250);
    const auto half = deploy_perimeter(frame);
    ASSERT_TRUE(half.has_value());
    EXPECT_GT(half->size(), 30u);
    EXPECT_LT(half->size(), 50u);
    for (const auto& p : *half) EXPECT_LT(p.x, 500) << p;

    // Grass that starts more than 58 pixels past the outermost red is out of
    // reach; within 58 it is found.
    const auto ring_of_forest = [](int width) {
        cv::Mat f = field(1000, 500);
        f(cv::Rect(440 - width, 190 - width, 121 + 2 * width, 121 + 2 * width)).setTo(kForest);
        square(f, 500, 250);
        return f;
    };
    EXPECT_TRUE(deploy_perimeter(ring_of_forest(40)).has_value());
    EXPECT_FALSE(deploy_perimeter(ring_of_forest(90)).has_value());

    // Nowhere any grass: nothing, not an empty list.
    cv::Mat sea = field(1000, 500, kWater);
    sea(cv::Rect(440, 190, 121, 121)).setTo(kRed);
    sea(cv::Rect(443, 193, 115, 115)).setTo(kWater);
    EXPECT_FALSE(deploy_perimeter(sea).has_value());
}

TEST(RedlinePerimeter, PointsPushedPastTheEdgeAreHeldThreePixelsInside) {
    cv::Mat frame = field(1000, 500);
    square(frame, 500, 250);
    const auto points = deploy_perimeter(frame, 80, 600);
    ASSERT_TRUE(points.has_value());
    bool left = false, right = false, top = false;
    for (const auto& p : *points) {
        EXPECT_GE(p.x, 3);
        EXPECT_LE(p.x, 997);
        EXPECT_GE(p.y, 3);
        EXPECT_LE(p.y, 440);  // held at 497 would be in the troop bar
        left = left || p.x == 3;
        right = right || p.x == 997;
        top = top || p.y == 3;
    }
    EXPECT_TRUE(left && right && top);
}

TEST(RedlinePerimeter, DropsPointsOnTheBattleButtonAndTheTroopBar) {
    // A wide outline reaching towards the bottom-left corner of 1299 x 731.
    // The button box is |x - 77.94| < 90.93 and |y - 577.49| < 43.86; the
    // troop bar starts below 0.88 h = 643.28.
    cv::Mat frame = field(1299, 731);
    outline(frame, cv::Rect(cv::Point(120, 200), cv::Point(701, 576)), 3);
    const auto in_box = [](cv::Point p) { return p.x <= 168 && p.y >= 534 && p.y <= 621; };

    const auto points = deploy_perimeter(frame);
    ASSERT_TRUE(points.has_value());
    bool left_side_above_box = false, bottom_side_right_of_box = false;
    for (const auto& p : *points) {
        EXPECT_FALSE(in_box(p)) << p;
        left_side_above_box = left_side_above_box || (p.x < 120 && p.y < 534);
        bottom_side_right_of_box = bottom_side_right_of_box || (p.x > 168 && p.y > 576 && p.y < 621);
    }
    EXPECT_TRUE(left_side_above_box);
    EXPECT_TRUE(bottom_side_right_of_box);

    // Straight below the centre (x 410): 50 pixels past the grass the point
    // is at about y 627 and kept; 70 past it, about y 647, in the troop bar.
    const auto straight_below = [](const std::vector<cv::Point>& ps) {
        return std::count_if(ps.begin(), ps.end(),
                             [](cv::Point p) { return std::abs(p.x - 410) <= 3 && p.y > 621; });
    };
    const auto short_margin = deploy_perimeter(frame, 80, 50);
    const auto long_margin = deploy_perimeter(frame, 80, 70);
    ASSERT_TRUE(short_margin && long_margin);
    EXPECT_EQ(straight_below(*short_margin), 1);
    EXPECT_EQ(straight_below(*long_margin), 0);
    for (const auto& p : *long_margin) EXPECT_LE(p.y, 643) << p;
}

}  // namespace
