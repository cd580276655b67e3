/*
 * Counts frames and keeps a ring of timestamped counter samples, at most one per 10 ms,
 * overwriting the oldest once the ring is full.
 */
#include "common/frame_count.h"

namespace ostrel::win {

void CFrameCount::countFrame(std::uint32_t nowMs) {
    std::lock_guard lock(counterLock_);
    if (firstFrameMs_ == 0) firstFrameMs_ = nowMs;
    ++counter1_;
    ++counter2_;
    // Unsigned subtraction stays correct across clock wrap. With the newest entry at 1000 ms, a
    // frame at 1005 only raises the counters, and one at 1010 adds an entry.
    if (count_ > 0 && nowMs - ring_[(write_ + kRingSize - 1) % kRingSize].timeMs < kEntrySpacingMs) return;
    ring_[write_] = {nowMs, counter1_, counter2_};
    write_ = (write_ + 1) % kRingSize;
    if (count_ < kRingSize) ++count_;
    else read_ = (read_ + 1) % kRingSize;
}

void CFrameCount::clearFrameCount() {
    std::lock_guard lock(counterLock_);
    firstFrameMs_ = counter1_ = counter2_ = 0;
    read_ = write_ = count_ = 0;
}

CFrameCount::Snapshot CFrameCount::frameCountSnapshot() const {
    std::lock_guard lock(counterLock_);
    Snapshot s;
    s.firstFrameMs = firstFrameMs_;
    s.counter1 = counter1_;
    s.counter2 = counter2_;
    s.count = count_;
    for (std::size_t i = 0; i < count_; ++i) s.entries[i] = ring_[(read_ + i) % kRingSize];
    return s;
}

}  // namespace ostrel::win
