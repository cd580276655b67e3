// One payload in, at most one picture out, converted into the system's bottom-up frame layout.
// Shared by the library's stream and the Windows decoder; their differences are parameters.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace ostrel {

struct DecoderConfig {
    std::uint32_t fourcc = 0;
    int width = 0;
    int height = 0;
    int pixelFormat = 0;  // 0..3: BGR, BGRA, RGB, RGBA
    int processors = 1;   // processors online, for the decoding thread count
};

enum class DecodeStatus {
    picture,      // a picture was written to the destination
    noPicture,    // the payload was consumed (or refused) without a picture to show
    unsupported,  // no decoder and no converter for this format
    failed,       // a picture came, but no converter could be made for its layout
};

// FFmpeg's codec id (an AVCodecID value) for a compressed four-character code, 0 for none. The
// recorder describes its stream with the same mapping the decoder uses.
int ffmpegCodecId(std::uint32_t fourcc);

// Decoding threads for a stream: only large H.264/H.265 pictures are worth the latency of threads.
int decoderThreadCount(std::uint32_t fourcc, int height, int processors);

class FrameDecoder {
public:
    explicit FrameDecoder(const DecoderConfig& config);
    ~FrameDecoder();
    FrameDecoder(const FrameDecoder&) = delete;
    FrameDecoder& operator=(const FrameDecoder&) = delete;

    // True when the format has a decoder (MJPEG, H.264, H.265) or a direct converter (NV12).
    bool canConvert() const;
    const DecoderConfig& config() const { return config_; }

    // Converts one complete payload into dst, whose rows are stride bytes apart, bottom row first.
    // Never reads past the payload nor writes past height * stride bytes of dst.
    DecodeStatus convert(std::span<const std::uint8_t> payload, std::uint8_t* dst, std::size_t stride);

    // Payloads before the next one were lost. An H.264/H.265 picture that referred to them would come
    // out concealed, so nothing is shown (or decoded) until the next key picture.
    void resync();

private:
    struct Impl;
    DecoderConfig config_;
    std::unique_ptr<Impl> impl_;
};

}  // namespace ostrel
