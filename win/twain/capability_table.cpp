#include "twain/capability_table.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <string_view>

namespace ostrel::twain {

TW_FIX32 ToFix32(float value) {
    // Single precision on purpose: that is how the values have always been reported (-1000 as -1000.0,
    // not as -1000 + 1/65536 - 1).
    const float scaled = value * 65536.0f + 0.5f;
    const auto fixed = static_cast<std::int32_t>(std::trunc(scaled));
    TW_FIX32 result;
    result.Whole = static_cast<TW_INT16>(fixed >> 16);
    result.Frac = static_cast<TW_UINT16>(fixed & 0xFFFF);
    return result;
}

float FromFix32(TW_FIX32 value) { return static_cast<float>(value.Whole) + static_cast<float>(value.Frac) / 65536.0f; }

std::size_t ItemSize(TW_UINT16 itemType) {
    switch (itemType) {
    case TWTY_INT8:
    case TWTY_UINT8: return 1;
    case TWTY_INT16:
    case TWTY_UINT16:
    case TWTY_BOOL: return 2;
    case TWTY_INT32:
    case TWTY_UINT32:
    case TWTY_FIX32: return 4;
    case TWTY_FRAME: return 16;
    case TWTY_STR32: return 34;
    default: return 4;
    }
}

namespace {

constexpr std::uint32_t kAll = 0x1F;
constexpr std::uint32_t kRead = kAllowGet | kAllowGetCurrent | kAllowGetDefault;

// One number in its stored form, appended to `out`.
void appendNumber(std::vector<std::uint8_t>& out, TW_UINT16 type, double number) {
    std::uint8_t bytes[4] = {};
    switch (type) {
    case TWTY_INT8:
    case TWTY_UINT8: bytes[0] = static_cast<std::uint8_t>(static_cast<std::int32_t>(number)); break;
    case TWTY_INT16:
    case TWTY_UINT16:
    case TWTY_BOOL: {
        const auto v = static_cast<std::uint16_t>(static_cast<std::int32_t>(number));
        std::memcpy(bytes, &v, 2);
        break;
    }
    case TWTY_FIX32:
    case TWTY_FRAME: {
        const auto v = static_cast<float>(number);
        std::memcpy(bytes, &v, 4);
        break;
    }
    default: {
        const auto v = static_cast<std::uint32_t>(static_cast<std::int64_t>(number));
        std::memcpy(bytes, &v, 4);
        break;
    }
    }
    const std::size_t size = (type == TWTY_FRAME) ? 4 : ItemSize(type);
    out.insert(out.end(), bytes, bytes + size);
}

std::vector<std::uint8_t> numbers(TW_UINT16 type, std::initializer_list<double> values) {
    std::vector<std::uint8_t> out;
    for (double v : values) appendNumber(out, type, v);
    return out;
}

std::vector<std::uint8_t> strings(std::initializer_list<std::string_view> values) {
    std::vector<std::uint8_t> out;
    for (std::string_view v : values) {
        std::uint8_t field[34] = {};
        std::memcpy(field, v.data(), std::min<std::size_t>(v.size(), 32));
        out.insert(out.end(), field, field + sizeof(field));
    }
    return out;
}

CCapEntry entry(TW_UINT16 id, TW_UINT16 type, TW_UINT16 query, TW_UINT16 value, std::uint32_t allowed,
                std::vector<std::uint8_t> allowedValues, std::vector<std::uint8_t> defaultValues,
                std::vector<std::uint8_t> currentValues) {
    CCapEntry e;
    e.capability = id;
    e.itemType = type;
    e.queryContainer = query;
    e.valueContainer = value;
    e.allowed = allowed;
    e.allowedValues = std::move(allowedValues);
    e.defaultValues = std::move(defaultValues);
    e.currentValues = std::move(currentValues);
    return e;
}

// An entry whose default and current values are the same numbers.
CCapEntry numeric(TW_UINT16 id, TW_UINT16 type, TW_UINT16 query, std::uint32_t allowed,
                  std::initializer_list<double> allowedValues, std::initializer_list<double> value) {
    return entry(id, type, query, TWON_ONEVALUE, allowed, numbers(type, allowedValues), numbers(type, value),
                 numbers(type, value));
}

// Writes one stored item as the container carries it (FIX32 and FRAME as TW_FIX32 numbers).
void writeItem(std::uint8_t* out, TW_UINT16 type, const std::uint8_t* stored) {
    if (type == TWTY_FIX32 || type == TWTY_FRAME) {
        const std::size_t count = type == TWTY_FRAME ? 4 : 1;
        for (std::size_t i = 0; i < count; ++i) {
            float value;
            std::memcpy(&value, stored + 4 * i, 4);
            const TW_FIX32 fixed = ToFix32(value);
            std::memcpy(out + 4 * i, &fixed, 4);
        }
        return;
    }
    std::memcpy(out, stored, ItemSize(type));
}

// The position of the first allowed item equal to `value` over the item size; the item count when none.
std::uint32_t positionOf(const CCapEntry& e, const std::uint8_t* value) {
    const std::size_t size = ItemSize(e.itemType);
    const std::size_t count = e.allowedCount();
    for (std::size_t i = 0; i < count; ++i)
        if (std::memcmp(e.allowedValues.data() + i * size, value, size) == 0) return static_cast<std::uint32_t>(i);
    return static_cast<std::uint32_t>(count);
}

template <typename T>
void put(std::uint8_t* at, T value) {
    std::memcpy(at, &value, sizeof(value));
}

}  // namespace

CCapabilityTable::CCapabilityTable() {
    const std::initializer_list<double> supported = {
        0x1005, 0x111F, 0x0103, 0x1120, 0x0100, 0x1111, 0x1112, 0x1130, 0x1131, 0x0102, 0x100F, 0x1007,
        0x1003, 0x1100, 0x1101, 0x1103, 0x110A, 0x1110, 0x1113, 0x112B, 0x0101, 0x112C, 0x111C, 0x1109,
        0x1123, 0x1114, 0x111A, 0x1116, 0x1117, 0x0001, 0x110C, 0x112D, 0x100B, 0x100E, 0x1122};
    const std::initializer_list<double> xferCounts = {-1, 1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12,
                                                      13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25};
    constexpr TW_UINT16 E = TWON_ENUMERATION, O = TWON_ONEVALUE, R = TWON_RANGE, A = TWON_ARRAY;
    constexpr TW_UINT16 U16 = TWTY_UINT16, FIX = TWTY_FIX32, BOOL = TWTY_BOOL;
    // clang-format off
    const CCapEntry table[kUsed] = {
        entry(CAP_SUPPORTEDCAPS, U16, A, A, kRead, numbers(U16, supported), numbers(U16, supported), numbers(U16, supported)),
        numeric(ICAP_PIXELFLAVOR,        U16,  E, kAll,  {0, 1},          {0}),
        numeric(ICAP_XFERMECH,           U16,  E, kAll,  {0, 1, 2},       {0}),
        numeric(ICAP_PLANARCHUNKY,       U16,  E, kRead, {0},             {0}),
        numeric(ICAP_COMPRESSION,        U16,  E, kAll,  {0},             {0}),
        numeric(ICAP_MINIMUMWIDTH,       FIX,  O, kRead, {1.0},           {1.0}),
        numeric(ICAP_MINIMUMHEIGHT,      FIX,  O, kRead, {1.0},           {1.0}),
        numeric(ICAP_PHYSICALWIDTH,      FIX,  O, kRead, {8.5},           {8.5}),
        numeric(ICAP_PHYSICALHEIGHT,     FIX,  O, kRead, {11.0},          {11.0}),
        numeric(ICAP_UNITS,              U16,  E, kAll,  {0, 1, 5},       {0}),
        numeric(CAP_DEVICEONLINE,        BOOL, O, kRead, {1, 0},          {1}),
        numeric(CAP_AUTOFEED,            BOOL, O, kRead, {1, 0},          {0}),
        numeric(CAP_FEEDERLOADED,        BOOL, O, kRead, {0, 1},          {0}),
        numeric(ICAP_AUTOBRIGHT,         BOOL, O, kAll,  {1, 0},          {0}),
        numeric(ICAP_BRIGHTNESS,         FIX,  R, kAll,  {-1000, 1000, 1000}, {0}),
        numeric(ICAP_CONTRAST,           FIX,  R, kAll,  {-1000, 1000, 1000}, {0}),
        numeric(ICAP_HIGHLIGHT,          FIX,  R, kAll,  {0, 255, 1},     {128}),
        numeric(ICAP_ORIENTATION,        U16,  E, kAll,  {0},             {0}),
        numeric(ICAP_SHADOW,             FIX,  R, kAll,  {0, 255, 1},     {128}),
        numeric(kBitDepthSlotId,         U16,  E, kAll,  {24},            {24}),
        numeric(ICAP_PIXELTYPE,          U16,  E, kAll,  {2, 2},          {2}),
        numeric(ICAP_BITDEPTHREDUCTION,  U16,  E, kAll,  {0, 1, 3},       {0}),
        numeric(ICAP_BITORDER,           U16,  E, kRead, {1, 0},          {1}),
        numeric(ICAP_THRESHOLD,          FIX,  R, kAll,  {0, 255, 1},     {128}),
        entry(ICAP_HALFTONES, TWTY_STR32, E, O, kAll, strings({"FLOYD/STEINBURG", "ORDERED"}),
              strings({"FLOYD/STEINBURG"}), strings({"FLOYD/STEINBURG"})),
        numeric(ICAP_FRAMES,             TWTY_FRAME, O, kAll, {0, 0, 8.5, 11}, {0, 0, 8.5, 11}),
        numeric(ICAP_MAXFRAMES,          U16,  O, kRead, {1},             {1}),
        numeric(ICAP_XNATIVERESOLUTION,  FIX,  O, kRead, {100.0},         {100.0}),
        numeric(ICAP_YNATIVERESOLUTION,  FIX,  O, kRead, {100.0},         {100.0}),
        numeric(CAP_XFERCOUNT,           TWTY_INT16, O, kAll, xferCounts, {-1}),
        numeric(ICAP_IMAGEFILEFORMAT,    U16,  E, kAll,  {2},             {2}),
        numeric(ICAP_UNDEFINEDIMAGESIZE, BOOL, O, kAll,  {0, 1},          {0}),
        numeric(CAP_INDICATORS,          BOOL, O, kAll,  {1, 0},          {1}),
        numeric(CAP_UICONTROLLABLE,      BOOL, O, kRead, {1, 0},          {1}),
        numeric(ICAP_SUPPORTEDSIZES,     U16,  E, kAll,  {3},             {3}),
    };
    // clang-format on
    std::copy(std::begin(table), std::end(table), entries_.begin());
}

CCapEntry* CCapabilityTable::find(TW_UINT16 capability) {
    if (capability == ICAP_BITDEPTH) capability = kBitDepthSlotId;
    for (CCapEntry& e : entries_)
        if (e.capability != 0 && e.capability == capability) return &e;
    return nullptr;
}

const CCapEntry* CCapabilityTable::Find(TW_UINT16 capability) const {
    return const_cast<CCapabilityTable*>(this)->find(capability);
}

TW_UINT16 CCapabilityTable::Handle(TW_UINT16 message, TW_CAPABILITY& capability, MemoryBlocks& memory,
                                   TW_UINT16& conditionCode, bool oldProtocol) {
    switch (message) {
    case MSG_GET:
    case MSG_GETCURRENT:
    case MSG_GETDEFAULT:
    case MSG_SET:
    case MSG_RESET:
    case MSG_QUERYSUPPORT: break;
    default:
        // Not a capability operation at all (MSG_GETFIRST, anything else): the triplet is unknown.
        conditionCode = TWCC_BADPROTOCOL;
        return TWRC_FAILURE;
    }
    conditionCode = TWCC_CAPUNSUPPORTED;
    CCapEntry* e = find(capability.Cap);
    if (!e) return TWRC_FAILURE;

    TW_UINT16 result = TWRC_SUCCESS;
    auto allowedOr = [&](std::uint32_t bit, auto&& action) {
        if (!(e->allowed & bit)) {
            conditionCode = TWCC_CAPBADOPERATION;
            return static_cast<TW_UINT16>(TWRC_FAILURE);
        }
        return static_cast<TW_UINT16>(action());
    };
    switch (message) {
    case MSG_GET:
        result = allowedOr(kAllowGet, [&] {
            // The camera has no feeder: whatever was set, it is never loaded.
            if (e->capability == CAP_FEEDERLOADED) std::fill(e->currentValues.begin(), e->currentValues.end(), 0);
            // An array lists the allowed items; the other containers take what they need from the entry.
            const auto& items = e->queryContainer == TWON_ARRAY ? e->allowedValues : e->currentValues;
            return answer(*e, e->queryContainer, items, capability, memory, conditionCode);
        });
        break;
    case MSG_GETCURRENT:
        result = allowedOr(kAllowGetCurrent, [&] {
            return answer(*e, e->valueContainer, e->currentValues, capability, memory, conditionCode);
        });
        break;
    case MSG_GETDEFAULT:
        result = allowedOr(kAllowGetDefault, [&] {
            return answer(*e, e->valueContainer, e->defaultValues, capability, memory, conditionCode);
        });
        break;
    case MSG_SET:
        result = allowedOr(kAllowSet, [&] { return set(*e, capability, memory, conditionCode); });
        break;
    case MSG_RESET:
        result = allowedOr(kAllowReset, [&] {
            std::fill(e->currentValues.begin(), e->currentValues.end(), 0);
            const std::size_t bytes = std::min(e->currentValues.size(), e->defaultValues.size());
            std::copy_n(e->defaultValues.begin(), bytes, e->currentValues.begin());
            return answer(*e, e->valueContainer, e->defaultValues, capability, memory, conditionCode);
        });
        break;
    case MSG_QUERYSUPPORT: {
        // Not subject to the allowed bits: it is how the application learns them.
        void* block = memory.Allocate(sizeof(TW_ONEVALUE) + 4);
        capability.ConType = TWON_ONEVALUE;
        capability.hContainer = block;
        auto* data = block ? static_cast<std::uint8_t*>(memory.Lock(block)) : nullptr;
        if (!data) {
            conditionCode = TWCC_LOWMEMORY;
            result = TWRC_FAILURE;
            break;
        }
        put<TW_UINT16>(data, TWTY_UINT32);
        put<TW_UINT32>(data + 2, e->allowed);
        memory.Unlock(block);
        conditionCode = TWCC_SUCCESS;
        break;
    }
    default: break;
    }
    if (oldProtocol && conditionCode > TWCC_BADDEST) conditionCode = TWCC_BADCAP;
    return result;
}

TW_UINT16 CCapabilityTable::answer(const CCapEntry& e, TW_UINT16 container, const std::vector<std::uint8_t>& values,
                                   TW_CAPABILITY& capability, MemoryBlocks& memory, TW_UINT16& conditionCode) const {
    const std::size_t size = ItemSize(e.itemType);
    std::size_t blockSize = 0;
    switch (container) {
    case TWON_ARRAY: blockSize = size * (values.size() / size) + 7; break;
    case TWON_ENUMERATION: blockSize = size * e.allowedCount() + 15; break;
    case TWON_RANGE: blockSize = sizeof(TW_RANGE); break;
    default: blockSize = size + 6; break;
    }
    void* block = memory.Allocate(blockSize);
    capability.ConType = container;
    capability.hContainer = block;
    auto* data = block ? static_cast<std::uint8_t*>(memory.Lock(block)) : nullptr;
    if (!data) {
        conditionCode = TWCC_LOWMEMORY;
        return TWRC_FAILURE;
    }
    put<TW_UINT16>(data, e.itemType);
    switch (container) {
    case TWON_ARRAY: {
        const std::size_t count = values.size() / size;
        put<TW_UINT32>(data + 2, static_cast<TW_UINT32>(count));
        for (std::size_t i = 0; i < count; ++i) writeItem(data + 6 + i * size, e.itemType, values.data() + i * size);
        break;
    }
    case TWON_ENUMERATION: {
        const std::size_t count = e.allowedCount();
        put<TW_UINT32>(data + 2, static_cast<TW_UINT32>(count));
        put<TW_UINT32>(data + 6, positionOf(e, e.currentValues.data()));
        put<TW_UINT32>(data + 10, positionOf(e, e.defaultValues.data()));
        for (std::size_t i = 0; i < count; ++i)
            writeItem(data + 14 + i * size, e.itemType, e.allowedValues.data() + i * size);
        break;
    }
    case TWON_RANGE:
        writeItem(data + 2, e.itemType, e.allowedValues.data());
        writeItem(data + 6, e.itemType, e.allowedValues.data() + size);
        writeItem(data + 10, e.itemType, e.allowedValues.data() + 2 * size);
        writeItem(data + 14, e.itemType, e.defaultValues.data());
        writeItem(data + 18, e.itemType, e.currentValues.data());
        break;
    default:
        if (values.size() >= size) writeItem(data + 2, e.itemType, values.data());
        break;
    }
    memory.Unlock(block);
    conditionCode = TWCC_SUCCESS;
    return TWRC_SUCCESS;
}

namespace {

// An application's container as read for MSG_SET: its items converted to the stored form.
struct Received {
    std::vector<std::uint8_t> items;  // ItemSize bytes each
    std::size_t current = 0;  // the item that becomes the current value
    // A range's own ends and step, in stored floats: min, max, step.
    double rangeMin = 0, rangeMax = 0, rangeStep = 0;
};

// The bytes one item takes inside a container (a one-value, an enumeration's list); the stored form
// differs only for TW_FIX32 and TW_FRAME, which are converted, and strings, which are cut and padded.
std::size_t wireSize(TW_UINT16 type) { return type == TWTY_FRAME ? 16 : ItemSize(type); }

// Reads one item at `item` (with `room` bytes left in the block) into its stored form; false when it
// does not fit.
bool readItem(TW_UINT16 type, const std::uint8_t* item, std::size_t room, std::uint8_t* stored) {
    std::memset(stored, 0, ItemSize(type));
    if (type == TWTY_STR32) {
        // A string may end early in its block; more than 32 characters is cut as the container defines.
        const std::size_t limit = std::min<std::size_t>(32, room);
        if (limit == 0) return false;
        for (std::size_t i = 0; i < limit && item[i] != 0; ++i) stored[i] = item[i];
        return true;
    }
    if (room < wireSize(type)) return false;
    if (type == TWTY_FIX32 || type == TWTY_FRAME) {
        const std::size_t count = type == TWTY_FRAME ? 4 : 1;
        for (std::size_t i = 0; i < count; ++i) {
            TW_FIX32 fixed;
            std::memcpy(&fixed, item + 4 * i, 4);
            const float number = FromFix32(fixed);
            std::memcpy(stored + 4 * i, &number, 4);
        }
        return true;
    }
    std::memcpy(stored, item, ItemSize(type));
    return true;
}

// A stored number of a range capability as a double.
double numberOf(TW_UINT16 type, const std::uint8_t* stored) {
    switch (type) {
    case TWTY_FIX32: {
        float v;
        std::memcpy(&v, stored, 4);
        return v;
    }
    case TWTY_INT8: return static_cast<std::int8_t>(stored[0]);
    case TWTY_UINT8: return stored[0];
    case TWTY_INT16: {
        std::int16_t v;
        std::memcpy(&v, stored, 2);
        return v;
    }
    case TWTY_UINT16:
    case TWTY_BOOL: {
        std::uint16_t v;
        std::memcpy(&v, stored, 2);
        return v;
    }
    case TWTY_INT32: {
        std::int32_t v;
        std::memcpy(&v, stored, 4);
        return v;
    }
    default: {
        std::uint32_t v;
        std::memcpy(&v, stored, 4);
        return v;
    }
    }
}

// Whether `number` lies on the steps from `low` to `high`. TW_FIX32 carries 1/65536 steps, so a value
// read from one may stray from the exact multiple by that much.
bool onSteps(double number, double low, double high, double step) {
    constexpr double kSlack = 1.0 / 32768;
    if (number < low - kSlack || number > high + kSlack) return false;
    if (step <= 0) return std::abs(number - low) <= kSlack || std::abs(number - high) <= kSlack;
    const double steps = (number - low) / step;
    return std::abs(steps - std::round(steps)) * step <= kSlack;
}

// Reads the container of a MSG_SET; false when it is malformed for its type: an item type other than
// the capability's, a count of 0, an index outside the list, a range whose minimum exceeds its maximum
// or whose current value lies outside it, or a block too short for what it claims to hold.
bool readContainer(TW_UINT16 conType, TW_UINT16 type, const std::uint8_t* data, std::size_t available,
                   Received& out) {
    const std::size_t size = ItemSize(type);
    auto u32 = [&](std::size_t offset) {
        TW_UINT32 v;
        std::memcpy(&v, data + offset, 4);
        return v;
    };
    TW_UINT16 itemType = 0;
    if (available < 2) return false;
    std::memcpy(&itemType, data, 2);
    if (itemType != type) return false;
    switch (conType) {
    case TWON_ONEVALUE:
        out.items.assign(size, 0);
        return readItem(type, data + 2, available - 2, out.items.data());
    case TWON_ENUMERATION: {
        if (available < 14) return false;
        const TW_UINT32 count = u32(2), current = u32(6), defaultIndex = u32(10);
        if (count == 0 || current >= count || defaultIndex >= count) return false;
        const std::size_t item = wireSize(type);
        if (count > (available - 14) / item) return false;
        out.items.assign(size * count, 0);
        for (std::size_t i = 0; i < count; ++i)
            if (!readItem(type, data + 14 + i * item, item, out.items.data() + i * size)) return false;
        out.current = current;
        return true;
    }
    case TWON_RANGE: {
        // Five 32-bit fields; a type smaller than that sits in the low bytes of each.
        if (available < sizeof(TW_RANGE) || type == TWTY_FRAME || type == TWTY_STR32) return false;
        std::uint8_t fields[5][34];
        for (int i = 0; i < 5; ++i)
            if (!readItem(type, data + 2 + 4 * i, 4, fields[i])) return false;
        out.rangeMin = numberOf(type, fields[0]);
        out.rangeMax = numberOf(type, fields[1]);
        out.rangeStep = numberOf(type, fields[2]);
        const double current = numberOf(type, fields[4]);
        if (out.rangeMin > out.rangeMax || out.rangeStep < 0) return false;
        if (!onSteps(current, out.rangeMin, out.rangeMax, out.rangeStep)) return false;
        out.items.assign(fields[4], fields[4] + size);
        return true;
    }
    default: return false;
    }
}

// Whether the capability allows a value (in stored form): one of its listed items, or a number on the
// steps of its range.
bool allows(const CCapEntry& e, const std::uint8_t* value) {
    if (e.queryContainer != TWON_RANGE) return positionOf(e, value) < e.allowedCount();
    const std::size_t size = ItemSize(e.itemType);
    const std::uint8_t* limits = e.allowedValues.data();
    return onSteps(numberOf(e.itemType, value), numberOf(e.itemType, limits), numberOf(e.itemType, limits + size),
                   numberOf(e.itemType, limits + 2 * size));
}

}  // namespace

TW_UINT16 CCapabilityTable::set(CCapEntry& e, const TW_CAPABILITY& capability, MemoryBlocks& memory,
                                TW_UINT16& conditionCode) {
    conditionCode = TWCC_BADVALUE;
    // A one-value always; otherwise only the container the capability itself is listed in (an
    // enumeration of choices, a range of numbers). An array holds no single value to set.
    const TW_UINT16 conType = capability.ConType;
    if (conType != TWON_ONEVALUE && conType != e.queryContainer) return TWRC_FAILURE;
    if (conType != TWON_ONEVALUE && conType != TWON_ENUMERATION && conType != TWON_RANGE) return TWRC_FAILURE;
    void* block = capability.hContainer;
    auto* data = block ? static_cast<const std::uint8_t*>(memory.Lock(block)) : nullptr;
    if (!data) return TWRC_FAILURE;
    // Read nothing beyond the application's block: a short container is a bad value, not a crash.
    Received received;
    const bool readable = readContainer(conType, e.itemType, data, memory.Size(block), received);
    memory.Unlock(block);
    if (!readable) return TWRC_FAILURE;

    const std::size_t size = ItemSize(e.itemType);
    // Every value the application names must be one the capability allows: an enumeration's whole list
    // and a range's ends as well as its current value.
    for (std::size_t i = 0; i < received.items.size() / size; ++i)
        if (!allows(e, received.items.data() + i * size)) return TWRC_FAILURE;
    if (conType == TWON_RANGE) {
        const std::vector<std::uint8_t> ends = numbers(e.itemType, {received.rangeMin, received.rangeMax});
        if (!allows(e, ends.data()) || !allows(e, ends.data() + size)) return TWRC_FAILURE;
    }
    if (e.currentValues.size() >= size)
        std::memcpy(e.currentValues.data(), received.items.data() + received.current * size, size);
    conditionCode = TWCC_SUCCESS;
    return TWRC_SUCCESS;
}

void CCapabilityTable::SetDeviceOnline(bool online) {
    if (CCapEntry* e = find(CAP_DEVICEONLINE)) {
        const TW_UINT16 value = online ? 1 : 0;
        std::memcpy(e->currentValues.data(), &value, 2);
    }
}

}  // namespace ostrel::twain
