/*
 * Checks the preview window's geometry rules: limiting and stepping zoom ratios, reading and
 * showing typed zoom text, and fitting the picture to the window or full screen. It also covers
 * deciding scroll bars, keeping scroll requests in range, placing the picture and mapping pointer
 * positions back onto it, hit-testing and dragging a selection region, and the focus zone grid.
 * Ratios are compared field by field, so 50/100 and 500/1000 differ for EXPECT_EQ, while
 * zoomTableIndex treats them as equal.
 */
#include "twain/preview_geometry.h"

#include <gtest/gtest.h>

namespace ostrel::win::twain {

// gtest finds this PrintTo by argument-dependent lookup, so a failed Ratio comparison prints
// num/den.
void PrintTo(const Ratio& r, std::ostream* os) { *os << r.num << "/" << r.den; }

namespace {

TEST(Zoom, RequestsAreKeptBetweenATenthAndTenfold) {
    struct Case {
        int a, b;
        Ratio expected;
    } cases[] = {
        {50, 100, {50, 100}},     {5, 100, {5, 50}},          // one tenth, kept as 5/50
        {2000, 100, {1000, 100}}, {2500, 1000, {2500, 1000}}, {123, 1000, {123, 1000}},
        {1, 1000, {1, 10}},       {0, 1000, {1, 10}},         // zero would divide by zero: the lower limit
        {-3, 100, {1, 10}},
    };
    // Where it can, the limit changes one term rather than reducing the ratio. 5/100 is raised to
    // 5/50 and 2000/100 is cut to 1000/100. A zero, negative or too small numerator gives 1/10.
    for (const auto& c : cases) EXPECT_EQ(limitZoom(c.a, c.b), c.expected) << c.a << "/" << c.b;
}

// A 1920 × 1080 camera in a 960 × 540 preview starts at 50 %; the wheel goes to 67 % and back to 33 %.
TEST(Zoom, InitialZoomAndWheelSteps) {
    const Size picture{1920, 1080};
    // 960 / 1920 and 540 / 1080 are both 50 %. The true argument keeps the initial zoom at 100 %
    // or below.
    const int percent = fitPercent({960, 540}, picture, true);
    EXPECT_EQ(percent, 50);
    const Ratio start = limitZoom(percent, 100);
    // Wheel steps move along a zoom table, so 50 % goes to its neighbours, 67 % and 33 %.
    EXPECT_EQ(wheelZoom(start, true), (Ratio{67, 100}));
    EXPECT_EQ(wheelZoom(start, false), (Ratio{33, 100}));

    EXPECT_EQ(fitPercent({4000, 4000}, picture, true), 100) << "the initial zoom never enlarges";
    // Without that cap, the smaller fit wins: 4000 / 1920 ≈ 208 %, below 4000 / 1080. An empty
    // picture gives 100.
    EXPECT_EQ(fitPercent({4000, 4000}, picture, false), 208) << "fit to window may";
    EXPECT_EQ(fitPercent({100, 100}, {0, 0}, true), 100);

    // There is no step past the table's ends: 400 % going up, or 10 % and 1/10 going down. A ratio
    // not in the table, such as 12.3 %, steps to the nearest entry on the chosen side.
    EXPECT_EQ(wheelZoom({400, 100}, true), std::nullopt);
    EXPECT_EQ(wheelZoom({10, 100}, false), std::nullopt);
    EXPECT_EQ(wheelZoom({1, 10}, false), std::nullopt);
    EXPECT_EQ(wheelZoom({123, 1000}, true), (Ratio{25, 100})) << "off the table: the next step up";
    EXPECT_EQ(wheelZoom({123, 1000}, false), (Ratio{10, 100}));
    EXPECT_EQ(wheelZoom({3000, 1000}, true), (Ratio{400, 100}));
}

TEST(Zoom, FullScreenFitsKeepingProportions) {
    // Full screen takes the smaller scale factor: 700/480 is below 1024/640, and 1024/1920 is
    // below 768/1080. At that ratio 1920 × 1080 becomes 1024 × 576. An empty picture gives 1/1.
    EXPECT_EQ(fullScreenRatio({1024, 700}, {640, 480}), (Ratio{700, 480}));
    EXPECT_EQ(fullScreenRatio({1024, 768}, {1920, 1080}), (Ratio{1024, 1920}));
    const Size fitted = scaledSize({1920, 1080}, fullScreenRatio({1024, 768}, {1920, 1080}));
    EXPECT_EQ(fitted, (Size{1024, 576}));
    EXPECT_EQ(fullScreenRatio({1024, 768}, {0, 0}), (Ratio{1, 1}));
}

TEST(Zoom, MulDivRoundsLikeWin32) {
    // Halves round away from zero for either sign, so 320.5 gives 321, and 1286.4 gives 1286. A
    // zero divisor gives 0 here, not -1 as in the page rules' mulDiv.
    EXPECT_EQ(mulDiv(641, 1, 2), 321);
    EXPECT_EQ(mulDiv(-641, 1, 2), -321);
    EXPECT_EQ(mulDiv(1920, 67, 100), 1286);
    EXPECT_EQ(mulDiv(5, 1, 0), 0);
    EXPECT_EQ(mulDiv(3840, 1000, 100), 38400) << "no overflow in the product";
}

TEST(ZoomText, TypedTextAndDisplay) {
    struct Case {
        const wchar_t* typed;
        std::optional<Ratio> ratio;
        const wchar_t* shown;  // the box's text when off the table
    } cases[] = {
        {L"250 %", Ratio{2500, 1000}, L"250%"},
        {L"12.34", Ratio{123, 1000}, L"12.3%"},
        {L" \t75%\t ", Ratio{750, 1000}, L"75%"},
        {L"0.04", Ratio{1, 10}, nullptr},  // rounds to nothing: the lower limit
        {L"5000", Ratio{10000, 1000}, L"1000%"},
        {L"1e9999", std::nullopt, nullptr},
        {L"", std::nullopt, nullptr},
        {L"%", std::nullopt, nullptr},
        {L"-50", std::nullopt, nullptr},
        {L"50%%", std::nullopt, nullptr},
        {L"5 0", std::nullopt, nullptr},
        {L"1.2.3", std::nullopt, nullptr},
        {L"0x20", std::nullopt, nullptr},
        {L"inf", std::nullopt, nullptr},
        {L"0", std::nullopt, nullptr},
    };
    // Typed zoom allows blanks around it and one trailing per-cent sign, and is held in
    // thousandths: 12.34 gives 123/1000, shown as 12.3 %. 0.04 rounds to nothing and is raised to
    // the 1/10 limit, and 5000 is capped at 10000/1000. Zero, negatives, 1e9999, hex, inner
    // blanks, a second point and a second per-cent sign are all rejected.
    for (const auto& c : cases) {
        const auto ratio = parseZoomText(c.typed);
        EXPECT_EQ(ratio, c.ratio) << "typed \"" << testing::PrintToString(std::wstring(c.typed)) << "\"";
        if (ratio && c.shown) {
            EXPECT_EQ(zoomText(*ratio), c.shown);
        }
    }
    // Lookup compares ratio values, so 500/1000 finds the 50 % entry. 250 % is not in the table.
    EXPECT_EQ(zoomTableIndex({50, 100}), 3);
    EXPECT_EQ(zoomTableIndex({500, 1000}), 3) << "equal ratios, not equal numbers";
    EXPECT_EQ(zoomTableIndex({4000, 1000}), 9);
    EXPECT_EQ(zoomTableIndex({2500, 1000}), std::nullopt);
    EXPECT_EQ(zoomTableIndex({1, 10}), 0);
}

TEST(PreviewScroll, BarsAppearTogetherWhenOneCrowdsTheOther) {
    const Size bar{17, 17};
    struct Case {
        Size scaled, client;
        bool horizontal, vertical;
    } cases[] = {
        {{640, 480}, {960, 540}, false, false},
        {{960, 540}, {960, 540}, false, false},  // exactly fits
        {{1000, 500}, {960, 540}, true, false},  // still fits beside the horizontal bar
        {{1000, 530}, {960, 540}, true, true},   // no longer fits beside it
        {{950, 600}, {960, 540}, true, true},    // vertical bar takes 17 px of the width
        {{940, 600}, {960, 540}, false, true},
    };
    for (const auto& c : cases) {
        // A bar appears when the scaled picture is larger than the client on that axis. Once one
        // bar shows, the other axis gets the client size minus the bar: 530 > 540 − 17 = 523 adds
        // the vertical bar, while 500 still fits. Likewise 950 > 943 but 940 is not.
        const auto bars = scrollBarsFor(c.scaled, c.client, bar);
        EXPECT_EQ(bars.horizontal.shown, c.horizontal) << c.scaled.width << "x" << c.scaled.height;
        EXPECT_EQ(bars.vertical.shown, c.vertical) << c.scaled.width << "x" << c.scaled.height;
    }
    const auto bars = scrollBarsFor({1920, 1080}, {960, 540}, bar);
    // The range is the picture size − 1, and the page is the client minus the other bar: 960 − 17
    // = 943 and 540 − 17 = 523. The largest position is range − page + 1 = 977.
    EXPECT_EQ(bars.horizontal.range, 1919);
    EXPECT_EQ(bars.horizontal.page, 943);
    EXPECT_EQ(bars.vertical.range, 1079);
    EXPECT_EQ(bars.vertical.page, 523);
    EXPECT_EQ(bars.horizontal.maxPosition(), 1920 - 943);
}

TEST(PreviewScroll, RequestsStayInsideTheBar) {
    const ScrollAxis axis{true, 1919, 943};
    // A line step is 10 pixels and a page step is one page (10 + 943 = 953). Every result is
    // limited to 0..977, including 900 + 943 and a thumb dragged to 5000.
    EXPECT_EQ(scrollTo(axis, 0, ScrollRequest::lineDown), 10);
    EXPECT_EQ(scrollTo(axis, 5, ScrollRequest::lineUp), 0);
    EXPECT_EQ(scrollTo(axis, 10, ScrollRequest::pageDown), 953);
    EXPECT_EQ(scrollTo(axis, 900, ScrollRequest::pageDown), 977) << "range − page + 1";
    EXPECT_EQ(scrollTo(axis, 900, ScrollRequest::bottom), 977);
    EXPECT_EQ(scrollTo(axis, 900, ScrollRequest::top), 0);
    EXPECT_EQ(scrollTo(axis, 0, ScrollRequest::thumb, 500), 500);
    EXPECT_EQ(scrollTo(axis, 0, ScrollRequest::thumb, 5000), 977);
    EXPECT_EQ(scrollTo(ScrollAxis{}, 40, ScrollRequest::lineDown), 0) << "a hidden bar holds position 0";
}

TEST(PreviewPlacement, CentredWhenSmallerShiftedWhenLarger) {
    // A smaller picture is centred and the scroll positions are ignored: (960 − 640) / 2 = 160 and
    // (540 − 480) / 2 = 30, with bands on every side.
    const auto small = placePicture({640, 480}, {960, 540}, 99, 99, false);
    EXPECT_EQ(small.x, 160);
    EXPECT_EQ(small.y, 30);
    EXPECT_TRUE(small.bandsLeftRight && small.bandsTopBottom);

    // A larger picture is shifted by minus the scroll position. In full screen x stays 0 whatever
    // the scroll.
    const auto large = placePicture({1920, 1080}, {943, 523}, 200, 100, false);
    EXPECT_EQ(large.x, -200);
    EXPECT_EQ(large.y, -100);
    EXPECT_FALSE(large.bandsLeftRight || large.bandsTopBottom);
    EXPECT_EQ(placePicture({1920, 1080}, {943, 523}, 200, 100, true).x, 0) << "full screen ignores the bars";

    // A pointer at the middle of a 1280 × 960 picture shown at half size is the middle of the picture.
    EXPECT_EQ(clientToImage({160 + 320, 30 + 240}, small, {50, 100}), (Point{640, 480}));
    EXPECT_EQ(clientToImage({0, 0}, large, {100, 100}), (Point{200, 100}));
    EXPECT_EQ(clientToImage({161, 31}, small, {1, 3}), (Point{3, 3}));
}

TEST(Region, HandlesAndCursors) {
    const Placement placement = placePicture({640, 480}, {640, 480}, 0, 0, false);
    const RegionF region{100, 100, 300, 200};
    // At 1/2, the region 100..300 × 100..200 on a picture placed at 0, 0 shows at 50..150 ×
    // 50..100.
    const RectI screen = regionOnScreen(region, placement, {1, 2});
    EXPECT_EQ(screen, (RectI{50, 50, 150, 100}));
    struct Case {
        Point at;
        Handle handle;
        PreviewCursor cursor;
    } cases[] = {
        {{50, 50}, Handle::topLeft, PreviewCursor::sizeNwse},    {{100, 48}, Handle::top, PreviewCursor::sizeNs},
        {{152, 52}, Handle::topRight, PreviewCursor::sizeNesw},  {{150, 75}, Handle::right, PreviewCursor::sizeWe},
        {{150, 100}, Handle::bottomRight, PreviewCursor::sizeNwse}, {{100, 103}, Handle::bottom, PreviewCursor::sizeNs},
        {{47, 100}, Handle::bottomLeft, PreviewCursor::sizeNesw}, {{50, 75}, Handle::left, PreviewCursor::sizeWe},
        {{80, 80}, Handle::inside, PreviewCursor::sizeAll},      {{10, 10}, Handle::none, PreviewCursor::arrow},
        {{100, 104}, Handle::none, PreviewCursor::arrow},
    };
    for (const auto& c : cases) {
        // The tolerance is 3 pixels. (152, 52) is within 3 of the top-right corner and (100, 103)
        // of the bottom edge, but (100, 104) is 4 below it and outside. Opposite corners share a
        // diagonal cursor.
        const Handle h = hitRegion(screen, c.at, 3);
        EXPECT_EQ(h, c.handle) << c.at.x << "," << c.at.y;
        EXPECT_EQ(cursorForHandle(h), c.cursor) << c.at.x << "," << c.at.y;
    }
}

TEST(Region, DraggedHandlesSwapAcrossTheOppositeEdge) {
    const Size picture{640, 480};
    struct Case {
        Handle handle;
        double x, y;
        Handle becomes;
        RegionF result;
    } cases[] = {
        {Handle::topLeft, 350, 120, Handle::topRight, {300, 120, 350, 200}},
        {Handle::topLeft, 50, 250, Handle::bottomLeft, {50, 200, 300, 250}},
        {Handle::topLeft, 400, 300, Handle::bottomRight, {300, 200, 400, 300}},
        {Handle::right, 50, 0, Handle::left, {50, 100, 100, 200}},
        {Handle::bottom, 999, -20, Handle::top, {100, 0, 300, 100}},  // limited to the picture
        {Handle::bottomRight, 900, 900, Handle::bottomRight, {100, 100, 640, 480}},
        {Handle::top, 200, 150, Handle::top, {100, 150, 300, 200}},
    };
    for (const auto& c : cases) {
        RegionF region{100, 100, 300, 200};
        // Dragging past the opposite edge swaps the sides and returns the new handle: top-left
        // dragged to x 350 gives left 300, right 350 and top-right. An edge handle changes only
        // its own coordinate. Results are limited to the picture, so −20 becomes 0 and 900 becomes
        // 640 or 480.
        EXPECT_EQ(dragHandle(region, c.handle, c.x, c.y, picture), c.becomes) << static_cast<int>(c.handle);
        EXPECT_EQ(region, c.result) << static_cast<int>(c.handle);
    }
}

TEST(Region, MovedRegionStaysInsideAndIsWrittenMirrored) {
    const Size picture{640, 480};
    RegionF region{100, 100, 300, 200};
    // A move keeps the region's size and stops at the picture's edges: −500 in x stops at left 0,
    // keeping the width of 200.
    moveRegion(region, -500, 10, picture);
    EXPECT_EQ(region, (RegionF{0, 110, 200, 210}));
    moveRegion(region, 1000, 1000, picture);
    EXPECT_EQ(region, (RegionF{440, 380, 640, 480}));

    const RegionF drawn{100.7, 50.2, 300.9, 150.5};
    // Edges are cut to whole pixels and written as x, y, width, height. Mirroring measures from
    // the opposite edge, so x becomes 640 − 300 = 340 and y becomes 480 − 150 = 330.
    EXPECT_EQ(regionToWrite(drawn, picture, false, false), (RegionWrite{100, 50, 200, 100}));
    EXPECT_EQ(regionToWrite(drawn, picture, true, false), (RegionWrite{340, 50, 200, 100}));
    EXPECT_EQ(regionToWrite(drawn, picture, false, true), (RegionWrite{100, 330, 200, 100}));
    EXPECT_EQ(regionToWrite(drawn, picture, true, true), (RegionWrite{340, 330, 200, 100}));
}

TEST(FocusZones, GridPickAndRectangle) {
    // Rows sit in bits 8 to 15 and columns in the low byte, so 0x0305 is 3 rows of 5 columns. A
    // zero count or a negative value gives no grid.
    EXPECT_EQ(zoneGridFromMaximum(0x0305)->columns, 5);
    EXPECT_EQ(zoneGridFromMaximum(0x0305)->rows, 3);
    EXPECT_EQ(zoneGridFromMaximum(0x0300), std::nullopt) << "no columns";
    EXPECT_EQ(zoneGridFromMaximum(0x00FF), std::nullopt) << "no rows";
    EXPECT_EQ(zoneGridFromMaximum(-1), std::nullopt);

    const ZoneGrid grid{5, 3};
    const Size picture{640, 480};  // zones of 128 × 160
    // Zones are numbered row by row: (129, 161) is column 1 of row 1, so zone 1 × 5 + 1 = 6.
    // (5000, −40) is limited to the last column of row 0, zone 4.
    EXPECT_EQ(zoneAt(grid, picture, {0, 0}), 0);
    EXPECT_EQ(zoneAt(grid, picture, {129, 161}), 6);
    EXPECT_EQ(zoneAt(grid, picture, {639, 479}), 14);
    EXPECT_EQ(zoneAt(grid, picture, {5000, -40}), 4) << "limited to the grid";

    const Placement placement = placePicture({320, 240}, {400, 240}, 0, 0, false);
    // Zone 6 covers picture x 128..256 and y 160..320. At 1/2 that is 64..128 and 80..160, shifted
    // right by the centring band (400 − 320) / 2 = 40. An empty grid gives an empty rectangle.
    EXPECT_EQ(zoneOnScreen(grid, 6, picture, placement, {1, 2}), (RectI{40 + 64, 80, 40 + 128, 160}));
    EXPECT_EQ(zoneOnScreen(ZoneGrid{}, 0, picture, placement, {1, 2}), RectI{});
}

}  // namespace
}  // namespace ostrel::win::twain
