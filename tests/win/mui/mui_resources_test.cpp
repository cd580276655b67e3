// The build's MUI resources: every table of win/common/mui is carried under its tag, byte for byte.
#include <gtest/gtest.h>

#include "support/test_support.h"

namespace ostrel::test {
namespace {

// Each .xml file in the table folder must be present in this test program as an MUI resource of
// the neutral language, named by its file name without ".xml", with identical bytes.
TEST(MuiResources, EveryTableIsCarriedUnderItsTag) {
    const std::wstring folder = std::wstring(L"Z:") + OSTREL_MUI_DIR;
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((folder + L"\\*.xml").c_str(), &found);
    ASSERT_NE(search, INVALID_HANDLE_VALUE) << narrow(folder);
    int tables = 0;
    do {
        std::wstring tag = found.cFileName;
        // Drops the four characters of ".xml" to get the tag, so "DE.xml" is looked up as "DE".
        tag.resize(tag.size() - 4);
        SCOPED_TRACE(narrow(tag));
        ++tables;
        HRSRC resource = FindResourceExW(nullptr, L"MUI", tag.c_str(), MAKELANGID(LANG_NEUTRAL, SUBLANG_NEUTRAL));
        ASSERT_NE(resource, nullptr);
        const DWORD size = SizeofResource(nullptr, resource);
        const void* bytes = LockResource(LoadResource(nullptr, resource));
        ASSERT_NE(bytes, nullptr);
        const std::string file = readFile(folder + L"\\" + found.cFileName);
        EXPECT_EQ(std::string(static_cast<const char*>(bytes), size), file);
        EXPECT_TRUE(file.starts_with("\xEF\xBB\xBF")) << "a UTF-8 table starts with a byte-order mark";
    } while (FindNextFileW(search, &found));
    FindClose(search);
    // Guards against an empty folder passing without checking any table.
    EXPECT_GE(tables, 1);
}

}  // namespace
}  // namespace ostrel::test
