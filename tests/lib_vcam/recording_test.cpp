// Recording the compressed stream to files, read back with libavformat.
#include <gtest/gtest.h>

extern "C" {
#include <libavformat/avformat.h>
}

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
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
            ASSERT_EQ(Ostrel_record(h, file.c_str()), OSTREL_S_OK) << file;
            // The file appears with the first usable payload (an IDR comes every 30 frames); then a few more.
            const auto limit = std::chrono::steady_clock::now() + 5s;
            while (!fs::exists(file) && std::chrono::steady_clock::now() < limit) std::this_thread::sleep_for(20ms);
            std::this_thread::sleep_for(400ms);
            ASSERT_EQ(Ostrel_record(h, nullptr), OSTREL_S_OK) << file;
            if (f.id == AV_CODEC_ID_HEVC && (std::string(ext) == "asf" || std::string(ext) == "avi")) {
                // These containers have no tag for HEVC: a file would be unreadable, so none may remain.
                EXPECT_FALSE(fs::exists(file)) << file;
                continue;
            }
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
    std::this_thread::sleep_for(600ms);
    Ostrel_stop(h);  // also ends the recording
    const FileInfo info = readBack(file);
    ASSERT_GE(info.ptsMs.size(), 5u);
    for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(info.ptsMs[i], static_cast<int64_t>(40 * i)) << i;
    Ostrel_close(h);
}

TEST_F(Recording, MidGopStreamStartsAtTheFirstIdr) {
    void* h = openCamera("g2:midgop", 1);
    ASSERT_EQ(Ostrel_start(h, nullptr, ignoreFrame, nullptr), OSTREL_S_OK);
    const std::string file = path("midgop.mp4");
    ASSERT_EQ(Ostrel_record(h, file.c_str()), OSTREL_S_OK);
    std::this_thread::sleep_for(1500ms);
    Ostrel_record(h, nullptr);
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
    ASSERT_EQ(Ostrel_record(h, unknown.c_str()), OSTREL_S_OK) << "refused only when the first payload comes";
    std::this_thread::sleep_for(1500ms);
    Ostrel_record(h, nullptr);
    EXPECT_FALSE(fs::exists(unknown));

    const std::string early = path("early.mp4");
    ASSERT_EQ(Ostrel_record(h, early.c_str()), OSTREL_S_OK);
    Ostrel_record(h, nullptr);  // before any usable payload
    EXPECT_FALSE(fs::exists(early));

    const std::string first = path("first.mkv"), second = path("second.mkv");
    ASSERT_EQ(Ostrel_record(h, first.c_str()), OSTREL_S_OK);
    EXPECT_EQ(Ostrel_record(h, second.c_str()), OSTREL_E_BUSY);
    std::this_thread::sleep_for(1500ms);
    Ostrel_close(h);  // close finishes the recording
    EXPECT_TRUE(readBack(first).opened);
    EXPECT_FALSE(fs::exists(second));
}

TEST_F(Recording, WhatCannotBeWrittenIsNotRemoved) {
    // An existing entry that cannot be opened for writing was never ours to delete.
    const std::string taken = path("taken.mkv");
    fs::create_directory(taken);
    void* h = openCamera("g2", 0);
    ASSERT_EQ(Ostrel_start(h, nullptr, ignoreFrame, nullptr), OSTREL_S_OK);
    ASSERT_EQ(Ostrel_record(h, taken.c_str()), OSTREL_S_OK);
    std::this_thread::sleep_for(300ms);
    Ostrel_close(h);
    EXPECT_TRUE(fs::is_directory(taken));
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
    std::this_thread::sleep_for(700ms);
    Testbed::instance().unplug(camera);
    std::this_thread::sleep_for(200ms);
    int32_t v = 0;
    EXPECT_EQ(Ostrel_get(h, OSTREL_HFLIP, &v), OSTREL_E_NOT_FOUND);
    const auto begin = std::chrono::steady_clock::now();
    EXPECT_EQ(Ostrel_stop(h), OSTREL_S_OK);
    Ostrel_close(h);
    EXPECT_LT(std::chrono::steady_clock::now() - begin, 5s) << "stop and close must not hang";
    const FileInfo info = readBack(file);
    EXPECT_TRUE(info.opened) << "the recording is finished and playable";
    EXPECT_GE(info.ptsMs.size(), 3u);
}
