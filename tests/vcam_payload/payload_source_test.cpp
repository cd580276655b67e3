/*
 * Tests a PayloadSource that hands out looping clips of camera payloads in MJPG, H.264, H.265,
 * NV12 and YUY2 for a given size. Coded payloads go through StrictDecoder and raw ones through
 * rawToRgb, and the resulting pictures are sampled against framePixel by expectPattern. Other
 * tests check the Annex B layout of H.264/H.265 payloads, damage injection, short NV12 payloads,
 * argument checks and the clip cache on disk. The cache tests point OSTREL_VCAM_CACHE at a private
 * directory through ScopedCacheDirectory. Each is declared before its sources, so the sources are
 * destroyed first and the variable is restored only after them.
 */
#include "payload_source.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>

#include "decode_helpers.h"
#include "nal_units.h"
#include "payload_format.h"
#include "test_pattern.h"

// libx265 3.5 leaks a few small blocks per encoder it opens (x265_copy_params, FrameFilter::init);
// a cache miss for an H.265 clip would otherwise fail every run under LeakSanitizer.
extern "C" const char* __lsan_default_suppressions() { return "leak:libx265.so\n"; }

namespace vcam {
namespace {

using testing::RgbImage;
using testing::StrictDecoder;
using testing::rawToRgb;

// FourCC codes passed to PayloadSource and printed through fourccText. NV12 and YUY2 are the raw
// formats, which the tests convert directly rather than decode.
constexpr uint32_t kMjpg = makeFourcc('M', 'J', 'P', 'G');
constexpr uint32_t kH264 = makeFourcc('H', '2', '6', '4');
constexpr uint32_t kH265 = makeFourcc('H', '2', '6', '5');
constexpr uint32_t kNv12 = makeFourcc('N', 'V', '1', '2');
constexpr uint32_t kYuy2 = makeFourcc('Y', 'U', 'Y', '2');

// Prints a colour as "(r,g,b)" for failure messages, e.g. "(255,0,0)". std::to_string prints each
// channel as a number even when it is a byte type.
std::string describe(Rgb c) {
    return "(" + std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b) + ")";
}

// Compares bar centres, the ramp (both ends included) on a row the block never crosses, and the
// block itself; prints every mismatch with its place.
void expectPattern(const RgbImage& image, uint64_t frameIndex, int tolerance, const std::string& what) {
    // Points are built first and checked in one loop, so every mismatch is reported rather than
    // just the first.
    const int w = image.width;
    const int h = image.height;
    std::vector<std::pair<int, int>> points;
    for (int bar = 0; bar < 8; ++bar) {
        // Bar centres sit at odd sixteenths of the width, on a quarter of the height: for 640x480
        // these are x = 40, 120, ... 600 at y = 120.
        points.emplace_back((2 * bar + 1) * w / 16, h / 4);
    }
    // For 480 rows this is row 300, the row chosen as one the moving block never crosses.
    const int rampRow = h / 2 + h / 8;
    for (int i = 0; i <= 16; ++i) {
        // Seventeen points from x = 0 to x = w. The last one is clamped to w - 1 (639 for width
        // 640), so the ramp's right end is tested without leaving the image.
        points.emplace_back(std::min(w - 1, i * w / 16), rampRow);
    }
    // The block is placed with the same frame index as the expected pixels, so the check follows
    // it from frame to frame.
    const Rect block = movingBlock(frameIndex, w, h);
    points.emplace_back(block.x + block.width / 2, block.y + block.height / 2);
    for (auto [x, y] : points) {
        const Rgb want = framePixel(x, y, w, h, frameIndex);
        const Rgb got = image.at(x, y);
        // The error is the largest difference of any single channel, compared against the
        // per-format tolerance.
        const int error = std::max({std::abs(want.r - got.r), std::abs(want.g - got.g), std::abs(want.b - got.b)});
        EXPECT_LE(error, tolerance) << what << " frame " << frameIndex << " at (" << x << "," << y << "): want "
                                    << describe(want) << " got " << describe(got);
    }
}

// The cache of each test process lives in the build tree (see CMakeLists); tests that need an
// empty one point the variable elsewhere for their duration.
class ScopedCacheDirectory {
public:
    // The path includes the test name and the process id, so concurrent test processes and
    // different tests never share a cache directory.
    explicit ScopedCacheDirectory(const std::string& name)
        : path_(std::filesystem::path(::testing::TempDir()) / ("ostrel-vcam-" + name + "-" + std::to_string(::getpid()))) {
        const char* old = std::getenv("OSTREL_VCAM_CACHE");
        if (old != nullptr) {
            old_ = old;
        }
        // Clears whatever an earlier process with the same id left behind, so each test starts
        // from an empty cache.
        std::filesystem::remove_all(path_);
        ::setenv("OSTREL_VCAM_CACHE", path_.c_str(), 1);
    }
    // Restores the previous value, or removes the variable if there was none, before deleting the
    // directory.
    ~ScopedCacheDirectory() {
        if (old_) {
            ::setenv("OSTREL_VCAM_CACHE", old_->c_str(), 1);
        } else {
            ::unsetenv("OSTREL_VCAM_CACHE");
        }
        std::filesystem::remove_all(path_);
    }
    // Lists the cache directory as it is now. std::filesystem::directory_iterator throws if the
    // directory does not exist.
    std::vector<std::filesystem::path> files() const {
        std::vector<std::filesystem::path> out;
        for (const auto& entry : std::filesystem::directory_iterator(path_)) {
            out.push_back(entry.path());
        }
        return out;
    }

private:
    std::filesystem::path path_;
    std::optional<std::string> old_;
};

// The four-iterator std::equal returns false on a length mismatch instead of reading past the
// shorter span.
bool sameBytes(std::span<const uint8_t> a, std::span<const uint8_t> b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end());
}

// One format and size to decode; tolerance is the largest per-channel error expectPattern accepts.
struct PictureCase {
    uint32_t fourcc;
    int width;
    int height;
    int tolerance;
};

// gtest calls this overload to print the parameter in failure output.
void PrintTo(const PictureCase& c, std::ostream* out) {
    *out << fourccText(c.fourcc) << " " << c.width << "x" << c.height;
}

class DecodedPicture : public ::testing::TestWithParam<PictureCase> {};

// Every format decodes (with the strictness the library uses) to the bars, the ramp and a block
// that moves from frame to frame, across the loop back to the clip's start.
TEST_P(DecodedPicture, ShowsThePatternOfEachFrame) {
    const PictureCase c = GetParam();
    const PayloadSource source(c.fourcc, c.width, c.height, 30);
    const PayloadFormat format = *formatFromFourcc(c.fourcc);
    const std::string what = fourccText(c.fourcc) + " " + std::to_string(c.width) + "x" + std::to_string(c.height);
    std::optional<StrictDecoder> decoder;
    if (!isRaw(format)) {
        decoder.emplace(format);
    }
    // Runs two frames past the clip's end, so frames clipLength and clipLength+1 check the loop
    // back to the start.
    const uint64_t frames = source.clipLength() + 2;
    for (uint64_t n = 0; n < frames; ++n) {
        const auto payload = source.frame(n);
        // maxFrameSize must bound every payload, since a receiver sizes its buffers from it.
        ASSERT_LE(payload.size(), source.maxFrameSize());
        std::optional<RgbImage> image =
            decoder ? decoder->decode(payload) : rawToRgb(format, payload, c.width, c.height);
        ASSERT_TRUE(image.has_value()) << what << " frame " << n << " does not decode";
        ASSERT_EQ(image->width, c.width);
        ASSERT_EQ(image->height, c.height);
        // Past the end, the clip index wraps: with a 60-frame clip, frame 61 maps to index 1.
        EXPECT_EQ(source.clipIndex(n), n % source.clipLength());
        // Pixel checks are sampled to keep the test fast. For a 60-frame clip this checks frames
        // 0, 7, ... 56 and then 59, 60, 61, covering both sides of the loop.
        if (n % 7 == 0 || n + 1 >= source.clipLength()) {
            expectPattern(*image, source.clipIndex(n), c.tolerance, what);
        }
    }
    // The final check guards against a clip that repeats one picture.
    EXPECT_NE(sameBytes(source.frame(0), source.frame(1)), true) << "consecutive frames must differ";
}

// Odd widths and heights appear only for MJPG and the raw formats, because H.264 and H.265 refuse
// odd sizes (see RefusesFormatsAndSizesItCannotMake). The lossy codecs get looser tolerances than
// the raw formats.
INSTANTIATE_TEST_SUITE_P(Formats, DecodedPicture,
                         ::testing::Values(PictureCase{kMjpg, 640, 480, 10}, PictureCase{kH264, 640, 480, 12},
                                           PictureCase{kH265, 640, 480, 12}, PictureCase{kNv12, 640, 480, 6},
                                           PictureCase{kYuy2, 640, 480, 6}, PictureCase{kMjpg, 641, 480, 10},
                                           PictureCase{kNv12, 641, 481, 6}, PictureCase{kYuy2, 641, 480, 6},
                                           PictureCase{kH264, 1280, 720, 12}),
                         [](const auto& info) {
                             // Test names combine the fourcc text with the size, so each instance
                             // can be selected by a gtest filter.
                             return fourccText(info.param.fourcc) + "_" + std::to_string(info.param.width) + "x" +
                                    std::to_string(info.param.height);
                         });

// idrUnitTypes is the whole NAL type sequence of an IDR payload. pSliceType is the only type
// allowed in other payloads. idrSliceByte is the header byte that must follow a start code in an
// IDR payload.
struct AnnexBCase {
    uint32_t fourcc;
    std::vector<int> idrUnitTypes;  // NAL types of an IDR payload, in order
    int pSliceType;
    uint8_t idrSliceByte;
};

void PrintTo(const AnnexBCase& c, std::ostream* out) { *out << fourccText(c.fourcc); }

class AnnexBStructure : public ::testing::TestWithParam<AnnexBCase> {};

// Dispatches the header to the codec's own NAL type parser; H.264 and H.265 pack the type
// differently.
int nalType(uint32_t fourcc, uint8_t header) { return fourcc == kH264 ? h264NalType(header) : hevcNalType(header); }

std::vector<int> nalTypes(uint32_t fourcc, std::span<const uint8_t> payload) {
    std::vector<int> types;
    for (const NalUnit& nal : splitNalUnits(payload)) {
        // The header offset minus the start-code offset is the start-code length, so 4 means 00 00
        // 00 01 rather than the three-byte form.
        EXPECT_EQ(nal.header - nal.startCode, 4u) << "every NAL unit behind 00 00 00 01";
        types.push_back(nalType(fourcc, payload[nal.header]));
    }
    return types;
}

// What a recorder and a decoder joining late rely on: parameter sets in front of every IDR, an
// IDR every 30 frames, one picture per payload, four-byte start codes, and the IDR slice bytes
// the recorder searches for.
TEST_P(AnnexBStructure, ParameterSetsBeforeEveryIdrAndOnePicturePerPayload) {
    const AnnexBCase c = GetParam();
    const PayloadSource source(c.fourcc, 640, 480, 30);
    // Sixty frames make two GOPs of 30, so IDRs fall on frames 0 and 30.
    ASSERT_EQ(source.clipLength(), 60u);
    for (uint64_t n = 0; n < source.clipLength(); ++n) {
        const auto payload = source.frame(n);
        const std::vector<int> types = nalTypes(c.fourcc, payload);
        if (n % 30 == 0) {
            EXPECT_EQ(types, c.idrUnitTypes) << "frame " << n;
            // Searches for a four-byte start code followed directly by the IDR slice header byte,
            // which is the exact sequence a recorder looks for.
            const uint8_t idrStart[] = {0, 0, 0, 1, c.idrSliceByte};
            EXPECT_NE(std::search(payload.begin(), payload.end(), std::begin(idrStart), std::end(idrStart)),
                      payload.end())
                << "frame " << n;
        } else {
            EXPECT_EQ(types, std::vector<int>{c.pSliceType}) << "frame " << n;
        }
    }
}

// Starting mid-GOP: P pictures without parameter sets first, which a fresh decoder cannot use,
// then the IDR half a GOP later, from which on everything decodes.
TEST_P(AnnexBStructure, MidGopStartsWithPicturesADecoderCannotUseYet) {
    const AnnexBCase c = GetParam();
    // With midGop the source starts 15 frames into the clip, so its frame 15 is the clip's IDR at
    // index 30.
    const PayloadSource source(c.fourcc, 640, 480, 30, {.midGop = true});
    StrictDecoder decoder(*formatFromFourcc(c.fourcc));
    for (uint64_t n = 0; n < 40; ++n) {
        const std::vector<int> types = nalTypes(c.fourcc, source.frame(n));
        const bool idr = n == 15;
        // Only the IDR payload carries more than one NAL unit, because the parameter sets travel
        // with it.
        EXPECT_EQ(types.size() > 1, idr) << "frame " << n;
        const std::optional<RgbImage> image = decoder.decode(source.frame(n));
        // Frames 0 to 14 are P pictures with no parameter sets before them, so the strict decoder
        // yields nothing for them; every frame from the IDR on decodes.
        EXPECT_EQ(image.has_value(), n >= 15) << "frame " << n;
        // Pattern checks run on frames 15, 20, ... 35.
        if (image && n % 5 == 0) {
            expectPattern(*image, source.clipIndex(n), 12, fourccText(c.fourcc) + " mid-GOP");
        }
    }
    EXPECT_EQ(source.clipIndex(0), 15u);
    EXPECT_EQ(source.clipIndex(15), 30u);
}

INSTANTIATE_TEST_SUITE_P(Codecs, AnnexBStructure,
                         ::testing::Values(AnnexBCase{kH264, {7, 8, 5}, 1, 0x65},
                                           AnnexBCase{kH265, {32, 33, 34, 19}, 1, 0x26}),
                         [](const auto& info) { return fourccText(info.param.fourcc); });

struct Fourcc {
    uint32_t value;
};
void PrintTo(Fourcc f, std::ostream* out) { *out << fourccText(f.value); }

class Damage : public ::testing::TestWithParam<Fourcc> {};

// A damaged payload keeps its size and framing but a strict decoder that has seen every clean
// payload before it rejects it; payloads between stay untouched.
TEST_P(Damage, DamagedPayloadsFailAStrictDecodeAndKeepTheirFraming) {
    const uint32_t fourcc = GetParam().value;
    const PayloadFormat format = *formatFromFourcc(fourcc);
    const PayloadSource clean(fourcc, 640, 480, 30);
    // damageEvery = 3 damages the frames whose number plus one is a multiple of 3: frames 2, 5, 8
    // and so on.
    const PayloadSource damaged(fourcc, 640, 480, 30, {.damageEvery = 3});
    for (uint64_t n = 0; n < clean.clipLength(); ++n) {
        const auto good = clean.frame(n);
        const auto bad = damaged.frame(n);
        ASSERT_EQ(damaged.isDamaged(n), n % 3 == 2);
        if (!damaged.isDamaged(n)) {
            EXPECT_TRUE(sameBytes(good, bad)) << "frame " << n;
            continue;
        }
        ASSERT_EQ(good.size(), bad.size());
        EXPECT_FALSE(sameBytes(good, bad)) << "frame " << n;
        // A damaged JPEG keeps its FF D8 start and FF D9 end markers, so only the entropy-coded
        // data differs.
        if (format == PayloadFormat::mjpeg) {
            EXPECT_TRUE(bad[0] == 0xff && bad[1] == 0xd8 && bad[bad.size() - 2] == 0xff && bad.back() == 0xd9);
        } else {
            // H.264/H.265 damage leaves the NAL units and their types intact, so a splitter sees
            // the same framing.
            EXPECT_EQ(nalTypes(fourcc, bad), nalTypes(fourcc, good)) << "frame " << n;
        }
        // A fresh decoder for each damaged frame, so earlier damage cannot be the cause of this
        // rejection.
        StrictDecoder decoder(format);
        // MJPEG frames stand alone. Coded frames need their GOP from the last IDR: damaged frame
        // 44 primes with clean frames 30 to 43.
        const uint64_t gopStart = format == PayloadFormat::mjpeg ? n : n - n % 30;
        for (uint64_t k = gopStart; k < n; ++k) {
            ASSERT_TRUE(decoder.decode(clean.frame(k)).has_value()) << "clean frame " << k;
        }
        EXPECT_FALSE(decoder.decode(bad).has_value()) << fourccText(fourcc) << " damaged frame " << n << " decodes";
    }
}

INSTANTIATE_TEST_SUITE_P(Codecs, Damage, ::testing::Values(Fourcc{kMjpg}, Fourcc{kH264}, Fourcc{kH265}),
                         [](const auto& info) { return fourccText(info.param.value); });

// FFmpeg's HEVC decoder conceals most garbage, so the damage must hit the start of the slice data
// exactly; a slice header the damage code misreads would show up as more or other bytes changed.
TEST(Damage, H265DamageChangesOnlyTheFirstTwoSliceDataBytes) {
    const PayloadSource clean(kH265, 1280, 720, 30);
    // Every frame is damaged, so the check covers IDR and P slices alike at 1280x720.
    const PayloadSource damaged(kH265, 1280, 720, 30, {.damageEvery = 1});
    for (uint64_t n = 0; n < clean.clipLength(); ++n) {
        const auto good = clean.frame(n);
        const auto bad = damaged.frame(n);
        std::vector<std::size_t> changed;
        for (std::size_t i = 0; i < good.size(); ++i) {
            if (good[i] != bad[i]) {
                changed.push_back(i);
            }
        }
        ASSERT_FALSE(changed.empty()) << "frame " << n;
        // All changed bytes lie within two adjacent positions, and the first of them becomes 0xff.
        EXPECT_LE(changed.back() - changed.front(), 1u) << "frame " << n;
        EXPECT_EQ(bad[changed.front()], 0xff);
    }
}

// With a period that does not divide the clip, the damaged frames move through the clip from one
// loop to the next, and exactly the promised frame numbers carry them.
TEST(Damage, PeriodIsCountedInFrameNumbersAcrossLoops) {
    const PayloadSource clean(kMjpg, 320, 240, 30);
    // Damage follows absolute frame numbers, not positions in the clip, so across three loops
    // frames 6, 13, 20 ... are damaged wherever they fall in the clip.
    const PayloadSource damaged(kMjpg, 320, 240, 30, {.damageEvery = 7});
    for (uint64_t n = 0; n < 3 * clean.clipLength(); ++n) {
        EXPECT_EQ(!sameBytes(clean.frame(n), damaged.frame(n)), (n + 1) % 7 == 0) << "frame " << n;
    }
}

TEST(Damage, RawFormatsAreNeverDamaged) {
    const PayloadSource clean(kNv12, 320, 240, 30);
    const PayloadSource damaged(kNv12, 320, 240, 30, {.damageEvery = 1});
    // NV12 stays untouched even with damageEvery = 1.
    EXPECT_FALSE(damaged.isDamaged(0));
    EXPECT_TRUE(sameBytes(clean.frame(0), damaged.frame(0)));
}

TEST(ShortNv12, EveryPayloadIsShorterThanAFullFrame) {
    for (const auto& [w, h] : {std::pair{640, 480}, std::pair{641, 481}}) {
        const PayloadSource full(kNv12, w, h, 30);
        const PayloadSource cut(kNv12, w, h, 30, {.shortNv12 = true});
        // A full NV12 frame has w*h luma bytes plus half as many chroma bytes: 460800 for 640x480
        // and 462481 for 641x481.
        const std::size_t minimum = static_cast<std::size_t>(w) * h * 3 / 2;
        EXPECT_GE(full.frame(0).size(), minimum);
        EXPECT_EQ(full.frame(0).size(), nv12Size(w, h));
        for (uint64_t n = 0; n < cut.clipLength(); ++n) {
            // Cut payloads end somewhere inside the chroma plane: longer than the luma plane,
            // shorter than a full frame.
            EXPECT_LT(cut.frame(n).size(), minimum) << w << "x" << h << " frame " << n;
            EXPECT_GT(cut.frame(n).size(), static_cast<std::size_t>(w) * h) << "the luma plane stays whole";
        }
        // With shortNv12 the source reports frame 0's shortened size as its maximum.
        EXPECT_EQ(cut.maxFrameSize(), cut.frame(0).size());
    }
}

TEST(PayloadSource, RefusesFormatsAndSizesItCannotMake) {
    // The source refuses an unknown fourcc, a zero fourcc, odd sizes for H.264 and H.265, a zero
    // width and a zero last argument, each with std::invalid_argument.
    EXPECT_THROW(PayloadSource(makeFourcc('R', 'G', 'B', '8'), 640, 480, 30), std::invalid_argument);
    EXPECT_THROW(PayloadSource(0, 640, 480, 30), std::invalid_argument);
    EXPECT_THROW(PayloadSource(kH264, 641, 480, 30), std::invalid_argument);
    EXPECT_THROW(PayloadSource(kH265, 640, 481, 30), std::invalid_argument);
    EXPECT_THROW(PayloadSource(kNv12, 0, 480, 30), std::invalid_argument);
    EXPECT_THROW(PayloadSource(kNv12, 640, 480, 0), std::invalid_argument);
}

TEST(Cache, SecondSourceReadsTheClipInsteadOfEncoding) {
    const ScopedCacheDirectory cache("reuse");
    const PayloadSource first(kH264, 320, 240, 30);
    EXPECT_FALSE(first.loadedFromCache());
    const auto files = cache.files();
    // Exactly one file must exist after the first encode, so no temporary file from writing the
    // cache is left behind.
    ASSERT_EQ(files.size(), 1u) << "one file, no temporary left behind";
    const auto written = std::filesystem::last_write_time(files[0]);

    const PayloadSource second(kH264, 320, 240, 30);
    EXPECT_TRUE(second.loadedFromCache());
    // An unchanged write time shows the second source only read the file.
    EXPECT_EQ(std::filesystem::last_write_time(files[0]), written);
    ASSERT_EQ(second.clipLength(), first.clipLength());
    for (uint64_t n = 0; n < first.clipLength(); ++n) {
        EXPECT_TRUE(sameBytes(first.frame(n), second.frame(n))) << "frame " << n;
    }

    // Options are applied after loading, so they share the clean clip's file.
    const PayloadSource damaged(kH264, 320, 240, 30, {.damageEvery = 2, .midGop = true});
    // Damage and mid-GOP options do not add a cache file; the damaged source reuses the clean
    // clip.
    EXPECT_TRUE(damaged.loadedFromCache());
    EXPECT_EQ(cache.files().size(), 1u);
}

TEST(Cache, DamagedOrTruncatedFileIsEncodedAgain) {
    const ScopedCacheDirectory cache("corrupt");
    const PayloadSource original(kMjpg, 320, 240, 30);
    const auto file = cache.files().at(0);
    const auto size = std::filesystem::file_size(file);

    // Three ways the cache file can break: a flipped bit in the middle, 100 bytes cut off the end,
    // and truncation to empty.
    const std::vector<std::function<void()>> breakages = {
        [&] {  // one flipped bit in the middle of a payload
            std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
            // The bit is read at the midpoint, flipped with 0x10 and written back at the same
            // offset, so the file size stays the same.
            f.seekg(static_cast<std::streamoff>(size / 2));
            const char c = static_cast<char>(f.get() ^ 0x10);
            f.seekp(static_cast<std::streamoff>(size / 2));
            f.put(c);
        },
        [&] { std::filesystem::resize_file(file, size - 100); },
        [&] { std::ofstream(file, std::ios::trunc); },
    };
    // Each breakage acts on the file the previous round rewrote, so every round starts from a
    // complete cache file.
    for (std::size_t i = 0; i < breakages.size(); ++i) {
        breakages[i]();
        const PayloadSource again(kMjpg, 320, 240, 30);
        EXPECT_FALSE(again.loadedFromCache()) << "breakage " << i;
        EXPECT_TRUE(sameBytes(again.frame(5), original.frame(5))) << "breakage " << i;
        // After re-encoding, the file is back at its original size, and the next source loads from
        // it again.
        EXPECT_EQ(std::filesystem::file_size(file), size) << "breakage " << i << ": file rewritten";
        EXPECT_TRUE(PayloadSource(kMjpg, 320, 240, 30).loadedFromCache()) << "breakage " << i;
    }
}

TEST(Cache, UnwritableDirectoryStillGivesPayloads) {
    // The scoped object restores the variable when the test ends, even though the next line
    // overrides it with a directory under /proc that cannot be created.
    const ScopedCacheDirectory cache("unwritable");
    ::setenv("OSTREL_VCAM_CACHE", "/proc/ostrel-vcam-cannot-exist", 1);
    const PayloadSource source(kH264, 320, 240, 30);
    EXPECT_FALSE(source.loadedFromCache());
    // Without a usable cache the clip is still encoded in memory, at its full 60 frames.
    EXPECT_EQ(source.clipLength(), 60u);
}

}  // namespace
}  // namespace vcam
