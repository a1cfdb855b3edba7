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
