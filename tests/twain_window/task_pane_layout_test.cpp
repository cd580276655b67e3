/*
 * Checks the task pane's layout arithmetic on plain integers: metrics, stacking of headers and
 * pages under a scroll offset, the scroll bar, header hit-testing, scroll and wheel requests, and
 * the triangle's corners. totalHeight feeds paneScrollFor, whose PaneScroll is the input to
 * paneScrollTo and paneWheelTo, while layoutSections and headerAt share the section array, header
 * height and scroll offset.
 */
#include "twain/task_pane_layout.h"

#include <gtest/gtest.h>

namespace ostrel::win::twain {
namespace {

TEST(TaskPane, MetricsScaleWithTheScreen) {
    const auto at96 = paneMetrics(13, 96);
    EXPECT_EQ(at96.margin, 2);
    EXPECT_EQ(at96.headerHeight, 17);
    EXPECT_EQ(at96.triangle, 15);
    const auto at144 = paneMetrics(19, 144);
    EXPECT_EQ(at144.margin, 3);
    EXPECT_EQ(at144.headerHeight, 25);
}

TEST(TaskPane, LayoutSkipsAbsentSectionsAndHidesCollapsedPages) {
    // Fields are page height, presence and expanded. Section 1 is collapsed and section 2 absent,
    // so section 3's header lands at 220 + 20 = 240 and the total is 310.
    const SectionShape sections[] = {{200, true, true}, {100, true, false}, {80, false, true}, {50, true, true}};
    const auto places = layoutSections(sections, 20, 0);
    EXPECT_EQ(places[0].headerTop, 0);
    EXPECT_EQ(places[0].pageTop, 20);
    EXPECT_EQ(places[1].headerTop, 220);
    EXPECT_EQ(places[1].pageTop, std::nullopt);
    EXPECT_FALSE(places[2].shown) << "absent: neither header nor page";
    EXPECT_EQ(places[3].headerTop, 240);
    EXPECT_EQ(places[3].pageTop, 260);
    EXPECT_EQ(totalHeight(sections, 20), 20 + 200 + 20 + 20 + 50);

    const auto scrolled = layoutSections(sections, 20, 230);
    EXPECT_EQ(scrolled[0].headerTop, -230);
    EXPECT_EQ(scrolled[3].pageTop, 30);
}

// The pane's bar: hidden with position 0 while everything fits; a page expanded beyond the pane shows it.
TEST(TaskPane, ScrollBarFollowsTheTotal) {
    // Collapsed, the total is 20 + 200 + 20 = 240, inside the 400-row pane. Expanded, it is 540,
    // so the range is 539 and the asked position 55 survives.
    SectionShape sections[] = {{200, true, true}, {300, true, false}};
    auto bar = paneScrollFor(totalHeight(sections, 20), 400, 55);
    EXPECT_FALSE(bar.shown);
    EXPECT_EQ(bar.position, 0);

    sections[1].expanded = true;
    bar = paneScrollFor(totalHeight(sections, 20), 400, 55);
    EXPECT_TRUE(bar.shown);
    EXPECT_EQ(bar.range, 539);
    EXPECT_EQ(bar.page, 400);
    EXPECT_EQ(bar.position, 55);
    EXPECT_EQ(paneScrollFor(540, 400, 1000).position, 140) << "limited to range − page + 1";
    EXPECT_FALSE(paneScrollFor(400, 400, 10).shown) << "exactly fits";
}

TEST(TaskPane, OnlyHeaderBandsAreHit) {
    // Hits are array indices, so the absent section 1 still counts and band [220, 240) is 2. With
    // scroll 220, pane row −1 lands in section 0's page.
    const SectionShape sections[] = {{200, true, true}, {100, false, true}, {50, true, false}, {60, true, true}};
    struct Case {
        int scroll, y;
        std::optional<std::size_t> hit;
    } cases[] = {
        {0, 0, 0},   {0, 19, 0},   {0, 20, std::nullopt},  // the expanded page's body
        {0, 219, std::nullopt},    {0, 220, 2}, {0, 239, 2}, {0, 240, 3}, {0, 259, 3},
        {0, 260, std::nullopt},    {0, 400, std::nullopt},  // below everything
        {220, 0, 2}, {220, -1, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(headerAt(sections, 20, c.scroll, c.y), c.hit) << "scroll " << c.scroll << " y " << c.y;
}

TEST(TaskPane, ScrollRequestsAndWheel) {
    // The bottom is 999 − 300 + 1 = 700, and page up from 100 clamps at 0.
    const PaneScroll bar = paneScrollFor(1000, 300, 100);
    ASSERT_TRUE(bar.shown);
    EXPECT_EQ(paneScrollTo(bar, PaneScrollRequest::lineDown, 20), 120);
    EXPECT_EQ(paneScrollTo(bar, PaneScrollRequest::lineUp, 20), 80);
    EXPECT_EQ(paneScrollTo(bar, PaneScrollRequest::pageDown, 20), 400);
    EXPECT_EQ(paneScrollTo(bar, PaneScrollRequest::pageUp, 20), 0);
    EXPECT_EQ(paneScrollTo(bar, PaneScrollRequest::bottom, 20), 700);
    EXPECT_EQ(paneScrollTo(bar, PaneScrollRequest::top, 20), 0);
    EXPECT_EQ(paneScrollTo(bar, PaneScrollRequest::thumb, 20, 650), 650);

    // A notch of 120 is three 20-row lines, 60 rows, so −120 gives 160 and +240 clamps at 0. A
    // setting of −1 lines means a page per notch.
    EXPECT_EQ(paneWheelTo(bar, -120, 3, 20), 160) << "a notch towards the user: three lines down";
    EXPECT_EQ(paneWheelTo(bar, 240, 3, 20), 0);
    EXPECT_EQ(paneWheelTo(bar, -120, -1, 20), 400) << "a screen at a time";
    EXPECT_EQ(paneWheelTo(bar, -120, 0, 20), std::nullopt) << "wheel scrolling switched off";
    EXPECT_EQ(paneWheelTo(paneScrollFor(100, 300, 0), -120, 3, 20), 0) << "nothing to scroll";
}

TEST(TaskPane, TrianglePointsUpWhenExpanded) {
    // Inset [2, 15), s = 15, right edge 180: base from 180 − 3 − 7 = 170 to 177.
    const auto up = headerTriangle(180, 2, 15, 15, true);
    EXPECT_EQ(up[0], (TrianglePoint{170, 10}));
    EXPECT_EQ(up[1], (TrianglePoint{177, 10}));
    EXPECT_EQ(up[2], (TrianglePoint{173, 5}));
    const auto down = headerTriangle(180, 2, 15, 15, false);
    EXPECT_EQ(down[0], (TrianglePoint{170, 7}));
    EXPECT_EQ(down[2], (TrianglePoint{173, 12}));
}

}  // namespace
}  // namespace ostrel::win::twain
