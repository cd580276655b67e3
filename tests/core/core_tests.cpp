/*
 * Unit tests for the library's core pieces that need no camera. They cover the mapping from USB
 * error numbers to results and the names of those results, and the trace line and message
 * formatting. They also cover the stride and size arithmetic of frames, colour inversion, and the
 * frame decoder: its choice of thread count, its refusal of unsupported or short payloads and the
 * bottom-up rows it writes. Each expected value is worked out by hand in the tables.
 */
#include <gtest/gtest.h>

#include <cstdarg>
#include <string>

#include "frame_decoder.h"
#include "frame_layout.h"
#include "result.h"
#include "trace_format.h"

using namespace ostrel;

// Every number from -1 to -13 has a row, and -4 and -5 share notFound. Unknown negatives such as
// -99 and any positive number must fall back to fail.
TEST(UsbErrorTable, MapsEveryNumberOnce) {
    struct Case {
        int error;
        Result expected;
    };
    const Case cases[] = {
        {0, result::ok},           {-1, result::fail},        {-2, result::invalidArg}, {-3, result::accessDenied},
        {-4, result::notFound},    {-5, result::notFound},    {-6, result::busy},       {-7, result::timeout},
        {-8, result::fail},        {-9, result::fail},        {-10, result::fail},      {-11, result::outOfMemory},
        {-12, result::notImpl},    {-13, result::fail},       {-99, result::fail},      {1, result::fail},
        {42, result::fail},
    };
    for (const auto& c : cases)
        EXPECT_EQ(resultFromUsbError(c.error), c.expected) << "error " << c.error;
}

TEST(UsbErrorTable, NamesTheSystemsCodes) {
    // Names come back as spelled in the system's headers, wrapped forms included. A value without
    // a row yields null rather than a hexadecimal text.
    EXPECT_STREQ(resultName(static_cast<Result>(0x80004001)), "E_NOTIMPL");
    EXPECT_STREQ(resultName(static_cast<Result>(0x800700AA)), "HRESULT_FROM_WIN32(ERROR_BUSY)");
    EXPECT_STREQ(resultName(static_cast<Result>(0x80070070)), "HRESULT_FROM_WIN32(ERROR_DISK_FULL)");
    EXPECT_EQ(resultName(0x1234), nullptr);
}

namespace {
// Formats through formatTraceMessage into a buffer one byte longer than kTraceMessageMax, for the
// terminator. It then checks that the returned count equals the string's length, so the count is
// what was written, not what the full text would have needed.
std::string message(const char* format, ...) {
    char out[kTraceMessageMax + 1];
    va_list args;
    va_start(args, format);
    const std::size_t n = formatTraceMessage(out, format, args);
    va_end(args);
    EXPECT_EQ(n, std::string(out).size());
    return out;
}
}  // namespace

TEST(TraceFormat, LinePrefixHasDateTimeAndThread) {
    const TraceStamp stamp{10, 24, 3, 12, 28, 517};
    // The stamp fields are month, day, hour, minute, second and millisecond: {10, 24, 3, 12, 28,
    // 517} gives "1024T03:12:28.517". Each field but the millisecond has two digits and the
    // millisecond has three; no year is printed.
    EXPECT_EQ(formatTraceLine(stamp, 4711, "Ostrel_enum"), "[1024T03:12:28.517][4711]Ostrel_enum\n");
    EXPECT_EQ(formatTraceLine(TraceStamp{1, 2, 0, 0, 5, 7}, 1, ""), "[0102T00:00:05.007][1]\n");
}

TEST(TraceFormat, MessagesAreCutAt2047Characters) {
    const std::string longText(5000, 'x');
    // 5000 characters are cut to 2047, and exactly 2047 pass unchanged, so the cut happens only
    // past that length.
    EXPECT_EQ(message("%s", longText.c_str()).size(), 2047u);
    EXPECT_EQ(message("%s", std::string(2047, 'y').c_str()).size(), 2047u);
    EXPECT_EQ(message("%s: %u", "put", 7u), "put: 7");
}

TEST(FrameLayout, StrideIsPaddedToFourBytes) {
    struct Case {
        std::uint32_t width;
        int pixelFormat;
        std::size_t stride;
    };
    // Formats 0 and 2 are 24-bit, and 1 and 3 are 32-bit. Width 641 at 24 bits is 1923 bytes,
    // padded to 1924; at 32 bits it is 2564, already a multiple of four. Width 1 at 24 bits is 3
    // bytes, padded to 4.
    const Case cases[] = {{641, 0, 1924}, {641, 1, 2564}, {641, 2, 1924}, {641, 3, 2564},
                          {640, 0, 1920}, {1, 0, 4},      {3, 0, 12},     {1920, 1, 7680}};
    for (const auto& c : cases)
        EXPECT_EQ(frameStride(c.width, bitsPerPixel(c.pixelFormat)), c.stride)
            << "width " << c.width << " format " << c.pixelFormat;
    // Width 641, height 2, format 0: 1924 * 2 = 3848, so the size is the padded stride times the
    // height.
    EXPECT_EQ(frameBytes(641, 2, 0), 3848u);
}

TEST(FrameLayout, NegativeInvertsColourButNotAlphaOrPadding) {
    // 24-bit: a 1-pixel row has one byte of padding that must survive.
    std::uint8_t bgr[4] = {10, 20, 30, 0x5A};
    // Each colour byte becomes 255 minus itself (10 -> 245). The fourth byte is row padding of a
    // one-pixel 24-bit row and must keep 0x5A.
    invertColours(bgr, 1, 1, 0);
    EXPECT_EQ(bgr[0], 245);
    EXPECT_EQ(bgr[1], 235);
    EXPECT_EQ(bgr[2], 225);
    EXPECT_EQ(bgr[3], 0x5A);

    std::uint8_t bgra[8] = {10, 20, 30, 255, 0, 0, 0, 255};
    // In a 32-bit format the fourth byte of each pixel is alpha and stays 255, while the black
    // second pixel turns white (0 -> 255).
    invertColours(bgra, 2, 1, 1);
    EXPECT_EQ(bgra[0], 245);
    EXPECT_EQ(bgra[2], 225);
    EXPECT_EQ(bgra[3], 255);
    EXPECT_EQ(bgra[4], 255);
    EXPECT_EQ(bgra[7], 255);
}

TEST(FrameDecoder, ThreadCountFollowsCodecHeightAndProcessors) {
    struct Case {
        std::uint32_t code;
        int height;
        int processors;
        int threads;
    };
    // For H.265 at 1080 lines, 2, 4, 7 and 8 processors give 1, 3, 3 and 4 threads; at 2160 these
    // cases follow the processor count, and zero processors still give 1. H.264 at 2160 with 64
    // processors stops at 16; 720 lines and MJPEG get one thread.
    const Case cases[] = {
        {kFourccH265, 1080, 2, 1}, {kFourccH265, 1080, 4, 3}, {kFourccH265, 1080, 7, 3}, {kFourccH265, 1080, 8, 4},
        {kFourccH265, 2160, 2, 2}, {kFourccH265, 2160, 8, 8}, {kFourccH265, 2160, 1, 1}, {kFourccH265, 2160, 0, 1},
        {kFourccH264, 1080, 2, 1}, {kFourccH264, 1080, 4, 2}, {kFourccH264, 1080, 8, 3}, {kFourccH264, 2160, 2, 2},
        {kFourccH264, 2160, 64, 16}, {kFourccH264, 720, 16, 1}, {kFourccMjpg, 2160, 16, 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(decoderThreadCount(c.code, c.height, c.processors), c.threads)
            << "height " << c.height << " processors " << c.processors;
}

TEST(FrameDecoder, FormatsWithoutDecoderConvertNothing) {
    DecoderConfig yuy2{kFourccYuy2, 64, 48, 0, 1};
    // YUY2 has no converter here: canConvert is false and convert reports unsupported instead of a
    // picture.
    FrameDecoder decoder(yuy2);
    EXPECT_FALSE(decoder.canConvert());
    std::uint8_t payload[16] = {}, out[64 * 48 * 3] = {};
    EXPECT_EQ(decoder.convert(payload, out, 192), DecodeStatus::unsupported);
}

TEST(FrameDecoder, ShortNv12PayloadIsRefusedWithoutReadingPastIt) {
    DecoderConfig nv12{kFourccNv12, 64, 48, 0, 1};
    FrameDecoder decoder(nv12);
    ASSERT_TRUE(decoder.canConvert());
    // NV12 needs width * height * 3 / 2 bytes, here 64 * 48 * 1.5 = 4608. One byte short gives
    // noPicture; adding the last byte gives a picture.
    std::vector<std::uint8_t> payload(64 * 48 * 3 / 2 - 1, 128);
    std::vector<std::uint8_t> out(frameBytes(64, 48, 0));
    EXPECT_EQ(decoder.convert(payload, out.data(), frameStride(64, 24)), DecodeStatus::noPicture);
    payload.push_back(128);
    EXPECT_EQ(decoder.convert(payload, out.data(), frameStride(64, 24)), DecodeStatus::picture);
}

TEST(FrameDecoder, Nv12GreyComesOutBottomUpInEveryPixelFormat) {
    // Top half black, bottom half white: the first row in memory must be white.
    const int w = 16, h = 8;
    // Chroma 128 is neutral, so the picture is grey; luma 16 is video-range black and 235 white.
    std::vector<std::uint8_t> payload(w * h * 3 / 2, 128);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) payload[y * w + x] = y < h / 2 ? 16 : 235;
    for (int format = 0; format < 4; ++format) {
        FrameDecoder decoder(DecoderConfig{kFourccNv12, w, h, format, 1});
        const std::size_t stride = frameStride(w, bitsPerPixel(format));
        std::vector<std::uint8_t> out(stride * h, 0);
        ASSERT_EQ(decoder.convert(payload, out.data(), stride), DecodeStatus::picture);
        // Rows are stored bottom-up, so offset 0 holds the last, white source row and row h - 1
        // the first, black one. The checks leave room for the conversion's rounding.
        EXPECT_GT(out[0], 240) << "format " << format;
        EXPECT_LT(out[(h - 1) * stride], 15) << "format " << format;
        // Odd formats carry an alpha byte at offset 3 of each pixel, set to 255.
        if (format & 1) {
            EXPECT_EQ(out[3], 255) << "alpha of format " << format;
        }
    }
}
