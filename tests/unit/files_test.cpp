#include "core/files.h"

#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "core/image_files.h"
#include "support/temp_dir.h"

namespace {

TEST(FilesTest, WriteAtomicReplacesWholeAndLeavesNoTemporary) {
    test_support::TempDir dir;
    const auto path = dir / "a.json";
    ASSERT_TRUE(core::files::write_atomic(path, "first, longer content"));
    ASSERT_TRUE(core::files::write_atomic(path, "second"));
    EXPECT_EQ(core::files::read_all(path).value(), "second");
    int entries = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.path())) ++entries;
    EXPECT_EQ(entries, 1);
}

TEST(FilesTest, FailedWriteKeepsTheOldFile) {
    test_support::TempDir dir;
    // The target is a folder that is not empty: the rename over it fails.
    const auto target = dir / "busy";
    std::filesystem::create_directories(target / "inside");
    EXPECT_FALSE(core::files::write_atomic(target, "x"));
    EXPECT_TRUE(std::filesystem::is_directory(target / "inside"));
    // A folder that does not exist cannot take the temporary file.
    EXPECT_FALSE(core::files::write_atomic(dir / "missing" / "a.json", "x"));
    int entries = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.path())) ++entries;
    EXPECT_EQ(entries, 1);
}

TEST(FilesTest, TheNewContentIsOnDiskBeforeItReplacesTheOldFile) {
    test_support::TempDir dir;
    const auto path = dir / "a.json";
    ASSERT_TRUE(core::files::write_atomic(path, "old"));
    std::vector<std::string> seen;
    core::files::_observe_sync([&](const std::filesystem::path& tmp) {
        // Flushed whole, while the old file still stands under its name.
        seen.push_back(core::files::read_all(tmp).value_or("?") + "|" + core::files::read_all(path).value_or("?"));
    });
    const bool written = core::files::write_atomic(path, "new content");
    core::files::_observe_sync({});
    ASSERT_TRUE(written);
    EXPECT_EQ(seen, std::vector<std::string>{"new content|old"});
    EXPECT_EQ(core::files::read_all(path).value(), "new content");
}

TEST(FilesTest, TheNextSaveRemovesTheTemporaryOfAnInterruptedOne) {
    test_support::TempDir dir;
    const auto path = dir / "stats.json";
    // What a replace cut short by a power loss leaves: a temporary beside the file.
    std::ofstream(dir / "stats.json.tmp-123456-789-0") << "{\"attacks\": 1";
    // Other files beside it are not the program's temporaries of this file.
    std::ofstream(dir / "history.json.tmp-1-2-3") << "[]";
    std::ofstream(dir / "stats.json.bak") << "{}";
    ASSERT_TRUE(core::files::write_atomic(path, "{}"));
    std::set<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) names.insert(e.path().filename().string());
    EXPECT_EQ(names, (std::set<std::string>{"stats.json", "history.json.tmp-1-2-3", "stats.json.bak"}));
}

// Images go through the program's own file calls: what is written reads back
// the same, in the asked colour mode; a missing file or one that is no image
// gives an empty image, and an extension no encoder knows writes nothing.
TEST(FilesTest, ImagesRoundTripThroughTheProgramsFileCalls) {
    test_support::TempDir dir;
    cv::Mat colour(7, 5, CV_8UC3);
    cv::randu(colour, 0, 256);
    const auto png = dir / std::filesystem::path(u8"Łódź.png");
    ASSERT_TRUE(core::files::write_image(png, colour));
    const cv::Mat back = core::files::read_image(png);
    ASSERT_EQ(back.size(), colour.size());
    EXPECT_EQ(cv::norm(back, colour, cv::NORM_INF), 0.0);
    EXPECT_EQ(core::files::read_image(png, cv::IMREAD_GRAYSCALE).type(), CV_8UC1);

    EXPECT_TRUE(core::files::read_image(dir / "missing.png").empty());
    ASSERT_TRUE(core::files::write_atomic(dir / "text.png", "not an image"));
    EXPECT_TRUE(core::files::read_image(dir / "text.png").empty());
    EXPECT_FALSE(core::files::write_image(dir / "a.unknown", colour));
    EXPECT_FALSE(std::filesystem::exists(dir / "a.unknown"));
    EXPECT_FALSE(core::files::write_image(dir / "no-folder" / "a.png", colour));
}

// A PNG file declaring more pixels than any frame the program handles is not
// decoded: the decoder would allocate the declared size before it read a row,
// so a few bytes of a damaged template could ask for gigabytes. This one is a
// whole, valid image just past the limit.
TEST(FilesTest, ImageDeclaringMorePixelsThanTheLimitReadsEmpty) {
    test_support::TempDir dir;
    const cv::Mat blank(8193, 8192, CV_8UC1, cv::Scalar(0));
    ASSERT_GT(blank.total(), core::files::MAX_IMAGE_PIXELS);
    ASSERT_TRUE(core::files::write_image(dir / "huge.png", blank));
    EXPECT_TRUE(core::files::read_image(dir / "huge.png", cv::IMREAD_GRAYSCALE).empty());
    EXPECT_TRUE(core::files::read_image(dir / "huge.png").empty());
}

// Only PNG reaches the decoder: another format, even one the decoder reads,
// is refused unread. The Radiance header is that of a damaged file the
// decoder kept open through a temporary, one more file handle per read.
TEST(FilesTest, ImagesOtherThanPngAreRefusedUnread) {
    test_support::TempDir dir;
    const cv::Mat colour(4, 4, CV_8UC3, cv::Scalar(10, 20, 30));
    std::vector<uchar> bmp;
    ASSERT_TRUE(cv::imencode(".bmp", colour, bmp));
    ASSERT_TRUE(core::files::write_atomic(dir / "frame.png", std::string(bmp.begin(), bmp.end())));
    ASSERT_TRUE(core::files::write_atomic(dir / "damaged.png", "#?RGBE\nFORMAT=bogus\n\n-Y 2 +X 2\n"));
    for (const char* name : {"frame.png", "damaged.png"}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(core::files::read_image(dir / name).empty());
    }
#ifdef __linux__
    const auto open_files = [] {
        return std::distance(std::filesystem::directory_iterator("/proc/self/fd"), std::filesystem::directory_iterator());
    };
    const auto before = open_files();
    for (int i = 0; i < 20; ++i) core::files::read_image(dir / "damaged.png");
    EXPECT_EQ(open_files(), before);
#endif
}

}  // namespace
