// The identifier space of put/get/range, shared by the library and the Windows deliverables.
#pragma once

#include <cstdint>
#include <optional>

namespace ostrel::controls {

inline constexpr std::uint32_t kRes = 0x10000000;
inline constexpr std::uint32_t kCodec = 0x01000000;
inline constexpr std::uint32_t kFourccForm = 0x02000000;
inline constexpr std::uint32_t kWidthForm = 0x40000000;
inline constexpr std::uint32_t kHeightForm = 0x80000000;
inline constexpr std::uint32_t kPixFmt = 254;
inline constexpr std::uint32_t kNegative = 133;
inline constexpr std::uint32_t kNoWait = 134;
inline constexpr std::uint32_t kConjugate = 37;
inline constexpr std::uint32_t kReservedSwitch = 38;
inline constexpr std::uint32_t kReserved = 39;
// Read-only stream figures, outside every range of the identifier space (top byte 0x20).
inline constexpr std::uint32_t kLost = 0x20000000;
inline constexpr std::uint32_t kSkipped = 0x20000001;
// Read-only figures of the active or last recording.
inline constexpr std::uint32_t kRecorded = 0x20000010;
inline constexpr std::uint32_t kUnrecorded = 0x20000011;
inline constexpr std::uint32_t kRecordingResult = 0x20000012;

inline constexpr std::uint32_t kPrivacy = 18;
inline constexpr std::uint32_t kAeroiHeight = 10;
inline constexpr std::uint32_t kWbMode = 16;
inline constexpr std::uint32_t kVersion = 20;
inline constexpr std::uint32_t kFocusZone = 35;

// The forms whose lowest 8 bits index the codec or size list; selected by the top byte alone.
enum class IndexedForm { none, fourcc, width, height };

constexpr IndexedForm indexedForm(std::uint32_t id) {
    switch (id >> 24) {
        case 0x02: return IndexedForm::fourcc;
        case 0x40: return IndexedForm::width;
        case 0x80: return IndexedForm::height;
        default: return IndexedForm::none;
    }
}

constexpr std::uint32_t formIndex(std::uint32_t id) { return id & 0xFF; }

// Focus-module identifiers exist only on firmware with a module of at least that version.
constexpr bool gatedByAfVersion(std::uint32_t id, std::int64_t afVersion) {
    if (id >= 33 && id <= 36) return afVersion < 40;
    if (id == 51 || id == 52) return afVersion < 60;
    if (id >= 54 && id <= 64) return afVersion < 80;
    return false;
}

// UVC entities that carry the family's controls.
enum class Unit : std::uint8_t { cameraTerminal, processingUnit };

enum class Operation { put, get, range };

// A family setting carried on one standard UVC control.
struct StandardControl {
    std::uint32_t id;
    Unit unit;
    std::uint8_t selector;
    std::uint8_t length;  // bytes on the wire
    bool isSigned;
};

inline constexpr StandardControl kStandardControls[] = {
    {17, Unit::processingUnit, 0x02, 2, true},    // exposure time on brightness
    {28, Unit::cameraTerminal, 0x06, 2, false},   // red gain on focus absolute
    {29, Unit::processingUnit, 0x03, 2, false},   // green gain on contrast
    {30, Unit::processingUnit, 0x08, 2, false},   // blue gain on sharpness
    {14, Unit::cameraTerminal, 0x06, 2, false},   // shares focus absolute with 28
    {33, Unit::processingUnit, 0x01, 2, false},   // focus position on backlight compensation
    {36, Unit::processingUnit, 0x07, 2, false},   // focus-module value on saturation
    {132, Unit::processingUnit, 0x04, 2, false},  // gain
    {18, Unit::cameraTerminal, 0x11, 1, false},   // privacy: only put uses the control
};

// The standard control carrying id for this operation, or null when the id goes through the tunnel.
constexpr const StandardControl* standardControlFor(std::uint32_t id, Operation op) {
    if (id == kPrivacy && op != Operation::put) return nullptr;
    for (const auto& c : kStandardControls)
        if (c.id == id) return &c;
    return nullptr;
}

// The bits a put on the camera's route sends for val: its low 16 bits, or the low 8 bits for the
// one-byte privacy control. A value that neither the signed nor the unsigned reading of the field can
// hold (below -32768 or above 65535 for 16 bits, outside -128..255 for one byte) gives nullopt, and the
// put is refused: cutting it would send the camera another value than the caller asked for.
constexpr std::optional<std::uint32_t> cameraFieldValue(std::uint32_t id, std::int32_t val) {
    const StandardControl* c = standardControlFor(id, Operation::put);
    const int bits = c ? 8 * c->length : 16;
    const std::int64_t lowest = -(std::int64_t{1} << (bits - 1));
    const std::int64_t highest = (std::int64_t{1} << bits) - 1;
    if (val < lowest || val > highest) return std::nullopt;
    return static_cast<std::uint32_t>(val) & static_cast<std::uint32_t>(highest);
}

// Milliseconds to wait before a standard-control request; the camera needs them between requests.
constexpr int standardControlWaitMs(std::uint32_t id, Operation op) {
    if (id == 14 || (id == kPrivacy && op == Operation::put)) return 0;
    return op == Operation::get ? 5 : 2;
}

// Selectors of the register tunnel.
inline constexpr std::uint8_t kRollAbsolute = 0x0F;            // camera terminal: selects a register
inline constexpr std::uint8_t kZoomAbsolute = 0x0B;            // camera terminal: the register's value
inline constexpr std::uint8_t kHue = 0x06;                     // processing unit: register minimum
inline constexpr std::uint8_t kDigitalMultiplier = 0x0E;       // processing unit: register maximum
inline constexpr std::uint8_t kWhiteBalanceComponent = 0x0C;   // processing unit: register default
inline constexpr std::uint8_t kDigitalMultiplierLimit = 0x0F;  // processing unit: default fallback
inline constexpr int kTunnelWaitMs = 2;

// An identifier the routing sends to the camera selects its register through the tunnel's 16-bit roll
// field: one above 65535 would reach the register of its low 16 bits (0x10002 the horizontal flip), so
// no such identifier is a camera's.
constexpr bool cameraIdentifierFits(std::uint32_t id) { return id <= 0xFFFF; }

}  // namespace ostrel::controls
