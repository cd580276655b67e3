/*
 * Writes timestamped trace lines to a log file, and only when a file named after the library with
 * a ".log" extension already exists. startFromLibraryPath derives that path, truncates the file
 * and writes the system lines (library, executable, processor, core count, memory, OS,
 * architecture). Only after that does it publish the stream through an atomic pointer.
 * trace_printf and traceEnabled read that pointer and do nothing while it is null. exchangeStream
 * swaps in another stream and hands back the old one without closing it.
 */
#include "trace.h"

#include <sys/syscall.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <atomic>
#include <cstdarg>
#include <cstring>
#include <ctime>
#include <fstream>

#include "trace_format.h"

namespace ostrel {

namespace {

// Null means tracing is off. The acquire loads pair with the acq_rel exchange, so a thread that
// sees the stream also sees the start-up lines written before it was published.
std::atomic<std::FILE*> gStream{nullptr};

constexpr const char* kVersionAndBuild = "1.33015.20261024, 03:12:28";

struct Implementer {
    const char* value;
    const char* vendor;
};

constexpr Implementer kImplementers[] = {
    {"0x41", "ARM"},      {"0x42", "Broadcom"}, {"0x43", "Cavium"},    {"0x44", "DEC"},
    {"0x46", "Fujitsu"},  {"0x48", "HiSilicon"}, {"0x49", "Infineon"}, {"0x4d", "Freescale"},
    {"0x4e", "Nvidia"},   {"0x50", "APM"},       {"0x51", "Qualcomm"}, {"0x53", "Samsung"},
    {"0x54", "Texas"},    {"0x56", "Marvell"},   {"0x61", "Apple"},    {"0x66", "Faraday"},
    {"0x69", "Intel"},    {"0x6d", "Microsoft"}, {"0x70", "Phytium"},  {"0xc0", "Ampere"},
};

// Named after the build, so a trace from an x86_64 machine never claims to come from Arm.
const char* buildArchitecture() {
#if defined(__aarch64__)
    return "arm64";
#elif defined(__x86_64__)
    return "x86_64";
#elif defined(__arm__)
    return "arm";
#elif defined(__i386__)
    return "x86";
#elif defined(__riscv) && __riscv_xlen == 64
    return "riscv64";
#else
    return nullptr;
#endif
}

// Returns everything after the last slash, or the whole string when there is none:
// "/usr/lib/libx.so" gives "libx.so".
std::string baseName(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// tm_mon counts from 0, hence the +1. Nanoseconds divided by 1,000,000 give milliseconds, so
// 123456789 ns gives 123.
void writeLine(std::FILE* stream, const char* message) {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    tm local{};
    localtime_r(&now.tv_sec, &local);
    TraceStamp stamp;
    stamp.month = static_cast<unsigned short>(local.tm_mon + 1);
    stamp.day = static_cast<unsigned short>(local.tm_mday);
    stamp.hour = static_cast<unsigned short>(local.tm_hour);
    stamp.minute = static_cast<unsigned short>(local.tm_min);
    stamp.second = static_cast<unsigned short>(local.tm_sec);
    stamp.millisecond = static_cast<unsigned short>(now.tv_nsec / 1000000);
    // Uses the kernel's thread id rather than the pthread handle.
    const auto tid = static_cast<unsigned>(syscall(SYS_gettid));
    const std::string line = formatTraceLine(stamp, tid, message);
    // One write per line keeps lines of concurrent threads whole; the flush lets the trace survive a crash.
    std::fwrite(line.data(), 1, line.size(), stream);
    std::fflush(stream);
}

}  // namespace

void trace_printf(const char* format, ...) {
    std::FILE* stream = gStream.load(std::memory_order_acquire);
    if (!stream) return;
    char message[kTraceMessageMax + 1];
    va_list args;
    va_start(args, format);
    formatTraceMessage(message, format, args);
    va_end(args);
    writeLine(stream, message);
}

bool traceEnabled() { return gStream.load(std::memory_order_acquire) != nullptr; }

namespace trace_detail {

// Reads at most 255 characters of the first line and strips a trailing CR or LF. A file that is
// missing, unreadable or empty gives an empty string.
std::string readFirstLine(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "r");
    if (!f) return {};
    char buf[256] = {};
    const bool got = std::fgets(buf, sizeof buf, f) != nullptr;
    std::fclose(f);
    if (!got) return {};
    std::string line(buf);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    return line;
}

// Only the first line that begins with key counts, and the match is by prefix. The result is the
// text after that line's first colon, with leading spaces and tabs skipped: "MemTotal:   8000 kB"
// gives "8000 kB". It is empty when no line matches, there is no colon or nothing follows the
// colon.
std::string readKeyed(const std::string& path, std::string_view key) {
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        if (line.compare(0, key.size(), key) != 0) continue;
        const auto colon = line.find(':');
        if (colon == std::string::npos) return {};
        auto start = line.find_first_not_of(" \t", colon + 1);
        if (start == std::string::npos) return {};
        return line.substr(start);
    }
    return {};
}

const char* implementerName(std::string_view value) {
    for (const auto& row : kImplementers)
        if (value == row.value) return row.vendor;
    return nullptr;
}

// The device-tree model wins, then the device-tree compatible string, then the cpuinfo keys in the
// listed order. Failing all of those, the line is built as "cpu: <implementer>(<vendor or
// Unknown>) <part>". It is nullopt when cpuinfo has no implementer either.
std::optional<std::string> processorLine(const ProcSources& s) {
    std::string name = readFirstLine(s.deviceTreeModel);
    if (name.empty()) name = readFirstLine(s.deviceTreeCompatible);
    for (const char* key : {"model name", "cpu model", "Hardware"}) {
        if (!name.empty()) break;
        name = readKeyed(s.cpuinfo, key);
    }
    if (!name.empty()) return "cpu: " + name;

    const std::string implementer = readKeyed(s.cpuinfo, "CPU implementer");
    if (implementer.empty()) return std::nullopt;
    const char* vendor = implementerName(implementer);
    const std::string part = readKeyed(s.cpuinfo, "CPU part");
    return "cpu: " + implementer + "(" + (vendor ? vendor : "Unknown") + ") " + part;
}

// "/opt/lib/libx.so.1" gives "/opt/lib/libx.so.log", since only the last dot counts.
// "/opt/v1.2/libx" gives an empty string.
std::string logPathFor(const std::string& libraryPath) {
    // Only a dot in the file name counts: a dot in a directory name must not make us truncate
    // some unrelated "<directory>.log" file.
    const auto slash = libraryPath.rfind('/');
    const auto dot = libraryPath.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
    return libraryPath.substr(0, dot + 1) + "log";
}

// The sdk line appears only for a base name that starts with "lib". The memory line is always
// added, even when its value is empty.
std::vector<std::string> systemInfoLines(const std::string& libraryPath, const ProcSources& s) {
    std::vector<std::string> lines;
    const std::string library = baseName(libraryPath);
    if (library.rfind("lib", 0) == 0) lines.push_back("sdk: " + library + ", " + kVersionAndBuild);

    char exe[4096];
    // readlink does not terminate the string, so only its returned length n is used.
    const ssize_t n = readlink(s.selfExe.c_str(), exe, sizeof exe - 1);
    if (n > 0) lines.push_back("exe: " + baseName(std::string(exe, static_cast<std::size_t>(n))));

    if (auto cpu = processorLine(s)) lines.push_back(*cpu);
    lines.push_back("cpu: " + std::to_string(sysconf(_SC_NPROCESSORS_ONLN)));
    lines.push_back("mem: " + readKeyed(s.meminfo, "MemTotal"));

    utsname uts{};
    if (uname(&uts) == 0) lines.push_back(std::string("os: ") + uts.sysname + " " + uts.release);
    const char* arch = buildArchitecture();
    // When the build architecture is unknown, uname's machine is used. It is empty if uname
    // failed, because uts was zeroed.
    lines.push_back(std::string("arch: ") + (arch ? arch : uts.machine));
    return lines;
}

std::FILE* exchangeStream(std::FILE* stream) { return gStream.exchange(stream, std::memory_order_acq_rel); }

void startFromLibraryPath(const std::string& resolvedLibraryPath) {
    const std::string logPath = logPathFor(resolvedLibraryPath);
    // Tracing never creates the log file; an existing file is truncated by "w" on each start.
    if (logPath.empty() || access(logPath.c_str(), F_OK) != 0) return;
    std::FILE* stream = std::fopen(logPath.c_str(), "w");
    if (!stream) return;
    // The start-up lines must come first, so they are written before other threads can see the stream.
    for (const auto& line : systemInfoLines(resolvedLibraryPath, ProcSources{})) writeLine(stream, line.c_str());
    exchangeStream(stream);
}

}  // namespace trace_detail
}  // namespace ostrel
