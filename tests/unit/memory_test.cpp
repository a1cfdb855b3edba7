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
    constexpr int BLOCKS = 400;
    constexpr std::size_t BLOCK = 64 * 1024;  // below the size glibc maps on its own
    long long kept = 0, after = 0;
    std::vector<std::unique_ptr<char[]>> live;
    // On a thread of its own, as the bot's work is: blocks there come from
    // an arena other than the main one.
    std::thread([&] {
        std::vector<std::unique_ptr<char[]>> freed;
        for (int i = 0; i < BLOCKS; ++i) {
            freed.emplace_back(new char[BLOCK]);
            std::fill_n(freed.back().get(), BLOCK, static_cast<char>(i));
            live.emplace_back(new char[64]);  // keeps the arena from shrinking at its top
        }
        freed.clear();
        kept = resident_bytes();
        core::memory::give_back_freed();
        after = resident_bytes();
    }).join();
    const long long held = static_cast<long long>(BLOCKS * BLOCK);
    EXPECT_LT(after, kept - held / 2) << "resident " << kept << " bytes before, " << after << " after";
}

#else

TEST(Memory, FreedBlocksBetweenLiveOnesGoBackToTheSystem) { GTEST_SKIP() << "glibc's own allocator only"; }

#endif

}  // namespace
