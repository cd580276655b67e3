/*
 * Switches the program's trace on once per process, after emptying the log file beside the
 * executable, and lets each TraceTail read back only the lines appended after it was made, by
 * remembering the file's size at construction.
 */
#include "common/trace_tail.h"

#include <windows.h>

#include <mutex>

#include "common/trace.h"
#include "support/test_support.h"

namespace ostrel::test {

namespace {

std::wstring tracePath() {
    wchar_t path[MAX_PATH * 4];
    const DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH * 4);
    std::wstring file(path, n);
    // The extension is swapped, so a program at C:\t\tests.exe writes its trace to C:\t\tests.log.
    return file.substr(0, file.rfind(L'.')) + L".log";
}

void switchTraceOn() {
    static std::once_flag once;
    std::call_once(once, [] {
        writeFile(tracePath(), "");
        win::traceSwitchOn("test");
    });
}

}  // namespace

TraceTail::TraceTail() {
    switchTraceOn();
    start_ = readFile(tracePath()).size();
}

std::vector<std::string> TraceTail::messages() const {
    const std::string text = readFile(tracePath());
    std::vector<std::string> out;
    // If the file is now shorter than it was at construction, std::min makes the tail empty
    // instead of letting substr throw.
    for (const auto& line : splitLines(text.substr(std::min(start_, text.size())), "\r\n")) {
        // "[MMDDThh:mm:ss.mmm][thread]message"
        const auto close = line.find(']', line.find(']') + 1);
        if (close != std::string::npos) out.push_back(line.substr(close + 1));
    }
    return out;
}

}  // namespace ostrel::test
