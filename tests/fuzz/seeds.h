// Seed inputs for the stream-parser fuzz targets, made from the virtual camera's clips: whole stretches
// of a stream (from its start, from the middle of a group of pictures, with damaged payloads, with a
// restart), so fuzzing begins from what a camera sends.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace ostrel::fuzz {

using Seed = std::pair<std::string, std::vector<std::uint8_t>>;  // name, input

// fourcc: H.264 or H.265.
std::vector<Seed> continuitySeeds(std::uint32_t fourcc);

}  // namespace ostrel::fuzz
