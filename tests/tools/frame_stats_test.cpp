// Frame counting of the status line: rates read off delivery times, the library's loss figures.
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
    EXPECT_EQ(cli::statusLine(120, 29.94, {2, 1}), "frames 120  29.9 frames/s  skipped 2  lost 1");
    EXPECT_EQ(cli::summaryLine(90, 3.0, 30.0, {}), "90 frames in 3.00 s, 30.0 frames/s, 0 skipped, 0 lost");
}
