// NV12 straight into the frame layout in one pass with the processor's vector unit: no planar copy in
// between, each chroma row read once for its two picture rows. Where the unit is missing (or FFmpeg is
// told to use none) the caller keeps swscale's route.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ostrel {

// True when the direct converter can run here. Follows the CPU features FFmpeg uses, so forcing
// FFmpeg's off (av_force_cpu_flags) selects swscale's route for NV12 as well.
bool nv12DirectAvailable();

// nv12: width luma bytes per row, then (height + 1) / 2 rows of 2 * ((width + 1) / 2) interleaved
// chroma bytes, limited range BT.601 (swscale's default for NV12). Writes exactly width pixels of each
// of the height rows, picture row y at dst + (height - 1 - y) * stride. Reads only those bytes.
void convertNv12Direct(const std::uint8_t* nv12, int width, int height, int pixelFormat, std::uint8_t* dst,
                       std::size_t stride);

}  // namespace ostrel
