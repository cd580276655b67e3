#include "payload_queue.h"

#include <cstring>

namespace ostrel {

PayloadQueue::PayloadQueue(std::size_t slots, std::size_t capacity) : slots_(slots), capacity_(capacity) {
    // Not value-initialised: pages of a slot are touched only as large payloads need them.
    for (Slot& slot : slots_) slot.bytes = std::make_unique_for_overwrite<std::uint8_t[]>(capacity);
}

PayloadQueue::Push PayloadQueue::push(std::span<const std::uint8_t> payload) {
    Slot* slot = nullptr;
    {
        std::lock_guard lock(lock_);
        if (closed_) return Push::closed;
        if (count_ == slots_.size() || payload.size() > capacity_) {
            pendingLoss_ = true;
            return Push::leftOut;
        }
        slot = &slots_[(first_ + count_) % slots_.size()];
    }
    // Copied outside the lock: with one frame-delivery thread nothing else writes this slot, and the
    // picture thread reads it only after the count below includes it.
    std::memcpy(slot->bytes.get(), payload.data(), payload.size());
    {
        std::lock_guard lock(lock_);
        slot->size = payload.size();
        slot->afterLoss = pendingLoss_;
        pendingLoss_ = false;
        ++count_;
    }
    filled_.notify_one();
    return Push::queued;
}

void PayloadQueue::markLoss() {
    std::lock_guard lock(lock_);
    pendingLoss_ = true;
}

const PayloadQueue::Slot* PayloadQueue::front() {
    std::unique_lock lock(lock_);
    filled_.wait(lock, [&] { return closed_ || count_ > 0; });
    if (closed_) return nullptr;
    return &slots_[first_];
}

void PayloadQueue::release() {
    std::lock_guard lock(lock_);
    if (count_ == 0) return;
    first_ = (first_ + 1) % slots_.size();
    --count_;
}

std::size_t PayloadQueue::queued() {
    std::lock_guard lock(lock_);
    return count_;
}

void PayloadQueue::close() {
    {
        std::lock_guard lock(lock_);
        closed_ = true;
    }
    filled_.notify_all();
}

}  // namespace ostrel
