// The frame payloads of the virtual camera: what a camera of the family sends over USB for each
// frame, in its formats "MJPG", "H264", "H265", "NV12" and "YUY2". Every payload shows the test
// pattern of test_pattern.h for its clip index.
//
// Compressed clips are encoded once with FFmpeg and kept in a cache directory ($OSTREL_VCAM_CACHE,
// else $XDG_CACHE_HOME/ostrel-vcam, else ~/.cache/ostrel-vcam), so later processes only read them.
// Raw clips are rendered in memory; that is cheaper than reading them back.
//
// A PayloadSource is immutable after construction; frame() may be called from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace vcam {

struct PayloadOptions {
    // 0: none; n: payloads of frame numbers n-1, 2n-1, ... are damaged so that a strict decoder
    // ("err_detect" = "explode") rejects them, with markers, start codes and headers intact.
    // Raw formats are never damaged.
    int damageEvery = 0;
    // H.264/H.265: the stream starts half a group of pictures in, so the first payloads are P
    // pictures without parameter sets.
    bool midGop = false;
    // NV12: every payload is shorter than width * height * 3 / 2 (the chroma plane is cut in half).
    bool shortNv12 = false;
};

class PayloadSource {
public:
    // fourcc: first character in the lowest byte. Throws std::invalid_argument for other formats,
    // a non-positive size or rate, and odd sizes in H.264/H.265 (4:2:0 cannot describe them);
    // std::runtime_error when encoding fails.
    PayloadSource(uint32_t fourcc, int width, int height, int fps, PayloadOptions options = {});
    ~PayloadSource();
    PayloadSource(PayloadSource&&) noexcept;
    PayloadSource& operator=(PayloadSource&&) noexcept;

    // The payload of frame frameNumber; the clip repeats, and H.264/H.265 clips restart on an IDR.
    // The bytes live as long as this object.
    std::span<const uint8_t> frame(uint64_t frameNumber) const;

    // Which picture of the clip frame frameNumber carries (the frameIndex for test_pattern.h).
    uint64_t clipIndex(uint64_t frameNumber) const;
    bool isDamaged(uint64_t frameNumber) const;

    std::size_t maxFrameSize() const;
    std::size_t clipLength() const;

    uint32_t fourcc() const;
    int width() const;
    int height() const;
    int fps() const;
    // True when the clip was read from the cache instead of being encoded by this object.
    bool loadedFromCache() const;

private:
    struct Data;
    std::unique_ptr<Data> data_;
};

// Frames of a compressed clip: two groups of pictures, so looping restarts on an IDR.
inline constexpr std::size_t kEncodedClipLength = 60;

}  // namespace vcam
