/*
 * Checks the capture rules. These turn stream capabilities into size and codec lists, map chosen
 * indices back to a capability, and keep indices inside the lists or fill them from the live
 * connection. They also validate the auto-exposure region. Entries built with a false flag are
 * ignored by both list builders.
 */
#include "common/capture_rules.h"

#include <gtest/gtest.h>

namespace ostrel::win {
namespace {

StreamCap cap(std::uint32_t code, std::int32_t width, std::int32_t height) { return {true, width, height, code}; }

// Sizes come out distinct in first-seen order, YUY2 is skipped, and no codec list is built.
TEST(CaptureRules, FirstGenerationListsMjpgSizesOnce) {
    const StreamCap caps[] = {cap(kMjpg, 1920, 1080), cap(kYuy2, 1920, 1080), cap(kMjpg, 1280, 720),
                              cap(kMjpg, 1920, 1080), {false, 640, 480, kMjpg}};
    int logged = 0;
    const FormatLists lists = mjpgSizeLists(caps, [&](const StreamCap& c) {
        EXPECT_EQ(c.code, kMjpg);
        ++logged;
    });
    EXPECT_EQ(lists.sizes, (std::vector<FrameSize>{{1920, 1080}, {1280, 720}}));
    EXPECT_TRUE(lists.codecs.empty());
    // The three calls are two 1920x1080 entries and one 1280x720; the false entry is not logged.
    EXPECT_EQ(logged, 3) << "one line per MJPG capability, repeats included";
}

TEST(CaptureRules, SecondGenerationListsAllSizesAndCodes) {
    const StreamCap caps[] = {cap(kMjpg, 1920, 1080), cap(kMjpg, 1280, 720), cap(kH264, 1920, 1080),
                              cap(kH264, 1280, 720), {false, 320, 240, kNv12}};
    const FormatLists lists = allFormatLists(caps);
    EXPECT_EQ(lists.sizes, (std::vector<FrameSize>{{1920, 1080}, {1280, 720}}));
    EXPECT_EQ(lists.codecs, (std::vector<std::uint32_t>{kMjpg, kH264}));

    // Size 0 is 1920x1080 and codec 1 is H264, and the first capability matching both is caps[2].
    EXPECT_EQ(capabilityToApply(caps, 0, 1, lists), 2u) << "first H264 of the first size";
    EXPECT_EQ(capabilityToApply(caps, 1, 0, lists), 1u);
    EXPECT_EQ(capabilityToApply(caps, 1, -1, lists), 1u) << "no codec chosen: MJPG";
    EXPECT_EQ(capabilityToApply(caps, 2, 0, lists), std::nullopt) << "size outside the list";
    EXPECT_EQ(capabilityToApply(caps, -1, 0, lists), std::nullopt);
}

// An index past the end drops to the last entry, so 7 becomes 2 among three sizes. A -1 stays as
// it is, and with empty lists every index becomes -1.
TEST(CaptureRules, IndicesAreClampedIntoTheLists) {
    const FormatLists three{{{1, 1}, {2, 2}, {3, 3}}, {kMjpg, kH264}};
    const FormatLists empty{};
    struct Case {
        const FormatLists* lists;
        int size, codec, wantSize, wantCodec;
    } cases[] = {
        {&three, 7, 5, 2, 1}, {&three, 1, 0, 1, 0}, {&three, -1, -1, -1, -1},
        {&empty, 3, 2, -1, -1}, {&empty, -1, 0, -1, -1},
    };
    for (const auto& c : cases) {
        int size = c.size, codec = c.codec;
        clampIndices(size, codec, *c.lists);
        EXPECT_EQ(size, c.wantSize) << c.size;
        EXPECT_EQ(codec, c.wantCodec) << c.codec;
    }
}

TEST(CaptureRules, UnchosenIndicesFollowTheConnection) {
    const FormatLists lists{{{1920, 1080}, {1280, 720}}, {kMjpg, kH264}};
    int size = -1, codec = -1;
    // Only -1 indices take the connection's positions: 1280x720 is size 1 and H264 is codec 1.
    adoptConnection(size, codec, lists, 1280, 720, kH264);
    EXPECT_EQ(size, 1);
    EXPECT_EQ(codec, 1);
    size = 0, codec = 0;
    adoptConnection(size, codec, lists, 1280, 720, kH264);
    EXPECT_EQ(size, 0) << "a chosen index stays";
    EXPECT_EQ(codec, 0);
    const FormatLists mjpgOnly{{{640, 480}}, {}};
    size = -1, codec = -1;
    // MJPG is absent from the empty codec list, so the codec stays unchosen.
    adoptConnection(size, codec, mjpgOnly, 640, 480, kMjpg);
    EXPECT_EQ(size, 0);
    EXPECT_EQ(codec, -1);
}

// Regions are left, top, right, bottom, so 100,100 with 400x300 gives 500,400. A region that is
// too small or covers the whole picture falls back to the middle fifth of each axis, which is 512
// to 768 and 384 to 576 here. Otherwise the region is clipped, so 1000 plus 400 becomes 1280.
TEST(CaptureRules, AutoExposureRegion) {
    struct Case {
        std::int32_t left, top, width, height;
        Region want;
        bool rewrite;
    } cases[] = {
        {100, 100, 40, 200, {512, 384, 768, 576}, true},     // too narrow: the centre
        {100, 100, 200, 31, {512, 384, 768, 576}, true},     // too low
        {0, 0, 1280, 960, {512, 384, 768, 576}, true},       // the whole picture
        {100, 100, 400, 300, {100, 100, 500, 400}, false},   // fine as it is
        {1000, 800, 400, 300, {1000, 800, 1280, 960}, true}, // cut at the picture's edge
        {-20, 0, 200, 100, {0, 0, 180, 100}, true},
        {0x7FFFFFF0, 0, 0x7FFFFFF0, 100, {512, 384, 768, 576}, true},  // wild registers do not wrap
    };
    for (const auto& c : cases) {
        const AeRegionCheck check = checkAeRegion(c.left, c.top, c.width, c.height, 1280, 960);
        EXPECT_EQ(check.region, c.want) << c.left << "," << c.top << " " << c.width << "x" << c.height;
        EXPECT_EQ(check.rewrite, c.rewrite) << c.left << "," << c.top << " " << c.width << "x" << c.height;
    }
}

}  // namespace
}  // namespace ostrel::win
