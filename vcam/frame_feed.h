// The frames a streaming camera sends: a thin adapter over the payload source, so the USB front
// does not depend on how the content is made.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "camera_model.h"

namespace vcam {

class FrameFeed {
public:
    FrameFeed(uint32_t fourcc, FrameSize size, int fps, const PayloadOptions& options);
    ~FrameFeed();
    FrameFeed(const FrameFeed&) = delete;
    FrameFeed& operator=(const FrameFeed&) = delete;

    // The payload of frame n; valid until the next call.
    std::span<const uint8_t> frame(uint64_t n);
    uint32_t fourcc() const { return fourcc_; }
    FrameSize size() const { return size_; }

private:
    struct Source;
    uint32_t fourcc_;
    FrameSize size_;
    std::unique_ptr<Source> source_;
};

}  // namespace vcam
