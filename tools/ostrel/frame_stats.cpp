#include "frame_stats.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace cli {

namespace {
constexpr std::size_t kIntervalWindow = 15;
// Fewer intervals than this say too little about the camera's rate to call anything a gap.
constexpr std::size_t kMinIntervals = 5;
}  // namespace

void FrameStats::addFrame(double t) {
    if (frames_ == 0) {
        first_ = t;
    } else {
        const double interval = t - last_;
        if (recentIntervals_.size() >= kMinIntervals) {
            const double nominal = nominalInterval();
            if (nominal > 0) {
                const auto intervals = static_cast<std::uint64_t>(std::llround(interval / nominal));
                if (intervals > 1) dropped_ += intervals - 1;
            }
        }
        recentIntervals_.push_back(interval);
        if (recentIntervals_.size() > kIntervalWindow) recentIntervals_.pop_front();
    }
    last_ = t;
    ++frames_;
    recentTimes_.push_back(t);
    while (!recentTimes_.empty() && recentTimes_.front() < t - 1.0) recentTimes_.pop_front();
}

double FrameStats::nominalInterval() const {
    std::vector<double> sorted(recentIntervals_.begin(), recentIntervals_.end());
    std::nth_element(sorted.begin(), sorted.begin() + sorted.size() / 2, sorted.end());
    return sorted[sorted.size() / 2];
}

double FrameStats::recentRate(double now) const {
    // Frames older than a second before now no longer describe the rate, e.g. after a stall.
    auto begin = std::find_if(recentTimes_.begin(), recentTimes_.end(), [&](double t) { return t >= now - 1.0; });
    const auto count = std::distance(begin, recentTimes_.end());
    if (count < 2) return 0;
    const double span = recentTimes_.back() - *begin;
    return span > 0 ? static_cast<double>(count - 1) / span : 0;
}

double FrameStats::averageRate() const {
    const double span = last_ - first_;
    return frames_ >= 2 && span > 0 ? static_cast<double>(frames_ - 1) / span : 0;
}

std::string statusLine(std::uint64_t frames, double rate, std::uint64_t dropped) {
    char text[96];
    std::snprintf(text, sizeof text, "frames %llu  %.1f frames/s  dropped %llu", static_cast<unsigned long long>(frames),
                  rate, static_cast<unsigned long long>(dropped));
    return text;
}

std::string summaryLine(std::uint64_t frames, double seconds, double rate, std::uint64_t dropped) {
    char text[128];
    std::snprintf(text, sizeof text, "%llu frames in %.2f s, %.1f frames/s, %llu dropped",
                  static_cast<unsigned long long>(frames), seconds, rate, static_cast<unsigned long long>(dropped));
    return text;
}

}  // namespace cli
