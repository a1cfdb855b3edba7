// The area reduction: the averages cv::resize's INTER_AREA takes, to within
// one grey level, at the ratios the searches use and at the awkward ones,
// and the print of the image it can take along.
#include "core/resample.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "core/pixels.h"

namespace {

// Smooth shading under hard-edged blocks and one-pixel lines, so that a tap
// taken from the wrong source pixel, or a cut pixel's share miscounted,
// moves some average by far more than a grey level.
cv::Mat picture(cv::Size size, int type) {
    cv::Mat image(size, CV_MAKETYPE(CV_8U, 3));
    cv::randu(image, 0, 256);
    cv::GaussianBlur(image, image, cv::Size(0, 0), 2.0);
    cv::RNG rng(7);
    for (int i = 0; i < 40; ++i) {
        const cv::Point a(rng.uniform(0, size.width), rng.uniform(0, size.height));
        const cv::Point b(rng.uniform(0, size.width), rng.uniform(0, size.height));
        const cv::Scalar colour(rng.uniform(0, 256), rng.uniform(0, 256), rng.uniform(0, 256));
        if (i % 2)
            cv::rectangle(image, a, b, colour, cv::FILLED);
        else
            cv::line(image, a, b, colour, 1);
    }
    // The last column and row differ from their neighbours: an edge pixel
    // dropped or counted twice shows there.
    image.col(size.width - 1).setTo(cv::Scalar(255, 0, 255));
    image.row(size.height - 1).setTo(cv::Scalar(0, 255, 0));
    const int channels = CV_MAT_CN(type);
    if (channels == 1) cv::cvtColor(image, image, cv::COLOR_BGR2GRAY);
    if (channels == 4) cv::cvtColor(image, image, cv::COLOR_BGR2BGRA);
    return image;
}

struct Case {
    cv::Size from;
    cv::Size to;
    int type;
};

TEST(ReduceArea, AveragesAsInterAreaDoesToWithinOneGreyLevel) {
    const Case cases[] = {
        {{3840, 2160}, {1299, 731}, CV_8UC3},  // a large window to the calibration width
        {{2560, 1440}, {1299, 731}, CV_8UC3},
        {{1920, 1080}, {1299, 731}, CV_8UC3},  // less than two source pixels a target
        {{1640, 923}, {1299, 731}, CV_8UC3},
        {{3840, 2160}, {1280, 720}, CV_8UC3},  // a whole ratio, three
        {{3840, 2160}, {1920, 1080}, CV_8UC3},  // halving: OpenCV's own path
        {{3840, 2160}, {480, 270}, CV_8UC3},  // an eighth, as the held-screen check takes
        {{1299, 731}, {1299, 365}, CV_8UC3},  // one direction only
        {{1301, 733}, {7, 5}, CV_8UC3},  // very few targets, many taps each
        {{641, 359}, {640, 358}, CV_8UC3},  // a ratio just above one
        {{1000, 600}, {333, 201}, CV_8UC1},
        {{1000, 600}, {333, 201}, CV_8UC4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.from << " to " << c.to << ", " << CV_MAT_CN(c.type) << " channels");
        const cv::Mat image = picture(c.from, c.type);
        cv::Mat expected;
        cv::resize(image, expected, c.to, 0, 0, cv::INTER_AREA);
        const cv::Mat reduced = core::reduce_area(image, c.to);
        ASSERT_EQ(reduced.size(), c.to);
        ASSERT_EQ(reduced.type(), c.type);
        cv::Mat difference;
        cv::absdiff(reduced, expected, difference);
        double worst = 0;
        cv::minMaxLoc(difference.reshape(1), nullptr, &worst);
        EXPECT_LE(worst, 1.0);
        // Off by one only where float rounding lands on the other side of a
        // half: a few values in a thousand at most.
        EXPECT_LE(cv::countNonZero(difference.reshape(1)), static_cast<int>(difference.total() * difference.channels() / 200));

        // Into an image that already has the size, holding other pixels: the
        // same reduction, the memory kept, and the print of every row taken.
        cv::Mat into(c.to, c.type, cv::Scalar::all(77));
        const uchar* into_memory = into.data;
        core::PixelPrint print;
        core::reduce_area(image, c.to, into, &print);
        EXPECT_EQ(cv::norm(into, reduced, cv::NORM_INF), 0.0);
        EXPECT_EQ(into.data, into_memory);
        EXPECT_TRUE(print.matches(image));
        cv::Mat last_row_changed = image.clone();
        last_row_changed.ptr(image.rows - 1)[0] ^= 1;
        EXPECT_FALSE(print.matches(last_row_changed));
    }
}

TEST(ReduceArea, KeepsAFlatImageFlatAndAnswersWhatItCannotShrinkAsResizeDoes) {
    const cv::Mat flat(731, 1299, CV_8UC3, cv::Scalar(255, 128, 1));
    const cv::Mat reduced = core::reduce_area(flat, {433, 245});
    cv::Mat off;
    cv::absdiff(reduced, cv::Scalar(255, 128, 1), off);
    EXPECT_EQ(cv::countNonZero(off.reshape(1)), 0);

    // The same size, an enlargement and a 16-bit image are cv::resize's.
    const cv::Mat image = picture({200, 100}, CV_8UC3);
    for (const cv::Size size : {cv::Size(200, 100), cv::Size(300, 150), cv::Size(150, 120)}) {
        cv::Mat expected;
        cv::resize(image, expected, size, 0, 0, cv::INTER_AREA);
        EXPECT_EQ(cv::norm(core::reduce_area(image, size), expected, cv::NORM_INF), 0.0) << size;
    }
    cv::Mat wide;
    image.convertTo(wide, CV_16UC3, 200.0);
    cv::Mat expected;
    cv::resize(wide, expected, {70, 30}, 0, 0, cv::INTER_AREA);
    EXPECT_EQ(cv::norm(core::reduce_area(wide, {70, 30}), expected, cv::NORM_INF), 0.0);
}

}  // namespace
