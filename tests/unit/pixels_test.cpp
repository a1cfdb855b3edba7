// The comparison that keys the image caches: equal only when every byte of
// every row is, whichever row differs and however the rows are swept.
#include "core/pixels.h"

#include <gtest/gtest.h>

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

}  // namespace
