#include "core/memory.h"

#include <cstdlib>  // defines __GLIBC__ where the C library is glibc

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace core::memory {

#if defined(__GLIBC__)
namespace {

// Set while the program loads, before any thread of its own exists. glibc
// gives each thread that allocates its own arena, and the blocks one
// thread frees wait there for that thread: the searches' helper thread and
// the bot's thread each kept what the other could have reused. With one
// arena, three headless games of a twentieth of an hour peaked at 147
// against 159 MB of the program's memory at 1299 x 731 and at 289 against
// 332 MB at 3840 x 2160, for 1 to 2 % more of its CPU.
[[maybe_unused]] const bool one_arena = [] { return ::mallopt(M_ARENA_MAX, 1) == 1; }();

// Blocks from this size on are mapped for themselves and handed back to the
// system when freed, as the Windows heap does with every block from about a
// megabyte on. Left to itself, glibc raises that threshold to the largest
// block freed so far (and the top of the heap it trims beyond to twice
// that), so a 3840 x 2160 frame (25 MB) freed once makes every later one a
// heap block, whose memory smaller blocks split between captures. Five
// headless games of a twentieth of an hour at that size peaked at 240 to
// 266 MB of the program's memory so, and at 217 to 244 MB with this
// threshold (220 to 266 with 16 MB), for 7 to 16 % more of the program's CPU
// (the frames' pages faulted in afresh); at 2560 x 1440 (11 MB frames) 179
// to 193 against 162 to 170 MB for 1 to 3 % more. Smaller frames and the
// searches' planes stay heap blocks: mapping every block from 1 MB on took
// over half as much CPU again at 3840 x 2160.
constexpr int MAPPED_FROM_BYTES = 8 << 20;
[[maybe_unused]] const bool mapped_large_blocks = [] { return ::mallopt(M_MMAP_THRESHOLD, MAPPED_FROM_BYTES) == 1; }();

}  // namespace
#endif

void give_back_freed() {
#if defined(__GLIBC__)
    ::malloc_trim(0);
#endif
}

bool large_blocks_go_back_to_system() {
#if defined(_WIN32)
    return true;
#else
    return false;
#endif
}

}  // namespace core::memory
