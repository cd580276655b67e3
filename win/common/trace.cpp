/*
 * Writes the module's support trace: a header of system facts, then one timestamped line per trace
 * call. traceSwitchOn finds the DLL that holds this code from one of its own function addresses,
 * lets chooseTraceFile pick an existing log file beside it, and starts the single process-wide
 * TraceLog. trace_printf writes through that same log and returns at once while it has no open
 * file. The OS queries here return an empty string, zero or false when they fail, and
 * writeSystemLines then skips a line or prints the fallback value; the text rules live in
 * trace_rules.
 */
#include "trace.h"

#include <io.h>
#include <windows.h>

#include <cstdint>
#include <vector>

#include "../base/handles.h"
#include "core/trace_format.h"
#include "trace_rules.h"

namespace ostrel::win {
namespace {

// Paths longer than this are treated as unobtainable rather than used cut short.
constexpr DWORD kMaxPath = 260;

// A null module names the process executable. GetModuleFileNameW returns the buffer size when the
// path does not fit, so n equal to kMaxPath means a truncated path and 0 means failure; both give
// an empty string.
std::wstring moduleFileName(HMODULE module) {
    wchar_t path[kMaxPath];
    const DWORD n = GetModuleFileNameW(module, path, kMaxPath);
    if (n == 0 || n >= kMaxPath) return {};
    return std::wstring(path, n);
}

// A REG_SZ value of at most 256 bytes, or empty. Registry strings need not be NUL-terminated, so the
// length comes from the byte count, never from a terminator.
std::wstring readRegistryText(HKEY key, const wchar_t* name) {
    // 128 wide characters are 256 bytes; a longer value fails the query with ERROR_MORE_DATA and
    // gives an empty result.
    wchar_t buffer[128];
    DWORD type = 0;
    DWORD size = sizeof buffer;
    if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size) != ERROR_SUCCESS ||
        type != REG_SZ)
        return {};
    // On success size holds the bytes written, terminator included when the value has one. For
    // L"ab" stored with its NUL, size is 6, the text is three characters, and the find below cuts
    // it to two.
    std::wstring text(buffer, size / sizeof(wchar_t));
    if (const auto end = text.find(L'\0'); end != std::wstring::npos) text.resize(end);
    return text;
}

UniqueHKey openMachineKey(const wchar_t* path) {
    UniqueHKey key;
    // On failure the key is reset so it tests false, which lets callers open it inside an if.
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path, 0, KEY_QUERY_VALUE, key.put()) != ERROR_SUCCESS) key.reset();
    return key;
}

unsigned countProcessorCores() {
    using Query = BOOL(WINAPI*)(PSYSTEM_LOGICAL_PROCESSOR_INFORMATION, PDWORD);
    // Looked up at run time; a missing export gives 0 cores.
    const auto query = reinterpret_cast<Query>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"Kernel32"), "GetLogicalProcessorInformation")));
    if (!query) return 0;
    DWORD bytes = 0;
    // The first call with no buffer only reports the bytes needed; zero there means the query gave
    // nothing usable.
    query(nullptr, &bytes);
    if (bytes == 0) return 0;
    // One record more than the reported size, so a byte count that is not a whole number of
    // records still fits.
    std::vector<SYSTEM_LOGICAL_PROCESSOR_INFORMATION> records(bytes / sizeof(SYSTEM_LOGICAL_PROCESSOR_INFORMATION) + 1);
    bytes = static_cast<DWORD>(records.size() * sizeof records[0]);
    if (!query(records.data(), &bytes)) return 0;
    unsigned cores = 0;
    // After the second call bytes holds what was written, so only filled records are counted, one
    // per processor-core record whatever its logical processors.
    for (std::size_t i = 0; i < bytes / sizeof records[0]; ++i)
        if (records[i].Relationship == RelationProcessorCore) ++cores;
    return cores;
}

std::uint64_t installedMemoryKib() {
    using Query = BOOL(WINAPI*)(PULONGLONG);
    const auto query = reinterpret_cast<Query>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleW(L"Kernel32.dll"), "GetPhysicallyInstalledSystemMemory")));
    ULONGLONG kib = 0;
    // The installed amount comes first; when that export is missing or fails, the total physical
    // memory the OS reports is used instead, in the same unit.
    if (query && query(&kib)) return kib;
    MEMORYSTATUSEX status{};
    status.dwLength = sizeof status;
    if (!GlobalMemoryStatusEx(&status)) return 0;
    // Kept at 64 bits: cutting to 32 would turn 4 TiB and more into nonsense.
    return status.ullTotalPhys / 1024;
}

// Leaves the three outputs untouched when it returns false. RtlGetVersion reports success as zero,
// so any other status fails.
bool readOsVersion(DWORD& major, DWORD& minor, DWORD& build) {
    // RtlGetVersion is not subject to the manifest-based version lie of GetVersionExW.
    using Query = LONG(WINAPI*)(OSVERSIONINFOW*);
    const auto query = reinterpret_cast<Query>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "RtlGetVersion")));
    OSVERSIONINFOW info{};
    info.dwOSVersionInfoSize = sizeof info;
    if (query) {
        if (query(&info) != 0) return false;
    } else {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
        if (!GetVersionExW(&info)) return false;
#pragma GCC diagnostic pop
    }
    major = info.dwMajorVersion;
    minor = info.dwMinorVersion;
    build = info.dwBuildNumber;
    return true;
}

// Never destroyed: other threads may still trace while the process tears down.
TraceLog& moduleLog() {
    static TraceLog* log = new TraceLog;
    return *log;
}

}  // namespace

bool TraceLog::start(const std::wstring& path, const std::wstring& modulePath, const char* versionText) {
    // reset closes a file already open, so a second start replaces the earlier file.
    file_.reset(_wfopen(path.c_str(), L"wt"));
    if (!file_) return false;

    if (!modulePath.empty()) {
        const std::wstring name(fileNameOf(modulePath));
        print("sdk: %ls, %s", name.c_str(), versionText ? versionText : "");
    }
    // Null asks for the executable of the process, not this DLL.
    const std::wstring exePath = moduleFileName(nullptr);
    const std::wstring exeName(fileNameOf(exePath));
    if (!exeName.empty() && isAsciiOnly(exeName)) print("exe: %ls", exeName.c_str());
    writeSystemLines();
    return true;
}

void TraceLog::writeSystemLines() {
    // Each block is skipped when its key does not open. Missing values read as empty, and
    // computerText returns empty without a product name, so the line is then left out.
    if (const auto bios = openMachineKey(L"HARDWARE\\DESCRIPTION\\System\\BIOS")) {
        const std::wstring text = computerText(readRegistryText(bios.get(), L"SystemManufacturer"),
                                               readRegistryText(bios.get(), L"SystemProductName"),
                                               readRegistryText(bios.get(), L"SystemFamily"));
        if (!text.empty()) print("computer: %ls", text.c_str());
    }
    if (const auto cpu = openMachineKey(L"HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\0")) {
        const std::wstring name = readRegistryText(cpu.get(), L"ProcessorNameString");
        if (!name.empty()) print("cpu: %ls", name.c_str());
    }

    SYSTEM_INFO system{};
    GetSystemInfo(&system);
    // Cores come from the processor records and threads from the logical-processor count, so four
    // cores with two threads each print cores = 4, threads = 8; a failed core query prints 0.
    print("cpu: cores = %u, threads = %u", countProcessorCores(), static_cast<unsigned>(system.dwNumberOfProcessors));
    // With both memory queries failed this prints mem: 0M.
    print("%s", memoryText(installedMemoryKib()).c_str());

    DWORD major = 0, minor = 0, build = 0;
    if (readOsVersion(major, minor, build))
        print("os: win, %u.%u.%u", static_cast<unsigned>(major), static_cast<unsigned>(minor), static_cast<unsigned>(build));
    print("arch: x64");
}

void TraceLog::print(const char* format, ...) {
    // Lines before start, or after a failed start, are dropped.
    if (!file_) return;
    va_list args;
    va_start(args, format);
    vprint(format, args);
    va_end(args);
}

void TraceLog::vprint(const char* format, va_list args) {
    // Checked again because trace_printf calls vprint directly.
    if (!file_) return;
    char message[kTraceMessageMax + 1];
    formatTraceMessage(message, format, args);
    SYSTEMTIME now;
    GetLocalTime(&now);
    // The stamp carries no year.
    const TraceStamp stamp{now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond, now.wMilliseconds};
    const std::string line = formatTraceLine(stamp, static_cast<unsigned>(GetCurrentThreadId()), message);
    // One write per line: the stream's own lock keeps lines of different threads whole.
    std::fputs(line.c_str(), file_.get());
    // Flushed per line so the file holds everything up to the last call even when the process ends
    // abruptly.
    std::fflush(file_.get());
}

bool traceSwitchOn(const char* versionText) {
    HMODULE self = nullptr;
    // The address of this function yields the DLL that contains it, not the executable; the
    // unchanged reference count means nothing has to be freed.
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            reinterpret_cast<LPCWSTR>(&traceSwitchOn), &self))
        return false;
    const std::wstring modulePath = moduleFileName(self);
    if (modulePath.empty()) return false;
    const auto path = chooseTraceFile(modulePath, [](const std::wstring& candidate) {
        // Mode 0 asks only whether the file exists.
        return _waccess(candidate.c_str(), 0) == 0;
    });
    // False when no trace file exists beside the module or it cannot be opened.
    return path && moduleLog().start(*path, modulePath, versionText);
}

}  // namespace ostrel::win

void trace_printf(const char* format, ...) {
    auto& log = ostrel::win::moduleLog();
    // Tested before va_start, so an off trace costs this one check.
    if (!log.isOn()) return;
    va_list args;
    va_start(args, format);
    log.vprint(format, args);
    va_end(args);
}
