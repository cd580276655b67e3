// MJPEG payloads: the pixels FFmpeg's decoding gives, no picture from a damaged, truncated or
// wrong-sized payload, and JPEG variants libjpeg-turbo refuses still decoded.
#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/cpu.h>
#include <libavutil/frame.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
}

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "frame_decoder.h"
#include "frame_layout.h"
#include "guarded_bytes.h"
#include "payload_source.h"
#include "picture_converter.h"
#include "test_pattern.h"

using namespace ostrel;

namespace {

// Deleters for unique_ptr that call FFmpeg's free functions, which take the address of the
// pointer; the address of the by-value parameter is enough because that copy is dropped right
// after.
struct ContextFree {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct FrameFree {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketFree {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
using Context = std::unique_ptr<AVCodecContext, ContextFree>;
using Frame = std::unique_ptr<AVFrame, FrameFree>;
using Packet = std::unique_ptr<AVPacket, PacketFree>;

// What the library did with every MJPEG payload before libjpeg-turbo: FFmpeg's strict decoder, then
// the library's own conversion of the decoded picture.
std::optional<std::vector<std::uint8_t>> ffmpegFrame(std::span<const std::uint8_t> jpeg, int width, int height,
                                                     int format) {
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_MJPEG);
    Context context(avcodec_alloc_context3(codec));
    // "explode" makes the decoder fail at the first bitstream error it finds instead of concealing
    // it, so a damaged payload gives std::nullopt here rather than a patched picture.
    av_opt_set(context.get(), "err_detect", "explode", 0);
    // A decoder that cannot be opened throws instead of returning std::nullopt, so the test fails
    // loudly and does not read it as a refused payload.
    if (avcodec_open2(context.get(), codec, nullptr) < 0) throw std::runtime_error("cannot open decoder");
    Packet packet(av_packet_alloc());
    // The packet borrows the caller's bytes through a const_cast and owns no buffer, so jpeg must
    // stay alive until the packet has been sent.
    packet->data = const_cast<std::uint8_t*>(jpeg.data());
    packet->size = static_cast<int>(jpeg.size());
    Frame picture(av_frame_alloc());
    // MJPEG pictures are independent, so one send followed by one receive yields the picture; a
    // failure at either step means there is no reference picture.
    if (avcodec_send_packet(context.get(), packet.get()) < 0 ||
        avcodec_receive_frame(context.get(), picture.get()) < 0)
        return std::nullopt;
    // The reference buffer uses the library's own stride, so the comparison can index both buffers
    // with row * stride + b; the padding bytes here stay zero and are never compared.
    const std::size_t stride = frameStride(width, bitsPerPixel(format));
    std::vector<std::uint8_t> frame(stride * height);
    PictureConverter converter(width, height, format);
    if (converter.convert(*picture, frame.data(), stride) != DecodeStatus::picture) return std::nullopt;
    return frame;
}

// An owned copy, so a test case keeps its payload after the temporary source that produced it is
// gone.
std::vector<std::uint8_t> copyOf(std::span<const std::uint8_t> bytes) { return {bytes.begin(), bytes.end()}; }

}  // namespace

namespace {

// Largest difference of any colour byte between the library's MJPEG picture and FFmpeg's decoding of
// the same payload; alpha must be opaque and the row padding untouched.
void expectFfmpegsPixels(int width, int height, int tolerance, const std::string& converters) {
    const vcam::PayloadSource source(kFourccMjpg, width, height, 30);
    // Formats 0 to 3 each give a stride from frameStride; bitsPerPixel / 8 gives bytes per pixel,
    // and at 4 bytes per pixel the fourth byte of each pixel is alpha.
    for (int format = 0; format < 4; ++format) {
        const std::size_t stride = frameStride(width, bitsPerPixel(format));
        GuardedBytes frame(stride * height);
        // Filling with 0x5a makes any write into the row padding show up in paddingWrong below.
        std::memset(frame.data(), 0x5a, frame.size());
        // One decoder converts both frames 0 and 7, so state carried over from one payload to the
        // next is part of what gets compared.
        FrameDecoder decoder(DecoderConfig{kFourccMjpg, width, height, format, 1});
        for (std::uint64_t n : {0, 7}) {
            const std::string what = std::to_string(width) + "x" + std::to_string(height) + " format " +
                                     std::to_string(format) + " frame " + std::to_string(n) + ", " + converters;
            ASSERT_EQ(decoder.convert(source.frame(n), frame.data(), stride), DecodeStatus::picture) << what;
            const auto reference = ffmpegFrame(source.frame(n), width, height, format);
            ASSERT_TRUE(reference) << what;
            const int bytesPerPixel = bitsPerPixel(format) / 8;
            int worst = 0, alphaWrong = 0, paddingWrong = 0;
            for (int row = 0; row < height; ++row)
                for (std::size_t b = 0; b < stride; ++b) {
                    const std::size_t at = row * stride + b;
                    // Each byte falls into one of three groups: bytes past width * bytesPerPixel
                    // are padding and must keep 0x5a, every fourth byte of a 4-byte pixel must be
                    // an opaque 255, and every other byte counts toward the worst colour
                    // difference.
                    if (b >= static_cast<std::size_t>(width) * bytesPerPixel)
                        paddingWrong += frame.data()[at] != 0x5a;
                    else if (bytesPerPixel == 4 && b % 4 == 3)
                        alphaWrong += frame.data()[at] != 255;
                    else
                        worst = std::max(worst, std::abs(frame.data()[at] - (*reference)[at]));
                }
            EXPECT_LE(worst, tolerance) << what;
            EXPECT_EQ(alphaWrong, 0) << what;
            EXPECT_EQ(paddingWrong, 0) << what;
        }
    }
}

}  // namespace

TEST(MjpegDecoding, GivesThePixelsOfFfmpegsDecoding) {
    // Both decode the DCT exactly and repeat each chroma sample; they differ only in rounding. (At an
    // odd height swscale blends chroma across colour edges, so the sizes here are even-height.)
    const std::pair<int, int> sizes[] = {{1920, 1080}, {641, 32}, {3, 2}, {64, 48}, {16, 8}};
#if defined(__x86_64__)
    // On x86_64 the SIMD converters run first with the tighter tolerance of 3, and the generic
    // pass below allows 5.
    for (const auto& [width, height] : sizes) expectFfmpegsPixels(width, height, 3, "SIMD converters");
#endif
    // swscale's generic converters, all it has on aarch64, round a little further from the exact matrix;
    // they took a 4:2:2 picture's rows in pairs (wrong colours at 3 x 2).
    av_force_cpu_flags(0);
    // The log level is saved so it can be restored after the generic pass, and
    // av_force_cpu_flags(-1) restores the detected CPU flags.
    const int logLevel = av_log_get_level();
    av_log_set_level(AV_LOG_ERROR);  // swscale warns at every scaler that it has no SIMD converter
    for (const auto& [width, height] : sizes) expectFfmpegsPixels(width, height, 5, "generic C converters");
    av_force_cpu_flags(-1);
    av_log_set_level(logLevel);
}

TEST(MjpegDecoding, DamagedTruncatedOrWrongSizedPayloadsGiveNoPicture) {
    constexpr int kWidth = 320, kHeight = 240;
    const vcam::PayloadSource clean(kFourccMjpg, kWidth, kHeight, 30);
    // Here damageEvery = 2 damages some of the frames; isDamaged(n) says which ones, and only
    // those are expected to give no picture.
    const vcam::PayloadSource damaged(kFourccMjpg, kWidth, kHeight, 30, {.damageEvery = 2});
    for (int format = 0; format < 4; ++format) {
        const std::size_t stride = frameStride(kWidth, bitsPerPixel(format));
        GuardedBytes frame(stride * kHeight);
        FrameDecoder decoder(DecoderConfig{kFourccMjpg, kWidth, kHeight, format, 1});

        struct Case {
            std::string name;
            std::vector<std::uint8_t> payload;
            DecodeStatus expected;
        };
        std::vector<Case> cases;
        for (std::uint64_t n = 0; n < 6; ++n)
            cases.push_back({"frame " + std::to_string(n) + (damaged.isDamaged(n) ? " (damaged)" : ""),
                             copyOf(damaged.frame(n)),
                             damaged.isDamaged(n) ? DecodeStatus::noPicture : DecodeStatus::picture});
        // Truncated copies of one clean frame, from two bytes short down to just 2 bytes. For a
        // 1000-byte frame the cut lengths would be 998, 900, 500, 700, 20 and 2, and every one
        // must give no picture.
        const auto whole = copyOf(clean.frame(1));
        for (std::size_t keep : {whole.size() - 2, whole.size() * 9 / 10, whole.size() / 2, std::size_t{700},
                                 std::size_t{20}, std::size_t{2}})
            cases.push_back({"cut to " + std::to_string(keep) + " of " + std::to_string(whole.size()) + " bytes",
                             {whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(keep)},
                             DecodeStatus::noPicture});
        // A picture of another size than the stream's, larger and smaller.
        cases.push_back({"640x480 picture", copyOf(vcam::PayloadSource(kFourccMjpg, 640, 480, 30).frame(0)),
                         DecodeStatus::noPicture});
        // Both a larger and a smaller picture must be refused because they do not match the
        // 320x240 the decoder was configured for.
        cases.push_back({"160x120 picture", copyOf(vcam::PayloadSource(kFourccMjpg, 160, 120, 30).frame(0)),
                         DecodeStatus::noPicture});
        // The same decoder handles every case in order, so this last clean payload checks that
        // earlier failures leave it able to decode again.
        cases.push_back({"after them, a clean payload", whole, DecodeStatus::picture});

        for (const Case& c : cases) {
            // At the end of readable memory, so reading past the payload faults.
            GuardedBytes payload(c.payload.size());
            std::memcpy(payload.data(), c.payload.data(), c.payload.size());
            // Each payload is copied into its own GuardedBytes first, so a read past the end of
            // any case, including a 2-byte one, faults instead of reading neighbouring memory.
            EXPECT_EQ(decoder.convert(payload.span(), frame.data(), stride), c.expected)
                << c.name << ", format " << format;
        }
    }
}

namespace {

// A lossless JPEG (SOF3): FFmpeg's own encoder writes it; libjpeg-turbo 2.x does not decode it.
std::vector<std::uint8_t> losslessJpeg(int width, int height) {
    // An empty result, such as when the ljpeg encoder is missing, is caught by the ASSERT_FALSE in
    // the test.
    const AVCodec* codec = avcodec_find_encoder_by_name("ljpeg");
    if (!codec) return {};
    Context context(avcodec_alloc_context3(codec));
    context->width = width;
    context->height = height;
    context->pix_fmt = AV_PIX_FMT_BGR24;
    context->time_base = {1, 30};
    if (avcodec_open2(context.get(), codec, nullptr) < 0) return {};
    Frame picture(av_frame_alloc());
    picture->format = AV_PIX_FMT_BGR24;
    picture->width = width;
    picture->height = height;
    if (av_frame_get_buffer(picture.get(), 0) < 0) return {};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // Each pixel holds the pattern's colour at that position, written in BGR24 byte order,
            // so the decoded result can be checked exactly against expectedPixel.
            const vcam::Rgb rgb = vcam::expectedPixel(x, y, width, height);
            std::uint8_t* p = picture->data[0] + y * picture->linesize[0] + x * 3;
            p[0] = rgb.b, p[1] = rgb.g, p[2] = rgb.r;
        }
    Packet packet(av_packet_alloc());
    if (avcodec_send_frame(context.get(), picture.get()) < 0 ||
        avcodec_receive_packet(context.get(), packet.get()) < 0)
        return {};
    // The bytes are copied out before packet goes out of scope and frees them.
    return {packet->data, packet->data + packet->size};
}

}  // namespace

TEST(MjpegDecoding, VariantsLibjpegTurboRefusesStillDecode) {
    // An odd width of 65 makes row padding and odd-width handling part of the check.
    constexpr int kWidth = 65, kHeight = 24;
    const auto jpeg = losslessJpeg(kWidth, kHeight);
    ASSERT_FALSE(jpeg.empty()) << "FFmpeg's lossless JPEG encoder is missing";
    for (int format = 0; format < 4; ++format) {
        const std::size_t stride = frameStride(kWidth, bitsPerPixel(format));
        std::vector<std::uint8_t> frame(stride * kHeight);
        FrameDecoder decoder(DecoderConfig{kFourccMjpg, kWidth, kHeight, format, 1});
        ASSERT_EQ(decoder.convert(jpeg, frame.data(), stride), DecodeStatus::picture) << "format " << format;
        const int bytesPerPixel = bitsPerPixel(format) / 8;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                // The decoded frame is stored bottom-up: picture row y is found at frame row
                // kHeight - 1 - y.
                const std::uint8_t* p = &frame[(kHeight - 1 - y) * stride + x * bytesPerPixel];
                const vcam::Rgb want = vcam::expectedPixel(x, y, kWidth, kHeight);
                // Formats 2 and 3 store R, G, B in that order and formats 0 and 1 store B, G, R;
                // the encoding is lossless, so the comparison is exact.
                const vcam::Rgb got = format >= 2 ? vcam::Rgb{p[0], p[1], p[2]} : vcam::Rgb{p[2], p[1], p[0]};
                ASSERT_EQ(got, want) << "x=" << x << " y=" << y << " format " << format;
            }
    }
}
