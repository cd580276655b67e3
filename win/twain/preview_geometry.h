// The acquisition window's preview arithmetic: zoom ratios and their limits, the zoom box's text both
// ways, scroll bars and positions, where the picture lands in the client area, pointer to image pixels,
// and the geometry of the overlays (white-balance region with its handles, focus-zone grid). No Win32
// here: the window glue measures, asks these functions, and draws what they return.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace ostrel::win::twain {

// The zoom box's steps, in per cent.
inline constexpr std::array<int, 10> kZoomTable = {10, 25, 33, 50, 67, 80, 100, 150, 200, 400};

// A zoom ratio num / den (picture pixels to screen pixels); den is never 0 once it went through
// limitZoom.
struct Ratio {
    int num = 1;
    int den = 1;
    friend bool operator==(const Ratio&, const Ratio&) = default;
};

// The ratio a request a / b becomes: kept between 1/10 and 10. A request of 0 or less (a typed "0", a
// fit into a window smaller than a hundredth of the picture) becomes 1/10 rather than a zero
// denominator.
Ratio limitZoom(int a, int b);

// Win32's MulDiv without Win32: value × num / den rounded to nearest, halves away from zero; 0 for a
// zero denominator.
int mulDiv(int value, int num, int den);

struct Size {
    int width = 0;
    int height = 0;
    friend bool operator==(const Size&, const Size&) = default;
};

// The picture's size at a ratio.
Size scaledSize(Size picture, Ratio ratio);

// Largest per cent (integer) at which the picture fits the client; `capAt100` for the initial zoom.
// A picture of no size gives 100.
int fitPercent(Size client, Size picture, bool capAt100);
// Full screen: the picture fitted into the client keeping its proportions, as an exact ratio.
Ratio fullScreenRatio(Size client, Size picture);

// The wheel's step from `current`: forward, the first table value above it; backward, the first below
// it from the largest down. None at either end of the table.
std::optional<Ratio> wheelZoom(Ratio current, bool forward);

// The table index the ratio equals exactly, if any.
std::optional<int> zoomTableIndex(Ratio ratio);
// The zoom box's text for a ratio off the table: "%d%%" when whole, else "%.1f%%".
std::wstring zoomText(Ratio ratio);
// A typed zoom: the text trimmed of spaces and tabs must be a positive number, optionally followed by
// spaces or tabs and one "%". The ratio is round(number × 10) / 1000 before limiting.
std::optional<Ratio> parseZoomText(const std::wstring& text);

// --- Scroll bars ---------------------------------------------------------------------------------------

struct ScrollAxis {
    bool shown = false;
    int range = 0;  // maximum of the bar (picture extent − 1) while shown
    int page = 0;   // the visible extent
    int maxPosition() const { return shown ? (range - page + 1 > 0 ? range - page + 1 : 0) : 0; }
};

struct ScrollBars {
    ScrollAxis horizontal, vertical;
};

// `client` measured as if no scroll bars were shown; `bar` the vertical bar's width and the horizontal
// bar's height. A bar is needed when the picture exceeds the client in its direction; one needed bar
// makes the other needed when the picture no longer fits beside it.
ScrollBars scrollBarsFor(Size scaled, Size client, Size bar);

// A position kept between 0 and the axis's last position.
int clampScroll(const ScrollAxis& axis, int position);

enum class ScrollRequest { lineUp, lineDown, pageUp, pageDown, thumb, top, bottom, none };
inline constexpr int kPreviewScrollLine = 10;
// The position a scroll request gives, limited; `tracked` is the thumb's position.
int scrollTo(const ScrollAxis& axis, int current, ScrollRequest request, int tracked = 0, int line = kPreviewScrollLine);

// --- Placement ----------------------------------------------------------------------------------------

// Where the scaled picture's top-left corner lands in a client area (which excludes shown bars): centred
// along an axis where it is smaller, else shifted by the negative scroll position (not in full screen).
struct Placement {
    int x = 0, y = 0;  // of the picture's top-left corner, may be negative
    Size scaled;
    bool bandsLeftRight = false;  // side bands to fill
    bool bandsTopBottom = false;
};
Placement placePicture(Size scaled, Size client, int scrollX, int scrollY, bool fullScreen);

struct Point {
    int x = 0, y = 0;
    friend bool operator==(const Point&, const Point&) = default;
};
// A client point as a picture pixel: the placement offset removed, divided by the ratio (integer
// division).
Point clientToImage(Point client, const Placement& placement, Ratio ratio);
// A picture coordinate in client pixels: scaled, rounded to nearest, plus the offset.
int imageToClient(double value, int offset, Ratio ratio);

// --- The white-balance region -------------------------------------------------------------------------

struct RegionF {
    double left = 0, top = 0, right = 0, bottom = 0;
    friend bool operator==(const RegionF&, const RegionF&) = default;
};

// Handles in clockwise order from the top-left corner; `inside` is the body of the region.
enum class Handle { none = -1, topLeft, top, topRight, right, bottomRight, bottom, bottomLeft, left, inside };

enum class PreviewCursor { arrow, sizeAll, sizeNwse, sizeNs, sizeNesw, sizeWe, closedHand, openHand };
PreviewCursor cursorForHandle(Handle handle);

struct RectI {
    int left = 0, top = 0, right = 0, bottom = 0;
    friend bool operator==(const RectI&, const RectI&) = default;
};

// The region in client pixels.
RectI regionOnScreen(const RegionF& region, const Placement& placement, Ratio ratio);
// The centre of each of the eight handles, in Handle order.
std::array<Point, 8> handleCentres(const RectI& onScreen);
// The handle (or the body) under a client point; handles are squares of half-size `halfSize`.
Handle hitRegion(const RectI& onScreen, Point client, int halfSize);

// Moves the dragged handle to the image point, edges limited to the picture. A handle dragged across the
// opposite edge swaps the edges and becomes its mirror, which the function returns.
Handle dragHandle(RegionF& region, Handle handle, double x, double y, Size picture);
// Moves the whole region by (dx, dy) image pixels, kept inside the picture.
void moveRegion(RegionF& region, double dx, double dy, Size picture);

// What is written to the camera at the end of a drag: whole pixels, mirrored by the camera's flips.
struct RegionWrite {
    int left, top, width, height;
    friend bool operator==(const RegionWrite&, const RegionWrite&) = default;
};
RegionWrite regionToWrite(const RegionF& region, Size picture, bool flipHorizontal, bool flipVertical);

// --- The focus-zone grid ------------------------------------------------------------------------------

struct ZoneGrid {
    int columns = 0, rows = 0;
    bool valid() const { return columns > 0 && rows > 0; }
};
// The grid a camera's register 35 range describes: maximum's low byte columns, high bits rows; none
// unless the low byte is not 0 and the maximum is above 255.
std::optional<ZoneGrid> zoneGridFromMaximum(std::int32_t maximum);
// The zone under an image pixel, each index limited to the grid.
int zoneAt(const ZoneGrid& grid, Size picture, Point image);
// The zone's rectangle in client pixels.
RectI zoneOnScreen(const ZoneGrid& grid, int zone, Size picture, const Placement& placement, Ratio ratio);

}  // namespace ostrel::win::twain
