// The exposure-time slider of the TWAIN source's and the filter's exposure pages: one scale for both,
// so the same camera range gives the same slider on either.
#pragma once

#include <cstdint>

namespace ostrel {

// Positions sliderMin() … sliderMax() on a cube-root scale of the camera's exposure range (control 17,
// milliseconds), so the short times a user mostly picks get most of the slider. Times between two
// positions are worked out in microseconds; the camera is written in whole milliseconds.
//
// The cube roots are pow(x, 0.3333333333333333): one fixed exponent, so positions come out the same
// on every machine and C library. Its exponent lies a hair below a third, which puts exact cubes just
// below their root for the lowest position (1 … 1000 ms starts at 100, not 101) and just above it for
// the positions of times (250 ms of 2000 shows at 1000, not 999).
//
// A range that cannot be scaled (maximum not positive, minimum negative or above the maximum) gives a
// plain slider over the range as read, turned the right way round, so a camera answering nonsense
// neither divides by zero nor reverses the slider. A one-point range is a slider of one position.
class ExposureScale {
public:
    ExposureScale(std::int32_t minMs, std::int32_t maxMs) noexcept;

    bool scaled() const noexcept { return scaled_; }
    std::int32_t sliderMin() const noexcept { return sliderMin_; }
    std::int32_t sliderMax() const noexcept { return maxMs_; }
    // Where a time is shown, held inside the slider.
    std::int32_t positionOf(std::int32_t timeMs) const noexcept;
    // The time a position stands for, in microseconds, held inside the range; the ends give the range's
    // own ends, whatever the cube would give there.
    std::int64_t microsecondsAt(std::int32_t position) const noexcept;
    // What a slider move writes to the camera: microsecondsAt in whole milliseconds.
    std::int32_t timeAt(std::int32_t position) const noexcept {
        return static_cast<std::int32_t>(microsecondsAt(position) / 1000);
    }

private:
    std::int32_t minMs_, maxMs_, sliderMin_;
    bool scaled_;
};

}  // namespace ostrel
