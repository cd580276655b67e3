#include "frame_decoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/dict.h>
#include <libavutil/frame.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include "frame_layout.h"

namespace ostrel {

namespace {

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

AVCodecID codecFor(std::uint32_t fourcc) {
    if (fourcc == kFourccMjpg) return AV_CODEC_ID_MJPEG;
    if (fourcc == kFourccH264) return AV_CODEC_ID_H264;
    if (fourcc == kFourccH265) return AV_CODEC_ID_HEVC;
    return AV_CODEC_ID_NONE;
}

AVPixelFormat outputFormat(int pixelFormat) {
    switch (pixelFormat) {
        case 1: return AV_PIX_FMT_BGRA;
        case 2: return AV_PIX_FMT_RGB24;
        case 3: return AV_PIX_FMT_RGBA;
        default: return AV_PIX_FMT_BGR24;
    }
}

}  // namespace

int decoderThreadCount(std::uint32_t fourcc, int height, int processors) {
    if (height < 1080) return 1;
    if (fourcc == kFourccH265) {
        if (processors < 4) return 1;
        if (processors < 8) return 3;
        return height < 2160 ? 4 : 6;
    }
    if (fourcc == kFourccH264) {
        if (processors >= 8) return height < 2160 ? 3 : 4;
        return processors >= 4 ? 2 : 1;
    }
    return 1;
}

struct FrameDecoder::Impl {
    std::unique_ptr<AVCodecContext, CodecContextFree> codec;
    std::unique_ptr<AVFrame, FrameFree> picture;
    std::unique_ptr<AVPacket, PacketFree> packet;
    std::unique_ptr<SwsContext, ScalerFree> scaler;
    AVPixelFormat rawFormat = AV_PIX_FMT_NONE;
    AVPixelFormat scalerSource = AV_PIX_FMT_NONE;

    bool makeScaler(AVPixelFormat from, const DecoderConfig& c) {
        scalerSource = from;
        scaler.reset(sws_getContext(c.width, c.height, from, c.width, c.height, outputFormat(c.pixelFormat),
                                    SWS_FAST_BILINEAR, nullptr, nullptr, nullptr));
        return scaler != nullptr;
    }

    // Rows are written bottom-up: start at the last row and walk backwards.
    bool scale(const std::uint8_t* const planes[], const int strides[], const DecoderConfig& c, std::uint8_t* dst,
               std::size_t stride) {
        std::uint8_t* bottomUp[4] = {dst + (static_cast<std::size_t>(c.height) - 1) * stride, nullptr, nullptr,
                                     nullptr};
        const int dstStrides[4] = {-static_cast<int>(stride), 0, 0, 0};
        return sws_scale(scaler.get(), planes, strides, 0, c.height, bottomUp, dstStrides) > 0;
    }
};

FrameDecoder::FrameDecoder(const DecoderConfig& config) : config_(config), impl_(std::make_unique<Impl>()) {
    if (config_.width <= 0 || config_.height <= 0) return;
    if (config_.fourcc == kFourccNv12) {
        impl_->rawFormat = AV_PIX_FMT_NV12;
        impl_->makeScaler(AV_PIX_FMT_NV12, config_);
        return;
    }
    const AVCodecID id = codecFor(config_.fourcc);
    if (id == AV_CODEC_ID_NONE) return;
    const AVCodec* codec = avcodec_find_decoder(id);
    if (!codec) return;
    impl_->picture.reset(av_frame_alloc());
    impl_->packet.reset(av_packet_alloc());
    std::unique_ptr<AVCodecContext, CodecContextFree> context(avcodec_alloc_context3(codec));
    if (!impl_->picture || !impl_->packet || !context) return;
    context->width = config_.width;
    context->height = config_.height;
    context->thread_count = decoderThreadCount(config_.fourcc, config_.height, config_.processors);
    AVDictionary* raw = nullptr;
    // A damaged payload must give no picture rather than a concealed one.
    av_dict_set(&raw, "err_detect", "explode", 0);
    std::unique_ptr<AVDictionary, DictionaryFree> options(raw);
    raw = options.release();
    const int opened = avcodec_open2(context.get(), codec, &raw);
    options.reset(raw);
    if (opened < 0) return;
    impl_->codec = std::move(context);
}

FrameDecoder::~FrameDecoder() = default;

bool FrameDecoder::canConvert() const { return impl_->codec != nullptr || impl_->scaler != nullptr; }

DecodeStatus FrameDecoder::convert(std::span<const std::uint8_t> payload, std::uint8_t* dst, std::size_t stride) {
    if (!canConvert()) return DecodeStatus::unsupported;
    if (!dst || payload.empty()) return DecodeStatus::noPicture;
    const DecoderConfig& c = config_;

    if (!impl_->codec) {
        const std::size_t needed =
            static_cast<std::size_t>(av_image_get_buffer_size(impl_->rawFormat, c.width, c.height, 1));
        if (payload.size() < needed) return DecodeStatus::noPicture;
        std::uint8_t* planes[4] = {};
        int strides[4] = {};
        if (av_image_fill_arrays(planes, strides, payload.data(), impl_->rawFormat, c.width, c.height, 1) < 0)
            return DecodeStatus::noPicture;
        return impl_->scale(planes, strides, c, dst, stride) ? DecodeStatus::picture : DecodeStatus::noPicture;
    }

    AVPacket* packet = impl_->packet.get();
    // The payload is only read by the decoder; FFmpeg's packet type is simply not const-correct.
    packet->data = const_cast<std::uint8_t*>(payload.data());
    packet->size = static_cast<int>(payload.size());
    const int sent = avcodec_send_packet(impl_->codec.get(), packet);
    av_packet_unref(packet);
    if (sent < 0 && sent != AVERROR(EAGAIN)) return DecodeStatus::noPicture;
    AVFrame* picture = impl_->picture.get();
    if (avcodec_receive_frame(impl_->codec.get(), picture) < 0) return DecodeStatus::noPicture;

    DecodeStatus status = DecodeStatus::noPicture;
    // A picture of another size than the stream's would be read out of bounds by the scaler.
    if (picture->width == c.width && picture->height == c.height) {
        // Made once, at the first picture; remade only if the decoder changes its output layout,
        // since a scaler reading the wrong plane layout would read out of bounds.
        const auto format = static_cast<AVPixelFormat>(picture->format);
        if (!impl_->scaler || impl_->scalerSource != format) impl_->makeScaler(format, c);
        if (impl_->scaler && impl_->scale(picture->data, picture->linesize, c, dst, stride))
            status = DecodeStatus::picture;
    }
    av_frame_unref(picture);
    return status;
}

}  // namespace ostrel
