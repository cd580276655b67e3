// Counting of delivered frames for the status line of stream and record. The library does not say
// when a frame was lost, so a loss is read off the timing: a gap of about k frame intervals between
// two deliveries counts as k-1 dropped frames, the interval being the median of the recent ones.
#pragma once

#include <cstdint>
#include <deque>
#include <string>

namespace cli {

class FrameStats {
public:
    // t: seconds since the stream started, non-decreasing.
    void addFrame(double t);

    std::uint64_t frames() const { return frames_; }
    std::uint64_t dropped() const { return dropped_; }
    // Time of the latest delivery; 0 before the first.
    double lastFrameTime() const { return last_; }
    // Frames per second over about the last second before now; 0 until two frames came.
    double recentRate(double now) const;
    // Frames per second from the first frame to the last one.
    double averageRate() const;

private:
    double nominalInterval() const;

    std::uint64_t frames_ = 0;
    std::uint64_t dropped_ = 0;
    double first_ = 0;
    double last_ = 0;
    std::deque<double> recentTimes_;      // deliveries within the last second
    std::deque<double> recentIntervals_;  // the last few intervals, for the median
};

// "frames 120  29.9 frames/s  dropped 0"
std::string statusLine(std::uint64_t frames, double rate, std::uint64_t dropped);
// "120 frames in 4.00 s, 30.0 frames/s, 0 dropped"
std::string summaryLine(std::uint64_t frames, double seconds, double rate, std::uint64_t dropped);

}  // namespace cli
