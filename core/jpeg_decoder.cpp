#include "jpeg_decoder.h"

#include <turbojpeg.h>

#include <climits>
#include <cstdio>
#include <optional>

#include "decoder_messages.h"
#include "jpeg_header.h"

namespace ostrel {

struct JpegDecoder::Handle {
    struct Destroy {
        void operator()(void* h) const noexcept { tjDestroy(h); }
    };
    std::unique_ptr<void, Destroy> tj{tjInitDecompress()};
};

JpegDecoder::JpegDecoder(int width, int height, int pixelFormat)
    : width_(width), height_(height), pixelFormat_(pixelFormat), handle_(std::make_unique<Handle>()) {}

JpegDecoder::~JpegDecoder() = default;

bool JpegDecoder::ready() const { return handle_->tj != nullptr; }

int JpegDecoder::flags() { return TJFLAG_BOTTOMUP | TJFLAG_FASTUPSAMPLE | TJFLAG_STOPONWARNING; }

int JpegDecoder::pixelFormatOf(int pixelFormat) {
    switch (pixelFormat) {
        case 1: return TJPF_BGRA;
        case 2: return TJPF_RGB;
        case 3: return TJPF_RGBA;
        default: return TJPF_BGR;
    }
}

JpegDecoder::Result JpegDecoder::decode(std::span<const std::uint8_t> payload, std::uint8_t* dst,
                                        std::size_t stride) {
    if (!ready() || payload.size() > static_cast<std::size_t>(ULONG_MAX) || stride > static_cast<std::size_t>(INT_MAX))
        return Result::refused;
    tjhandle tj = handle_->tj.get();
    const auto size = jpegFrameSize(payload);
    if (!size) return Result::refused;
    // Asked for another size, tjDecompress2 would scale the picture to fit: a picture of the wrong
    // size is no picture of this stream.
    if (size->width != width_ || size->height != height_) return Result::damaged;
    // Variants libjpeg-turbo does not decode (lossless, 12-bit, CMYK into RGB) end in an error, not
    // a warning, and go to FFmpeg with everything else it stops at.
    if (tjDecompress2(tj, payload.data(), static_cast<unsigned long>(payload.size()), dst, width_,
                      static_cast<int>(stride), height_, pixelFormatOf(pixelFormat_), flags()) == 0)
        return Result::picture;
    // A warning is libjpeg's word for damaged data it would otherwise conceal (a corrupt entropy
    // segment, a premature end of the payload). Anything else it stopped at is left to FFmpeg's
    // judgement, as before TurboJPEG took over.
    // TurboJPEG keeps its message rather than printing it; it goes where FFmpeg's go.
    char message[256];
    std::snprintf(message, sizeof message, "libjpeg-turbo: %s", tjGetErrorStr2(tj));
    decoderMessage(message);
    return tjGetErrorCode(tj) == TJERR_WARNING ? Result::damaged : Result::refused;
}

}  // namespace ostrel
