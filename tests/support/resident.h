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

#include <fstream>

#include <unistd.h>

namespace test_support {

// The process's resident memory, in bytes, from /proc.
inline long long resident_bytes() {
    std::ifstream statm("/proc/self/statm");
    long long pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * ::sysconf(_SC_PAGESIZE);
}

}  // namespace test_support

#endif
