/*
 * Tests the frame helpers of the capture path: CFrameCount's counters and ring of timed entries,
 * FramePool's three buffers, NewestQueue, and the blinking region marker on a bottom-up 24-bit
 * picture. receiveFrame ties the pool and counter together: it decodes only into a free buffer,
 * counts only decoded frames and applies the negative. The window side calls advanceCurrent to
 * take a ready buffer, and only the following advance frees it again.
 */
#include "common/frame_buffers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>

namespace ostrel::win {
namespace {

// All 101 frames fall within 1000..1009 ms, so only the first opens a ring entry. counter1 and
// counter2 count every frame, while the entry keeps counter1 = 1 as it was when opened.
TEST(FrameCount, CloseFramesOnlyRaiseTheCounters) {
    CFrameCount count;
    count.countFrame(1000);
    for (std::uint32_t i = 0; i < 100; ++i) count.countFrame(1000 + i % 10);
    const auto s = count.frameCountSnapshot();
    EXPECT_EQ(s.firstFrameMs, 1000u);
    EXPECT_EQ(s.counter1, 101u);
    EXPECT_EQ(s.counter2, 101u);
    ASSERT_EQ(s.count, 1u);
    EXPECT_EQ(s.entries[0].timeMs, 1000u);
    EXPECT_EQ(s.entries[0].counter1, 1u);
}

// Frames 10 ms apart each open an entry; after 152 of them, the ring of kRingSize has lost only
// the first, at 10 ms.
TEST(FrameCount, RingKeepsTheNewest151) {
    CFrameCount count;
    for (std::uint32_t i = 1; i <= 152; ++i) count.countFrame(i * 10);
    auto s = count.frameCountSnapshot();
    ASSERT_EQ(s.count, CFrameCount::kRingSize);
    EXPECT_EQ(s.entries.front().timeMs, 20u) << "the 152nd entry replaced the first";
    EXPECT_EQ(s.entries.back().timeMs, 1520u);
    EXPECT_EQ(s.entries.back().counter1, 152u);
    // After 500 entries, the oldest one kept is the 350th (500-151+1), at 3500 ms.
    for (std::uint32_t i = 153; i <= 500; ++i) count.countFrame(i * 10);
    s = count.frameCountSnapshot();
    EXPECT_EQ(s.count, CFrameCount::kRingSize);
    EXPECT_EQ(s.entries.front().timeMs, 3500u);

    // Clearing resets the entries, both counters and the first-frame time together.
    count.clearFrameCount();
    s = count.frameCountSnapshot();
    EXPECT_EQ(s.count, 0u);
    EXPECT_EQ(s.counter1, 0u);
    EXPECT_EQ(s.firstFrameMs, 0u);
}

// The window thread reads while the streaming thread counts: every entry it sees is whole, and the
// entries stay in order.
TEST(FrameCount, ReadersSeeWholeEntries) {
    CFrameCount count;
    std::atomic<bool> done = false;
    // Entry i has timeMs = 10·i and equal counters, so a torn read would break one of the reader's
    // checks.
    std::thread writer([&] {
        for (std::uint32_t i = 1; i <= 20000; ++i) count.countFrame(i * 10);
        done = true;
    });
    int reads = 0;
    // Loops until the writer is done but reads at least once, so the checks run even if the writer
    // finishes first.
    while (!done || reads == 0) {
        std::uint32_t previous = 0;
        count.forEachEntry([&](const CFrameCount::Entry& e) {
            // A failing ASSERT only leaves that entry's callback; the failure is still recorded
            // for the test.
            ASSERT_EQ(e.timeMs, e.counter1 * 10);
            ASSERT_EQ(e.counter1, e.counter2);
            ASSERT_GT(e.timeMs, previous);
            previous = e.timeMs;
        });
        ++reads;
    }
    writer.join();
}

struct PoolFixture : ::testing::Test {
    static constexpr std::int32_t width = 641, height = 4;
    // 641·3 = 1923 picture bytes rounded up to a multiple of 4 gives 1924, leaving one padding
    // byte per row for the negative test.
    static constexpr std::size_t stride = (width * 3 + 3) & ~std::size_t{3};
    FramePool pool;
    CFrameCount count;
    int decodes = 0;
    // One frame's size is allocated, and the pool then reports three free buffers.
    void SetUp() override { pool.allocate(stride * height); }
    // Counts decodes and fills the whole buffer, padding included, with 0x0F so later checks can
    // tell changed bytes from untouched ones.
    FrameOutcome frame(std::uint32_t now, bool decodes_ = true, bool negative = false) {
        return receiveFrame(
            pool, count,
            [&](std::uint8_t* buffer) {
                ++decodes;
                std::memset(buffer, 0x0F, stride * height);
                // Returning false makes receiveFrame treat the payload as not decoded.
                return decodes_;
            },
            now, negative, width, height, stride);
    }
};

TEST_F(PoolFixture, NobodyConsumingDropsFramesWithoutDecoding) {
    EXPECT_EQ(pool.freeCount(), 3u);
    EXPECT_EQ(frame(10), FrameOutcome::ready);
    EXPECT_EQ(frame(20), FrameOutcome::ready);
    EXPECT_EQ(frame(30), FrameOutcome::ready);
    // With all three buffers ready and none taken, later frames are dropped before the decode
    // callback runs, and counter1 stays at 3.
    for (std::uint32_t t = 40; t < 140; t += 10) EXPECT_EQ(frame(t), FrameOutcome::dropped);
    EXPECT_EQ(decodes, 3);
    EXPECT_EQ(pool.readyCount(), 3u);
    EXPECT_EQ(count.frameCountSnapshot().counter1, 3u);

    // The window takes one: its buffer becomes current; the next one it takes frees the first.
    std::uint8_t* first = pool.advanceCurrent();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(first) % FramePool::kAlignment, 0u);
    EXPECT_EQ(frame(200), FrameOutcome::dropped);
    // The second advance releases the first buffer, leaving one free for frame 210.
    pool.advanceCurrent();
    EXPECT_EQ(pool.freeCount(), 1u);
    EXPECT_EQ(frame(210), FrameOutcome::ready);
}

TEST_F(PoolFixture, UndecodedPayloadGivesItsBufferBack) {
    // A failed decode returns its buffer to the free list and moves no counter.
    EXPECT_EQ(frame(10, false), FrameOutcome::notDecoded);
    EXPECT_EQ(pool.freeCount(), 3u);
    EXPECT_EQ(pool.readyCount(), 0u);
    EXPECT_EQ(count.frameCountSnapshot().counter1, 0u) << "no counter moves";
}

TEST_F(PoolFixture, NegativeInvertsThePictureBytesOnly) {
    // With the negative on, each of the 1923 picture bytes per row turns from 0x0F to 0xF0, while
    // byte 1923 keeps 0x0F.
    EXPECT_EQ(frame(10, true, true), FrameOutcome::ready);
    const std::uint8_t* picture = pool.advanceCurrent();
    for (std::int32_t y = 0; y < height; ++y) {
        const std::uint8_t* row = picture + y * stride;
        EXPECT_EQ(row[0], 0xF0);
        EXPECT_EQ(row[width * 3 - 1], 0xF0);
        EXPECT_EQ(row[width * 3], 0x0F) << "padding is left alone";
    }
}

TEST(NewestQueue, KeepsTheNewestFour) {
    // push returns what the queue lets go: nothing while fewer than four are held, the oldest when
    // a fifth arrives, and the pushed item itself while closed.
    NewestQueue<std::shared_ptr<int>> queue;
    std::vector<std::shared_ptr<int>> samples;
    for (int i = 0; i < 5; ++i) samples.push_back(std::make_shared<int>(i));
    for (int i = 0; i < 4; ++i) EXPECT_FALSE(queue.push(samples[i]));
    {
        // dropped lives only inside this block, so its reference is gone before use_count is
        // checked.
        auto dropped = queue.push(samples[4]);
        ASSERT_TRUE(dropped);
        EXPECT_EQ(**dropped, 0);
    }
    EXPECT_EQ(samples[0].use_count(), 1) << "the oldest was released";
    EXPECT_EQ(queue.size(), 4u);
    for (int i = 1; i < 5; ++i) EXPECT_EQ(**queue.pop(), i);
    EXPECT_FALSE(queue.pop());
    // takeAll empties the queue and hands back its one element, leaving sample 0 with only the
    // vector's reference.
    queue.push(samples[0]);
    EXPECT_EQ(queue.takeAll().size(), 1u);
    EXPECT_EQ(samples[0].use_count(), 1);

    // Closed, it holds nothing: what it had and what comes later go straight back.
    queue.push(samples[1]);
    EXPECT_EQ(queue.close().size(), 1u);
    EXPECT_TRUE(queue.push(samples[2]));
    EXPECT_EQ(queue.size(), 0u);
    EXPECT_EQ(samples[2].use_count(), 1);
    // After open, pushes are stored again.
    queue.open();
    EXPECT_FALSE(queue.push(samples[2]));
    EXPECT_EQ(queue.size(), 1u);
}

TEST(RegionMarker, BlinksThreeFramesOfFour) {
    std::int32_t counter = 0;
    std::vector<bool> shown;
    // The counter advances once per call, and its value on entry decides: 0 hides the marker and 1
    // to 3 show it.
    for (int i = 0; i < 8; ++i) shown.push_back(markerShows(counter));
    EXPECT_EQ(shown, (std::vector<bool>{false, true, true, true, false, true, true, true}));
    // From INT32_MAX, which is 3 mod 4, the marker shows and the counter wraps to INT32_MIN.
    counter = INT32_MAX;
    EXPECT_TRUE(markerShows(counter)) << "INT32_MIN % 4 is 0";
    EXPECT_EQ(counter, INT32_MIN);
}

// Which picture pixels (x, y from the top) the marker inverted, on a bottom-up 24-bit picture.
std::vector<std::pair<int, int>> markedPixels(const MarkerRegion& region, bool flipH, bool flipV) {
    constexpr int width = 640, height = 480;
    constexpr std::size_t stride = width * 3;
    std::vector<std::uint8_t> picture(stride * height, 0);
    drawRegionMarker(picture.data(), width, height, stride, region, flipH, flipV);
    std::vector<std::pair<int, int>> corners;  // first and last marked pixel
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // Row y from the top sits at (height-1-y)·stride because the buffer is stored
            // bottom-up.
            const std::uint8_t* px = &picture[(height - 1 - y) * stride + x * 3];
            if (px[0] == 0xFF && px[1] == 0xFF && px[2] == 0xFF) {
                // Only the first and the latest white pixel are kept; every other pixel must still
                // be all zero.
                if (corners.size() < 2) corners.push_back({x, y});
                else corners[1] = {x, y};
            } else {
                EXPECT_TRUE(px[0] == 0 && px[1] == 0 && px[2] == 0) << x << "," << y;
            }
        }
    return corners;
}

TEST(RegionMarker, FollowsTheFlips) {
    using Pixels = std::vector<std::pair<int, int>>;
    const MarkerRegion region{100, 50, 200, 150};
    // The marked area runs from the first corner to one short of the second: 100..199 by 50..149.
    EXPECT_EQ(markedPixels(region, false, false), (Pixels{{100, 50}, {199, 149}}));
    // A horizontal flip mirrors x across the width: 640-200 = 440 to 640-100-1 = 539. A vertical
    // flip likewise gives 330..429.
    EXPECT_EQ(markedPixels(region, true, false), (Pixels{{440, 50}, {539, 149}}));
    EXPECT_EQ(markedPixels(region, false, true), (Pixels{{100, 330}, {199, 429}}));
    EXPECT_EQ(markedPixels(region, true, true), (Pixels{{440, 330}, {539, 429}}));
    EXPECT_EQ(markedPixels({200, 50, 100, 150}, false, false), Pixels{}) << "an empty span draws nothing";
    // The region 600..900 by 400..700 is cut at the picture's last pixel, 639 by 479.
    EXPECT_EQ(markedPixels({600, 400, 900, 700}, false, false), (Pixels{{600, 400}, {639, 479}}))
        << "kept inside the picture";
}

}  // namespace
}  // namespace ostrel::win
