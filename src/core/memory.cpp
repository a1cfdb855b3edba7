#include "core/memory.h"

#include <cstdlib>  // defines __GLIBC__ where the C library is glibc

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace core::memory {

void give_back_freed() {
#if defined(__GLIBC__)
    ::malloc_trim(0);
#endif
}

}  // namespace core::memory
