#include "clip_encoder.h"

#include <memory>
#include <stdexcept>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
}

#include "nal_units.h"
#include "test_pattern.h"

namespace vcam {

namespace {

struct CodecContextDeleter {
    void operator()(AVCodecContext* context) const { avcodec_free_context(&context); }
};
struct FrameDeleter {
    void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
struct PacketDeleter {
    void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
using CodecContextPtr = std::unique_ptr<AVCodecContext, CodecContextDeleter>;
using FramePtr = std::unique_ptr<AVFrame, FrameDeleter>;
using PacketPtr = std::unique_ptr<AVPacket, PacketDeleter>;

// JPEG quantiser scale: 2 keeps the bars within a few levels of their RGB values after decoding,
// which tests of the decode path rely on; a 640x480 frame stays around 60 kB.
constexpr int kMjpegQuality = 2;

// Fixed encoder threads: x264 output depends on its thread count, and the cache must not hold a
// different clip depending on the machine that made it.
constexpr int kEncoderThreads = 2;

// Every IDR carries its parameter sets (cameras repeat them so a receiver can join at any IDR), no
// B-frames so each payload is one picture in display order, fixed GOP with no scene cuts.
const char* const kX264Params =
    "repeat-headers=1:keyint=30:min-keyint=30:scenecut=0:bframes=0:sliced-threads=0:log=1";
const char* const kX265Params =
    "repeat-headers=1:keyint=30:min-keyint=30:scenecut=0:bframes=0:open-gop=0:info=0:"
    "frame-threads=1:pools=2:log-level=error";

std::string errorText(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

void check(int code, const char* what) {
    if (code < 0) {
        throw std::runtime_error(std::string(what) + ": " + errorText(code));
    }
}

void setOption(AVCodecContext* context, const char* key, const char* value) {
    check(av_opt_set(context->priv_data, key, value, 0), key);
}

CodecContextPtr openEncoder(PayloadFormat format, int width, int height) {
    const AVCodec* codec = nullptr;
    switch (format) {
        case PayloadFormat::mjpeg: codec = avcodec_find_encoder(AV_CODEC_ID_MJPEG); break;
        case PayloadFormat::h264: codec = avcodec_find_encoder_by_name("libx264"); break;
        case PayloadFormat::h265: codec = avcodec_find_encoder_by_name("libx265"); break;
        default: throw std::logic_error("raw formats are not encoded");
    }
    if (codec == nullptr) {
        throw std::runtime_error("FFmpeg has no encoder for " + fourccText(fourccOf(format)));
    }
    CodecContextPtr context(avcodec_alloc_context3(codec));
    if (!context) {
        throw std::bad_alloc();
    }
    context->width = width;
    context->height = height;
    context->time_base = {1, 30};
    context->framerate = {30, 1};
    context->thread_count = kEncoderThreads;
    if (format == PayloadFormat::mjpeg) {
        // 4:2:2 full range is what cameras of the family put into their JPEG frames.
        context->pix_fmt = AV_PIX_FMT_YUVJ422P;
        context->color_range = AVCOL_RANGE_JPEG;
        context->flags |= AV_CODEC_FLAG_QSCALE;
        context->global_quality = FF_QP2LAMBDA * kMjpegQuality;
        // The standard tables, as camera firmware uses; they also leave long runs of one bits
        // invalid, which damagePayload relies on.
        setOption(context.get(), "huffman", "default");
    } else {
        context->pix_fmt = AV_PIX_FMT_YUV420P;
        context->gop_size = kGopLength;
        context->max_b_frames = 0;
        setOption(context.get(), "tune", "zerolatency");
        if (format == PayloadFormat::h264) {
            setOption(context.get(), "preset", "superfast");
            setOption(context.get(), "crf", "20");
            setOption(context.get(), "x264-params", kX264Params);
        } else {
            setOption(context.get(), "preset", "ultrafast");
            setOption(context.get(), "crf", "22");
            setOption(context.get(), "x265-params", kX265Params);
        }
    }
    check(avcodec_open2(context.get(), codec, nullptr), "avcodec_open2");
    return context;
}

bool isSei(PayloadFormat format, uint8_t header) {
    return format == PayloadFormat::h264 ? h264NalType(header) == 6
                                         : hevcNalType(header) == 39 || hevcNalType(header) == 40;
}

// Rewrites an encoder's access unit the way the family's cameras send it: every NAL unit behind a
// four-byte start code (the recorder finds IDR slices by 00 00 00 01 65 / 00 00 00 01 26), SEI
// dropped, and HEVC IDR slices typed IDR_W_RADL. x265 only writes IDR_W_RADL when it may place
// leading B-pictures (radl > 0 needs bframes), so it types our IDRs IDR_N_LP; the two types share
// the slice syntax, so changing the NAL header alone keeps the stream valid.
std::vector<uint8_t> normaliseAccessUnit(PayloadFormat format, std::span<const uint8_t> unit) {
    std::vector<uint8_t> out;
    out.reserve(unit.size() + 16);
    for (const NalUnit& nal : splitNalUnits(unit)) {
        if (nal.header >= nal.end || isSei(format, unit[nal.header])) {
            continue;
        }
        out.insert(out.end(), {0, 0, 0, 1});
        const std::size_t first = out.size();
        out.insert(out.end(), unit.begin() + nal.header, unit.begin() + nal.end);
        if (format == PayloadFormat::h265 && hevcNalType(out[first]) == 20) {
            out[first] = static_cast<uint8_t>((out[first] & 0x81) | (19 << 1));
        }
    }
    return out;
}

void drainPackets(AVCodecContext* context, AVPacket* packet, PayloadFormat format, Clip& clip) {
    for (;;) {
        const int result = avcodec_receive_packet(context, packet);
        if (result == AVERROR(EAGAIN) || result == AVERROR_EOF) {
            return;
        }
        check(result, "avcodec_receive_packet");
        const std::span<const uint8_t> data(packet->data, static_cast<std::size_t>(packet->size));
        if (isAnnexB(format)) {
            clip.append(normaliseAccessUnit(format, data));
        } else {
            clip.append(data);
        }
        av_packet_unref(packet);
    }
}

Clip encodeCompressed(PayloadFormat format, int width, int height, int frames) {
    if (isAnnexB(format) && (width % 2 != 0 || height % 2 != 0)) {
        // 4:2:0 H.264/H.265 crop in steps of two pixels; an odd picture cannot be described.
        throw std::invalid_argument("H.264/H.265 clips need an even width and height");
    }
    CodecContextPtr context = openEncoder(format, width, height);
    FramePtr frame(av_frame_alloc());
    PacketPtr packet(av_packet_alloc());
    if (!frame || !packet) {
        throw std::bad_alloc();
    }
    frame->format = context->pix_fmt;
    frame->width = width;
    frame->height = height;
    frame->color_range = context->color_range;
    const bool jpeg = format == PayloadFormat::mjpeg;
    const YuvRange range = jpeg ? YuvRange::full : YuvRange::limited;

    Clip clip;
    for (int i = 0; i < frames; ++i) {
        // The encoder may still hold references to the previous buffer; a fresh one per frame.
        av_frame_unref(frame.get());
        frame->format = context->pix_fmt;
        frame->width = width;
        frame->height = height;
        frame->color_range = context->color_range;
        check(av_frame_get_buffer(frame.get(), 0), "av_frame_get_buffer");
        renderPlanar(static_cast<uint64_t>(i), width, height, !jpeg, range,
                     {frame->data[0], frame->linesize[0]}, {frame->data[1], frame->linesize[1]},
                     {frame->data[2], frame->linesize[2]});
        frame->pts = i;
        if (jpeg) {
            frame->quality = context->global_quality;
        }
        check(avcodec_send_frame(context.get(), frame.get()), "avcodec_send_frame");
        drainPackets(context.get(), packet.get(), format, clip);
    }
    check(avcodec_send_frame(context.get(), nullptr), "avcodec_send_frame");
    drainPackets(context.get(), packet.get(), format, clip);
    if (clip.size() != static_cast<std::size_t>(frames)) {
        throw std::runtime_error("encoder returned " + std::to_string(clip.size()) + " payloads for " +
                                 std::to_string(frames) + " frames");
    }
    return clip;
}

}  // namespace

std::string encoderSettings(PayloadFormat format) {
    std::string settings = "lavc " + std::to_string(avcodec_version());
    switch (format) {
        case PayloadFormat::mjpeg:
            settings += " mjpeg yuvj422p huffman=default q=" + std::to_string(kMjpegQuality);
            break;
        case PayloadFormat::h264:
            settings += " libx264 superfast zerolatency crf=20 " + std::string(kX264Params);
            break;
        case PayloadFormat::h265:
            settings += " libx265 ultrafast zerolatency crf=22 " + std::string(kX265Params);
            break;
        case PayloadFormat::nv12:
        case PayloadFormat::yuy2:
            settings += " raw";
            break;
    }
    return settings + " threads=" + std::to_string(kEncoderThreads);
}

Clip encodeClip(PayloadFormat format, int width, int height, int frames) {
    if (width <= 0 || height <= 0 || frames <= 0) {
        throw std::invalid_argument("clip size and length must be positive");
    }
    if (!isRaw(format)) {
        return encodeCompressed(format, width, height, frames);
    }
    Clip clip;
    for (int i = 0; i < frames; ++i) {
        clip.append(format == PayloadFormat::nv12 ? renderNv12(static_cast<uint64_t>(i), width, height)
                                                  : renderYuy2(static_cast<uint64_t>(i), width, height));
    }
    return clip;
}

}  // namespace vcam
