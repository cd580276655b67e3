/*
 * Checks the registry naming helpers and how a stored value becomes a flag or a camera value. Only
 * a found kRegDword of size 4 is used; anything else falls back to the default flag or to -1. It
 * also checks that the BGR default applies to ImageCounter.exe in any letter case.
 */
#include "twain/settings_keys.h"

#include <gtest/gtest.h>

namespace ostrel::twain {
namespace {

// Copies each code unit into a char, which is enough for the ASCII names compared here.
std::string narrow(const WString& text) { return std::string(text.begin(), text.end()); }

TEST(SettingsKeys, NamesOfKeysAndValues) {
    EXPECT_EQ(narrow(CameraKey(u"Ostrel G2")), "Software\\Ostrel\\Twain\\Ostrel G2");
    EXPECT_EQ(narrow(ShowValueName(u"IDD_WB")), "IDD_WBSHOW");
    EXPECT_EQ(narrow(BgrValueName(u"ImageCounter.exe")), "BGRImageCounter.exe");
}

TEST(SettingsKeys, OnlyFourByteDwordsCount) {
    constexpr std::uint32_t regSz = 1, regBinary = 3;
    struct Case {
        bool found;
        std::uint32_t type, size, value;
        bool defaultValue;
        bool flag;
        std::int32_t cameraValue;
    };
    const Case cases[] = {
        {true, kRegDword, 4, 0, true, false, 0},
        {true, kRegDword, 4, 1, false, true, 1},
        {true, kRegDword, 4, 7, false, true, 7},  // above 1 counts as 1
        {true, regSz, 4, 1, false, false, -1},  // a string is ignored
        {true, regSz, 4, 0, true, true, -1},
        {true, regBinary, 2, 1, false, false, -1},
        {true, kRegDword, 2, 1, false, false, -1},
        {false, kRegDword, 4, 1, true, true, -1},
    };
    // Each case goes through UsableDword first. A DWORD of 7 gives flag true but camera value 7:
    // the flag treats any nonzero value as set, while the camera keeps the number.
    for (const Case& c : cases) {
        const auto value = UsableDword(c.found, c.type, c.size, c.value);
        EXPECT_EQ(FlagFromValue(value, c.defaultValue), c.flag) << c.type << "/" << c.size << "/" << c.value;
        EXPECT_EQ(CameraValueFrom(value), c.cameraValue) << c.type << "/" << c.size << "/" << c.value;
    }
}

TEST(SettingsKeys, ImageCounterDefaultsToBgrInAnyCase) {
    EXPECT_TRUE(DefaultBgrOrder(u"imagecounter.exe"));
    EXPECT_TRUE(DefaultBgrOrder(u"ImageCounter.EXE"));
    // The whole name must match, ignoring case; anything after .exe breaks the match.
    EXPECT_FALSE(DefaultBgrOrder(u"imagecounter.exe2"));
    EXPECT_FALSE(DefaultBgrOrder(u"twain-app.exe"));
}

}  // namespace
}  // namespace ostrel::twain
