/*
 * Reads and writes the data source's settings as REG_DWORD values under HKEY_CURRENT_USER, behind
 * the Settings interface. The registry calls live here, while the value rules come from
 * settings_keys: each read passes through UsableDword and then FlagFromValue or CameraValueFrom.
 * RegistrySettings hands out one function-local static Registry.
 */
#include "twain/settings.h"

#include <windows.h>

#include "base/handles.h"

namespace ostrel::twain {

namespace {

// Gives nullopt when the key cannot be opened. The value buffer is exactly four bytes, so the
// returned size tells UsableDword whether a whole DWORD arrived.
std::optional<std::uint32_t> readDword(const WString& keyName, WStringView valueName) {
    win::UniqueHKey key;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, keyName.c_str(), 0, KEY_READ, key.put()) != ERROR_SUCCESS)
        return std::nullopt;
    const WString name(valueName);
    DWORD type = 0, value = 0, size = sizeof(value);
    const LONG status = RegQueryValueExW(key.get(), name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(&value), &size);
    // A longer value of another type fails with ERROR_MORE_DATA; it is as unusable as a missing one.
    return UsableDword(status == ERROR_SUCCESS, type, size, value);
}

// Creates the key when it is missing; a failed create or set is ignored, so a write never reports
// an error to its caller.
void writeDword(const WString& keyName, WStringView valueName, std::uint32_t value) {
    win::UniqueHKey key;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, keyName.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, key.put(),
                        nullptr) != ERROR_SUCCESS)
        return;
    const WString name(valueName);
    const DWORD data = value;
    RegSetValueExW(key.get(), name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&data), sizeof(data));
}

class Registry final : public Settings {
public:
    bool ReadFlag(WStringView name, bool defaultValue) override {
        return FlagFromValue(readDword(WString(kWindowKey), name), defaultValue);
    }
    void WriteFlag(WStringView name, bool value) override { writeDword(WString(kWindowKey), name, value ? 1 : 0); }
    std::int32_t ReadCameraValue(WStringView friendlyName, WStringView name) override {
        return CameraValueFrom(readDword(CameraKey(friendlyName), name));
    }
    void WriteCameraValue(WStringView friendlyName, WStringView name, std::int32_t value) override {
        writeDword(CameraKey(friendlyName), name, static_cast<std::uint32_t>(value));
    }
};

}  // namespace

// Constructed on the first call and shared by every caller for the rest of the process.
Settings& RegistrySettings() {
    static Registry registry;
    return registry;
}

}  // namespace ostrel::twain
