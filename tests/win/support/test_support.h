// Helpers the Windows tests share: where the built binaries are, scratch folders, child processes and
// screenshots.
#pragma once

#include <windows.h>

#include <chrono>
#include <string>
#include <vector>

#include "base/handles.h"

namespace ostrel::test {

// The folder of the running test program; the build puts every test binary and DLL there.
std::wstring binaryDir();
// The build tree (the parent of binaryDir), where screenshots are kept.
std::wstring buildDir();

// A fresh, empty folder under the prefix's temp folder, removed again on destruction.
class ScratchDir {
public:
    explicit ScratchDir(const std::wstring& name);
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    const std::wstring& path() const { return path_; }
    std::wstring operator/(const std::wstring& name) const { return path_ + L"\\" + name; }

private:
    std::wstring path_;
};

void copyFileOrThrow(const std::wstring& from, const std::wstring& to);
void writeFile(const std::wstring& path, const std::string& bytes);
bool fileExists(const std::wstring& path);
// The whole file as bytes, or "<missing>".
std::string readFile(const std::wstring& path);
std::vector<std::string> splitLines(const std::string& text, const std::string& separator);

struct ChildResult {
    DWORD exitCode = 0;
    std::string output;  // what the child wrote to stdout and stderr
    bool timedOut = false;
};

// A child process whose output goes to a file; waits and collects on finish().
class ChildProcess {
public:
    explicit ChildProcess(const std::wstring& commandLine);
    DWORD id() const { return processId_; }
    ChildResult finish(std::chrono::milliseconds timeout = std::chrono::seconds(30));

private:
    ScratchDir outputDir_;
    win::UniqueHandle process_;
    DWORD processId_ = 0;
};

ChildResult runChild(const std::wstring& commandLine,
                     std::chrono::milliseconds timeout = std::chrono::seconds(30));
std::wstring quoted(const std::wstring& argument);

// Saves what the screen shows inside `window` as a BMP under <build>/screenshots; the harness turns
// them into PNG files. Returns false when nothing could be captured.
bool saveScreenshot(HWND window, const std::wstring& name);

std::string narrow(const std::wstring& text);

}  // namespace ostrel::test
