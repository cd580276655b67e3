/*
 * FrameStats counts deliveries and keeps the first and latest delivery times, plus a deque of
 * times from about the last second. addFrame feeds all three; recentRate reads the deque and
 * averageRate reads the count and the two times. statusLine and summaryLine only format figures
 * the caller passes in.
 */
#include "frame_stats.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace cli {

void FrameStats::addFrame(double t) {
    if (frames_ == 0) first_ = t;
    last_ = t;
    ++frames_;
    // Because t never decreases, the oldest time sits at the front, and trimming keeps times no
    // more than one second older than the newest. For example, frames at 0.0, 0.5 and 1.2 leave
    // 0.5 and 1.2.
    recentTimes_.push_back(t);
    while (!recentTimes_.empty() && recentTimes_.front() < t - 1.0) recentTimes_.pop_front();
}

double FrameStats::recentRate(double now) const {
    // Frames older than a second before now no longer describe the rate, e.g. after a stall.
    auto begin = std::find_if(recentTimes_.begin(), recentTimes_.end(), [&](double t) { return t >= now - 1.0; });
    const auto count = std::distance(begin, recentTimes_.end());
    if (count < 2) return 0;
    // count frames span count-1 intervals. For example, four frames from 2.0 to 2.9 give 3 / 0.9,
    // about 3.3 frames/s.
    const double span = recentTimes_.back() - *begin;
    return span > 0 ? static_cast<double>(count - 1) / span : 0;
}

double FrameStats::averageRate() const {
    const double span = last_ - first_;
    return frames_ >= 2 && span > 0 ? static_cast<double>(frames_ - 1) / span : 0;
}

std::string statusLine(std::uint64_t frames, double rate, Losses losses) {
    char text[128];
    std::snprintf(text, sizeof text, "frames %llu  %.1f frames/s  skipped %llu  lost %llu",
                  static_cast<unsigned long long>(frames), rate, static_cast<unsigned long long>(losses.skipped),
                  static_cast<unsigned long long>(losses.lost));
    return text;
}

std::string summaryLine(std::uint64_t frames, double seconds, double rate, Losses losses) {
    char text[160];
    std::snprintf(text, sizeof text, "%llu frames in %.2f s, %.1f frames/s, %llu skipped, %llu lost",
                  static_cast<unsigned long long>(frames), seconds, rate,
                  static_cast<unsigned long long>(losses.skipped), static_cast<unsigned long long>(losses.lost));
    return text;
}

}  // namespace cli
