/*
 * Checks how control identifiers are routed onto a camera's driver interfaces, using FakeDriver to
 * record the exact driver calls, the waits taken before each and the results passed back.
 * Register-mapped identifiers use a select-then-access pair on the camera-control interface.
 * Standard properties and the gain go straight to a video-processing interface. Later tests cover
 * refusals that must happen before any driver call, the auto-exposure region check, and host-side
 * answers taken from the capture state instead of the camera.
 */
#include "common/control_routing.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace ostrel::win {
namespace {

// A camera driver answering from a table and recording every call as a line of text, with the waits
// taken before it: "w4 set cam 2=16/2" is a Set of camera-control property 2 to 16 with flags 2 after
// 4 ms of waits.
class FakeDriver : public DriverChannel {
public:
    // Only drivers in present exist; tests erase members to push the routing onto a fallback
    // interface or into a refusal.
    bool has(Driver driver) override { return present.count(driver) != 0; }
    Result set(Driver driver, std::int32_t prop, std::int32_t value, std::int32_t flags) override {
        // A camera-control Set of roll selects a register, and a later zoom Set or Get works on
        // that register. This is why register accesses appear as pairs such as "set cam 2=10/0"
        // then "get cam 3".
        if (driver == Driver::cameraControl && prop == property::roll) selected = value;
        if (driver == Driver::cameraControl && prop == property::zoom) registers[selected] = value;
        // The logged text is value/flags, so "16/2" records value 16 sent with flags 2.
        return log("set", driver, prop, std::to_string(value) + "/" + std::to_string(flags));
    }
    Result get(Driver driver, std::int32_t prop, std::int32_t* value) override {
        const Result r = log("get", driver, prop, "");
        if (succeeded(r))
            *value = driver == Driver::cameraControl && prop == property::zoom ? registers[selected] : answer(driver, prop);
        return r;
    }
    Result range(Driver driver, std::int32_t prop, std::int32_t* min, std::int32_t* max, std::int32_t* def) override {
        const Result r = log("range", driver, prop, "");
        // Ranges are symmetric around zero with default 1; procAmp property 2 gives -202..202.
        if (succeeded(r)) *min = -answer(driver, prop), *max = answer(driver, prop), *def = 1;
        return r;
    }
    // Waits are not slept but summed, so the next logged call carries them as its wN prefix.
    void waitMs(int ms) override { pending += ms; }

    std::set<Driver> present{Driver::cameraControl, Driver::procAmp, Driver::gainVideoProcAmp,
                             Driver::gainAMVideoProcAmp};
    std::set<std::pair<Driver, std::int32_t>> failing;  // calls of these properties fail
    std::map<std::int32_t, std::int32_t> registers;
    // Stays -1 until the first roll Set, so a zoom access before any selection uses register -1.
    std::int32_t selected = -1;
    std::vector<std::string> calls;
    int pending = 0;

private:
    static const char* name(Driver d) {
        switch (d) {
            case Driver::cameraControl: return "cam";
            case Driver::procAmp: return "amp";
            case Driver::gainVideoProcAmp: return "ksamp";
            case Driver::gainAMVideoProcAmp: return "filteramp";
        }
        return "?";
    }
    // Folds driver and property into one number, 100 per driver step plus the property. procAmp
    // property 2 gives 202 and gainAMVideoProcAmp property 9 gives 409, the values the tests
    // expect.
    static std::int32_t answer(Driver d, std::int32_t prop) { return 100 * (static_cast<int>(d) + 1) + prop; }
    Result log(const char* op, Driver d, std::int32_t prop, const std::string& what) {
        std::ostringstream line;
        // Each line starts with the waits summed since the previous call, and pending is reset
        // below so each wait is counted once.
        line << "w" << pending << " " << op << " " << name(d) << " " << prop;
        if (!what.empty()) line << "=" << what;
        calls.push_back(line.str());
        pending = 0;
        // A negative key {cameraControl, -N} fails only the selection of register N. set has
        // already stored the new selection before calling log, so -selected names the register
        // being selected.
        if (op == std::string("set") && d == Driver::cameraControl && prop == property::roll && failing.count({d, -selected}))
            return result::fail;
        // Other failures return a distinct driver code, so tests can tell a driver result passed
        // through unchanged from the routing's own result::fail.
        return failing.count({d, prop}) ? static_cast<Result>(0x80070490) : result::ok;
    }
};

using Calls = std::vector<std::string>;

// Value 2 of identifier 16 goes out as select 16, write 2, both with flags 2. Then register 10 is
// selected with flags 0, read, and written back unchanged: 192 in, 192 out, after 4 ms of waits.
TEST(ControlRouting, WhiteBalanceByRegionRewritesTheRegionHeight) {
    FakeDriver camera;
    camera.registers[10] = 192;
    EXPECT_EQ(routePut(camera, 16, 2), result::ok);
    EXPECT_EQ(camera.calls, (Calls{"w2 set cam 2=16/2", "w2 set cam 3=2/2",                    // the put itself
                                   "w4 set cam 2=10/0", "w2 get cam 3",                         // read register 10
                                   "w2 set cam 2=10/2", "w2 set cam 3=192/2"}));               // and write it back
    camera.calls.clear();
    EXPECT_EQ(routePut(camera, 16, 1), result::ok);
    EXPECT_EQ(camera.calls.size(), 2u) << "only the region mode needs the height again";
}

// Register 20's range needs only the selection, not a zoom read; min, max and default come from
// procAmp properties 2, 10 and 12, which answer gives as 202, 210 and 212.
TEST(ControlRouting, TunnelRangeReadsThreeProcAmpProperties) {
    FakeDriver camera;
    std::int32_t min = 0, max = 0, def = 0;
    EXPECT_EQ(routeRange(camera, 20, &min, &max, &def), result::ok);
    EXPECT_EQ(camera.calls, (Calls{"w2 set cam 2=20/0", "w2 get amp 2", "w2 get amp 10", "w2 get amp 12"}));
    EXPECT_EQ(min, 202);
    EXPECT_EQ(max, 210);
    EXPECT_EQ(def, 212);

    // Firmware without the component property: the default comes from the multiplier limit.
    camera.calls.clear();
    // With property 12 failing, its read is still logged; the default then comes from property 11,
    // giving 211.
    camera.failing.insert({Driver::procAmp, property::whiteBalanceComponent});
    EXPECT_EQ(routeRange(camera, 20, &min, &max, &def), result::ok);
    EXPECT_EQ(camera.calls, (Calls{"w2 set cam 2=20/0", "w2 get amp 2", "w2 get amp 10", "w2 get amp 12",
                                   "w2 get amp 11"}));
    EXPECT_EQ(def, 211);

    // Without the register's selection nothing else is asked.
    camera.calls.clear();
    camera.failing.insert({Driver::cameraControl, -20});
    // A failed selection ends the range with result::fail, and no procAmp property is asked.
    EXPECT_EQ(routeRange(camera, 20, &min, &max, &def), result::fail);
    EXPECT_EQ(camera.calls, (Calls{"w2 set cam 2=20/0"}));
}

// Identifier 132 maps to property 9 on gainVideoProcAmp, logged as ksamp, with no waits and no
// register selection; a put is sent with flags 2.
TEST(ControlRouting, GainTakesTheFiltersOwnInterfaceFirst) {
    FakeDriver camera;
    std::int32_t value = 0, min = 0, max = 0, def = 0;
    EXPECT_EQ(routePut(camera, 132, 7), result::ok);
    EXPECT_EQ(routeGet(camera, 132, &value), result::ok);
    EXPECT_EQ(routeRange(camera, 132, &min, &max, &def), result::ok);
    EXPECT_EQ(camera.calls, (Calls{"w0 set ksamp 9=7/2", "w0 get ksamp 9", "w0 range ksamp 9"}));

    camera.calls.clear();
    // Without ksamp, the same three calls go to gainAMVideoProcAmp, and the read returns answer's
    // 409.
    camera.present.erase(Driver::gainVideoProcAmp);
    EXPECT_EQ(routePut(camera, 132, 7), result::ok);
    EXPECT_EQ(routeGet(camera, 132, &value), result::ok);
    EXPECT_EQ(value, 409);
    EXPECT_EQ(routeRange(camera, 132, &min, &max, &def), result::ok);
    EXPECT_EQ(camera.calls, (Calls{"w0 set filteramp 9=7/2", "w0 get filteramp 9", "w0 range filteramp 9"}));

    // The gain needs no register access, but some interface.
    camera.present = {Driver::gainAMVideoProcAmp};
    EXPECT_EQ(routePut(camera, 132, 7), result::ok);
    // With no gain interface left, put, get and range on 132 all give result::unexpected.
    camera.present.clear();
    EXPECT_EQ(routePut(camera, 132, 7), result::unexpected);
    EXPECT_EQ(routeGet(camera, 132, &value), result::unexpected);
    EXPECT_EQ(routeRange(camera, 132, &min, &max, &def), result::unexpected);
}

TEST(ControlRouting, StandardPropertiesAndTheirWaits) {
    struct Case {
        const char* op;
        std::uint32_t id;
        Calls want;
    } cases[] = {
        {"put", 17, {"w2 set amp 0=5/0"}},
        {"get", 17, {"w5 get amp 0"}},
        {"range", 17, {"w2 range amp 0"}},
        {"put", 29, {"w2 set amp 1=5/0"}},
        {"get", 30, {"w5 get amp 4"}},
        {"range", 33, {"w2 range amp 8"}},
        {"put", 36, {"w2 set amp 3=5/0"}},
        {"put", 14, {"w0 set cam 6=5/0"}},
        {"get", 14, {"w0 get cam 6"}},
        {"range", 14, {"w0 range cam 6"}},
        {"put", 28, {"w2 set cam 6=5/0"}},
        {"get", 28, {"w5 get cam 6"}},
        {"range", 28, {"w2 range cam 6"}},
        {"put", 18, {"w0 set cam 8=5/0"}},
        {"get", 18, {"w2 set cam 2=18/0", "w2 get cam 3"}},
        {"put", 39, {"w2 set cam 2=39/2", "w2 set cam 3=5/2"}},
        {"get", 39, {"w2 set cam 2=49/0", "w2 get cam 3", "w2 set cam 2=48/0", "w2 get cam 3"}},
        {"put", 19, {"w2 set cam 2=19/2", "w2 set cam 3=5/2"}},
        {"get", 19, {"w2 set cam 2=19/0", "w2 get cam 3"}},
    };
    // Each case gets a fresh driver, so the wN prefix counts only that call's waits. procAmp reads
    // wait 5 ms and writes and ranges 2 ms. Identifier 14 on camera property 6 waits nothing,
    // while 28 on the same property waits like procAmp. Register writes use flags 2 and reads
    // flags 0, and a read of 39 visits register 49 and then 48.
    for (const auto& c : cases) {
        FakeDriver camera;
        std::int32_t v = 0, lo = 0, hi = 0, def = 0;
        const std::string op = c.op;
        // Every put sends 5, so "=5/0" shows standard properties go out with flags 0.
        const Result r = op == "put" ? routePut(camera, c.id, 5) : op == "get" ? routeGet(camera, c.id, &v)
                                                                               : routeRange(camera, c.id, &lo, &hi, &def);
        EXPECT_EQ(r, result::ok) << op << " " << c.id;
        EXPECT_EQ(camera.calls, c.want) << op << " " << c.id;
    }
}

// Register 49 gives the high half and register 48 only its low 16 bits: 0x1234 and 0xFFFF8765
// combine to 0x12348765.
TEST(ControlRouting, ReservedReadCombinesTwoRegisters) {
    FakeDriver camera;
    camera.registers[49] = 0x1234;
    camera.registers[48] = static_cast<std::int32_t>(0xFFFF8765);
    std::int32_t value = 0;
    EXPECT_EQ(routeGet(camera, 39, &value), result::ok);
    EXPECT_EQ(static_cast<std::uint32_t>(value), 0x12348765u);
}

// Without cameraControl, every non-gain identifier, even the procAmp-backed 17, is refused with
// result::pointer before any driver call.
TEST(ControlRouting, RefusalsWithoutTouchingTheCamera) {
    FakeDriver camera;
    camera.present = {Driver::gainVideoProcAmp};  // no graph: no register access
    std::int32_t v = 0, lo = 0, hi = 0, def = 0;
    for (std::uint32_t id : {17u, 14u, 18u, 39u, 16u}) {
        EXPECT_EQ(routePut(camera, id, 1), result::pointer) << id;
        EXPECT_EQ(routeGet(camera, id, &v), result::pointer) << id;
        EXPECT_EQ(routeRange(camera, id, &lo, &hi, &def), result::pointer) << id;
    }
    EXPECT_TRUE(camera.calls.empty());

    // With cameraControl but no procAmp, a null out pointer for a register gives pointer. The
    // gain's missing interface is reported ahead of its null pointer. 17 fails without a call.
    camera.present = {Driver::cameraControl};
    EXPECT_EQ(routeGet(camera, 19, nullptr), result::pointer);
    EXPECT_EQ(routeGet(camera, 132, nullptr), result::unexpected) << "no gain interface at all";
    EXPECT_EQ(routeGet(camera, 17, &v), result::fail) << "no video-processing interface";
    // The range of register 20 selects first and only then finds procAmp missing, so exactly one
    // call is logged.
    EXPECT_EQ(routeRange(camera, 20, &lo, &hi, &def), result::fail);
    EXPECT_EQ(camera.calls, (Calls{"w2 set cam 2=20/0"}));

    // A failed register selection stops the access; the driver's own result comes back.
    camera.calls.clear();
    camera.failing.insert({Driver::cameraControl, property::zoom});
    // A failed zoom read after a successful selection returns the driver's code unchanged.
    EXPECT_EQ(routeGet(camera, 19, &v), static_cast<Result>(0x80070490));
    camera.failing.insert({Driver::cameraControl, -19});
    // The write path selects with flags 2; when that selection fails, no zoom Set follows and
    // result::fail comes back.
    EXPECT_EQ(routePut(camera, 19, 3), result::fail);
    EXPECT_EQ(camera.calls, (Calls{"w2 set cam 2=19/0", "w2 get cam 3", "w2 set cam 2=19/2"}));
}

// An identifier above 65535 would select the register of its low 16 bits: 0x10002 would flip the
// picture, 0x10014 read the firmware version. Refused before the camera hears anything.
TEST(ControlRouting, IdentifiersNoRegisterCanHaveAreRefused) {
    FakeDriver camera;
    camera.present = {Driver::cameraControl, Driver::procAmp, Driver::gainVideoProcAmp};
    std::int32_t v = 0, lo = 0, hi = 0, def = 0;
    // The loop goes from 0x10000, the first value past 16 bits, to the largest identifier; all
    // three operations must be refused for each.
    for (std::uint32_t id : {0x10002u, 0x10014u, 0x10000u, 0xFFFFFFFFu}) {
        EXPECT_EQ(routePut(camera, id, 1), result::invalidArg) << std::hex << id;
        EXPECT_EQ(routeGet(camera, id, &v), result::invalidArg) << std::hex << id;
        EXPECT_EQ(routeRange(camera, id, &lo, &hi, &def), result::invalidArg) << std::hex << id;
    }
    EXPECT_TRUE(camera.calls.empty());
    EXPECT_EQ(routeGet(camera, 0xFFFF, &v), result::ok) << "the highest register is a register";
}

// The library's rule for values: what neither reading of the control's field holds is refused unsent
// (a register's 16 bits, the gain's, privacy's one byte); the ends of the field pass.
TEST(ControlRouting, ValuesNoFieldCanHoldAreRefused) {
    struct Case {
        std::uint32_t id;
        std::int32_t value;
        Result expected;
    };
    // Registers take -32768..65535, a 16-bit field read as either signed or unsigned. The gain
    // takes up to 65535. Identifier 18's byte refuses 256 and -129 but takes 255. 17 refuses
    // 1000000.
    const Case cases[] = {
        {26, 99999, result::invalidArg}, {26, 65536, result::invalidArg}, {26, -32769, result::invalidArg},
        {26, 65535, result::ok},         {26, -32768, result::ok},        {132, 70000, result::invalidArg},
        {132, 65535, result::ok},        {18, 256, result::invalidArg},   {18, -129, result::invalidArg},
        {18, 255, result::ok},           {17, 1000000, result::invalidArg},
    };
    for (const Case& c : cases) {
        FakeDriver camera;
        EXPECT_EQ(routePut(camera, c.id, c.value), c.expected) << c.id << " = " << c.value;
        // A refused value leaves the call log empty, and an accepted one reaches the driver.
        EXPECT_EQ(camera.calls.empty(), c.expected != result::ok) << c.id << " = " << c.value;
    }
}

// Registers 6, 8, 7 and 10 hold 100, 100, 40 and 200. The region written back is 512, 384, 256,
// 192 on the 1280 by 960 picture, and kept holds 512+256=768 and 384+192=576 as its far edges.
TEST(ControlRouting, AutoExposureRegionIsReadClampedAndWrittenBack) {
    FakeDriver camera;
    camera.registers = {{6, 100}, {8, 100}, {7, 40}, {10, 200}};
    Region kept;
    // All four registers are read, each after a flags-0 selection, before anything is written; the
    // writes use flags 2 in the same order 6, 8, 7, 10.
    EXPECT_EQ(checkAeRegion(camera, 1280, 960, kept), result::ok);
    EXPECT_EQ(kept, (Region{512, 384, 768, 576}));
    EXPECT_EQ(camera.calls,
              (Calls{"w2 set cam 2=6/0", "w2 get cam 3", "w2 set cam 2=8/0", "w2 get cam 3", "w2 set cam 2=7/0",
                     "w2 get cam 3", "w2 set cam 2=10/0", "w2 get cam 3", "w2 set cam 2=6/2", "w2 set cam 3=512/2",
                     "w2 set cam 2=8/2", "w2 set cam 3=384/2", "w2 set cam 2=7/2", "w2 set cam 3=256/2",
                     "w2 set cam 2=10/2", "w2 set cam 3=192/2"}));

    // A sound region is kept and not written.
    camera.calls.clear();
    // The registers now hold the written values, so the second check makes only four selections
    // and four reads.
    EXPECT_EQ(checkAeRegion(camera, 1280, 960, kept), result::ok);
    EXPECT_EQ(camera.calls.size(), 8u);

    // A register that cannot be read leaves the region and the camera alone.
    camera.calls.clear();
    // Selecting register 7, the third read, fails. The first two reads happen, but kept keeps its
    // old value and result::fail comes back.
    camera.failing.insert({Driver::cameraControl, -7});
    kept = {1, 2, 3, 4};
    EXPECT_EQ(checkAeRegion(camera, 1280, 960, kept), result::fail);
    EXPECT_EQ(kept, (Region{1, 2, 3, 4}));
}

// The state's second and third fields give size index 2 and codec index 1. 0x02000000 plus an
// index reads that codec entry, and an index past the list leaves the out value at -1.
TEST(HostControls, AnswersFromTheCaptureState) {
    const FormatLists lists{{{1920, 1080}, {1280, 720}, {640, 480}}, {kMjpg, kH264}};
    HostState state{&lists, 2, 1, true, 640, 480};
    std::int32_t v = 0, lo = -5, hi = -5, def = -5;
    struct Case {
        std::uint32_t id;
        Result r;
        std::int32_t value;
    } gets[] = {
        {147, result::ok, 2},
        {0x01000000, result::ok, 1},
        {0x02000000, result::ok, static_cast<std::int32_t>(kMjpg)},
        {0x02000001, result::ok, static_cast<std::int32_t>(kH264)},
        {0x02000002, result::invalidArg, -1},
        {133, result::ok, 1},
        {145, result::ok, 640},
        {146, result::ok, 480},
    };
    // Every identifier in the table must be one hostAnswersGet claims, so the host answers it
    // without the camera.
    for (const auto& c : gets) {
        ASSERT_TRUE(hostAnswersGet(c.id)) << c.id;
        v = -1;
        EXPECT_EQ(hostGet(state, c.id, &v), c.r) << std::hex << c.id;
        EXPECT_EQ(v, c.value) << std::hex << c.id;
    }
    EXPECT_EQ(hostGet(state, 147, nullptr), result::pointer);
    // 147 is read by the host but not written through it, and 16 is left to the camera entirely.
    EXPECT_FALSE(hostAnswersGet(16));
    EXPECT_FALSE(hostAnswersPut(147));

    // Ranges run from 0 to the last index with default 0: three sizes give 0..2, and two codecs
    // give 0..1.
    EXPECT_EQ(hostRange(state, 147, &lo, &hi, &def), result::ok);
    EXPECT_EQ((std::vector{lo, hi, def}), (std::vector{0, 2, 0}));
    EXPECT_EQ(hostRange(state, 0x01000000, &lo, &hi, &def), result::ok);
    EXPECT_EQ(hi, 1);

    // With an empty codec list, the codec index and its range are notImpl, and every codec entry
    // is out of range.
    const FormatLists mjpgOnly{{{640, 480}}, {}};
    HostState first{&mjpgOnly, 0, -1, false, 0, 0};
    EXPECT_EQ(hostRange(first, 0x01000000, &lo, &hi, &def), result::notImpl);
    EXPECT_EQ(hostGet(first, 0x01000000, &v), result::notImpl);
    EXPECT_EQ(hostGet(first, 0x02000000, &v), result::invalidArg);
}

TEST(HostControls, CodecIndexPut) {
    const FormatLists two{{{640, 480}}, {kMjpg, kH264}};
    const FormatLists one{{{640, 480}}, {kMjpg}};
    const FormatLists none{{{640, 480}}, {}};
    // Choosing the other codec, or any valid one when none is current (-1), asks for a restart.
    // With a single codec, any value, even 3, is falseOk. An empty list is notImpl.
    struct Case {
        const FormatLists* lists;
        int current;
        std::int32_t value;
        Result r;
        bool restart;
    } cases[] = {
        {&two, 0, 1, result::ok, true},
        {&two, 0, 0, result::falseOk, false},   // already streaming it
        {&two, -1, 0, result::ok, true},
        {&two, 0, 2, result::invalidArg, false},
        {&two, 0, -1, result::invalidArg, false},
        {&one, 0, 3, result::falseOk, false},   // nothing to choose from
        {&none, -1, 0, result::notImpl, false},
    };
    for (const auto& c : cases) {
        const CodecPut put = decideCodecPut(HostState{c.lists, 0, c.current}, c.value);
        EXPECT_EQ(put.restart, c.restart) << c.current << " -> " << c.value;
        // Cases that expect a restart do not check the result.
        if (!c.restart) {
            EXPECT_EQ(put.result, c.r) << c.current << " -> " << c.value;
        }
    }
}

}  // namespace
}  // namespace ostrel::win
