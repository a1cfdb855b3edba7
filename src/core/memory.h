// The program's own memory, as the system sees it. Where the allocator is
// glibc's, every thread allocates from one arena and blocks from 8 MB on
// are mapped for themselves (both set as the program loads).
#pragma once

namespace core::memory {

// Hands the memory the allocator keeps from freed blocks back to the
// system. glibc keeps freed pages in each thread's arena for reuse, so a
// long run's resident memory follows the most it ever held rather than what
// it holds: a game window at 1920 x 1080 for half an hour, then back at
// 1024 x 576, left 146 MB free in the arenas beside 73 MB in use. Called
// between cycles it costs a few milliseconds and the page faults of the next
// cycle's first use. A no-op where the allocator gives such pages back by
// itself (the Windows heap decommits large free blocks).
void give_back_freed();

// Whether the allocator hands every large freed block straight back to the
// system, so that the next one asked for is fresh memory (zeroed pages,
// faulted in as they are first touched): the Windows heap does so for every
// block from about a megabyte on. glibc, as the program sets it, only for
// blocks from 8 MB on, and keeps the smaller ones for reuse.
bool large_blocks_go_back_to_system();

}  // namespace core::memory
