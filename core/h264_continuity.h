// Whether an H.264 stream lost pictures before a payload, read off the frame numbers of its slice
// headers: FFmpeg conceals such a gap (it copies an older picture into the missing references) and
// says nothing, so a picture decoded after it would be shown smeared. A camera that drops a frame
// itself leaves no other trace on the host.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace ostrel {

class H264Continuity {
public:
    // One complete access unit (a camera payload). True when reference pictures are missing before
    // it; also keeps the stream's parameter sets and frame numbers for the next call.
    bool gapBefore(std::span<const std::uint8_t> payload);

private:
    struct Sps {
        int log2MaxFrameNum = 4;
        bool separateColourPlane = false;
        bool gapsAllowed = false;
    };
    std::optional<Sps> sps_;
    std::optional<std::uint32_t> prevRefFrameNum_;  // none until an IDR
};

}  // namespace ostrel
