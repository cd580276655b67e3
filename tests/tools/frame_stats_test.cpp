// Frame counting of the status line: rates and dropped frames read off delivery times.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "frame_stats.h"

using cli::FrameStats;

namespace {

// Deliveries at a steady interval, with the listed frame numbers missing and a jitter pattern.
std::vector<double> deliveries(int count, double interval, std::vector<int> missing = {},
                               std::vector<double> jitter = {0}) {
    std::vector<double> times;
    for (int n = 0; n < count; ++n) {
        if (std::find(missing.begin(), missing.end(), n) != missing.end()) continue;
        times.push_back(n * interval + jitter[n % jitter.size()] * interval);
    }
    return times;
}

}  // namespace

TEST(FrameStats, CountsDroppedFramesFromDeliveryGaps) {
    struct Case {
        const char* name;
        std::vector<double> times;
        std::uint64_t frames;
        std::uint64_t dropped;
    };
    const Case cases[] = {
        {"steady", deliveries(60, 1.0 / 30), 60, 0},
        {"one lost", deliveries(60, 1.0 / 30, {30}), 59, 1},
        {"three in a row lost", deliveries(60, 1.0 / 30, {30, 31, 32}), 57, 3},
        {"two separate losses", deliveries(90, 0.040, {20, 70}), 88, 2},
        {"jitter of a sixth of an interval is no loss", deliveries(60, 1.0 / 30, {}, {0, 0.15, -0.15, 0.05}), 60, 0},
        {"a slow start is no loss", [] {
             auto t = deliveries(30, 0.1);
             for (auto& v : t) v += 0.5;  // the first delivery comes late; later ones are steady
             t.insert(t.begin(), 0.0);
             return t;
         }(), 31, 0},
        {"the rate is learnt, not assumed", deliveries(40, 0.2, {20}), 39, 1},
    };
    for (const auto& c : cases) {
        FrameStats stats;
        for (double t : c.times) stats.addFrame(t);
        EXPECT_EQ(stats.frames(), c.frames) << c.name;
        EXPECT_EQ(stats.dropped(), c.dropped) << c.name;
    }
}

TEST(FrameStats, Rates) {
    FrameStats stats;
    EXPECT_EQ(stats.recentRate(0), 0);
    EXPECT_EQ(stats.averageRate(), 0);
    stats.addFrame(0.0);
    EXPECT_EQ(stats.averageRate(), 0);  // one frame says nothing about a rate
    for (double t : deliveries(90, 1.0 / 30)) if (t > 0) stats.addFrame(t);
    EXPECT_NEAR(stats.averageRate(), 30, 0.01);
    EXPECT_NEAR(stats.recentRate(89.0 / 30), 30, 0.5);
    // After a stall the recent rate falls to zero; the average keeps the history.
    EXPECT_EQ(stats.recentRate(89.0 / 30 + 2), 0);
    EXPECT_DOUBLE_EQ(stats.lastFrameTime(), 89.0 / 30);
    EXPECT_NEAR(stats.averageRate(), 30, 0.01);
}

TEST(FrameStats, StatusAndSummaryLines) {
    EXPECT_EQ(cli::statusLine(120, 29.94, 2), "frames 120  29.9 frames/s  dropped 2");
    EXPECT_EQ(cli::summaryLine(90, 3.0, 30.0, 0), "90 frames in 3.00 s, 30.0 frames/s, 0 dropped");
}
