// CFrameCount: the frame-rate statistics of a capture. The graph's streaming thread counts every
// decoded frame; the window thread reads them for its pages. Both sides take the counter lock, so a
// reader never sees a ring entry half written.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <mutex>

namespace ostrel::win {

class CFrameCount {
public:
    struct Entry {
        std::uint32_t timeMs;
        std::uint32_t counter1;
        std::uint32_t counter2;
    };
    static constexpr std::size_t kRingSize = 151;
    // Frames closer than this to the newest entry only raise the counters.
    static constexpr std::uint32_t kEntrySpacingMs = 10;

    // A decoded frame at `nowMs` of a monotonic clock (never 0: 0 means "no frame yet").
    void countFrame(std::uint32_t nowMs);
    // Forgets everything, as when the camera is closed.
    void clearFrameCount();

    struct Snapshot {
        std::uint32_t firstFrameMs = 0;
        std::uint32_t counter1 = 0;
        std::uint32_t counter2 = 0;
        std::size_t count = 0;
        std::array<Entry, kRingSize> entries{};  // oldest first, `count` of them
    };
    Snapshot frameCountSnapshot() const;

    // For readers that look at the ring in place: fn(const Entry&) for each entry, oldest first, under
    // the counter lock.
    template <typename Fn>
    void forEachEntry(Fn&& fn) const {
        std::lock_guard lock(counterLock_);
        for (std::size_t i = 0; i < count_; ++i) fn(ring_[(read_ + i) % kRingSize]);
    }

private:
    mutable std::mutex counterLock_;  // guards everything below
    std::uint32_t firstFrameMs_ = 0;
    std::uint32_t counter1_ = 0;
    std::uint32_t counter2_ = 0;
    std::array<Entry, kRingSize> ring_{};
    std::size_t read_ = 0;   // oldest entry
    std::size_t write_ = 0;  // the newest entry is the one before
    std::size_t count_ = 0;
};

}  // namespace ostrel::win
