#include "recorder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/mem.h>
}

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <utility>

#include "frame_decoder.h"
#include "frame_layout.h"
#include "trace.h"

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
    bool fileCreated = false;  // only a file this recording created may be removed on failure
};

Result resultFromFileError(int averror) {
    static constexpr std::pair<int, Result> kErrors[] = {
        {ENOENT, result::notFound},       {ENOTDIR, result::notFound},      {EACCES, result::accessDenied},
        {EPERM, result::accessDenied},    {EROFS, result::accessDenied},    {EISDIR, result::accessDenied},
        {ENOSPC, result::diskFull},       {EDQUOT, result::diskFull},       {ENOMEM, result::outOfMemory},
    };
    for (const auto& [error, code] : kErrors)
        if (AVERROR(error) == averror) return code;
    return result::fail;
}

mjpeg_record::mjpeg_record(std::string fileName) : fileName_(std::move(fileName)) {}

mjpeg_record::~mjpeg_record() { finish(); }

void mjpeg_record::fail(Result r) {
    if (failed(result_)) return;
    result_ = r;
    trace_printf("%s: %s, hr = 0x%08x", "mjpeg_record", fileName_.c_str(), static_cast<unsigned>(r));
}

namespace {

// Creates the file only when nothing is at the path yet, and says whether it did: an existing file, link
// or device is then opened as it is, and is never ours to remove.
Result createFile(const std::string& name, bool& created) {
    created = false;
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
        ::close(fd);
        created = true;
        return result::ok;
    }
    return errno == EEXIST ? result::ok : resultFromFileError(AVERROR(errno));
}

struct DictionaryFree {
    void operator()(AVDictionary* d) const noexcept { av_dict_free(&d); }
};

// Muxer settings that keep an interrupted recording (crash, kill, full disk) readable up to about its last
// second: MP4 and QuickTime are written as movie fragments, which need no index at the end, and Matroska
// writes its clusters out at least once a second. A finished file still gets its index at the end.
std::unique_ptr<AVDictionary, DictionaryFree> interruptibleOptions(const AVOutputFormat* format) {
    AVDictionary* options = nullptr;
    const std::string_view name = format->name;
    if (name == "mp4" || name == "mov") {
        av_dict_set(&options, "movflags", "+frag_keyframe+empty_moov", 0);
        av_dict_set(&options, "min_frag_duration", "1000000", 0);  // microseconds
        av_dict_set(&options, "frag_duration", "1000000", 0);
    } else if (name == "matroska") {
        av_dict_set(&options, "cluster_time_limit", "1000", 0);  // milliseconds
    }
    return std::unique_ptr<AVDictionary, DictionaryFree>(options);
}

// AVI keeps no time per packet, only a frame rate and the packets' order: its stream counts frames.
bool countsFrames(const AVOutputFormat* format) { return std::string_view(format->name) == "avi"; }

}  // namespace

Result mjpeg_record::open(std::span<const std::uint8_t> header) {
    auto muxer = std::make_unique<Muxer>();
    muxer->context.reset(avformat_alloc_context());
    muxer->packet.reset(av_packet_alloc());
    if (!muxer->context || !muxer->packet) return result::outOfMemory;
    AVFormatContext* ctx = muxer->context.get();
    ctx->oformat = av_guess_format(nullptr, fileName_.c_str(), nullptr);
    if (!ctx->oformat) return result::invalidArg;  // no container for the name's extension
    const AVCodec* codec = avcodec_find_decoder(static_cast<AVCodecID>(ffmpegCodecId(fourcc_)));
    // A container without a tag for the codec (H.265 in AVI) would write a file no player can read.
    if (!codec || avformat_query_codec(ctx->oformat, codec->id, FF_COMPLIANCE_NORMAL) == 0) return result::notImpl;
    muxer_ = std::move(muxer);
    if (const Result r = createFile(fileName_, muxer_->fileCreated); failed(r)) return r;
    if (const int err = avio_open2(&ctx->pb, fileName_.c_str(), AVIO_FLAG_WRITE, nullptr, nullptr); err < 0)
        return resultFromFileError(err);

    AVStream* stream = avformat_new_stream(ctx, codec);
    if (!stream) return result::outOfMemory;
    AVCodecParameters* par = stream->codecpar;
    par->codec_type = AVMEDIA_TYPE_VIDEO;
    par->codec_id = codec->id;
    par->codec_tag = av_codec_get_tag(ctx->oformat->codec_tag, codec->id);
    par->width = static_cast<int>(width_);
    par->height = static_cast<int>(height_);
    par->format = AV_PIX_FMT_YUV420P;
    if (!header.empty()) {
        par->extradata = static_cast<std::uint8_t*>(av_mallocz(header.size() + AV_INPUT_BUFFER_PADDING_SIZE));
        if (!par->extradata) return result::outOfMemory;
        std::memcpy(par->extradata, header.data(), header.size());
        par->extradata_size = static_cast<int>(header.size());
    }
    stream->time_base = countsFrames(ctx->oformat) && frameRate_ > 0 ? AVRational{1, frameRate_} : AVRational{1, 1000};
    stream->avg_frame_rate = AVRational{frameRate_, 1};
    // Hand every packet to the system at once: what a killed process had in its own buffers is lost.
    ctx->flush_packets = 1;
    auto options = interruptibleOptions(ctx->oformat);
    AVDictionary* raw = options.release();
    const int err = avformat_write_header(ctx, &raw);
    options.reset(raw);
    return err < 0 ? resultFromFileError(err) : result::ok;
}

void mjpeg_record::write(const RecordedStream& stream, std::span<const std::uint8_t> payload, std::int64_t pts,
                         std::int64_t dts) {
    if (finished_ || status_ < 0) return;
    if (status_ == 0) {
        if (stream.fourcc != kFourccMjpg && stream.fourcc != kFourccH264 && stream.fourcc != kFourccH265) {
            // An uncompressed stream can never start the file: say so when the recording ends.
            status_ = -1;
            fail(result::notImpl);
            return;
        }
        std::span<const std::uint8_t> header;
        if (!recordingHeader(stream.fourcc, payload, header)) return;
        fourcc_ = stream.fourcc;
        width_ = stream.width;
        height_ = stream.height;
        frameRate_ = stream.frameRate;
        if (const Result r = open(header); failed(r)) {
            status_ = -1;
            fail(r);
            finish();
            return;
        }
        status_ = 1;
        firstPts_ = pts;
        firstDts_ = dts;
        lastDts_ = -1;
    }
    AVFormatContext* ctx = muxer_->context.get();
    // After a failed write nothing more can be appended soundly; what is on disk stays readable.
    if (ctx->pb->error < 0) return;
    AVStream* avStream = ctx->streams[0];
    const AVRational tb = avStream->time_base;
    AVPacket* packet = muxer_->packet.get();
    const AVRational ms{1, 1000};
    // The muxer copies what it keeps; the payload itself stays the frame thread's.
    packet->data = const_cast<std::uint8_t*>(payload.data());
    packet->size = static_cast<int>(payload.size());
    packet->stream_index = 0;
    // A capture clock that steps back, or two payloads in one frame period of AVI, must not give a
    // timestamp the muxer refuses: each payload gets at least the next tick.
    packet->dts = std::max(av_rescale_q(dts - firstDts_, ms, tb), lastDts_ + 1);
    packet->pts = std::max(av_rescale_q(pts - firstPts_, ms, tb), packet->dts);
    lastDts_ = packet->dts;
    packet->duration = frameRate_ > 0 ? av_rescale_q(1, AVRational{1, frameRate_}, tb) : 0;
    // Marking the pictures that start a decode lets players seek; the rest depend on earlier payloads.
    packet->flags = isKeyPayload(fourcc_, payload) ? AV_PKT_FLAG_KEY : 0;
    if (const int err = av_interleaved_write_frame(ctx, packet); err < 0) fail(resultFromFileError(err));
    av_packet_unref(packet);
}

Result mjpeg_record::finish() {
    if (finished_) return result_;
    finished_ = true;
    if (!muxer_) return result_;
    AVFormatContext* ctx = muxer_->context.get();
    if (status_ == 1)
        if (const int err = av_write_trailer(ctx); err < 0) fail(resultFromFileError(err));
    if (ctx->pb)
        if (const int err = avio_closep(&ctx->pb); err < 0) fail(resultFromFileError(err));
    const bool created = muxer_->fileCreated;
    muxer_.reset();
    if (status_ == -1 && created) std::remove(fileName_.c_str());
    return result_;
}

}  // namespace ostrel
