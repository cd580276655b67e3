#include "picture_converter.h"

#include "ffmpeg_util.h"

extern "C" {
#include <libavutil/cpu.h>
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
}

#include <cstdlib>
#include <cstring>

#include "frame_layout.h"

namespace ostrel {

struct PictureConverter::State {
    State(int w, int h, int format) : width(w), height(h), pixelFormat(format) {}

    int width;
    int height;
    int pixelFormat;
    ScalerPtr scaler;
    AVPixelFormat scalerSource = AV_PIX_FMT_NONE;
    int scaledWidth = 0;  // the picture's width, or one more (see convertedWidth)
    // Rows of a width outside whole blocks of 16 are converted into this padded buffer first: swscale's
    // unscaled converters store past such a row (past the frame, for its last row) or leave its last
    // pixel unwritten when walking bottom-up. Allocated with the scaler, once per stream.
    AvMemory padded;
    int paddedPitchBytes = 0;

    std::size_t rowBytes() const { return static_cast<std::size_t>(width) * (bitsPerPixel(pixelFormat) / 8); }

    bool makeScaler(AVPixelFormat from) {
        scalerSource = from;
        // JPEG's full-range formats are named as plain YUV with a full source range: the same result,
        // without swscale's deprecation warning on the application's stderr for every stream.
        const AVPixelFormat plain = from == AV_PIX_FMT_YUVJ420P   ? AV_PIX_FMT_YUV420P
                                    : from == AV_PIX_FMT_YUVJ422P ? AV_PIX_FMT_YUV422P
                                    : from == AV_PIX_FMT_YUVJ444P ? AV_PIX_FMT_YUV444P
                                                                  : from;
        const AVPixFmtDescriptor* layout = av_pix_fmt_desc_get(from);
        const bool halvedChromaColumns = layout && !(layout->flags & AV_PIX_FMT_FLAG_RGB) &&
                                         layout->nb_components >= 3 && layout->log2_chroma_w == 1;
        scaledWidth = convertedWidth(width, halvedChromaColumns);
        // swscale's generic YUV -> RGB converter (all it has without x86 SIMD, e.g. on aarch64) takes the
        // rows in pairs with the first row's chroma: right for 4:2:0, but a 4:2:2 picture (most cameras'
        // JPEG) loses every second chroma row. Its accurate path converts each row on its own.
        const bool chromaEveryRow = layout && layout->log2_chroma_h == 0 && layout->log2_chroma_w == 1;
#if defined(__x86_64__) || defined(_M_X64)
        const bool genericConverters = av_get_cpu_flags() == 0;
#else
        const bool genericConverters = true;
#endif
        const int flags = SWS_FAST_BILINEAR | (chromaEveryRow && genericConverters ? SWS_ACCURATE_RND : 0);
        scaler.reset(sws_getContext(scaledWidth, height, plain, scaledWidth, height, outputFormat(pixelFormat),
                                    flags, nullptr, nullptr, nullptr));
        if (scaler && plain != from) {
            int* inverse = nullptr;
            int* table = nullptr;
            int srcRange = 0, dstRange = 0, brightness = 0, contrast = 0, saturation = 0;
            sws_getColorspaceDetails(scaler.get(), &inverse, &srcRange, &table, &dstRange, &brightness, &contrast,
                                     &saturation);
            sws_setColorspaceDetails(scaler.get(), inverse, 1, table, dstRange, brightness, contrast, saturation);
        }
        // Sized for one pixel more than the width whatever the layout, so a later layout cannot outgrow it.
        if (width % 16 != 0 && !padded) {
            paddedPitchBytes = paddedPitch(convertedWidth(width) * (bitsPerPixel(pixelFormat) / 8));
            padded.reset(static_cast<std::uint8_t*>(av_malloc(static_cast<std::size_t>(paddedPitchBytes) * height)));
            if (!padded) scaler.reset();
        }
        return scaler != nullptr;
    }

    // An odd width is converted one pixel wider: every plane must have that pixel within its rows,
    // which FFmpeg's decoders give (their rows are padded to whole vectors).
    bool rowsHoldScaledWidth(const AVFrame& picture) const {
        if (scaledWidth == width) return true;
        int needed[4] = {};
        if (av_image_fill_linesizes(needed, scalerSource, scaledWidth) < 0) return false;
        for (int plane = 0; plane < 4 && picture.data[plane]; ++plane)
            if (std::abs(picture.linesize[plane]) < needed[plane]) return false;
        return true;
    }

    // Rows are written bottom-up: start at the last row and walk backwards.
    bool scale(const AVFrame& picture, std::uint8_t* dst, std::size_t stride) {
        if (padded) {
            std::uint8_t* out[4] = {padded.get(), nullptr, nullptr, nullptr};
            const int outPitches[4] = {paddedPitchBytes, 0, 0, 0};
            if (sws_scale(scaler.get(), picture.data, picture.linesize, 0, height, out, outPitches) <= 0)
                return false;
            for (int row = 0; row < height; ++row)
                std::memcpy(dst + static_cast<std::size_t>(height - 1 - row) * stride,
                            padded.get() + static_cast<std::size_t>(row) * paddedPitchBytes, rowBytes());
            return true;
        }
        std::uint8_t* bottomUp[4] = {dst + (static_cast<std::size_t>(height) - 1) * stride, nullptr, nullptr,
                                     nullptr};
        const int dstStrides[4] = {-static_cast<int>(stride), 0, 0, 0};
        return sws_scale(scaler.get(), picture.data, picture.linesize, 0, height, bottomUp, dstStrides) > 0;
    }
};

PictureConverter::PictureConverter(int width, int height, int pixelFormat)
    : state_(std::make_unique<State>(width, height, pixelFormat)) {}

PictureConverter::~PictureConverter() = default;

DecodeStatus PictureConverter::convert(const AVFrame& picture, std::uint8_t* dst, std::size_t stride) {
    State& s = *state_;
    // A picture of another size than the stream's would be read out of bounds by the scaler.
    if (picture.width != s.width || picture.height != s.height) return DecodeStatus::noPicture;
    // Made once, at the first picture; remade only if the decoder changes its output layout, since a
    // scaler reading the wrong plane layout would read out of bounds.
    const auto format = static_cast<AVPixelFormat>(picture.format);
    if (!s.scaler || s.scalerSource != format) s.makeScaler(format);
    if (!s.scaler || !s.rowsHoldScaledWidth(picture)) return DecodeStatus::failed;
    return s.scale(picture, dst, stride) ? DecodeStatus::picture : DecodeStatus::noPicture;
}

}  // namespace ostrel
