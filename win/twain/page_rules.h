// The arithmetic and the decisions of the TWAIN source's control pages and small input dialogs, apart
// from Win32: the millimetre mapping of the focus pages, the parsing of typed values, the frame-rate
// figures of the status page and the texts of value labels (the exposure-time slider scale is core's,
// shared with the filter). The page and dialog classes are thin glue over these functions.
#pragma once

#include "core/exposure_scale.h"

#include <cstdint>
#include <optional>
#include <string>

namespace ostrel::twain {

// --- Exposure time: the cube-root slider shared with the filter's exposure page ----------------------
using ostrel::ExposureScale;

// --- Focus position and millimetres of the lens range ------------------------------------------------
struct FocusRanges {
    std::int32_t lowerUm = 0, upperUm = 0;  // register 37's range: the lens, in micrometres
    std::int32_t minimum = 0, maximum = 0;  // control 33's range: focus positions
};
// The micrometres a position stands for; below 5 µm either way counts as 0.
double micrometresOf(std::int32_t position, const FocusRanges& ranges);
// The position of a micrometre value typed by the user.
std::int32_t positionOfMicrometres(std::int32_t micrometres, const FocusRanges& ranges);

// Win32's MulDiv: a × b / c in 64 bits, rounded half away from zero; -1 when c is 0 or the result does
// not fit.
std::int32_t mulDiv(std::int32_t a, std::int32_t b, std::int32_t c);

// Sliders whose top (vertical) or left end shows the maximum.
inline std::int32_t invertedPosition(std::int32_t value, std::int32_t min, std::int32_t max) {
    return max + min - value;
}

// The keyboard repeat interval: the system's speed 0 … 31, or nothing when it cannot be read.
int repeatIntervalMs(std::optional<int> keyboardSpeed);

// --- Typed values of the four small dialogs -------------------------------------------------------------
enum class InputError { none, empty, invalid, outOfRange };

struct ParsedValue {
    InputError error = InputError::none;
    std::int32_t value = 0;
};

// The exposure time as the user typed it: a number, leading spaces allowed, its integer part in min … max.
ParsedValue parseExposureTime(const std::wstring& text, std::int32_t min, std::int32_t max);
// While typing: the arrows follow a text that is a whole number (leading spaces allowed) in range.
std::optional<std::int32_t> exposureArrowPosition(const std::wstring& text, std::int32_t min, std::int32_t max);
// Millimetres, spaces around allowed, as micrometres within lower … upper.
ParsedValue parseMillimetres(const std::wstring& text, std::int32_t lowerUm, std::int32_t upperUm);
// A raw focus position: a signed integer within min … max.
ParsedValue parsePosition(const std::wstring& text, std::int32_t min, std::int32_t max);
// A zoom factor such as 2.5, as tenths within min … max.
ParsedValue parseZoom(const std::wstring& text, std::int32_t min, std::int32_t max);

// The English message for a refusal; `exposure` picks the exposure dialog's own wording.
const wchar_t* inputErrorMessage(InputError error, bool exposure);

// The millimetre dialog starts with the button's text without its unit.
std::wstring withoutMillimetreUnit(const std::wstring& buttonText);

// --- Texts ---------------------------------------------------------------------------------------------
std::wstring formatText(const wchar_t* format, ...);
std::wstring millimetreText(double micrometres);       // "12.50mm"
std::wstring zoomText(std::int32_t tenths);            // "2.5X"
std::wstring codecText(std::uint32_t fourCc);          // "MJPG", or "RGB" for 0
std::wstring exposureRangeText(const std::wstring& translatedRange, std::int32_t min, std::int32_t max);

// --- Status page: frame rate from the frame-time ring ----------------------------------------------------
struct RingEntry {
    std::uint32_t timeMs;
    std::uint32_t total;
};
// Frames and milliseconds the rate is measured over; the rate is frames × 1000 / elapsed.
struct RateFigures {
    std::uint32_t frames = 0;
    std::uint32_t elapsedMs = 1;
    double rate() const { return frames * 1000.0 / elapsedMs; }
};
// `entries` oldest first, as the frame receiver keeps them.
RateFigures frameRate(const RingEntry* entries, std::size_t count, std::uint32_t total, std::uint32_t firstFrameMs,
                      std::uint32_t nowMs);

// --- Which controls a page enables ---------------------------------------------------------------------
// Exposure page: automatic exposure lets the camera choose time and gain, the user only the compensation.
struct ExposureEnabling {
    bool compensation, time, gain;
};
inline ExposureEnabling exposureEnabling(bool autoExposure) {
    return {autoExposure, !autoExposure, !autoExposure};
}

}  // namespace ostrel::twain
