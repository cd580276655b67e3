// NV12 and decoded-picture conversion: colours, orientation and bounds over the sizes that take
// different routes through swscale (widths in whole blocks of 16 or not, heights in whole bands of rows
// or not, odd sizes), with swscale's SIMD converters and with its generic C ones alone.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

extern "C" {
#include <libavutil/cpu.h>
#include <libavutil/frame.h>
#include <libavutil/log.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <span>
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

// Colour bars on chroma columns, so both pixels of a chroma pair share a bar; the luma also changes
// from row to row, so a picture upside down cannot pass.
struct Nv12Bars {
    static constexpr std::uint8_t kY[8] = {235, 210, 170, 145, 106, 81, 41, 16};
    static constexpr std::uint8_t kU[8] = {128, 16, 166, 54, 202, 90, 240, 128};
    static constexpr std::uint8_t kV[8] = {128, 146, 16, 34, 222, 240, 110, 128};

    int width;
    int height;
    int chromaWidth() const { return (width + 1) / 2; }
    std::size_t bytes() const {
        return static_cast<std::size_t>(width) * height + 2u * chromaWidth() * ((height + 1) / 2);
    }
    int bar(int chromaColumn) const { return chromaColumn * 8 / chromaWidth(); }
    int luma(int x, int y) const { return 16 + (kY[bar(x / 2)] - 16 + 13 * y) % 220; }

    void fill(std::uint8_t* out) const {
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) out[static_cast<std::size_t>(y) * width + x] = luma(x, y);
        std::uint8_t* chroma = out + static_cast<std::size_t>(width) * height;
        for (int y = 0; y < (height + 1) / 2; ++y)
            for (int cx = 0; cx < chromaWidth(); ++cx) {
                chroma[(y * chromaWidth() + cx) * 2] = kU[bar(cx)];
                chroma[(y * chromaWidth() + cx) * 2 + 1] = kV[bar(cx)];
            }
    }
};

// swscale's converters work in 16-bit fixed point: near the ends of the range they miss the exact
// matrix by up to 3 steps.
constexpr int kTolerance = 3;

// BT.601, limited range: swscale's default for NV12 input. Returns red, green, blue.
std::array<int, 3> referenceRgb(int y, int u, int v) {
    const double l = 1.164 * (y - 16);
    auto clamp = [](double c) { return static_cast<int>(std::clamp(std::lround(c), 0L, 255L)); };
    return {clamp(l + 1.596 * (v - 128)), clamp(l - 0.392 * (u - 128) - 0.813 * (v - 128)),
            clamp(l + 2.017 * (u - 128))};
}

// BT.601, full range: JPEG's. Returns red, green, blue.
std::array<int, 3> referenceFullRangeRgb(int y, int u, int v) {
    auto clamp = [](double c) { return static_cast<int>(std::clamp(std::lround(c), 0L, 255L)); };
    return {clamp(y + 1.402 * (v - 128)), clamp(y - 0.344136 * (u - 128) - 0.714136 * (v - 128)),
            clamp(y + 1.772 * (u - 128))};
}

// FFmpeg picks its converters when a scaler is made: with no CPU features it has only its generic C
// ones, all that some platforms get (arm64 in FFmpeg 5.1). Restores detection when it goes.
class CpuFeatures {
public:
    explicit CpuFeatures(bool simd) : logLevel_(av_log_get_level()) {
        if (simd) return;
        av_force_cpu_flags(0);
        av_log_set_level(AV_LOG_ERROR);  // swscale warns at every scaler that it has no SIMD converter
    }
    ~CpuFeatures() {
        av_force_cpu_flags(-1);
        av_log_set_level(logLevel_);
    }
    CpuFeatures(const CpuFeatures&) = delete;
    CpuFeatures& operator=(const CpuFeatures&) = delete;

private:
    int logLevel_;
};

struct Mismatch {
    int count = 0;
    int worst = 0;  // largest distance of a colour byte from the reference
    std::string first;
};

// Every pixel of a bottom-up frame against the reference, with the chroma of its own pair; alpha must
// be opaque and the row padding untouched (it was filled with padByte).
Mismatch compareWithReference(const Nv12Bars& bars, const std::uint8_t* frame, std::size_t stride, int pixelFormat,
                              std::uint8_t padByte) {
    const int bytesPerPixel = bitsPerPixel(pixelFormat) / 8;
    const bool rgbOrder = pixelFormat >= 2;
    Mismatch result;
    auto fail = [&](int x, int y, const std::string& what) {
        if (result.count++ == 0) result.first = what + " at x=" + std::to_string(x) + " y=" + std::to_string(y);
    };
    for (int y = 0; y < bars.height; ++y) {
        const std::uint8_t* row = frame + static_cast<std::size_t>(bars.height - 1 - y) * stride;
        for (int x = 0; x < bars.width; ++x) {
            const std::uint8_t* pixel = row + x * bytesPerPixel;
            const int bar = bars.bar(x / 2);
            const auto rgb = referenceRgb(bars.luma(x, y), Nv12Bars::kU[bar], Nv12Bars::kV[bar]);
            for (int channel = 0; channel < 3; ++channel) {
                const int value = pixel[rgbOrder ? channel : 2 - channel];
                result.worst = std::max(result.worst, std::abs(value - rgb[channel]));
                if (std::abs(value - rgb[channel]) > kTolerance)
                    fail(x, y,
                         "channel " + std::to_string(channel) + " = " + std::to_string(value) + ", expected " +
                             std::to_string(rgb[channel]));
            }
            if (bytesPerPixel == 4 && pixel[3] != 255) fail(x, y, "alpha");
        }
        for (std::size_t b = static_cast<std::size_t>(bars.width) * bytesPerPixel; b < stride; ++b)
            if (row[b] != padByte) fail(static_cast<int>(b), y, "row padding");
    }
    return result;
}

}  // namespace

struct Size {
    int width, height;
};

void expectEveryNv12PixelRight(std::span<const Size> sizes, const char* converters) {
    for (const Size& size : sizes) {
        const Nv12Bars bars{size.width, size.height};
        GuardedBytes payload(bars.bytes());
        bars.fill(payload.data());
        for (int format = 0; format < 4; ++format) {
            const std::size_t stride = frameStride(size.width, bitsPerPixel(format));
            GuardedBytes frame(stride * size.height);
            std::memset(frame.data(), 0x5a, frame.size());
            FrameDecoder decoder(DecoderConfig{kFourccNv12, size.width, size.height, format, 1});
            ASSERT_TRUE(decoder.canConvert());
            // Twice: the second frame runs on the buffers the first one left behind.
            for (int round = 0; round < 2; ++round)
                ASSERT_EQ(decoder.convert(payload.span(), frame.data(), stride), DecodeStatus::picture)
                    << size.width << "x" << size.height << " format " << format << ", " << converters;
            const Mismatch m = compareWithReference(bars, frame.data(), stride, format, 0x5a);
            EXPECT_EQ(m.count, 0) << size.width << "x" << size.height << " format " << format << ", " << converters
                                  << ": " << m.first << " (worst " << m.worst << ")";
        }
    }
}

TEST(Nv12Conversion, EveryPixelMatchesTheColourMatrixWithoutTouchingBeyondTheBuffers) {
    // Widths: whole blocks of 16, and the ones swscale's SIMD stores would leave short or overrun
    // (8, 24 and 648 corrupt the heap when stored in place). Heights: whole bands of rows, short tails,
    // odd heights (the last row goes alone), a single row.
    const Size sizes[] = {{16, 8},   {64, 48},  {64, 40}, {8, 20},    {24, 16},    {641, 48},
                          {642, 18}, {648, 34}, {650, 2}, {64, 17},   {641, 33},   {48, 1},
                          {642, 3},  {2, 2},    {3, 3},   {3840, 24}, {1920, 1080}};
    expectEveryNv12PixelRight(sizes, "SIMD converters");
}

TEST(Nv12Conversion, OddSizesAreRightWithTheGenericConvertersAlone) {
    // The generic converters take pixels in pairs: an odd width lost its last column.
    const CpuFeatures none(false);
    const Size sizes[] = {{641, 48}, {641, 33}, {3, 3},   {1, 2},  {1, 1},    {643, 17},
                          {17, 5},   {642, 3},  {648, 34}, {64, 17}, {1921, 18}};
    expectEveryNv12PixelRight(sizes, "generic C converters");
}

// swscale's generic C converters, all it has on aarch64, round once more differently (seen: 4).
#if defined(__x86_64__)
constexpr int kOneStepTolerance = 3;
#else
constexpr int kOneStepTolerance = 4;
#endif

TEST(Nv12Conversion, AgreesWithTheOneStepScaler) {
    // The one-step NV12 -> RGB scaler interpolates chroma across a bar edge, where ours repeats the
    // pair's own chroma; inside the bars both must agree within the rounding of their arithmetic
    // (swscale's tables miss the exact matrix by up to 3 steps, the direct pass by at most 1).
    for (const auto& [width, height] : {std::pair{64, 48}, {1920, 1080}}) {
        const Nv12Bars bars{width, height};
        std::vector<std::uint8_t> payload(bars.bytes());
        bars.fill(payload.data());
        for (int format = 0; format < 4; ++format) {
            const AVPixelFormat output[] = {AV_PIX_FMT_BGR24, AV_PIX_FMT_BGRA, AV_PIX_FMT_RGB24, AV_PIX_FMT_RGBA};
            const std::size_t stride = frameStride(width, bitsPerPixel(format));
            std::vector<std::uint8_t> ours(stride * height), oneStep(stride * height);

            FrameDecoder decoder(DecoderConfig{kFourccNv12, width, height, format, 1});
            ASSERT_EQ(decoder.convert(payload, ours.data(), stride), DecodeStatus::picture);

            std::unique_ptr<SwsContext, decltype(&sws_freeContext)> scaler(
                sws_getContext(width, height, AV_PIX_FMT_NV12, width, height, output[format], SWS_FAST_BILINEAR,
                               nullptr, nullptr, nullptr),
                &sws_freeContext);
            ASSERT_TRUE(scaler);
            const std::uint8_t* planes[4] = {payload.data(), payload.data() + width * height, nullptr, nullptr};
            const int pitches[4] = {width, width, 0, 0};
            std::uint8_t* bottomUp[4] = {oneStep.data() + (height - 1) * stride, nullptr, nullptr, nullptr};
            const int outPitches[4] = {-static_cast<int>(stride), 0, 0, 0};
            ASSERT_EQ(sws_scale(scaler.get(), planes, pitches, 0, height, bottomUp, outPitches), height);

            const int bytesPerPixel = bitsPerPixel(format) / 8;
            int worst = 0, compared = 0;
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x) {
                    const int cx = x / 2;
                    if (bars.bar(std::max(cx - 1, 0)) != bars.bar(cx) ||
                        bars.bar(std::min(cx + 1, bars.chromaWidth() - 1)) != bars.bar(cx))
                        continue;
                    ++compared;
                    for (int b = 0; b < bytesPerPixel; ++b) {
                        const std::size_t at = static_cast<std::size_t>(y) * stride + x * bytesPerPixel + b;
                        worst = std::max(worst, std::abs(ours[at] - oneStep[at]));
                    }
                }
            EXPECT_GT(compared, width * height / 2);
            EXPECT_LE(worst, kOneStepTolerance) << width << "x" << height << " format " << format;
        }
    }
}

// Decoded pictures whose width is not a whole number of 16-pixel blocks: swscale's converters would
// store past the row (and past the frame) or skip the last pixel when writing bottom-up.
TEST(DecodedConversion, AwkwardWidthsStayInTheFrameAndFillTheLastColumn) {
    for (int width : {641, 642, 648, 424, 640}) {
        const int height = 32;
        const vcam::PayloadSource source(kFourccMjpg, width, height, 30);
        for (int format = 0; format < 4; ++format) {
            const std::size_t stride = frameStride(width, bitsPerPixel(format));
            GuardedBytes frame(stride * height);
            std::memset(frame.data(), 0x5a, frame.size());
            FrameDecoder decoder(DecoderConfig{kFourccMjpg, width, height, format, 1});
            ASSERT_EQ(decoder.convert(source.frame(0), frame.data(), stride), DecodeStatus::picture)
                << width << " format " << format;
            const int bytes = bitsPerPixel(format) / 8;
            for (int y : {0, height / 4, height - 1}) {
                // Picture row y lives at memory row height - 1 - y.
                const std::uint8_t* last = frame.data() + (height - 1 - y) * stride + (width - 1) * bytes;
                const vcam::Rgb want = vcam::expectedPixel(width - 1, y, width, height);
                const int red = format >= 2 ? last[0] : last[2];
                const int blue = format >= 2 ? last[2] : last[0];
                EXPECT_NEAR(red, want.r, 40) << width << " format " << format << " row " << y;
                EXPECT_NEAR(blue, want.b, 40) << width << " format " << format << " row " << y;
            }
        }
    }
}

namespace {

// A decoded picture as FFmpeg's decoders lay it out (av_frame_get_buffer pads the rows the same way),
// showing the bars of Nv12Bars: chroma by pairs of columns, whatever the plane's subsampling.
struct PlanarPicture {
    AVPixelFormat format;
    bool fullRange;
    int chromaShiftX, chromaShiftY;
    bool oddHeights;  // H.264/H.265 pictures have none
};

std::unique_ptr<AVFrame, void (*)(AVFrame*)> barsPicture(const PlanarPicture& layout, const Nv12Bars& bars) {
    std::unique_ptr<AVFrame, void (*)(AVFrame*)> frame(av_frame_alloc(), [](AVFrame* f) { av_frame_free(&f); });
    frame->format = layout.format;
    frame->width = bars.width;
    frame->height = bars.height;
    if (av_frame_get_buffer(frame.get(), 0) < 0) throw std::bad_alloc();
    for (int y = 0; y < bars.height; ++y)
        for (int x = 0; x < bars.width; ++x) frame->data[0][y * frame->linesize[0] + x] = bars.luma(x, y);
    const int chromaWidth = (bars.width + (1 << layout.chromaShiftX) - 1) >> layout.chromaShiftX;
    const int chromaHeight = (bars.height + (1 << layout.chromaShiftY) - 1) >> layout.chromaShiftY;
    for (int y = 0; y < chromaHeight; ++y)
        for (int cx = 0; cx < chromaWidth; ++cx) {
            const int bar = bars.bar((cx << layout.chromaShiftX) / 2);
            frame->data[1][y * frame->linesize[1] + cx] = Nv12Bars::kU[bar];
            frame->data[2][y * frame->linesize[2] + cx] = Nv12Bars::kV[bar];
        }
    return frame;
}

}  // namespace

TEST(DecodedConversion, OddWidthsAreRightWhicheverConvertersSwscalePicks) {
    // H.264/H.265 pictures (4:2:0, limited range) and the MJPEG layouts FFmpeg decodes (full range).
    const PlanarPicture layouts[] = {{AV_PIX_FMT_YUV420P, false, 1, 1, false},
                                     {AV_PIX_FMT_YUVJ420P, true, 1, 1, true},
                                     {AV_PIX_FMT_YUVJ422P, true, 1, 0, true},
                                     {AV_PIX_FMT_YUVJ444P, true, 0, 0, true}};
    const Size sizes[] = {{641, 33}, {641, 32}, {3, 3}, {3, 2}, {1, 2}, {643, 17}, {17, 4}, {642, 3}, {640, 5}};
    for (const bool simd : {true, false}) {
        const CpuFeatures cpu(simd);
        const char* converters = simd ? "SIMD converters" : "generic C converters";
        for (const PlanarPicture& layout : layouts)
            for (const Size& size : sizes) {
                if (size.height % 2 && !layout.oddHeights) continue;
                const Nv12Bars bars{size.width, size.height};
                const auto picture = barsPicture(layout, bars);
                for (int format = 0; format < 4; ++format) {
                    const std::size_t stride = frameStride(size.width, bitsPerPixel(format));
                    GuardedBytes frame(stride * size.height);
                    std::memset(frame.data(), 0x5a, frame.size());
                    PictureConverter converter(size.width, size.height, format);
                    const std::string what = std::string(av_get_pix_fmt_name(layout.format)) + " " +
                                             std::to_string(size.width) + "x" + std::to_string(size.height) +
                                             " format " + std::to_string(format) + ", " + converters;
                    ASSERT_EQ(converter.convert(*picture, frame.data(), stride), DecodeStatus::picture) << what;

                    const int bytesPerPixel = bitsPerPixel(format) / 8;
                    int wrong = 0, worst = 0;
                    std::string first;
                    for (int y = 0; y < size.height; ++y) {
                        const std::uint8_t* row = frame.data() + static_cast<std::size_t>(size.height - 1 - y) * stride;
                        for (int x = 0; x < size.width; ++x) {
                            // Where swscale takes its scaling path (odd heights), it blends chroma
                            // across a bar edge; the pairs beside one are left out.
                            const int cx = x / 2, bar = bars.bar(cx);
                            if (bars.bar(std::max(cx - 1, 0)) != bar ||
                                bars.bar(std::min(cx + 1, bars.chromaWidth() - 1)) != bar)
                                continue;
                            const auto rgb =
                                layout.fullRange
                                    ? referenceFullRangeRgb(bars.luma(x, y), Nv12Bars::kU[bar], Nv12Bars::kV[bar])
                                    : referenceRgb(bars.luma(x, y), Nv12Bars::kU[bar], Nv12Bars::kV[bar]);
                            const std::uint8_t* pixel = row + x * bytesPerPixel;
                            for (int channel = 0; channel < 3; ++channel) {
                                const int d = std::abs(pixel[format >= 2 ? channel : 2 - channel] - rgb[channel]);
                                worst = std::max(worst, d);
                                if (d > kTolerance && wrong++ == 0)
                                    first = "x=" + std::to_string(x) + " y=" + std::to_string(y);
                            }
                            if (bytesPerPixel == 4 && pixel[3] != 255 && wrong++ == 0)
                                first = "alpha at x=" + std::to_string(x) + " y=" + std::to_string(y);
                        }
                        for (std::size_t b = static_cast<std::size_t>(size.width) * bytesPerPixel; b < stride; ++b)
                            if (row[b] != 0x5a && wrong++ == 0) first = "row padding at y=" + std::to_string(y);
                    }
                    EXPECT_EQ(wrong, 0) << what << ": first at " << first << " (worst " << worst << ")";
                }
            }
    }
}
