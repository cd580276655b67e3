// The application's global memory, as the decision code sees it: containers and native images are
// handed out as movable global blocks the application frees; memory transfers may grow the
// application's own block. On Windows these are the Global* calls; the native tests use a fake.
#pragma once

#include <cstddef>

namespace ostrel::twain {

class MemoryBlocks {
public:
    virtual ~MemoryBlocks() = default;
    // A movable, zero-filled block; null on failure.
    virtual void* Allocate(std::size_t size) = 0;
    // Null when the handle is not a block or cannot be locked.
    virtual void* Lock(void* handle) = 0;
    virtual void Unlock(void* handle) = 0;
    virtual void Free(void* handle) = 0;
    // The block's size in bytes; 0 for what is not a block.
    virtual std::size_t Size(void* handle) = 0;
    // The handle of a locked block from its pointer; null when the pointer is not a block's.
    virtual void* HandleOf(void* pointer) = 0;
    // Grows an unlocked block, movable and zero-filled; the new handle, or null (the block is unchanged).
    virtual void* Reallocate(void* handle, std::size_t size) = 0;
};

}  // namespace ostrel::twain
