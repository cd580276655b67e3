// Owners of FFmpeg's handles and the layout helpers the converters share. For .cpp files of the core
// only: headers of the core keep FFmpeg's out.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/dict.h>
#include <libavutil/frame.h>
#include <libavutil/mem.h>
#include <libswscale/swscale.h>
}

#include <cstdint>
#include <memory>

namespace ostrel {

struct CodecContextFree {
    void operator()(AVCodecContext* c) const noexcept { avcodec_free_context(&c); }
};
struct FrameFree {
    void operator()(AVFrame* f) const noexcept { av_frame_free(&f); }
};
struct PacketFree {
    void operator()(AVPacket* p) const noexcept { av_packet_free(&p); }
};
struct ScalerFree {
    void operator()(SwsContext* s) const noexcept { sws_freeContext(s); }
};
struct DictionaryFree {
    void operator()(AVDictionary* d) const noexcept { av_dict_free(&d); }
};
struct AvMemoryFree {
    void operator()(std::uint8_t* p) const noexcept { av_free(p); }
};
using ScalerPtr = std::unique_ptr<SwsContext, ScalerFree>;
using AvMemory = std::unique_ptr<std::uint8_t, AvMemoryFree>;

inline AVPixelFormat outputFormat(int pixelFormat) {
    switch (pixelFormat) {
        case 1: return AV_PIX_FMT_BGRA;
        case 2: return AV_PIX_FMT_RGB24;
        case 3: return AV_PIX_FMT_RGBA;
        default: return AV_PIX_FMT_BGR24;
    }
}

// Padding after every row we own: swscale's SIMD loops read and write whole vectors past a row's end.
inline constexpr int kRowSlack = 64;

inline int paddedPitch(int bytes) { return (bytes + kRowSlack + 63) / 64 * 64; }

// swscale's converters from YUV with halved chroma columns take pixels in pairs sharing one chroma
// sample; its generic C ones (all there is on some platforms, e.g. arm64 in FFmpeg 5.1) leave the last
// pixel of an odd row unwritten. Converting one pixel more, from a padded source into a padded row,
// writes every pixel: the extra luma sample only reaches the extra pixel, and the chroma plane is as
// wide either way. (Sources with full chroma columns go through filters that would blend the extra
// column into its neighbours; swscale handles their odd widths itself.)
inline int convertedWidth(int width, bool halvedChromaColumns = true) {
    return halvedChromaColumns ? width + (width & 1) : width;
}

}  // namespace ostrel
