// The filter pages' arithmetic and decisions: reading what the user typed into the small input dialogs,
// the texts the pages show, the focus and zoom slider directions and the region editor's geometry (the
// exposure-time slider scale is core's, shared with the TWAIN source). Nothing here calls Windows; the
// page classes are thin glue over it.
#pragma once

#include "core/exposure_scale.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ostrel::win::pages {

// --- Exposure time --------------------------------------------------------------------------------------

// The exposure-time slider is core's, shared with the TWAIN source's exposure page.
using ostrel::ExposureScale;

// --- Typed input ---------------------------------------------------------------------------------------

enum class InputError { none, empty, invalid, outOfRange };

struct ParsedInput {
    InputError error = InputError::none;
    int value = 0;
};

// A decimal number and nothing else ("12", "-3", "12.7", ".5", "12."): no exponent, no hexadecimal, no
// "inf"; leading white space allowed (as the C library's readers allow it), trailing characters not.
std::optional<double> readDecimal(std::wstring_view text) noexcept;

// The exposure-time dialog: the integer part of a decimal number of milliseconds in [minMs, maxMs].
ParsedInput parseExposureTime(std::wstring_view text, int minMs, int maxMs) noexcept;
// The focus position dialog: a signed integer (white space around it ignored) in [minimum, maximum].
ParsedInput parsePosition(std::wstring_view text, int minimum, int maximum) noexcept;
// The zoom dialog: a decimal factor (white space around it ignored), stored in tenths, truncated.
ParsedInput parseZoom(std::wstring_view text, int minimum, int maximum) noexcept;

// The English messages (translated where they are shown); null for InputError::none.
const wchar_t* exposureTimeMessage(InputError error) noexcept;
const wchar_t* inputValueMessage(InputError error) noexcept;

// --- Texts ---------------------------------------------------------------------------------------------

std::wstring numberLabel(int value);            // slider labels: "%d"
std::wstring exposureTimeLabel(int timeMs);     // "%dms"
std::wstring sizeLabel(int width, int height);  // "%d * %d"
std::wstring fourccLabel(std::uint32_t code);   // four characters, lowest byte first
std::wstring zoomLabel(int tenths);             // "%d.%dX"
std::wstring zoomEditText(int tenths);          // "%.1f"
// The exposure dialog's range label, from the translated word for "Range".
std::wstring exposureRangeLabel(std::wstring_view rangeWord, int minMs, int maxMs);

// --- Small decisions -------------------------------------------------------------------------------------

// A hue slider is only usable when the camera gives a range with room in it.
inline bool hueUsable(bool rangeRead, int minimum, int maximum) noexcept { return rangeRead && minimum < maximum; }

// The focus and zoom sliders are vertical with the largest value at the top, where a trackbar has its
// smallest position; the mapping is its own inverse.
inline int focusPosition(int focusMax, int valueOrPosition) noexcept { return focusMax - valueOrPosition; }
inline int zoomPosition(int zoomMin, int zoomMax, int valueOrPosition) noexcept {
    return zoomMin + zoomMax - valueOrPosition;
}

// The interval of an auto-repeating button after its first second: the keyboard repeat rate the user set
// (speed 0 … 31), or 250 ms when the setting cannot be read.
int repeatIntervalMs(std::optional<unsigned> keyboardSpeed) noexcept;

// --- Region editor -----------------------------------------------------------------------------------------

struct Rect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    int width() const noexcept { return right - left; }
    int height() const noexcept { return bottom - top; }
    friend bool operator==(const Rect&, const Rect&) = default;
};

struct Point {
    int x = 0;
    int y = 0;
    friend bool operator==(const Point&, const Point&) = default;
};

// The camera's region registers (left, top, width, height) as edges, and back.
inline Rect regionFromRegisters(int left, int top, int width, int height) noexcept {
    return Rect{left, top, left + width, top + height};
}

// Where the picture stands on the drawing surface: never enlarged, shrunk to fit, centred.
struct PictureFrame {
    double scale = 1.0;  // surface pixels per picture pixel
    Rect frame;          // in the surface's client coordinates
};
PictureFrame fitPicture(int pictureWidth, int pictureHeight, int surfaceWidth, int surfaceHeight) noexcept;

struct Flips {
    bool horizontal = false;
    bool vertical = false;
};

// The region (picture pixels, unmirrored, as the camera holds it) as drawn on the surface, mirrored
// like the picture the camera sends.
Rect regionOnSurface(const Rect& region, const PictureFrame& picture, Flips flips) noexcept;

// What the pointer is over; the numbers are those the editor has always used.
enum class SurfacePart { elsewhere = 0, top = 1, right = 2, bottom = 3, left = 4, region = 5, picture = 6 };

// The edge tolerance for a screen of `dpi` dots per inch: two pixels at 96, rounded.
int edgeTolerance(int dpi) noexcept;
SurfacePart hitTest(Point pointer, const Rect& regionOnSurface, const Rect& frame, int tolerance) noexcept;

// One step of a mouse drag: the region that the press on `part` at `grab` (with the region then being
// `grabRegion`) and the pointer now at `pointer` make, normalised and held inside the picture; nothing
// when the drag changes nothing or would leave an empty region.
struct Drag {
    SurfacePart part = SurfacePart::elsewhere;
    Point grab;
    Rect grabRegion;
};
std::optional<Rect> dragRegion(const Drag& drag, Point pointer, const PictureFrame& picture, int pictureWidth,
                               int pictureHeight, Flips flips) noexcept;

// Holds a region inside a picture of width × height: a moved region keeps its size and is shifted back
// (its far edges at most width − 1, height − 1), anything else is clipped. Nothing when empty.
std::optional<Rect> holdInside(Rect region, int width, int height, bool move) noexcept;

// An arrow key: one picture pixel in the direction seen on screen, so against the camera's axis where the
// picture is flipped.
std::optional<Rect> nudgeRegion(const Rect& region, int dx, int dy, Flips flips, int width, int height) noexcept;

}  // namespace ostrel::win::pages
