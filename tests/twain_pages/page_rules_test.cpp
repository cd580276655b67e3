/*
 * Checks the pure rules behind the camera dialog pages. These cover focus positions to micrometres
 * and back, Win32-style MulDiv rounding, inverted slider positions and key-repeat intervals, and
 * parsing typed exposure, millimetre, position and zoom values into an error kind or a value. They
 * also cover error messages and label texts, the frame rate shown from a ring of timestamped frame
 * totals, and which exposure controls auto exposure leaves enabled. Each test calls the helpers
 * directly with literal inputs; no window or device is involved.
 */
#include "twain/page_rules.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace ostrel::twain {
namespace {

// Copying by code unit is enough for the ASCII texts compared here.
std::string narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }

TEST(Focus, MillimetresOfAPosition) {
    // The first two fields are the lens range in micrometres and the last two the position range,
    // as the offset cases below show. Position 500 of 0..1000 maps linearly to 10000 µm, shown as
    // 10.00mm.
    const FocusRanges lens{0, 20000, 0, 1000};
    EXPECT_EQ(narrow(millimetreText(micrometresOf(500, lens))), "10.00mm");
    EXPECT_EQ(narrow(millimetreText(micrometresOf(0, lens))), "0.00mm");
    EXPECT_EQ(narrow(millimetreText(micrometresOf(1000, lens))), "20.00mm");
    // Under 5 µm either way is shown as zero, so no "-0.00mm" appears.
    EXPECT_EQ(micrometresOf(0, FocusRanges{-4, 20000, 0, 1000}), 0.0);
    EXPECT_EQ(narrow(millimetreText(micrometresOf(0, FocusRanges{-4, 20000, 0, 1000}))), "0.00mm");
    // A range that does not start at 0: its ends meet the lens range's ends.
    const FocusRanges offset{1000, 21000, 100, 1100};
    EXPECT_DOUBLE_EQ(micrometresOf(100, offset), 1000);
    EXPECT_DOUBLE_EQ(micrometresOf(1100, offset), 21000);
    // Position 600 is halfway through 100..1100, so it lands halfway through 1000..21000, at
    // 11000.
    EXPECT_DOUBLE_EQ(micrometresOf(600, offset), 11000);
    // A one-point position range does not divide by zero.
    EXPECT_DOUBLE_EQ(micrometresOf(7, FocusRanges{3000, 9000, 7, 7}), 3000);
}

TEST(Focus, MicrometresBackToAPosition) {
    const FocusRanges lens{0, 20000, 0, 1000};
    struct Case {
        std::int32_t um, position;
    };
    // The position is um × 1000 / 20000, rounded: 12500 gives 625, 10 gives 0.5 and so 1, and 9
    // gives 0.45 and so 0. Micrometres outside 0..20000 are limited to the position range's ends.
    for (const Case c : {Case{12500, 625}, Case{0, 0}, Case{-100, 0}, Case{20000, 1000}, Case{25000, 1000},
                         Case{10, 1} /* 0.5 rounds up */, Case{9, 0}}) {
        EXPECT_EQ(positionOfMicrometres(c.um, lens), c.position) << c.um << " µm";
    }
    // The way there and back meet, also for a range that does not start at 0.
    const FocusRanges offset{1000, 21000, 100, 1100};
    for (std::int32_t p = 100; p <= 1100; p += 7) {
        // Every seventh position from 100 to 1100 survives the trip to micrometres, cut to an
        // integer, and back.
        EXPECT_EQ(positionOfMicrometres(static_cast<std::int32_t>(micrometresOf(p, offset)), offset), p);
    }
    // Wide ranges do not overflow the multiplication.
    EXPECT_EQ(positionOfMicrometres(1000000000, FocusRanges{0, 2000000000, 0, 2000000000}), 1000000000);
    EXPECT_EQ(positionOfMicrometres(5, FocusRanges{5, 5, 0, 10}), 0) << "an empty lens range";
}

TEST(Focus, MulDivRoundsLikeWin32) {
    // 2.5 rounds away from zero for either sign, and two negative factors give a positive result.
    EXPECT_EQ(mulDiv(10, 1, 4), 3);  // 2.5 rounds away from zero
    EXPECT_EQ(mulDiv(-10, 1, 4), -3);
    EXPECT_EQ(mulDiv(10, -1, -4), 3);
    // A zero divisor and a result beyond the int32 range both give -1. max × 2 / 2 still works
    // because the product is kept wider until the division.
    EXPECT_EQ(mulDiv(7, 3, 0), -1);
    EXPECT_EQ(mulDiv(std::numeric_limits<std::int32_t>::max(), 2, 1), -1);
    EXPECT_EQ(mulDiv(std::numeric_limits<std::int32_t>::max(), 2, 2), std::numeric_limits<std::int32_t>::max());
}

TEST(Focus, SlidersShowTheMaximumAtTheirStartAndRepeatAtTheKeyboardRate) {
    // The inverted position is min + max − value: 10 + 100 − 25 = 85, so applying it twice gives
    // back the value.
    EXPECT_EQ(invertedPosition(0, 0, 1000), 1000);
    EXPECT_EQ(invertedPosition(25, 10, 100), 85);
    EXPECT_EQ(invertedPosition(invertedPosition(25, 10, 100), 10, 100), 25);
    // A repeat setting of 0 gives 400 ms and 31 gives 29 ms; no setting at all gives 250 ms.
    EXPECT_EQ(repeatIntervalMs(0), 400);
    EXPECT_EQ(repeatIntervalMs(31), 29);
    EXPECT_EQ(repeatIntervalMs(std::nullopt), 250);
}

struct InputCase {
    std::wstring text;
    InputError error;
    std::int32_t value;
};

// Runs one parser over cases sharing one range. The value is compared only when no error is
// expected, so a failed parse's value is left unchecked.
void expectParsed(ParsedValue (*parse)(const std::wstring&, std::int32_t, std::int32_t), std::int32_t min,
                  std::int32_t max, const std::vector<InputCase>& cases) {
    for (const InputCase& c : cases) {
        const ParsedValue parsed = parse(c.text, min, max);
        EXPECT_EQ(parsed.error, c.error) << '"' << narrow(c.text) << '"';
        if (c.error == InputError::none) {
            EXPECT_EQ(parsed.value, c.value) << '"' << narrow(c.text) << '"';
        }
    }
}

TEST(DialogInput, ExposureTime) {
    // Leading blanks are accepted, but trailing blanks and units are not. 1000.9 is cut to 1000,
    // and exponents are read, with huge ones out of range. inf and nan are invalid. An empty text
    // is its own error, while blanks alone are invalid.
    expectParsed(parseExposureTime, 1, 1000,
                 {{L" 250", InputError::none, 250},
                  {L"250ms", InputError::invalid, 0},
                  {L"1000.9", InputError::none, 1000},
                  {L"0.5", InputError::outOfRange, 0},
                  {L"", InputError::empty, 0},
                  {L"   ", InputError::invalid, 0},
                  {L"250 ", InputError::invalid, 0},
                  {L"1e2", InputError::none, 100},
                  {L"1e300", InputError::outOfRange, 0},
                  {L"-1e300", InputError::outOfRange, 0},
                  {L"inf", InputError::invalid, 0},
                  {L"nan", InputError::invalid, 0},
                  {L"1001", InputError::outOfRange, 0}});
    EXPECT_EQ(narrow(inputErrorMessage(InputError::empty, true)), "The exposure time must not be empty.");
    EXPECT_EQ(narrow(inputErrorMessage(InputError::invalid, true)), "The exposure time is invalid.");
    EXPECT_EQ(narrow(inputErrorMessage(InputError::outOfRange, true)), "The exposure time is out of range.");
    // While typing, the arrows follow only a text that is already a value in range.
    EXPECT_EQ(exposureArrowPosition(L"  42", 1, 1000), 42);
    EXPECT_EQ(exposureArrowPosition(L"42.7", 1, 1000), 42);
    EXPECT_EQ(exposureArrowPosition(L"42m", 1, 1000), std::nullopt);
    EXPECT_EQ(exposureArrowPosition(L"4200", 1, 1000), std::nullopt);
    EXPECT_EQ(exposureArrowPosition(L"", 1, 1000), std::nullopt);
}

TEST(DialogInput, Millimetres) {
    // Millimetres become micrometres (12.5 gives 12500) and are checked against 0..20000. Blanks
    // are accepted on both sides here, unlike for exposure, and an empty text counts as invalid,
    // not empty.
    expectParsed(parseMillimetres, 0, 20000,
                 {{L"12.5", InputError::none, 12500},
                  {L"  12.5\t", InputError::none, 12500},
                  {L"25", InputError::outOfRange, 0},
                  {L"-0.0004", InputError::none, 0} /* truncated toward zero */,
                  {L"-0.01", InputError::outOfRange, 0},
                  {L"12.5mm", InputError::invalid, 0},
                  {L"", InputError::invalid, 0},
                  {L"inf", InputError::invalid, 0}});
    EXPECT_EQ(narrow(millimetreText(12500)), "12.50mm");
    EXPECT_EQ(narrow(withoutMillimetreUnit(L"12.50mm")), "12.50");
    // Every "mm" is removed, not only a trailing one; in "mmm" the first pair goes and one m
    // remains.
    EXPECT_EQ(narrow(withoutMillimetreUnit(L"1mm2mm")), "12");
    EXPECT_EQ(narrow(withoutMillimetreUnit(L"mmm")), "m");
}

TEST(DialogInput, PositionAndZoom) {
    // Positions are whole numbers with an optional sign and blanks on either side. A lone sign or
    // an empty text is invalid, while a number too large for any integer is out of range.
    expectParsed(parsePosition, 0, 1000,
                 {{L"1200", InputError::outOfRange, 0},
                  {L"12a", InputError::invalid, 0},
                  {L"", InputError::invalid, 0},
                  {L"-", InputError::invalid, 0},
                  {L" 999 ", InputError::none, 999},
                  {L"-1", InputError::outOfRange, 0},
                  {L"+7", InputError::none, 7},
                  {L"99999999999999999999", InputError::outOfRange, 0}});
    expectParsed(parsePosition, -50, 50, {{L"-50", InputError::none, -50}});
    // The zoom is typed as a factor and held in tenths: 2.5 gives 25, and 10.09 is cut to 100. 0.5
    // gives 5, below the minimum of 10.
    expectParsed(parseZoom, 10, 100,
                 {{L"2.5", InputError::none, 25},
                  {L"0.5", InputError::outOfRange, 0},
                  {L" 10 ", InputError::none, 100},
                  {L"10.09", InputError::none, 100},
                  {L"2.5X", InputError::invalid, 0},
                  {L"nan", InputError::invalid, 0}});
    EXPECT_EQ(narrow(inputErrorMessage(InputError::invalid, false)), "The input value is invalid.");
    EXPECT_EQ(narrow(inputErrorMessage(InputError::outOfRange, false)), "The input value is out of range.");
}

TEST(Texts, ValueLabels) {
    // The tenths go back to a factor with one decimal and an X.
    EXPECT_EQ(narrow(zoomText(25)), "2.5X");
    EXPECT_EQ(narrow(zoomText(100)), "10.0X");
    // The lowest byte of a four-character code comes first in the text, and a zero code shows as
    // RGB.
    EXPECT_EQ(narrow(codecText('M' | 'P' << 8 | '4' << 16 | '2' << 24)), "MP42");
    EXPECT_EQ(narrow(codecText(0x47504A4D)), "MJPG");
    EXPECT_EQ(narrow(codecText(0)), "RGB");
    EXPECT_EQ(narrow(exposureRangeText(L"Range", 1, 1000)), "Range: [1, 1000] ms");
    // A translation holding a per-cent sign is text, not a conversion.
    EXPECT_EQ(narrow(exposureRangeText(L"%s%n%d", -3, 7)), "%s%n%d: [-3, 7] ms");
}

TEST(StatusCounters, FrameRateFromTheRing) {
    struct Case {
        const char* name;
        std::vector<RingEntry> ring;
        std::uint32_t total, first, now;
        std::uint32_t frames, elapsed;
        const char* shown;
    };
    // Each ring entry pairs a tick time with the frame total at that time. In the first case the
    // reference is the entry at 8400, 1600 ms before now. 120 − 90 = 30 frames have passed since,
    // plus one for the frame that began the interval, and 31 / 1.6 s shows as 19.4.
    const std::vector<Case> cases = {
        {"reference 1.6 s old, one more for the frame that began it", {{8400, 90}, {9900, 110}}, 120, 5000, 10000, 31,
         1600, "19.4"},
        {"the newest old-enough entry wins", {{7000, 10}, {8000, 60}, {8499, 89}, {9000, 100}}, 120, 5000, 10000, 32,
         1501, "21.3"},
        {"a slow stream does not get the extra frame", {{7000, 1}}, 3, 6000, 10000, 2, 3000, "0.7"},
        {"no entry old enough: since the first frame", {{9000, 10}}, 12, 8800, 10000, 12, 1200, "10.0"},
        {"no frame yet", {}, 0, 0, 10000, 0, 1, "0.0"},
        {"first frame just now", {{10000, 1}}, 1, 10000, 10000, 1, 1, "1000.0"},
        {"the clock wrapped", {{0xFFFFF000u, 50}}, 80, 0xFFFFE000u, 1000, 31, 5096, "6.1"},
    };
    // Elapsed time is at least 1 ms, so no frame shows 0.0, and a first frame at this very tick
    // shows 1000.0. Across the wrap the unsigned difference 1000 − 0xFFFFF000 is 5096, and 31
    // frames over it show as 6.1.
    for (const Case& c : cases) {
        const RateFigures f = frameRate(c.ring.data(), c.ring.size(), c.total, c.first, c.now);
        EXPECT_EQ(f.frames, c.frames) << c.name;
        EXPECT_EQ(f.elapsedMs, c.elapsed) << c.name;
        EXPECT_EQ(narrow(formatText(L"%.1f", f.rate())), c.shown) << c.name;
    }
}

TEST(Enabling, AutoExposureLeavesOnlyTheCompensation) {
    // With auto exposure only compensation stays enabled. Manual exposure enables time and gain
    // and disables compensation.
    EXPECT_TRUE(exposureEnabling(true).compensation);
    EXPECT_FALSE(exposureEnabling(true).time || exposureEnabling(true).gain);
    EXPECT_FALSE(exposureEnabling(false).compensation);
    EXPECT_TRUE(exposureEnabling(false).time && exposureEnabling(false).gain);
}

}  // namespace
}  // namespace ostrel::twain
