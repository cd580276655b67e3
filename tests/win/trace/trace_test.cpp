// The Windows trace against the real system under Wine: the file, its lines, the registry values behind
// "computer:", and the switch test through a stand-in deliverable DLL.
#include <gtest/gtest.h>

#include <optional>
#include <regex>
#include <thread>

#include "common/trace.h"
#include "support/test_support.h"

namespace ostrel::win {
namespace {

using namespace ostrel::test;

// The sdk line must repeat this text verbatim after the module's file name.
constexpr const char* kDsVersion = "1.33015.20261024, 20:33:30";

// One parsed trace line: the fields of the [MMDDThh:mm:ss.mmm][thread] prefix, plus the message
// after it.
struct Line {
    unsigned month, day, hour, minute, second, millisecond, thread;
    std::string message;
};

// The lines of a trace file; fails the test on a line that does not have the shared format.
std::vector<Line> readTrace(const std::wstring& path) {
    const std::string text = readFile(path);
    EXPECT_NE(text, "<missing>") << narrow(path);
    if (text == "<missing>") return {};
    // An empty file passes. Because of the final CR LF, splitLines yields no empty last line.
    EXPECT_TRUE(text.empty() || text.ends_with("\r\n")) << "text mode writes CR LF";
    static const std::regex format(R"(\[(\d\d)(\d\d)T(\d\d):(\d\d):(\d\d)\.(\d\d\d)\]\[(\d+)\](.*))");
    std::vector<Line> lines;
    for (const auto& raw : splitLines(text, "\r\n")) {
        std::smatch m;
        // A malformed line is reported and skipped, so the remaining lines are still checked.
        if (!std::regex_match(raw, m, format)) {
            ADD_FAILURE() << "malformed line: " << raw;
            continue;
        }
        auto n = [&](int i) { return static_cast<unsigned>(std::stoul(m[i].str())); };
        lines.push_back({n(1), n(2), n(3), n(4), n(5), n(6), n(7), m[8].str()});
    }
    return lines;
}

std::vector<std::string> messages(const std::vector<Line>& lines) {
    std::vector<std::string> out;
    for (const auto& line : lines) out.push_back(line.message);
    return out;
}

// Returns the first matching line only, or nullopt when no line matches.
std::optional<std::string> lineStartingWith(const std::vector<std::string>& lines, const std::string& start) {
    for (const auto& line : lines)
        if (line.starts_with(start)) return line;
    return std::nullopt;
}

// A stale file is written first, so the checks also prove that start() replaces it: its leftover
// line would break both text[0] and the line format.
TEST(TraceLog, StartsWithTheSystemLinesInOrder) {
    ScratchDir dir(L"trace");
    const std::wstring path = dir / L"ostrel.log";
    writeFile(path, "left over from the last run\n");

    TraceLog log;
    ASSERT_TRUE(log.start(path, L"C:\\windows\\twain_64\\ostrel.ds", kDsVersion));
    log.print("%s: %d x %d, %c%c%c%c", "EnumSize", 1920, 1080, 'M', 'J', 'P', 'G');
    log.print("%s: ok, %ls, %ls", "AddDevice", L"Ostrel Cam", L"\\\\?\\usb#vid_0c45&pid_6366");

    const auto lines = readTrace(path);
    const auto text = messages(lines);
    ASSERT_GE(text.size(), 7u);
    EXPECT_EQ(text[0], "sdk: ostrel.ds, 1.33015.20261024, 20:33:30");
    EXPECT_EQ(text[1], "exe: trace_test.exe");

    // The rest in order; the "computer:" and processor-name lines depend on the machine.
    const std::vector<std::regex> order = {
        std::regex("computer: .+"), std::regex("cpu: (?!cores).+"),
        std::regex(R"(cpu: cores = \d+, threads = \d+)"), std::regex(R"(mem: \d+[MG])"),
        std::regex(R"(os: win, \d+\.\d+\.\d+)"), std::regex("arch: x64"),
        std::regex("EnumSize: 1920 x 1080, MJPG"),
        std::regex(R"(AddDevice: ok, Ostrel Cam, \\\\\?\\usb#vid_0c45&pid_6366)")};
    const std::vector<bool> optional = {true, true, false, false, false, false, false, false};
    // Starts past the sdk and exe lines. Each pattern either matches the line at the cursor and
    // advances it, or is skipped, which is allowed only where optional is true. For example, with
    // no computer line, pattern 0 fails on the first cpu line without advancing, and pattern 1
    // then matches it.
    std::size_t at = 2;
    for (std::size_t i = 0; i < order.size(); ++i) {
        if (at < text.size() && std::regex_match(text[at], order[i])) {
            ++at;
        } else {
            EXPECT_TRUE(optional[i]) << "line " << at << " is \"" << (at < text.size() ? text[at] : "<end>")
                                     << "\", expected pattern #" << i;
        }
    }
    // Any line left over after the last pattern fails the test.
    EXPECT_EQ(at, text.size()) << "unexpected trailing lines";

    SYSTEM_INFO system;
    GetSystemInfo(&system);
    const auto cores = lineStartingWith(text, "cpu: cores = ");
    ASSERT_TRUE(cores);
    // The threads figure must equal the processor count that GetSystemInfo reports.
    EXPECT_TRUE(cores->ends_with(", threads = " + std::to_string(system.dwNumberOfProcessors))) << *cores;

    SYSTEMTIME now;
    GetLocalTime(&now);
    // Every line was written from this thread. Apart from the month, the date and time fields are
    // only range-checked.
    for (const auto& line : lines) {
        EXPECT_EQ(line.thread, GetCurrentThreadId());
        EXPECT_EQ(line.month, now.wMonth);
        EXPECT_TRUE(line.day >= 1 && line.day <= 31 && line.hour < 24 && line.minute < 60 && line.second < 60);
    }
}

// start() into a folder that does not exist returns false and leaves the log off, so print() does
// nothing. The same object can then start on a good path. An empty module path gives no sdk line.
// Messages are cut at 2047 characters, so 3000 x's come back as 2047, while a 2047-character
// message is unchanged.
TEST(TraceLog, CutsLongMessagesAndStaysOffWithoutAFile) {
    ScratchDir dir(L"trace");
    TraceLog log;
    EXPECT_FALSE(log.start(dir / L"no such folder\\ostrel.log", L"", kDsVersion));
    EXPECT_FALSE(log.isOn());
    log.print("%s", "ignored");

    const std::wstring path = dir / L"ostrel.log";
    ASSERT_TRUE(log.start(path, L"", kDsVersion));
    const std::string longMessage = std::string(3000, 'x');
    log.print("%s", longMessage.c_str());
    log.print("%s%s", std::string(2046, 'y').c_str(), "z");  // exactly 2047: kept whole

    const auto text = messages(readTrace(path));
    ASSERT_GE(text.size(), 2u);
    EXPECT_FALSE(lineStartingWith(text, "sdk:")) << "no module path, no sdk line";
    EXPECT_EQ(text[text.size() - 2], std::string(2047, 'x'));
    EXPECT_EQ(text.back(), std::string(2046, 'y') + "z");
}

// Four threads print 200 lines each. Each line must match whole, with one letter repeated 100
// times, so any interleaving inside a line fails. The total must be exactly 800, so no line may be
// lost.
TEST(TraceLog, LinesFromManyThreadsStayWhole) {
    ScratchDir dir(L"trace");
    const std::wstring path = dir / L"ostrel.log";
    TraceLog log;
    ASSERT_TRUE(log.start(path, L"", kDsVersion));
    constexpr int kThreads = 4, kLines = 200;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&log, t] {
            // 'a' + t gives a letter from a to d for t = 0 to 3, one letter per thread.
            for (int i = 0; i < kLines; ++i) log.print("worker %d line %03d %s", t, i, std::string(100, 'a' + t).c_str());
        });
    for (auto& thread : threads) thread.join();

    int workerLines = 0;
    const std::regex worker(R"(worker (\d) line \d{3} ([a-d])\2{99})");
    for (const auto& line : readTrace(path)) {
        if (!line.message.starts_with("worker")) continue;
        ++workerLines;
        std::smatch m;
        EXPECT_TRUE(std::regex_match(line.message, m, worker)) << line.message;
    }
    EXPECT_EQ(workerLines, kThreads * kLines);
}

// Sets the BIOS values for one test and puts the machine's own back afterwards.
class BiosValues {
public:
    static constexpr const wchar_t* kKey = L"HARDWARE\\DESCRIPTION\\System\\BIOS";
    // The index taken by set() follows this order: 0 manufacturer, 1 product, 2 family.
    static constexpr const wchar_t* kNames[] = {L"SystemManufacturer", L"SystemProductName", L"SystemFamily"};

    // Opens the BIOS key, creating it if needed, with query and set rights, and throws if that
    // fails. It then records each value's type and raw bytes, up to 1024 of them, or notes that
    // the value is absent.
    BiosValues() {
        if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, kKey, 0, nullptr, 0, KEY_QUERY_VALUE | KEY_SET_VALUE, nullptr,
                            key_.put(), nullptr) != ERROR_SUCCESS)
            throw std::runtime_error("cannot open the BIOS key");
        for (int i = 0; i < 3; ++i) {
            Saved& s = saved_[i];
            DWORD size = sizeof s.data;
            s.present = RegQueryValueExW(key_.get(), kNames[i], nullptr, &s.type, s.data, &size) == ERROR_SUCCESS;
            s.size = size;
        }
    }
    // Writes each saved value back with its original type, or deletes a value that was absent, so
    // the key ends as it began.
    ~BiosValues() {
        for (int i = 0; i < 3; ++i) {
            const Saved& s = saved_[i];
            if (s.present)
                RegSetValueExW(key_.get(), kNames[i], 0, s.type, s.data, s.size);
            else
                RegDeleteValueW(key_.get(), kNames[i]);
        }
    }

    // nullptr removes the value.
    void set(int index, const wchar_t* text, DWORD type = REG_SZ) {
        if (!text) {
            RegDeleteValueW(key_.get(), kNames[index]);
            return;
        }
        // The size counts the terminating NUL, in bytes: L"AB" gives (2+1)*2 = 6.
        RegSetValueExW(key_.get(), kNames[index], 0, type, reinterpret_cast<const BYTE*>(text),
                       static_cast<DWORD>((wcslen(text) + 1) * sizeof(wchar_t)));
    }

private:
    struct Saved {
        bool present = false;
        DWORD type = 0;
        DWORD size = 0;
        BYTE data[1024];
    };
    UniqueHKey key_;
    Saved saved_[3];
};

// For each case, the three values are rewritten and then a fresh log is started in its own file,
// because the key is read at start(). The check looks for the first computer line.
TEST(TraceLog, ComputerLineFromTheBiosKey) {
    const std::wstring longName(200, L'M');  // 400 bytes: over the 256 read, so treated as missing
    struct Case {
        const wchar_t* manufacturer;
        const wchar_t* product;
        const wchar_t* family;
        DWORD productType;
        const char* line;  // nullptr: no "computer:" line
    };
    const Case cases[] = {
        {L"A", L"B", L"B", REG_SZ, "computer: A B"},
        {L"A", L"B", L"C", REG_SZ, "computer: A B, C"},
        {nullptr, L"B", L"C", REG_SZ, "computer: B, C"},
        {L"A", nullptr, L"C", REG_SZ, nullptr},
        {L"A", L"B", L"C", REG_EXPAND_SZ, nullptr},  // not REG_SZ: the product counts as empty
        {longName.c_str(), L"B", nullptr, REG_SZ, "computer: B"},
    };
    BiosValues bios;
    ScratchDir dir(L"trace");
    int run = 0;
    for (const auto& c : cases) {
        bios.set(0, c.manufacturer);
        bios.set(1, c.product, c.productType);
        bios.set(2, c.family);
        // Gives run0.log, run1.log and so on, so no case reads another case's file.
        const std::wstring path = dir / (L"run" + std::to_wstring(run++) + L".log");
        TraceLog log;
        ASSERT_TRUE(log.start(path, L"", kDsVersion));
        const auto line = lineStartingWith(messages(readTrace(path)), "computer:");
        SCOPED_TRACE(c.line ? c.line : "no computer line");
        if (c.line) {
            ASSERT_TRUE(line);
            EXPECT_EQ(*line, c.line);
        } else {
            EXPECT_FALSE(line) << *line;
        }
    }
}

// The switch test from DllMain, through copies of a stand-in deliverable named like the real ones.
TEST(TraceSwitch, UsesLogThenLogTxtBesideTheModule) {
    // Each case uses a fresh folder holding the listed empty log files and a copy of the probe
    // named ostrel.ds. Loading the copy runs DllMain, which picks the file, and one traced message
    // then shows where lines went.
    struct Case {
        const char* what;
        std::vector<const wchar_t*> present;
        const wchar_t* written;  // nullptr: nothing written anywhere
    };
    const Case cases[] = {
        {"only ostrel.log", {L"ostrel.log"}, L"ostrel.log"},
        {"only ostrel.log.txt", {L"ostrel.log.txt"}, L"ostrel.log.txt"},
        {"both: ostrel.log wins", {L"ostrel.log", L"ostrel.log.txt"}, L"ostrel.log"},
        {"neither: trace off", {}, nullptr},
    };
    const std::wstring probe = binaryDir() + L"\\trace_probe.dll";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir dir(L"switch");
        for (const wchar_t* name : c.present) writeFile(dir / name, "");
        copyFileOrThrow(probe, dir / L"ostrel.ds");

        // Loading by full path runs the copy's DllMain with DLL_PROCESS_ATTACH, which is when the
        // probe switches the trace on.
        HMODULE module = LoadLibraryW((dir / L"ostrel.ds").c_str());
        ASSERT_NE(module, nullptr);
        const auto trace = reinterpret_cast<void (*)(const char*)>(
            reinterpret_cast<void*>(GetProcAddress(module, "ProbeTrace")));
        ASSERT_NE(trace, nullptr);
        trace("hello");
        // The module keeps its file open for good; a copy in a fresh folder is a fresh module.

        for (const wchar_t* name : {L"ostrel.log", L"ostrel.log.txt"}) {
            const std::string content = readFile(dir / name);
            // The chosen file must begin with the sdk line built from the probe's fixed version
            // and end with the message. The other candidate must stay empty or absent.
            const bool chosen = c.written && wcscmp(name, c.written) == 0;
            if (chosen) {
                const auto text = messages(readTrace(dir / name));
                ASSERT_FALSE(text.empty());
                EXPECT_EQ(text.front(), "sdk: ostrel.ds, 9.99999.20260101, 01:02:03");
                EXPECT_EQ(text.back(), "hello");
            } else {
                EXPECT_TRUE(content == "" || content == "<missing>") << narrow(name) << ": " << content;
            }
        }
        // With no candidate present, ostrel.log must not be created either.
        if (!c.written) {
            EXPECT_FALSE(fileExists(dir / L"ostrel.log"));
        }
        // Unloaded before dir is destroyed, because a loaded DLL's file cannot be deleted.
        FreeLibrary(module);
    }
}

// trace_host.exe is copied under each program name beside an empty ostrel.log and a probe named
// ostrel.ax, then run as a child with the probe's path. The exe line appears only for an all-ASCII
// program name, while the sdk line and the host's message appear in every case.
TEST(TraceSwitch, ExeLineOnlyForAsciiProgramNames) {
    struct Case {
        const wchar_t* program;
        const char* exeLine;  // nullptr: no "exe:" line
    };
    const Case cases[] = {
        {L"twacker.exe", "exe: twacker.exe"},
        {L"kamera_\u00fc.exe", nullptr},
        {L"\u76f8\u673a.exe", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(narrow(c.program));
        ScratchDir dir(L"exe");
        writeFile(dir / L"ostrel.log", "");
        copyFileOrThrow(binaryDir() + L"\\trace_probe.dll", dir / L"ostrel.ax");
        copyFileOrThrow(binaryDir() + L"\\trace_host.exe", dir / c.program);
        // Both paths are quoted because the temp folder may contain spaces.
        const auto result = runChild(quoted(dir / c.program) + L" " + quoted(dir / L"ostrel.ax"));
        // A nonzero code comes from one of the host's early returns; the child's output is shown
        // alongside it.
        ASSERT_EQ(result.exitCode, 0u) << result.output;

        const auto text = messages(readTrace(dir / L"ostrel.log"));
        ASSERT_FALSE(text.empty());
        EXPECT_EQ(text.front(), "sdk: ostrel.ax, 9.99999.20260101, 01:02:03");
        const auto exe = lineStartingWith(text, "exe:");
        if (c.exeLine) {
            ASSERT_TRUE(exe);
            EXPECT_EQ(*exe, c.exeLine);
        } else {
            EXPECT_FALSE(exe) << *exe;
        }
        EXPECT_EQ(text.back(), "hello from the host");
    }
}

}  // namespace
}  // namespace ostrel::win
