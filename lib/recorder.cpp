#include "recorder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/mem.h>
}

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <climits>
#include <cstring>
#include <new>
#include <optional>
#include <string_view>
#include <utility>

#include "decoder_messages.h"
#include "frame_decoder.h"
#include "frame_layout.h"
#include "jpeg_header.h"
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

// The picture size of an H.264/H.265 key payload, read off its sequence parameter set by FFmpeg's
// parser. Run only on the few payloads that could start a recording (one per group of pictures).
std::optional<std::pair<int, int>> keyPictureSize(std::uint32_t code, std::span<const std::uint8_t> payload) {
    struct ParserClose {
        void operator()(AVCodecParserContext* p) const noexcept { av_parser_close(p); }
    };
    struct ContextFree {
        void operator()(AVCodecContext* c) const noexcept { avcodec_free_context(&c); }
    };
    const std::unique_ptr<AVCodecParserContext, ParserClose> parser(
        av_parser_init(code == kFourccH264 ? AV_CODEC_ID_H264 : AV_CODEC_ID_HEVC));
    const std::unique_ptr<AVCodecContext, ContextFree> context(avcodec_alloc_context3(nullptr));
    if (!parser || !context || payload.size() > INT_MAX - AV_INPUT_BUFFER_PADDING_SIZE) return std::nullopt;
    // The parsers may read into the padding that FFmpeg's own buffers carry past their end.
    std::vector<std::uint8_t> padded(payload.size() + AV_INPUT_BUFFER_PADDING_SIZE, 0);
    std::memcpy(padded.data(), payload.data(), payload.size());
    parser->flags |= PARSER_FLAG_COMPLETE_FRAMES;  // a payload is one whole access unit
    std::uint8_t* out = nullptr;
    int outSize = 0;
    av_parser_parse2(parser.get(), context.get(), &out, &outSize, padded.data(), static_cast<int>(payload.size()),
                     AV_NOPTS_VALUE, AV_NOPTS_VALUE, 0);
    if (parser->width <= 0 || parser->height <= 0) return std::nullopt;
    return std::pair{parser->width, parser->height};
}

bool compressed(std::uint32_t code) { return code == kFourccMjpg || code == kFourccH264 || code == kFourccH265; }

// Buffers kept for reuse once written: enough for a writer that keeps up, so a steady recording
// allocates nothing per payload; a buffer that grew during a stall is given back.
constexpr std::size_t kSpareBuffers = 8;

}  // namespace

bool startsRecording(const RecordedStream& stream, std::span<const std::uint8_t> payload,
                     std::span<const std::uint8_t>& header) {
    header = {};
    const auto ofStream = [&](int width, int height) {
        return width == static_cast<int>(stream.width) && height == static_cast<int>(stream.height);
    };
    const std::uint32_t code = stream.fourcc;
    if (code == kFourccMjpg) {
        const auto size = jpegFrameSize(payload);
        return size && ofStream(size->width, size->height);
    }
    if (code != kFourccH264 && code != kFourccH265) return false;
    if (!startsWithParameterSet(code, payload)) return false;
    const std::size_t at = find(payload, idrStart(code));
    if (at == std::string::npos || at == 0) return false;
    const auto size = keyPictureSize(code, payload);
    if (!size || !ofStream(size->first, size->second)) return false;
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
    std::lock_guard lock(lock_);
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
    const FfmpegMessageScope ours;
    auto muxer = std::make_unique<Muxer>();
    muxer->context.reset(avformat_alloc_context());
    muxer->packet.reset(av_packet_alloc());
    if (!muxer->context || !muxer->packet) return result::outOfMemory;
    AVFormatContext* ctx = muxer->context.get();
    ctx->oformat = av_guess_format(nullptr, fileName_.c_str(), nullptr);
    if (!ctx->oformat) return result::invalidArg;  // no container for the name's extension
    const AVCodec* codec = avcodec_find_decoder(static_cast<AVCodecID>(ffmpegCodecId(stream_.fourcc)));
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
    par->width = static_cast<int>(stream_.width);
    par->height = static_cast<int>(stream_.height);
    par->format = AV_PIX_FMT_YUV420P;
    if (!header.empty()) {
        par->extradata = static_cast<std::uint8_t*>(av_mallocz(header.size() + AV_INPUT_BUFFER_PADDING_SIZE));
        if (!par->extradata) return result::outOfMemory;
        std::memcpy(par->extradata, header.data(), header.size());
        par->extradata_size = static_cast<int>(header.size());
    }
    stream->time_base = countsFrames(ctx->oformat) && stream_.frameRate > 0 ? AVRational{1, stream_.frameRate} : AVRational{1, 1000};
    stream->avg_frame_rate = AVRational{stream_.frameRate, 1};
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
    if (status_ < 0) return;
    if (!accepted_) {
        if (!compressed(stream.fourcc)) {
            // An uncompressed stream can never start the file: say so when the recording ends.
            status_ = -1;
            fail(result::notImpl);
            return;
        }
        std::span<const std::uint8_t> header;
        if (!startsRecording(stream, payload, header)) return;
        std::lock_guard lock(lock_);
        if (closing_) return;
        accepted_ = true;
        stream_ = stream;
    }
    if (waitForKey_) {
        if (!isKeyPayload(stream_.fourcc, payload)) {
            ++unrecorded_;
            return;
        }
        waitForKey_ = false;
    }
    const auto leftOut = [&] {
        ++unrecorded_;
        // The pictures after a missing one refer to it: the file goes on at the next key picture.
        waitForKey_ = stream_.fourcc != kFourccMjpg;
    };
    std::vector<std::uint8_t> bytes;
    {
        std::lock_guard lock(lock_);
        if (closing_) return;
        const std::size_t rate = stream_.frameRate > 0 ? static_cast<std::size_t>(stream_.frameRate) : 30;
        if (queue_.size() >= kBufferSeconds * rate || payload.size() > kBufferCapBytes - queuedBytes_) {
            leftOut();
            return;
        }
        if (!spare_.empty()) {
            bytes = std::move(spare_.back());
            spare_.pop_back();
        }
        queuedBytes_ += payload.size();  // held for this payload while it is copied
    }
    bool copied = true;
    try {
        bytes.assign(payload.begin(), payload.end());
    } catch (const std::bad_alloc&) {
        copied = false;
    }
    {
        std::lock_guard lock(lock_);
        if (copied && !closing_ && !writer_.joinable()) {
            try {
                writer_ = std::thread([this] { writerLoop(); });
            } catch (const std::system_error&) {
                copied = false;
            }
        }
        if (!copied || closing_) {
            queuedBytes_ -= payload.size();
            if (!closing_) leftOut();
            return;
        }
        queue_.push_back(Buffered{std::move(bytes), pts, dts});
        ++recorded_;
    }
    queued_.notify_one();
}

void mjpeg_record::writerLoop() {
    pthread_setname_np(pthread_self(), "ostrel-record");
    const FfmpegMessageScope ours;
    // A pipe whose reader went away fails the write with EPIPE instead of ending the application: the
    // signal stays pending on this thread, which ends with the recording.
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
    std::unique_lock lock(lock_);
    for (;;) {
        queued_.wait(lock, [&] { return closing_ || !queue_.empty(); });
        if (queue_.empty()) return;  // closing, and everything is written
        Buffered& item = queue_.front();  // stays put while the frame thread appends behind it
        lock.unlock();
        mux(item);
        lock.lock();
        queuedBytes_ -= item.bytes.size();
        if (spare_.size() < kSpareBuffers) spare_.push_back(std::move(item.bytes));
        queue_.pop_front();
    }
}

void mjpeg_record::mux(const Buffered& item) {
    if (status_ < 0) return;
    const std::span<const std::uint8_t> payload(item.bytes);
    if (status_ == 0) {
        std::span<const std::uint8_t> header;
        startsRecording(stream_, payload, header);  // the first queued payload is one that starts it
        if (const Result r = open(header); failed(r)) {
            status_ = -1;
            fail(r);
            closeFile();  // the partly created file goes at once
            return;
        }
        status_ = 1;
        firstPts_ = item.pts;
        firstDts_ = item.dts;
        lastDts_ = -1;
    }
    AVFormatContext* ctx = muxer_->context.get();
    // After a failed write nothing more can be appended soundly; what is on disk stays readable.
    if (ctx->pb->error < 0) return;
    AVStream* avStream = ctx->streams[0];
    const AVRational tb = avStream->time_base;
    AVPacket* packet = muxer_->packet.get();
    const AVRational ms{1, 1000};
    // The muxer copies what it keeps; the buffer itself goes back to the frame thread for reuse.
    packet->data = const_cast<std::uint8_t*>(payload.data());
    packet->size = static_cast<int>(payload.size());
    packet->stream_index = 0;
    // A capture clock that steps back, or two payloads in one frame period of AVI, must not give a
    // timestamp the muxer refuses: each payload gets at least the next tick.
    packet->dts = std::max(av_rescale_q(item.dts - firstDts_, ms, tb), lastDts_ + 1);
    packet->pts = std::max(av_rescale_q(item.pts - firstPts_, ms, tb), packet->dts);
    lastDts_ = packet->dts;
    packet->duration = stream_.frameRate > 0 ? av_rescale_q(1, AVRational{1, stream_.frameRate}, tb) : 0;
    // Marking the pictures that start a decode lets players seek; the rest depend on earlier payloads.
    packet->flags = isKeyPayload(stream_.fourcc, payload) ? AV_PKT_FLAG_KEY : 0;
    if (const int err = av_interleaved_write_frame(ctx, packet); err < 0) fail(resultFromFileError(err));
    av_packet_unref(packet);
}

void mjpeg_record::closeFile() {
    if (!muxer_) return;
    const FfmpegMessageScope ours;
    AVFormatContext* ctx = muxer_->context.get();
    if (status_ == 1)
        if (const int err = av_write_trailer(ctx); err < 0) fail(resultFromFileError(err));
    if (ctx->pb)
        if (const int err = avio_closep(&ctx->pb); err < 0) fail(resultFromFileError(err));
    const bool created = muxer_->fileCreated;
    muxer_.reset();
    if (status_ == -1 && created) std::remove(fileName_.c_str());
}

Result mjpeg_record::result() {
    std::lock_guard lock(lock_);
    return result_;
}

Result recordingRefusal(const std::string& fileName, std::uint32_t code) {
    const AVOutputFormat* format = av_guess_format(nullptr, fileName.c_str(), nullptr);
    if (!format) return result::invalidArg;
    if (code != 0) {
        if (!compressed(code)) return result::notImpl;
        const AVCodec* codec = avcodec_find_decoder(static_cast<AVCodecID>(ffmpegCodecId(code)));
        if (!codec || avformat_query_codec(format, codec->id, FF_COMPLIANCE_NORMAL) == 0) return result::notImpl;
    }
    const std::size_t slash = fileName.find_last_of('/');
    const std::string directory = slash == std::string::npos ? "." : slash == 0 ? "/" : fileName.substr(0, slash);
    struct stat st {};
    if (::stat(directory.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return errno == EACCES ? result::accessDenied : result::notFound;
    if (::stat(fileName.c_str(), &st) == 0) {
        // Something is there already (a file, a FIFO, a link to a device): it is written as it is.
        if (S_ISDIR(st.st_mode) || ::access(fileName.c_str(), W_OK) != 0) return result::accessDenied;
        return result::ok;
    }
    return ::access(directory.c_str(), W_OK | X_OK) == 0 ? result::ok : result::accessDenied;
}

Result mjpeg_record::finish() {
    {
        std::lock_guard lock(lock_);
        if (finished_) return result_;
        finished_ = closing_ = true;
    }
    queued_.notify_all();
    // Everything buffered is written first: ending a recording loses nothing it had taken.
    if (writer_.joinable()) writer_.join();
    closeFile();
    std::lock_guard lock(lock_);
    queue_.clear();
    spare_.clear();
    queuedBytes_ = 0;
    return result_;
}

}  // namespace ostrel
