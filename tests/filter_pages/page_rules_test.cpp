/*
 * Checks the property pages' pure rules against fixed inputs: parsing typed exposure, focus and
 * zoom values, formatting labels, small choices about hue, key repeat and slider direction, and
 * the region editor's geometry. The region editor tests trace one path, camera pixels to surface
 * and back: fitPicture scales and centres the picture, regionOnSurface draws a region mirrored as
 * the picture is, hitTest names the part under the pointer, and dragRegion, holdInside and
 * nudgeRegion turn pointer and key input back into a camera-pixel Rect. Each expectation compares
 * the exact result.
 */
#include "filter/pages/page_rules.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace ostrel::win::pages {

// Declared in Rect's namespace so gtest finds it by argument-dependent lookup and prints a failing
// Rect as {left, top, right, bottom}.
void PrintTo(const Rect& r, std::ostream* os) {
    *os << "{" << r.left << ", " << r.top << ", " << r.right << ", " << r.bottom << "}";
}

namespace {

// Casts each wide character to char, which is good enough for the ASCII test texts it labels in
// failure messages.
std::string narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }

// --- Typed input ---------------------------------------------------------------------------------------

TEST(TypedInput, ExposureTime) {
    struct Case {
        const wchar_t* text;
        InputError error;
        int value;
    };
    // Fractions are cut off (12.7 gives 12, "1." gives 1). A leading space is allowed but a
    // trailing one is not. Exponents, hex and "inf" are invalid. Empty input has its own error.
    // Signed and huge numbers parse, then fail the 1..1000 range check.
    const Case cases[] = {
        {L"12.7", InputError::none, 12},    {L"12", InputError::none, 12},       {L"1000", InputError::none, 1000},
        {L" 5", InputError::none, 5},       {L"1.", InputError::none, 1},        {L"12a", InputError::invalid, 0},
        {L"", InputError::empty, 0},        {L" ", InputError::invalid, 0},      {L"12 ", InputError::invalid, 0},
        {L"1e3", InputError::invalid, 0},   {L"0x10", InputError::invalid, 0},   {L"inf", InputError::invalid, 0},
        {L"-", InputError::invalid, 0},     {L".", InputError::invalid, 0},      {L"0", InputError::outOfRange, 0},
        {L"0.9", InputError::outOfRange, 0}, {L"1001", InputError::outOfRange, 0},
        {L"-12", InputError::outOfRange, 0}, {L"99999999999999", InputError::outOfRange, 0},
    };
    // The value is checked only when no error is expected.
    for (const Case& c : cases) {
        const ParsedInput got = parseExposureTime(c.text, 1, 1000);
        EXPECT_EQ(got.error, c.error) << narrow(c.text);
        if (c.error == InputError::none) {
            EXPECT_EQ(got.value, c.value) << narrow(c.text);
        }
    }
    EXPECT_STREQ(exposureTimeMessage(InputError::empty), L"The exposure time must not be empty.");
    EXPECT_STREQ(exposureTimeMessage(InputError::invalid), L"The exposure time is invalid.");
    EXPECT_STREQ(exposureTimeMessage(InputError::outOfRange), L"The exposure time is out of range.");
    EXPECT_EQ(exposureTimeMessage(InputError::none), nullptr);
}

TEST(TypedInput, FocusPositionAndZoom) {
    struct Case {
        bool zoom;
        const wchar_t* text;
        InputError error;
        int value;
    };
    // Position accepts only integers, with a sign and surrounding spaces, and treats empty text as
    // invalid rather than empty. Zoom is typed in whole units and returned in tenths: "10" gives
    // 100 and "1.25" gives 12. With limits 10..100, "0.9" and "10.1" are out of range.
    const Case cases[] = {
        {false, L"120", InputError::none, 120},    {false, L" -3 ", InputError::none, -3},
        {false, L"+7", InputError::none, 7},       {false, L"1.5", InputError::invalid, 0},
        {false, L"", InputError::invalid, 0},      {false, L"x", InputError::invalid, 0},
        {false, L"1001", InputError::outOfRange, 0}, {false, L"-11", InputError::outOfRange, 0},
        {true, L"1.25", InputError::none, 12},     {true, L" 2.0 ", InputError::none, 20},
        {true, L"2.3", InputError::none, 23},      {true, L"10", InputError::none, 100},
        {true, L"2x", InputError::invalid, 0},     {true, L"", InputError::invalid, 0},
        {true, L"0.9", InputError::outOfRange, 0}, {true, L"10.1", InputError::outOfRange, 0},
    };
    for (const Case& c : cases) {
        const ParsedInput got = c.zoom ? parseZoom(c.text, 10, 100) : parsePosition(c.text, -10, 1000);
        EXPECT_EQ(got.error, c.error) << (c.zoom ? "zoom " : "position ") << narrow(c.text);
        if (c.error == InputError::none) {
            EXPECT_EQ(got.value, c.value) << narrow(c.text);
        }
    }
    // Every tenth typed as such comes back as itself, whatever binary fractions make of it.
    for (int tenths = 0; tenths <= 999; ++tenths)
        ASSERT_EQ(parseZoom(zoomEditText(tenths), 0, 999).value, tenths) << tenths;
    EXPECT_STREQ(inputValueMessage(InputError::invalid), L"The input value is invalid.");
    EXPECT_STREQ(inputValueMessage(InputError::outOfRange), L"The input value is out of range.");
}

// --- Texts ---------------------------------------------------------------------------------------------

TEST(Labels, Formats) {
    // Zoom labels show tenths with one decimal, so 25 gives "2.5X". A FourCC label takes its first
    // character from the lowest byte, so 0x47504A4D reads "MJPG".
    EXPECT_EQ(exposureTimeLabel(125), L"125ms");
    EXPECT_EQ(numberLabel(-3), L"-3");
    EXPECT_EQ(sizeLabel(1920, 1080), L"1920 * 1080");
    EXPECT_EQ(fourccLabel(0x47504A4D), L"MJPG");
    EXPECT_EQ(fourccLabel(0x3231564E), L"NV12");
    EXPECT_EQ(zoomLabel(25), L"2.5X");
    EXPECT_EQ(zoomLabel(10), L"1.0X");
    EXPECT_EQ(zoomLabel(-15), L"-1.5X");
    EXPECT_EQ(zoomEditText(12), L"1.2");
    EXPECT_EQ(exposureRangeLabel(L"Bereich", 1, 1000), L"Bereich: [1, 1000] ms");
}

TEST(SmallDecisions, HueAndRepeatRate) {
    // Hue is usable only when it is supported and its minimum is below its maximum, so the empty
    // (0, 0) and inverted (5, -5) ranges both fail.
    EXPECT_TRUE(hueUsable(true, -180, 180));
    EXPECT_FALSE(hueUsable(true, 0, 0));    // an empty range
    EXPECT_FALSE(hueUsable(true, 5, -5));
    EXPECT_FALSE(hueUsable(false, -180, 180));
    EXPECT_EQ(repeatIntervalMs(31u), 29);
    EXPECT_EQ(repeatIntervalMs(0u), 400);
    EXPECT_EQ(repeatIntervalMs(std::nullopt), 250);
    // Largest value at the top of the slider, and back again.
    EXPECT_EQ(focusPosition(1000, 0), 1000);
    // focusPosition is its own inverse: applying it twice to 321 gives 321 back. zoomPosition
    // mirrors the value within its limits, so 10 + 100 - 25 gives 85.
    EXPECT_EQ(focusPosition(1000, focusPosition(1000, 321)), 321);
    EXPECT_EQ(zoomPosition(10, 100, 100), 10);
    EXPECT_EQ(zoomPosition(10, 100, 25), 85);
}

// --- Region editor -----------------------------------------------------------------------------------------

TEST(RegionEditor, PictureFitsTheSurface) {
    // The scale is the smaller ratio, min(684 / 3840, 324 / 2160) = 0.15. That makes the picture
    // 576 x 324, centred at (684 - 576) / 2 = 54.
    const PictureFrame big = fitPicture(3840, 2160, 684, 324);
    EXPECT_DOUBLE_EQ(big.scale, 0.15);
    EXPECT_EQ(big.frame, (Rect{54, 0, 630, 324}));
    EXPECT_EQ(big.frame.width(), 576);
    // Small pictures are not enlarged, only centred.
    const PictureFrame small = fitPicture(320, 240, 684, 324);
    // At scale 1 the 320 x 240 picture is centred: left (684 - 320) / 2 = 182, top (324 - 240) / 2
    // = 42.
    EXPECT_EQ(small.scale, 1.0);
    EXPECT_EQ(small.frame, (Rect{182, 42, 502, 282}));
    // No picture (the pin is not streaming): an empty frame, not a division by zero.
    EXPECT_EQ(fitPicture(0, 0, 684, 324).frame, Rect{});
}

TEST(RegionEditor, RegionDrawnAsThePictureIsMirrored) {
    // Camera coordinates are scaled by 0.5 and offset by the frame's corner, so left 100 maps to
    // 10 + 50 = 60. A vertical flip mirrors within the full height of 480: rows 40..140 become
    // 340..440, which lands at 190..240 on the surface.
    const PictureFrame picture{0.5, Rect{10, 20, 330, 260}};  // a 640 × 480 picture
    const Rect region{100, 40, 300, 140};
    EXPECT_EQ(regionOnSurface(region, picture, {}), (Rect{60, 40, 160, 90}));
    EXPECT_EQ(regionOnSurface(region, picture, {false, true}), (Rect{60, 190, 160, 240}));
    EXPECT_EQ(regionOnSurface(region, picture, {true, false}), (Rect{180, 40, 280, 90}));
    EXPECT_EQ(regionOnSurface(region, picture, {true, true}), (Rect{180, 190, 280, 240}));
}

TEST(RegionEditor, HitTestOrderAndEdges) {
    // Edges are tested before the interior, within a tolerance of 2. A corner such as (100, 100)
    // counts as top, and (200, 160) counts as bottom. A point 3 away, such as (150, 97), falls on
    // the picture. The frame's right edge is exclusive, so (300, 130) is elsewhere.
    const Rect region{100, 100, 200, 160};
    const Rect frame{50, 50, 300, 250};
    struct Case {
        Point p;
        SurfacePart part;
    };
    const Case cases[] = {
        {{150, 98}, SurfacePart::top},     {{150, 102}, SurfacePart::top},      {{100, 100}, SurfacePart::top},
        {{150, 162}, SurfacePart::bottom}, {{98, 130}, SurfacePart::left},      {{202, 130}, SurfacePart::right},
        {{200, 160}, SurfacePart::bottom}, {{150, 130}, SurfacePart::region},   {{150, 97}, SurfacePart::picture},
        {{203, 130}, SurfacePart::picture}, {{299, 249}, SurfacePart::picture}, {{300, 130}, SurfacePart::elsewhere},
        {{10, 10}, SurfacePart::elsewhere},
    };
    for (const Case& c : cases)
        EXPECT_EQ(hitTest(c.p, region, frame, 2), c.part) << c.p.x << "," << c.p.y;
    // The 2-pixel tolerance scales with the DPI: 2 * 120 / 96 = 2.5, which rounds to 3.
    EXPECT_EQ(edgeTolerance(96), 2);
    EXPECT_EQ(edgeTolerance(120), 3);  // 2.5 rounds up, as MulDiv does
    EXPECT_EQ(edgeTolerance(144), 3);
}

TEST(RegionEditor, DragsInCameraPixels) {
    // A 640 × 480 picture shown at half size at (10, 20).
    const PictureFrame picture{0.5, Rect{10, 20, 330, 260}};
    const Rect grabRegion{100, 100, 300, 200};
    struct Case {
        const char* what;
        SurfacePart part;
        Point grab, pointer;
        Flips flips;
        std::optional<Rect> result;
    };
    // One screen pixel is two camera pixels here. Dragging the top edge down 10 on screen moves it
    // 20 in the camera. Dragging the right edge 120 past the left one puts it at 300 - 240 = 60,
    // and the edges swap. Drawing maps the grab point (20, 30) to camera (20, 20) and the pointer
    // (60, 50) to (100, 60).
    const Case cases[] = {
        {"top edge down", SurfacePart::top, {110, 70}, {110, 80}, {}, Rect{100, 120, 300, 200}},
        // With the picture flipped upside down the top edge on screen is the camera's bottom edge.
        {"top edge, vertical flip", SurfacePart::top, {110, 140}, {110, 150}, {false, true}, Rect{100, 100, 300, 180}},
        {"bottom edge, vertical flip", SurfacePart::bottom, {110, 190}, {110, 180}, {false, true},
         Rect{100, 120, 300, 200}},
        {"left edge, horizontal flip", SurfacePart::left, {180, 90}, {170, 90}, {true, false}, Rect{100, 100, 320, 200}},
        {"right edge past the left one", SurfacePart::right, {160, 90}, {40, 90}, {}, Rect{60, 100, 100, 200}},
        {"move", SurfacePart::region, {100, 90}, {110, 95}, {}, Rect{120, 110, 320, 210}},
        {"move, both flips", SurfacePart::region, {100, 90}, {110, 95}, {true, true}, Rect{80, 90, 280, 190}},
        // Past the right edge: the pointer is held inside the frame, the region keeps its width and
        // stops at W − 1.
        {"move past the right edge", SurfacePart::region, {100, 90}, {900, 90}, {}, Rect{439, 100, 639, 200}},
        {"move past the top", SurfacePart::region, {100, 90}, {100, -50}, {}, Rect{100, 0, 300, 100}},
        {"draw", SurfacePart::picture, {20, 30}, {60, 50}, {}, Rect{20, 20, 100, 60}},
        {"draw backwards", SurfacePart::picture, {60, 50}, {20, 30}, {}, Rect{20, 20, 100, 60}},
        {"draw, horizontal flip", SurfacePart::picture, {20, 30}, {60, 50}, {true, false}, Rect{540, 20, 620, 60}},
        {"draw past the corner is clipped", SurfacePart::picture, {300, 240}, {999, 999}, {}, Rect{580, 440, 639, 479}},
        {"a click draws nothing", SurfacePart::picture, {20, 30}, {20, 30}, {}, std::nullopt},
        {"a flat line draws nothing", SurfacePart::picture, {20, 30}, {60, 30}, {}, std::nullopt},
        {"outside the picture", SurfacePart::elsewhere, {0, 0}, {50, 50}, {}, std::nullopt},
    };
    for (const Case& c : cases) {
        // Each case starts from the same grabRegion, so a result shows the effect of a single drag
        // only.
        const auto got = dragRegion(Drag{c.part, c.grab, grabRegion}, c.pointer, picture, 640, 480, c.flips);
        EXPECT_EQ(got, c.result) << c.what;
    }
}

TEST(RegionEditor, HoldInsideAndArrowKeys) {
    // Clipping keeps the edges inside [0, W − 1]; a move keeps the size instead.
    EXPECT_EQ(holdInside(Rect{-10, -5, 700, 500}, 640, 480, false), (Rect{0, 0, 639, 479}));
    EXPECT_EQ(holdInside(Rect{-10, -5, 90, 45}, 640, 480, true), (Rect{0, 0, 100, 50}));
    EXPECT_EQ(holdInside(Rect{600, 460, 700, 510}, 640, 480, true), (Rect{539, 429, 639, 479}));
    EXPECT_EQ(holdInside(Rect{700, 10, 800, 20}, 640, 480, false), std::nullopt);
    // One camera pixel per press, against the camera's axis where the picture is flipped, and held at
    // the picture's edge.
    const Rect r{10, 10, 110, 60};
    // A horizontal flip turns a press to the right into a step of -1 in camera x. A vertical flip
    // turns an upward press into +1. A rect already at the corner does not move.
    EXPECT_EQ(nudgeRegion(r, 1, 0, {}, 640, 480), (Rect{11, 10, 111, 60}));
    EXPECT_EQ(nudgeRegion(r, 1, 0, {true, false}, 640, 480), (Rect{9, 10, 109, 60}));
    EXPECT_EQ(nudgeRegion(r, 0, -1, {false, true}, 640, 480), (Rect{10, 11, 110, 61}));
    EXPECT_EQ(nudgeRegion(Rect{0, 0, 100, 50}, -1, -1, {}, 640, 480), (Rect{0, 0, 100, 50}));
    // The registers hold position and size, so the right edge is 100 + 200 = 300 and the bottom is
    // 50 + 80 = 130.
    EXPECT_EQ(regionFromRegisters(100, 50, 200, 80), (Rect{100, 50, 300, 130}));
}

}  // namespace
}  // namespace ostrel::win::pages
