// The two ways frames wait between the capture graph's streaming thread and their consumer.
//  - FramePool: three decoded-picture buffers that circulate between a free queue, a ready queue and
//    the window's current image; the streaming thread never waits for the window, it drops frames.
//  - NewestQueue: raw samples held for a pin that decodes them later, at most four, the oldest given up.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <utility>
#include <vector>

#include "common/frame_count.h"

namespace ostrel::win {

class FramePool {
public:
    static constexpr std::size_t kBufferCount = 3;
    static constexpr std::size_t kAlignment = 64;

    // Makes the buffers of `bytes` each, all free; a buffer that cannot be had is left out.
    void allocate(std::size_t bytes, std::size_t count = kBufferCount);
    // Frees every buffer, wherever it is (free, ready or current).
    void release();

    // Streaming thread: the oldest free buffer, or null when the window holds them all.
    std::uint8_t* takeFree();
    void giveBackFree(std::uint8_t* buffer);
    void pushReady(std::uint8_t* buffer);

    // Window thread: the oldest ready frame becomes the current image, the previous current image is
    // free again. Returns the current image (unchanged when nothing was ready).
    std::uint8_t* advanceCurrent();
    // The current image for reading under the frame lock, e.g. to copy it out.
    template <typename Fn>
    void withCurrent(Fn&& fn) const {
        std::lock_guard lock(frameLock_);
        fn(static_cast<const std::uint8_t*>(current_));
    }

    std::size_t bufferBytes() const { return bytes_; }
    std::size_t freeCount() const;
    std::size_t readyCount() const;

private:
    struct AlignedFree {
        void operator()(std::uint8_t* p) const noexcept { ::operator delete[](p, std::align_val_t(kAlignment)); }
    };
    std::vector<std::unique_ptr<std::uint8_t[], AlignedFree>> storage_;  // owns; touched only with no graph
    std::size_t bytes_ = 0;

    mutable std::mutex frameLock_;  // guards the two queues and the current image
    std::deque<std::uint8_t*> free_;
    std::deque<std::uint8_t*> ready_;
    std::uint8_t* current_ = nullptr;
};

// What happened to one sample on the decoding frame path.
enum class FrameOutcome { dropped, notDecoded, ready };

// The decoding frame path of one sample: a free buffer, the decode into it, the statistics, the
// negative, the ready queue. `decode(buffer)` returns true for a picture. The caller posts its message
// when the result is `ready`.
template <typename Decode>
FrameOutcome receiveFrame(FramePool& pool, CFrameCount& count, Decode&& decode, std::uint32_t nowMs, bool negative,
                          std::int32_t width, std::int32_t height, std::size_t stride);

// Bitwise NOT of the picture bytes of every row, the row padding left alone.
void invertPicture(std::uint8_t* buffer, std::int32_t width, std::int32_t height, std::size_t stride);

// The blinking auto-exposure region marker of the filter: shown in three frames of four.
struct MarkerRegion {
    std::int32_t left, top, right, bottom;
};
// Advances the frame counter and tells whether this frame shows the marker.
bool markerShows(std::int32_t& frameCounter);
// Inverts the region's pixels in a bottom-up 24-bit picture, mirrored by the camera's flips. The span is
// kept inside the picture.
void drawRegionMarker(std::uint8_t* buffer, std::int32_t width, std::int32_t height, std::size_t stride,
                      const MarkerRegion& region, bool flipHorizontal, bool flipVertical);

// The newest `Capacity` items, oldest first; a push beyond returns the item given up. Items are moved,
// so a held COM reference goes with its sample and is released where the returned item ends.
template <typename T, std::size_t Capacity = 4>
class NewestQueue {
public:
    std::optional<T> push(T item) {
        std::optional<T> dropped;
        std::lock_guard lock(mutex_);
        if (!open_) {
            dropped.emplace(std::move(item));
            return dropped;
        }
        if (items_.size() >= Capacity) {
            dropped.emplace(std::move(items_.front()));
            items_.pop_front();
        }
        items_.push_back(std::move(item));
        return dropped;
    }
    std::optional<T> pop() {
        std::lock_guard lock(mutex_);
        if (items_.empty()) return std::nullopt;
        std::optional<T> item(std::move(items_.front()));
        items_.pop_front();
        return item;
    }
    // Everything held, handed out to be released by the caller outside the lock.
    std::deque<T> takeAll() {
        std::lock_guard lock(mutex_);
        return std::exchange(items_, {});
    }
    std::size_t size() const {
        std::lock_guard lock(mutex_);
        return items_.size();
    }
    // A closed queue holds nothing: it hands back what it held and every later push. For a producer
    // whose items must all be let go before it can stop.
    std::deque<T> close() {
        std::lock_guard lock(mutex_);
        open_ = false;
        return std::exchange(items_, {});
    }
    void open() {
        std::lock_guard lock(mutex_);
        open_ = true;
    }

private:
    mutable std::mutex mutex_;  // guards items_ and open_
    std::deque<T> items_;
    bool open_ = true;
};

template <typename Decode>
FrameOutcome receiveFrame(FramePool& pool, CFrameCount& count, Decode&& decode, std::uint32_t nowMs, bool negative,
                          std::int32_t width, std::int32_t height, std::size_t stride) {
    std::uint8_t* buffer = pool.takeFree();
    if (!buffer) return FrameOutcome::dropped;
    if (!decode(buffer)) {
        pool.giveBackFree(buffer);
        return FrameOutcome::notDecoded;
    }
    count.countFrame(nowMs);
    if (negative) invertPicture(buffer, width, height, stride);
    pool.pushReady(buffer);
    return FrameOutcome::ready;
}

}  // namespace ostrel::win
