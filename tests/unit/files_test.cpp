#include "core/files.h"

#include <gtest/gtest.h>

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

}  // namespace
