#include "test_pattern.h"

#include <gtest/gtest.h>

#include <string>

namespace vcam {
namespace {

struct Size {
    int width;
    int height;
};

class PatternLayout : public ::testing::TestWithParam<Size> {};

// The places tests compare (bar centres, the ramp's ends, the rows just below the middle) are
// never hidden by the block, whichever frame and size.
TEST_P(PatternLayout, BlockStaysInTheLowerRampAwayFromItsEnds) {
    const auto [w, h] = GetParam();
    for (uint64_t frame = 0; frame < 200; ++frame) {
        const Rect block = movingBlock(frame, w, h);
        EXPECT_GE(block.y, h / 2 + h / 8 + 1) << "frame " << frame;
        EXPECT_LE(block.y + block.height, h) << "frame " << frame;
        EXPECT_GE(block.x, w / 8) << "frame " << frame;
        EXPECT_LE(block.x + block.width, w - w / 8) << "frame " << frame;
        EXPECT_EQ(block.x % 2, 0);
        EXPECT_EQ(block.y % 2, 0);
    }
    EXPECT_NE(movingBlock(0, w, h).x, movingBlock(1, w, h).x) << "consecutive frames differ";
}

TEST_P(PatternLayout, BarsAndRampHaveTheirColours) {
    const auto [w, h] = GetParam();
    for (int bar = 0; bar < 8; ++bar) {
        const int centre = (2 * bar + 1) * w / 16;
        EXPECT_EQ(expectedPixel(centre, 0, w, h), kBarColours[bar]) << "bar " << bar;
        EXPECT_EQ(expectedPixel(centre, h / 2 - 1, w, h), kBarColours[bar]) << "bar " << bar;
    }
    EXPECT_EQ(expectedPixel(0, h / 2, w, h), (Rgb{0, 0, 0}));
    EXPECT_EQ(expectedPixel(w - 1, h - 1, w, h), (Rgb{255, 255, 255}));
    for (int x = 1; x < w; ++x) {
        ASSERT_GE(expectedPixel(x, h / 2, w, h).r, expectedPixel(x - 1, h / 2, w, h).r) << "ramp rises, x " << x;
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, PatternLayout,
                         ::testing::Values(Size{640, 480}, Size{641, 481}, Size{160, 120}, Size{1920, 1080},
                                           Size{3840, 2160}),
                         [](const auto& info) {
                             return std::to_string(info.param.width) + "x" + std::to_string(info.param.height);
                         });

TEST(PatternColour, Bt601Levels) {
    struct Case {
        Rgb rgb;
        YuvRange range;
        int y, u, v;
    };
    const Case cases[] = {
        {{255, 255, 255}, YuvRange::limited, 235, 128, 128}, {{0, 0, 0}, YuvRange::limited, 16, 128, 128},
        {{255, 0, 0}, YuvRange::limited, 81, 90, 240},        {{0, 0, 255}, YuvRange::limited, 41, 240, 110},
        {{255, 255, 255}, YuvRange::full, 255, 128, 128},     {{0, 0, 0}, YuvRange::full, 0, 128, 128},
        {{255, 0, 0}, YuvRange::full, 76, 85, 255},
    };
    for (const Case& c : cases) {
        const Yuv yuv = rgbToYuv(c.rgb, c.range);
        EXPECT_EQ((std::tuple{int{yuv.y}, int{yuv.u}, int{yuv.v}}), (std::tuple{c.y, c.u, c.v}))
            << int{c.rgb.r} << "," << int{c.rgb.g} << "," << int{c.rgb.b}
            << (c.range == YuvRange::full ? " full" : " limited");
    }
}

// Odd sizes: the chroma of the last column and row comes from the pixels that exist, and the
// buffers are exactly as large as the packed layouts say.
TEST(PatternRender, OddSizesFillWholeChromaSamples) {
    const int w = 641;
    const int h = 481;
    const std::vector<uint8_t> nv12 = renderNv12(0, w, h);
    ASSERT_EQ(nv12.size(), static_cast<std::size_t>(w) * h + 2 * 321 * 241);
    // Bottom-right pixel is ramp white: luma 235, neutral chroma in the last U/V pair.
    EXPECT_EQ(nv12[static_cast<std::size_t>(w) * h - 1], 235);
    EXPECT_EQ(nv12.end()[-2], 128);
    EXPECT_EQ(nv12.end()[-1], 128);

    const std::vector<uint8_t> yuy2 = renderYuy2(0, w, h);
    ASSERT_EQ(yuy2.size(), static_cast<std::size_t>(4) * 321 * h);
    // Top-left macropixel is white bar; the last one repeats the black bar's final pixel.
    EXPECT_EQ((std::vector<uint8_t>(yuy2.begin(), yuy2.begin() + 4)), (std::vector<uint8_t>{235, 128, 235, 128}));
    EXPECT_EQ((std::vector<uint8_t>(yuy2.begin() + 4 * 320, yuy2.begin() + 4 * 321)),
              (std::vector<uint8_t>{16, 128, 16, 128}));
}

}  // namespace
}  // namespace vcam
