// The payloads between the frame-delivery thread, which takes them from the USB side and records them,
// and the picture thread, which decodes and delivers them. Bounded: when decoding or the application
// falls behind, a payload is left out of the preview instead of holding up the USB side (and with it
// the recording). Every slot is allocated once per stream, so passing a payload allocates nothing.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

namespace ostrel {

class PayloadQueue {
public:
    struct Slot {
        std::unique_ptr<std::uint8_t[]> bytes;
        std::size_t size = 0;
        bool afterLoss = false;  // a payload before this one never reached the queue
        std::span<const std::uint8_t> payload() const { return {bytes.get(), size}; }
    };

    // slots: payloads held at once, the one being decoded included; capacity: the largest payload.
    PayloadQueue(std::size_t slots, std::size_t capacity);

    enum class Push { queued, leftOut, closed };
    // Frame-delivery thread (one thread only). Copies the payload in. leftOut: the queue was full or
    // the payload larger than a slot; the next payload that goes in then carries afterLoss.
    Push push(std::span<const std::uint8_t> payload);
    // Tells the next payload that goes in that one before it was lost on the USB side.
    void markLoss();

    // Picture thread. The oldest payload, waiting for one; null once closed. It stays in the queue
    // until release().
    const Slot* front();
    void release();

    // Wakes the picture thread and makes front() return null from now on.
    void close();
    // Payloads in the queue: after close() and the picture thread's end, those it never took.
    std::size_t queued();

private:
    std::mutex lock_;                  // guards everything below
    std::condition_variable filled_;   // a payload came, or the queue closed
    std::vector<Slot> slots_;
    std::size_t capacity_;
    std::size_t first_ = 0;
    std::size_t count_ = 0;
    bool pendingLoss_ = false;
    bool closed_ = false;
};

}  // namespace ostrel
