// Recording the compressed stream to files, read back with libavformat.
#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "ostrel.h"
#include "trace.h"
#include "usb/testbed.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using vcam::Testbed;

namespace {

void ignoreFrame(uint32_t, void*) {}

struct FileInfo {
    bool opened = false;
    AVCodecID codec = AV_CODEC_ID_NONE;
    int width = 0, height = 0;
    double frameRate = 0;   // as readers guess it from the container
    int64_t frameCount = 0;  // as the container states it, 0 when it does not
    std::vector<int64_t> ptsMs;  // in stream order
    bool firstIsKey = false;
};

FileInfo readBack(const std::string& path) {
    FileInfo info;
    AVFormatContext* ctx = nullptr;
    if (avformat_open_input(&ctx, path.c_str(), nullptr, nullptr) < 0) return info;
    if (avformat_find_stream_info(ctx, nullptr) >= 0 && ctx->nb_streams == 1) {
        info.opened = true;
        const AVStream* st = ctx->streams[0];
        info.codec = st->codecpar->codec_id;
        info.width = st->codecpar->width;
        info.height = st->codecpar->height;
        info.frameRate = av_q2d(st->r_frame_rate);
        info.frameCount = st->nb_frames;
        AVPacket* pkt = av_packet_alloc();
        while (av_read_frame(ctx, pkt) >= 0) {
            if (info.ptsMs.empty()) info.firstIsKey = pkt->flags & AV_PKT_FLAG_KEY;
            const int64_t t = pkt->pts != AV_NOPTS_VALUE ? pkt->pts : pkt->dts;
            info.ptsMs.push_back(av_rescale_q(t, st->time_base, AVRational{1, 1000}));
            av_packet_unref(pkt);
        }
        av_packet_free(&pkt);
    }
    avformat_close_input(&ctx);
    return info;
}

class Recording : public ::testing::Test {
protected:
    void SetUp() override {
        if (std::getenv("OSTREL_TEST_TRACE")) ostrel::trace_detail::exchangeStream(stderr);
        dir_ = fs::temp_directory_path() / ("ostrel-rec-" + std::to_string(getpid()));
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    void* openCamera(const char* spec, uint32_t codec) {
        Testbed::instance().plug(spec);
        void* h = Ostrel_open(nullptr);
        EXPECT_NE(h, nullptr);
        EXPECT_EQ(Ostrel_put(h, OSTREL_CODEC, static_cast<int32_t>(codec)), OSTREL_S_OK);
        EXPECT_EQ(Ostrel_put(h, OSTREL_RES, 2), OSTREL_S_OK);  // 640x480
        // Nobody pulls here: without no-wait the stream would hold at the first unpulled frame.
        EXPECT_EQ(Ostrel_put(h, OSTREL_NOWAIT, 1), OSTREL_S_OK);
        return h;
    }
    std::string path(const std::string& name) const { return (dir_ / name).string(); }

    // Pulls until n new frames came (each was offered to the recording before it was delivered). The
    // limit only ends a stream that stopped: a loaded or emulated machine may deliver far below the
    // camera's rate, and a wait cut short would fail later for a reason that is not the test's.
    static void pullFrames(void* h, int n) {
        std::vector<uint8_t> picture(1920 * 4 * 1080);
        const auto limit = std::chrono::steady_clock::now() + 120s;
        int got = 0;
        while (got < n && std::chrono::steady_clock::now() < limit) {
            if (Ostrel_pull(h, picture.data()) == OSTREL_S_OK) ++got;
            else std::this_thread::sleep_for(5ms);
        }
        if (got < n) ADD_FAILURE() << "pulled " << got << " of " << n << " frames: the stream stopped";
    }

    // Callback mode: waits until the counter has gone up by n.
    static void waitFrames(const std::atomic<int>& frames, int n) {
        const int until = frames.load() + n;
        const auto limit = std::chrono::steady_clock::now() + 120s;
        while (frames.load() < until && std::chrono::steady_clock::now() < limit) std::this_thread::sleep_for(10ms);
        if (frames.load() < until) ADD_FAILURE() << "fewer than " << n << " frames came: the stream stopped";
    }

    // Pictures that may still be on their way through the library when something is seen: the payload
    // queue (a second of payloads for H.264/H.265, 30 at the virtual camera's rate; four for MJPEG), one
    // being decoded, one waiting to be pulled. A picture pulled after that many more comes from a payload
    // offered to the recording after the moment seen, however slowly the machine decodes.
    static constexpr int kInFlight = 32;

    // The recording's file appears with its first usable payload; waits for it, then for `more` payloads
    // after it to reach the file.
    static void waitUntilRecorded(void* h, const std::string& file, int more) {
        const auto limit = std::chrono::steady_clock::now() + 120s;
        while (!fs::exists(file) && std::chrono::steady_clock::now() < limit) std::this_thread::sleep_for(10ms);
        if (!fs::exists(file)) ADD_FAILURE() << file << " never appeared";
        pullFrames(h, kInFlight + more);
    }

    fs::path dir_;
};

}  // namespace

TEST_F(Recording, EveryContainerAndCompressedFormat) {
    struct Format {
        uint32_t codec;
        AVCodecID id;
    };
    const Format formats[] = {{0, AV_CODEC_ID_MJPEG}, {1, AV_CODEC_ID_H264}, {2, AV_CODEC_ID_HEVC}};
    const char* extensions[] = {"asf", "avi", "mkv", "mov", "mp4"};
    for (const auto& f : formats) {
        void* h = openCamera("g2", f.codec);
        ASSERT_EQ(Ostrel_start(h, nullptr, ignoreFrame, nullptr), OSTREL_S_OK);
        for (const char* ext : extensions) {
            const std::string file = path("clip" + std::to_string(f.codec) + "." + ext);
            if (f.id == AV_CODEC_ID_HEVC && (std::string(ext) == "asf" || std::string(ext) == "avi")) {
                // These containers have no tag for HEVC: a file would be unreadable. The stream runs, so
                // its codec is known and the request is refused.
                EXPECT_EQ(Ostrel_record(h, file.c_str()), OSTREL_E_NOTIMPL) << file;
                EXPECT_FALSE(fs::exists(file)) << file;
                continue;
            }
            ASSERT_EQ(Ostrel_record(h, file.c_str()), OSTREL_S_OK) << file;
            waitUntilRecorded(h, file, 3);
            ASSERT_EQ(Ostrel_record(h, nullptr), OSTREL_S_OK) << file;
            const FileInfo info = readBack(file);
            ASSERT_TRUE(info.opened) << file;
            EXPECT_EQ(info.codec, f.id) << file;
            EXPECT_EQ(info.width, 640) << file;
            EXPECT_EQ(info.height, 480) << file;
            ASSERT_GE(info.ptsMs.size(), 3u) << file;
            EXPECT_EQ(info.ptsMs.front(), 0) << file;
        }
        Ostrel_close(h);
        Testbed::instance().unplugAll();
    }
}

TEST_F(Recording, CounterTimestampsFollowTheFrameRate) {
    void* h = openCamera("g2:fps=25", 0);
    ASSERT_EQ(Ostrel_start(h, nullptr, ignoreFrame, nullptr), OSTREL_S_OK);
    const std::string file = path("ts.mkv");
    ASSERT_EQ(Ostrel_record(h, file.c_str()), OSTREL_S_OK);
    waitUntilRecorded(h, file, 5);
    Ostrel_stop(h);  // also ends the recording
    int32_t lost = -1;
    EXPECT_EQ(Ostrel_get(h, OSTREL_LOST, &lost), OSTREL_S_OK);
    const FileInfo info = readBack(file);
    ASSERT_GE(info.ptsMs.size(), 5u);
    // A payload lost on a loaded machine moves what follows it on by its period.
    for (std::size_t i = 0; i < 5; ++i) {
        if (lost == 0) {
            EXPECT_EQ(info.ptsMs[i], static_cast<int64_t>(40 * i)) << i;
        }
        EXPECT_EQ(info.ptsMs[i] % 40, 0) << i;
        if (i > 0) {
            EXPECT_GT(info.ptsMs[i], info.ptsMs[i - 1]) << i;
        }
    }
    Ostrel_close(h);
}

TEST_F(Recording, MidGopStreamStartsAtTheFirstIdr) {
    void* h = openCamera("g2:midgop", 1);
    ASSERT_EQ(Ostrel_start(h, nullptr, ignoreFrame, nullptr), OSTREL_S_OK);
    const std::string file = path("midgop.mp4");
    ASSERT_EQ(Ostrel_record(h, file.c_str()), OSTREL_S_OK);
    waitUntilRecorded(h, file, 1);
    EXPECT_EQ(Ostrel_record(h, nullptr), OSTREL_S_OK);
    const FileInfo info = readBack(file);
    ASSERT_TRUE(info.opened);
    ASSERT_FALSE(info.ptsMs.empty());
    EXPECT_EQ(info.ptsMs.front(), 0);
    EXPECT_TRUE(info.firstIsKey);
    Ostrel_close(h);
}

TEST_F(Recording, FilesThatMustNotExist) {
    void* h = openCamera("g2:midgop", 1);
    ASSERT_EQ(Ostrel_start(h, nullptr, ignoreFrame, nullptr), OSTREL_S_OK);
    EXPECT_EQ(Ostrel_record(h, ""), OSTREL_E_INVALIDARG);

    const std::string unknown = path("clip.xyz");
    EXPECT_EQ(Ostrel_record(h, unknown.c_str()), OSTREL_E_INVALIDARG);
    EXPECT_FALSE(fs::exists(unknown));

    const std::string early = path("early.mp4");
    ASSERT_EQ(Ostrel_record(h, early.c_str()), OSTREL_S_OK);
    Ostrel_record(h, nullptr);  // before any usable payload
    EXPECT_FALSE(fs::exists(early));

    const std::string first = path("first.mkv"), second = path("second.mkv");
    ASSERT_EQ(Ostrel_record(h, first.c_str()), OSTREL_S_OK);
    EXPECT_EQ(Ostrel_record(h, second.c_str()), OSTREL_E_BUSY);
    waitUntilRecorded(h, first, 1);
    Ostrel_close(h);  // close finishes the recording
    EXPECT_TRUE(readBack(first).opened);
    EXPECT_FALSE(fs::exists(second));
}

TEST_F(Recording, FailuresAreReportedAndWhatWasThereStays) {
    struct Case {
        const char* name;
        std::string file;
        OstrelResult expected;
        bool atOnce;  // known when the recording is asked for: refused by that call
        std::function<void(const std::string&)> before;  // what is at the path before the call
        std::function<bool(const std::string&)> after;   // what must be there once the recording ended
    };
    const auto nothing = [](const std::string& f) { return !fs::exists(fs::symlink_status(f)); };
    const auto linkToFull = [](const std::string& f) { fs::create_symlink("/dev/full", f); };
    const auto linkStays = [](const std::string& f) {
        return fs::is_symlink(f) && fs::read_symlink(f) == "/dev/full" && fs::is_character_file("/dev/full");
    };
    std::vector<Case> cases = {
        {"missing directory", path("none/a.mkv"), OSTREL_E_NOT_FOUND, true, nullptr,
         [&](const std::string&) { return !fs::exists(dir_ / "none"); }},
        {"path is a directory", path("taken.mkv"), OSTREL_E_ACCESSDENIED, true,
         [](const std::string& f) { fs::create_directory(f); }, [](const std::string& f) { return fs::is_directory(f); }},
        {"disk full, Matroska through a link", path("full.mkv"), OSTREL_E_DISK_FULL, false, linkToFull, linkStays},
        {"disk full, MP4 through a link", path("full.mp4"), OSTREL_E_DISK_FULL, false, linkToFull, linkStays},
        {"disk full, AVI through a link", path("full.avi"), OSTREL_E_DISK_FULL, false, linkToFull, linkStays},
        {"no container for the extension", path("a.xyz"), OSTREL_E_INVALIDARG, true, nullptr, nothing},
    };
    if (geteuid() != 0) {
        // Permission bits do not stop root, so this case needs an ordinary user.
        cases.push_back({"unwritable directory", path("locked/a.mkv"), OSTREL_E_ACCESSDENIED, true,
                         [&](const std::string&) {
                             fs::create_directory(dir_ / "locked");
                             fs::permissions(dir_ / "locked", fs::perms::owner_read | fs::perms::owner_exec);
                         },
                         [&](const std::string&) { return fs::is_empty(dir_ / "locked"); }});
    }
    // Callback mode raises an event for every frame. The first pictures delivered after the request may
    // come from payloads that were queued before it: once more than the pictures in flight have come,
    // the recording has met a payload of its own, however slowly the machine decodes.
    std::atomic<int> frames{0};
    std::vector<uint8_t> buffer(640 * 3 * 480);
    const auto countFrame = [](uint32_t, void* c) { ++*static_cast<std::atomic<int>*>(c); };
    const auto recordingMetAPayload = [&] { waitFrames(frames, kInFlight + 2); };
    void* h = openCamera("g2", 0);
    // Asked for before the stream starts, what the path tells is known already.
    EXPECT_EQ(Ostrel_record(h, path("none/early.mkv").c_str()), OSTREL_E_NOT_FOUND);
    ASSERT_EQ(Ostrel_start(h, buffer.data(), countFrame, &frames), OSTREL_S_OK);
    for (const auto& c : cases) {
        if (c.before) c.before(c.file);
        if (c.atOnce) {
            EXPECT_EQ(Ostrel_record(h, c.file.c_str()), c.expected) << c.name;
            EXPECT_TRUE(c.after(c.file)) << c.name;
            EXPECT_EQ(Ostrel_record(h, nullptr), OSTREL_S_OK) << c.name << ": no recording was started";
            continue;
        }
        ASSERT_EQ(Ostrel_record(h, c.file.c_str()), OSTREL_S_OK) << c.name;
        recordingMetAPayload();
        EXPECT_EQ(Ostrel_record(h, nullptr), c.expected) << c.name;
        EXPECT_TRUE(c.after(c.file)) << c.name;
        EXPECT_EQ(Ostrel_record(h, nullptr), OSTREL_S_OK) << c.name << ": reported once, with the recording";
    }
    // Stop ends the recording too and reports the same.
    linkToFull(path("full2.mkv"));
    ASSERT_EQ(Ostrel_record(h, path("full2.mkv").c_str()), OSTREL_S_OK);
    recordingMetAPayload();
    EXPECT_EQ(Ostrel_stop(h), OSTREL_E_DISK_FULL);
    EXPECT_EQ(Ostrel_stop(h), OSTREL_S_OK);
    // An uncompressed stream is never recorded: not a silent success either.
    ASSERT_EQ(Ostrel_put(h, OSTREL_CODEC, 3), OSTREL_S_OK);  // NV12
    ASSERT_EQ(Ostrel_start(h, buffer.data(), countFrame, &frames), OSTREL_S_OK);
    EXPECT_EQ(Ostrel_record(h, path("raw.mkv").c_str()), OSTREL_E_NOTIMPL);
    EXPECT_FALSE(fs::exists(path("raw.mkv")));
    // Asked for before start, the codec could still change: refused when the stream shows it.
    ASSERT_EQ(Ostrel_stop(h), OSTREL_S_OK);
    ASSERT_EQ(Ostrel_record(h, path("raw.mkv").c_str()), OSTREL_S_OK);
    ASSERT_EQ(Ostrel_start(h, buffer.data(), countFrame, &frames), OSTREL_S_OK);
    recordingMetAPayload();
    EXPECT_EQ(Ostrel_record(h, nullptr), OSTREL_E_NOTIMPL);
    EXPECT_FALSE(fs::exists(path("raw.mkv")));
    Ostrel_close(h);
    if (geteuid() != 0) fs::permissions(dir_ / "locked", fs::perms::owner_all);
}

TEST_F(Recording, WriteErrorMidwayIsReportedAndWhatWasWrittenStaysReadable) {
    // A file size limit fails the writes once the file has grown past it, as a full disk would; the
    // fragments written before it must still play.
    std::atomic<int> frames{0};
    std::vector<uint8_t> buffer(640 * 3 * 480);  // callback mode: an event for every frame
    void* h = openCamera("g2", 0);
    ASSERT_EQ(Ostrel_start(h, buffer.data(), [](uint32_t, void* c) { ++*static_cast<std::atomic<int>*>(c); },
                           &frames),
              OSTREL_S_OK);
    const std::string file = path("limited.mp4");
    rlimit previous{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &previous), 0);
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limited = previous;
    limited.rlim_cur = 700 * 1024;  // past two one-second fragments of 640x480 MJPEG, short of four
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    ASSERT_EQ(Ostrel_record(h, file.c_str()), OSTREL_S_OK);
    // The file stops at the limit with the write that fails (the stop waits for a write under way); a slow
    // machine only takes longer to get there.
    const auto reachedLimit = [&] {
        std::error_code ec;
        const auto size = fs::file_size(file, ec);
        return !ec && size >= limited.rlim_cur;
    };
    const auto limit = std::chrono::steady_clock::now() + 120s;
    while (!reachedLimit() && std::chrono::steady_clock::now() < limit) std::this_thread::sleep_for(20ms);
    EXPECT_TRUE(reachedLimit()) << "the recording never grew to the limit";
    const OstrelResult ended = Ostrel_record(h, nullptr);
    setrlimit(RLIMIT_FSIZE, &previous);
    std::signal(SIGXFSZ, oldHandler);
    Ostrel_close(h);
    EXPECT_EQ(ended, OSTREL_E_FAIL);
    const FileInfo info = readBack(file);
    ASSERT_TRUE(info.opened);
    EXPECT_GE(info.ptsMs.size(), 40u);
}

TEST_F(Recording, DescribesTheStreamItReceives) {
    // Requested while stopped, the recording must follow the stream that starts next, not the settings
    // of an earlier stream (or none at all before the first start).
    struct Case {
        const char* name;
        int32_t earlierCodec, earlierRes;  // -1: the camera has not streamed yet
    };
    const Case cases[] = {{"before the first start", -1, -1}, {"after an MJPEG 1280x720 stream", 0, 1}};
    for (const auto& c : cases) {
        void* h = openCamera("g2", 0);
        if (c.earlierCodec >= 0) {
            ASSERT_EQ(Ostrel_put(h, OSTREL_CODEC, c.earlierCodec), OSTREL_S_OK);
            ASSERT_EQ(Ostrel_put(h, OSTREL_RES, c.earlierRes), OSTREL_S_OK);
            ASSERT_EQ(Ostrel_start(h, nullptr, ignoreFrame, nullptr), OSTREL_S_OK);
            pullFrames(h, 1);
            ASSERT_EQ(Ostrel_stop(h), OSTREL_S_OK);
        }
        const std::string file = path(std::string("next") + std::to_string(c.earlierCodec) + ".mp4");
        ASSERT_EQ(Ostrel_record(h, file.c_str()), OSTREL_S_OK) << c.name;
        ASSERT_EQ(Ostrel_put(h, OSTREL_CODEC, 1), OSTREL_S_OK);  // H.264
        ASSERT_EQ(Ostrel_put(h, OSTREL_RES, 2), OSTREL_S_OK);    // 640x480
        ASSERT_EQ(Ostrel_start(h, nullptr, ignoreFrame, nullptr), OSTREL_S_OK);
        pullFrames(h, 50);  // past the next key frame, 30 frames apart
        EXPECT_EQ(Ostrel_record(h, nullptr), OSTREL_S_OK) << c.name;
        Ostrel_close(h);
        Testbed::instance().unplugAll();
        const FileInfo info = readBack(file);
        ASSERT_TRUE(info.opened) << c.name;
        EXPECT_EQ(info.codec, AV_CODEC_ID_H264) << c.name;
        EXPECT_EQ(info.width, 640) << c.name;
        EXPECT_EQ(info.height, 480) << c.name;
        EXPECT_GE(info.ptsMs.size(), 3u) << c.name;
    }
}

TEST_F(Recording, AviCarriesTheFrameRateAndCount) {
    // AVI has no time per packet: a millisecond time base made readers see 1000 frames/s and one frame
    // per millisecond.
    void* h = openCamera("g2:fps=25", 0);
    ASSERT_EQ(Ostrel_start(h, nullptr, ignoreFrame, nullptr), OSTREL_S_OK);
    const std::string file = path("rate.avi");
    ASSERT_EQ(Ostrel_record(h, file.c_str()), OSTREL_S_OK);
    pullFrames(h, 25);
    EXPECT_EQ(Ostrel_record(h, nullptr), OSTREL_S_OK);
    Ostrel_close(h);
    const FileInfo info = readBack(file);
    ASSERT_TRUE(info.opened);
    EXPECT_DOUBLE_EQ(info.frameRate, 25.0);
    ASSERT_GE(info.ptsMs.size(), 10u);
    // One frame per period of 40 ms up to the last payload; a period a payload missed holds an empty frame.
    EXPECT_EQ(info.frameCount, info.ptsMs.back() / 40 + 1);
    EXPECT_GE(info.frameCount, static_cast<int64_t>(info.ptsMs.size()));
    for (std::size_t i = 1; i < info.ptsMs.size(); ++i) {
        EXPECT_EQ(info.ptsMs[i] % 40, 0) << i;
        EXPECT_GT(info.ptsMs[i], info.ptsMs[i - 1]) << i;
    }
}

TEST_F(Recording, UnplugWhileStreamingAndRecording) {
    auto& camera = Testbed::instance().plug("g2");
    void* h = Ostrel_open(nullptr);
    ASSERT_NE(h, nullptr);
    Ostrel_put(h, OSTREL_NOWAIT, 1);
    std::atomic<int> frames{0};
    ASSERT_EQ(Ostrel_start(h, nullptr, [](uint32_t, void* c) { ++*static_cast<std::atomic<int>*>(c); }, &frames),
              OSTREL_S_OK);
    const std::string file = path("unplugged.mkv");
    ASSERT_EQ(Ostrel_record(h, file.c_str()), OSTREL_S_OK);
    waitUntilRecorded(h, file, 3);
    Testbed::instance().unplug(camera);
    // The library learns of the unplug from its USB events: however long that takes, it must come.
    int32_t v = 0;
    OstrelResult got = OSTREL_S_OK;
    for (const auto limit = std::chrono::steady_clock::now() + 60s;
         (got = Ostrel_get(h, OSTREL_HFLIP, &v)) != OSTREL_E_NOT_FOUND && std::chrono::steady_clock::now() < limit;)
        std::this_thread::sleep_for(20ms);
    EXPECT_EQ(got, OSTREL_E_NOT_FOUND);
    const auto begin = std::chrono::steady_clock::now();
    EXPECT_EQ(Ostrel_stop(h), OSTREL_S_OK);
    Ostrel_close(h);
    EXPECT_LT(std::chrono::steady_clock::now() - begin, 5s) << "stop and close must not hang";
    const FileInfo info = readBack(file);
    EXPECT_TRUE(info.opened) << "the recording is finished and playable";
    EXPECT_GE(info.ptsMs.size(), 3u);
}

namespace {

int32_t figure(void* h, uint32_t id) {
    int32_t v = -1;
    EXPECT_EQ(Ostrel_get(h, id, &v), OSTREL_S_OK);
    return v;
}

// Waits up to a minute for a condition: a loaded machine or an emulator may run far below the camera's rate.
bool waitFor(const std::function<bool()>& condition) {
    const auto limit = std::chrono::steady_clock::now() + 60s;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > limit) return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

// The first packet of a file decoded on its own: a recording must start with a picture of its stream.
struct FirstPicture {
    bool decoded = false;
    int width = 0, height = 0;
};

FirstPicture decodeFirstPacket(const std::string& path) {
    FirstPicture result;
    AVFormatContext* ctx = nullptr;
    if (avformat_open_input(&ctx, path.c_str(), nullptr, nullptr) < 0) return result;
    AVPacket* pkt = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    const AVCodecParameters* par = ctx->streams[0]->codecpar;
    const AVCodec* codec = avcodec_find_decoder(par->codec_id);
    AVCodecContext* dec = avcodec_alloc_context3(codec);
    AVDictionary* strict = nullptr;
    av_dict_set(&strict, "err_detect", "explode", 0);
    if (avformat_find_stream_info(ctx, nullptr) >= 0 && avcodec_parameters_to_context(dec, par) >= 0 &&
        avcodec_open2(dec, codec, &strict) >= 0 && av_read_frame(ctx, pkt) >= 0 && avcodec_send_packet(dec, pkt) >= 0 &&
        avcodec_send_packet(dec, nullptr) >= 0 && avcodec_receive_frame(dec, frame) >= 0 &&
        !(frame->decode_error_flags)) {
        result.decoded = true;
        result.width = frame->width;
        result.height = frame->height;
    }
    av_dict_free(&strict);
    avcodec_free_context(&dec);
    av_frame_free(&frame);
    av_packet_free(&pkt);
    avformat_close_input(&ctx);
    return result;
}

}  // namespace

TEST_F(Recording, FirstFrameIsOfTheNewStreamAfterARestart) {
    // The camera is stopped (or the handle closed) in the middle of a frame of one stream, and a recording
    // asked for while stopped starts with the next stream of another codec or size: none of the old
    // stream's payloads may begin the file.
    struct Case {
        const char* name;
        uint32_t oldCodec, oldRes, newCodec;  // codecs 0 MJPEG, 1 H.264; sizes 0 1920x1080, 2 640x480
        bool reopen;
        AVCodecID want;
    };
    const Case cases[] = {
        {"H.264 1920x1080, then MJPEG 640x480 after stop", 1, 0, 0, false, AV_CODEC_ID_MJPEG},
        {"MJPEG 1920x1080, then MJPEG 640x480 after close", 0, 0, 0, true, AV_CODEC_ID_MJPEG},
        {"MJPEG 1920x1080, then H.264 640x480 after stop", 0, 0, 1, false, AV_CODEC_ID_H264},
    };
    for (const auto& c : cases) {
        void* h = openCamera("g2", c.oldCodec);
        ASSERT_EQ(Ostrel_put(h, OSTREL_RES, static_cast<int32_t>(c.oldRes)), OSTREL_S_OK);
        ASSERT_EQ(Ostrel_start(h, nullptr, ignoreFrame, nullptr), OSTREL_S_OK) << c.name;
        pullFrames(h, 3);
        if (c.reopen) {
            Ostrel_close(h);
            h = Ostrel_open(nullptr);
            ASSERT_NE(h, nullptr) << c.name;
            Ostrel_put(h, OSTREL_NOWAIT, 1);
        } else {
            ASSERT_EQ(Ostrel_stop(h), OSTREL_S_OK) << c.name;
        }
        ASSERT_EQ(Ostrel_put(h, OSTREL_CODEC, static_cast<int32_t>(c.newCodec)), OSTREL_S_OK);
        ASSERT_EQ(Ostrel_put(h, OSTREL_RES, 2), OSTREL_S_OK);
        const std::string file = path("restart.mkv");
        ASSERT_EQ(Ostrel_record(h, file.c_str()), OSTREL_S_OK) << c.name;
        ASSERT_EQ(Ostrel_start(h, nullptr, ignoreFrame, nullptr), OSTREL_S_OK) << c.name;
        EXPECT_TRUE(waitFor([&] { return figure(h, OSTREL_RECORDED) >= 3; })) << c.name;
        EXPECT_EQ(Ostrel_record(h, nullptr), OSTREL_S_OK) << c.name;
        Ostrel_close(h);
        Testbed::instance().unplugAll();
        const FileInfo info = readBack(file);
        ASSERT_TRUE(info.opened) << c.name;
        EXPECT_EQ(info.codec, c.want) << c.name;
        EXPECT_TRUE(info.firstIsKey) << c.name;
        const FirstPicture first = decodeFirstPacket(file);
        EXPECT_TRUE(first.decoded) << c.name;
        EXPECT_EQ(first.width, 640) << c.name;
        EXPECT_EQ(first.height, 480) << c.name;
        fs::remove(file);
    }
}

TEST_F(Recording, SlowStorageIsBufferedAndWhatDoesNotFitIsCounted) {
    // The file is a FIFO; its reader copies what it reads into a plain file that is then read back. A
    // reader that stops for a second's worth of payloads loses nothing; one that stays slower than the
    // stream makes the recording leave payloads out, counted, and the copy still plays.
    struct Case {
        const char* name;
        bool slowForGood;
    };
    const Case cases[] = {{"reader pauses for a second", false}, {"reader is permanently too slow", true}};
    for (const auto& c : cases) {
        void* h = openCamera("g2", 0);  // MJPEG 640x480, about 9 kB a payload at 30 frames/s
        const std::string fifo = path("pipe.mkv"), copy = path("copy.mkv");
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
        // Opened before the recording opens its end, without waiting for it: a blocking open of a FIFO
        // would hold up umockdev, and with it the camera, until the other end came.
        const int in = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
        ASSERT_GE(in, 0);
        fcntl(in, F_SETFL, 0);
        std::atomic<bool> fast{false}, ended{false};
        std::thread reader([&] {
            std::ofstream out(copy, std::ios::binary);
            std::vector<char> chunk(65536);
            // Reads nothing for the first second's worth of payloads, as a stalled card would, unless slow.
            if (!c.slowForGood) waitFor([&] { return figure(h, OSTREL_RECORDED) >= 30; });
            for (;;) {
                const bool slow = !fast.load();
                if (slow) std::this_thread::sleep_for(20ms);
                const ssize_t n = read(in, chunk.data(), slow ? 1024 : chunk.size());  // 50 kB/s while slow
                if (n < 0) break;
                if (n == 0) {  // no writer: not yet, or the recording ended
                    if (ended) break;
                    std::this_thread::sleep_for(5ms);
                    continue;
                }
                out.write(chunk.data(), n);
            }
            close(in);
        });
        ASSERT_EQ(Ostrel_record(h, fifo.c_str()), OSTREL_S_OK) << c.name;
        ASSERT_EQ(Ostrel_start(h, nullptr, ignoreFrame, nullptr), OSTREL_S_OK) << c.name;
        if (c.slowForGood) {
            EXPECT_TRUE(waitFor([&] { return figure(h, OSTREL_UNRECORDED) > 0; })) << c.name;
            fast = true;
        } else {
            fast = true;  // after its pause the reader reads at full speed
            EXPECT_TRUE(waitFor([&] { return figure(h, OSTREL_RECORDED) >= 60; })) << c.name;
        }
        EXPECT_EQ(Ostrel_record(h, nullptr), OSTREL_S_OK) << c.name;
        ended = true;
        reader.join();
        const int32_t recorded = figure(h, OSTREL_RECORDED), unrecorded = figure(h, OSTREL_UNRECORDED);
        Ostrel_close(h);
        Testbed::instance().unplugAll();
        const FileInfo info = readBack(copy);
        ASSERT_TRUE(info.opened) << c.name;
        EXPECT_EQ(info.codec, AV_CODEC_ID_MJPEG) << c.name;
        // Every payload taken reached the file, in order, from time 0.
        EXPECT_EQ(static_cast<int32_t>(info.ptsMs.size()), recorded) << c.name;
        ASSERT_FALSE(info.ptsMs.empty()) << c.name;
        EXPECT_EQ(info.ptsMs.front(), 0) << c.name;
        for (std::size_t i = 1; i < info.ptsMs.size(); ++i) EXPECT_GT(info.ptsMs[i], info.ptsMs[i - 1]) << c.name << " " << i;
        if (c.slowForGood) {
            EXPECT_GT(unrecorded, 0) << c.name;
        } else {
            EXPECT_EQ(unrecorded, 0) << c.name;
            EXPECT_GE(recorded, 60) << c.name;
        }
        fs::remove(fifo);
        fs::remove(copy);
    }
}
