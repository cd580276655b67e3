#include "frame_feed.h"

#include <vector>

namespace vcam {

// Until the encoded test pattern is wired in, every frame is a counted byte pattern of the size
// a raw frame has: enough for the transport, which never looks inside.
struct FrameFeed::Source {
    std::vector<uint8_t> bytes;
};

FrameFeed::FrameFeed(uint32_t fourcc, FrameSize size, int, const PayloadOptions& options)
    : fourcc_(fourcc), size_(size), source_(std::make_unique<Source>()) {
    std::size_t length = maxVideoFrameSize(fourcc, size);
    if (fourcc != kNv12 && fourcc != kYuy2) length /= 16;  // compressed frames are much smaller
    if (fourcc == kNv12 && options.shortNv12) length -= 16;
    source_->bytes.resize(length);
}

FrameFeed::~FrameFeed() = default;

std::span<const uint8_t> FrameFeed::frame(uint64_t n) {
    auto& bytes = source_->bytes;
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i + n);
    return bytes;
}

}  // namespace vcam
