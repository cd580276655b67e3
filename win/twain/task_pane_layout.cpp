/*
 * Computes the task pane's geometry as pure functions over SectionShape lists, a header height and
 * a scroll position. layoutSections, totalHeight and headerAt walk the sections in the same order
 * and skip absent ones the same way, so header tops, the scroll range and hit tests agree.
 * paneScrollFor sizes the bar from totalHeight, and paneScrollTo and paneWheelTo keep every new
 * position within its maxPosition.
 */
#include "twain/task_pane_layout.h"

#include <algorithm>

namespace ostrel::win::twain {

PaneMetrics paneMetrics(int textHeight, int dpi) {
    PaneMetrics metrics;
    // Integer scaling of two pixels at 96 dpi: at 144 dpi margin is 3, so a 16-pixel font gives a
    // 22-pixel header and a 19-pixel triangle.
    metrics.margin = 2 * dpi / 96;
    metrics.headerHeight = textHeight + 2 * metrics.margin;
    metrics.triangle = textHeight + metrics.margin;
    return metrics;
}

std::vector<SectionPlace> layoutSections(std::span<const SectionShape> sections, int headerHeight, int scrollPosition) {
    std::vector<SectionPlace> places(sections.size());
    // Starting at the negative scroll position puts scrolled-past content above row 0, so tops may
    // be negative.
    int y = -scrollPosition;
    for (std::size_t i = 0; i < sections.size(); ++i) {
        // Absent sections keep the default place, not shown, and take no height.
        if (!sections[i].present) continue;
        places[i].shown = true;
        places[i].headerTop = y;
        y += headerHeight;
        if (sections[i].expanded) {
            places[i].pageTop = y;
            y += sections[i].pageHeight;
        }
    }
    return places;
}

int totalHeight(std::span<const SectionShape> sections, int headerHeight) {
    int total = 0;
    for (const auto& section : sections) {
        if (!section.present) continue;
        total += headerHeight + (section.expanded ? section.pageHeight : 0);
    }
    return total;
}

PaneScroll paneScrollFor(int total, int clientHeight, int position) {
    PaneScroll bar;
    if (clientHeight < total) {
        bar.shown = true;
        // Example: total 500 in a 300-pixel client gives range 499, page 300 and a largest
        // position of 200, which leaves the last row at the client's bottom.
        bar.range = total - 1;
        bar.page = std::max(clientHeight, 0);
        bar.position = std::clamp(position, 0, bar.maxPosition());
    }
    return bar;
}

std::optional<std::size_t> headerAt(std::span<const SectionShape> sections, int headerHeight, int scrollPosition, int y) {
    int top = -scrollPosition;
    for (std::size_t i = 0; i < sections.size(); ++i) {
        if (!sections[i].present) continue;
        // The band is half-open, so the row just below it belongs to whatever follows.
        if (y >= top && y < top + headerHeight) return i;
        top += headerHeight + (sections[i].expanded ? sections[i].pageHeight : 0);
    }
    return std::nullopt;
}

int paneScrollTo(const PaneScroll& bar, PaneScrollRequest request, int headerHeight, int tracked) {
    int position = bar.position;
    switch (request) {
    case PaneScrollRequest::lineUp: position -= headerHeight; break;
    case PaneScrollRequest::lineDown: position += headerHeight; break;
    case PaneScrollRequest::pageUp: position -= bar.page; break;
    case PaneScrollRequest::pageDown: position += bar.page; break;
    case PaneScrollRequest::thumb: position = tracked; break;
    case PaneScrollRequest::top: position = 0; break;
    case PaneScrollRequest::bottom: position = bar.range; break;
    }
    return std::clamp(position, 0, bar.maxPosition());
}

std::optional<int> paneWheelTo(const PaneScroll& bar, int delta, int wheelLines, int headerHeight) {
    if (wheelLines == 0 || delta == 0) return std::nullopt;
    int step = 0;
    if (wheelLines < 0)  // WHEEL_PAGESCROLL: a screen per notch
        step = delta * bar.page / 120;
    else
        step = wheelLines * delta / 120 * headerHeight;
    // A positive delta (wheel away from the user) moves toward the top, hence the subtraction.
    return std::clamp(bar.position - step, 0, bar.maxPosition());
}

std::array<TrianglePoint, 3> headerTriangle(int right, int insetTop, int insetBottom, int s, bool expanded) {
    // With s 19, the base is 9 wide and ends 4 left of right, and the apex sits 6 above or below
    // the base.
    const int baseRight = right - s / 4;
    const int baseLeft = baseRight - s / 2;
    const int apexX = (baseLeft + baseRight) / 2;
    if (expanded) {
        const int baseY = insetBottom - s / 3;
        return {TrianglePoint{baseLeft, baseY}, TrianglePoint{baseRight, baseY}, TrianglePoint{apexX, baseY - s / 3}};
    }
    const int baseY = insetTop + s / 3;
    return {TrianglePoint{baseLeft, baseY}, TrianglePoint{baseRight, baseY}, TrianglePoint{apexX, baseY + s / 3}};
}

}  // namespace ostrel::win::twain
