/*
 * Sizes padded 24-bit rows and images, picks per-host row and channel adjustments from the
 * application's identity, copies the current image into a host buffer with them, and writes the
 * two bitmap headers, whose sizes come from the same ImageBytes.
 */
#include "twain/transfer_geometry.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace ostrel::twain {

namespace {

// strnlen bounds the read to the 34-byte field, so a name filling it without a terminator still
// gives a valid view.
std::string_view field(const char (&text)[34]) { return {text, strnlen(text, sizeof(text))}; }

template <typename T>
void put(std::uint8_t* at, T value) {
    // memcpy stores the value at any alignment, in the machine's byte order.
    std::memcpy(at, &value, sizeof(value));
}

}  // namespace

std::size_t Stride(std::int32_t width) {
    if (width <= 0) return 0;
    // Rounds the row's bits up to whole 32-bit words: width 1 is 24 bits, one word, 4 bytes; width
    // 3 is 72 bits, three words, 12 bytes.
    return (static_cast<std::size_t>(width) * 24 + 31) / 32 * 4;
}

std::size_t ImageBytes(std::int32_t width, std::int32_t height) {
    if (height <= 0) return 0;
    return Stride(width) * static_cast<std::size_t>(height);
}

HostAdjustments AdjustmentsFor(const TW_IDENTITY& application, bool bgrOrder) {
    const std::string_view product = field(application.ProductName);
    const std::string_view maker = field(application.Manufacturer);
    HostAdjustments result;
    result.topDown = product.find("Image-Pro Plus") != std::string_view::npos || maker.starts_with("Cybernetics") ||
                     maker.starts_with("Adobe");
    result.swapChannels = bgrOrder;
    return result;
}

int CopyImageForHost(const std::uint8_t* image, std::int32_t width, std::int32_t height,
                     const ImageDestination& destination) {
    if (!destination.data || !image || width <= 0 || height <= 0) return 0;
    const std::size_t stride = Stride(width);
    const std::size_t bytes = ImageBytes(width, height);
    if (destination.size < bytes) return 0;
    std::uint8_t* out = destination.data;
    // Padding bytes are copied too; the adjustments below then work in place on the copy.
    std::memcpy(out, image, bytes);
    if (destination.topDown) {
        // Row i swaps with its mirror; with an odd height the middle row stays put.
        for (std::int32_t i = 0; i < height / 2; ++i)
            std::swap_ranges(out + i * stride, out + (i + 1) * stride, out + (height - 1 - i) * stride);
    }
    if (destination.swapChannels) {
        for (std::int32_t row = 0; row < height; ++row) {
            std::uint8_t* pixel = out + row * stride;
            // Only width pixels per row are touched, so the padding stays as copied.
            for (std::int32_t x = 0; x < width; ++x, pixel += 3) std::swap(pixel[0], pixel[2]);
        }
    }
    return 1;
}

void WriteBitmapInfoHeader(std::uint8_t* out, std::int32_t width, std::int32_t height) {
    std::memset(out, 0, kBitmapInfoHeaderSize);
    put<std::uint32_t>(out, kBitmapInfoHeaderSize);  // biSize
    put<std::int32_t>(out + 4, width);
    put<std::int32_t>(out + 8, height);  // positive: bottom-up rows
    put<std::uint16_t>(out + 12, 1);  // biPlanes
    put<std::uint16_t>(out + 14, 24);  // biBitCount
    put<std::uint32_t>(out + 16, 0);  // BI_RGB
    put<std::uint32_t>(out + 20, static_cast<std::uint32_t>(ImageBytes(width, height)));
}

std::uint32_t WriteBitmapFileHeader(std::uint8_t* out, std::int32_t width, std::int32_t height) {
    // Example: a 3 × 2 image is 24 bytes, so the file is 78 bytes and its pixels start at offset
    // 54.
    const auto size = static_cast<std::uint32_t>(ImageBytes(width, height) + kBitmapFileHeaderSize + kBitmapInfoHeaderSize);
    std::memset(out, 0, kBitmapFileHeaderSize);
    put<std::uint16_t>(out, 0x4D42);  // "BM"
    put<std::uint32_t>(out + 2, size);
    put<std::uint32_t>(out + 10, kBitmapFileHeaderSize + kBitmapInfoHeaderSize);  // no colour table
    return size;
}

}  // namespace ostrel::twain
