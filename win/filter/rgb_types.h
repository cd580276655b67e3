// The RGB24 media types the filter's pin offers and accepts, and the stream capability records it
// reports: built from sizes and frame intervals alone, without asking the camera.
#pragma once

#include <dshow.h>

#include <cstdint>

#include "base/media_type.h"

namespace ostrel::filter {

// Bytes of a bottom-up 24-bit picture: rows padded to four bytes.
std::uint32_t rgb24ImageSize(std::int32_t width, std::int32_t height);

// S_OK for video, RGB24, VideoInfo or VideoInfo2, fixed-size samples, a format block whose bitmap
// header says BI_RGB and 24 bits; E_INVALIDARG for anything else.
HRESULT checkRgb24Type(const AM_MEDIA_TYPE& type) noexcept;

// The pin's offered type for one size: a VIDEOINFOHEADER with the camera's MJPG frame interval (0 when
// unknown, which leaves the bit rate 0).
HRESULT makeRgb24Type(std::int32_t width, std::int32_t height, REFERENCE_TIME averageTimePerFrame,
                      win::MediaType& type) noexcept;

// The camera's current type rewritten as what the pin delivers: 24 bits, BI_RGB, RGB24, sizes and bit
// rate recomputed, rectangles emptied. E_FAIL for a type that is not video with a video-info block.
HRESULT rewriteAsRgb24(win::MediaType& type) noexcept;

// The capability record of an offered type of this size.
void fillStreamCaps(const AM_MEDIA_TYPE& type, std::int32_t width, std::int32_t height,
                    VIDEO_STREAM_CONFIG_CAPS& caps) noexcept;

}  // namespace ostrel::filter
