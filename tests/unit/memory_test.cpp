// Freed memory goes back to the system: a thread's arena that held many
// blocks, all freed but for a few small ones between them, keeps its pages
// resident until the program hands them back.
#include "core/memory.h"

#include <algorithm>
#include <cstddef>
#include <fstream>
#include <memory>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#if defined(__linux__)
#include <unistd.h>
#endif

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define KELVARO_OWN_ALLOCATOR 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define KELVARO_OWN_ALLOCATOR 1
#endif
#endif

namespace {

#if defined(__GLIBC__) && !defined(KELVARO_OWN_ALLOCATOR)

// The process's resident memory, in bytes, from /proc.
long long resident_bytes() {
    std::ifstream statm("/proc/self/statm");
    long long pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * ::sysconf(_SC_PAGESIZE);
}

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
