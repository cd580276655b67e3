// Library identifiers, the af-version gating, the dispatch order and the camera routes, against a
// device object whose camera is a fake control channel.
#include <gtest/gtest.h>

#include "fake_channel.h"
#include "frame_decoder.h"
#include "ostrel_linux.h"

using namespace ostrel;
using ostrel::testing::FakeChannel;
using ostrel::testing::Sent;
using controls::Unit;

namespace {

// A device with lists and an "open" camera, without USB.
class ListDevice : public Ostrel {
public:
    // Three sizes and two codecs give the indexed library identifiers something to read. The
    // overrides let start, stop and preview succeed without hardware, and isOpen follows the
    // public open flag.
    ListDevice() : Ostrel("vid_a547&pid_0001") {
        sizes_ = {{1920, 1080}, {1280, 720}, {640, 480}};
        codecs_ = {0x47504A4D, 0x34363248};
    }
    bool isOpen() const override { return open; }
    Result stop() override { return result::ok; }
    Result start(void*, OstrelEventCallback, void*) override { return result::ok; }
    Result preview() override { return result::ok; }
    std::int64_t frameTime(const void*) override { return 0; }
    void setStarted(bool s) { started_ = s; }
    // A decoder object being present is what counts as decoding; the freeze test uses it to block
    // pixel-format changes.
    void setDecoding(bool on) {
        if (on)
            decoder_ = std::make_unique<FrameDecoder>(DecoderConfig{});
        else
            decoder_.reset();
    }
    void setAfVersion(std::int64_t v) { afVersion_ = v; }
    bool open = true;
};

// The device owns the fake channel, so the raw pointer stays valid for this struct's life.
// Versions are set directly, so gating tests choose them without reading any camera.
struct LinuxWithFake {
    LinuxWithFake(std::int64_t version = 50, std::int64_t afVersion = 0) : device("vid_a547&pid_0001") {
        auto channel = std::make_unique<FakeChannel>();
        fake = channel.get();
        device.setControlChannel(std::move(channel));
        device.setVersionsForTest(version, afVersion);
    }
    OstrelLinux device;
    FakeChannel* fake;
};

}  // namespace

TEST(LibraryIdentifiers, PutGetRangeTable) {
    struct Case {
        const char* what;
        std::uint32_t id;
        std::int32_t val;
        Result put;
        Result get;
        std::int32_t gotten;
    };
    // Resolution keeps the low 8 bits, so 257 selects index 1, while 3 is beyond the three sizes.
    // Pixel format accepts 0 to 3. Identifiers 133 and 134 store any nonzero value as 1. The
    // indexed forms read list entries: 0x02000001 gives codecs_[1], 0x40000002 the width 640 of
    // sizes_[2], and 0x80FF0100 the height 1080 at index 0, with the bits in between ignored.
    const Case cases[] = {
        {"res keeps low 8 bits", 0x10000000, 256 + 1, result::ok, result::ok, 1},
        {"res beyond list", 0x10000000, 3, result::invalidArg, result::ok, 0},
        {"codec", 0x01000000, 1, result::ok, result::ok, 1},
        {"codec beyond list", 0x01000000, 2, result::invalidArg, result::ok, 0},
        {"pixfmt", 254, 3, result::ok, result::ok, 3},
        {"pixfmt above 3", 254, 4, result::invalidArg, result::ok, 0},
        {"pixfmt negative", 254, -1, result::invalidArg, result::ok, 0},
        {"negative any nonzero", 133, 7, result::ok, result::ok, 1},
        {"nowait", 134, -5, result::ok, result::ok, 1},
        {"fourcc form put", 0x02000001, 0, result::notImpl, result::ok, 0x34363248},
        {"width form put", 0x40000002, 0, result::notImpl, result::ok, 640},
        {"height form, middle bits ignored", 0x80FF0100, 0, result::notImpl, result::ok, 1080},
        {"conjugate", 37, 1, result::notImpl, result::notImpl, 0},
        {"reserved switch", 38, 1, result::notImpl, result::notImpl, 0},
        {"lost payloads, read-only", 0x20000000, 1, result::notImpl, result::ok, 0},
        {"skipped payloads, read-only", 0x20000001, 1, result::notImpl, result::ok, 0},
    };
    for (const auto& c : cases) {
        // Each case uses a fresh device, so a successful put cannot affect the next case.
        ListDevice d;
        EXPECT_EQ(d.put(c.id, c.val), c.put) << c.what;
        std::int32_t v = -1;
        EXPECT_EQ(d.get(c.id, &v), c.get) << c.what;
        // The output is compared only when get succeeds.
        if (succeeded(c.get)) {
            EXPECT_EQ(v, c.gotten) << c.what;
        }
    }
}

TEST(LibraryIdentifiers, IndexedGetsBeyondTheListsAreInvalid) {
    ListDevice d;
    std::int32_t v = 0;
    // Index 7 of three sizes, index 3 of three, and codec index 2 of two are all out of range. A
    // null output gives the pointer error.
    EXPECT_EQ(d.get(0x40000000 + 7, &v), result::invalidArg);
    EXPECT_EQ(d.get(0x80000003, &v), result::invalidArg);
    EXPECT_EQ(d.get(0x02000002, &v), result::invalidArg);
    EXPECT_EQ(d.get(0x10000000, nullptr), result::pointer);
}

TEST(LibraryIdentifiers, RangesGiveListLengthsAsMaximum) {
    ListDevice d;
    struct Case {
        std::uint32_t id;
        Result r;
        std::int32_t min, max, def;
    };
    // The maximum is each list's length, not its last index: 3 sizes, 2 codecs. Identifier 39, the
    // indexed forms and the two read-only counters have no range.
    const Case cases[] = {{0x10000000, result::ok, 0, 3, 0}, {0x01000000, result::ok, 0, 2, 0},
                          {254, result::ok, 0, 3, 0},        {133, result::ok, 0, 1, 0},
                          {134, result::ok, 0, 1, 0},        {38, result::ok, 0, 1, 0},
                          {39, result::notImpl, 0, 0, 0},    {0x40000000, result::notImpl, 0, 0, 0},
                          {0x20000000, result::notImpl, 0, 0, 0}, {0x20000001, result::notImpl, 0, 0, 0}};
    for (const auto& c : cases) {
        std::int32_t min = -1, max = -1, def = -1;
        EXPECT_EQ(d.range(c.id, &min, &max, &def), c.r) << c.id;
        if (succeeded(c.r)) {
            EXPECT_EQ(min, c.min) << c.id;
            EXPECT_EQ(max, c.max) << c.id;
            EXPECT_EQ(def, c.def) << c.id;
        }
    }
    // Unlike get, range accepts null for every output.
    EXPECT_EQ(d.range(0x10000000, nullptr, nullptr, nullptr), result::ok);
}

TEST(LibraryIdentifiers, StreamSettingsAreFrozenWhileStreaming) {
    ListDevice d;
    d.setStarted(true);
    // While started, resolution and codec are refused. A decoder refuses the pixel format, and a
    // closed device refuses resolution too.
    EXPECT_EQ(d.put(0x10000000, 0), result::unexpected);
    EXPECT_EQ(d.put(0x01000000, 0), result::unexpected);
    d.setStarted(false);
    d.setDecoding(true);
    EXPECT_EQ(d.put(254, 1), result::unexpected);
    d.setDecoding(false);
    EXPECT_EQ(d.put(254, 1), result::ok);
    d.open = false;
    EXPECT_EQ(d.put(0x10000000, 0), result::unexpected);
}

TEST(Gating, FocusIdentifiersNeedTheirAfVersion) {
    struct Case {
        std::uint32_t id;
        std::int64_t below;  // af version that is refused
        std::int64_t enough;
    };
    // Each row gives an identifier, an af version that is refused, and one that is accepted. Both
    // versions of the device are set to that value.
    const Case cases[] = {{33, 39, 40}, {34, 0, 40}, {36, 39, 55}, {51, 59, 60}, {52, 55, 60}, {54, 79, 80}, {64, 60, 80}};
    for (const auto& c : cases) {
        LinuxWithFake refused(c.below, c.below);
        std::int32_t v = 0;
        EXPECT_EQ(refused.device.get(c.id, &v), result::notImpl) << c.id;
        EXPECT_EQ(refused.device.put(c.id, 1), result::notImpl) << c.id;
        EXPECT_EQ(refused.device.range(c.id, &v, &v, &v), result::notImpl) << c.id;
        // A refused get, put or range must be decided before anything reaches the channel.
        EXPECT_TRUE(refused.fake->sent.empty()) << "gated " << c.id << " must send nothing";

        LinuxWithFake allowed(c.enough, c.enough);
        EXPECT_EQ(allowed.device.get(c.id, &v), result::ok) << c.id;
        EXPECT_FALSE(allowed.fake->sent.empty()) << c.id;
    }
    // Identifiers around the gated ranges are never gated.
    for (std::uint32_t id : {32u, 50u, 53u, 65u}) {
        LinuxWithFake d(0, 0);
        std::int32_t v = 0;
        EXPECT_NE(d.device.get(id, &v), result::notImpl) << id;
    }
}

TEST(Dispatch, ReservedIdentifiersAndConjugate) {
    LinuxWithFake d(50, 0);
    std::int32_t v = 0;
    // Identifier 38 is refused in both directions without a transfer. Identifier 39 refuses put
    // but reads from the camera, selecting register 39 first.
    EXPECT_EQ(d.device.put(38, 1), result::notImpl);
    EXPECT_EQ(d.device.put(39, 1), result::notImpl);
    EXPECT_EQ(d.device.get(38, &v), result::notImpl);
    EXPECT_TRUE(d.fake->sent.empty());
    EXPECT_EQ(d.device.get(39, &v), result::ok) << "39 is read from the camera";
    EXPECT_EQ(d.fake->sent.front().value, 39);

    // Range of 37 is refused at versions 50 and 60 and answered at 55.
    LinuxWithFake old(50, 0), conjugate(55, 55), newer(60, 60);
    EXPECT_EQ(old.device.range(37, &v, &v, &v), result::notImpl);
    EXPECT_EQ(newer.device.range(37, &v, &v, &v), result::notImpl);
    EXPECT_EQ(conjugate.device.range(37, &v, &v, &v), result::ok);
    EXPECT_EQ(conjugate.fake->sent.front().value, 37) << "range of 37 goes through the tunnel";
}

TEST(CameraRoute, StandardControlsUseTheirControlAndWaits) {
    LinuxWithFake d;
    // Exposure (17) is read from processing-unit selector 0x02 as signed 16 bits. The last field
    // of each Sent is the wait before the request: 5 ms for this get, 2 ms for the put of 132, and
    // none for 14 and 18.
    d.fake->answers[{Request::getCur, Unit::processingUnit, 0x02, 0}] = 0xFFFE;  // -2 as signed 16
    std::int32_t v = 0;
    ASSERT_EQ(d.device.get(17, &v), result::ok);
    EXPECT_EQ(v, -2) << "exposure time is signed";
    // -0x2345 goes out as its 16-bit two's complement, 0x10000 - 0x2345 = 0xDCBB. Identifier 18 is
    // sent as one byte.
    ASSERT_EQ(d.device.put(132, -0x2345), result::ok);
    ASSERT_EQ(d.device.put(14, 9), result::ok);
    ASSERT_EQ(d.device.put(18, 1), result::ok);
    const std::vector<Sent> expected = {
        {Request::getCur, Unit::processingUnit, 0x02, 2, 0xFFFE, 0, 5},
        {Request::setCur, Unit::processingUnit, 0x04, 2, 0x10000 - 0x2345, 0, 2},
        {Request::setCur, Unit::cameraTerminal, 0x06, 2, 9, 0, 0},
        {Request::setCur, Unit::cameraTerminal, 0x11, 1, 1, 0, 0},
    };
    EXPECT_EQ(d.fake->sent, expected);
}

TEST(CameraRoute, StandardRangeReadsMinMaxDefInOrder) {
    LinuxWithFake d;
    d.fake->answers[{Request::getMin, Unit::processingUnit, 0x03, 0}] = 1;
    d.fake->answers[{Request::getMax, Unit::processingUnit, 0x03, 0}] = 400;
    d.fake->answers[{Request::getDef, Unit::processingUnit, 0x03, 0}] = 100;
    std::int32_t min = 0, max = 0, def = 0;
    ASSERT_EQ(d.device.range(29, &min, &max, &def), result::ok);
    EXPECT_EQ(min, 1);
    EXPECT_EQ(max, 400);
    EXPECT_EQ(def, 100);
    ASSERT_EQ(d.fake->sent.size(), 3u);
    // Min, max and default are read in that order, with 2 ms before the first.
    EXPECT_EQ(d.fake->sent[0].waitedMsBefore, 2);

    d.fake->stalled.insert({Request::getMax, Unit::processingUnit, 0x03, 0});
    // One stalled request fails the whole range with result::fail.
    EXPECT_EQ(d.device.range(29, &min, &max, &def), result::fail) << "the first failure is returned";
}

TEST(CameraRoute, TunnelPutGetAndWhiteBalanceSideEffect) {
    LinuxWithFake d;
    d.fake->registers[10] = 77;
    // Mode 2 of identifier 16 selects register 16 through selector 0x0F and writes 2 through 0x0B.
    // It then selects register 10, reads its 77 and writes it back. Every step waits 2 ms.
    ASSERT_EQ(d.device.put(16, 2), result::ok);
    const std::vector<Sent> expected = {
        {Request::setCur, Unit::cameraTerminal, 0x0F, 2, 16, 0, 2},
        {Request::setCur, Unit::cameraTerminal, 0x0B, 2, 2, 0, 2},
        {Request::setCur, Unit::cameraTerminal, 0x0F, 2, 10, 0, 2},
        {Request::getCur, Unit::cameraTerminal, 0x0B, 2, 77, 0, 2},
        {Request::setCur, Unit::cameraTerminal, 0x0F, 2, 10, 0, 2},
        {Request::setCur, Unit::cameraTerminal, 0x0B, 2, 77, 0, 2},
    };
    EXPECT_EQ(d.fake->sent, expected);

    d.fake->sent.clear();
    ASSERT_EQ(d.device.put(16, 1), result::ok);
    EXPECT_EQ(d.fake->sent.size(), 2u) << "only mode 2 re-applies the region";

    std::int32_t v = 0;
    d.fake->registers[2] = 0xFFFF;
    // Register values come back unsigned, so 0xFFFF is 65535, not -1.
    ASSERT_EQ(d.device.get(2, &v), result::ok);
    EXPECT_EQ(v, 0xFFFF) << "register values are unsigned 16";
    ASSERT_EQ(d.device.get(18, &v), result::ok);
    // For privacy, the second-to-last request selects the register through 0x0F, and the last is
    // the read.
    EXPECT_EQ(d.fake->sent.end()[-2].selector, 0x0F) << "get of privacy goes through the tunnel";
}

TEST(CameraRoute, TunnelRangeWithComponentAndFallback) {
    LinuxWithFake d;
    // The answers and stalls are keyed by request, unit, selector and index. Index 1 reaches the
    // second of the two processing units.
    d.fake->processingUnits = 2;
    d.fake->answers[{Request::getCur, Unit::processingUnit, 0x06, 0}] = 0xFFF6;  // -10
    d.fake->answers[{Request::getCur, Unit::processingUnit, 0x0E, 0}] = 1000;
    d.fake->answers[{Request::getCur, Unit::processingUnit, 0x0C, 1}] = 123456;
    d.fake->stalled.insert({Request::getCur, Unit::processingUnit, 0x0C, 0});
    std::int32_t min = 0, max = 0, def = 0;
    // Min comes signed from selector 0x06 (0xFFF6 is -10) and max from 0x0E. The default comes
    // from 0x0C, falling to the second unit when the first stalls.
    ASSERT_EQ(d.device.range(50, &min, &max, &def), result::ok);
    EXPECT_EQ(min, -10);
    EXPECT_EQ(max, 1000);
    EXPECT_EQ(def, 123456) << "the second processing unit answers";

    // With 0x0C stalled on both units, the default falls back to selector 0x0F. The waits before
    // all requests add up to 10 ms.
    d.fake->stalled.insert({Request::getCur, Unit::processingUnit, 0x0C, 1});
    d.fake->answers[{Request::getCur, Unit::processingUnit, 0x0F, 0}] = 60;
    d.fake->sent.clear();
    ASSERT_EQ(d.device.range(50, &min, &max, &def), result::ok);
    EXPECT_EQ(def, 60) << "digital multiplier limit fallback";
    EXPECT_EQ(d.fake->sent.back().selector, 0x0F);
    EXPECT_EQ(d.fake->sent.back().waitedMsBefore, 2);
    int waited = 0;
    for (const auto& s : d.fake->sent) waited += s.waitedMsBefore;
    EXPECT_EQ(waited, 10) << "a tunnelled range with the fallback waits 10 ms";
}

TEST(CameraRoute, StallAndNullOutput) {
    LinuxWithFake d;
    d.fake->stalled.insert({Request::setCur, Unit::cameraTerminal, 0x0F, 0});
    std::int32_t v = 0;
    // A stalled register selection fails the get after one request, and the read is never sent.
    EXPECT_EQ(d.device.get(2, &v), result::fail);
    EXPECT_EQ(d.fake->sent.size(), 1u) << "a failed register selection stops the tunnel";
    EXPECT_EQ(d.device.get(2, nullptr), result::pointer);
}

TEST(CameraRoute, PutsTheFieldCannotHoldAreRefusedUnsent) {
    struct Case {
        std::uint32_t id;
        std::int32_t val;
        std::int64_t sent;  // the field's bits on the wire; -1: refused, nothing sent
    };
    // Identifier 132 accepts -32768 to 65535, so both signed and unsigned 16-bit values fit, and
    // -32768 goes out as 0x8000. Identifier 17 refuses 99999. Identifier 2 is unsigned 16-bit.
    // Identifier 26 sends -1 as 0xFFFF. Identifier 18 fits one byte, -128 to 255. For identifier
    // 16, 65538 is refused.
    const Case cases[] = {
        {132, 65535, 0xFFFF},   {132, -32768, 0x8000}, {132, 65536, -1},   {132, -32769, -1},
        {17, 99999, -1},        {17, INT32_MIN, -1},   {2, 65535, 0xFFFF}, {2, 65536, -1},
        {26, -1, 0xFFFF},       {26, -32769, -1},      {18, 255, 0xFF},    {18, -128, 0x80},
        {18, 256, -1},          {18, -129, -1},        {16, 65538, -1},
    };
    for (const auto& c : cases) {
        LinuxWithFake d;
        const Result r = d.device.put(c.id, c.val);
        if (c.sent < 0) {
            EXPECT_EQ(r, result::invalidArg) << c.id << " = " << c.val;
            EXPECT_TRUE(d.fake->sent.empty()) << c.id << " = " << c.val << " must send nothing";
            continue;
        }
        EXPECT_EQ(r, result::ok) << c.id << " = " << c.val;
        ASSERT_FALSE(d.fake->sent.empty()) << c.id;
        EXPECT_EQ(d.fake->sent.back().value, c.sent) << c.id << " = " << c.val;
    }
}

// The tunnel's register field is 16 bits wide: an identifier above it would reach the register of its
// low 16 bits (0x10002 the horizontal flip), so the camera route refuses it and sends nothing.
TEST(CameraRoute, IdentifiersWiderThanTheRegisterFieldAreRefusedUnsent) {
    // 0x0000FFFF + 1 = 0x10000 is the smallest identifier past the register field. Put, get and
    // range must each refuse it.
    for (const std::uint32_t id : {0x10002u, 0x10014u, 0x0000FFFFu + 1, 0x00FFFFFFu}) {
        LinuxWithFake d;
        std::int32_t v = 0, lo = 0, hi = 0, def = 0;
        EXPECT_EQ(d.device.put(id, 1), result::invalidArg) << std::hex << id;
        EXPECT_EQ(d.device.get(id, &v), result::invalidArg) << std::hex << id;
        EXPECT_EQ(d.device.range(id, &lo, &hi, &def), result::invalidArg) << std::hex << id;
        EXPECT_TRUE(d.fake->sent.empty()) << std::hex << id;
    }
    LinuxWithFake d;
    std::int32_t v = 0;
    // 0xFFFF is the largest value the field holds, and the get succeeds.
    EXPECT_EQ(d.device.get(0xFFFF, &v), result::ok) << "the widest register number still goes through";
}
