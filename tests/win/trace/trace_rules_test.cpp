/*
 * Table-driven tests of the pure trace rules: which log file a module path selects, how the
 * computer text is built from three values, how a KiB count is shown as memory, and the ASCII and
 * file-name helpers. None of these tests touch the disk. chooseTraceFile receives a lambda in
 * place of an existence check, so each case simply lists the paths that count as present.
 */
#include <gtest/gtest.h>

#include <set>

#include "common/trace_rules.h"
#include "support/test_support.h"

namespace ostrel::win {
namespace {

using test::narrow;

// The rows show that .log is preferred over .log.txt. They also show that only the module's last
// extension is replaced, so ostrel.v2.ax looks for ostrel.v2.log and ostrel.ds.log is never
// chosen.
TEST(TraceRules, ChoosesTheLogFileBesideTheModule) {
    struct Case {
        const wchar_t* module;
        std::set<std::wstring> present;
        const wchar_t* chosen;  // nullptr: trace stays off
    };
    const Case cases[] = {
        {L"C:\\twain_64\\ostrel.ds", {L"C:\\twain_64\\ostrel.log"}, L"C:\\twain_64\\ostrel.log"},
        {L"C:\\twain_64\\ostrel.ds", {L"C:\\twain_64\\ostrel.log.txt"}, L"C:\\twain_64\\ostrel.log.txt"},
        {L"C:\\twain_64\\ostrel.ds", {L"C:\\twain_64\\ostrel.log", L"C:\\twain_64\\ostrel.log.txt"}, L"C:\\twain_64\\ostrel.log"},
        {L"C:\\twain_64\\ostrel.ds", {}, nullptr},
        {L"C:\\twain_64\\ostrel.ds", {L"C:\\twain_64\\ostrel.ds.log"}, nullptr},
        {L"C:\\filters\\ostrel.ax", {L"C:\\filters\\ostrel.log"}, L"C:\\filters\\ostrel.log"},
        {L"C:\\a.b\\ostrel.v2.ax", {L"C:\\a.b\\ostrel.v2.log"}, L"C:\\a.b\\ostrel.v2.log"},
        // No extension: a dot in a folder name must not lead the trace into the parent folder.
        {L"C:\\a.b\\ostrel", {L"C:\\a.log", L"C:\\a.b\\ostrel.log"}, nullptr},
        {L"", {L"log"}, nullptr},
    };
    for (const auto& c : cases) {
        std::vector<std::wstring> asked;
        // The callback answers only from the case's own set of present paths.
        const auto chosen = chooseTraceFile(c.module, [&](const std::wstring& path) {
            asked.push_back(path);
            return c.present.count(path) > 0;
        });
        SCOPED_TRACE(narrow(c.module));
        if (c.chosen) {
            ASSERT_TRUE(chosen);
            EXPECT_EQ(narrow(*chosen), narrow(c.chosen));
        } else {
            EXPECT_FALSE(chosen) << narrow(*chosen);
        }
    }
}

// The expected texts follow the form "manufacturer product, family". The family is left out when
// it is empty or already appears within the manufacturer-and-product text. An empty manufacturer
// drops that part, and an empty product gives no text at all.
TEST(TraceRules, ComputerTextFromBiosValues) {
    struct Case {
        const wchar_t* manufacturer;
        const wchar_t* product;
        const wchar_t* family;
        const wchar_t* text;
    };
    const Case cases[] = {
        {L"A", L"B", L"B", L"A B"},                  // family already in the text
        {L"A", L"B", L"C", L"A B, C"},
        {L"A", L"B", L"", L"A B"},
        {L"", L"B", L"C", L"B, C"},
        {L"", L"B", L"", L"B"},
        {L"A", L"", L"C", L""},                      // no product, no line
        {L"LENOVO", L"20XW0041GE", L"ThinkPad X1", L"LENOVO 20XW0041GE, ThinkPad X1"},
        {L"Dell Inc.", L"Latitude 5420", L"Latitude", L"Dell Inc. Latitude 5420"},
        {L"HP", L"EliteBook", L"HP EliteBook", L"HP EliteBook"},  // family matches across the space
        {L"Acme", L"Box", L"box", L"Acme Box, box"},                // the comparison is case-sensitive
    };
    for (const auto& c : cases)
        EXPECT_EQ(narrow(computerText(c.manufacturer, c.product, c.family)), narrow(c.text))
            << narrow(c.manufacturer) << " | " << narrow(c.product) << " | " << narrow(c.family);
}

// The input is in KiB. A nonzero exact multiple of 1048576 KiB is shown as whole GiB; anything
// else is whole MiB rounded down. For example, 8388000 / 1024 = 8191.4 gives 8191M, 0x180000 is
// 1.5 GiB and gives 1536M, and 0 gives 0M.
TEST(TraceRules, MemoryInWholeGibibytesOrMebibytes) {
    struct Case {
        std::uint64_t kib;
        const char* text;
    };
    const Case cases[] = {
        {16ull * 1024 * 1024, "mem: 16G"},
        {8388000, "mem: 8191M"},           // a fallback reading: total physical memory in KiB
        {0x100000, "mem: 1G"},
        {0xFFFFF, "mem: 1023M"},           // below one GiB
        {0x100000 + 1024, "mem: 1025M"},   // not a whole GiB
        {0x180000, "mem: 1536M"},
        {1023, "mem: 0M"},
        {0, "mem: 0M"},
        {4ull * 1024 * 1024 * 1024, "mem: 4096G"},  // 4 TiB: past 32 bits of KiB
        {6ull * 1024 * 1024 * 1024 + 7, "mem: 6291456M"},
    };
    for (const auto& c : cases) EXPECT_EQ(memoryText(c.kib), c.text) << c.kib << " KiB";
}

// isAsciiOnly accepts the empty string and 0x7F but rejects any higher character. fileNameOf
// splits at either kind of slash and returns an empty name when the path ends in a separator.
TEST(TraceRules, AsciiOnlyNamesAndFileNames) {
    EXPECT_TRUE(isAsciiOnly(L"twacker.exe"));
    EXPECT_TRUE(isAsciiOnly(L""));
    EXPECT_TRUE(isAsciiOnly(L"\x7f"));
    EXPECT_FALSE(isAsciiOnly(L"kamera_\u00fc.exe"));
    EXPECT_FALSE(isAsciiOnly(L"\u6444\u50cf.exe"));

    EXPECT_EQ(narrow(std::wstring(fileNameOf(L"C:\\Program Files\\app.exe"))), "app.exe");
    EXPECT_EQ(narrow(std::wstring(fileNameOf(L"Z:/tmp/app.exe"))), "app.exe");
    EXPECT_EQ(narrow(std::wstring(fileNameOf(L"app.exe"))), "app.exe");
    EXPECT_EQ(narrow(std::wstring(fileNameOf(L"C:\\dir\\"))), "");
}

}  // namespace
}  // namespace ostrel::win
