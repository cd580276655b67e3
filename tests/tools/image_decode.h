// Test helper: a still picture decoded by FFmpeg into packed RGB rows, top row first, so the tool's
// files are checked by an independent reader instead of by the code that wrote them.
#pragma once

#include <cstdint>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

namespace testing_image {

struct DecodedImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgb;  // width * 3 bytes per row, top row first

    const std::uint8_t* pixel(int x, int y) const { return rgb.data() + (std::size_t(y) * width + x) * 3; }
};

inline std::optional<DecodedImage> frameToRgb(const AVFrame& frame) {
    DecodedImage image;
    image.width = frame.width;
    image.height = frame.height;
    image.rgb.resize(std::size_t(image.width) * image.height * 3);
    std::unique_ptr<SwsContext, void (*)(SwsContext*)> scaler(
        sws_getContext(image.width, image.height, static_cast<AVPixelFormat>(frame.format), image.width, image.height,
                       AV_PIX_FMT_RGB24, SWS_POINT, nullptr, nullptr, nullptr),
        &sws_freeContext);
    if (!scaler) return std::nullopt;
    std::uint8_t* dst[4] = {image.rgb.data()};
    int dstStride[4] = {image.width * 3};
    if (sws_scale(scaler.get(), frame.data, frame.linesize, 0, image.height, dst, dstStride) != image.height)
        return std::nullopt;
    return image;
}

inline std::optional<DecodedImage> decodeImage(std::span<const std::uint8_t> bytes, AVCodecID id) {
    const AVCodec* codec = avcodec_find_decoder(id);
    if (!codec) return std::nullopt;
    std::unique_ptr<AVCodecContext, void (*)(AVCodecContext*)> context(
        avcodec_alloc_context3(codec), [](AVCodecContext* c) { avcodec_free_context(&c); });
    std::unique_ptr<AVFrame, void (*)(AVFrame*)> frame(av_frame_alloc(), [](AVFrame* f) { av_frame_free(&f); });
    std::unique_ptr<AVPacket, void (*)(AVPacket*)> packet(av_packet_alloc(), [](AVPacket* p) { av_packet_free(&p); });
    if (!context || !frame || !packet || avcodec_open2(context.get(), codec, nullptr) < 0) return std::nullopt;
    // The decoder may read a little beyond the data; give it zeroed padding.
    std::vector<std::uint8_t> padded(bytes.begin(), bytes.end());
    padded.resize(bytes.size() + AV_INPUT_BUFFER_PADDING_SIZE, 0);
    packet->data = padded.data();
    packet->size = static_cast<int>(bytes.size());
    if (avcodec_send_packet(context.get(), packet.get()) < 0) return std::nullopt;
    avcodec_send_packet(context.get(), nullptr);
    if (avcodec_receive_frame(context.get(), frame.get()) < 0) return std::nullopt;

    return frameToRgb(*frame);
}

inline std::vector<std::uint8_t> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace testing_image
