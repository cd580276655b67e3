// FFmpeg decoding for the payload tests: a strict decoder like the library's, and conversion of a
// picture to RGB for comparison with the test pattern.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include "payload_format.h"
#include "test_pattern.h"

namespace vcam::testing {

struct RgbImage {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> pixels;  // RGB24, top-down, tightly packed
    Rgb at(int x, int y) const {
        const uint8_t* p = &pixels[(static_cast<std::size_t>(y) * width + x) * 3];
        return {p[0], p[1], p[2]};
    }
};

// FFmpeg 5.1's fast YUV-to-RGB paths convert two pixels at a time and leave the last column of an
// odd-width picture unwritten; these tests check payloads, not that quirk, so they avoid it.
inline constexpr int kScaleFlags = SWS_BILINEAR | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT;

inline RgbImage toRgb(const uint8_t* const planes[4], const int strides[4], AVPixelFormat format, int width,
                      int height) {
    RgbImage image{width, height, std::vector<uint8_t>(static_cast<std::size_t>(width) * height * 3)};
    std::unique_ptr<SwsContext, decltype(&sws_freeContext)> scaler(
        sws_getContext(width, height, format, width, height, AV_PIX_FMT_RGB24, kScaleFlags, nullptr, nullptr,
                       nullptr),
        &sws_freeContext);
    if (!scaler) {
        throw std::runtime_error("sws_getContext failed");
    }
    uint8_t* dst[4] = {image.pixels.data(), nullptr, nullptr, nullptr};
    const int dstStride[4] = {width * 3, 0, 0, 0};
    sws_scale(scaler.get(), planes, strides, 0, height, dst, dstStride);
    return image;
}

// Lays a raw payload over its planes the way a receiver does (1-byte rows; YUY2 rows of whole
// macropixels).
inline RgbImage rawToRgb(PayloadFormat format, std::span<const uint8_t> payload, int width, int height) {
    const uint8_t* planes[4] = {};
    int strides[4] = {};
    if (format == PayloadFormat::nv12) {
        av_image_fill_arrays(const_cast<uint8_t**>(planes), strides, payload.data(), AV_PIX_FMT_NV12, width, height, 1);
        return toRgb(planes, strides, AV_PIX_FMT_NV12, width, height);
    }
    planes[0] = payload.data();
    strides[0] = 4 * ((width + 1) / 2);
    return toRgb(planes, strides, AV_PIX_FMT_YUYV422, width, height);
}

// One decoder per stream, opened like the library opens it: "err_detect" = "explode", one thread,
// so every payload either yields its picture at once or fails.
class StrictDecoder {
public:
    explicit StrictDecoder(PayloadFormat format) {
        const AVCodecID id = format == PayloadFormat::mjpeg  ? AV_CODEC_ID_MJPEG
                             : format == PayloadFormat::h264 ? AV_CODEC_ID_H264
                                                             : AV_CODEC_ID_HEVC;
        const AVCodec* codec = avcodec_find_decoder(id);
        context_.reset(avcodec_alloc_context3(codec));
        context_->thread_count = 1;
        AVDictionary* options = nullptr;
        av_dict_set(&options, "err_detect", "explode", 0);
        const int result = avcodec_open2(context_.get(), codec, &options);
        av_dict_free(&options);
        if (result < 0) {
            throw std::runtime_error("avcodec_open2 failed");
        }
    }

    // The decoded picture, or nothing when the payload is rejected or yields no picture.
    std::optional<RgbImage> decode(std::span<const uint8_t> payload) {
        std::unique_ptr<AVPacket, PacketDeleter> packet(av_packet_alloc());
        std::unique_ptr<AVFrame, FrameDeleter> frame(av_frame_alloc());
        if (av_new_packet(packet.get(), static_cast<int>(payload.size())) < 0) {
            throw std::bad_alloc();
        }
        std::copy(payload.begin(), payload.end(), packet->data);
        if (avcodec_send_packet(context_.get(), packet.get()) < 0) {
            return std::nullopt;
        }
        if (avcodec_receive_frame(context_.get(), frame.get()) < 0 || frame->decode_error_flags != 0) {
            return std::nullopt;
        }
        return toRgb(frame->data, frame->linesize, static_cast<AVPixelFormat>(frame->format), frame->width,
                     frame->height);
    }

private:
    struct ContextDeleter {
        void operator()(AVCodecContext* context) const { avcodec_free_context(&context); }
    };
    struct PacketDeleter {
        void operator()(AVPacket* packet) const { av_packet_free(&packet); }
    };
    struct FrameDeleter {
        void operator()(AVFrame* frame) const { av_frame_free(&frame); }
    };
    std::unique_ptr<AVCodecContext, ContextDeleter> context_;
};

}  // namespace vcam::testing
