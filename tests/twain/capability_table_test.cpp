/*
 * Drives CCapabilityTable::Handle with each kind of capability message and checks, byte by byte,
 * the TWAIN containers it reads and writes. The fixture owns the table, a FakePlatform that serves
 * as the container allocator, and the last TW_CAPABILITY and condition code. request copies any
 * container written out of the fake memory, so tests read fields at fixed offsets with at. Set
 * values are laid out as raw blocks in the same memory: a one-value through set, whole containers
 * through Bytes. Fixture state lives for the whole test, so a set changes what later requests in
 * that test report.
 */
#include "twain/capability_table.h"

#include <gtest/gtest.h>

#include <cstring>

#include "fake_platform.h"

namespace ostrel::twain {
using test::Unpacked;
namespace {

// Copies sizeof(T) bytes out instead of casting, since container fields start at offsets such as 2
// and 6 that need not be aligned for T.
template <typename T>
T at(const std::vector<std::uint8_t>& bytes, std::size_t offset) {
    T value;
    std::memcpy(&value, bytes.data() + offset, sizeof(T));
    return value;
}

class CapabilityTableTest : public ::testing::Test {
protected:
    // One request; the container written (empty when none).
    TW_UINT16 request(TW_UINT16 message, TW_UINT16 cap, bool oldProtocol = false) {
        // Each request starts from a null container, so one left by an earlier call can't be
        // mistaken for a new one.
        capability = {cap, 0, nullptr};
        const TW_UINT16 rc = table.Handle(message, capability, memory, conditionCode, oldProtocol);
        // Copied into container, so tests inspect the bytes as this call wrote them.
        container = capability.hContainer ? memory.block(capability.hContainer) : std::vector<std::uint8_t>{};
        return rc;
    }
    // MSG_SET with a TW_ONEVALUE of the given item type and value bytes.
    TW_UINT16 set(TW_UINT16 cap, TW_UINT16 itemType, const void* value, std::size_t size, bool oldProtocol = false) {
        // At least 6 bytes: the 2-byte item type and a 4-byte item field, so a 2-byte UINT16 still
        // gets a full one-value block; an 8-byte string gets 2 + 8.
        void* block = memory.Allocate(2 + std::max<std::size_t>(size, 4));
        auto& bytes = memory.block(block);
        std::memcpy(bytes.data(), &itemType, 2);
        std::memcpy(bytes.data() + 2, value, size);
        capability = {cap, TWON_ONEVALUE, block};
        return table.Handle(MSG_SET, capability, memory, conditionCode, oldProtocol);
    }
    TW_UINT16 setFix32(TW_UINT16 cap, float number) {
        const TW_FIX32 fixed = ToFix32(number);
        return set(cap, TWTY_FIX32, &fixed, sizeof(fixed));
    }
    TW_UINT16 setUint16(TW_UINT16 cap, TW_UINT16 value) { return set(cap, TWTY_UINT16, &value, sizeof(value)); }

    CCapabilityTable table;
    // Allocator passed to every Handle call; its blocks hold both the containers the table writes
    // and the ones the tests build.
    test::FakePlatform memory;
    TW_CAPABILITY capability{};
    TW_UINT16 conditionCode = 0;
    std::vector<std::uint8_t> container;
};

TEST(Fix32, ConvertsInSinglePrecisionWithRounding) {
    struct Case {
        float number;
        TW_INT16 whole;
        TW_UINT16 frac;
    };
    // Fractions are in 65536ths, so 8.5 is 8 and 32768; -1.5 expects -2 and 32769, the 32-bit
    // value -98303 = -2 * 65536 + 32769, one above the exact -98304.
    const Case cases[] = {{8.5f, 8, 32768}, {-1000.0f, -1000, 0}, {1000.0f, 1000, 0}, {11.0f, 11, 0},
                          {0.0f, 0, 0},     {128.0f, 128, 0},     {-1.5f, -2, 32769}};
    for (const Case& c : cases) {
        const TW_FIX32 fixed = ToFix32(c.number);
        EXPECT_EQ(fixed.Whole, c.whole) << c.number;
        EXPECT_EQ(fixed.Frac, c.frac) << c.number;
    }
    // And back: {8, 32768} has to give 8.5.
    EXPECT_FLOAT_EQ(FromFix32({8, 32768}), 8.5f);
    EXPECT_FLOAT_EQ(FromFix32({-1000, 0}), -1000.0f);
}

TEST_F(CapabilityTableTest, QuerySupportReportsTheAllowedMessages) {
    // TWAIN query-support bit masks: 0x0D is get, get-default and get-current, a read-only
    // capability; 0x1F adds set and reset.
    const std::pair<TW_UINT16, std::uint32_t> cases[] = {
        {CAP_SUPPORTEDCAPS, 0x0D}, {ICAP_XFERMECH, 0x1F}, {CAP_FEEDERLOADED, 0x0D}, {ICAP_BITDEPTH, 0x1F}};
    for (auto [cap, bits] : cases) {
        ASSERT_EQ(request(MSG_QUERYSUPPORT, cap), TWRC_SUCCESS) << std::hex << cap;
        EXPECT_EQ(Unpacked(capability.ConType), TWON_ONEVALUE);
        // A one-value: item type at offset 0, value from offset 2.
        EXPECT_EQ(at<TW_UINT16>(container, 0), TWTY_UINT32);
        EXPECT_EQ(at<TW_UINT32>(container, 2), bits) << std::hex << cap;
        EXPECT_EQ(conditionCode, TWCC_SUCCESS);
    }
}

TEST_F(CapabilityTableTest, SupportedCapsListsTheTableInOrderWithTheStandardBitDepthId) {
    ASSERT_EQ(request(MSG_GET, CAP_SUPPORTEDCAPS), TWRC_SUCCESS);
    EXPECT_EQ(Unpacked(capability.ConType), TWON_ARRAY);
    // An array: item type at 0, item count at 2 and 35 two-byte capability ids from 6.
    ASSERT_EQ(container.size(), 35u * 2 + 7);
    EXPECT_EQ(at<TW_UINT32>(container, 2), 35u);
    EXPECT_EQ(at<TW_UINT16>(container, 6), CAP_SUPPORTEDCAPS);
    // Entry 19 holds the standard ICAP_BITDEPTH id and entry 34, the last, ICAP_SUPPORTEDSIZES.
    EXPECT_EQ(at<TW_UINT16>(container, 6 + 19 * 2), ICAP_BITDEPTH);
    EXPECT_EQ(at<TW_UINT16>(container, 6 + 34 * 2), ICAP_SUPPORTEDSIZES);
    // Every listed capability is answered.
    for (std::uint32_t i = 0; i < 35; ++i) {
        const auto cap = at<TW_UINT16>(container, 6 + i * 2);
        EXPECT_NE(table.Find(cap), nullptr) << std::hex << cap;
    }
    // Both ids look up the same table entry.
    EXPECT_EQ(table.Find(ICAP_BITDEPTH), table.Find(CCapabilityTable::kBitDepthSlotId));
}

TEST_F(CapabilityTableTest, EnumerationsReportIndexesOfCurrentAndDefault) {
    ASSERT_EQ(request(MSG_GET, ICAP_XFERMECH), TWRC_SUCCESS);
    EXPECT_EQ(Unpacked(capability.ConType), TWON_ENUMERATION);
    // An enumeration: type at 0, count at 2, current index at 6, default index at 10, items from
    // 14; the third UINT16 item, at 14 + 4, is TWSX_MEMORY.
    ASSERT_EQ(container.size(), 3u * 2 + 15);
    EXPECT_EQ(at<TW_UINT32>(container, 2), 3u);
    EXPECT_EQ(at<TW_UINT32>(container, 6), 0u);
    EXPECT_EQ(at<TW_UINT32>(container, 10), 0u);
    EXPECT_EQ(at<TW_UINT16>(container, 14 + 4), TWSX_MEMORY);

    ASSERT_EQ(setUint16(ICAP_XFERMECH, TWSX_MEMORY), TWRC_SUCCESS);
    ASSERT_EQ(request(MSG_GET, ICAP_XFERMECH), TWRC_SUCCESS);
    // Setting the third item moves the current index to 2 while the default index stays 0.
    EXPECT_EQ(at<TW_UINT32>(container, 6), 2u);
    EXPECT_EQ(at<TW_UINT32>(container, 10), 0u);
    ASSERT_EQ(request(MSG_GETCURRENT, ICAP_XFERMECH), TWRC_SUCCESS);
    EXPECT_EQ(Unpacked(capability.ConType), TWON_ONEVALUE);
    EXPECT_EQ(at<TW_UINT32>(container, 2), TWSX_MEMORY);

    // Two equal items: both indexes find the first.
    ASSERT_EQ(request(MSG_GET, ICAP_PIXELTYPE), TWRC_SUCCESS);
    EXPECT_EQ(at<TW_UINT32>(container, 2), 2u);
    EXPECT_EQ(at<TW_UINT32>(container, 6), 0u);
    EXPECT_EQ(at<TW_UINT32>(container, 10), 0u);
    EXPECT_EQ(at<TW_UINT16>(container, 14), 2);
    EXPECT_EQ(at<TW_UINT16>(container, 16), 2);
}

TEST_F(CapabilityTableTest, RangesAcceptEveryValueOnTheirStepsAndResetToTheDefault) {
    ASSERT_EQ(request(MSG_GET, ICAP_HIGHLIGHT), TWRC_SUCCESS);
    EXPECT_EQ(Unpacked(capability.ConType), TWON_RANGE);
    // A range: item type, then five 4-byte TW_FIX32 with the whole part first, from offset 2: 2 +
    // 5 * 4 = 22 bytes.
    ASSERT_EQ(container.size(), 22u);
    EXPECT_EQ(at<TW_UINT16>(container, 0), TWTY_FIX32);
    const std::int16_t wholes[] = {0, 255, 1, 128, 128};  // min, max, step, default, current
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(at<TW_INT16>(container, 2 + 4 * i), wholes[i]) << i;
        EXPECT_EQ(at<TW_UINT16>(container, 4 + 4 * i), 0) << i;
    }

    // What each range reports as allowed is accepted: its ends, its default, every step between.
    struct Case {
        TW_UINT16 cap;
        float value;
        bool accepted;
    };
    // Brightness accepts -1000, 0 and 1000 but refuses 500 inside its range, so its steps from
    // -1000 reach 0 and 1000 but not 500; threshold refuses 128.5 as off its steps.
    const Case cases[] = {{ICAP_BRIGHTNESS, -1000, true}, {ICAP_BRIGHTNESS, 0, true},     {ICAP_BRIGHTNESS, 1000, true},
                          {ICAP_BRIGHTNESS, 500, false},  {ICAP_BRIGHTNESS, 1001, false}, {ICAP_BRIGHTNESS, -2000, false},
                          {ICAP_THRESHOLD, 128, true},    {ICAP_THRESHOLD, 200, true},    {ICAP_THRESHOLD, 0, true},
                          {ICAP_THRESHOLD, 255, true},    {ICAP_THRESHOLD, 128.5f, false}, {ICAP_THRESHOLD, 256, false},
                          {ICAP_THRESHOLD, -1, false},    {ICAP_SHADOW, 7, true},         {ICAP_HIGHLIGHT, 254, true}};
    for (const Case& c : cases) {
        EXPECT_EQ(setFix32(c.cap, c.value), c.accepted ? TWRC_SUCCESS : TWRC_FAILURE) << std::hex << c.cap << " " << c.value;
        EXPECT_EQ(conditionCode, c.accepted ? TWCC_SUCCESS : TWCC_BADVALUE) << std::hex << c.cap << " " << c.value;
        // GETCURRENT succeeds after a refusal too; only accepted values are compared, since a
        // refused one leaves whatever an earlier case set.
        ASSERT_EQ(request(MSG_GETCURRENT, c.cap), TWRC_SUCCESS);
        if (c.accepted) {
            EXPECT_FLOAT_EQ(FromFix32(at<TW_FIX32>(container, 2)), c.value) << c.value;
        }
    }
    ASSERT_EQ(setFix32(ICAP_THRESHOLD, 200), TWRC_SUCCESS);
    EXPECT_EQ(setFix32(ICAP_THRESHOLD, 300), TWRC_FAILURE);
    ASSERT_EQ(request(MSG_GETCURRENT, ICAP_THRESHOLD), TWRC_SUCCESS);
    EXPECT_EQ(at<TW_INT16>(container, 2), 200);  // a refused value leaves the current one

    EXPECT_EQ(setFix32(ICAP_BRIGHTNESS, 1000.0f), TWRC_SUCCESS);
    ASSERT_EQ(request(MSG_GETCURRENT, ICAP_BRIGHTNESS), TWRC_SUCCESS);
    EXPECT_EQ(at<TW_INT16>(container, 2), 1000);
    // RESET answers with a one-value holding the default, 0, and makes it current again, as the
    // next GETCURRENT shows.
    ASSERT_EQ(request(MSG_RESET, ICAP_BRIGHTNESS), TWRC_SUCCESS);
    EXPECT_EQ(at<TW_INT16>(container, 2), 0);
    ASSERT_EQ(request(MSG_GETCURRENT, ICAP_BRIGHTNESS), TWRC_SUCCESS);
    EXPECT_EQ(at<TW_INT16>(container, 2), 0);
}

TEST_F(CapabilityTableTest, ReadOnlyCapabilitiesRefuseChangesOldApplicationsGetBadCap) {
    const TW_UINT16 on = 1;
    // A new application setting a read-only capability gets TWCC_CAPBADOPERATION, an old-protocol
    // one TWCC_BADCAP.
    EXPECT_EQ(set(CAP_FEEDERLOADED, TWTY_BOOL, &on, 2), TWRC_FAILURE);
    EXPECT_EQ(conditionCode, TWCC_CAPBADOPERATION);
    EXPECT_EQ(set(CAP_FEEDERLOADED, TWTY_BOOL, &on, 2, true), TWRC_FAILURE);
    EXPECT_EQ(conditionCode, TWCC_BADCAP);
    // RESET is refused the same way and writes no container.
    EXPECT_EQ(request(MSG_RESET, ICAP_PLANARCHUNKY), TWRC_FAILURE);
    EXPECT_EQ(conditionCode, TWCC_CAPBADOPERATION);
    EXPECT_EQ(Unpacked(capability.hContainer), nullptr);

    ASSERT_EQ(request(MSG_GET, CAP_FEEDERLOADED), TWRC_SUCCESS);
    // The feeder reports not loaded: 0 in the one-value's 32-bit field.
    EXPECT_EQ(at<TW_UINT32>(container, 2), 0u);
}

TEST_F(CapabilityTableTest, UnknownCapabilitiesAndOtherMessages) {
    // Not in the table: unsupported for every application, old ones included.
    EXPECT_EQ(request(MSG_GET, ICAP_XRESOLUTION), TWRC_FAILURE);
    EXPECT_EQ(conditionCode, TWCC_CAPUNSUPPORTED);
    EXPECT_EQ(request(MSG_GET, ICAP_XRESOLUTION, true), TWRC_FAILURE);
    EXPECT_EQ(conditionCode, TWCC_CAPUNSUPPORTED);
    // Messages that are no capability operation: a protocol error, nothing written, also for old
    // applications and unknown capabilities.
    for (TW_UINT16 message : {MSG_GETFIRST, MSG_GETNEXT, TW_UINT16(0x7777)})
        for (bool old : {false, true}) {
            EXPECT_EQ(request(message, ICAP_XFERMECH, old), TWRC_FAILURE) << std::hex << message;
            EXPECT_EQ(conditionCode, TWCC_BADPROTOCOL) << std::hex << message;
            EXPECT_EQ(Unpacked(capability.hContainer), nullptr);
            EXPECT_EQ(request(message, ICAP_XRESOLUTION, old), TWRC_FAILURE);
            EXPECT_EQ(conditionCode, TWCC_BADPROTOCOL);
        }
    // No request here succeeds, so none may leave a block allocated in the fake memory.
    EXPECT_EQ(memory.liveBlocks(), 0u);
}

TEST_F(CapabilityTableTest, SetComparesStringsExactly) {
    const char ordered[] = "ORDERED";
    const char lower[] = "ordered";
    char tooLong[40];
    std::memset(tooLong, 'A', sizeof(tooLong));  // no terminator: cut at 32 characters
    EXPECT_EQ(set(ICAP_HALFTONES, TWTY_STR32, lower, sizeof(lower)), TWRC_FAILURE);
    // Forty 'A's with no terminator are refused, as is the lowercase spelling.
    EXPECT_EQ(set(ICAP_HALFTONES, TWTY_STR32, tooLong, sizeof(tooLong)), TWRC_FAILURE);
    EXPECT_EQ(set(ICAP_HALFTONES, TWTY_STR32, ordered, sizeof(ordered)), TWRC_SUCCESS);
    ASSERT_EQ(request(MSG_GETCURRENT, ICAP_HALFTONES), TWRC_SUCCESS);
    // The current string starts at offset 2, after the item type.
    ASSERT_EQ(container.size(), 34u + 6);
    EXPECT_STREQ(reinterpret_cast<const char*>(container.data() + 2), "ORDERED");
    ASSERT_EQ(request(MSG_GET, ICAP_HALFTONES), TWRC_SUCCESS);
    EXPECT_EQ(at<TW_UINT32>(container, 6), 1u);  // current: ORDERED
    // Enumeration items are 34-byte TW_STR32 slots from offset 14: item 0 FLOYD/STEINBURG, item 1
    // ORDERED.
    EXPECT_STREQ(reinterpret_cast<const char*>(container.data() + 14), "FLOYD/STEINBURG");
    EXPECT_STREQ(reinterpret_cast<const char*>(container.data() + 14 + 34), "ORDERED");
}

TEST_F(CapabilityTableTest, SetRejectsOtherItemTypesAndShortContainers) {
    const TW_UINT32 memory32 = TWSX_MEMORY;
    // XFERMECH takes only UINT16 items; the right value under TWTY_UINT32 is refused.
    EXPECT_EQ(set(ICAP_XFERMECH, TWTY_UINT32, &memory32, 4), TWRC_FAILURE);
    EXPECT_EQ(conditionCode, TWCC_BADVALUE);

    // A container that ends inside its value: refused without reading past the block.
    void* shortBlock = memory.Allocate(3);
    // Three bytes: the FIX32 item type and one byte of a four-byte value.
    const TW_UINT16 fix = TWTY_FIX32;
    std::memcpy(memory.block(shortBlock).data(), &fix, 2);
    capability = {ICAP_BRIGHTNESS, TWON_ONEVALUE, shortBlock};
    EXPECT_EQ(table.Handle(MSG_SET, capability, memory, conditionCode, false), TWRC_FAILURE);
    EXPECT_EQ(conditionCode, TWCC_BADVALUE);

    capability = {ICAP_BRIGHTNESS, TWON_ONEVALUE, nullptr};
    // A one-value with no block at all is refused the same way.
    EXPECT_EQ(table.Handle(MSG_SET, capability, memory, conditionCode, false), TWRC_FAILURE);
    EXPECT_EQ(conditionCode, TWCC_BADVALUE);
}

// Little-endian bytes of a container, written as the application lays it out.
struct Bytes {
    // Appends each value's own bytes, as laid out in memory, and returns *this so calls chain.
    std::vector<std::uint8_t> data;
    template <typename T>
    Bytes& add(T value) {
        const auto* p = reinterpret_cast<const std::uint8_t*>(&value);
        data.insert(data.end(), p, p + sizeof(T));
        return *this;
    }
    Bytes& fix(float value) { return add(ToFix32(value)); }
};

// Enumeration header: item type, count, current index, default index; the caller appends the items
// after it.
Bytes enumeration(TW_UINT16 type, TW_UINT32 count, TW_UINT32 current, TW_UINT32 defaultIndex) {
    return Bytes().add(type).add(count).add(current).add(defaultIndex);
}
// Range: FIX32 item type, then min, max, step, default and current as TW_FIX32.
Bytes range(float min, float max, float step, float defaultValue, float current) {
    return Bytes().add(TWTY_FIX32).fix(min).fix(max).fix(step).fix(defaultValue).fix(current);
}

// Every container is read as what it is, checked against its type and the capability's values; a
// refusal is TWCC_BADVALUE and leaves the current value.
TEST_F(CapabilityTableTest, SetReadsEveryContainerAsItsType) {
    const TW_UINT16 U16 = TWTY_UINT16;
    struct Case {
        const char* what;
        TW_UINT16 cap, conType;
        Bytes bytes;
        float current;  // after the call; a refusal keeps the value set before (XFERMECH 1, THRESHOLD 100)
        bool accepted;
    };
    // A set range is accepted when it lies within the capability's own and its current value is on
    // it: min 10, step 10, current 15 is 5 off a step and refused; an array for XFERMECH is
    // refused as a container it doesn't take.
    const Case cases[] = {
        {"enumeration {2}", ICAP_XFERMECH, TWON_ENUMERATION, enumeration(U16, 1, 0, 0).add<TW_UINT16>(2), 2, true},
        {"enumeration current index 1", ICAP_XFERMECH, TWON_ENUMERATION,
         enumeration(U16, 2, 1, 0).add<TW_UINT16>(0).add<TW_UINT16>(2), 2, true},
        {"enumeration of no items", ICAP_XFERMECH, TWON_ENUMERATION, enumeration(U16, 0, 0, 0), 1, false},
        {"current index out of range", ICAP_XFERMECH, TWON_ENUMERATION, enumeration(U16, 1, 1, 0).add<TW_UINT16>(2), 1, false},
        {"default index out of range", ICAP_XFERMECH, TWON_ENUMERATION, enumeration(U16, 1, 0, 5).add<TW_UINT16>(2), 1, false},
        {"an item not allowed", ICAP_XFERMECH, TWON_ENUMERATION,
         enumeration(U16, 2, 0, 0).add<TW_UINT16>(2).add<TW_UINT16>(7), 1, false},
        {"more items than the block holds", ICAP_XFERMECH, TWON_ENUMERATION,
         enumeration(U16, 1000000, 0, 0).add<TW_UINT16>(2), 1, false},
        {"enumeration of another type", ICAP_XFERMECH, TWON_ENUMERATION, enumeration(TWTY_UINT32, 1, 0, 0).add<TW_UINT32>(2), 1, false},
        {"array {1}", ICAP_XFERMECH, TWON_ARRAY, Bytes().add(U16).add<TW_UINT32>(1).add<TW_UINT16>(1), 1, false},
        {"unknown container", ICAP_XFERMECH, 0x99, Bytes().add(U16).add<TW_UINT32>(2), 1, false},
        {"range for an enumeration", ICAP_XFERMECH, TWON_RANGE,
         Bytes().add(U16).add<TW_UINT32>(0).add<TW_UINT32>(2).add<TW_UINT32>(1).add<TW_UINT32>(0).add<TW_UINT32>(2), 1, false},
        {"range inside the allowed one", ICAP_THRESHOLD, TWON_RANGE, range(10, 200, 1, 128, 150), 150, true},
        {"range of the whole", ICAP_THRESHOLD, TWON_RANGE, range(0, 255, 1, 128, 128), 128, true},
        {"minimum above maximum", ICAP_THRESHOLD, TWON_RANGE, range(200, 10, 1, 128, 150), 100, false},
        {"current outside the range", ICAP_THRESHOLD, TWON_RANGE, range(10, 200, 1, 128, 201), 100, false},
        {"current off the range's step", ICAP_THRESHOLD, TWON_RANGE, range(10, 200, 10, 10, 15), 100, false},
        {"range beyond the allowed one", ICAP_THRESHOLD, TWON_RANGE, range(0, 300, 1, 128, 150), 100, false},
        {"short range", ICAP_THRESHOLD, TWON_RANGE, Bytes().add(TWTY_FIX32).fix(0).fix(255), 100, false},
        {"enumeration for a range", ICAP_THRESHOLD, TWON_ENUMERATION, enumeration(TWTY_FIX32, 1, 0, 0).fix(150), 100, false},
    };
    for (const Case& c : cases) {
        // Both capabilities are reset before every case, so a refusal is checked against a known
        // value, not the previous case's result.
        ASSERT_EQ(setUint16(ICAP_XFERMECH, 1), TWRC_SUCCESS);
        ASSERT_EQ(setFix32(ICAP_THRESHOLD, 100), TWRC_SUCCESS);
        // The block is sized to the case's bytes exactly, so a count claiming more items than it
        // holds, such as 1000000, would send a reader past its end.
        void* block = memory.Allocate(c.bytes.data.size());
        std::copy(c.bytes.data.begin(), c.bytes.data.end(), memory.block(block).begin());
        capability = {c.cap, c.conType, block};
        EXPECT_EQ(table.Handle(MSG_SET, capability, memory, conditionCode, false), c.accepted ? TWRC_SUCCESS : TWRC_FAILURE)
            << c.what;
        EXPECT_EQ(conditionCode, c.accepted ? TWCC_SUCCESS : TWCC_BADVALUE) << c.what;
        ASSERT_EQ(request(MSG_GETCURRENT, c.cap), TWRC_SUCCESS);
        // Threshold's current value is a FIX32, transfer mechanism's a UINT16, both at offset 2.
        const float current =
            c.cap == ICAP_THRESHOLD ? FromFix32(at<TW_FIX32>(container, 2)) : static_cast<float>(at<TW_UINT16>(container, 2));
        EXPECT_FLOAT_EQ(current, c.current) << c.what;
    }
}

TEST_F(CapabilityTableTest, OneValuesOfEveryItemType) {
    ASSERT_EQ(request(MSG_GET, CAP_XFERCOUNT), TWRC_SUCCESS);
    EXPECT_EQ(at<TW_UINT16>(container, 0), TWTY_INT16);
    EXPECT_EQ(at<TW_UINT32>(container, 2), 0xFFFFu);  // -1, zero-extended

    ASSERT_EQ(request(MSG_GET, ICAP_PHYSICALWIDTH), TWRC_SUCCESS);
    // PHYSICALWIDTH is 8.5 as FIX32: whole 8 at offset 2, fraction 32768 at offset 4.
    EXPECT_EQ(at<TW_INT16>(container, 2), 8);
    EXPECT_EQ(at<TW_UINT16>(container, 4), 32768);

    ASSERT_EQ(request(MSG_GETDEFAULT, ICAP_FRAMES), TWRC_SUCCESS);
    ASSERT_EQ(container.size(), 16u + 6);
    // A TW_FRAME holds four TW_FIX32, Left, Top, Right and Bottom, 16 bytes in all, read from
    // offset 2.
    const TW_FRAME frame = at<TW_FRAME>(container, 2);
    EXPECT_EQ(Unpacked(frame.Right.Whole), 8);
    EXPECT_EQ(Unpacked(frame.Right.Frac), 32768);
    EXPECT_EQ(Unpacked(frame.Bottom.Whole), 11);

    // The frame set back as it was read is the one allowed value.
    capability = {ICAP_FRAMES, TWON_ONEVALUE, capability.hContainer};
    EXPECT_EQ(table.Handle(MSG_SET, capability, memory, conditionCode, false), TWRC_SUCCESS);
}

TEST_F(CapabilityTableTest, AllocationFailureIsLowMemory) {
    memory.failAllocation = true;
    // GET and QUERYSUPPORT both need a new container, so with allocation failing each answers
    // TWCC_LOWMEMORY and leaves no handle.
    EXPECT_EQ(request(MSG_GET, ICAP_XFERMECH), TWRC_FAILURE);
    EXPECT_EQ(conditionCode, TWCC_LOWMEMORY);
    EXPECT_EQ(Unpacked(capability.hContainer), nullptr);
    EXPECT_EQ(request(MSG_QUERYSUPPORT, ICAP_XFERMECH), TWRC_FAILURE);
    EXPECT_EQ(conditionCode, TWCC_LOWMEMORY);
}

}  // namespace
}  // namespace ostrel::twain
