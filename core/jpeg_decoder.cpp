#include "jpeg_decoder.h"

#include <turbojpeg.h>

#include <climits>
#include <optional>

namespace ostrel {

namespace {

struct PictureSize {
    int width = 0;
    int height = 0;
};

// The size in the frame header, read from the markers before it. tjDecompressHeader3 would tell it
// too, but allocates on every call; the stream's path allocates nothing per frame. Nothing when the
// payload does not start as a JPEG or its frame header comes late or malformed: FFmpeg then decides.
std::optional<PictureSize> frameHeaderSize(std::span<const std::uint8_t> jpeg) {
    if (jpeg.size() < 4 || jpeg[0] != 0xff || jpeg[1] != 0xd8) return std::nullopt;
    std::size_t at = 2;
    while (at + 1 < jpeg.size()) {
        if (jpeg[at] != 0xff) return std::nullopt;
        const std::uint8_t marker = jpeg[at + 1];
        if (marker == 0xff) {  // fill byte
            ++at;
            continue;
        }
        at += 2;
        if (marker == 0x01 || (marker >= 0xd0 && marker <= 0xd7)) continue;  // no segment follows
        if (marker == 0xd8 || marker == 0xd9 || marker == 0xda || at + 2 > jpeg.size()) return std::nullopt;
        const std::size_t length = static_cast<std::size_t>(jpeg[at]) << 8 | jpeg[at + 1];
        if (length < 2 || at + length > jpeg.size()) return std::nullopt;
        const bool frameHeader =
            marker >= 0xc0 && marker <= 0xcf && marker != 0xc4 && marker != 0xc8 && marker != 0xcc;
        if (frameHeader) {
            if (length < 8) return std::nullopt;
            const int height = jpeg[at + 3] << 8 | jpeg[at + 4];
            const int width = jpeg[at + 5] << 8 | jpeg[at + 6];
            if (height == 0 || width == 0) return std::nullopt;  // a height given later (DNL)
            return PictureSize{width, height};
        }
        at += length;
    }
    return std::nullopt;
}

}  // namespace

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
    const auto size = frameHeaderSize(payload);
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
    return tjGetErrorCode(tj) == TJERR_WARNING ? Result::damaged : Result::refused;
}

}  // namespace ostrel
