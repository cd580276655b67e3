// The cross-built FFmpeg under Wine: the decoders and parsers the deliverables need are in, and a JPEG
// made at build time decodes and converts to the expected colours.
#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libswscale/swscale.h>
#include <libavutil/imgutils.h>
}

#include <memory>

#include "support/test_support.h"

namespace ostrel::test {
namespace {

// Deleters for unique_ptr: the av_*_free calls take the address of a pointer, so each deleter
// passes the address of its own parameter copy, while sws_freeContext takes the pointer itself.
struct CodecContextFree {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct FrameFree {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketFree {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct ScalerFree {
    void operator()(SwsContext* s) const { sws_freeContext(s); }
};

TEST(Ffmpeg, HasTheDecodersAndParsers) {
    for (const AVCodecID id : {AV_CODEC_ID_MJPEG, AV_CODEC_ID_H264, AV_CODEC_ID_HEVC}) {
        EXPECT_NE(avcodec_find_decoder(id), nullptr) << avcodec_get_name(id);
        AVCodecParserContext* parser = av_parser_init(id);
        EXPECT_NE(parser, nullptr) << avcodec_get_name(id);
        av_parser_close(parser);
    }
}

TEST(Ffmpeg, DecodesAJpegToBgr) {
    // Left half red, right half blue, 64 x 48 (see tests/win/CMakeLists.txt).
    const std::string jpeg = readFile(binaryDir() + L"\\smoke.jpg");
    // Stops the test when readFile gave back its "<missing>" marker instead of the file's bytes.
    ASSERT_NE(jpeg, "<missing>");

    std::unique_ptr<AVCodecContext, CodecContextFree> context(avcodec_alloc_context3(avcodec_find_decoder(AV_CODEC_ID_MJPEG)));
    ASSERT_TRUE(context);
    // Opens the decoder the context was allocated for, read back through context->codec.
    ASSERT_EQ(avcodec_open2(context.get(), context->codec, nullptr), 0);
    std::unique_ptr<AVPacket, PacketFree> packet(av_packet_alloc());
    // av_new_packet allocates jpeg.size() bytes plus FFmpeg's zeroed input padding; the copy then
    // fills the payload.
    ASSERT_EQ(av_new_packet(packet.get(), static_cast<int>(jpeg.size())), 0);
    std::copy(jpeg.begin(), jpeg.end(), packet->data);
    std::unique_ptr<AVFrame, FrameFree> frame(av_frame_alloc());
    ASSERT_EQ(avcodec_send_packet(context.get(), packet.get()), 0);
    // Expects a frame straight after the single packet, with no flush.
    ASSERT_EQ(avcodec_receive_frame(context.get(), frame.get()), 0);
    ASSERT_EQ(frame->width, 64);
    ASSERT_EQ(frame->height, 48);

    // Converts from whatever pixel format the decoder produced to packed BGR24 at the same 64 x
    // 48, so only the format changes.
    std::unique_ptr<SwsContext, ScalerFree> scaler(sws_getContext(64, 48, static_cast<AVPixelFormat>(frame->format), 64, 48,
                                                                  AV_PIX_FMT_BGR24, SWS_BILINEAR, nullptr, nullptr, nullptr));
    ASSERT_TRUE(scaler);
    std::vector<uint8_t> bgr(64 * 48 * 3);
    uint8_t* planes[1] = {bgr.data()};
    // One packed plane of 64 * 3 = 192 bytes per row; sws_scale returns the rows it wrote, here
    // 48.
    const int strides[1] = {64 * 3};
    ASSERT_EQ(sws_scale(scaler.get(), frame->data, frame->linesize, 0, 48, planes, strides), 48);

    // JPEG compression blurs colours, so each channel may be off by up to 24.
    auto approx = [](int value, int expected) { return std::abs(value - expected) <= 24; };
    // Row 24, column 8 gives byte offset (24 * 64 + 8) * 3 = 4632; columns 8 and 56 each lie 24
    // pixels from the colour edge at column 32.
    const uint8_t* left = &bgr[(24 * 64 + 8) * 3];
    const uint8_t* right = &bgr[(24 * 64 + 56) * 3];
    // Bytes are blue, green, red, so red reads 0,0,255 and blue 255,0,0.
    EXPECT_TRUE(approx(left[0], 0) && approx(left[1], 0) && approx(left[2], 255))
        << int(left[0]) << "," << int(left[1]) << "," << int(left[2]);
    EXPECT_TRUE(approx(right[0], 255) && approx(right[1], 0) && approx(right[2], 0))
        << int(right[0]) << "," << int(right[1]) << "," << int(right[2]);
}

}  // namespace
}  // namespace ostrel::test
