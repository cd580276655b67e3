// Decoded pictures (FFmpeg's frames) into the frame layout: bottom-up rows in the stream's pixel
// format, whatever planar layout the decoder chose and whatever converters swscale picks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "frame_decoder.h"

struct AVFrame;

namespace ostrel {

class PictureConverter {
public:
    // pixelFormat 0..3: BGR, BGRA, RGB, RGBA. Allocates nothing until the first picture.
    PictureConverter(int width, int height, int pixelFormat);
    ~PictureConverter();
    PictureConverter(const PictureConverter&) = delete;
    PictureConverter& operator=(const PictureConverter&) = delete;

    // picture: planes as FFmpeg's decoders allocate them (rows padded past the width). A picture of
    // another size is noPicture; a layout no converter can be made for is failed. Never writes
    // past height * stride bytes of dst nor into a row's padding.
    DecodeStatus convert(const AVFrame& picture, std::uint8_t* dst, std::size_t stride);

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace ostrel
