// The comparisons that key the image caches: equal only when every byte of
// every row is, whichever row differs and however the rows are swept; the
// print, a hash a row, tells the changes a rewritten frame shows, those
// that cancel in a weaker hash among them.
#include "core/pixels.h"

#include <algorithm>
#include <cstdint>
#include <utility>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>

namespace {

TEST(SamePixels, ADifferenceInAnyOneRowOrTheLastByteOfItIsSeen) {
    for (const int rows : {1, 15, 16, 17, 40}) {
        cv::Mat image(rows, 9, CV_8UC3);
        cv::randu(image, 0, 256);
        EXPECT_TRUE(core::same_pixels(image, image.clone())) << rows << " rows";
        for (int y = 0; y < rows; ++y) {
            for (const int x : {0, 8}) {
                cv::Mat other = image.clone();
                other.at<cv::Vec3b>(y, x)[2] ^= 1;
                EXPECT_FALSE(core::same_pixels(image, other)) << rows << " rows, row " << y << ", column " << x;
            }
        }
    }
}

TEST(SamePixels, AViewComparesByItsOwnPixelsAndSizeAndTypeMustAgree) {
    cv::Mat large(50, 60, CV_8UC3);
    cv::randu(large, 0, 256);
    const cv::Rect inside(10, 5, 20, 30);
    cv::Mat copy = large(inside).clone();
    EXPECT_TRUE(core::same_pixels(large(inside), copy));
    large.at<cv::Vec3b>(4, 10)[0] ^= 1;  // just outside the view
    large.at<cv::Vec3b>(5, 30)[0] ^= 1;
    EXPECT_TRUE(core::same_pixels(large(inside), copy));
    EXPECT_FALSE(core::same_pixels(large(inside), copy(cv::Rect(0, 0, 20, 29))));
    cv::Mat grey(30, 60, CV_8UC1, cv::Scalar(0));
    EXPECT_FALSE(core::same_pixels(cv::Mat(30, 20, CV_8UC3, cv::Scalar(0)), grey));
}

// Changes to an image that its print must tell, each against a random
// image of a row length that is not a multiple of the hash's 64-byte blocks.
TEST(PixelPrint, TellsEveryKindOfChangeAndOnlyChanges) {
    cv::Mat image(37, 101, CV_8UC3);  // rows of 303 bytes: whole words and a tail
    cv::randu(image, 0, 256);
    const core::PixelPrint print(image);
    EXPECT_TRUE(print.matches(image));
    EXPECT_TRUE(print.matches(image.clone()));

    struct Change {
        const char* what;
        void (*apply)(cv::Mat&);
    };
    const Change changes[] = {
        {"one bit of the first byte", [](cv::Mat& m) { m.ptr(0)[0] ^= 1; }},
        {"one bit of the tail's last byte", [](cv::Mat& m) { m.ptr(20)[302] ^= 0x80; }},
        {"a row in the middle of a sweep", [](cv::Mat& m) { m.ptr(23)[150] += 1; }},
        // Top bits of two words of the same lane (bytes 7 and 71, the first
        // words of the first two 64-byte blocks): a multiply-and-xor lane
        // without the rotation carries such a flip unchanged to its end,
        // where the second undoes the first.
        {"the top bits of two words of one lane",
         [](cv::Mat& m) {
             m.ptr(5)[7] ^= 0x80;
             m.ptr(5)[71] ^= 0x80;
         }},
        {"two pixels swapped",
         [](cv::Mat& m) {
             cv::Vec3b& a = m.at<cv::Vec3b>(9, 3);
             cv::Vec3b& b = m.at<cv::Vec3b>(9, 70);
             std::swap(a, b);
             if (a == b) a[0] ^= 1;
         }},
        {"two words swapped between lanes",
         [](cv::Mat& m) {
             std::uint8_t* row = m.ptr(30);
             std::swap_ranges(row, row + 8, row + 8);
             row[0] ^= row[0] == row[8] ? 1 : 0;
         }},
        {"the whole image one level brighter", [](cv::Mat& m) { m += cv::Scalar::all(1); }},
    };
    for (const Change& change : changes) {
        cv::Mat other = image.clone();
        change.apply(other);
        ASSERT_NE(cv::norm(other, image, cv::NORM_INF), 0.0) << change.what;
        EXPECT_FALSE(print.matches(other)) << change.what;
    }

    EXPECT_FALSE(print.matches(image(cv::Rect(0, 0, 101, 36))));
    cv::Mat grey;
    cv::extractChannel(image, grey, 0);
    EXPECT_FALSE(core::PixelPrint(grey).matches(image));
    EXPECT_FALSE(core::PixelPrint().matches(cv::Mat()));
    // A view prints its own pixels, whatever lies beside it in its rows.
    cv::Mat wide(37, 140, CV_8UC3);
    cv::randu(wide, 0, 256);
    image.copyTo(wide(cv::Rect(20, 0, 101, 37)));
    EXPECT_TRUE(print.matches(wide(cv::Rect(20, 0, 101, 37))));
}

// A whole frame of a large window is compared on both threads, in two bands
// of rows after a first sweep: a change in any one row is still seen, on
// either side of the bands' bound and in the sweep's rows alike.
TEST(PixelPrint, ALargeImageIsComparedRowByRowOnBothThreads) {
    cv::Mat image(1001, 1500, CV_8UC3);  // 4.5 MB, rows of 4500 bytes
    cv::randu(image, 0, 256);
    const core::PixelPrint print(image);
    EXPECT_TRUE(print.matches(image.clone()));
    for (const int row : {0, 17, 499, 500, 501, 512, 999, 1000}) {
        cv::Mat other = image.clone();
        other.ptr(row)[4499] ^= 1;
        EXPECT_FALSE(print.matches(other)) << "row " << row;
    }
}

}  // namespace
