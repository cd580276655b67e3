/*
 * Tests FilterControls, which answers the filter's own identifiers, the standard camera-control
 * and IAMVideoProcAmp properties and the property-page list on top of a FilterTarget. FakeTarget
 * implements that target: routed identifiers hit a register map and are logged, while format
 * lists, flips, negative and marker are plain fields the controls read or change. The tests check
 * which requests are answered locally and which are routed, and in what order. They also check
 * exposure times against the logarithmic scale, procamp properties against registers, and that
 * refused requests make no routed call.
 */
#include "filter/filter_controls.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "core/control_ids.h"

namespace ostrel::win {
namespace {

constexpr Result kUnsupported = filter_result::propIdUnsupported;
// Codec entries compared with what the 0x02000000-based identifiers return.
constexpr std::uint32_t kH264 = 0x34363248;
constexpr std::uint32_t kMjpg = 0x47504A4D;

// The filter's state and camera, answering routed identifiers from a register file and recording each
// routed call as "get 17", "put 17=15625" or "range 17". Without register access every identifier but
// the gain answers E_POINTER, as the routing does.
class FakeTarget : public FilterTarget {
public:
    std::recursive_mutex& controlLock() override { return lock; }
    Result routePut(std::uint32_t id, std::int32_t value) override {
        calls.push_back("put " + std::to_string(id) + "=" + std::to_string(value));
        // The call is logged before any refusal, so a refused identifier still shows in calls.
        if (const Result r = refusal(id); r != result::ok) return r;
        registers[id] = value;
        return result::ok;
    }
    Result routeGet(std::uint32_t id, std::int32_t* value) override {
        calls.push_back("get " + std::to_string(id));
        if (const Result r = refusal(id); r != result::ok) return r;
        *value = registers[id];
        // The value was already stored from registers[id], which inserts 0 for unwritten
        // identifiers; answers changes only the returned code.
        return answers.count(id) ? answers[id] : result::ok;
    }
    Result routeRange(std::uint32_t id, std::int32_t* min, std::int32_t* max, std::int32_t* def) override {
        calls.push_back("range " + std::to_string(id));
        if (const Result r = refusal(id); r != result::ok) return r;
        // Identifiers without a configured range answer -1..1 with default 0, and each out pointer
        // may be null.
        const auto [lo, hi, dflt] = ranges.count(id) ? ranges[id] : std::tuple{-1, 1, 0};
        if (min) *min = lo;
        if (max) *max = hi;
        if (def) *def = dflt;
        return result::ok;
    }
    bool cameraBound() const override { return bound; }
    bool pinConnected() const override { return connected; }
    const FormatLists& lists() const override { return formats; }
    std::int32_t resolutionIndex() const override { return sizeIndex; }
    std::int32_t codecIndex() const override { return codec; }
    // Logged as size/codec, so tests can see that changing one index keeps the other.
    void selectFormat(std::int32_t size, std::int32_t codecIndex) override {
        calls.push_back("select " + std::to_string(size) + "/" + std::to_string(codecIndex));
        sizeIndex = size;
        codec = codecIndex;
    }
    bool negative() const override { return negativeOn; }
    void setNegative(bool on) override { negativeOn = on; }
    bool regionMarker() const override { return markerOn; }
    // Every call, on or off, counts as one reset of the marker's blink counter.
    void setRegionMarker(bool on) override {
        markerOn = on;
        ++counterResets;
    }
    std::int32_t streamWidth() const override { return 640; }
    std::int32_t streamHeight() const override { return 480; }
    // Arguments come vertical first, then horizontal.
    void setFlips(bool v, bool h) override { vertical = v, horizontal = h; }
    bool flipVertical() const override { return vertical; }
    bool flipHorizontal() const override { return horizontal; }
    // Logged so tests see when a region write triggers the AE region check.
    void checkAeRegion() override { calls.push_back("check region"); }

    bool access = true;
    bool bound = true;
    // When true, changing the size or codec to a new index gives wrongState.
    bool connected = false;
    FormatLists formats{{{1920, 1080}, {1280, 720}, {640, 480}}, {kMjpg, kH264}};
    std::int32_t sizeIndex = 0;
    std::int32_t codec = 0;
    bool negativeOn = false;
    bool markerOn = false;
    int counterResets = 0;
    bool vertical = false, horizontal = false;
    std::map<std::uint32_t, std::int32_t> registers;
    std::map<std::uint32_t, Result> failing;  // routed calls of these identifiers fail with the code
    std::map<std::uint32_t, Result> answers;  // successful reads of these give this code instead of S_OK
    std::map<std::uint32_t, std::tuple<std::int32_t, std::int32_t, std::int32_t>> ranges;
    std::vector<std::string> calls;
    std::recursive_mutex lock;

private:
    Result refusal(std::uint32_t id) {
        if (failing.count(id)) return failing[id];
        // failing is checked before access, so a test can give any identifier, even the gain, a
        // specific error.
        return access || id == filter_ids::kGain ? result::ok : result::pointer;
    }
};

using Calls = std::vector<std::string>;

// --- The exposure scale ---------------------------------------------------------------------------

TEST(ExposureScale, TimeToLogarithmTakesTheFirstStepAtLeastAsLong) {
    // logFromTime picks the smallest n in -19..11 whose step 1,000,000·2^n is at least the time.
    // 15,625 = 10^6/64 gives -6 and 15,626 gives -5. 7,812 is still below 10^6/128 = 7,812.5, so
    // it gives -7. Times under the first step give -19, and times past 2,048,000,000 give 11.
    const struct {
        std::uint32_t time;
        std::int32_t log;
    } cases[] = {
        {0, -19},           {1, -19},       {2, -18},       {3, -18},
        {4, -17},           {7812, -7},     {7813, -6},     {10'000, -6},
        {15'625, -6},       {15'626, -5},   {1'000'000, 0}, {1'000'001, 1},
        {2'048'000'000, 11}, {2'048'000'001, 11}, {3'000'000'000u, 11}, {std::numeric_limits<std::uint32_t>::max(), 11},
    };
    for (const auto& c : cases) EXPECT_EQ(exposure::logFromTime(c.time), c.log) << "time " << c.time;
}

// timeFromLog truncates 10^6·2^n: -19 gives 1.9, kept as 1; -18 gives 3.8, kept as 3; -14 gives
// 61.03, kept as 61.
TEST(ExposureScale, LogarithmToTimeStaysInsideTheScale) {
    const struct {
        std::int32_t log;
        std::uint32_t time;
    } cases[] = {
        {-19, 1}, {-18, 3}, {-14, 61}, {-6, 15'625}, {-1, 500'000}, {0, 1'000'000}, {1, 2'000'000},
        {11, 2'048'000'000},
        // Outside the scale: nothing is left below it; above it the top step, where 2^n would not fit.
        {-20, 0}, {-64, 0}, {std::numeric_limits<std::int32_t>::min(), 0},
        {12, 2'048'000'000}, {40, 2'048'000'000}, {std::numeric_limits<std::int32_t>::max(), 2'048'000'000},
    };
    for (const auto& c : cases) EXPECT_EQ(exposure::timeFromLog(c.log), c.time) << "log " << c.log;
    // Each log on the scale must map back to itself. -18 becomes 3, and 3 lies above step -19's
    // 1.9, so logFromTime returns -18.
    for (std::int32_t log = exposure::kLowestLog; log <= exposure::kHighestLog; ++log)
        EXPECT_EQ(exposure::logFromTime(exposure::timeFromLog(log)), log) << "round trip of " << log;
}

// --- IOstrel: what the filter answers itself --------------------------------------------------------

TEST(FilterIdentifiers, GetAnswersFromTheFilterWithoutTheCamera) {
    FakeTarget target;
    target.access = false;  // none of these may need the camera's registers
    target.sizeIndex = 2;
    target.codec = 1;
    target.negativeOn = true;
    FilterControls controls(target);
    // Size and codec indices come from the target. 0x40000000 and 0x80000000 plus an index give
    // that size's width and height, and 0x02000000 plus an index a codec entry. 133 and 144 read
    // the negative and marker flags as 1 or 0, and 145 and 146 the stream size. An index past its
    // list, such as 3 or 255, gives invalidArg with the value left at 0.
    const struct {
        std::uint32_t id;
        Result result;
        std::int32_t value;
    } cases[] = {
        {0x10000000, result::ok, 2},
        {147, result::ok, 2},
        {0x01000000, result::ok, 1},
        {0x02000000, result::ok, static_cast<std::int32_t>(kMjpg)},
        {0x02000001, result::ok, static_cast<std::int32_t>(kH264)},
        {0x02000002, result::invalidArg, 0},
        {0x40000000, result::ok, 1920},
        {0x40000002, result::ok, 640},
        {0x40000003, result::invalidArg, 0},
        {0x80000002, result::ok, 480},
        {0x80FFFF01, result::ok, 720},  // the bits between the top byte and the index do not count
        {0x800000FF, result::invalidArg, 0},
        {133, result::ok, 1},
        {144, result::ok, 0},
        {145, result::ok, 640},
        {146, result::ok, 480},
    };
    for (const auto& c : cases) {
        std::int32_t value = 0;
        EXPECT_EQ(controls.get(static_cast<std::int32_t>(c.id), &value), c.result) << std::hex << "id 0x" << c.id;
        EXPECT_EQ(value, c.value) << std::hex << "id 0x" << c.id;
        // A null out pointer is refused for every identifier here, including those that would fail
        // anyway.
        EXPECT_EQ(controls.get(static_cast<std::int32_t>(c.id), nullptr), result::pointer) << std::hex << c.id;
    }
    // No routed call at all: these answers never need the camera.
    EXPECT_EQ(target.calls, Calls{});
}

TEST(FilterIdentifiers, HeightOfTheLastSizeAlsoWithoutACodecList) {
    FakeTarget target;
    // With two sizes and no codecs, the last height, 600, is still reachable; every codec entry is
    // out of range, and the codec index reads the target's 0.
    target.formats = {{{1280, 720}, {800, 600}}, {}};
    FilterControls controls(target);
    std::int32_t value = 0;
    EXPECT_EQ(controls.get(static_cast<std::int32_t>(0x80000001), &value), result::ok);
    EXPECT_EQ(value, 600);
    EXPECT_EQ(controls.get(0x02000000, &value), result::invalidArg);
    EXPECT_EQ(controls.get(0x01000000, &value), result::ok);
    EXPECT_EQ(value, 0);
}

TEST(FilterIdentifiers, OtherIdentifiersGoToTheCamera) {
    FakeTarget target;
    // Routed reads return the register map's values, so 39's 0x10002 comes back whole.
    target.registers = {{254, 3}, {39, 0x10002}, {132, 40}, {26, 7}, {145, 9}};
    FilterControls controls(target);
    std::int32_t value = 0;
    // 254 and 39 are read like any register (the routing composes 39); the gain by its own route.
    for (const auto& [id, expected] : {std::pair{254, 3}, std::pair{39, 0x10002}, std::pair{132, 40}, std::pair{26, 7}}) {
        EXPECT_EQ(controls.get(id, &value), result::ok) << id;
        EXPECT_EQ(value, expected) << id;
    }
    EXPECT_EQ(controls.put(145, 5), result::ok) << "145 and 146 are read by the filter, written as registers";
    EXPECT_EQ(controls.put(26, 9), result::ok);
    std::int32_t min = 0, max = 0, def = 0;
    // 144 is read by the filter, but its range is routed, as is the gain's.
    EXPECT_EQ(controls.range(144, &min, &max, &def), result::ok);
    EXPECT_EQ(controls.range(132, &min, &max, &def), result::ok);
    EXPECT_EQ(target.calls, (Calls{"get 254", "get 39", "get 132", "get 26", "put 145=5", "put 26=9", "range 144",
                                   "range 132"}));
}

TEST(FilterIdentifiers, RangesOfTheFilterSettingsGiveTheLastIndex) {
    FakeTarget target;
    target.access = false;
    FilterControls controls(target);
    // Each filter setting reports 0 up to its last index with default 0: three sizes give 0..2,
    // two codecs 0..1, and the negative flag 0..1. List entries, 39 and 254 have no range and
    // leave the outputs at 9, while 17 is routed and refused.
    const struct {
        std::uint32_t id;
        Result result;
        std::int32_t min, max, def;
    } cases[] = {
        {0x10000000, result::ok, 0, 2, 0},
        {147, result::ok, 0, 2, 0},
        {0x01000000, result::ok, 0, 1, 0},
        {133, result::ok, 0, 1, 0},
        {0x02000000, result::notImpl, 9, 9, 9},
        {0x40000001, result::notImpl, 9, 9, 9},
        {0x80000001, result::notImpl, 9, 9, 9},
        {39, result::notImpl, 9, 9, 9},
        {254, result::notImpl, 9, 9, 9},
        {17, result::pointer, 9, 9, 9},  // a register range before activation
    };
    for (const auto& c : cases) {
        std::int32_t min = 9, max = 9, def = 9;
        EXPECT_EQ(controls.range(static_cast<std::int32_t>(c.id), &min, &max, &def), c.result) << std::hex << c.id;
        EXPECT_EQ((std::tuple{min, max, def}), (std::tuple{c.min, c.max, c.def})) << std::hex << c.id;
    }
    EXPECT_EQ(controls.range(0x10000000, nullptr, nullptr, nullptr), result::ok) << "every out pointer may be null";
}

TEST(FilterIdentifiers, PutOfFlagsAndRefusedIdentifiers) {
    FakeTarget target;
    target.access = false;
    FilterControls controls(target);
    // List entries, 39 and 254 cannot be written: notImpl, with no routed call.
    for (std::uint32_t id : {0x02000000u, 0x40000001u, 0x80000001u, 39u, 254u})
        EXPECT_EQ(controls.put(static_cast<std::int32_t>(id), 1), result::notImpl) << std::hex << id;
    // Any nonzero value, here 5, switches the negative on.
    EXPECT_EQ(controls.put(133, 5), result::ok);
    EXPECT_TRUE(target.negativeOn);
    EXPECT_EQ(controls.put(133, 0), result::ok);
    EXPECT_FALSE(target.negativeOn);
    // Any nonzero value, even -3, switches the marker on, and setting it resets the blink counter
    // once.
    EXPECT_EQ(controls.put(144, -3), result::ok);
    EXPECT_TRUE(target.markerOn);
    EXPECT_EQ(target.counterResets, 1) << "switching the marker on restarts its blinking";
    EXPECT_EQ(controls.put(17, 100), result::pointer) << "a register before activation";
    EXPECT_EQ(controls.put(132, 100), result::ok) << "the gain needs no register access";
    // Only routed puts reach the log; the flag puts change the target directly.
    EXPECT_EQ(target.calls, (Calls{"put 17=100", "put 132=100"}));
}

// Selecting a size or a codec: the same four steps over either list.
TEST(FilterIdentifiers, SelectingASizeOrACodec) {
    // A value equal to the current index, or a list of at most one entry, gives falseOk, even when
    // connected or out of range. Otherwise a connected pin gives wrongState, and a value outside
    // 0..last, including 256, gives invalidArg. A change calls selectFormat and keeps the other
    // index.
    const struct {
        const char* what;
        std::uint32_t id;
        int sizes, codecs;
        bool connected;
        std::int32_t value;
        Result result;
        const char* selected;  // the call on the camera, or "" for none
    } cases[] = {
        {"same size", 0x10000000, 3, 2, false, 0, result::falseOk, ""},
        {"same size, connected", 147, 3, 2, true, 0, result::falseOk, ""},
        {"one size only", 0x10000000, 1, 2, false, 5, result::falseOk, ""},
        {"connected", 0x10000000, 3, 2, true, 1, filter_result::wrongState, ""},
        {"negative", 0x10000000, 3, 2, false, -1, result::invalidArg, ""},
        {"past the list", 147, 3, 2, false, 3, result::invalidArg, ""},
        {"only the low 8 bits do not count", 0x10000000, 3, 2, false, 256, result::invalidArg, ""},
        {"another size", 0x10000000, 3, 2, false, 2, result::ok, "select 2/0"},
        {"another size by 147", 147, 3, 2, false, 1, result::ok, "select 1/0"},
        {"same codec", 0x01000000, 3, 2, false, 0, result::falseOk, ""},
        {"no codec list", 0x01000000, 3, 0, false, 1, result::falseOk, ""},
        {"codec connected", 0x01000000, 3, 2, true, 1, filter_result::wrongState, ""},
        {"codec past the list", 0x01000000, 3, 2, false, 2, result::invalidArg, ""},
        {"another codec", 0x01000000, 3, 2, false, 1, result::ok, "select 0/1"},
    };
    for (const auto& c : cases) {
        FakeTarget target;
        // resize pads or trims the default lists to the case's counts; only the counts matter
        // here.
        target.formats.sizes.resize(c.sizes, {320, 240});
        target.formats.codecs.resize(c.codecs, kMjpg);
        target.connected = c.connected;
        FilterControls controls(target);
        EXPECT_EQ(controls.put(static_cast<std::int32_t>(c.id), c.value), c.result) << c.what;
        // An empty selected string means no call at all, not even a routed one.
        EXPECT_EQ(target.calls, *c.selected ? Calls{c.selected} : Calls{}) << c.what;
    }
}

// A write of register 10 is followed by the AE region check. Registers 3 and 2 set the vertical
// and horizontal flips from a nonzero value, each leaving the other flip as it was.
TEST(FilterIdentifiers, WritingTheRegionOrTheFlipsUpdatesTheFilter) {
    FakeTarget target;
    FilterControls controls(target);
    EXPECT_EQ(controls.put(10, 200), result::ok);
    EXPECT_EQ(controls.put(3, 1), result::ok);
    EXPECT_TRUE(target.vertical);
    EXPECT_FALSE(target.horizontal);
    EXPECT_EQ(controls.put(2, 7), result::ok);
    EXPECT_TRUE(target.horizontal);
    EXPECT_EQ(controls.put(3, 0), result::ok);
    EXPECT_FALSE(target.vertical);
    EXPECT_TRUE(target.horizontal);
    EXPECT_EQ(target.calls, (Calls{"put 10=200", "check region", "put 3=1", "put 2=7", "put 3=0"}));

    // A write the camera refused changes nothing of the filter.
    target.calls.clear();
    target.failing = {{2, result::fail}, {10, result::fail}};
    EXPECT_EQ(controls.put(2, 0), result::fail);
    EXPECT_EQ(controls.put(10, 50), result::fail);
    EXPECT_TRUE(target.horizontal);
    // The refused writes are logged, but they neither clear the horizontal flip nor trigger the
    // region check.
    EXPECT_EQ(target.calls, (Calls{"put 2=0", "put 10=50"}));
}

// --- The standard camera-control interfaces --------------------------------------------------------

TEST(CameraControl, ExposureReadsAsALogarithmWithTheAutoFlag) {
    // Property 4 reads register 17 as a time and 19 as the auto switch: 10,000 gives -6, 19 = 1
    // gives kPropertyAuto and 19 = 0 gives manual.
    FakeTarget target;
    target.registers = {{17, 10'000}, {19, 1}};
    FilterControls controls(target);
    std::int32_t value = 0, flags = 0;
    EXPECT_EQ(controls.cameraControlGet(4, &value, &flags), result::ok);
    EXPECT_EQ(value, -6) << "7,812 < 10,000 <= 15,625";
    EXPECT_EQ(flags, kPropertyAuto);
    // 3,000,000,000 is stored as a negative int32 but read as an unsigned time, so it lands on the
    // top step, 11.
    target.registers = {{17, static_cast<std::int32_t>(3'000'000'000u)}, {19, 0}};
    EXPECT_EQ(controls.cameraControlGet(4, &value, &flags), result::ok);
    EXPECT_EQ(value, 11);
    EXPECT_EQ(flags, kPropertyManual);
    target.registers = {{17, 0}};
    // A null flags pointer still returns the time, and register 0 gives the bottom step, -19.
    EXPECT_EQ(controls.cameraControlGet(4, &value, nullptr), result::ok);
    EXPECT_EQ(value, -19);
    target.calls.clear();
    EXPECT_EQ(controls.cameraControlGet(4, nullptr, &flags), result::ok);
    EXPECT_EQ(target.calls, Calls{"get 19"}) << "only what is asked for is read";

    // A failure of either read comes back unchanged.
    target.failing = {{17, result::fail}};
    EXPECT_EQ(controls.cameraControlGet(4, &value, &flags), result::fail);
    target.failing = {{19, result::notFound}};
    EXPECT_EQ(controls.cameraControlGet(4, &value, &flags), result::notFound);
}

TEST(CameraControl, ExposureSetWritesTheTimeThenTheAutoRegister) {
    FakeTarget target;
    FilterControls controls(target);
    // -6 is written to register 17 as timeFromLog's 15,625, and manual to register 19 as 0. With
    // both flags set, auto wins and 19 gets 1.
    EXPECT_EQ(controls.cameraControlSet(4, -6, kPropertyManual), result::ok);
    EXPECT_EQ(controls.cameraControlSet(4, 1, kPropertyAuto | kPropertyManual), result::ok);
    EXPECT_EQ(target.calls, (Calls{"put 17=15625", "put 19=0", "put 17=2000000", "put 19=1"}));

    // A time the camera refuses is the answer and leaves the mode alone; otherwise the auto register's.
    target.calls.clear();
    target.failing = {{17, result::fail}};
    EXPECT_EQ(controls.cameraControlSet(4, 0, kPropertyManual), result::fail);
    target.failing = {{19, result::notFound}};
    EXPECT_EQ(controls.cameraControlSet(4, 0, kPropertyManual), result::notFound);
    // Each attempt writes the time first; 19 is written only after 17 succeeds.
    EXPECT_EQ(target.calls, (Calls{"put 17=1000000", "put 17=1000000", "put 19=0"}));

    // Logarithms off the scale have no time: refused, nothing written (before, -30 wrote 0 and 12 the
    // scale's top).
    target.calls.clear();
    target.failing.clear();
    // Logs outside -19..11 are refused with invalidArg and nothing written, while both ends of the
    // scale pass.
    for (std::int32_t log : {-20, -30, 12, std::numeric_limits<std::int32_t>::min()})
        EXPECT_EQ(controls.cameraControlSet(4, log, kPropertyManual), result::invalidArg) << log;
    EXPECT_TRUE(target.calls.empty());
    EXPECT_EQ(controls.cameraControlSet(4, -19, kPropertyManual), result::ok);
    EXPECT_EQ(controls.cameraControlSet(4, 11, kPropertyManual), result::ok);
}

TEST(CameraControl, ExposureRangeInLogarithms) {
    FakeTarget target;
    // Register 17's range 1..1,000,000 with default 10,000 becomes -19..0 with default -6 on the
    // log scale. The relative range reports the raw times. Both report step 1 and caps 3.
    target.ranges[17] = {1, 1'000'000, 10'000};
    FilterControls controls(target);
    PropertyRange range;
    EXPECT_EQ(controls.cameraControlRange(4, range), result::ok);
    EXPECT_EQ((std::tuple{range.min, range.max, range.step, range.def, range.caps}), (std::tuple{-19, 0, 1, -6, 3}));
    EXPECT_EQ(controls.exposureRelativeRange(range), result::ok);
    EXPECT_EQ((std::tuple{range.min, range.max, range.step, range.def, range.caps}),
              (std::tuple{1, 1'000'000, 1, 10'000, 3}));
}

TEST(CameraControl, OnlyTheExposureIsSupported) {
    FakeTarget target;
    FilterControls controls(target);
    std::int32_t value = 0, flags = 0;
    PropertyRange range;
    // Only property 4 is handled; every other number, negative or large, is kUnsupported without a
    // routed call.
    for (std::int32_t property : {0, 1, 2, 3, 5, 6, 7, 8, -1, 100}) {
        EXPECT_EQ(controls.cameraControlGet(property, &value, &flags), kUnsupported) << property;
        EXPECT_EQ(controls.cameraControlSet(property, 0, kPropertyManual), kUnsupported) << property;
        EXPECT_EQ(controls.cameraControlRange(property, range), kUnsupported) << property;
    }
    EXPECT_EQ(target.calls, Calls{});
}

TEST(CameraControl, RelativeExposureCarriesTheTimeUnconverted) {
    FakeTarget target;
    target.registers = {{17, 12'345}, {19, 0}};
    FilterControls controls(target);
    std::int32_t value = 0, flags = 0;
    // The relative interface skips the log conversion, so register 17's 12,345 comes back as is.
    EXPECT_EQ(controls.exposureRelativeGet(&value, &flags), result::ok);
    EXPECT_EQ(value, 12'345);
    EXPECT_EQ(flags, kPropertyManual);
    target.calls.clear();
    // With manual, the time is written even when 0, followed by 19 = 0. With auto, the time is
    // written only when positive: 0 and -5 write just 19 = 1, and 800 writes both.
    EXPECT_EQ(controls.exposureRelativePut(500, kPropertyManual), result::ok);
    EXPECT_EQ(controls.exposureRelativePut(0, kPropertyAuto), result::ok);   // auto without a time
    EXPECT_EQ(controls.exposureRelativePut(-5, kPropertyAuto), result::ok);
    EXPECT_EQ(controls.exposureRelativePut(800, kPropertyAuto), result::ok);
    EXPECT_EQ(controls.exposureRelativePut(0, kPropertyManual), result::ok);
    EXPECT_EQ(target.calls, (Calls{"put 17=500", "put 19=0", "put 19=1", "put 19=1", "put 17=800", "put 19=1",
                                   "put 17=0", "put 19=0"}));
}

// Before the pin is active there is no register access: exposure and register-mapped properties give
// E_POINTER, the gain and the settings that need no camera still work.
TEST(CameraControl, WithoutRegisterAccess) {
    FakeTarget target;
    target.access = false;
    target.registers = {{132, 33}};
    target.ranges[132] = {0, 100, 10};
    FilterControls controls(target);
    std::int32_t value = 0, flags = 0;
    PropertyRange range;
    // Every exposure path routes register 17 or 19 and so gets result::pointer.
    EXPECT_EQ(controls.cameraControlGet(4, &value, &flags), result::pointer);
    EXPECT_EQ(controls.cameraControlSet(4, -6, kPropertyManual), result::pointer);
    EXPECT_EQ(controls.cameraControlRange(4, range), result::pointer);
    EXPECT_EQ(controls.exposureRelativeGet(&value, &flags), result::pointer);
    EXPECT_EQ(controls.exposureRelativePut(100, kPropertyManual), result::pointer);
    // Properties 0..3, 5 and 6 map onto registers and are refused the same way.
    for (std::int32_t property : {0, 1, 2, 3, 5, 6}) {
        EXPECT_EQ(controls.procAmpGet(property, &value, &flags), result::pointer) << property;
        EXPECT_EQ(controls.procAmpSet(property, 1, kPropertyManual), result::pointer) << property;
    }
    // The gain still works: property 9 reads 132, and with register 19 unreadable its flags come
    // out manual.
    EXPECT_EQ(controls.procAmpGet(9, &value, &flags), result::ok);
    EXPECT_EQ((std::pair{value, flags}), (std::pair{33, kPropertyManual}));
    // The auto flag is ignored on set, and 44 is stored.
    EXPECT_EQ(controls.procAmpSet(9, 44, kPropertyAuto), result::ok);
    EXPECT_EQ(controls.procAmpRange(9, range), result::ok);
    // The routed range 0..100 with default 10 is reported with step 1 and caps 3.
    EXPECT_EQ((std::tuple{range.min, range.max, range.step, range.def, range.caps}), (std::tuple{0, 100, 1, 10, 3}));
    EXPECT_EQ(target.registers[132], 44);
}

// --- IAMVideoProcAmp ----------------------------------------------------------------------------------

TEST(VideoProcAmp, RegisterMappedProperties) {
    // Each property reads and writes one register. Flags read as manual and are ignored on set.
    // The range passes through with step 1 and caps 2.
    const struct {
        std::int32_t property;
        std::uint32_t reg;
    } cases[] = {{0, 26}, {1, 25}, {2, 31}, {3, 23}, {5, 24}};
    for (const auto& c : cases) {
        FakeTarget target;
        target.registers[c.reg] = 77;
        target.ranges[c.reg] = {-10, 90, 40};
        FilterControls controls(target);
        std::int32_t value = 0, flags = 0;
        EXPECT_EQ(controls.procAmpGet(c.property, &value, &flags), result::ok) << c.property;
        EXPECT_EQ((std::pair{value, flags}), (std::pair{77, kPropertyManual})) << c.property;
        EXPECT_EQ(controls.procAmpSet(c.property, 12, kPropertyAuto), result::ok) << "flags ignored";
        EXPECT_EQ(target.registers[c.reg], 12);
        PropertyRange range;
        EXPECT_EQ(controls.procAmpRange(c.property, range), result::ok);
        EXPECT_EQ((std::tuple{range.min, range.max, range.step, range.def, range.caps}), (std::tuple{-10, 90, 1, 40, 2}))
            << c.property;
    }
}

TEST(VideoProcAmp, ColourEnableIsTheInverseOfTheGrayRegister) {
    FakeTarget target;
    FilterControls controls(target);
    std::int32_t value = -1, flags = 0;
    // Colour is the inverse of register 32: 0 reads as 1 and any nonzero value as 0. A set writes
    // 1 for colour 0 and 0 for any nonzero colour.
    for (const auto& [gray, colour] : {std::pair{0, 1}, std::pair{1, 0}, std::pair{5, 0}}) {
        target.registers[32] = gray;
        EXPECT_EQ(controls.procAmpGet(6, &value, &flags), result::ok);
        EXPECT_EQ(value, colour) << "register " << gray;
    }
    for (const auto& [colour, gray] : {std::pair{0, 1}, std::pair{1, 0}, std::pair{3, 0}}) {
        EXPECT_EQ(controls.procAmpSet(6, colour, kPropertyManual), result::ok);
        EXPECT_EQ(target.registers[32], gray) << "colour " << colour;
    }
    target.calls.clear();
    PropertyRange range;
    // The range 0..1 with default 1 is fixed and needs no routed call.
    EXPECT_EQ(controls.procAmpRange(6, range), result::ok);
    EXPECT_EQ((std::tuple{range.min, range.max, range.step, range.def, range.caps}), (std::tuple{0, 1, 1, 1, 2}));
    EXPECT_EQ(target.calls, Calls{}) << "a fixed range";
}

TEST(VideoProcAmp, GainFlagsFollowAutoExposure) {
    FakeTarget target;
    target.registers = {{132, 20}, {19, 1}};
    FilterControls controls(target);
    std::int32_t value = 0, flags = 0;
    // Gain flags follow register 19: 1 gives auto, and 0 gives manual.
    EXPECT_EQ(controls.procAmpGet(9, &value, &flags), result::ok);
    EXPECT_EQ((std::pair{value, flags}), (std::pair{20, kPropertyAuto}));
    target.registers[19] = 0;
    EXPECT_EQ(controls.procAmpGet(9, &value, &flags), result::ok);
    EXPECT_EQ(flags, kPropertyManual);
    target.failing = {{132, result::unexpected}};
    // A failed gain read comes back unchanged, here as unexpected.
    EXPECT_EQ(controls.procAmpGet(9, &value, &flags), result::unexpected) << "a camera with no gain interface";
}

TEST(VideoProcAmp, PowerlineFrequencySwapsSixtyHertzAndNone) {
    FakeTarget target;
    FilterControls controls(target);
    std::int32_t value = -1, flags = 0;
    // The register and the reported value swap 0 and 2 and keep 1; other register values, such as
    // 7, pass through unchanged.
    for (const auto& [reg, shown] : {std::pair{0, 2}, std::pair{1, 1}, std::pair{2, 0}, std::pair{7, 7}}) {
        target.registers[27] = reg;
        EXPECT_EQ(controls.procAmpGet(13, &value, &flags), result::ok);
        EXPECT_EQ((std::pair{value, flags}), (std::pair{shown, kPropertyManual})) << "register " << reg;
    }
    for (const auto& [given, reg] : {std::pair{0, 2}, std::pair{1, 1}, std::pair{2, 0}}) {
        EXPECT_EQ(controls.procAmpSet(13, given, kPropertyManual), result::ok);
        EXPECT_EQ(target.registers[27], reg) << "value " << given;
    }
    PropertyRange range;
    EXPECT_EQ(controls.procAmpRange(13, range), result::ok);
    // A fixed range of 0..2 with default 0 and caps 2.
    EXPECT_EQ((std::tuple{range.min, range.max, range.step, range.def, range.caps}), (std::tuple{0, 2, 1, 0, 2}));

    target.calls.clear();
    // Values outside 0..2 and the auto flag are refused before any routed call, even the probe of
    // register 27.
    EXPECT_EQ(controls.procAmpSet(13, 3, kPropertyManual), result::invalidArg);
    EXPECT_EQ(controls.procAmpSet(13, -1, kPropertyManual), result::invalidArg);
    EXPECT_EQ(controls.procAmpSet(13, 1, kPropertyAuto), kUnsupported);
    EXPECT_EQ(target.calls, Calls{}) << "refused before the camera is asked";

    // A register 27 that does not read exactly S_OK: the property is not there.
    for (const Result read : {result::fail, result::pointer, result::falseOk}) {
        // Each code is installed alone: failure codes in failing, and the success code falseOk in
        // answers, so that read succeeds without S_OK.
        target.failing.clear();
        target.answers.clear();
        (failed(read) ? target.failing : target.answers)[27] = read;
        target.calls.clear();
        EXPECT_EQ(controls.procAmpGet(13, &value, &flags), kUnsupported) << std::hex << read;
        EXPECT_EQ(controls.procAmpSet(13, 1, kPropertyManual), kUnsupported) << std::hex << read;
        EXPECT_EQ(controls.procAmpRange(13, range), kUnsupported) << std::hex << read;
        // Get, set and range each probe register 27 first. Anything other than S_OK ends the call
        // as kUnsupported, and set writes nothing.
        EXPECT_EQ(target.calls, (Calls{"get 27", "get 27", "get 27"})) << "no write after a failed read";
    }
}

TEST(VideoProcAmp, UnmappedPropertiesAreUnsupported) {
    FakeTarget target;
    FilterControls controls(target);
    std::int32_t value = 0, flags = 0;
    PropertyRange range;
    // These procamp properties have no register mapping and are refused without any call.
    for (std::int32_t property : {4, 7, 8, 10, 11, 12, 14, -1}) {
        EXPECT_EQ(controls.procAmpGet(property, &value, &flags), kUnsupported) << property;
        EXPECT_EQ(controls.procAmpSet(property, 1, kPropertyManual), kUnsupported) << property;
        EXPECT_EQ(controls.procAmpRange(property, range), kUnsupported) << property;
    }
    EXPECT_EQ(target.calls, Calls{});
}

// --- Property pages ---------------------------------------------------------------------------------

TEST(FilterPages, FocusPageOnlyForACameraWithAFocusModule) {
    // The five pages always appear. The focus page comes first only when register 20 is above 50
    // (60 and 80 pass, 50 does not), both bytes of register 35's range maximum are nonzero,
    // register 35 itself reads, and registers are accessible.
    const std::vector<int> five{page_entry::exposure, page_entry::region, page_entry::whiteBalance, page_entry::colour,
                                page_entry::misc};
    std::vector<int> six{page_entry::focus};
    six.insert(six.end(), five.begin(), five.end());
    const struct {
        const char* what;
        std::int32_t version;
        std::int32_t grid;
        bool zoneReads;
        bool access;
        std::vector<int> pages;
    } cases[] = {
        {"focus module", 60, 0x0304, true, true, six},
        {"firmware 50", 50, 0x0304, true, true, five},
        {"firmware 39", 39, 0x0304, true, true, five},
        {"no rows", 80, 0x0004, true, true, five},
        {"no columns", 80, 0x0300, true, true, five},
        {"zone not readable", 80, 0x0304, false, true, five},
        {"no register access", 80, 0x0304, true, false, five},
    };
    for (const auto& c : cases) {
        FakeTarget target;
        target.access = c.access;
        target.registers[20] = c.version;
        target.ranges[35] = {0, c.grid, 0};
        if (!c.zoneReads) target.answers[35] = result::fail;  // its range reads, the zone does not
        FilterControls controls(target);
        // The vector starts with 99, so the check shows that pageEntries replaces its contents
        // instead of appending.
        std::vector<int> pages{99};
        EXPECT_EQ(controls.pageEntries(pages), result::ok) << c.what;
        EXPECT_EQ(pages, c.pages) << c.what;
    }
    FakeTarget unbound;
    unbound.bound = false;
    std::vector<int> pages;
    // Without a bound camera, pageEntries gives unexpected.
    EXPECT_EQ(FilterControls(unbound).pageEntries(pages), result::unexpected);
}

}  // namespace
}  // namespace ostrel::win
