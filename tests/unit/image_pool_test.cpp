// The pool of capture frames: an image comes back only once no one else
// holds it, so a frame a check still reads is never drawn over.
#include "core/image_pool.h"

#include <gtest/gtest.h>

namespace {

TEST(ImagePool, AnImageIsHandedOutAgainOnlyOnceNoOneElseHoldsIt) {
    core::ImagePool pool(2);
    const cv::Size size(64, 32);
    cv::Mat first = pool.take(size, CV_8UC3);
    const uchar* const first_memory = first.data;
    // Held (also through a view): the next image is another.
    const cv::Mat view = first(cv::Rect(0, 0, 8, 8));
    first.release();
    cv::Mat second = pool.take(size, CV_8UC3);
    EXPECT_NE(second.data, first_memory);
    EXPECT_EQ(pool.kept(), 2u);
    // Both held: a third is made and not kept.
    cv::Mat third = pool.take(size, CV_8UC3);
    EXPECT_NE(third.data, first_memory);
    EXPECT_NE(third.data, second.data);
    EXPECT_EQ(pool.kept(), 2u);
    // Let go: its memory comes back, the right size and type.
    const uchar* const second_memory = second.data;
    second.release();
    third.release();
    const cv::Mat again = pool.take(size, CV_8UC3);
    EXPECT_EQ(again.data, second_memory);
    EXPECT_EQ(again.size(), size);
    EXPECT_EQ(again.type(), CV_8UC3);
}

TEST(ImagePool, AnotherSizeOrTypeTakesTheMemoryOfAFreeImage) {
    core::ImagePool pool(1);
    pool.take({64, 32}, CV_8UC3);  // kept, and free at once
    const cv::Mat grey = pool.take({64, 32}, CV_8UC1);
    EXPECT_EQ(grey.type(), CV_8UC1);
    EXPECT_EQ(pool.kept(), 1u);
    const cv::Mat larger = pool.take({128, 64}, CV_8UC3);  // the grey one is held: made, not kept
    EXPECT_EQ(larger.size(), cv::Size(128, 64));
    EXPECT_NE(larger.data, grey.data);
    EXPECT_EQ(pool.kept(), 1u);
}

}  // namespace
