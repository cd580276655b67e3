/*
 * Arithmetic behind the preview window, with no shared state. Every zoom request (table step,
 * wheel, typed text, fit) becomes a ratio bounded by limitZoom; full screen instead takes an exact
 * fitted ratio. At a ratio the picture is sized, given scroll bars and placed in the client area,
 * and points convert between client and picture pixels. The white-balance region is kept in
 * picture coordinates as doubles: it is dragged there, mapped to client pixels for drawing and hit
 * tests, and written to the camera as whole mirrored pixels. Callers must hand the same Placement
 * and Ratio to every conversion so drawing and hit tests agree.
 */
#include "twain/preview_geometry.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cwchar>

namespace ostrel::win::twain {

Ratio limitZoom(int a, int b) {
    // Both bounds meet in the second line: a = 1, b = 100 gives num 1 and, since 10 < 100, den 10,
    // which is 1/10. a = 2000, b = 100 gives num min(2000, 1000) = 1000 and den 100, which is 10.
    // The ratio is not reduced.
    if (a <= 0 || b <= 0) return {1, 10};
    const std::int64_t a64 = a, b64 = b;
    Ratio ratio;
    ratio.num = static_cast<int>(std::min(a64, 10 * b64));
    ratio.den = (a64 <= 10 * b64 && 10 * a64 < b64) ? static_cast<int>(std::min<std::int64_t>(10 * a64, INT_MAX)) : b;
    return ratio;
}

int mulDiv(int value, int num, int den) {
    if (den == 0) return 0;
    // The quotient is taken on magnitudes so halves round away from zero on both signs: 5 × 1 / 2
    // gives (5 + 1) / 2 = 3, and −5 gives −3. The 64-bit product cannot overflow; only the final
    // quotient is clamped to int.
    const std::int64_t product = static_cast<std::int64_t>(value) * num;
    std::int64_t d = den;
    const bool negative = (product < 0) != (d < 0);
    const std::int64_t p = product < 0 ? -product : product;
    d = d < 0 ? -d : d;
    std::int64_t q = (p + d / 2) / d;
    if (negative) q = -q;
    return static_cast<int>(std::clamp<std::int64_t>(q, INT_MIN, INT_MAX));
}

Size scaledSize(Size picture, Ratio ratio) {
    return {mulDiv(picture.width, ratio.num, ratio.den), mulDiv(picture.height, ratio.num, ratio.den)};
}

int fitPercent(Size client, Size picture, bool capAt100) {
    if (picture.width <= 0 || picture.height <= 0) return 100;
    // Each axis uses integer division and the smaller one wins. A 1600×1200 picture in an 800×600
    // client gives 50 and 50, so 50. A 400×300 picture gives 200, or 100 with capAt100. A negative
    // client extent counts as 0.
    const std::int64_t byHeight = static_cast<std::int64_t>(std::max(client.height, 0)) * 100 / picture.height;
    const std::int64_t byWidth = static_cast<std::int64_t>(std::max(client.width, 0)) * 100 / picture.width;
    std::int64_t percent = std::min(byHeight, byWidth);
    if (capAt100) percent = std::min<std::int64_t>(percent, 100);
    return static_cast<int>(std::min<std::int64_t>(percent, INT_MAX));
}

Ratio fullScreenRatio(Size client, Size picture) {
    // The result does not go through limitZoom and is not reduced. An 1920×1080 client and a
    // 640×480 picture compare 921600 with 691200, so the height decides: 1080/480.
    if (picture.width <= 0 || picture.height <= 0 || client.width <= 0 || client.height <= 0) return {1, 1};
    // client.width / w <= client.height / h, compared without division.
    if (static_cast<std::int64_t>(client.width) * picture.height <= static_cast<std::int64_t>(client.height) * picture.width)
        return {client.width, picture.width};
    return {client.height, picture.height};
}

std::optional<Ratio> wheelZoom(Ratio current, bool forward) {
    // percent/100 is compared with num/den by cross-multiplying. From 1/2, forward skips 50 (100
    // is not above 100) and returns 67/100; backward goes down from 400 and returns 33/100. An
    // off-table 3/4 steps forward to 80.
    const std::int64_t scaled = static_cast<std::int64_t>(current.num) * 100;
    if (forward) {
        for (int percent : kZoomTable)
            if (static_cast<std::int64_t>(percent) * current.den > scaled) return limitZoom(percent, 100);
    } else {
        for (auto it = kZoomTable.rbegin(); it != kZoomTable.rend(); ++it)
            if (static_cast<std::int64_t>(*it) * current.den < scaled) return limitZoom(*it, 100);
    }
    return std::nullopt;
}

std::optional<int> zoomTableIndex(Ratio ratio) {
    // Equality is exact, so 1/3 matches no entry: 33 × 3 = 99, not 100.
    for (std::size_t i = 0; i < kZoomTable.size(); ++i)
        if (static_cast<std::int64_t>(kZoomTable[i]) * ratio.den == static_cast<std::int64_t>(ratio.num) * 100)
            return static_cast<int>(i);
    return std::nullopt;
}

std::wstring zoomText(Ratio ratio) {
    if (ratio.den == 0) return L"";
    wchar_t text[32];
    const std::int64_t hundredfold = static_cast<std::int64_t>(ratio.num) * 100;
    // 1/2 gives 50, which is whole, so "50%". 1/3 leaves a remainder, so "33.3%".
    if (hundredfold % ratio.den == 0)
        std::swprintf(text, 32, L"%d%%", static_cast<int>(hundredfold / ratio.den));
    else
        std::swprintf(text, 32, L"%.1f%%", static_cast<double>(hundredfold) / ratio.den);
    return text;
}

std::optional<Ratio> parseZoomText(const std::wstring& text) {
    auto blank = [](wchar_t c) { return c == L' ' || c == L'\t'; };
    std::size_t begin = 0, end = text.size();
    while (begin < end && blank(text[begin])) ++begin;
    while (end > begin && blank(text[end - 1])) --end;
    // Only one "%" is removed, so "50%%" still fails below on the remaining "%". Blanks between
    // the number and the sign are also dropped.
    if (end > begin && text[end - 1] == L'%') {
        --end;
        while (end > begin && blank(text[end - 1])) --end;
    }
    // Digits with at most one decimal point: no sign, exponent, hex or "inf" that a library parser takes.
    double value = 0, scale = 1;
    bool digits = false, point = false;
    for (std::size_t i = begin; i < end; ++i) {
        const wchar_t c = text[i];
        if (c >= L'0' && c <= L'9') {
            digits = true;
            if (point) {
                scale /= 10;
                value += (c - L'0') * scale;
            } else {
                value = value * 10 + (c - L'0');
            }
        } else if (c == L'.' && !point) {
            point = true;
        } else {
            return std::nullopt;
        }
    }
    // This rejects empty text, "%" alone, "." and any value that reads as 0.
    if (!digits || value <= 0) return std::nullopt;
    // Anything above ten-fold is limited anyway; keep the product inside an int.
    const double tenths = std::min(std::round(value * 10), 1e8);
    return limitZoom(static_cast<int>(tenths), 1000);
}

ScrollBars scrollBarsFor(Size scaled, Size client, Size bar) {
    bool needH = scaled.width > client.width;
    bool needV = scaled.height > client.height;
    // With scaled 810×590, client 800×600 and bars 17×17, the horizontal bar is needed. 590 then
    // exceeds 600 − 17 = 583, so the vertical bar is needed too. The pages become 783 and 583.
    if (needH && !needV) needV = scaled.height > client.height - bar.height;
    if (needV && !needH) needH = scaled.width > client.width - bar.width;
    ScrollBars bars;
    if (needH) bars.horizontal = {true, scaled.width - 1, std::max(client.width - (needV ? bar.width : 0), 0)};
    if (needV) bars.vertical = {true, scaled.height - 1, std::max(client.height - (needH ? bar.height : 0), 0)};
    return bars;
}

int clampScroll(const ScrollAxis& axis, int position) { return std::clamp(position, 0, axis.maxPosition()); }

int scrollTo(const ScrollAxis& axis, int current, ScrollRequest request, int tracked, int line) {
    int position = current;
    switch (request) {
    case ScrollRequest::lineUp: position = current - line; break;
    case ScrollRequest::lineDown: position = current + line; break;
    case ScrollRequest::pageUp: position = current - axis.page; break;
    case ScrollRequest::pageDown: position = current + axis.page; break;
    case ScrollRequest::thumb: position = tracked; break;
    case ScrollRequest::top: position = 0; break;
    // The bar's maximum is clamped to the last position. With range 999 and page 400 the result is
    // 600.
    case ScrollRequest::bottom: position = axis.range; break;
    case ScrollRequest::none: break;
    }
    return clampScroll(axis, position);
}

Placement placePicture(Size scaled, Size client, int scrollX, int scrollY, bool fullScreen) {
    Placement placement;
    placement.scaled = scaled;
    // In full screen an axis larger than the client starts at 0, so the picture's top-left is
    // shown whatever the scroll position.
    if (scaled.width < client.width) {
        placement.x = (client.width - scaled.width) / 2;
        placement.bandsLeftRight = true;
    } else {
        placement.x = fullScreen ? 0 : -scrollX;
    }
    if (scaled.height < client.height) {
        placement.y = (client.height - scaled.height) / 2;
        placement.bandsTopBottom = true;
    } else {
        placement.y = fullScreen ? 0 : -scrollY;
    }
    return placement;
}

Point clientToImage(Point client, const Placement& placement, Ratio ratio) {
    if (ratio.num == 0) return {};
    // The division truncates toward zero. At ratio 2/1 with placement.x 10, client x 9 gives −1 /
    // 2 = 0, not −1. A zero numerator yields the origin.
    return {static_cast<int>(static_cast<std::int64_t>(client.x - placement.x) * ratio.den / ratio.num),
            static_cast<int>(static_cast<std::int64_t>(client.y - placement.y) * ratio.den / ratio.num)};
}

int imageToClient(double value, int offset, Ratio ratio) {
    if (ratio.den == 0) return offset;
    return static_cast<int>(std::lround(value * ratio.num / ratio.den)) + offset;
}

PreviewCursor cursorForHandle(Handle handle) {
    switch (handle) {
    case Handle::inside: return PreviewCursor::sizeAll;
    case Handle::topLeft:
    case Handle::bottomRight: return PreviewCursor::sizeNwse;
    case Handle::top:
    case Handle::bottom: return PreviewCursor::sizeNs;
    case Handle::topRight:
    case Handle::bottomLeft: return PreviewCursor::sizeNesw;
    case Handle::left:
    case Handle::right: return PreviewCursor::sizeWe;
    case Handle::none: break;
    }
    return PreviewCursor::arrow;
}

RectI regionOnScreen(const RegionF& region, const Placement& placement, Ratio ratio) {
    return {imageToClient(region.left, placement.x, ratio), imageToClient(region.top, placement.y, ratio),
            imageToClient(region.right, placement.x, ratio), imageToClient(region.bottom, placement.y, ratio)};
}

// The order must match Handle's values 0 to 7, because hitRegion casts the array index straight to
// Handle.
std::array<Point, 8> handleCentres(const RectI& r) {
    const int cx = (r.left + r.right) / 2, cy = (r.top + r.bottom) / 2;
    return {Point{r.left, r.top},  Point{cx, r.top},       Point{r.right, r.top}, Point{r.right, cy},
            Point{r.right, r.bottom}, Point{cx, r.bottom}, Point{r.left, r.bottom}, Point{r.left, cy}};
}

Handle hitRegion(const RectI& onScreen, Point client, int halfSize) {
    const auto centres = handleCentres(onScreen);
    // Handles are tested before the body, so a handle square reaching into the region wins. On a
    // region too small to separate them, the first handle in clockwise order wins. The body test
    // is half-open on its right and bottom edges.
    for (std::size_t i = 0; i < centres.size(); ++i)
        if (std::abs(client.x - centres[i].x) <= halfSize && std::abs(client.y - centres[i].y) <= halfSize)
            return static_cast<Handle>(i);
    if (client.x >= onScreen.left && client.x < onScreen.right && client.y >= onScreen.top && client.y < onScreen.bottom)
        return Handle::inside;
    return Handle::none;
}

namespace {

// inside and none move no edge, so dragHandle with them only re-clamps nothing and swaps nothing.
bool movesLeft(Handle h) { return h == Handle::topLeft || h == Handle::left || h == Handle::bottomLeft; }
bool movesRight(Handle h) { return h == Handle::topRight || h == Handle::right || h == Handle::bottomRight; }
bool movesTop(Handle h) { return h == Handle::topLeft || h == Handle::top || h == Handle::topRight; }
bool movesBottom(Handle h) { return h == Handle::bottomLeft || h == Handle::bottom || h == Handle::bottomRight; }

Handle mirrorHorizontally(Handle h) {
    switch (h) {
    case Handle::topLeft: return Handle::topRight;
    case Handle::topRight: return Handle::topLeft;
    case Handle::left: return Handle::right;
    case Handle::right: return Handle::left;
    case Handle::bottomLeft: return Handle::bottomRight;
    case Handle::bottomRight: return Handle::bottomLeft;
    default: return h;
    }
}

Handle mirrorVertically(Handle h) {
    switch (h) {
    case Handle::topLeft: return Handle::bottomLeft;
    case Handle::bottomLeft: return Handle::topLeft;
    case Handle::top: return Handle::bottom;
    case Handle::bottom: return Handle::top;
    case Handle::topRight: return Handle::bottomRight;
    case Handle::bottomRight: return Handle::topRight;
    default: return h;
    }
}

}  // namespace

Handle dragHandle(RegionF& region, Handle handle, double x, double y, Size picture) {
    x = std::clamp(x, 0.0, static_cast<double>(std::max(picture.width, 0)));
    y = std::clamp(y, 0.0, static_cast<double>(std::max(picture.height, 0)));
    if (movesLeft(handle)) region.left = x;
    if (movesRight(handle)) region.right = x;
    if (movesTop(handle)) region.top = y;
    if (movesBottom(handle)) region.bottom = y;
    // Left 10, right 50, with the left handle dragged to 70: left becomes 70, the edges swap to 50
    // and 70, and the handle becomes right. The caller must keep dragging with the returned
    // handle.
    if (region.left > region.right) {
        std::swap(region.left, region.right);
        handle = mirrorHorizontally(handle);
    }
    if (region.top > region.bottom) {
        std::swap(region.top, region.bottom);
        handle = mirrorVertically(handle);
    }
    return handle;
}

void moveRegion(RegionF& region, double dx, double dy, Size picture) {
    const double width = region.right - region.left, height = region.bottom - region.top;
    // The size is preserved and only the corner is clamped. A region wider than the picture has
    // max(…, 0) = 0 as its only allowed left.
    const double left = std::clamp(region.left + dx, 0.0, std::max(picture.width - width, 0.0));
    const double top = std::clamp(region.top + dy, 0.0, std::max(picture.height - height, 0.0));
    region = {left, top, left + width, top + height};
}

RegionWrite regionToWrite(const RegionF& region, Size picture, bool flipHorizontal, bool flipVertical) {
    // The edges are truncated before mirroring. In a 640-wide picture, 100.7 to 200.2 becomes 100
    // to 200. Flipped horizontally, that is 440 to 540, width 100.
    int left = static_cast<int>(region.left), top = static_cast<int>(region.top);
    int right = static_cast<int>(region.right), bottom = static_cast<int>(region.bottom);
    if (flipHorizontal) {
        const int mirroredLeft = picture.width - right;
        right = picture.width - left;
        left = mirroredLeft;
    }
    if (flipVertical) {
        const int mirroredTop = picture.height - bottom;
        bottom = picture.height - top;
        top = mirroredTop;
    }
    return {left, top, right - left, bottom - top};
}

std::optional<ZoneGrid> zoneGridFromMaximum(std::int32_t maximum) {
    // 0x0806 gives 6 columns and 8 rows. Every bit above the low byte counts toward the rows.
    if ((maximum & 0xFF) == 0 || maximum <= 255) return std::nullopt;
    return ZoneGrid{maximum & 0xFF, maximum >> 8};
}

int zoneAt(const ZoneGrid& grid, Size picture, Point image) {
    if (!grid.valid()) return -1;
    const int zoneWidth = picture.width / grid.columns, zoneHeight = picture.height / grid.rows;
    // The zone size is truncated, so the leftover pixels join the last column. In a 640-wide
    // picture with 6 columns the zone width is 106, and x = 639 gives 6, clamped to 5. Indices run
    // row-major.
    const int column = zoneWidth > 0 ? std::clamp(image.x / zoneWidth, 0, grid.columns - 1) : 0;
    const int row = zoneHeight > 0 ? std::clamp(image.y / zoneHeight, 0, grid.rows - 1) : 0;
    return column + grid.columns * row;
}

RectI zoneOnScreen(const ZoneGrid& grid, int zone, Size picture, const Placement& placement, Ratio ratio) {
    if (!grid.valid() || zone < 0) return {};
    const int zoneWidth = picture.width / grid.columns, zoneHeight = picture.height / grid.rows;
    const int column = zone % grid.columns, row = zone / grid.columns;
    // The same truncated zone size is used, so the last column's right edge is 6 × 106 = 636,
    // short of the picture's 640.
    return {imageToClient(column * zoneWidth, placement.x, ratio), imageToClient(row * zoneHeight, placement.y, ratio),
            imageToClient((column + 1) * zoneWidth, placement.x, ratio),
            imageToClient((row + 1) * zoneHeight, placement.y, ratio)};
}

}  // namespace ostrel::win::twain
