/*
 * Walks the marker segments of a JPEG payload, from its start marker to the first frame header,
 * and returns the size that header declares. It reads the bytes in place and decodes nothing.
 */
#include "jpeg_header.h"

#include <cstddef>

namespace ostrel {

std::optional<JpegSize> jpegFrameSize(std::span<const std::uint8_t> jpeg) {
    if (jpeg.size() < 4 || jpeg[0] != 0xff || jpeg[1] != 0xd8) return std::nullopt;
    std::size_t at = 2;
    while (at + 1 < jpeg.size()) {
        if (jpeg[at] != 0xff) return std::nullopt;
        const std::uint8_t marker = jpeg[at + 1];
        if (marker == 0xff) {  // fill byte
            ++at;
            continue;
        }
        at += 2;
        if (marker == 0x01 || (marker >= 0xd0 && marker <= 0xd7)) continue;  // no segment follows
        // Before any frame header is found, a second start marker, the end marker or the start of
        // scan means no size can be given. So does a length field that would not fit in the
        // payload.
        if (marker == 0xd8 || marker == 0xd9 || marker == 0xda || at + 2 > jpeg.size()) return std::nullopt;
        const std::size_t length = static_cast<std::size_t>(jpeg[at]) << 8 | jpeg[at + 1];
        // The length counts its own two bytes, so a value under 2 is malformed.
        if (length < 2 || at + length > jpeg.size()) return std::nullopt;
        const bool frameHeader =
            marker >= 0xc0 && marker <= 0xcf && marker != 0xc4 && marker != 0xc8 && marker != 0xcc;
        if (frameHeader) {
            if (length < 8) return std::nullopt;
            // One precision byte comes first, then height and width, each big-endian. For example,
            // bytes 01 E0 02 80 give a height of 480 and a width of 640.
            const int height = jpeg[at + 3] << 8 | jpeg[at + 4];
            const int width = jpeg[at + 5] << 8 | jpeg[at + 6];
            if (height == 0 || width == 0) return std::nullopt;  // a height given later (DNL)
            return JpegSize{width, height};
        }
        at += length;
    }
    return std::nullopt;
}

}  // namespace ostrel
