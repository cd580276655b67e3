// Still-picture writing: the frame layout in, files an independent decoder reads back unchanged.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>

#include "cli.h"
#include "image_decode.h"
#include "image_file.h"

using namespace cli;
using testing_image::decodeImage;

namespace {

struct Rgb {
    std::uint8_t r, g, b;
    friend bool operator==(const Rgb&, const Rgb&) = default;
};

// Every pixel distinct in every channel, so a swapped channel, row or column shows.
Rgb colourAt(std::uint32_t x, std::uint32_t y) {
    // For example (1,2) gives 52, 201, 206; for x up to 4 and y up to 2 no channel wraps.
    return {static_cast<std::uint8_t>(10 + x * 40 + y), static_cast<std::uint8_t>(100 + y * 50 + x),
            static_cast<std::uint8_t>(250 - x * 30 - y * 7)};
}

// A frame as the library lays it out: bottom row first, rows padded to four bytes. The padding and
// the alpha carry junk the writers must not copy into colours.
std::vector<std::uint8_t> makeFrame(std::uint32_t width, std::uint32_t height, int pixelFormat) {
    // Row length comes from the library's own frameStride, so this frame has exactly the layout
    // the writers are given.
    const std::size_t stride = frameStride(width, pixelFormat);
    // Odd pixel formats carry a fourth byte per pixel, the alpha; even ones are three bytes per
    // pixel.
    const int bpp = (pixelFormat & 1) ? 4 : 3;
    // Pixels overwrite only their own bytes, so the padding after a row's last pixel stays 0xEE.
    std::vector<std::uint8_t> frame(stride * height, 0xEE);
    for (std::uint32_t y = 0; y < height; ++y) {
        // Row y goes to frame row height-1-y: with height 3, the top row lands in the last stride.
        std::uint8_t* row = frame.data() + (height - 1 - y) * stride;
        for (std::uint32_t x = 0; x < width; ++x) {
            const Rgb c = colourAt(x, y);
            std::uint8_t* p = row + x * bpp;
            // Formats 0 and 1 store blue first, 2 and 3 red first.
            const bool bgr = pixelFormat < 2;
            p[0] = bgr ? c.b : c.r;
            p[1] = c.g;
            p[2] = bgr ? c.r : c.b;
            if (bpp == 4) p[3] = 0x77;
        }
    }
    return frame;
}

// Little-endian read; the top byte is widened to uint32 so the shift by 24 never reaches an int's
// sign bit.
std::uint32_t le32(const std::vector<std::uint8_t>& b, std::size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | std::uint32_t(b[at + 3]) << 24;
}

// ASSERT_ returns only from this helper; a size mismatch stops it before the loops read rows the
// image lacks.
void expectPicture(const testing_image::DecodedImage& image, std::uint32_t width, std::uint32_t height,
                   const std::string& what) {
    ASSERT_EQ(image.width, static_cast<int>(width)) << what;
    ASSERT_EQ(image.height, static_cast<int>(height)) << what;
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x) {
            const std::uint8_t* p = image.pixel(static_cast<int>(x), static_cast<int>(y));
            EXPECT_EQ((Rgb{p[0], p[1], p[2]}), colourAt(x, y)) << what << " at " << x << "," << y;
        }
}

}  // namespace

// Odd widths give padded rows in both 24-bit formats; 4 gives none.
class EveryPixelFormat : public ::testing::TestWithParam<std::tuple<int, std::uint32_t>> {};

// toRgbTopDown must flip rows, drop padding and alpha and put red first; 5 by 3 has to give
// exactly 45 bytes.
TEST_P(EveryPixelFormat, RgbRowsTopDown) {
    const auto [format, width] = GetParam();
    const std::uint32_t height = 3;
    const auto frame = makeFrame(width, height, format);
    const auto rgb = toRgbTopDown({frame.data(), width, height, format});
    ASSERT_EQ(rgb.size(), width * height * 3);
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x) {
            const std::uint8_t* p = rgb.data() + (y * width + x) * 3;
            EXPECT_EQ((Rgb{p[0], p[1], p[2]}), colourAt(x, y)) << x << "," << y;
        }
}

TEST_P(EveryPixelFormat, BmpAndPngDecodeToTheSamePicture) {
    const auto [format, width] = GetParam();
    const std::uint32_t height = 3;
    const auto frame = makeFrame(width, height, format);
    const FrameView view{frame.data(), width, height, format};
    const std::string what = "pixfmt " + std::to_string(format) + " width " + std::to_string(width);

    const auto bmp = encodeBmp(view);
    // Each encoded file is read back through FFmpeg's own decoder, not through the code that wrote
    // it.
    const auto fromBmp = decodeImage(bmp, AV_CODEC_ID_BMP);
    ASSERT_TRUE(fromBmp) << what;
    expectPicture(*fromBmp, width, height, "bmp " + what);

    const auto png = encodePng(view);
    ASSERT_GT(png.size(), 8u);
    EXPECT_EQ(std::memcmp(png.data(), "\x89PNG\r\n\x1a\n", 8), 0);
    const auto fromPng = decodeImage(png, AV_CODEC_ID_PNG);
    ASSERT_TRUE(fromPng) << what;
    expectPicture(*fromPng, width, height, "png " + what);
}

INSTANTIATE_TEST_SUITE_P(Formats, EveryPixelFormat,
                         ::testing::Combine(::testing::Values(0, 1, 2, 3), ::testing::Values(5u, 4u)));

// A 24-bit bottom-up BMP is the library's pixel format 0: headers, then the frame's own bytes.
TEST(Bmp, HeadersAndRowsOfPixelFormatZero) {
    const std::uint32_t width = 5, height = 2;  // 15 bytes of pixels, 16 per row
    const auto frame = makeFrame(width, height, 0);
    const auto bmp = encodeBmp({frame.data(), width, height, 0});
    // 54 header bytes, the 14-byte file header plus the 40-byte info header, then two rows of 16:
    // 86 bytes in all.
    ASSERT_EQ(bmp.size(), 54u + 16 * 2);
    EXPECT_EQ(bmp[0], 'B');
    EXPECT_EQ(bmp[1], 'M');
    EXPECT_EQ(le32(bmp, 2), bmp.size());
    EXPECT_EQ(le32(bmp, 10), 54u);      // pixel data offset
    EXPECT_EQ(le32(bmp, 14), 40u);      // BITMAPINFOHEADER
    EXPECT_EQ(le32(bmp, 18), width);
    EXPECT_EQ(le32(bmp, 22), height);   // positive: bottom-up
    EXPECT_EQ(bmp[26] | bmp[27] << 8, 1);
    EXPECT_EQ(bmp[28] | bmp[29] << 8, 24);
    EXPECT_EQ(le32(bmp, 30), 0u);       // no compression
    EXPECT_EQ(le32(bmp, 34), 32u);
    for (std::uint32_t row = 0; row < height; ++row) {
        // Rows are compared in frame order, as both are bottom-up; only the 15 pixel bytes match,
        // since the frame's padding byte is 0xEE.
        EXPECT_EQ(std::memcmp(bmp.data() + 54 + row * 16, frame.data() + row * 16, 15), 0) << row;
        // The BMP's padding byte is written as zero instead of copied from the frame.
        EXPECT_EQ(bmp[54 + row * 16 + 15], 0) << "padding of row " << row;
    }
}

// The extension of the last path component decides, ignoring letter case; a bare name, a dot in a
// directory, an empty or longer extension give nullopt.
TEST(ImageKind, ByExtension) {
    EXPECT_EQ(imageKindForFile("a.png"), ImageKind::png);
    EXPECT_EQ(imageKindForFile("/tmp/x/Shot.PNG"), ImageKind::png);
    EXPECT_EQ(imageKindForFile("b.bmp"), ImageKind::bmp);
    for (const char* other : {"c.jpg", "png", "dir.png/file", "d.", "e.bmpx"})
        EXPECT_EQ(imageKindForFile(other), std::nullopt) << other;
}

TEST(WriteFile, WritesOrNamesTheReason) {
    // getpid keeps the file name distinct between test processes running at once.
    const auto path = std::filesystem::temp_directory_path() / ("ostrel-cli-test-" + std::to_string(getpid()));
    const std::vector<std::uint8_t> bytes{1, 2, 3};
    writeFile(path.string(), bytes);
    EXPECT_EQ(testing_image::readFile(path.string()), bytes);
    std::filesystem::remove(path);
    try {
        // writeFile must throw a runtime_error here; reaching the next line means it did not.
        writeFile("/nonexistent-dir/x.png", bytes);
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
        // The message must name both the path and the system's reason for the failure.
        EXPECT_NE(std::string(e.what()).find("/nonexistent-dir/x.png"), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find("No such file"), std::string::npos) << e.what();
    }
}
