/*
 * Turns a frame in the library's bottom-up, four-byte-padded layout into a hand-built BMP or an
 * FFmpeg-encoded PNG, picks the format from a file name, and writes the bytes to disk. encodePng
 * first converts through toRgbTopDown, because the encoder takes packed top-down RGB24. encodeBmp
 * keeps the bottom-up row order and, for pixel format 0, copies the rows unchanged. The unique_ptr
 * deleters free FFmpeg objects on every exit, throws included.
 */
#include "image_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/error.h>
#include <libavutil/frame.h>
}

#include "cli.h"

namespace cli {

namespace {

// Each deleter takes the pointer by value so that it can pass the pointer's address to FFmpeg's
// free functions, which take a pointer to a pointer.
struct CodecContextDeleter {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct FrameDeleter {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketDeleter {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
using CodecContextPtr = std::unique_ptr<AVCodecContext, CodecContextDeleter>;
using FramePtr = std::unique_ptr<AVFrame, FrameDeleter>;
using PacketPtr = std::unique_ptr<AVPacket, PacketDeleter>;

std::string ffmpegError(const char* what, int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return std::string("PNG encoder: ") + what + ": " + text;
}

// Stores the low `bytes` bytes of value at offset, least significant first. out must already be
// large enough.
void putLittleEndian(std::vector<std::uint8_t>& out, std::size_t offset, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

}  // namespace

std::vector<std::uint8_t> toRgbTopDown(const FrameView& frame) {
    const std::size_t stride = frameStride(frame.width, frame.pixelFormat);
    // Odd formats (1 BGRA, 3 RGBA) carry a fourth byte per pixel, which is dropped. Formats 0 and
    // 1 store blue first.
    const int bytesPerPixel = (frame.pixelFormat & 1) ? 4 : 3;
    const bool bgr = frame.pixelFormat < 2;
    std::vector<std::uint8_t> rgb(std::size_t{frame.width} * frame.height * 3);
    for (std::uint32_t y = 0; y < frame.height; ++y) {
        // Output row y reads source row height-1-y, which turns bottom-up into top-down. With
        // height 480, output row 0 reads source row 479.
        const std::uint8_t* src = frame.data + std::size_t{frame.height - 1 - y} * stride;
        std::uint8_t* dst = rgb.data() + std::size_t{y} * frame.width * 3;
        for (std::uint32_t x = 0; x < frame.width; ++x, src += bytesPerPixel, dst += 3) {
            // For BGR sources, bytes 0 and 2 swap places so each output pixel is R, G, B.
            dst[0] = bgr ? src[2] : src[0];
            dst[1] = src[1];
            dst[2] = bgr ? src[0] : src[2];
        }
    }
    return rgb;
}

std::vector<std::uint8_t> encodeBmp(const FrameView& frame) {
    constexpr std::size_t kHeaders = 14 + 40;  // file header, BITMAPINFOHEADER
    // The file always holds 24-bit BGR rows, so it takes the row stride of pixel format 0 rather
    // than that of the source format.
    const std::size_t stride = frameStride(frame.width, 0);
    const std::size_t pixels = stride * frame.height;
    std::vector<std::uint8_t> out(kHeaders + pixels, 0);
    out[0] = 'B';
    out[1] = 'M';
    // The total file size, headers included.
    putLittleEndian(out, 2, static_cast<std::uint32_t>(out.size()), 4);
    // The offset of the pixel data: the 54 header bytes.
    putLittleEndian(out, 10, kHeaders, 4);
    putLittleEndian(out, 14, 40, 4);
    putLittleEndian(out, 18, frame.width, 4);
    putLittleEndian(out, 22, frame.height, 4);  // positive height: bottom-up rows, as the frame has them
    putLittleEndian(out, 26, 1, 2);             // planes
    putLittleEndian(out, 28, 24, 2);            // bits per pixel
    putLittleEndian(out, 34, static_cast<std::uint32_t>(pixels), 4);
    putLittleEndian(out, 38, 2835, 4);  // 72 dpi, as pixels per metre
    putLittleEndian(out, 42, 2835, 4);

    std::uint8_t* dst = out.data() + kHeaders;
    // Format 0 is already 24-bit BGR, bottom-up, with the same stride, so the pixels copy in one
    // step.
    if (frame.pixelFormat == 0) {
        std::memcpy(dst, frame.data, pixels);
        // Row padding of the frame is whatever the library left there; a file should carry zeros.
        for (std::uint32_t y = 0; y < frame.height; ++y)
            std::memset(dst + y * stride + std::size_t{frame.width} * 3, 0, stride - std::size_t{frame.width} * 3);
        return out;
    }
    const std::size_t srcStride = frameStride(frame.width, frame.pixelFormat);
    const int bytesPerPixel = (frame.pixelFormat & 1) ? 4 : 3;
    const bool bgr = frame.pixelFormat < 2;
    for (std::uint32_t y = 0; y < frame.height; ++y) {
        // Rows stay in the frame's bottom-up order and only the pixels are repacked to BGR.
        // Padding bytes keep the zeros the vector was created with.
        const std::uint8_t* src = frame.data + y * srcStride;
        std::uint8_t* row = dst + y * stride;
        for (std::uint32_t x = 0; x < frame.width; ++x, src += bytesPerPixel, row += 3) {
            row[0] = bgr ? src[0] : src[2];
            row[1] = src[1];
            row[2] = bgr ? src[2] : src[0];
        }
    }
    return out;
}

std::vector<std::uint8_t> encodePng(const FrameView& frame) {
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_PNG);
    if (!codec) throw std::runtime_error("this FFmpeg has no PNG encoder");
    CodecContextPtr context(avcodec_alloc_context3(codec));
    FramePtr picture(av_frame_alloc());
    PacketPtr packet(av_packet_alloc());
    if (!context || !picture || !packet) throw std::bad_alloc();
    context->width = static_cast<int>(frame.width);
    context->height = static_cast<int>(frame.height);
    context->pix_fmt = AV_PIX_FMT_RGB24;
    // A single picture has no timing, so a 1/1 time base serves.
    context->time_base = AVRational{1, 1};
    if (const int r = avcodec_open2(context.get(), codec, nullptr); r < 0) throw std::runtime_error(ffmpegError("open", r));

    // picture borrows rgb's buffer without owning it, so rgb must stay alive until the packet has
    // been received.
    std::vector<std::uint8_t> rgb = toRgbTopDown(frame);
    picture->format = AV_PIX_FMT_RGB24;
    picture->width = context->width;
    picture->height = context->height;
    picture->data[0] = rgb.data();
    picture->linesize[0] = static_cast<int>(frame.width * 3);
    if (const int r = avcodec_send_frame(context.get(), picture.get()); r < 0)
        throw std::runtime_error(ffmpegError("send", r));
    // Sending null ends the stream, so the following receive returns the encoded picture instead
    // of asking for more input.
    if (const int r = avcodec_send_frame(context.get(), nullptr); r < 0)
        throw std::runtime_error(ffmpegError("flush", r));
    if (const int r = avcodec_receive_packet(context.get(), packet.get()); r < 0)
        throw std::runtime_error(ffmpegError("encode", r));
    // The packet's bytes are copied out before PacketPtr frees the packet.
    return std::vector<std::uint8_t>(packet->data, packet->data + packet->size);
}

std::optional<ImageKind> imageKindForFile(std::string_view path) {
    const auto slash = path.find_last_of('/');
    const auto dot = path.find_last_of('.');
    // A dot before the last slash belongs to a directory, as in "shots.d/picture", which has no
    // extension.
    if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return std::nullopt;
    std::string ext(path.substr(dot + 1));
    // ASCII-only lower-casing, so "PNG" and "Png" both match.
    for (char& c : ext) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    if (ext == "png") return ImageKind::png;
    if (ext == "bmp") return ImageKind::bmp;
    return std::nullopt;
}

void writeFile(const std::string& path, std::span<const std::uint8_t> bytes) {
    // fclose as the deleter closes the file if a throw happens. On success, release() hands the
    // file to the explicit fclose so that a failure while flushing buffered data is reported.
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "wb"), &std::fclose);
    if (!file) throw std::runtime_error("cannot create " + path + ": " + std::strerror(errno));
    if (std::fwrite(bytes.data(), 1, bytes.size(), file.get()) != bytes.size())
        throw std::runtime_error("cannot write " + path + ": " + std::strerror(errno));
    if (std::fclose(file.release()) != 0) throw std::runtime_error("cannot write " + path + ": " + std::strerror(errno));
}

}  // namespace cli
