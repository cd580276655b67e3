#include "recorder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/mem.h>
}

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "frame_decoder.h"
#include "frame_layout.h"

namespace ostrel {

namespace {

constexpr std::uint8_t kStartCode[] = {0, 0, 0, 1};

// Offset of the first occurrence of pattern, or npos.
std::size_t find(std::span<const std::uint8_t> data, std::span<const std::uint8_t> pattern) {
    const auto it = std::search(data.begin(), data.end(), pattern.begin(), pattern.end());
    return it == data.end() ? std::string::npos : static_cast<std::size_t>(it - data.begin());
}

bool startsWithParameterSet(std::uint32_t code, std::span<const std::uint8_t> p) {
    if (p.size() <= 4 || !std::equal(std::begin(kStartCode), std::end(kStartCode), p.begin())) return false;
    if (code == kFourccH264) return (p[4] & 0x1F) == 7;
    return ((p[4] >> 1) & 0x3F) == 32;
}

// Where an IDR slice starts: 00 00 00 01 then the NAL header of an IDR (H.264 type 5, H.265 IDR_W_RADL).
std::span<const std::uint8_t> idrStart(std::uint32_t code) {
    static constexpr std::uint8_t h264[] = {0, 0, 0, 1, 0x65};
    static constexpr std::uint8_t h265[] = {0, 0, 0, 1, 0x26};
    return code == kFourccH264 ? std::span<const std::uint8_t>(h264) : std::span<const std::uint8_t>(h265);
}

bool isKeyPayload(std::uint32_t code, std::span<const std::uint8_t> p) {
    return code == kFourccMjpg || find(p, idrStart(code)) != std::string::npos;
}

}  // namespace

bool recordingHeader(std::uint32_t code, std::span<const std::uint8_t> payload, std::span<const std::uint8_t>& header) {
    header = {};
    if (code == kFourccMjpg) return true;
    if (code != kFourccH264 && code != kFourccH265) return false;
    if (!startsWithParameterSet(code, payload)) return false;
    const std::size_t at = find(payload, idrStart(code));
    if (at == std::string::npos || at == 0) return false;
    header = payload.first(at);
    return true;
}

struct mjpeg_record::Muxer {
    struct ContextFree {
        void operator()(AVFormatContext* c) const noexcept {
            if (c->pb) avio_closep(&c->pb);
            avformat_free_context(c);
        }
    };
    struct PacketFree {
        void operator()(AVPacket* p) const noexcept { av_packet_free(&p); }
    };
    std::unique_ptr<AVFormatContext, ContextFree> context;
    std::unique_ptr<AVPacket, PacketFree> packet;
    bool fileCreated = false;  // only a file we created may be removed on failure
};

mjpeg_record::mjpeg_record(std::string fileName, std::uint32_t fourcc, std::uint32_t width, std::uint32_t height,
                           std::int32_t frameRate)
    : fileName_(std::move(fileName)), fourcc_(fourcc), width_(width), height_(height), frameRate_(frameRate) {}

mjpeg_record::~mjpeg_record() { finish(); }

bool mjpeg_record::open(std::span<const std::uint8_t> header) {
    auto muxer = std::make_unique<Muxer>();
    muxer->context.reset(avformat_alloc_context());
    muxer->packet.reset(av_packet_alloc());
    if (!muxer->context || !muxer->packet) return false;
    AVFormatContext* ctx = muxer->context.get();
    ctx->oformat = av_guess_format(nullptr, fileName_.c_str(), nullptr);
    const AVCodec* codec = avcodec_find_decoder(static_cast<AVCodecID>(ffmpegCodecId(fourcc_)));
    if (!ctx->oformat || !codec) return false;
    // A container without a tag for the codec (H.265 in AVI) would write a file no player can read.
    if (avformat_query_codec(ctx->oformat, codec->id, FF_COMPLIANCE_NORMAL) == 0) return false;
    muxer_ = std::move(muxer);  // from here on a failure must remove the file
    if (avio_open2(&ctx->pb, fileName_.c_str(), AVIO_FLAG_WRITE, nullptr, nullptr) < 0) return false;
    muxer_->fileCreated = true;

    AVStream* stream = avformat_new_stream(ctx, codec);
    if (!stream) return false;
    AVCodecParameters* par = stream->codecpar;
    par->codec_type = AVMEDIA_TYPE_VIDEO;
    par->codec_id = codec->id;
    par->codec_tag = av_codec_get_tag(ctx->oformat->codec_tag, codec->id);
    par->width = static_cast<int>(width_);
    par->height = static_cast<int>(height_);
    par->format = AV_PIX_FMT_YUV420P;
    if (!header.empty()) {
        par->extradata = static_cast<std::uint8_t*>(av_mallocz(header.size() + AV_INPUT_BUFFER_PADDING_SIZE));
        if (!par->extradata) return false;
        std::memcpy(par->extradata, header.data(), header.size());
        par->extradata_size = static_cast<int>(header.size());
    }
    stream->time_base = AVRational{1, 1000};
    stream->avg_frame_rate = AVRational{frameRate_, 1};
    return avformat_write_header(ctx, nullptr) >= 0;
}

void mjpeg_record::write(std::span<const std::uint8_t> payload, std::int64_t pts, std::int64_t dts) {
    if (status_ < 0) return;
    if (status_ == 0) {
        std::span<const std::uint8_t> header;
        if (!recordingHeader(fourcc_, payload, header)) return;
        if (!open(header)) {
            status_ = -1;
            finish();
            return;
        }
        status_ = 1;
        firstPts_ = pts;
        firstDts_ = dts;
    }
    AVFormatContext* ctx = muxer_->context.get();
    AVStream* stream = ctx->streams[0];
    AVPacket* packet = muxer_->packet.get();
    const AVRational ms{1, 1000};
    // The muxer copies what it keeps; the payload itself stays the frame thread's.
    packet->data = const_cast<std::uint8_t*>(payload.data());
    packet->size = static_cast<int>(payload.size());
    packet->stream_index = 0;
    packet->pts = av_rescale_q(pts - firstPts_, ms, stream->time_base);
    packet->dts = av_rescale_q(dts - firstDts_, ms, stream->time_base);
    packet->duration = frameRate_ > 0 ? av_rescale_q(1000 / frameRate_, ms, stream->time_base) : 0;
    // Marking the pictures that start a decode lets players seek; the rest depend on earlier payloads.
    packet->flags = isKeyPayload(fourcc_, payload) ? AV_PKT_FLAG_KEY : 0;
    av_interleaved_write_frame(ctx, packet);
    av_packet_unref(packet);
}

void mjpeg_record::finish() {
    if (!muxer_) return;
    if (status_ == 1) av_write_trailer(muxer_->context.get());
    const bool created = muxer_->fileCreated;
    muxer_.reset();
    if (status_ == -1 && created) std::remove(fileName_.c_str());
}

}  // namespace ostrel
