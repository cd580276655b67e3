/*
 * Builds the registry key and value names and turns raw registry reads into flag and camera
 * values, without any Windows call.
 */
#include "twain/settings_keys.h"

namespace ostrel::twain {

namespace {

WString concat(WStringView first, WStringView second) {
    WString text(first);
    text.append(second);
    return text;
}

// ASCII letters only; every other character passes through unchanged, which is enough for an
// all-ASCII comparison target.
WChar lower(WChar c) { return c >= 'A' && c <= 'Z' ? WChar(c - 'A' + 'a') : c; }

}  // namespace

WString CameraKey(WStringView friendlyName) {
    return concat(concat(kWindowKey, OSTREL_WIDE("\\")), friendlyName);
}

WString ShowValueName(WStringView pageIdentifier) { return concat(pageIdentifier, OSTREL_WIDE("SHOW")); }

WString BgrValueName(WStringView hostFileName) { return concat(OSTREL_WIDE("BGR"), hostFileName); }

std::optional<std::uint32_t> UsableDword(bool found, std::uint32_t type, std::uint32_t size, std::uint32_t value) {
    if (!found || type != kRegDword || size != sizeof(std::uint32_t)) return std::nullopt;
    return value;
}

bool FlagFromValue(std::optional<std::uint32_t> value, bool defaultValue) {
    return value ? *value != 0 : defaultValue;
}

// A stored 0xFFFFFFFF also reads as -1, the same as an unusable value.
std::int32_t CameraValueFrom(std::optional<std::uint32_t> value) {
    return value ? static_cast<std::int32_t>(*value) : -1;
}

// Only the host name is lowered, so "ImageCounter.EXE" matches; a name of another length fails
// before any character is compared.
bool DefaultBgrOrder(WStringView hostFileName) {
    constexpr WStringView kImageCounter = OSTREL_WIDE("imagecounter.exe");
    if (hostFileName.size() != kImageCounter.size()) return false;
    for (std::size_t i = 0; i < hostFileName.size(); ++i)
        if (lower(hostFileName[i]) != kImageCounter[i]) return false;
    return true;
}

}  // namespace ostrel::twain
