// A fuzz input read as the payloads of a stream, so the parsers' state carries from one payload to the
// next as it does on a camera's stream: each payload behind two bytes, big-endian, whose top bit asks
// for a restart before it (the decoder's resync after a loss) and whose other 15 bits give its length.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace ostrel::fuzz {

template <typename Visit>
void forEachPayload(std::span<const std::uint8_t> input, Visit visit) {
    while (input.size() >= 2) {
        const bool restart = (input[0] & 0x80) != 0;
        const std::size_t length = std::min<std::size_t>((input[0] & 0x7F) << 8 | input[1], input.size() - 2);
        visit(input.subspan(2, length), restart);
        input = input.subspan(2 + length);
    }
}

// Appends one payload in that form; a longer one is cut at 32767 bytes.
inline void appendPayload(std::vector<std::uint8_t>& input, std::span<const std::uint8_t> payload, bool restart) {
    const std::size_t length = std::min<std::size_t>(payload.size(), 0x7FFF);
    input.push_back(static_cast<std::uint8_t>((restart ? 0x80 : 0) | length >> 8));
    input.push_back(static_cast<std::uint8_t>(length & 0xFF));
    input.insert(input.end(), payload.begin(), payload.begin() + static_cast<std::ptrdiff_t>(length));
}

}  // namespace ostrel::fuzz
