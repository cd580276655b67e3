// The frame layout every deliverable produces: bottom-up rows padded to 4 bytes.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ostrel {

// Pixel format 0..3: BGR, BGRA, RGB, RGBA. Odd formats carry alpha.
constexpr int bitsPerPixel(int pixelFormat) { return (pixelFormat & 1) ? 32 : 24; }

constexpr std::size_t frameStride(std::uint32_t width, int bits) {
    return ((static_cast<std::size_t>(width) * static_cast<std::size_t>(bits) + 31) / 32) * 4;
}

constexpr std::size_t frameBytes(std::uint32_t width, std::uint32_t height, int pixelFormat) {
    return frameStride(width, bitsPerPixel(pixelFormat)) * height;
}

// Four-character codes, first character in the lowest byte.
constexpr std::uint32_t fourcc(char a, char b, char c, char d) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(a)) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b)) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(c)) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(d)) << 24;
}

inline constexpr std::uint32_t kFourccMjpg = fourcc('M', 'J', 'P', 'G');
inline constexpr std::uint32_t kFourccH264 = fourcc('H', '2', '6', '4');
inline constexpr std::uint32_t kFourccH265 = fourcc('H', '2', '6', '5');
inline constexpr std::uint32_t kFourccNv12 = fourcc('N', 'V', '1', '2');
inline constexpr std::uint32_t kFourccYuy2 = fourcc('Y', 'U', 'Y', '2');

}  // namespace ostrel

namespace ostrel {

// The negative: every colour byte inverted; alpha and row padding stay as they are.
void invertColours(std::uint8_t* frame, std::uint32_t width, std::uint32_t height, int pixelFormat);

}  // namespace ostrel
