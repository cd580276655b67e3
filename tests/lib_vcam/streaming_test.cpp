// Frames from virtual cameras through the real libuvc stream and FFmpeg, delivered by callback or pull.
#include <gtest/gtest.h>

#include <atomic>
#include <algorithm>
#include <chrono>
#include <memory>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "ostrel.h"
#include "payload/test_pattern.h"
#include "trace.h"
#include "usb/testbed.h"

using namespace std::chrono_literals;
using vcam::Testbed;

namespace {

constexpr uint32_t kMjpg = 0, kH264 = 1, kH265 = 2, kNv12 = 3, kYuy2 = 4;  // codec indices of g2
constexpr uint32_t k640x480 = 2;                                        // resolution index of g2

struct Counter {
    std::atomic<int> events{0};
};

void countEvent(uint32_t event, void* ctx) {
    if (event == OSTREL_EVENT_IMAGE) static_cast<Counter*>(ctx)->events++;
}

std::size_t strideOf(int width, int pixelFormat) { return ((width * ((pixelFormat & 1) ? 32 : 24) + 31) / 32) * 4; }

// A camera of these options, opened, with its stream settings chosen.
struct Stream {
    Stream(const char* spec, uint32_t codec, uint32_t res = k640x480, int pixelFormat = 0)
        : camera(Testbed::instance().plug(spec)), pixelFormat(pixelFormat) {
        // OSTREL_TEST_TRACE=1 shows the library's trace on stderr while debugging a test.
        if (std::getenv("OSTREL_TEST_TRACE")) ostrel::trace_detail::exchangeStream(stderr);
        handle = Ostrel_open(nullptr);
        EXPECT_NE(handle, nullptr);
        EXPECT_EQ(Ostrel_put(handle, OSTREL_CODEC, static_cast<int32_t>(codec)), OSTREL_S_OK);
        EXPECT_EQ(Ostrel_put(handle, OSTREL_RES, static_cast<int32_t>(res)), OSTREL_S_OK);
        EXPECT_EQ(Ostrel_put(handle, OSTREL_PIXFMT, pixelFormat), OSTREL_S_OK);
        Ostrel_get(handle, OSTREL_WIDTH + res, &width);
        Ostrel_get(handle, OSTREL_HEIGHT + res, &height);
        frame.assign(strideOf(width, pixelFormat) * static_cast<std::size_t>(height), 0);
    }
    ~Stream() { Ostrel_close(handle); }

    OstrelResult startCallback() { return Ostrel_start(handle, frame.data(), countEvent, &counter); }
    OstrelResult startPull() { return Ostrel_start(handle, nullptr, countEvent, &counter); }

    // The limits only end a stream that stopped; an emulated, sanitized or loaded build is slow.
    bool waitEvents(int n, std::chrono::milliseconds limit = 60s) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (counter.events < n && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(5ms);
        return counter.events >= n;
    }

    // Red, green, blue of picture pixel (x, y), read through the bottom-up layout.
    vcam::Rgb pixel(int x, int y) const {
        const std::size_t stride = strideOf(width, pixelFormat);
        const int bytes = (pixelFormat & 1) ? 4 : 3;
        const uint8_t* p = frame.data() + static_cast<std::size_t>(height - 1 - y) * stride + x * bytes;
        if (pixelFormat >= 2) return {p[0], p[1], p[2]};
        return {p[2], p[1], p[0]};
    }
    uint8_t alpha(int x, int y) const {
        return frame[static_cast<std::size_t>(height - 1 - y) * strideOf(width, pixelFormat) + x * 4 + 3];
    }

    vcam::VirtualCamera& camera;
    void* handle = nullptr;
    int pixelFormat;
    int32_t width = 0, height = 0;
    std::vector<uint8_t> frame;
    Counter counter;
};

// Lets the camera send n whole frames, however slow the build.
bool waitFramesSent(const vcam::VirtualCamera& camera, uint64_t n, std::chrono::milliseconds limit = 60s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (camera.framesSent() < n && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(10ms);
    return camera.framesSent() >= n;
}

::testing::AssertionResult near(vcam::Rgb got, vcam::Rgb want, int tolerance) {
    if (std::abs(got.r - want.r) <= tolerance && std::abs(got.g - want.g) <= tolerance &&
        std::abs(got.b - want.b) <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "got (" << int(got.r) << ", " << int(got.g) << ", " << int(got.b)
                                         << ") want (" << int(want.r) << ", " << int(want.g) << ", "
                                         << int(want.b) << ")";
}

// Bar centres in the top half and the ramp's ends and middle just below the middle row.
void expectPattern(const Stream& s, int tolerance, const std::string& what) {
    const int w = s.width, h = s.height;
    for (int bar = 0; bar < 8; ++bar) {
        const int x = (2 * bar + 1) * w / 16;
        EXPECT_TRUE(near(s.pixel(x, h / 4), vcam::kBarColours[bar], tolerance)) << what << " bar " << bar;
    }
    const int y = h / 2 + 4;
    for (int x : {2, w / 2, w - 3})
        EXPECT_TRUE(near(s.pixel(x, y), vcam::expectedPixel(x, y, w, h), tolerance)) << what << " ramp x " << x;
}

}  // namespace

TEST(Streaming, EveryFormatInBothDeliveryModes) {
    struct Case {
        const char* name;
        uint32_t codec;
        int tolerance;
    };
    const Case cases[] = {{"MJPG", kMjpg, 24}, {"H264", kH264, 24}, {"H265", kH265, 24}, {"NV12", kNv12, 8}};
    for (const auto& c : cases) {
        {
            Stream s("g2", c.codec);
            ASSERT_EQ(s.startCallback(), OSTREL_S_OK) << c.name;
            ASSERT_TRUE(s.waitEvents(3)) << c.name << " callback";
            Ostrel_stop(s.handle);
            expectPattern(s, c.tolerance, std::string(c.name) + " callback");
        }
        Testbed::instance().unplugAll();
        {
            Stream s("g2", c.codec);
            ASSERT_EQ(s.startPull(), OSTREL_S_OK) << c.name;
            ASSERT_TRUE(s.waitEvents(1)) << c.name << " pull";
            ASSERT_EQ(Ostrel_pull(s.handle, s.frame.data()), OSTREL_S_OK) << c.name;
            Ostrel_stop(s.handle);
            expectPattern(s, c.tolerance, std::string(c.name) + " pull");
        }
        Testbed::instance().unplugAll();
    }
}

TEST(Streaming, PixelFormatsByteOrderAndNegative) {
    for (int format = 0; format < 4; ++format) {
        for (bool negative : {false, true}) {
            struct UnplugAfter {
                ~UnplugAfter() { Testbed::instance().unplugAll(); }
            } unplugAfterClose;  // declared first: runs after the camera is closed
            Stream s("g2", kNv12, k640x480, format);
            Ostrel_put(s.handle, OSTREL_NEGATIVE, negative);
            ASSERT_EQ(s.startCallback(), OSTREL_S_OK);
            ASSERT_TRUE(s.waitEvents(2));
            Ostrel_stop(s.handle);
            const std::string what = "format " + std::to_string(format) + (negative ? " negative" : "");
            const vcam::Rgb red = vcam::kBarColours[5];
            const vcam::Rgb want = negative ? vcam::Rgb{uint8_t(255 - red.r), uint8_t(255 - red.g), uint8_t(255 - red.b)} : red;
            EXPECT_TRUE(near(s.pixel(11 * s.width / 16, s.height / 4), want, 8)) << what;
            if (format & 1) {
                EXPECT_EQ(s.alpha(3, 3), 255) << what;
            }
        }
    }
}

TEST(Streaming, OddWidthUsesPaddedRowsAndFillsTheLastColumn) {
    for (uint32_t codec : {kMjpg, kNv12}) {
        {
            Stream s("g2:width=641,height=480", codec, 0, 0);
            ASSERT_EQ(s.width, 641);
            ASSERT_EQ(strideOf(641, 0), 1924u);
            std::fill(s.frame.begin(), s.frame.end(), 0x55);  // stale bytes a conversion must overwrite
            ASSERT_EQ(s.startCallback(), OSTREL_S_OK);
            ASSERT_TRUE(s.waitEvents(2));
            Ostrel_stop(s.handle);
            const std::string what = "641 wide, codec " + std::to_string(codec);
            expectPattern(s, 24, what);
            const int last = s.width - 1, y = s.height / 2 + 4;
            EXPECT_TRUE(near(s.pixel(last, y), vcam::expectedPixel(last, y, s.width, s.height), 24)) << what;
            EXPECT_TRUE(near(s.pixel(last, s.height / 4), vcam::kBarColours[7], 24)) << what;
        }
        Testbed::instance().unplugAll();
    }
}

TEST(Streaming, FormatWithoutDecoderStartsButRaisesNoEvent) {
    Stream s("g2", kYuy2);
    ASSERT_EQ(s.startCallback(), OSTREL_S_OK);
    ASSERT_TRUE(waitFramesSent(s.camera, 4));
    std::this_thread::sleep_for(100ms);  // the last frame's conversion
    EXPECT_EQ(s.counter.events, 0);
}

TEST(Streaming, DamagedMidGopAndShortPayloadsRaiseNoEvent) {
    {
        Stream s("g2:damage=1", kMjpg);
        ASSERT_EQ(s.startCallback(), OSTREL_S_OK);
        ASSERT_TRUE(waitFramesSent(s.camera, 4));
        std::this_thread::sleep_for(100ms);
        EXPECT_EQ(s.counter.events, 0) << "every payload damaged";
    }
    Testbed::instance().unplugAll();
    {
        Stream s("g2:shortnv12", kNv12);
        ASSERT_EQ(s.startCallback(), OSTREL_S_OK);
        ASSERT_TRUE(waitFramesSent(s.camera, 4));
        std::this_thread::sleep_for(100ms);
        EXPECT_EQ(s.counter.events, 0) << "short NV12";
    }
    Testbed::instance().unplugAll();
    {
        Stream s("g2:midgop", kH264);
        ASSERT_EQ(s.startCallback(), OSTREL_S_OK);
        ASSERT_TRUE(s.waitEvents(1)) << "pictures resume at the next IDR";
        EXPECT_LT(static_cast<uint64_t>(s.counter.events), s.camera.framesSent()) << "payloads before the IDR show nothing";
    }
}

TEST(Lifecycle, StartStopRestartAndFrozenSettings) {
    Stream s("g2", kMjpg);
    EXPECT_EQ(Ostrel_start(s.handle, s.frame.data(), nullptr, nullptr), OSTREL_E_INVALIDARG);
    ASSERT_EQ(s.startCallback(), OSTREL_S_OK);
    EXPECT_EQ(s.startCallback(), OSTREL_E_UNEXPECTED);
    EXPECT_EQ(Ostrel_put(s.handle, OSTREL_PIXFMT, 1), OSTREL_E_UNEXPECTED);
    EXPECT_EQ(Ostrel_put(s.handle, OSTREL_RES, 0), OSTREL_E_UNEXPECTED);
    EXPECT_EQ(Ostrel_pull(s.handle, s.frame.data()), OSTREL_E_NOTIMPL) << "callback mode has nothing to pull";
    ASSERT_TRUE(s.waitEvents(2));
    EXPECT_EQ(Ostrel_stop(s.handle), OSTREL_S_OK);
    EXPECT_EQ(Ostrel_stop(s.handle), OSTREL_S_OK) << "stop when idle";
    EXPECT_EQ(Ostrel_put(s.handle, OSTREL_PIXFMT, 0), OSTREL_S_OK);
    const int before = s.counter.events;
    ASSERT_EQ(s.startCallback(), OSTREL_S_OK) << "restart after stop";
    ASSERT_TRUE(s.waitEvents(before + 2));
    Ostrel_stop(s.handle);
    EXPECT_EQ(Ostrel_pull(s.handle, s.frame.data()), OSTREL_E_NOTIMPL) << "not started";
}

TEST(PullMode, SecondPullWithoutNewFrameIsPending) {
    Stream s("g2:fps=2", kMjpg);  // half a second between frames: nothing new can arrive between the pulls
    ASSERT_EQ(s.startPull(), OSTREL_S_OK);
    EXPECT_EQ(Ostrel_pull(s.handle, nullptr), OSTREL_E_INVALIDARG);
    ASSERT_TRUE(s.waitEvents(1));
    EXPECT_EQ(Ostrel_pull(s.handle, s.frame.data()), OSTREL_S_OK);
    EXPECT_EQ(Ostrel_pull(s.handle, s.frame.data()), OSTREL_E_PENDING);
    expectPattern(s, 24, "pulled");
}

TEST(PullMode, StopReturnsWhileTheStreamThreadWaitsForAPull) {
    Stream s("g2", kMjpg);
    ASSERT_EQ(s.startPull(), OSTREL_S_OK);
    ASSERT_TRUE(s.waitEvents(1));
    std::this_thread::sleep_for(300ms);  // the frame thread now waits for a pull that never comes
    EXPECT_EQ(s.counter.events, 1) << "without no-wait the stream holds at the first unpulled frame";
    const auto begin = std::chrono::steady_clock::now();
    EXPECT_EQ(Ostrel_stop(s.handle), OSTREL_S_OK);
    EXPECT_LT(std::chrono::steady_clock::now() - begin, 5s) << "stop must not hang on the waiting thread";
}

TEST(PullMode, NoWaitDropsFramesForASlowReader) {
    Stream s("g2", kH264);
    Ostrel_put(s.handle, OSTREL_NOWAIT, 1);
    ASSERT_EQ(s.startPull(), OSTREL_S_OK);
    int pulls = 0;
    for (int i = 0; i < 4; ++i) {
        // Slow: the camera sends several frames between two pulls. Once a frame was converted for this
        // pull (its event), the pull must find it, however slowly the machine decodes.
        ASSERT_TRUE(waitFramesSent(s.camera, s.camera.framesSent() + 5));
        ASSERT_TRUE(s.waitEvents(i + 1));
        if (Ostrel_pull(s.handle, s.frame.data()) == OSTREL_S_OK) ++pulls;
    }
    Ostrel_stop(s.handle);
    EXPECT_EQ(pulls, 4) << "every slow pull finds a frame";
    EXPECT_LE(s.counter.events, pulls + 1) << "events only for frames converted into a pulled buffer";
    EXPECT_GT(s.camera.framesSent(), static_cast<uint64_t>(s.counter.events + 5));
    expectPattern(s, 24, "newest H.264 picture");
}

// An application may flip these while frames arrive (a preview's check box); the frame thread reads them
// for every frame. The ThreadSanitizer build (make tsan) checks that this is race-free.
TEST(PullMode, NegativeAndNoWaitChangeWhileStreaming) {
    Stream s("g2", kMjpg);
    ASSERT_EQ(s.startPull(), OSTREL_S_OK);
    // A frame pulled after one pull that follows the change was converted after the change.
    auto pullAfterChange = [&] {
        Ostrel_pull(s.handle, s.frame.data());
        const auto end = std::chrono::steady_clock::now() + 60s;
        while (std::chrono::steady_clock::now() < end) {
            if (Ostrel_pull(s.handle, s.frame.data()) == OSTREL_S_OK) return true;
            std::this_thread::sleep_for(5ms);
        }
        return false;
    };
    const vcam::Rgb red = vcam::kBarColours[5];
    const vcam::Rgb inverted{uint8_t(255 - red.r), uint8_t(255 - red.g), uint8_t(255 - red.b)};
    for (int noWait : {0, 1}) {
        for (int negative : {1, 0}) {
            const std::string what = "no-wait " + std::to_string(noWait) + ", negative " + std::to_string(negative);
            ASSERT_EQ(Ostrel_put(s.handle, OSTREL_NOWAIT, noWait), OSTREL_S_OK);
            ASSERT_EQ(Ostrel_put(s.handle, OSTREL_NEGATIVE, negative), OSTREL_S_OK);
            ASSERT_TRUE(pullAfterChange()) << what;
            EXPECT_TRUE(near(s.pixel(11 * s.width / 16, s.height / 4), negative ? inverted : red, 8)) << what;
        }
    }
    Ostrel_stop(s.handle);
}

// An application slower than the camera: every payload the camera sent is accounted for, as a
// picture delivered (an image event), a payload skipped or a payload lost; H.264/H.265 payloads passed
// over while the decoder waits for the next key picture are skipped ones too.
TEST(Streaming, EveryPayloadIsDeliveredSkippedOrLost) {
    enum class Mode { callback, pull, pullNoWait };
    const struct {
        uint32_t codec;
        Mode mode;
        const char* name;
    } cases[] = {
        {kH264, Mode::callback, "H.264, callback of 100 ms"},
        {kH265, Mode::callback, "H.265, callback of 100 ms"},
        {kH264, Mode::pull, "H.264, pulled every 150 ms"},
        {kH264, Mode::pullNoWait, "H.264, pulled every 150 ms without waiting"},
        {kMjpg, Mode::pullNoWait, "MJPEG, pulled every 150 ms without waiting"},
    };
    struct Slow {
        std::atomic<int> events{0};
        std::chrono::milliseconds perEvent{0};
        static void onEvent(uint32_t event, void* ctx) {
            auto* self = static_cast<Slow*>(ctx);
            if (event != OSTREL_EVENT_IMAGE) return;
            ++self->events;
            std::this_thread::sleep_for(self->perEvent);
        }
    };
    for (const auto& c : cases) {
        {
            Stream s("g2", c.codec);
            Slow app;
            app.perEvent = c.mode == Mode::callback ? 100ms : 0ms;
            ASSERT_EQ(Ostrel_put(s.handle, OSTREL_NOWAIT, c.mode == Mode::pullNoWait), OSTREL_S_OK);
            ASSERT_EQ(Ostrel_start(s.handle, c.mode == Mode::callback ? s.frame.data() : nullptr, &Slow::onEvent, &app),
                      OSTREL_S_OK)
                << c.name;
            std::atomic<bool> pulling{c.mode != Mode::callback};
            std::thread puller([&] {
                while (pulling) {
                    Ostrel_pull(s.handle, s.frame.data());
                    std::this_thread::sleep_for(150ms);
                }
            });
            // Long enough to pass a key picture (one every 30 payloads) after the first.
            const bool enough = waitFramesSent(s.camera, 60);
            pulling = false;
            puller.join();
            const auto sentBeforeStop = static_cast<int64_t>(s.camera.framesSent());
            Ostrel_stop(s.handle);
            ASSERT_TRUE(enough) << c.name;
            int32_t skipped = -1, lost = -1;
            ASSERT_EQ(Ostrel_get(s.handle, OSTREL_SKIPPED, &skipped), OSTREL_S_OK);
            ASSERT_EQ(Ostrel_get(s.handle, OSTREL_LOST, &lost), OSTREL_S_OK);
            const int64_t counted = app.events + int64_t{skipped} + lost;
            const auto sent = static_cast<int64_t>(s.camera.framesSent());
            // Payloads the camera sends while the stream stops never reach the library, and one or two
            // sent before may still be on their way.
            EXPECT_LE(counted, sent) << c.name;
            EXPECT_GE(counted, sentBeforeStop - 2) << c.name << ": " << app.events << " delivered, " << skipped
                                                   << " skipped, " << lost << " lost of " << sentBeforeStop
                                                   << " sent before stop";
            EXPECT_GT(skipped, 0) << c.name << ": the application was slower than the camera";
        }
        Testbed::instance().unplugAll();
    }
}

// A stream's first key picture may take a large part of a second to decode cold (2160p); the payloads
// that arrive meanwhile wait for it instead of being left out, which would show nothing until the
// next key picture. A first picture held for the callback stands in for the slow decoding.
TEST(Streaming, InterCodedStartShowsEverythingAfterASlowFirstPicture) {
    for (const uint32_t codec : {kH264, kH265}) {
        Stream s("g2", codec);
        struct App {
            const vcam::VirtualCamera* camera;
            uint64_t release;  // frames sent that end the hold on the first picture
            std::atomic<int> events{0};
        } app{&s.camera, s.camera.framesSent() + 20};
        auto onEvent = [](uint32_t event, void* ctx) {
            auto* a = static_cast<App*>(ctx);
            if (event != OSTREL_EVENT_IMAGE) return;
            if (a->events++ == 0) waitFramesSent(*a->camera, a->release);
        };
        ASSERT_EQ(Ostrel_start(s.handle, s.frame.data(), onEvent, &app), OSTREL_S_OK);
        const auto end = std::chrono::steady_clock::now() + 60s;
        while (app.events < 25 && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(5ms);
        int32_t skipped = -1;
        ASSERT_EQ(Ostrel_get(s.handle, OSTREL_SKIPPED, &skipped), OSTREL_S_OK);
        Ostrel_stop(s.handle);
        EXPECT_GE(app.events, 25) << codec;
        EXPECT_EQ(skipped, 0) << "codec " << codec << ": payloads left out while the first picture was held";
        Testbed::instance().unplugAll();
    }
}

// The first generation streams by default (its first size and format, MJPEG 1920x1080) and in its other
// MJPEG sizes, with the picture the camera sent.
TEST(Streaming, FirstGenerationCameraStreams) {
    for (const uint32_t res : {0u, 2u}) {
        {
            Stream s("g1", 0, res);
            ASSERT_EQ(s.startCallback(), OSTREL_S_OK) << "size " << res;
            EXPECT_TRUE(s.waitEvents(2)) << "size " << res;
            Ostrel_stop(s.handle);
            expectPattern(s, 24, "g1, size " + std::to_string(res));
        }
        Testbed::instance().unplugAll();
    }
}
