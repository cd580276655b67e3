/*
 * Keeps a few aligned picture buffers moving from the free queue through the ready queue to the
 * window's current image and back to free, every queue move under one lock. It also edits 24-bit
 * pictures in place: a whole negative, and a blinking inverted marker rectangle in bottom-up row
 * order.
 */
#include "common/frame_buffers.h"

#include <algorithm>

namespace ostrel::win {

// Releases any earlier set first, so a size change never mixes buffer sizes. A failed allocation
// is skipped, so the pool can hold fewer than `count` buffers.
void FramePool::allocate(std::size_t bytes, std::size_t count) {
    release();
    bytes_ = bytes;
    std::lock_guard lock(frameLock_);
    for (std::size_t i = 0; i < count; ++i) {
        auto* p = static_cast<std::uint8_t*>(::operator new[](bytes, std::align_val_t(kAlignment), std::nothrow));
        if (!p) continue;
        storage_.emplace_back(p);
        free_.push_back(p);
    }
}

void FramePool::release() {
    {
        std::lock_guard lock(frameLock_);
        free_.clear();
        ready_.clear();
        current_ = nullptr;
    }
    storage_.clear();
    bytes_ = 0;
}

std::uint8_t* FramePool::takeFree() {
    std::lock_guard lock(frameLock_);
    if (free_.empty()) return nullptr;
    std::uint8_t* buffer = free_.front();
    free_.pop_front();
    return buffer;
}

void FramePool::giveBackFree(std::uint8_t* buffer) {
    std::lock_guard lock(frameLock_);
    free_.push_back(buffer);
}

void FramePool::pushReady(std::uint8_t* buffer) {
    std::lock_guard lock(frameLock_);
    ready_.push_back(buffer);
}

std::uint8_t* FramePool::advanceCurrent() {
    std::lock_guard lock(frameLock_);
    // When nothing new is ready, the window keeps its image and the current buffer is not freed,
    // so the streaming thread never writes into the picture being shown.
    if (ready_.empty()) return current_;
    if (current_) free_.push_back(current_);
    current_ = ready_.front();
    ready_.pop_front();
    return current_;
}

std::size_t FramePool::freeCount() const {
    std::lock_guard lock(frameLock_);
    return free_.size();
}

std::size_t FramePool::readyCount() const {
    std::lock_guard lock(frameLock_);
    return ready_.size();
}

void invertPicture(std::uint8_t* buffer, std::int32_t width, std::int32_t height, std::size_t stride) {
    if (!buffer || width <= 0 || height <= 0) return;
    // Only the picture bytes of each row are inverted, never more than the stride: width 5 and
    // stride 16 invert 15 bytes and leave 1 padding byte.
    const std::size_t rowBytes = std::min<std::size_t>(std::size_t(width) * 3, stride);
    for (std::int32_t y = 0; y < height; ++y) {
        std::uint8_t* row = buffer + std::size_t(y) * stride;
        for (std::size_t x = 0; x < rowBytes; ++x) row[x] = static_cast<std::uint8_t>(~row[x]);
    }
}

bool markerShows(std::int32_t& frameCounter) {
    // Wraps like the camera's own counter would instead of overflowing.
    frameCounter = static_cast<std::int32_t>(static_cast<std::uint32_t>(frameCounter) + 1u);
    // Counter 0 becomes 1, and 1 % 4 == 1 hides the marker; counters 2, 3 and 4 show it, so the
    // marker is off in one frame of four.
    return frameCounter % 4 != 1;
}

void drawRegionMarker(std::uint8_t* buffer, std::int32_t width, std::int32_t height, std::size_t stride,
                      const MarkerRegion& region, bool flipHorizontal, bool flipVertical) {
    if (!buffer || width <= 0 || height <= 0) return;
    std::int64_t x0 = region.left, x1 = region.right, y0 = region.top, y1 = region.bottom;
    // Mirroring swaps the edges: width 640 with left 100 and right 200 gives x0 440 and x1 540.
    if (flipHorizontal) {
        x0 = std::int64_t{width} - region.right;
        x1 = std::int64_t{width} - region.left;
    }
    if (flipVertical) {
        y0 = std::int64_t{height} - region.bottom;
        y1 = std::int64_t{height} - region.top;
    }
    // A region kept from another picture size must not reach outside this one.
    x0 = std::clamp<std::int64_t>(x0, 0, width);
    x1 = std::clamp<std::int64_t>(x1, 0, width);
    y0 = std::clamp<std::int64_t>(y0, 0, height);
    y1 = std::clamp<std::int64_t>(y1, 0, height);
    if (x1 <= x0) return;
    for (std::int64_t i = y0; i < y1; ++i) {
        // Rows are stored bottom-up, so picture row i is buffer row height - 1 - i, with three
        // bytes per pixel.
        std::uint8_t* row = buffer + std::size_t(height - 1 - i) * stride;
        for (std::int64_t b = x0 * 3; b < x1 * 3; ++b) row[b] = static_cast<std::uint8_t>(~row[b]);
    }
}

}  // namespace ostrel::win
