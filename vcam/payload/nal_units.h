// Annex B byte streams (H.264 and H.265 as cameras send them): NAL units behind 00 00 01 or
// 00 00 00 01 start codes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace vcam {

struct NalUnit {
    std::size_t startCode = 0;  // offset of the start code's first byte
    std::size_t header = 0;     // offset of the NAL header, just after the start code
    std::size_t end = 0;        // one past the last byte (trailing zero bytes belong to the next start code)
};

std::vector<NalUnit> splitNalUnits(std::span<const uint8_t> stream);

inline int h264NalType(uint8_t header) { return header & 0x1f; }
inline int hevcNalType(uint8_t header) { return (header >> 1) & 0x3f; }

}  // namespace vcam
