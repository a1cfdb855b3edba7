// Freed memory goes back to the system: a thread's arena that held many
// blocks, all freed but for a few small ones between them, keeps its pages
// resident until the program hands them back.
#include "core/memory.h"

#include <algorithm>
#include <cstddef>
#include <memory>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/resident.h"

namespace {

#if defined(KELVARO_GLIBC_ARENAS)

using test_support::resident_bytes;

TEST(Memory, FreedBlocksBetweenLiveOnesGoBackToTheSystem) {
    long long kept = 0, after = 0, held = 0;
    std::vector<std::unique_ptr<char[]>> live;
    // On a thread of its own, as the bot's work is: blocks there come from
    // an arena other than the main one.
    std::thread([&] {
        held = test_support::free_between_live_blocks(live);
        kept = resident_bytes();
        core::memory::give_back_freed();
        after = resident_bytes();
    }).join();
    EXPECT_LT(after, kept - held / 2) << "resident " << kept << " bytes before, " << after << " after";
}

// A block the size of a 3840 x 2160 frame goes back to the system each time
// it is freed, not only the first time: left to itself, glibc keeps every
// such block in its heap once one has been freed, and each capture's frame
// then left its memory behind for smaller blocks to split.
TEST(Memory, AFreedFrameSizedBlockGoesBackToTheSystemEveryTime) {
    constexpr std::size_t FRAME = 3840u * 2160 * 3;
    for (int i = 0; i < 3; ++i) {
        const long long before = resident_bytes();
        {
            const std::unique_ptr<char[]> frame(new char[FRAME]);
            std::fill(frame.get(), frame.get() + FRAME, static_cast<char>(i + 1));
            EXPECT_GT(resident_bytes(), before + static_cast<long long>(FRAME) / 2);
        }
        EXPECT_LT(resident_bytes(), before + static_cast<long long>(FRAME) / 4) << "freed on round " << i + 1;
    }
}

#else

TEST(Memory, FreedBlocksBetweenLiveOnesGoBackToTheSystem) { GTEST_SKIP() << "glibc's own allocator only"; }
TEST(Memory, AFreedFrameSizedBlockGoesBackToTheSystemEveryTime) { GTEST_SKIP() << "glibc's own allocator only"; }

#endif

}  // namespace
