// Heap allocations of the whole process, counted by the benchmark's own malloc family, which
// interposes the C library's for every shared library loaded (FFmpeg included).
#pragma once

#include <cstdint>

namespace bench {

// malloc, calloc, realloc, posix_memalign, aligned_alloc, memalign and valloc calls since start, in
// all threads; operator new is counted through malloc.
std::uint64_t allocationCount();

// False when the dynamic linker did not route the libraries' allocations here (then counts are 0).
bool allocationCountingWorks();

}  // namespace bench
