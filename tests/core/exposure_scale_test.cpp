// The exposure-time slider both Windows deliverables' exposure pages use.
#include "exposure_scale.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

using ostrel::ExposureScale;

namespace {

std::string rangeText(std::int32_t min, std::int32_t max) {
    return "range " + std::to_string(min) + " … " + std::to_string(max);
}

TEST(ExposureScale, SliderOverTheCameraRange) {
    struct Case {
        std::int32_t min, max;
        std::int32_t sliderMin;
    };
    // 1 … 1000: the cube root of 10^15 comes out just below 100,000, and the "+ 1" makes it 100 again.
    // 1 … 1: a one-point range is one position, not a slider turned round.
    for (const Case c : {Case{1, 1000, 100}, Case{10, 2000, 342}, Case{0, 33, 1}, Case{1, 1, 1}, Case{5, 5, 5}}) {
        const ExposureScale scale(c.min, c.max);
        EXPECT_TRUE(scale.scaled()) << rangeText(c.min, c.max);
        EXPECT_EQ(scale.sliderMin(), c.sliderMin) << rangeText(c.min, c.max);
        EXPECT_EQ(scale.sliderMax(), c.max) << rangeText(c.min, c.max);
    }
}

TEST(ExposureScale, PositionsAndTimes) {
    struct Case {
        std::int32_t min, max;
        std::int32_t position, timeMs;
    };
    // Position to time: the ends give the range's own ends; in between the time grows with the cube.
    const Case written[] = {
        {1, 1000, 500, 125},   {1, 1000, 100, 1},    {1, 1000, 1000, 1000}, {10, 2000, 342, 10},
        {10, 2000, 343, 10},   {10, 2000, 500, 31},  {10, 2000, 1000, 250}, {10, 2000, 1999, 1997},
        {10, 2000, 2000, 2000}, {10, 2000, 0, 10},   {10, 2000, 5000, 2000},
    };
    for (const Case c : written) {
        EXPECT_EQ(ExposureScale(c.min, c.max).timeAt(c.position), c.timeMs)
            << rangeText(c.min, c.max) << ", position " << c.position;
    }
    // Time to position: whole cubes land on their position, not one below; times outside the range at
    // the ends.
    const Case shown[] = {
        {1, 1000, 200, 8},      {1, 1000, 100, 0},      {1, 1000, 100, -7},     {1, 1000, 1000, 5000},
        {10, 2000, 1000, 250},  {10, 2000, 2000, 2000}, {10, 2000, 342, 10},    {10, 2000, 342, 1},
        {10, 2000, 2000, 99999}, {10, 2000, 1259, 500}, {10, 2000, 1260, 501},
    };
    for (const Case c : shown) {
        EXPECT_EQ(ExposureScale(c.min, c.max).positionOf(c.timeMs), c.position)
            << rangeText(c.min, c.max) << ", time " << c.timeMs;
    }
    EXPECT_EQ(ExposureScale(1, 1000).microsecondsAt(100), 1000);
    EXPECT_EQ(ExposureScale(1, 1000).microsecondsAt(1000), 1000000);
}

TEST(ExposureScale, EveryPositionGivesATimeInRangeAndComesBackNearby) {
    for (const auto& [min, max] :
         {std::pair{1, 1000}, std::pair{10, 2000}, std::pair{2, 15000}, std::pair{0, 33}, std::pair{1, 1},
          std::pair{1, 3600000}}) {
        const ExposureScale scale(min, max);
        std::int64_t previous = 0;
        for (std::int32_t p = scale.sliderMin(); p <= scale.sliderMax(); p += std::max(1, max / 997)) {
            SCOPED_TRACE(rangeText(min, max) + ", position " + std::to_string(p));
            const std::int64_t us = scale.microsecondsAt(p);
            ASSERT_GE(us, std::int64_t{min} * 1000);
            ASSERT_LE(us, std::int64_t{max} * 1000);
            ASSERT_GE(us, previous);  // a slider moved right never shortens the time
            previous = us;
            // Shown again, the time written puts the thumb where the user left it or just left of it
            // (its microseconds were cut), never past the next millisecond's position.
            const std::int32_t t = scale.timeAt(p);
            ASSERT_LE(scale.positionOf(t), p);
            if (t < max) ASSERT_GE(scale.positionOf(t + 1), p);
        }
    }
}

TEST(ExposureScale, RangesThatCannotBeScaledStayUsable) {
    // A camera answering nonsense must not divide by zero, take roots of negatives or turn the slider
    // round: the slider runs over the range as read.
    for (const auto& [min, max] : {std::pair{0, 0}, std::pair{50, 10}, std::pair{-5, -1}, std::pair{-5, 100}}) {
        SCOPED_TRACE(rangeText(min, max));
        const ExposureScale scale(min, max);
        EXPECT_FALSE(scale.scaled());
        EXPECT_EQ(scale.sliderMin(), std::min(min, max));
        EXPECT_EQ(scale.sliderMax(), std::max(min, max));
        EXPECT_EQ(scale.positionOf(scale.sliderMin()), scale.sliderMin());
        EXPECT_EQ(scale.positionOf(max + 1000), scale.sliderMax());
        EXPECT_EQ(scale.timeAt(scale.sliderMax()), scale.sliderMax());
        EXPECT_EQ(scale.timeAt(scale.sliderMin() - 1), scale.sliderMin());
    }
}

}  // namespace
