#include "core/files.h"

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <zlib.h>

#include <cstdint>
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

// A PNG file built by hand, chunk by chunk, so the test holds kinds of image
// the program never writes itself: `samples` are the rows' samples in the
// file's own order (RGB, grey, alpha last), big-endian where 16-bit.
std::string png_file(int width, int height, int depth, int colour_type, const std::vector<int>& samples) {
    const auto be32 = [](std::uint32_t v) {
        return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                           static_cast<char>(v)};
    };
    const auto chunk = [&](const std::string& type, const std::string& data) {
        const std::string body = type + data;
        const auto crc = crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()));
        return be32(static_cast<std::uint32_t>(data.size())) + body + be32(static_cast<std::uint32_t>(crc));
    };
    std::string header = be32(width) + be32(height);
    header += {static_cast<char>(depth), static_cast<char>(colour_type), 0, 0, 0};
    std::string raw;
    const std::size_t per_row = samples.size() / height;
    for (int y = 0; y < height; ++y) {
        raw += '\0';  // no filter
        for (std::size_t i = 0; i < per_row; ++i) {
            const int v = samples[y * per_row + i];
            if (depth == 16) raw += static_cast<char>(v >> 8);
            raw += static_cast<char>(v);
        }
    }
    std::string packed(compressBound(static_cast<uLong>(raw.size())), '\0');
    uLongf packed_size = static_cast<uLongf>(packed.size());
    compress(reinterpret_cast<Bytef*>(packed.data()), &packed_size, reinterpret_cast<const Bytef*>(raw.data()),
             static_cast<uLong>(raw.size()));
    packed.resize(packed_size);
    return std::string("\x89PNG\r\n\x1a\n") + chunk("IHDR", header) + chunk("IDAT", packed) + chunk("IEND", "");
}

// Every kind of 8- or 16-bit PNG file reads as the mode asks: grey made
// colour, colour made grey, an alpha channel dropped (not composited: the
// pixels are the template's colours), sixteen bits taken to eight as they
// stand, and the file's own channels unchanged.
TEST(FilesTest, EveryKindOfPngReadsInTheAskedMode) {
    using Px = std::vector<int>;
    const struct {
        const char* name;
        int depth, colour_type;
        std::vector<int> samples;  // one pixel
        Px colour, grey, unchanged;  // BGR, grey, the file's channels in OpenCV's order
    } cases[] = {
        {"grey", 8, 0, {200}, {200, 200, 200}, {200}, {200}},
        {"grey and alpha", 8, 4, {200, 0}, {200, 200, 200}, {200}, {200, 0}},
        {"colour", 8, 2, {30, 120, 210}, {210, 120, 30}, {103}, {210, 120, 30}},
        {"colour and alpha", 8, 6, {30, 120, 210, 0}, {210, 120, 30}, {103}, {210, 120, 30, 0}},
        {"16-bit grey", 16, 0, {200 * 257}, {200, 200, 200}, {200}, {200}},
        {"16-bit colour", 16, 2, {30 * 257, 120 * 257, 210 * 257}, {210, 120, 30}, {103}, {210, 120, 30}},
    };
    test_support::TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(core::files::write_atomic(dir / "image.png", png_file(1, 1, c.depth, c.colour_type, c.samples)));
        for (const auto& [flags, want] : {std::pair{cv::IMREAD_COLOR, c.colour}, std::pair{cv::IMREAD_GRAYSCALE, c.grey},
                                          std::pair{cv::IMREAD_UNCHANGED, c.unchanged}}) {
            SCOPED_TRACE(flags);
            const cv::Mat image = core::files::read_image(dir / "image.png", flags);
            ASSERT_EQ(image.size(), cv::Size(1, 1));
            ASSERT_EQ(image.type(), CV_8UC(static_cast<int>(want.size())));
            for (std::size_t k = 0; k < want.size(); ++k) EXPECT_EQ(image.data[k], want[k]) << "channel " << k;
        }
    }
}

// What is written is a PNG file of the image's own pixels: grey, colour and
// colour with alpha, from a view into a larger image as from a whole one.
TEST(FilesTest, WrittenImagesKeepTheirChannelsAndPixels) {
    test_support::TempDir dir;
    for (const int type : {CV_8UC1, CV_8UC3, CV_8UC4}) {
        SCOPED_TRACE(type);
        cv::Mat whole(9, 11, type);
        cv::randu(whole, 0, 256);
        const cv::Mat view = whole(cv::Rect(2, 3, 5, 4));
        ASSERT_TRUE(core::files::write_image(dir / "image.png", view));
        const cv::Mat back = core::files::read_image(dir / "image.png", cv::IMREAD_UNCHANGED);
        ASSERT_EQ(back.type(), type);
        ASSERT_EQ(back.size(), view.size());
        EXPECT_EQ(cv::norm(back, view, cv::NORM_INF), 0.0);
    }
    EXPECT_FALSE(core::files::write_image(dir / "deep.png", cv::Mat(2, 2, CV_16UC3, cv::Scalar::all(1))));
    EXPECT_FALSE(core::files::write_image(dir / "empty.png", cv::Mat()));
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
    // A whole 1 x 1 BMP image: file header, info header, one pixel padded to
    // four bytes.
    std::string bmp("BM\x3a\0\0\0\0\0\0\0\x36\0\0\0"
                    "\x28\0\0\0\1\0\0\0\1\0\0\0\1\0\x18\0\0\0\0\0\4\0\0\0"
                    "\x13\x0b\0\0\x13\x0b\0\0\0\0\0\0\0\0\0\0"
                    "\x0a\x14\x1e\0",
                    58);
    ASSERT_TRUE(core::files::write_atomic(dir / "frame.png", bmp));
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
