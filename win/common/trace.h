// The support trace of a Windows deliverable: off unless a file named after the module with the
// extension "log" (or "log.txt") exists beside it; switched on once from DllMain; one flushed line per
// call, in the line format shared with the Linux library. Each DLL links its own copy, so two
// deliverables in one process write two separate files.
//
// Wide arguments (%ls) are converted in the C run time's current locale; the deliverable sets that to
// the user's default at load.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <memory>
#include <string>

namespace ostrel::win {

// One trace file. The module-wide one behind trace_printf is made by traceSwitchOn; tests make their own.
class TraceLog {
public:
    // The start-up routine: opens `path` truncated in text mode (so lines end in CR LF) and writes the
    // system-information lines. `modulePath` names the deliverable in the "sdk:" line, with
    // `versionText` ("version, build date and time"); an empty `modulePath` skips that line. Returns
    // false, leaving the log off, when the file cannot be opened.
    bool start(const std::wstring& path, const std::wstring& modulePath, const char* versionText);

    bool isOn() const noexcept { return file_ != nullptr; }

    void print(const char* format, ...) __attribute__((format(gnu_printf, 2, 3)));
    void vprint(const char* format, va_list args);

private:
    void writeSystemLines();

    struct FileCloser {
        void operator()(std::FILE* file) const noexcept { std::fclose(file); }
    };
    std::unique_ptr<std::FILE, FileCloser> file_;
};

// The switch test and start-up for the module that contains this code; call once from DllMain on
// process attach. Returns whether the trace is on.
bool traceSwitchOn(const char* versionText);

}  // namespace ostrel::win

// The log call of every Windows deliverable: returns at once when the trace is off.
void trace_printf(const char* format, ...) __attribute__((format(gnu_printf, 1, 2)));
