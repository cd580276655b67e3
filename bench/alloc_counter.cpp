#include "alloc_counter.h"

#include <cerrno>
#include <cstddef>

extern "C" {
void* __libc_malloc(std::size_t);
void* __libc_calloc(std::size_t, std::size_t);
void* __libc_realloc(void*, std::size_t);
void __libc_free(void*);
void* __libc_memalign(std::size_t, std::size_t);
void* av_malloc(std::size_t);
void av_free(void*);
}

namespace {
// Relaxed: decoder threads count too, and only totals over a whole measurement are read.
// A plain builtin, not std::atomic, so nothing here can allocate or need construction order.
std::uint64_t allocations = 0;
inline void countOne() { __atomic_fetch_add(&allocations, 1, __ATOMIC_RELAXED); }
}  // namespace

extern "C" {

void* malloc(std::size_t size) {
    countOne();
    return __libc_malloc(size);
}

void* calloc(std::size_t count, std::size_t size) {
    countOne();
    return __libc_calloc(count, size);
}

void* realloc(void* p, std::size_t size) {
    countOne();
    return __libc_realloc(p, size);
}

void free(void* p) { __libc_free(p); }

void* memalign(std::size_t alignment, std::size_t size) {
    countOne();
    return __libc_memalign(alignment, size);
}

void* aligned_alloc(std::size_t alignment, std::size_t size) {
    countOne();
    return __libc_memalign(alignment, size);
}

void* valloc(std::size_t size) {
    countOne();
    return __libc_memalign(4096, size);
}

int posix_memalign(void** out, std::size_t alignment, std::size_t size) {
    if (alignment < sizeof(void*) || (alignment & (alignment - 1)) != 0) return EINVAL;
    countOne();
    void* p = __libc_memalign(alignment, size);
    if (!p) return ENOMEM;
    *out = p;
    return 0;
}

}  // extern "C"

namespace bench {

std::uint64_t allocationCount() { return __atomic_load_n(&allocations, __ATOMIC_RELAXED); }

bool allocationCountingWorks() {
    const std::uint64_t before = allocationCount();
    void* p = av_malloc(64);  // allocated inside libavutil: counted only if interposition works
    const bool counted = allocationCount() != before;
    av_free(p);
    return counted;
}

}  // namespace bench
