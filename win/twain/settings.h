// The data source's settings in the current user's registry hive, all REG_DWORD values:
//   Software\Ostrel\Twain          window and host values (page "SHOW" states, optional pages, "BGR<host>")
//   Software\Ostrel\Twain\<camera> "Size" and "Codec" of the camera with that friendly name
// Registry failures never stop an operation: reads fall back to their defaults, writes are dropped.
// Nothing is cached here (the BGR order flag is cached by the module, see source_module.h).
#pragma once

#include <cstdint>
#include <string>

#include "twain/settings_keys.h"

namespace ostrel::twain {

class Settings {
public:
    virtual ~Settings() = default;
    // A window-key value as 0 or 1: missing, not a 4-byte REG_DWORD or unreadable gives the default;
    // a stored value above 1 counts as 1.
    virtual bool ReadFlag(WStringView name, bool defaultValue) = 0;
    // Creates the window key if needed and stores the value.
    virtual void WriteFlag(WStringView name, bool value) = 0;
    // A camera-key value; -1 when the key or value is missing or not a 4-byte REG_DWORD.
    virtual std::int32_t ReadCameraValue(WStringView friendlyName, WStringView name) = 0;
    virtual void WriteCameraValue(WStringView friendlyName, WStringView name, std::int32_t value) = 0;
};

// The registry under HKEY_CURRENT_USER; the one the data source uses.
Settings& RegistrySettings();

}  // namespace ostrel::twain
