// Encoding of the test pattern into the payloads a camera of the family sends.
#pragma once

#include <span>
#include <string>

#include "clip.h"
#include "payload_format.h"

namespace vcam {

// Frames between IDR pictures in H.264/H.265 clips.
inline constexpr int kGopLength = 30;

// Everything that decides the encoded bytes besides format, size and length: encoder options and
// the FFmpeg build. Part of the cache key, so changing any of it invalidates cached clips.
std::string encoderSettings(PayloadFormat format);

// Frames 0 .. frames-1 of the pattern in the given format. Compressed formats: one payload per
// picture; H.264/H.265 as Annex B access units with four-byte start codes, parameter sets in front
// of every IDR picture, no SEI. Throws std::runtime_error when the encoder fails and
// std::invalid_argument for sizes the format cannot carry.
Clip encodeClip(PayloadFormat format, int width, int height, int frames);

}  // namespace vcam
