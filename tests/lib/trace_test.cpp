// The trace's start-up decisions, with the /proc readers pointed at small fixture files.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "trace.h"
#include "trace_capture.h"

namespace fs = std::filesystem;
using namespace ostrel::trace_detail;

namespace {

// Each test gets its own directory, named by process id and test name, so concurrent runs never
// share fixture files. The /proc and device-tree paths in sources_ are pointed into it, and
// TearDown deletes it.
class Fixtures : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("ostrel-trace-" + std::to_string(getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir_);
        sources_.deviceTreeModel = (dir_ / "model").string();
        sources_.deviceTreeCompatible = (dir_ / "compatible").string();
        sources_.cpuinfo = (dir_ / "cpuinfo").string();
        sources_.meminfo = (dir_ / "meminfo").string();
    }
    void TearDown() override { fs::remove_all(dir_); }
    // The temporary stream closes at the end of the statement, so the file is complete before
    // anything reads it.
    void write(const std::string& name, const std::string& text) { std::ofstream(dir_ / name) << text; }

    fs::path dir_;
    ProcSources sources_;
};

}  // namespace

// readFirstLine drops a trailing "\r\n" and keeps at most 255 characters, so 300 'm's come back as
// 255. A missing file gives "". readKeyed takes the first line with the key, trims the spaces
// after ':' and keeps inner tabs.
TEST_F(Fixtures, FirstLineAndKeyedReads) {
    write("model", "Board X\r\nsecond\n");
    EXPECT_EQ(readFirstLine(sources_.deviceTreeModel), "Board X");
    write("model", std::string(300, 'm') + "\n");
    EXPECT_EQ(readFirstLine(sources_.deviceTreeModel).size(), 255u);
    EXPECT_EQ(readFirstLine((dir_ / "absent").string()), "");

    write("cpuinfo", "processor\t: 0\nmodel name\t:  Cortex\tA72\nmodel name\t: second\nHardware\n");
    EXPECT_EQ(readKeyed(sources_.cpuinfo, "model name"), "Cortex\tA72");
    EXPECT_EQ(readKeyed(sources_.cpuinfo, "Hardware"), "") << "a key line without ':' gives nothing";
    EXPECT_EQ(readKeyed(sources_.cpuinfo, "CPU part"), "");
    EXPECT_EQ(readKeyed((dir_ / "absent").string(), "x"), "");
}

// Sources are tried in order: device-tree model, compatible, then the cpuinfo keys "model name",
// "cpu model" and "Hardware". Last comes the implementer and part pair, which names the
// implementer or says Unknown. With none of these there is no line. A compatible file without a
// newline works as well.
TEST_F(Fixtures, ProcessorNameSourcesInOrder) {
    struct Case {
        const char* what;
        const char* model;
        const char* compatible;
        const char* cpuinfo;
        const char* line;  // null: no processor line
    };
    const Case cases[] = {
        {"device-tree model first", "Pi 4\n", "brcm\n", "model name : Xeon\n", "cpu: Pi 4"},
        {"then compatible", nullptr, "rockchip,rk3588", "model name : Xeon\n", "cpu: rockchip,rk3588"},
        {"then model name", nullptr, nullptr, "model name : Xeon\ncpu model : M\n", "cpu: Xeon"},
        {"then cpu model", nullptr, nullptr, "cpu model : Loongson\nHardware : H\n", "cpu: Loongson"},
        {"then Hardware", nullptr, nullptr, "Hardware : BCM2835\n", "cpu: BCM2835"},
        {"implementer known", nullptr, nullptr, "CPU implementer : 0x41\nCPU part : 0xd03\n", "cpu: 0x41(ARM) 0xd03"},
        {"implementer unknown", nullptr, nullptr, "CPU implementer : 0x99\nCPU part : 0x001\n",
         "cpu: 0x99(Unknown) 0x001"},
        {"nothing at all", nullptr, nullptr, "processor : 0\n", nullptr},
    };
    for (const auto& c : cases) {
        // Both device-tree files are removed each round so one case's files cannot answer for the
        // next. cpuinfo is simply overwritten.
        fs::remove(sources_.deviceTreeModel);
        fs::remove(sources_.deviceTreeCompatible);
        if (c.model) write("model", c.model);
        if (c.compatible) write("compatible", c.compatible);
        write("cpuinfo", c.cpuinfo);
        const auto line = processorLine(sources_);
        if (c.line) {
            ASSERT_TRUE(line.has_value()) << c.what;
            EXPECT_EQ(*line, c.line) << c.what;
        } else {
            EXPECT_FALSE(line.has_value()) << c.what;
        }
    }
}

// Neither device-tree file exists here, so the cpu name falls through to the implementer pair. The
// memory line takes only MemTotal's value, trimmed. The second cpu line is the online processor
// count.
TEST_F(Fixtures, SystemLinesComeInOrder) {
    write("cpuinfo", "CPU implementer\t: 0x41\nCPU part\t: 0xd08\n");
    write("meminfo", "MemTotal:        8000000 kB\nMemFree: 1 kB\n");
    const auto lines = systemInfoLines("/opt/cam/libostrel.so", sources_);
    ASSERT_EQ(lines.size(), 7u);
    EXPECT_EQ(lines[0], "sdk: libostrel.so, 1.33015.20261024, 03:12:28");
    EXPECT_EQ(lines[1].rfind("exe: ", 0), 0u);
    EXPECT_EQ(lines[2], "cpu: 0x41(ARM) 0xd08");
    EXPECT_EQ(lines[3], "cpu: " + std::to_string(sysconf(_SC_NPROCESSORS_ONLN)));
    EXPECT_EQ(lines[4], "mem: 8000000 kB");
    EXPECT_EQ(lines[5].rfind("os: Linux ", 0), 0u);
#if defined(__aarch64__)
    EXPECT_EQ(lines[6], "arch: arm64");
#elif defined(__x86_64__)
    EXPECT_EQ(lines[6], "arch: x86_64");
#endif
    // When the library's file name lacks the lib prefix, the sdk line is left out, so the list
    // starts at exe.
    EXPECT_EQ(systemInfoLines("/opt/cam/ostrel.so", sources_).front().rfind("exe: ", 0), 0u)
        << "no sdk line for a library name without the lib prefix";
}

// The last extension of the file name is replaced with ".log": "libostrel.so.1" loses ".1" and
// becomes "libostrel.so.log". A file name without an extension gets no log path.
TEST(TracePath, SwitchFileNamedAfterTheLibrary) {
    EXPECT_EQ(logPathFor("/opt/cam/libostrel.so"), "/opt/cam/libostrel.log");
    EXPECT_EQ(logPathFor("/opt/cam/libostrel.so.1"), "/opt/cam/libostrel.so.log");
    EXPECT_EQ(logPathFor("/opt/cam/libostrel"), "");
    EXPECT_EQ(logPathFor("/opt/cam.d/libostrel"), "") << "a dot in a directory name is not an extension";
}

TEST(TraceLines, LongMessagesAreCut) {
    ostrel::testing::TraceCapture trace;
    // 3000 characters go in and 2047 come out, so the message is cut rather than dropped or split
    // across lines.
    ostrel::trace_printf("%s", std::string(3000, 'z').c_str());
    const auto lines = trace.messages();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], std::string(2047, 'z'));
}

TEST(TraceLines, OffCostsNothingAndWritesNothing) {
    // A null stream turns the trace off. The print must then be a harmless no-op, and the old
    // stream is put back so later tests trace normally.
    auto* previous = exchangeStream(nullptr);
    EXPECT_FALSE(ostrel::traceEnabled());
    ostrel::trace_printf("%s", "nowhere");
    exchangeStream(previous);
}
