// MJPEG payloads decoded by libjpeg-turbo straight into the frame layout: no intermediate picture and
// no separate colour conversion, which is what most of FFmpeg's MJPEG path costs. Built only where
// TurboJPEG is available (OSTREL_HAVE_TURBOJPEG); FrameDecoder keeps FFmpeg for the rest.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace ostrel {

class JpegDecoder {
public:
    enum class Result {
        picture,  // the whole picture was written to the destination
        damaged,  // TurboJPEG found the payload damaged or truncated, or its picture of another size
        refused,  // not decoded: a JPEG variant TurboJPEG refuses, or an error it cannot tell apart
    };

    // pixelFormat 0..3: BGR, BGRA, RGB, RGBA.
    JpegDecoder(int width, int height, int pixelFormat);
    ~JpegDecoder();
    JpegDecoder(const JpegDecoder&) = delete;
    JpegDecoder& operator=(const JpegDecoder&) = delete;

    bool ready() const;

    // Writes bottom-up rows stride bytes apart; never more than width pixels of a row nor past height
    // rows. After `damaged` the destination may hold part of the picture; it is not one to show.
    Result decode(std::span<const std::uint8_t> payload, std::uint8_t* dst, std::size_t stride);

    // The flags of every decode, for a like-for-like comparison in the benchmark. Fast upsampling
    // repeats each chroma sample as FFmpeg's MJPEG path (its decoder and swscale) does, so the pixels
    // stay those of that path.
    static int flags();
    static int pixelFormatOf(int pixelFormat);

private:
    struct Handle;
    int width_;
    int height_;
    int pixelFormat_;
    std::unique_ptr<Handle> handle_;
};

}  // namespace ostrel
