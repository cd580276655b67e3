// The arithmetic of image transfers: row size, image size, the per-host adjustments and the bitmap
// headers of native and file transfers. The current image is a bottom-up 24-bit BGR bitmap without
// header, rows padded to a multiple of 4 bytes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "twain/twain_device.h"
#include "twain/twain_types.h"

namespace ostrel::twain {

inline constexpr std::size_t kBitmapInfoHeaderSize = 40;
inline constexpr std::size_t kBitmapFileHeaderSize = 14;

// Bytes per 24-bit row, padded to a multiple of 4; 0 for a width that is not positive.
std::size_t Stride(std::int32_t width);
// Stride × height; 0 unless both are positive.
std::size_t ImageBytes(std::int32_t width, std::int32_t height);

struct HostAdjustments {
    bool topDown = false;
    bool swapChannels = false;
};
// Hosts that read bitmaps top-down are recognised by their identity: ProductName containing
// "Image-Pro Plus", or Manufacturer beginning with "Cybernetics" or "Adobe". The channel swap is the
// BGR order flag.
HostAdjustments AdjustmentsFor(const TW_IDENTITY& application, bool bgrOrder);

// What the device's copy-image operation does with its current image (w × h, bottom-up BGR): copies
// ImageBytes(w, h) into the destination, then reverses the rows and/or swaps the channels as the
// destination asks. 0 when the image or the destination is missing or too small, else 1.
int CopyImageForHost(const std::uint8_t* image, std::int32_t width, std::int32_t height,
                     const ImageDestination& destination);

// A BITMAPINFOHEADER for a bottom-up 24-bit image, written at `out` (40 bytes).
void WriteBitmapInfoHeader(std::uint8_t* out, std::int32_t width, std::int32_t height);
// The BITMAPFILEHEADER in front of such a header (14 bytes); returns bfSize, the whole file's size.
std::uint32_t WriteBitmapFileHeader(std::uint8_t* out, std::int32_t width, std::int32_t height);

}  // namespace ostrel::twain
