// The data source's settings in the registry of the Wine prefix (HKEY_CURRENT_USER), read and written
// through the interface the pages and the window use.
#include <gtest/gtest.h>

#include <windows.h>

#include "twain/settings.h"

namespace ostrel::twain {
namespace {

// SetUp and TearDown delete the whole Twain key tree, so each test starts and ends with nothing
// stored. settings is bound to the registry-backed instance.
class SettingsTest : public ::testing::Test {
protected:
    void SetUp() override { RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\Ostrel\\Twain"); }
    void TearDown() override { RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\Ostrel\\Twain"); }

    // Writes a raw value of any type, without going through Settings, to show how reads treat data
    // that Settings itself never writes. A failing ASSERT_EQ returns only from store, and the
    // result of RegSetValueExW is not checked.
    static void store(const wchar_t* key, const wchar_t* name, DWORD type, const void* data, DWORD size) {
        HKEY handle = nullptr;
        ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, key, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &handle, nullptr),
                  ERROR_SUCCESS);
        RegSetValueExW(handle, name, 0, type, static_cast<const BYTE*>(data), size);
        RegCloseKey(handle);
    }

    Settings& settings = RegistrySettings();
};

TEST_F(SettingsTest, FlagsFallBackToTheirDefaultsUnlessADwordIsStored) {
    EXPECT_TRUE(settings.ReadFlag(L"IDD_BPS", true));  // no key at all
    EXPECT_FALSE(settings.ReadFlag(L"IDD_WBSHOW", false));
    settings.WriteFlag(L"IDD_WBSHOW", true);
    EXPECT_TRUE(settings.ReadFlag(L"IDD_WBSHOW", false));
    settings.WriteFlag(L"IDD_WBSHOW", false);
    EXPECT_FALSE(settings.ReadFlag(L"IDD_WBSHOW", true));

    const wchar_t text[] = L"1";
    store(L"Software\\Ostrel\\Twain", L"IDD_WBSHOW", REG_SZ, text, sizeof(text));
    EXPECT_FALSE(settings.ReadFlag(L"IDD_WBSHOW", false));  // a string is not a flag
    const DWORD seven = 7;
    store(L"Software\\Ostrel\\Twain", L"BGRhost.exe", REG_DWORD, &seven, sizeof(seven));
    // Any nonzero REG_DWORD reads as true, so 7 gives true.
    EXPECT_TRUE(settings.ReadFlag(L"BGRhost.exe", false));
    const ULONGLONG wide = 1;
    store(L"Software\\Ostrel\\Twain", L"IDD_AF", REG_QWORD, &wide, sizeof(wide));
    // Only REG_DWORD counts: a REG_QWORD holding 1 is ignored and the default false comes back.
    EXPECT_FALSE(settings.ReadFlag(L"IDD_AF", false));

    // Deleting the key brings back every default.
    RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\Ostrel\\Twain");
    EXPECT_FALSE(settings.ReadFlag(L"BGRhost.exe", false));
    EXPECT_TRUE(settings.ReadFlag(L"IDD_AFDM", true));
}

TEST_F(SettingsTest, CameraValuesAreKeptPerFriendlyName) {
    // A camera value that was never stored reads as -1. Each friendly name gets its own subkey, so
    // values for G1 and G2 never mix.
    EXPECT_EQ(settings.ReadCameraValue(L"Ostrel G2", L"Size"), -1);
    settings.WriteCameraValue(L"Ostrel G2", L"Size", 2);
    settings.WriteCameraValue(L"Ostrel G2", L"Codec", 1);
    settings.WriteCameraValue(L"Ostrel G1", L"Size", 0);
    EXPECT_EQ(settings.ReadCameraValue(L"Ostrel G2", L"Size"), 2);
    EXPECT_EQ(settings.ReadCameraValue(L"Ostrel G2", L"Codec"), 1);
    EXPECT_EQ(settings.ReadCameraValue(L"Ostrel G1", L"Size"), 0);
    EXPECT_EQ(settings.ReadCameraValue(L"Ostrel G1", L"Codec"), -1);

    const WORD shortValue = 3;
    // A two-byte REG_BINARY has the wrong type and size for a DWORD, so the read falls back to -1.
    store(L"Software\\Ostrel\\Twain\\Ostrel G1", L"Codec", REG_BINARY, &shortValue, sizeof(shortValue));
    EXPECT_EQ(settings.ReadCameraValue(L"Ostrel G1", L"Codec"), -1);

    // Checks the stored layout directly: the subkey Twain\<friendly name> holds a REG_DWORD.
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\Ostrel\\Twain\\Ostrel G2", 0, KEY_READ, &key), ERROR_SUCCESS);
    DWORD type = 0, value = 0, size = sizeof(value);
    EXPECT_EQ(RegQueryValueExW(key, L"Size", nullptr, &type, reinterpret_cast<BYTE*>(&value), &size), ERROR_SUCCESS);
    EXPECT_EQ(type, static_cast<DWORD>(REG_DWORD));
    EXPECT_EQ(value, 2u);
    RegCloseKey(key);
}

}  // namespace
}  // namespace ostrel::twain
