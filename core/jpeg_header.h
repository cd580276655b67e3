// The picture size a JPEG payload declares in its frame header, read without decoding it.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace ostrel {

struct JpegSize {
    int width = 0;
    int height = 0;
    friend bool operator==(const JpegSize&, const JpegSize&) = default;
};

// The size in the frame header, read from the markers before it; allocates nothing. Nothing when the
// payload does not start with a JPEG start marker, or its frame header comes late (after the scan),
// is malformed or leaves the height to a later DNL segment.
std::optional<JpegSize> jpegFrameSize(std::span<const std::uint8_t> jpeg);

}  // namespace ostrel
