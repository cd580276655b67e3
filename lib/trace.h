// The library's diagnostic log: off unless "<library>.log" exists beside the loaded library.
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ostrel {

// One formatted line per call; returns at once when the log is off. Safe from any thread.
void trace_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));

bool traceEnabled();

namespace trace_detail {

// Where the system-information lines come from; tests point these at fixture files.
struct ProcSources {
    std::string deviceTreeModel = "/proc/device-tree/model";
    std::string deviceTreeCompatible = "/proc/device-tree/compatible";
    std::string cpuinfo = "/proc/cpuinfo";
    std::string meminfo = "/proc/meminfo";
    std::string selfExe = "/proc/self/exe";
};

// First line, at most 255 characters, trailing CR/LF removed; "" when unreadable.
std::string readFirstLine(const std::string& path);
// Value after ":" of the first line starting with key, leading blanks skipped, up to the line feed.
std::string readKeyed(const std::string& path, std::string_view key);
// "ARM" for "0x41"; null for an implementer without a row.
const char* implementerName(std::string_view value);
// The processor-name message ("cpu: ..."), or nothing when no source names the processor.
std::optional<std::string> processorLine(const ProcSources& sources);
// The switch file for a resolved library path ("/opt/libostrel.so" -> "/opt/libostrel.log"); "" for none.
std::string logPathFor(const std::string& libraryPath);
// The start-up messages in order, without the line prefix.
std::vector<std::string> systemInfoLines(const std::string& libraryPath, const ProcSources& sources);

// Switches the log on with an open stream (tests) or off with null; returns the previous stream.
std::FILE* exchangeStream(std::FILE* stream);
// The start-up routine: run once when the shared object is loaded.
void startFromLibraryPath(const std::string& resolvedLibraryPath);

}  // namespace trace_detail
}  // namespace ostrel
