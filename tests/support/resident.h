// The process's resident memory, for the tests of memory handed back to the
// system. Only glibc's own allocator keeps freed pages in its arenas until
// told; the sanitizers bring allocators of their own.
#pragma once

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define KELVARO_OWN_ALLOCATOR 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define KELVARO_OWN_ALLOCATOR 1
#endif
#endif

#include <cstdlib>  // defines __GLIBC__ where the C library is glibc

#if defined(__GLIBC__) && !defined(KELVARO_OWN_ALLOCATOR)
#define KELVARO_GLIBC_ARENAS 1

#include <algorithm>
#include <cstddef>
#include <fstream>
#include <memory>
#include <vector>

#include <unistd.h>

namespace test_support {

// The process's resident memory, in bytes, from /proc.
inline long long resident_bytes() {
    std::ifstream statm("/proc/self/statm");
    long long pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * ::sysconf(_SC_PAGESIZE);
}

// Memory the arena keeps after its blocks are freed: FREED_BLOCKS blocks written
// and freed, each followed by a small block that stays in `live`, so the
// arena cannot shrink at its top. Answers the bytes freed.
constexpr int FREED_BLOCKS = 400;
constexpr std::size_t FREED_BLOCK = 64 * 1024;  // below the size glibc maps on its own
inline long long free_between_live_blocks(std::vector<std::unique_ptr<char[]>>& live) {
    std::vector<std::unique_ptr<char[]>> freed;
    for (int i = 0; i < FREED_BLOCKS; ++i) {
        freed.emplace_back(new char[FREED_BLOCK]);
        std::fill_n(freed.back().get(), FREED_BLOCK, static_cast<char>(i));
        live.emplace_back(new char[64]);
    }
    return static_cast<long long>(FREED_BLOCKS * FREED_BLOCK);
}

}  // namespace test_support

#endif
