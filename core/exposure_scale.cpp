#include "exposure_scale.h"

#include <algorithm>
#include <cmath>

namespace ostrel {

namespace {

double cubeRoot(double x) noexcept { return std::pow(x, 0.3333333333333333); }

}  // namespace

ExposureScale::ExposureScale(std::int32_t minMs, std::int32_t maxMs) noexcept
    : minMs_(minMs), maxMs_(maxMs), sliderMin_(minMs), scaled_(minMs >= 0 && maxMs > 0 && minMs <= maxMs) {
    if (!scaled_) {
        sliderMin_ = std::min(minMs, maxMs);
        maxMs_ = std::max(minMs, maxMs);
        return;
    }
    // The position whose cube is the minimum, one step up so that the lowest position is reachable.
    const double minUs = minMs * 1000.0;
    const double maxUs = maxMs * 1000.0;
    const double p0 = std::trunc(cubeRoot(minUs * (maxUs * maxUs)) / 1000.0 + 1.0);
    // A one-point range would put it above the maximum and turn the slider round.
    sliderMin_ = static_cast<std::int32_t>(std::min<double>(p0, maxMs));
}

std::int32_t ExposureScale::positionOf(std::int32_t timeMs) const noexcept {
    if (!scaled_) return std::clamp(timeMs, sliderMin_, maxMs_);
    if (timeMs <= 0) return sliderMin_;
    const double p = std::trunc(maxMs_ * cubeRoot(timeMs * 1000.0 / (maxMs_ * 1000.0)));
    return static_cast<std::int32_t>(std::clamp<double>(p, sliderMin_, maxMs_));
}

std::int64_t ExposureScale::microsecondsAt(std::int32_t position) const noexcept {
    if (!scaled_) return std::int64_t{std::clamp(position, sliderMin_, maxMs_)} * 1000;
    const std::int64_t minUs = std::int64_t{minMs_} * 1000;
    const std::int64_t maxUs = std::int64_t{maxMs_} * 1000;
    if (position <= sliderMin_) return minUs;
    if (position >= maxMs_) return maxUs;
    // Multiplied in this order, so every build rounds the same way.
    const double h = static_cast<double>(position) / maxMs_;
    const double us = std::trunc(h * h * maxMs_ * 1000.0 * h);
    return std::clamp(static_cast<std::int64_t>(us), minUs, maxUs);
}

}  // namespace ostrel
