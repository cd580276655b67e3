// Counting of delivered frames for the status line of stream and record. Losses are not read off the
// timing (a stall of the application looks like a loss there): the library counts them itself.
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
    // Time of the latest delivery; 0 before the first.
    double lastFrameTime() const { return last_; }
    // Frames per second over about the last second before now; 0 until two frames came.
    double recentRate(double now) const;
    // Frames per second from the first frame to the last one.
    double averageRate() const;

private:
    std::uint64_t frames_ = 0;
    double first_ = 0;
    double last_ = 0;
    std::deque<double> recentTimes_;  // deliveries within the last second
};

// The library's figures: payloads received but not shown (skipped), and payloads the camera sent that
// never arrived (lost; missing from a recording too).
struct Losses {
    std::uint64_t skipped = 0;
    std::uint64_t lost = 0;
};

// "frames 120  29.9 frames/s  skipped 0  lost 0"
std::string statusLine(std::uint64_t frames, double rate, Losses losses);
// "120 frames in 4.00 s, 30.0 frames/s, 0 skipped, 0 lost"
std::string summaryLine(std::uint64_t frames, double seconds, double rate, Losses losses);

}  // namespace cli
