// CDecoder under Wine with real payloads of the virtual camera (made at build time by the native
// ostrel-vcam-clip, see tests/win/CMakeLists.txt). Every payload and destination sits flush against an
// inaccessible page, so a read past a payload or a write past a frame ends the test program.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <sstream>

#include "common/decoder.h"
#include "support/test_support.h"
#include "test_pattern.h"

namespace ostrel::test {
namespace {

using win::CDecoder;

constexpr DWORD code(const char (&text)[5]) {
    return static_cast<DWORD>(static_cast<unsigned char>(text[0])) |
           static_cast<DWORD>(static_cast<unsigned char>(text[1])) << 8 |
           static_cast<DWORD>(static_cast<unsigned char>(text[2])) << 16 |
           static_cast<DWORD>(static_cast<unsigned char>(text[3])) << 24;
}

// `size` bytes that end where a PAGE_NOACCESS page begins.
class GuardedBuffer {
public:
    explicit GuardedBuffer(std::size_t size) : size_(size) {
        SYSTEM_INFO info;
        GetSystemInfo(&info);
        const std::size_t page = info.dwPageSize;
        const std::size_t usable = (size + page - 1) / page * page;
        base_.reset(static_cast<BYTE*>(VirtualAlloc(nullptr, usable + page, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE)));
        if (!base_) throw std::bad_alloc();
        DWORD old;
        VirtualProtect(base_.get() + usable, page, PAGE_NOACCESS, &old);
        data_ = base_.get() + (usable - size);
    }
    BYTE* data() const { return data_; }
    std::size_t size() const { return size_; }

private:
    struct Release {
        void operator()(BYTE* p) const { VirtualFree(p, 0, MEM_RELEASE); }
    };
    std::unique_ptr<BYTE, Release> base_;
    BYTE* data_ = nullptr;
    std::size_t size_;
};

std::vector<std::string> readClip(const char* name) {
    const std::wstring folder = buildDir() + L"\\clips\\" + std::wstring(name, name + std::strlen(name));
    std::vector<std::string> payloads;
    for (int n = 0;; ++n) {
        wchar_t file[16];
        swprintf(file, std::size(file), L"\\%03d.bin", n);
        std::string bytes = readFile(folder + file);
        if (bytes == "<missing>") break;
        payloads.push_back(std::move(bytes));
    }
    if (payloads.empty()) ADD_FAILURE() << "no clip in " << narrow(folder);
    return payloads;
}

GuardedBuffer guardedCopy(const std::string& payload) {
    GuardedBuffer buffer(payload.size());
    std::memcpy(buffer.data(), payload.data(), payload.size());
    return buffer;
}

// A destination frame, filled with a value no decoder writes everywhere, so unwritten pixels show.
struct Frame {
    Frame(LONG width, LONG height)
        : width(width), height(height), stride(CDecoder::Stride(width)), bytes(stride * height) {
        clear();
    }
    void clear() { std::memset(bytes.data(), 0x5A, bytes.size()); }
    // Picture row y counts from the top; rows are stored bottom-up.
    vcam::Rgb at(int x, int y) const {
        const BYTE* p = bytes.data() + (height - 1 - y) * stride + 3 * x;
        return {p[2], p[1], p[0]};
    }
    LONG width;
    LONG height;
    std::size_t stride;
    GuardedBuffer bytes;
};

std::string describe(vcam::Rgb c) {
    std::ostringstream out;
    out << "(" << int(c.r) << "," << int(c.g) << "," << int(c.b) << ")";
    return out.str();
}

// Compares points of the picture that no conversion blurs: bar centres near the top, the ramp just
// below the middle and near the bottom (its two ends included) and the centre of the moving block.
void expectPattern(const Frame& frame, std::uint64_t frameIndex, int tolerance) {
    const int w = frame.width;
    const int h = frame.height;
    auto check = [&](int x, int y, vcam::Rgb expected, int allowed) {
        const vcam::Rgb got = frame.at(x, y);
        const int error = std::max({std::abs(got.r - expected.r), std::abs(got.g - expected.g), std::abs(got.b - expected.b)});
        EXPECT_LE(error, allowed) << "pixel (" << x << "," << y << ") of frame " << frameIndex << ": " << describe(got)
                                  << ", expected " << describe(expected);
    };
    for (int bar = 0; bar < 8; ++bar) {
        const int x = (2 * bar + 1) * w / 16;
        for (const int y : {2, h / 4}) check(x, y, vcam::kBarColours[bar], tolerance);
    }
    for (const int y : {h / 2 + h / 8, h - 3})
        for (const int x : {0, w / 4, w / 2, 3 * w / 4, w - 2})
            check(x, y, vcam::expectedPixel(x, y, w, h), tolerance);
    const vcam::Rect block = vcam::movingBlock(frameIndex, w, h);
    check(block.x + block.width / 2, block.y + block.height / 2, vcam::kBlockColour, 2 * tolerance);
}

struct StreamCase {
    const char* clip;
    DWORD fourcc;
    LONG width;
    LONG height;
    int processors;
    int tolerance;
};

std::ostream& operator<<(std::ostream& out, const StreamCase& c) {
    return out << c.clip << " on " << c.processors << " processor(s)";
}

class DecoderStream : public ::testing::TestWithParam<StreamCase> {};

// Every payload decodes to its own picture, in order; a decoder with threads first fills its pipeline
// (S_FALSE), then delivers each picture that many payloads late.
TEST_P(DecoderStream, DecodesEveryPayloadToThePattern) {
    const StreamCase& c = GetParam();
    const auto payloads = readClip(c.clip);
    CDecoder decoder(c.fourcc, c.width, c.height, c.processors);
    Frame frame(c.width, c.height);
    int delay = -1;
    for (std::size_t i = 0; i < payloads.size(); ++i) {
        SCOPED_TRACE("payload " + std::to_string(i));
        const GuardedBuffer payload = guardedCopy(payloads[i]);
        frame.clear();
        const HRESULT hr = decoder.Decode(payload.data(), static_cast<LONG>(payload.size()), frame.bytes.data());
        if (delay < 0 && hr == S_FALSE) continue;
        ASSERT_EQ(hr, S_OK);
        if (delay < 0) delay = static_cast<int>(i);
        expectPattern(frame, i - delay, c.tolerance);
    }
    const bool threaded = c.fourcc == code("H264") && c.height >= 1080 && c.processors >= 4;
    if (threaded)
        EXPECT_GT(delay, 0) << "a decoder with threads gives no picture for its first payloads";
    else
        EXPECT_EQ(delay, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Formats, DecoderStream,
    ::testing::Values(StreamCase{"mjpg-640x480", code("MJPG"), 640, 480, 8, 24},
                      StreamCase{"h265-640x480", code("H265"), 640, 480, 8, 24},
                      StreamCase{"nv12-640x480", code("NV12"), 640, 480, 8, 12},
                      StreamCase{"h264-3840x2160", code("H264"), 3840, 2160, 1, 24},
                      StreamCase{"h264-3840x2160", code("H264"), 3840, 2160, 8, 24},
                      // Odd widths: rows of 641 pixels are 1,924 bytes apart.
                      StreamCase{"mjpg-641x480", code("MJPG"), 641, 480, 8, 24},
                      StreamCase{"nv12-641x481", code("NV12"), 641, 481, 8, 12}));

TEST(Decoder, StrideOfOddWidthPadsToFourBytes) {
    EXPECT_EQ(CDecoder::Stride(641), 1924u);
    EXPECT_EQ(CDecoder::Stride(640), 1920u);
    EXPECT_EQ(CDecoder::Stride(1), 4u);
}

// The last column of an odd width is written too, not left as it was.
TEST(Decoder, OddWidthWritesTheLastColumn) {
    for (const auto& [clip, fourcc] : {std::pair{"mjpg-641x480", code("MJPG")}, std::pair{"nv12-641x481", code("NV12")}}) {
        SCOPED_TRACE(clip);
        const auto payloads = readClip(clip);
        const int height = fourcc == code("NV12") ? 481 : 480;
        CDecoder decoder(fourcc, 641, height);
        Frame frame(641, height);
        const GuardedBuffer payload = guardedCopy(payloads.at(0));
        ASSERT_EQ(decoder.Decode(payload.data(), static_cast<LONG>(payload.size()), frame.bytes.data()), S_OK);
        int unwritten = 0;
        for (int y = 0; y < height; ++y) unwritten += frame.at(640, y) == vcam::Rgb{0x5A, 0x5A, 0x5A};
        EXPECT_EQ(unwritten, 0) << "rows whose last pixel was not written";
        for (const int y : {2, height / 4, height / 2 + height / 8, height - 3}) {
            const vcam::Rgb got = frame.at(640, y);
            const vcam::Rgb expected = vcam::expectedPixel(640, y, 641, height);
            EXPECT_LE(std::abs(got.r - expected.r) + std::abs(got.g - expected.g) + std::abs(got.b - expected.b), 72)
                << "row " << y << ": " << describe(got) << ", expected " << describe(expected);
        }
    }
}

TEST(Decoder, DamagedMjpegGivesNoPicture) {
    // Payloads 1 and 3 are damaged; the decoder recovers at the next sound one.
    const auto payloads = readClip("mjpg-damaged");
    ASSERT_EQ(payloads.size(), 4u);
    CDecoder decoder(code("MJPG"), 640, 480);
    Frame frame(640, 480);
    const HRESULT expected[] = {S_OK, S_FALSE, S_OK, S_FALSE};
    for (std::size_t i = 0; i < payloads.size(); ++i) {
        SCOPED_TRACE("payload " + std::to_string(i));
        const GuardedBuffer payload = guardedCopy(payloads[i]);
        frame.clear();
        ASSERT_EQ(decoder.Decode(payload.data(), static_cast<LONG>(payload.size()), frame.bytes.data()), expected[i]);
        if (expected[i] == S_OK) expectPattern(frame, i, 24);
    }
}

// A sample the frame path drops (no free buffer, or a newer sample took its place) never reaches the
// decoder: the pictures after it would be decoded from a missing reference, concealed, so none comes
// until the next key picture (payload 30 of these clips), and from there every one is right.
TEST(Decoder, NothingConcealedAfterADroppedSample) {
    for (const auto& [clip, fourcc] :
         {std::pair{"h264-320x240-gop", code("H264")}, std::pair{"h265-320x240-gop", code("H265")}}) {
        SCOPED_TRACE(clip);
        const auto payloads = readClip(clip);
        ASSERT_EQ(payloads.size(), 40u);
        CDecoder decoder(fourcc, 320, 240, 1);
        Frame frame(320, 240);
        for (std::size_t i = 0; i < payloads.size(); ++i) {
            if (i == 10) continue;  // dropped
            SCOPED_TRACE("payload " + std::to_string(i));
            const GuardedBuffer payload = guardedCopy(payloads[i]);
            frame.clear();
            const HRESULT hr = decoder.Decode(payload.data(), static_cast<LONG>(payload.size()), frame.bytes.data());
            ASSERT_EQ(hr, i < 10 || i >= 30 ? S_OK : S_FALSE);
            if (hr == S_OK) expectPattern(frame, i, 24);
        }
    }
}

// What the frame receiver may hand over besides a sound payload, against a decoder that works and one
// for a format that is not decoded.
TEST(Decoder, ResultsForArgumentsAndFormats) {
    const std::string mjpeg = readClip("mjpg-640x480").at(0);
    const std::string yuy2 = readClip("yuy2-640x480").at(0);
    Frame frame(640, 480);
    struct Case {
        const char* name;
        DWORD fourcc;
        const std::string* payload;  // nullptr: a null payload pointer
        LONG length;                 // -1: the payload's size
        bool destination;
        HRESULT expected;
    };
    const Case cases[] = {
        {"MJPG, null payload", code("MJPG"), nullptr, 100, true, S_FALSE},
        {"MJPG, length 0", code("MJPG"), &mjpeg, 0, true, S_FALSE},
        {"MJPG, negative length", code("MJPG"), &mjpeg, -5, true, S_FALSE},
        {"MJPG, null destination", code("MJPG"), &mjpeg, -1, false, E_FAIL},
        {"YUY2 payload", code("YUY2"), &yuy2, -1, true, E_FAIL},
        {"YUY2, null payload", code("YUY2"), nullptr, 0, true, S_FALSE},
        {"unknown code", code("RGB8"), &mjpeg, -1, true, E_FAIL},
        {"code 0", 0, &mjpeg, -1, true, E_FAIL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CDecoder decoder(c.fourcc, 640, 480);
        std::unique_ptr<GuardedBuffer> payload;
        if (c.payload) payload = std::make_unique<GuardedBuffer>(guardedCopy(*c.payload));
        const LONG length = c.length == -1 ? static_cast<LONG>(c.payload->size()) : c.length;
        EXPECT_EQ(decoder.Decode(payload ? payload->data() : nullptr, length, c.destination ? frame.bytes.data() : nullptr),
                  c.expected);
    }
    // A YUY2 object fails every payload, not just the first.
    CDecoder decoder(code("YUY2"), 640, 480);
    const GuardedBuffer payload = guardedCopy(yuy2);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(decoder.Decode(payload.data(), static_cast<LONG>(payload.size()), frame.bytes.data()), E_FAIL);
}

// Payloads that do not fit the media type are refused without reading or writing out of bounds.
TEST(Decoder, RefusesPayloadsOfAnotherSize) {
    struct Case {
        const char* clip;
        DWORD fourcc;
        LONG width;
        LONG height;
        std::ptrdiff_t trim;  // bytes cut from the end of the payload
    };
    const Case cases[] = {
        {"nv12-short", code("NV12"), 640, 480, 0},
        {"nv12-640x480", code("NV12"), 640, 480, 1},
        {"nv12-640x480", code("NV12"), 640, 481, 0},
        {"mjpg-640x480", code("MJPG"), 320, 240, 0},
        {"mjpg-640x480", code("MJPG"), 800, 600, 0},
        {"h265-640x480", code("H265"), 320, 240, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.clip) + " as " + std::to_string(c.width) + "x" + std::to_string(c.height) +
                     ", " + std::to_string(c.trim) + " byte(s) cut");
        CDecoder decoder(c.fourcc, c.width, c.height);
        Frame frame(c.width, c.height);
        for (const std::string& whole : readClip(c.clip)) {
            const GuardedBuffer payload = guardedCopy(whole.substr(0, whole.size() - c.trim));
            EXPECT_EQ(decoder.Decode(payload.data(), static_cast<LONG>(payload.size()), frame.bytes.data()), S_FALSE);
        }
    }
}

}  // namespace
}  // namespace ostrel::test
