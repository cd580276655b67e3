#include "frame_decoder.h"

#include "ffmpeg_util.h"

extern "C" {
#include <libavutil/imgutils.h>
}

#include <algorithm>
#include <cstring>
#include <optional>

#include "decoder_messages.h"
#include "frame_layout.h"
#include "nv12_direct.h"
#include "h264_continuity.h"
#include "hevc_continuity.h"
#include "picture_converter.h"
#if OSTREL_HAVE_TURBOJPEG
#include "jpeg_decoder.h"
#endif

namespace ostrel {

namespace {

// NV12 goes in one vectorised pass where the processor allows (nv12_direct.h). Otherwise: NV12 has no
// unscaled route to RGB in swscale, whose generic path costs about four times a copy of the output
// frame. Planar 4:2:0 has one on both sides, so each band of rows goes NV12 -> YUV420P -> RGB through
// two unscaled converters, the planar band small enough to stay in cache. Every buffer is allocated
// here, once per stream.
class Nv12Converter {
public:
    Nv12Converter(int width, int height, int pixelFormat)
        : direct_(nv12DirectAvailable()),
          pixelFormat_(pixelFormat),
          width_(width),
          height_(height),
          evenHeight_(height & ~1),
          chromaWidth_((width + 1) / 2),
          rowBytes_(static_cast<std::size_t>(width) * (bitsPerPixel(pixelFormat) / 8)),
          // The unscaled converter to RGB stores exactly the row's pixels only for widths in whole
          // blocks of 16; other widths get rows left short or stores past the row (and the frame), so
          // they go through a padded band and are copied out.
          directRows_(width % 16 == 0),
          lumaPitch_(paddedPitch(width)),
          chromaPitch_(paddedPitch(chromaWidth_)),
          outPitch_(paddedPitch(convertedWidth(width) * (bitsPerPixel(pixelFormat) / 8))) {
        if (direct_) {
            ready_ = true;
            return;
        }
        const std::size_t planarBytes = static_cast<std::size_t>(lumaPitch_) * kBandRows +
                                        2 * static_cast<std::size_t>(chromaPitch_) * (kBandRows / 2);
        const std::size_t chromaCopyBytes = interleavedChroma() * (kBandRows / 2) + kRowSlack;
        const std::size_t lastLumaBytes = 2 * static_cast<std::size_t>(lumaPitch_);
        const std::size_t outBandBytes = static_cast<std::size_t>(outPitch_) * kBandRows;
        const std::size_t total = planarBytes + chromaCopyBytes + lastLumaBytes + outBandBytes;
        memory_.reset(static_cast<std::uint8_t*>(av_malloc(total)));
        if (!memory_) return;
        planarY_ = memory_.get();
        planarU_ = planarY_ + static_cast<std::size_t>(lumaPitch_) * kBandRows;
        planarV_ = planarU_ + static_cast<std::size_t>(chromaPitch_) * (kBandRows / 2);
        chromaCopy_ = planarV_ + static_cast<std::size_t>(chromaPitch_) * (kBandRows / 2);
        lastLuma_ = chromaCopy_ + chromaCopyBytes;
        outBand_ = lastLuma_ + lastLumaBytes;

        // The planar band's column past an odd width is converted and thrown away; zeroed once, so it
        // holds no stale bytes.
        std::memset(memory_.get(), 0, total);

        const AVPixelFormat output = outputFormat(pixelFormat);
        if (evenHeight_ >= kBandRows && !makePass(full_, kBandRows, output)) return;
        if (evenHeight_ % kBandRows && !makePass(tail_, evenHeight_ % kBandRows, output)) return;
        if ((height & 1) && !makePass(pair_, 2, output)) return;
        ready_ = true;
    }

    bool ready() const { return ready_; }

    // src: the NV12 payload, at least av_image_get_buffer_size(NV12, width, height, 1) bytes.
    bool convert(const std::uint8_t* src, std::uint8_t* dst, std::size_t stride) {
        if (direct_) {
            convertNv12Direct(src, width_, height_, pixelFormat_, dst, stride);
            return true;
        }
        const std::uint8_t* chroma = src + static_cast<std::size_t>(width_) * height_;
        for (int top = 0; top < evenHeight_;) {
            const Pass& pass = evenHeight_ - top >= kBandRows ? full_ : tail_;
            const std::uint8_t* bandChroma = chromaRows(chroma, top / 2, pass.rows / 2);
            if (!convertBand(pass, src + static_cast<std::size_t>(top) * width_, width_, bandChroma, top, pass.rows,
                             dst, stride))
                return false;
            top += pass.rows;
        }
        if (height_ & 1) {
            // 4:2:0 converters take rows in pairs: the last row of an odd height goes as a pair of itself.
            const std::uint8_t* lastRow = src + static_cast<std::size_t>(height_ - 1) * width_;
            std::memcpy(lastLuma_, lastRow, static_cast<std::size_t>(width_));
            std::memcpy(lastLuma_ + lumaPitch_, lastRow, static_cast<std::size_t>(width_));
            const std::uint8_t* lastChroma = chromaRows(chroma, evenHeight_ / 2, 1);
            if (!convertBand(pair_, lastLuma_, lumaPitch_, lastChroma, height_ - 1, 1, dst, stride)) return false;
        }
        return true;
    }

private:
    static constexpr int kBandRows = 16;  // even, so every band starts on a chroma row

    struct Pass {
        int rows = 0;
        ScalerPtr toPlanar;
        ScalerPtr toRgb;
    };

    std::size_t interleavedChroma() const { return 2 * static_cast<std::size_t>(chromaWidth_); }

    bool makePass(Pass& pass, int rows, AVPixelFormat output) {
        pass.rows = rows;
        pass.toPlanar.reset(sws_getContext(width_, rows, AV_PIX_FMT_NV12, width_, rows, AV_PIX_FMT_YUV420P,
                                           SWS_FAST_BILINEAR, nullptr, nullptr, nullptr));
        const int converted = convertedWidth(width_);
        pass.toRgb.reset(sws_getContext(converted, rows, AV_PIX_FMT_YUV420P, converted, rows, output,
                                        SWS_FAST_BILINEAR, nullptr, nullptr, nullptr));
        return pass.toPlanar && pass.toRgb;
    }

    // The deinterleaving loads whole vectors past a band's last chroma row; near the end of the payload
    // they would run past it, so there they read a padded copy.
    const std::uint8_t* chromaRows(const std::uint8_t* chroma, int first, int count) {
        const std::size_t start = static_cast<std::size_t>(first) * interleavedChroma();
        const std::size_t bytes = static_cast<std::size_t>(count) * interleavedChroma();
        const std::size_t total = static_cast<std::size_t>((height_ + 1) / 2) * interleavedChroma();
        if (start + bytes + kRowSlack <= total) return chroma + start;
        std::memcpy(chromaCopy_, chroma + start, bytes);
        return chromaCopy_;
    }

    // One band, its first row being picture row top; the first `keep` rows are stored bottom-up, picture
    // row top at dst + (height - 1 - top) * stride.
    bool convertBand(const Pass& pass, const std::uint8_t* luma, int lumaPitch, const std::uint8_t* chroma, int top,
                     int keep, std::uint8_t* dst, std::size_t stride) {
        const std::uint8_t* nv12[4] = {luma, chroma, nullptr, nullptr};
        const int nv12Pitches[4] = {lumaPitch, static_cast<int>(interleavedChroma()), 0, 0};
        std::uint8_t* planar[4] = {planarY_, planarU_, planarV_, nullptr};
        const int planarPitches[4] = {lumaPitch_, chromaPitch_, chromaPitch_, 0};
        if (sws_scale(pass.toPlanar.get(), nv12, nv12Pitches, 0, pass.rows, planar, planarPitches) <= 0) return false;

        std::uint8_t* topRow = dst + static_cast<std::size_t>(height_ - 1 - top) * stride;
        const bool direct = directRows_ && keep == pass.rows;
        std::uint8_t* out[4] = {direct ? topRow : outBand_, nullptr, nullptr, nullptr};
        const int outPitches[4] = {direct ? -static_cast<int>(stride) : outPitch_, 0, 0, 0};
        if (sws_scale(pass.toRgb.get(), planar, planarPitches, 0, pass.rows, out, outPitches) <= 0) return false;
        if (!direct) {
            for (int row = 0; row < keep; ++row)
                std::memcpy(topRow - static_cast<std::size_t>(row) * stride,
                            outBand_ + static_cast<std::size_t>(row) * outPitch_, rowBytes_);
        }
        return true;
    }

    const bool direct_;  // one vectorised pass; else the two swscale steps below
    const int pixelFormat_;
    const int width_;
    const int height_;
    const int evenHeight_;
    const int chromaWidth_;
    const std::size_t rowBytes_;
    const bool directRows_;
    const int lumaPitch_;
    const int chromaPitch_;
    const int outPitch_;
    AvMemory memory_;
    std::uint8_t* planarY_ = nullptr;  // one band of planar 4:2:0
    std::uint8_t* planarU_ = nullptr;
    std::uint8_t* planarV_ = nullptr;
    std::uint8_t* chromaCopy_ = nullptr;  // the chroma rows of a band near the payload's end, padded
    std::uint8_t* lastLuma_ = nullptr;    // the last row of an odd height, twice
    std::uint8_t* outBand_ = nullptr;     // padded RGB rows, for rows not stored exactly in place
    Pass full_;
    Pass tail_;
    Pass pair_;
    bool ready_ = false;
};

bool interCoded(std::uint32_t fourcc) { return fourcc == kFourccH264 || fourcc == kFourccH265; }

// Whether a payload can restart decoding after a loss: it carries parameter sets or a picture that
// refers to no earlier one (H.264 IDR; H.265 BLA, IDR or CRA). Every other picture would be decoded
// from missing references.
bool startsDecoding(std::uint32_t fourcc, std::span<const std::uint8_t> payload) {
    for (std::size_t i = 0; i + 3 < payload.size(); ++i) {
        if (payload[i] != 0 || payload[i + 1] != 0 || payload[i + 2] != 1) continue;
        const std::uint8_t header = payload[i + 3];
        if (fourcc == kFourccH264) {
            const int type = header & 0x1F;
            if (type == 5 || type == 7 || type == 8) return true;
        } else {
            const int type = header >> 1 & 0x3F;
            if ((type >= 16 && type <= 21) || (type >= 32 && type <= 34)) return true;
        }
        i += 3;
    }
    return false;
}

}  // namespace

int ffmpegCodecId(std::uint32_t fourcc) {
    if (fourcc == kFourccMjpg) return AV_CODEC_ID_MJPEG;
    if (fourcc == kFourccH264) return AV_CODEC_ID_H264;
    if (fourcc == kFourccH265) return AV_CODEC_ID_HEVC;
    return AV_CODEC_ID_NONE;
}

int decoderThreadCount(std::uint32_t fourcc, int height, int processors) {
    if (height < 1080) return 1;
    // A 2160p picture at a camera's bit rate costs about a whole frame interval on one thread, so a
    // single thread falls behind and payloads are left out; every core is needed there. Frame threads,
    // not slice threads: cameras send one slice a picture, which slice threads cannot share out, while
    // each further frame thread adds only one frame interval of delay, far less than the backlog of a
    // thread that does not keep up. Below 2160p fewer threads keep up with less of that delay.
    if (height >= 2160 && (fourcc == kFourccH264 || fourcc == kFourccH265)) return std::clamp(processors, 1, 16);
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
    std::unique_ptr<PictureConverter> pictures;
    std::unique_ptr<Nv12Converter> nv12;
#if OSTREL_HAVE_TURBOJPEG
    std::unique_ptr<JpegDecoder> jpeg;
#endif
    // After a loss or a damaged picture of an inter-coded stream: only a clean key picture is shown
    // again, since FFmpeg conceals missing references (grey or smeared) even with "explode".
    bool waitingForKey = false;
    bool flushBeforeKey = false;  // after resync: skip to a payload that starts decoding, restart there
    // Losses the caller cannot see: a camera that dropped a frame itself.
    H264Continuity h264Continuity;
    HevcContinuity hevcContinuity;

    bool gapBefore(std::uint32_t fourcc, std::span<const std::uint8_t> payload) {
        if (fourcc == kFourccH264) return h264Continuity.gapBefore(payload);
        if (fourcc == kFourccH265) return hevcContinuity.gapBefore(payload);
        return false;
    }

    bool acceptable(const AVFrame& picture, std::uint32_t fourcc) {
        const bool damaged = (picture.flags & AV_FRAME_FLAG_CORRUPT) || picture.decode_error_flags != 0;
        if (!interCoded(fourcc)) return !damaged;
        if (damaged) {
            waitingForKey = true;
            return false;
        }
        if (waitingForKey && !picture.key_frame) return false;
        waitingForKey = false;
        return true;
    }


    // MJPEG through TurboJPEG, straight into the frame layout; nothing when FFmpeg is to decide.
    std::optional<DecodeStatus> convertJpeg(std::span<const std::uint8_t> payload, std::uint8_t* dst,
                                            std::size_t stride) {
#if OSTREL_HAVE_TURBOJPEG
        if (!jpeg) return std::nullopt;
        switch (jpeg->decode(payload, dst, stride)) {
            case JpegDecoder::Result::picture: return DecodeStatus::picture;
            // Damaged or truncated: no picture, as FFmpeg's strict decoding gave none.
            case JpegDecoder::Result::damaged: return DecodeStatus::noPicture;
            case JpegDecoder::Result::refused: break;
        }
#else
        (void)payload, (void)dst, (void)stride;
#endif
        return std::nullopt;
    }
};

FrameDecoder::FrameDecoder(const DecoderConfig& config) : config_(config), impl_(std::make_unique<Impl>()) {
    routeFfmpegMessages();
    const FfmpegMessageScope ours;
    if (config_.width <= 0 || config_.height <= 0) return;
    if (config_.fourcc == kFourccNv12) {
        auto converter = std::make_unique<Nv12Converter>(config_.width, config_.height, config_.pixelFormat);
        if (converter->ready()) impl_->nv12 = std::move(converter);
        return;
    }
    const auto id = static_cast<AVCodecID>(ffmpegCodecId(config_.fourcc));
    if (id == AV_CODEC_ID_NONE) return;
    const AVCodec* codec = avcodec_find_decoder(id);
    if (!codec) return;
    impl_->picture.reset(av_frame_alloc());
    impl_->packet.reset(av_packet_alloc());
    std::unique_ptr<AVCodecContext, CodecContextFree> context(avcodec_alloc_context3(codec));
    if (!impl_->picture || !impl_->packet || !context) return;
    // Its decoding threads report a damaged payload ("non-existing PPS", "concealing errors") too.
    claimFfmpegMessages(context.get());
    context->width = config_.width;
    context->height = config_.height;
    context->thread_count = decoderThreadCount(config_.fourcc, config_.height, config_.processors);
    context->thread_type = FF_THREAD_FRAME;
    AVDictionary* raw = nullptr;
    // A damaged payload must give no picture rather than a concealed one.
    av_dict_set(&raw, "err_detect", "explode", 0);
    std::unique_ptr<AVDictionary, DictionaryFree> options(raw);
    raw = options.release();
    // A decoder that does not open is kept: it refuses every payload, so the stream shows no picture
    // rather than being taken for a format without a decoder.
    avcodec_open2(context.get(), codec, &raw);
    options.reset(raw);
    impl_->codec = std::move(context);
    impl_->pictures = std::make_unique<PictureConverter>(config_.width, config_.height, config_.pixelFormat);
#if OSTREL_HAVE_TURBOJPEG
    if (config_.fourcc == kFourccMjpg) {
        auto jpeg = std::make_unique<JpegDecoder>(config_.width, config_.height, config_.pixelFormat);
        if (jpeg->ready()) impl_->jpeg = std::move(jpeg);
    }
#endif
}

FrameDecoder::~FrameDecoder() {
    const FfmpegMessageScope ours;
    impl_.reset();
}

bool FrameDecoder::canConvert() const { return impl_->codec || impl_->nv12; }

void FrameDecoder::resync() {
    if (!impl_->codec || !interCoded(config_.fourcc)) return;
    impl_->waitingForKey = true;
    impl_->flushBeforeKey = true;
    // The decoder restarts at the next random-access picture, and so does the reading of references.
    impl_->hevcContinuity.restart();
}

DecodeStatus FrameDecoder::convert(std::span<const std::uint8_t> payload, std::uint8_t* dst, std::size_t stride) {
    const FfmpegMessageScope ours;
    if (!canConvert()) return DecodeStatus::unsupported;
    if (!dst || payload.empty()) return DecodeStatus::noPicture;
    const DecoderConfig& c = config_;

    if (impl_->nv12) {
        const int needed = av_image_get_buffer_size(AV_PIX_FMT_NV12, c.width, c.height, 1);
        if (needed < 0 || payload.size() < static_cast<std::size_t>(needed)) return DecodeStatus::noPicture;
        return impl_->nv12->convert(payload.data(), dst, stride) ? DecodeStatus::picture : DecodeStatus::noPicture;
    }

    if (impl_->gapBefore(c.fourcc, payload)) resync();
    if (const auto status = impl_->convertJpeg(payload, dst, stride)) return *status;

    if (impl_->flushBeforeKey) {
        // Pictures that depend on the lost payloads are not worth decoding: skipping them lets a stream
        // that fell behind catch up.
        if (!startsDecoding(c.fourcc, payload)) return DecodeStatus::noPicture;
        avcodec_flush_buffers(impl_->codec.get());
        impl_->flushBeforeKey = false;
    }

    AVPacket* packet = impl_->packet.get();
    // The payload is only read by the decoder; FFmpeg's packet type is simply not const-correct.
    packet->data = const_cast<std::uint8_t*>(payload.data());
    packet->size = static_cast<int>(payload.size());
    const int sent = avcodec_send_packet(impl_->codec.get(), packet);
    av_packet_unref(packet);
    if (sent < 0 && sent != AVERROR(EAGAIN)) {
        // A refused picture of an inter-coded stream is missing from the references of the next ones.
        if (interCoded(c.fourcc)) impl_->waitingForKey = true;
        return DecodeStatus::noPicture;
    }
    AVFrame* picture = impl_->picture.get();
    if (avcodec_receive_frame(impl_->codec.get(), picture) < 0) return DecodeStatus::noPicture;

    // A damaged or concealed picture is not shown.
    const DecodeStatus status = impl_->acceptable(*picture, c.fourcc)
                                    ? impl_->pictures->convert(*picture, dst, stride)
                                    : DecodeStatus::noPicture;
    av_frame_unref(picture);
    return status;
}

}  // namespace ostrel
