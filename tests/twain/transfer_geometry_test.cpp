/*
 * Checks the bitmap layout helpers: row stride padded to four bytes, total image size, the copy
 * into a host buffer and its refusals, the bottom-up to top-down flip with red and blue swapped,
 * and the 40-byte info and 14-byte file headers.
 */
#include "twain/transfer_geometry.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace ostrel::twain {
namespace {

TEST(TransferGeometry, RowsArePaddedToFourBytes) {
    // The stride is width × 3 rounded up to a multiple of 4: width 5 gives 15, rounded to 16, and
    // 641 gives 1923, rounded to 1924. Zero and negative widths give 0.
    const std::pair<std::int32_t, std::size_t> cases[] = {{1, 4}, {3, 12}, {4, 12}, {5, 16}, {640, 1920}, {641, 1924},
                                                          {0, 0}, {-3, 0}};
    for (auto [width, stride] : cases) EXPECT_EQ(Stride(width), stride) << width;
    // 1920 × 3 = 5760 is already a multiple of 4, so these rows get no padding.
    EXPECT_EQ(ImageBytes(1920, 1080), 5760u * 1080);
    EXPECT_EQ(ImageBytes(641, 0), 0u);
}

TEST(TransferGeometry, CopyRefusesWhatDoesNotFit) {
    std::vector<std::uint8_t> image(ImageBytes(3, 2), 1), out(ImageBytes(3, 2) + 8, 0);
    ImageDestination d;
    d.data = out.data();
    d.size = ImageBytes(3, 2);
    // 1 means copied. A destination exactly the image size is enough, and the byte just past it
    // stays untouched.
    EXPECT_EQ(CopyImageForHost(image.data(), 3, 2, d), 1);
    EXPECT_EQ(out[ImageBytes(3, 2)], 0);  // nothing beyond the image
    // Each refusal returns 0: no source, a non-positive dimension, a destination one byte short,
    // or a null destination.
    EXPECT_EQ(CopyImageForHost(nullptr, 3, 2, d), 0);
    EXPECT_EQ(CopyImageForHost(image.data(), 0, 2, d), 0);
    EXPECT_EQ(CopyImageForHost(image.data(), 3, -2, d), 0);
    d.size = ImageBytes(3, 2) - 1;
    EXPECT_EQ(CopyImageForHost(image.data(), 3, 2, d), 0);
    d.size = out.size();
    d.data = nullptr;
    EXPECT_EQ(CopyImageForHost(image.data(), 3, 2, d), 0);
}

TEST(TransferGeometry, TopDownAndChannelSwapOnAnOddHeight) {
    // 2 x 3 pixels, stride 8: every byte numbered.
    std::vector<std::uint8_t> image(24);
    for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<std::uint8_t>(i);
    std::vector<std::uint8_t> out(24);
    ImageDestination d;
    d.data = out.data();
    d.size = out.size();
    d.topDown = true;
    d.swapChannels = true;
    ASSERT_EQ(CopyImageForHost(image.data(), 2, 3, d), 1);
    // Row r holds bytes 8r to 8r + 7. The rows are reversed, and in each pixel bytes 0 and 2
    // change places. Padding bytes 6 and 7 keep their order, and the middle of three rows maps to
    // itself.
    const std::vector<std::uint8_t> want = {18, 17, 16, 21, 20, 19, 22, 23,  // last row first, red and blue exchanged
                                            10, 9,  8,  13, 12, 11, 14, 15,  // the middle row stays
                                            2,  1,  0,  5,  4,  3,  6,  7};
    EXPECT_EQ(out, want);
}

TEST(TransferGeometry, BitmapHeaders) {
    std::uint8_t info[40], file[14];
    WriteBitmapInfoHeader(info, 3, 2);
    std::int32_t fields[3];
    std::memcpy(fields, info, sizeof(fields));
    EXPECT_EQ(fields[0], 40);
    EXPECT_EQ(fields[1], 3);
    EXPECT_EQ(fields[2], 2);
    std::uint16_t planes, bits;
    std::uint32_t sizeImage;
    std::memcpy(&planes, info + 12, 2);
    std::memcpy(&bits, info + 14, 2);
    std::memcpy(&sizeImage, info + 20, 4);
    EXPECT_EQ(planes, 1);
    EXPECT_EQ(bits, 24);
    EXPECT_EQ(sizeImage, 24u);
    // 14 file-header bytes + 40 info-header bytes + 24 image bytes (two rows of stride 12) = 78.
    // The data offset 54 at byte 10 is 14 + 40.
    EXPECT_EQ(WriteBitmapFileHeader(file, 3, 2), 78u);
    EXPECT_EQ(file[0], 'B');
    EXPECT_EQ(file[1], 'M');
    EXPECT_EQ(file[10], 54);
}

}  // namespace
}  // namespace ostrel::twain
