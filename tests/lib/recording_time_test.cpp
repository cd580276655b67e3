// Timestamps a recording counts from the frame rate when the camera gives no capture times: lost
// payloads took their frame periods, so what follows them must come that much later.
#include <gtest/gtest.h>

extern "C" {
#include <libavformat/avformat.h>
}

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "frame_layout.h"
#include "ostrel_device.h"

using namespace ostrel;
namespace fs = std::filesystem;

namespace {

// A streaming MJPEG device without USB: the test hands it payloads as libuvc's thread would.
class CountedDevice : public Ostrel {
public:
    explicit CountedDevice(std::int32_t frameRate) : Ostrel("vid_a547&pid_0001") {
        fourcc_ = kFourccMjpg;
        width_ = 64;
        height_ = 48;
        frameRate_ = frameRate;
    }
    bool isOpen() const override { return true; }
    Result stop() override { return endRecording(); }
    Result start(void*, OstrelEventCallback, void*) override { return result::ok; }
    Result preview() override { return result::ok; }
    std::int64_t frameTime(const void*) override { return -1; }
    void payload(std::uint64_t lostBefore) {
        // Start marker, a baseline frame header of the stream's 64x48, end marker: enough to start a file.
        static const std::uint8_t jpeg[] = {0xFF, 0xD8, 0xFF, 0xC0, 0x00, 0x0B, 0x08, 0x00, 0x30, 0x00,
                                            0x40, 0x01, 0x01, 0x11, 0x00, 0xFF, 0xD9};
        recordPayload(jpeg, -1, lostBefore);
    }
};

std::vector<std::int64_t> packetTimesMs(const std::string& path) {
    std::vector<std::int64_t> times;
    AVFormatContext* ctx = nullptr;
    if (avformat_open_input(&ctx, path.c_str(), nullptr, nullptr) < 0) return times;
    AVPacket* pkt = av_packet_alloc();
    while (av_read_frame(ctx, pkt) >= 0) {
        times.push_back(av_rescale_q(pkt->pts, ctx->streams[pkt->stream_index]->time_base, AVRational{1, 1000}));
        av_packet_unref(pkt);
    }
    av_packet_free(&pkt);
    avformat_close_input(&ctx);
    return times;
}

}  // namespace

TEST(CountedTimestamps, MoveOnOverLostPayloads) {
    const struct {
        const char* name;
        std::vector<std::uint64_t> lostBefore;  // per payload handed over, in order
        std::vector<std::int64_t> wantMs;
    } cases[] = {
        {"nothing lost", {0, 0, 0, 0}, {0, 40, 80, 120}},
        {"two lost before the third", {0, 0, 2, 0}, {0, 40, 160, 200}},
        {"one lost twice", {0, 1, 0, 1}, {0, 80, 120, 200}},
        {"lost before the first recorded", {5, 0, 1}, {0, 40, 120}},
    };
    const fs::path dir = fs::temp_directory_path() / ("ostrel-counted-" + std::to_string(getpid()));
    fs::create_directories(dir);
    int n = 0;
    for (const auto& c : cases) {
        const std::string file = (dir / ("c" + std::to_string(n++) + ".mkv")).string();
        CountedDevice device(25);
        ASSERT_EQ(device.record(file.c_str()), result::ok) << c.name;
        for (const std::uint64_t lost : c.lostBefore) device.payload(lost);
        ASSERT_EQ(device.stop(), result::ok) << c.name;
        EXPECT_EQ(packetTimesMs(file), c.wantMs) << c.name;
    }
    fs::remove_all(dir);
}
