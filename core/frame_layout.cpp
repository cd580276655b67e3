/*
 * Inverts a frame's colour bytes in place, row by row at the padded stride, so padding stays
 * untouched.
 */
#include "frame_layout.h"

namespace ostrel {

void invertColours(std::uint8_t* frame, std::uint32_t width, std::uint32_t height, int pixelFormat) {
    const int bits = bitsPerPixel(pixelFormat);
    const std::size_t stride = frameStride(width, bits);
    for (std::uint32_t y = 0; y < height; ++y) {
        std::uint8_t* row = frame + y * stride;
        if (bits == 32) {
            for (std::uint32_t x = 0; x < width; ++x) {
                row[4 * x] = static_cast<std::uint8_t>(~row[4 * x]);
                row[4 * x + 1] = static_cast<std::uint8_t>(~row[4 * x + 1]);
                row[4 * x + 2] = static_cast<std::uint8_t>(~row[4 * x + 2]);
            }
        } else {
            // Width 3 at 24 bits: stride is 12, so 9 bytes are inverted and the 3 padding bytes
            // are kept.
            for (std::size_t i = 0; i < 3u * width; ++i) row[i] = static_cast<std::uint8_t>(~row[i]);
        }
    }
}

}  // namespace ostrel
