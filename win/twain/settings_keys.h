// Names and value rules of the data source's registry settings, apart from the registry calls so they
// can be tested natively.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/wide_text.h"

namespace ostrel::twain {

using win::WChar;
using win::WString;
using win::WStringView;

// A wide literal of the WChar type (wchar_t on Windows, char16_t in the native tests).
#if defined(_WIN32)
#define OSTREL_WIDE(text) L##text
#else
#define OSTREL_WIDE(text) u##text
#endif

// The window and host values' key under HKEY_CURRENT_USER.
inline constexpr WStringView kWindowKey = OSTREL_WIDE("Software\\Ostrel\\Twain");
// Value names of a camera key.
inline constexpr WStringView kSizeValue = OSTREL_WIDE("Size");
inline constexpr WStringView kCodecValue = OSTREL_WIDE("Codec");
// Presence of the optional pages (window key).
inline constexpr WStringView kBitRatePageValue = OSTREL_WIDE("IDD_BPS");
inline constexpr WStringView kZoomFocusPageValue = OSTREL_WIDE("IDD_AFDM");
inline constexpr WStringView kFocusPageValue = OSTREL_WIDE("IDD_AF");

// "Software\Ostrel\Twain\<friendly name>".
WString CameraKey(WStringView friendlyName);
// "<page identifier>SHOW", the expanded state of a task-pane page ("IDD_WB" -> "IDD_WBSHOW").
WString ShowValueName(WStringView pageIdentifier);
// "BGR<host file name>".
WString BgrValueName(WStringView hostFileName);

// What a read value is worth. `type` and `size` as the registry reports them; nullopt when unusable.
inline constexpr std::uint32_t kRegDword = 4;  // REG_DWORD
std::optional<std::uint32_t> UsableDword(bool found, std::uint32_t type, std::uint32_t size, std::uint32_t value);
// A flag from a read value: the default when unusable, values above 1 count as 1.
bool FlagFromValue(std::optional<std::uint32_t> value, bool defaultValue);
// A camera value from a read value: -1 when unusable.
std::int32_t CameraValueFrom(std::optional<std::uint32_t> value);

// The BGR order flag's default for a host: 1 for "imagecounter.exe" (any case), else 0.
bool DefaultBgrOrder(WStringView hostFileName);

}  // namespace ostrel::twain
