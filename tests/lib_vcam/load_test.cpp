// A stream whose pictures cannot keep up: decoding or the application slower than the camera. The
// recording must still hold every payload the camera sent, the losses must be counted as they happen,
// and the bundled libuvc must keep completed frames for a busy callback instead of overwriting them.
#include <gtest/gtest.h>

extern "C" {
#include <libavformat/avformat.h>
}

#include <libuvc/libuvc.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "ostrel.h"
#include "payload/payload_source.h"
#include "trace.h"
#include "usb/testbed.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using vcam::Testbed;

namespace {

constexpr uint32_t kMjpg = 0, kH264 = 1;  // codec indices of g2
constexpr uint32_t k640x480 = 2;          // resolution index of g2

uint32_t fourccOf(uint32_t codec) { return codec == kMjpg ? 0x47504A4Du : 0x34363248u; }  // "MJPG", "H264"

std::vector<std::vector<uint8_t>> packetsOf(const std::string& path) {
    std::vector<std::vector<uint8_t>> packets;
    AVFormatContext* ctx = nullptr;
    if (avformat_open_input(&ctx, path.c_str(), nullptr, nullptr) < 0) return packets;
    AVPacket* pkt = av_packet_alloc();
    while (av_read_frame(ctx, pkt) >= 0) {
        packets.emplace_back(pkt->data, pkt->data + pkt->size);
        av_packet_unref(pkt);
    }
    av_packet_free(&pkt);
    avformat_close_input(&ctx);
    return packets;
}

// Where in the clip the first packet sits: the clip picture it carries.
std::optional<uint64_t> clipPosition(const vcam::PayloadSource& source, const std::vector<uint8_t>& packet) {
    for (uint64_t k = 0; k < source.clipLength(); ++k) {
        const auto frame = source.frame(k);
        if (frame.size() == packet.size() && std::equal(frame.begin(), frame.end(), packet.begin())) return k;
    }
    return std::nullopt;
}

// Waits until the camera has sent `frames` more frames: "slower than the camera" by the camera's own
// pace, which an emulated or loaded machine slows down as much as everything else. Gives up when told
// to, or after a limit that only a stopped stream reaches.
void waitForCamera(const vcam::VirtualCamera& camera, uint64_t frames, const std::atomic<bool>& stopping) {
    const uint64_t until = camera.framesSent() + frames;
    const auto limit = std::chrono::steady_clock::now() + 10s;
    while (camera.framesSent() < until && !stopping && std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(2ms);
}

// Takes three of the camera's frame periods per picture.
struct SlowApplication {
    explicit SlowApplication(const vcam::VirtualCamera& c) : camera(c) {}
    const vcam::VirtualCamera& camera;
    std::atomic<bool> stopping{false};
    std::atomic<int> pictures{0};
    static void onEvent(uint32_t event, void* ctx) {
        auto* self = static_cast<SlowApplication*>(ctx);
        if (event != OSTREL_EVENT_IMAGE) return;
        ++self->pictures;
        waitForCamera(self->camera, 3, self->stopping);
    }
};

bool waitUntil(const std::function<bool()>& condition) {
    const auto limit = std::chrono::steady_clock::now() + 120s;
    while (!condition() && std::chrono::steady_clock::now() < limit) std::this_thread::sleep_for(10ms);
    return condition();
}

class UnderLoad : public ::testing::Test {
protected:
    void SetUp() override {
        if (std::getenv("OSTREL_TEST_TRACE")) ostrel::trace_detail::exchangeStream(stderr);
        dir_ = fs::temp_directory_path() / ("ostrel-load-" + std::to_string(getpid()));
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    fs::path dir_;
};

}  // namespace

// The application takes three frame periods per picture, or in pull mode never pulls (so the picture
// thread waits for it). Every payload sent while the recording runs is in the
// file, in order, and the library reports the pictures it skipped rather than a loss.
TEST_F(UnderLoad, RecordingKeepsEveryPayloadWhilePicturesFallBehind) {
    const struct {
        uint32_t codec;
        bool pull;
        const char* file;  // containers that keep each payload's bytes as they came
        const char* name;
    } cases[] = {
        {kMjpg, false, "mjpeg.mkv", "MJPEG, slow callback"},
        {kH264, false, "h264.avi", "H.264, slow callback"},
        {kMjpg, true, "pull.mkv", "MJPEG, pull mode, nobody pulls"},
    };
    for (const auto& c : cases) {
        auto& camera = Testbed::instance().plug("g2");
        void* h = Ostrel_open(nullptr);
        ASSERT_NE(h, nullptr) << c.name;
        ASSERT_EQ(Ostrel_put(h, OSTREL_CODEC, static_cast<int32_t>(c.codec)), OSTREL_S_OK);
        ASSERT_EQ(Ostrel_put(h, OSTREL_RES, k640x480), OSTREL_S_OK);
        SlowApplication app(camera);
        std::vector<uint8_t> frame(640 * 3 * 480);
        ASSERT_EQ(Ostrel_start(h, c.pull ? nullptr : frame.data(), &SlowApplication::onEvent, &app), OSTREL_S_OK);
        ASSERT_TRUE(waitUntil([&] { return app.pictures > 0; })) << c.name << ": the stream never started";

        const std::string file = (dir_ / c.file).string();
        const uint64_t sentBefore = camera.framesSent();
        ASSERT_EQ(Ostrel_record(h, file.c_str()), OSTREL_S_OK);
        // 75 frames: two and a half seconds at the camera's pace, past an H.264 key picture.
        ASSERT_TRUE(waitUntil([&] { return camera.framesSent() >= sentBefore + 75; })) << c.name;
        ASSERT_EQ(Ostrel_record(h, nullptr), OSTREL_S_OK);
        const uint64_t sentDuring = camera.framesSent() - sentBefore;
        int32_t lost = -1, skipped = -1;
        EXPECT_EQ(Ostrel_get(h, OSTREL_LOST, &lost), OSTREL_S_OK);
        EXPECT_EQ(Ostrel_get(h, OSTREL_SKIPPED, &skipped), OSTREL_S_OK);
        app.stopping = true;
        Ostrel_stop(h);
        int32_t afterStop = -1;
        EXPECT_EQ(Ostrel_get(h, OSTREL_SKIPPED, &afterStop), OSTREL_S_OK);
        Ostrel_close(h);
        Testbed::instance().unplugAll();

        const vcam::PayloadSource source(fourccOf(c.codec), 640, 480, 30);
        const auto packets = packetsOf(file);
        ASSERT_FALSE(packets.empty()) << c.name;
        const auto first = clipPosition(source, packets.front());
        ASSERT_TRUE(first.has_value()) << c.name << ": the first packet is no payload of the camera";
        // Consecutive payloads of the clip, none missing between the first and the last.
        for (std::size_t i = 1; i < packets.size(); ++i) {
            const auto want = source.frame(*first + i);
            ASSERT_TRUE(packets[i].size() == want.size() && std::equal(want.begin(), want.end(), packets[i].begin()))
                << c.name << ": packet " << i << " is not the payload after packet " << i - 1;
        }
        // An H.264 recording begins at the first key picture after the request (one every 30 payloads);
        // a payload or two may still be on its way at either end.
        const uint64_t late = c.codec == kH264 ? 30 : 0;
        EXPECT_GE(packets.size() + late + 3, sentDuring) << c.name << ": " << packets.size() << " packets of "
                                                         << sentDuring << " sent";
        EXPECT_EQ(lost, 0) << c.name;
        EXPECT_GT(skipped, 0) << c.name << ": pictures fell behind, so payloads were left out of the preview";
        // Payloads still queued at stop are given up, and count too.
        EXPECT_GE(afterStop, skipped) << c.name << ": the figure stays readable after stop";
        if (!c.pull) {
            EXPECT_LT(static_cast<uint64_t>(app.pictures.load()), sentDuring / 2) << c.name;
        }
    }
}

// Straight on the bundled libuvc: a callback busier than the camera gets the completed frames in
// order, each whole, and where the held frames ran out a gap in the frame numbers says how many are
// missing. Nothing is overwritten while the callback reads it.
TEST_F(UnderLoad, BundledLibuvcHoldsCompletedFramesForABusyCallback) {
    auto& camera = Testbed::instance().plug("g2");
    uvc_context_t* ctx = nullptr;
    ASSERT_EQ(uvc_init(&ctx, nullptr), UVC_SUCCESS);
    uvc_device_t* dev = nullptr;
    ASSERT_EQ(uvc_find_device(ctx, &dev, 0, 0, nullptr), UVC_SUCCESS);
    uvc_device_handle_t* devh = nullptr;
    ASSERT_EQ(uvc_open(dev, &devh), UVC_SUCCESS);
    uvc_stream_ctrl_t ctrl{};
    ASSERT_EQ(uvc_get_stream_ctrl_format_size(devh, &ctrl, UVC_FRAME_FORMAT_MJPEG, 640, 480, 30), UVC_SUCCESS);

    struct Seen {
        explicit Seen(const vcam::VirtualCamera& c) : camera(c) {}
        const vcam::VirtualCamera& camera;
        std::atomic<bool> stopping{false};
        std::mutex lock;
        std::vector<uint32_t> sequence;
        std::vector<std::vector<uint8_t>> data;
        std::size_t count() {
            std::lock_guard guard(lock);
            return sequence.size();
        }
    } seen(camera);
    auto onFrame = [](uvc_frame_t* frame, void* user) {
        auto* s = static_cast<Seen*>(user);
        {
            std::lock_guard lock(s->lock);
            s->sequence.push_back(frame->sequence);
            s->data.emplace_back(static_cast<uint8_t*>(frame->data),
                                 static_cast<uint8_t*>(frame->data) + frame->data_bytes);
        }
        // Three frame intervals per frame: the held frames fill up, then frames are dropped.
        waitForCamera(s->camera, 3, s->stopping);
        // Read again after the wait: a buffer that libuvc reused meanwhile would differ now.
        std::lock_guard lock(s->lock);
        const auto& copy = s->data.back();
        EXPECT_TRUE(copy.size() == frame->data_bytes &&
                    std::equal(copy.begin(), copy.end(), static_cast<uint8_t*>(frame->data)))
            << "frame " << frame->sequence << " changed while the callback held it";
    };
    ASSERT_EQ(uvc_start_streaming(devh, &ctrl, onFrame, &seen, 0), UVC_SUCCESS);
    // 25 frames seen take 75 of the camera's: the held ones are used up long before.
    EXPECT_TRUE(waitUntil([&] { return seen.count() >= 25; }));
    seen.stopping = true;
    uvc_stop_streaming(devh);
    uvc_close(devh);
    uvc_unref_device(dev);
    uvc_exit(ctx);

    const vcam::PayloadSource source(fourccOf(kMjpg), 640, 480, 30);
    ASSERT_GE(seen.sequence.size(), 12u);
    const auto first = clipPosition(source, seen.data.front());
    ASSERT_TRUE(first.has_value());
    bool gap = false;
    for (std::size_t i = 0; i < seen.sequence.size(); ++i) {
        if (i > 0) {
            ASSERT_GT(seen.sequence[i], seen.sequence[i - 1]) << i;
            gap = gap || seen.sequence[i] > seen.sequence[i - 1] + 1;
        }
        // The payload is the camera's frame for its number: whole, and not another frame's.
        const auto want = source.frame(*first + seen.sequence[i] - seen.sequence.front());
        EXPECT_TRUE(seen.data[i].size() == want.size() && std::equal(want.begin(), want.end(), seen.data[i].begin()))
            << "frame " << seen.sequence[i];
    }
    // The first frames, up to what libuvc holds, come without a gap although the callback lags.
    for (std::size_t i = 1; i < 9; ++i) EXPECT_EQ(seen.sequence[i], seen.sequence[i - 1] + 1) << i;
    EXPECT_TRUE(gap) << "a callback three times slower than the camera cannot have seen every frame";
}
