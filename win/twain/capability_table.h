// CCapabilityTable: the data source's answers to DG_CONTROL / DAT_CAPABILITY. A fixed table of 35
// capabilities; values the application sets are stored and reported back but change nothing about the
// images, which are always 24-bit RGB of the camera's size.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "twain/memory_blocks.h"
#include "twain/twain_types.h"

namespace ostrel::twain {

// Stored numbers become TW_FIX32 as trunc(x * 65536 + 0.5) in single precision.
TW_FIX32 ToFix32(float value);
float FromFix32(TW_FIX32 value);

// The allowed-message bits (the TWQC_ meanings).
inline constexpr std::uint32_t kAllowGet = 0x01;
inline constexpr std::uint32_t kAllowSet = 0x02;
inline constexpr std::uint32_t kAllowGetDefault = 0x04;
inline constexpr std::uint32_t kAllowGetCurrent = 0x08;
inline constexpr std::uint32_t kAllowReset = 0x10;

// The bytes one stored item takes (FIX32 as a float, FRAME as four, STR32 as 34 zero-padded bytes).
std::size_t ItemSize(TW_UINT16 itemType);

struct CCapEntry {
    TW_UINT16 capability = 0;  // 0 in an empty slot
    TW_UINT16 itemType = 0;
    TW_UINT16 queryContainer = 0;  // answered to MSG_GET
    TW_UINT16 valueContainer = 0;  // answered to MSG_GETCURRENT, MSG_GETDEFAULT, MSG_RESET
    std::uint32_t allowed = 0;
    // Stored items, ItemSize(itemType) bytes each; for a range the allowed items are minimum, maximum, step.
    std::vector<std::uint8_t> allowedValues, defaultValues, currentValues;
    std::size_t allowedCount() const { return allowedValues.size() / ItemSize(itemType); }
    std::size_t defaultCount() const { return defaultValues.size() / ItemSize(itemType); }
    std::size_t currentCount() const { return currentValues.size() / ItemSize(itemType); }
};

class CCapabilityTable {
public:
    CCapabilityTable();

    // Handles one request. `conditionCode` receives the outcome; `oldProtocol` is set for applications
    // of protocol 1.5 and older, whose capability condition codes above TWCC_BADDEST become TWCC_BADCAP.
    TW_UINT16 Handle(TW_UINT16 message, TW_CAPABILITY& capability, MemoryBlocks& memory, TW_UINT16& conditionCode,
                     bool oldProtocol);

    // CAP_DEVICEONLINE's current value: whether a camera is there to take pictures from.
    void SetDeviceOnline(bool online);

    // The entry of a capability (after the bit-depth mapping); null when the table has none.
    const CCapEntry* Find(TW_UINT16 capability) const;

    static constexpr std::size_t kSlots = 38;
    static constexpr std::size_t kUsed = 35;
    // ICAP_BITDEPTH's slot carries a private identifier; requests for either find it.
    static constexpr TW_UINT16 kBitDepthSlotId = 0x9002;

private:
    CCapEntry* find(TW_UINT16 capability);
    TW_UINT16 answer(const CCapEntry& entry, TW_UINT16 container, const std::vector<std::uint8_t>& values,
                     TW_CAPABILITY& capability, MemoryBlocks& memory, TW_UINT16& conditionCode) const;
    TW_UINT16 set(CCapEntry& entry, const TW_CAPABILITY& capability, MemoryBlocks& memory, TW_UINT16& conditionCode);

    std::array<CCapEntry, kSlots> entries_;
};

}  // namespace ostrel::twain
