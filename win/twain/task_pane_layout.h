// The task pane's arithmetic: metrics from the font and the screen, where each section's header and page
// go, the vertical scroll bar, header hits, scrolling and the header's triangle. No Win32 here.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <vector>

namespace ostrel::win::twain {

struct PaneMetrics {
    int margin = 0;        // 2 × dpi / 96
    int headerHeight = 0;  // text height + 2 × margin
    int triangle = 0;      // text height + margin
};
PaneMetrics paneMetrics(int textHeight, int dpi);

// What the layout needs of one section.
struct SectionShape {
    int pageHeight = 0;
    bool present = true;
    bool expanded = false;
};

// One section's place for a scroll position: its header band's top and, when expanded, its page's top.
struct SectionPlace {
    bool shown = false;  // present
    int headerTop = 0;
    std::optional<int> pageTop;  // none: the page is hidden
};
std::vector<SectionPlace> layoutSections(std::span<const SectionShape> sections, int headerHeight, int scrollPosition);

// Header bands and expanded pages of the present sections.
int totalHeight(std::span<const SectionShape> sections, int headerHeight);

struct PaneScroll {
    bool shown = false;
    int range = 0;  // maximum of the bar: total − 1
    int page = 0;   // client height
    int position = 0;
    int maxPosition() const { return shown ? (range - page + 1 > 0 ? range - page + 1 : 0) : 0; }
};
// The bar for a total height in a client of `clientHeight`, the position kept inside it (0 when hidden).
PaneScroll paneScrollFor(int total, int clientHeight, int position);

// The present section whose header band holds client row y; none on a page body or below the last.
std::optional<std::size_t> headerAt(std::span<const SectionShape> sections, int headerHeight, int scrollPosition, int y);

enum class PaneScrollRequest { lineUp, lineDown, pageUp, pageDown, thumb, top, bottom };
int paneScrollTo(const PaneScroll& bar, PaneScrollRequest request, int headerHeight, int tracked = 0);
// The wheel: `wheelLines` is the system setting (0 does nothing, a negative value means a screen at a
// time); `delta` in wheel units of 120 per notch. None when nothing moves.
std::optional<int> paneWheelTo(const PaneScroll& bar, int delta, int wheelLines, int headerHeight);

struct TrianglePoint {
    int x = 0, y = 0;
    bool operator==(const TrianglePoint&) const = default;
};
// The header's triangle for a header inset [insetTop, insetBottom) ending at `right`: base then apex.
// Expanded points up with its base s/3 above the inset's bottom; collapsed points down with its base s/3
// below the inset's top.
std::array<TrianglePoint, 3> headerTriangle(int right, int insetTop, int insetBottom, int triangle, bool expanded);

}  // namespace ostrel::win::twain
