/*
 * Names the five payload formats, packs four characters into a 32-bit code with the first in the
 * lowest byte, and groups formats into Annex B streams and raw frames.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace vcam {

enum class PayloadFormat { mjpeg, h264, h265, nv12, yuy2 };

constexpr uint32_t makeFourcc(char a, char b, char c, char d) {
    // Each char goes through uint8_t first, so a negative signed char cannot sign-extend into the
    // higher bytes.
    return static_cast<uint32_t>(static_cast<uint8_t>(a)) | static_cast<uint32_t>(static_cast<uint8_t>(b)) << 8 |
           static_cast<uint32_t>(static_cast<uint8_t>(c)) << 16 | static_cast<uint32_t>(static_cast<uint8_t>(d)) << 24;
}

std::optional<PayloadFormat> formatFromFourcc(uint32_t fourcc);
uint32_t fourccOf(PayloadFormat format);
std::string fourccText(uint32_t fourcc);

inline bool isAnnexB(PayloadFormat format) { return format == PayloadFormat::h264 || format == PayloadFormat::h265; }
inline bool isRaw(PayloadFormat format) { return format == PayloadFormat::nv12 || format == PayloadFormat::yuy2; }

}  // namespace vcam
