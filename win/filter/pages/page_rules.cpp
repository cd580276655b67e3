/*
 * Pure computations behind the filter pages: parsing typed text into a ParsedInput with a range
 * check, formatting labels, the repeat interval from the keyboard speed, and the region editor's
 * geometry. All three parsers go through readDecimal and then inRange, which truncates toward zero
 * and rejects anything outside int or the caller's bounds. The region functions work in two
 * spaces, picture pixels as the camera holds the region and surface pixels, linked by the
 * PictureFrame that fitPicture makes. regionOnSurface maps a region onto the surface and hitTest
 * classifies the pointer there, while dragRegion and nudgeRegion map movement back and always end
 * in holdInside. Nothing here keeps state between calls.
 */
#include "filter/pages/page_rules.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cwctype>
#include <limits>
#include <utility>

namespace ostrel::win::pages {

namespace {

// Narrows the view from both ends, so an all-space text becomes empty; the result points into the
// caller's storage, which must outlive it.
std::wstring_view trimmed(std::wstring_view text) noexcept {
    while (!text.empty() && std::iswspace(text.front())) text.remove_prefix(1);
    while (!text.empty() && std::iswspace(text.back())) text.remove_suffix(1);
    return text;
}

// A double to int, truncated; false when out of int's range (so "99999999999" is out of range, not
// wrapped into it).
bool truncatedInt(double value, int& out) noexcept {
    // Truncation is toward zero: 12.7 gives 12 and -3.9 gives -3.
    const double t = std::trunc(value);
    // Written as a negated test so that a NaN, which fails every comparison, is rejected along
    // with infinities and values beyond int.
    if (!(t >= double(std::numeric_limits<int>::min()) && t <= double(std::numeric_limits<int>::max())))
        return false;
    out = int(t);
    return true;
}

// The number is truncated before the bounds are compared, so with [1, 10] an input of 10.9 passes
// as 10 while 0.5 fails as 0; every failure carries the value 0.
ParsedInput inRange(double number, int minimum, int maximum) noexcept {
    int value = 0;
    if (!truncatedInt(number, value) || value < minimum || value > maximum) return {InputError::outOfRange, 0};
    return {InputError::none, value};
}

}  // namespace

// --- Typed input ---------------------------------------------------------------------------------------

std::optional<double> readDecimal(std::wstring_view text) noexcept {
    while (!text.empty() && std::iswspace(text.front())) text.remove_prefix(1);
    // i walks the text after its leading white space; at most one sign is consumed.
    size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == L'+' || text[i] == L'-')) negative = text[i++] == L'-';
    // Digits accumulate in a double, so a very long digit string loses precision or grows to
    // infinity instead of wrapping.
    double value = 0;
    bool digits = false;
    // digits records whether any digit appeared before or after the point, so "." alone or a lone
    // "-" is rejected.
    for (; i < text.size() && text[i] >= L'0' && text[i] <= L'9'; ++i, digits = true)
        value = value * 10 + (text[i] - L'0');
    // Each fraction digit is weighted by a falling scale: ".25" adds 2 × 0.1, then 5 × 0.01.
    if (i < text.size() && text[i] == L'.') {
        ++i;
        double scale = 1;
        for (; i < text.size() && text[i] >= L'0' && text[i] <= L'9'; ++i, digits = true) {
            scale /= 10;
            value += (text[i] - L'0') * scale;
        }
    }
    // Any character left over, trailing white space, "e5" or a second point included, rejects the
    // whole text.
    if (!digits || i != text.size()) return std::nullopt;
    return negative ? -value : value;
}

// Only a text of zero characters counts as empty; "   " reaches readDecimal and comes back
// invalid. "12.7" with [1, 1000] gives 12.
ParsedInput parseExposureTime(std::wstring_view text, int minMs, int maxMs) noexcept {
    if (text.empty()) return {InputError::empty, 0};
    const auto number = readDecimal(text);
    if (!number) return {InputError::invalid, 0};
    return inRange(*number, minMs, maxMs);
}

// Only an optional sign followed by digits is accepted, so "12.5" or "1e3" is invalid here even
// though readDecimal would read it; an empty text or a lone sign is invalid rather than empty.
ParsedInput parsePosition(std::wstring_view text, int minimum, int maximum) noexcept {
    text = trimmed(text);
    size_t i = (!text.empty() && (text[0] == L'+' || text[0] == L'-')) ? 1 : 0;
    if (i == text.size()) return {InputError::invalid, 0};
    for (size_t k = i; k < text.size(); ++k)
        if (text[k] < L'0' || text[k] > L'9') return {InputError::invalid, 0};
    // The dereference holds because the loop above has just proved the text is a sign plus at
    // least one digit, which readDecimal always reads.
    return inRange(*readDecimal(text), minimum, maximum);
}

ParsedInput parseZoom(std::wstring_view text, int minimum, int maximum) noexcept {
    const auto number = readDecimal(trimmed(text));
    if (!number) return {InputError::invalid, 0};
    // The factor is scaled to tenths before truncation: "1.55" gives 15, "2" gives 20, and "-0.05"
    // gives 0.
    return inRange(*number * 10, minimum, maximum);
}

// The messages are English literals with static storage; this one gives empty input its own text.
const wchar_t* exposureTimeMessage(InputError error) noexcept {
    switch (error) {
    case InputError::empty: return L"The exposure time must not be empty.";
    case InputError::invalid: return L"The exposure time is invalid.";
    case InputError::outOfRange: return L"The exposure time is out of range.";
    case InputError::none: break;
    }
    return nullptr;
}

// Unlike the exposure-time messages, empty and invalid input share one text here.
const wchar_t* inputValueMessage(InputError error) noexcept {
    switch (error) {
    case InputError::empty:
    case InputError::invalid: return L"The input value is invalid.";
    case InputError::outOfRange: return L"The input value is out of range.";
    case InputError::none: break;
    }
    return nullptr;
}

// --- Texts ---------------------------------------------------------------------------------------------

std::wstring numberLabel(int value) { return std::to_wstring(value); }

// 33 gives "33ms", with no space.
std::wstring exposureTimeLabel(int timeMs) { return std::to_wstring(timeMs) + L"ms"; }

// 1920 and 1080 give "1920 * 1080".
std::wstring sizeLabel(int width, int height) { return std::to_wstring(width) + L" * " + std::to_wstring(height); }

std::wstring fourccLabel(std::uint32_t code) {
    std::wstring text;
    // Byte i is taken by shifting 8 × i, so the lowest byte becomes the first character; each byte
    // becomes one wchar_t unchanged, and a zero byte stays in the string as a NUL character.
    for (int i = 0; i < 4; ++i) text += wchar_t((code >> (8 * i)) & 0xFF);
    return text;
}

// 15 gives "1.5X", -15 gives "-1.5X", 0 gives "0.0X"; the magnitude is 64-bit so that negating the
// smallest int cannot overflow.
std::wstring zoomLabel(int tenths) {
    // Written from the magnitude so that a negative zoom reads "-1.5X", not "-1.-5X".
    const std::int64_t magnitude = tenths < 0 ? -std::int64_t(tenths) : tenths;
    return (tenths < 0 ? L"-" : L"") + std::to_wstring(magnitude / 10) + L"." + std::to_wstring(magnitude % 10) +
           L"X";
}

std::wstring zoomEditText(int tenths) {
    wchar_t text[32];
    // tenths / 10.0 has one decimal, so 15 gives "1.5", a text that parseZoom reads back as 15.
    std::swprintf(text, 32, L"%.1f", tenths / 10.0);
    return text;
}

std::wstring exposureRangeLabel(std::wstring_view rangeWord, int minMs, int maxMs) {
    // "Range", 1 and 1000 give "Range: [1, 1000] ms".
    return std::wstring(rangeWord) + L": [" + std::to_wstring(minMs) + L", " + std::to_wstring(maxMs) + L"] ms";
}

// --- Small decisions -------------------------------------------------------------------------------------

int repeatIntervalMs(std::optional<unsigned> keyboardSpeed) noexcept {
    // Otherwise the speed is held at 31 and the interval is 10000 / (speed × 10 + 25) in integer
    // arithmetic: speed 0 gives 400 ms, speed 31 gives 10000 / 335, that is 29 ms.
    if (!keyboardSpeed) return 250;
    return int(10000 / (std::min(*keyboardSpeed, 31u) * 10 + 25));
}

// --- Region editor -----------------------------------------------------------------------------------------

PictureFrame fitPicture(int pictureWidth, int pictureHeight, int surfaceWidth, int surfaceHeight) noexcept {
    PictureFrame result;
    // The default result has scale 1 and an all-zero frame.
    if (pictureWidth <= 0 || pictureHeight <= 0) return result;  // no picture: an empty frame
    // Only a picture larger than the surface in either dimension is shrunk, by the smaller ratio,
    // so all of it stays visible with its proportions: 1920×1080 on 640×480 takes min(0.444,
    // 0.333) = 0.333 and becomes 640×360.
    if (pictureWidth > surfaceWidth || pictureHeight > surfaceHeight)
        result.scale = std::min(double(surfaceHeight) / pictureHeight, double(surfaceWidth) / pictureWidth);
    const double w = pictureWidth * result.scale;
    const double h = pictureHeight * result.scale;
    // Centring: in that example left is (640 − 640) / 2 = 0 and top is (480 − 360) / 2 = 60, with
    // bottom 420; far edges come from the near edge plus the truncated size.
    result.frame.left = int((surfaceWidth - w) / 2);
    result.frame.right = int(result.frame.left + w);
    result.frame.top = int((surfaceHeight - h) / 2);
    result.frame.bottom = int(result.frame.top + h);
    return result;
}

Rect regionOnSurface(const Rect& region, const PictureFrame& picture, Flips flips) noexcept {
    // The edges are scaled to surface pixels relative to the frame's origin and truncated.
    Rect r{int(region.left * picture.scale), int(region.top * picture.scale), int(region.right * picture.scale),
           int(region.bottom * picture.scale)};
    // Mirroring happens inside the frame's own size before the offset, and the edges swap roles so
    // top stays above bottom: top 20, bottom 80 in a frame 360 high become 280 and 340.
    if (flips.vertical) r = Rect{r.left, picture.frame.height() - r.bottom, r.right, picture.frame.height() - r.top};
    if (flips.horizontal) r = Rect{picture.frame.width() - r.right, r.top, picture.frame.width() - r.left, r.bottom};
    // Last, the frame's top-left shifts the rectangle into client coordinates.
    return Rect{r.left + picture.frame.left, r.top + picture.frame.top, r.right + picture.frame.left,
                r.bottom + picture.frame.top};
}

int edgeTolerance(int dpi) noexcept {
    // MulDiv(2, dpi, 96): rounded half away from zero.
    const std::int64_t n = 2 * std::int64_t(dpi);
    // 96 dpi gives (192 + 48) / 96 = 2; 120 dpi gives 288 / 96 = 3, the 2.5 rounded up; the
    // product is 64-bit so a large dpi cannot overflow, and the negative branch rounds the mirror
    // way.
    return int(n >= 0 ? (n + 48) / 96 : -((-n + 48) / 96));
}

SurfacePart hitTest(Point p, const Rect& r, const Rect& frame, int d) noexcept {
    // The edges are tested first, in the order top, bottom, left, right, so near a corner the
    // horizontal edge wins; they use inclusive bounds plus the tolerance, so a pointer up to d
    // pixels outside the region still grabs an edge.
    const bool withinX = p.x >= r.left && p.x <= r.right;
    const bool withinY = p.y >= r.top && p.y <= r.bottom;
    if (withinX && std::abs(p.y - r.top) <= d) return SurfacePart::top;
    if (withinX && std::abs(p.y - r.bottom) <= d) return SurfacePart::bottom;
    if (withinY && std::abs(p.x - r.left) <= d) return SurfacePart::left;
    if (withinY && std::abs(p.x - r.right) <= d) return SurfacePart::right;
    // The interior and the picture use half-open bounds.
    if (p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom) return SurfacePart::region;
    if (p.x >= frame.left && p.x < frame.right && p.y >= frame.top && p.y < frame.bottom) return SurfacePart::picture;
    return SurfacePart::elsewhere;
}

std::optional<Rect> holdInside(Rect r, int width, int height, bool move) noexcept {
    // The edges are ordered first, so a left edge dragged past the right still gives a normal
    // rectangle.
    if (r.left > r.right) std::swap(r.left, r.right);
    if (r.top > r.bottom) std::swap(r.top, r.bottom);
    // A moved region is shifted back whole, keeping its size: with width 640, left −5 and right 95
    // become 0 and 100, and left 600, right 700 shift by 61 to 539 and 639.
    if (move) {
        if (r.left < 0) r = Rect{0, r.top, r.right - r.left, r.bottom};
        if (r.right >= width) r = Rect{r.left - (r.right - (width - 1)), r.top, width - 1, r.bottom};
        if (r.top < 0) r = Rect{r.left, 0, r.right, r.bottom - r.top};
        if (r.bottom >= height) r = Rect{r.left, r.top - (r.bottom - (height - 1)), r.right, height - 1};
    } else {
        // Each edge is clamped on its own to [0, size − 1]; std::max keeps the clamp's upper bound
        // from falling below its lower one when a size is 0.
        r.left = std::clamp(r.left, 0, std::max(0, width - 1));
        r.right = std::clamp(r.right, 0, std::max(0, width - 1));
        r.top = std::clamp(r.top, 0, std::max(0, height - 1));
        r.bottom = std::clamp(r.bottom, 0, std::max(0, height - 1));
    }
    // Nothing when clamping has collapsed either dimension, as for a region lying wholly off one
    // side.
    if (r.right <= r.left || r.bottom <= r.top) return std::nullopt;
    return r;
}

std::optional<Rect> dragRegion(const Drag& drag, Point pointer, const PictureFrame& picture, int width, int height,
                               Flips flips) noexcept {
    const Rect& f = picture.frame;
    // The pointer is held inside the frame, so dragging past the picture stops at its border;
    // std::max keeps an empty frame a valid clamp range.
    pointer.x = std::clamp(pointer.x, f.left, std::max(f.left, f.right));
    pointer.y = std::clamp(pointer.y, f.top, std::max(f.top, f.bottom));
    // The deltas are the surface movement since the press, converted to picture pixels and
    // truncated; since they are always measured from grab and applied to grabRegion, rounding does
    // not add up over many steps.
    const int dx = int((pointer.x - drag.grab.x) / picture.scale);
    const int dy = int((pointer.y - drag.grab.y) / picture.scale);
    Rect r = drag.grabRegion;
    bool move = false;
    switch (drag.part) {
    // With a vertical flip the on-screen top edge is the camera's bottom edge, and moving it down
    // on screen moves it up in camera coordinates, so the other edge takes the negated delta; the
    // three edge cases below follow the same pattern.
    case SurfacePart::top: (flips.vertical ? r.bottom : r.top) += flips.vertical ? -dy : dy; break;
    case SurfacePart::bottom: (flips.vertical ? r.top : r.bottom) += flips.vertical ? -dy : dy; break;
    case SurfacePart::left: (flips.horizontal ? r.right : r.left) += flips.horizontal ? -dx : dx; break;
    case SurfacePart::right: (flips.horizontal ? r.left : r.right) += flips.horizontal ? -dx : dx; break;
    // A press inside the region moves it whole, with the deltas mirrored per flipped axis; move
    // makes holdInside shift the region rather than clip it.
    case SurfacePart::region: {
        const int mx = flips.horizontal ? -dx : dx;
        const int my = flips.vertical ? -dy : dy;
        r = Rect{r.left + mx, r.top + my, r.right + mx, r.bottom + my};
        move = true;
        break;
    }
    // A press on the picture outside the region draws a new one spanned by the press and the
    // pointer; nothing until the pointer has moved.
    case SurfacePart::picture: {
        if (pointer == drag.grab) return std::nullopt;
        // Surface point to picture pixels, relative to the frame's origin.
        const auto toPicture = [&](Point p) {
            return Point{int((p.x - f.left) / picture.scale), int((p.y - f.top) / picture.scale)};
        };
        const Point a = toPicture(drag.grab);
        const Point b = toPicture(pointer);
        r = Rect{a.x, a.y, b.x, b.y};
        // The corners are mirrored back into camera coordinates with width − x and height − y;
        // reversed edges are reordered by holdInside.
        if (flips.horizontal) r = Rect{width - r.left, r.top, width - r.right, r.bottom};
        if (flips.vertical) r = Rect{r.left, height - r.top, r.right, height - r.bottom};
        break;
    }
    case SurfacePart::elsewhere: return std::nullopt;
    }
    // Every changed rectangle is normalised and held inside the picture before it is returned.
    return holdInside(r, width, height, move);
}

std::optional<Rect> nudgeRegion(const Rect& region, int dx, int dy, Flips flips, int width, int height) noexcept {
    // The deltas are negated on flipped axes so the region moves the way the arrow points on
    // screen; it is always a move, so its size is kept.
    if (flips.horizontal) dx = -dx;
    if (flips.vertical) dy = -dy;
    return holdInside(Rect{region.left + dx, region.top + dy, region.right + dx, region.bottom + dy}, width, height,
                      true);
}

}  // namespace ostrel::win::pages
