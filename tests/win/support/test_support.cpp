/*
 * Shared Windows test helpers: paths found from the running executable, temp folders that delete
 * themselves, small file read and write wrappers, child processes whose stdout and stderr go to a
 * file, and a BMP capture of a window's screen area. ScratchDir owns a uniquely named temp folder
 * and removes it both before creating it and in its destructor. ChildProcess keeps one of these
 * for its output file, so that output can only be read through finish() while the object lives.
 * Failures that would leave a test unusable throw std::runtime_error, and narrow() turns paths
 * into UTF-8 for the message.
 */
#include "test_support.h"

#include <shellapi.h>

#include <cstdio>
#include <memory>
#include <stdexcept>

namespace ostrel::test {

// Converts in two passes. The first call, with a null buffer, returns the UTF-8 byte count, and
// the second fills a string of exactly that size. Empty input returns early, so the conversion is
// never called with a zero length.
std::string narrow(const std::wstring& text) {
    if (text.empty()) return {};
    const int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n, nullptr, nullptr);
    return out;
}

// Cuts the executable's full path at its last backslash, so C:\build\bin\t.exe gives C:\build\bin.
std::wstring binaryDir() {
    wchar_t path[MAX_PATH * 4];
    const DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH * 4);
    std::wstring dir(path, n);
    return dir.substr(0, dir.rfind(L'\\'));
}

// Cuts one more level at the last backslash, so C:\build\bin becomes C:\build.
std::wstring buildDir() {
    const std::wstring bin = binaryDir();
    return bin.substr(0, bin.rfind(L'\\'));
}

namespace {

// Deletes the folder and everything under it without showing any dialog. The result is not
// checked, so a missing folder is not an error, and the same call serves to clear a leftover and
// to clean up.
void removeTree(const std::wstring& path) {
    // SHFileOperation wants a double-NUL-terminated list.
    std::wstring from = path;
    // push_back supplies the first NUL; c_str() adds the second terminator that the list format
    // needs.
    from.push_back(L'\0');
    SHFILEOPSTRUCTW op{};
    op.wFunc = FO_DELETE;
    op.pFrom = from.c_str();
    op.fFlags = FOF_NO_UI;
    SHFileOperationW(&op);
}

}  // namespace

// The folder name joins the prefix, the given name, the process id and the tick count. Any folder
// already at that path is removed first, so CreateDirectoryW starts from an empty folder; failure
// to create it throws.
ScratchDir::ScratchDir(const std::wstring& name) {
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    path_ = std::wstring(temp) + L"ostrel-" + name + L"-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
            std::to_wstring(GetTickCount64());
    removeTree(path_);
    if (!CreateDirectoryW(path_.c_str(), nullptr)) throw std::runtime_error("cannot create " + narrow(path_));
}

// Deletes the whole tree, including every file the test left inside it.
ScratchDir::~ScratchDir() {
    removeTree(path_);
}

// FALSE lets the copy overwrite an existing target.
void copyFileOrThrow(const std::wstring& from, const std::wstring& to) {
    if (!CopyFileW(from.c_str(), to.c_str(), FALSE))
        throw std::runtime_error("cannot copy " + narrow(from) + " to " + narrow(to));
}

// Binary mode writes the bytes unchanged, with no CR added before LF.
void writeFile(const std::wstring& path, const std::string& bytes) {
    std::FILE* file = _wfopen(path.c_str(), L"wb");
    if (!file) throw std::runtime_error("cannot write " + narrow(path));
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
}

// True for folders as well as files, since any readable attributes count.
bool fileExists(const std::wstring& path) {
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Reads in 4096-byte chunks until fread returns zero. A file that cannot be opened gives the
// literal text "<missing>", which callers compare against.
std::string readFile(const std::wstring& path) {
    std::FILE* file = _wfopen(path.c_str(), L"rb");
    if (!file) return "<missing>";
    std::string bytes;
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) bytes.append(buffer, n);
    std::fclose(file);
    return bytes;
}

// Keeps empty pieces between adjacent separators but adds none after a trailing separator. For
// example, "a\r\n\r\nb\r\n" split on "\r\n" gives "a", "", "b".
std::vector<std::string> splitLines(const std::string& text, const std::string& separator) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t at; (at = text.find(separator, start)) != std::string::npos; start = at + separator.size())
        lines.push_back(text.substr(start, at - start));
    if (start < text.size()) lines.push_back(text.substr(start));
    return lines;
}

// Keeps a path that contains spaces as a single argument on a command line.
std::wstring quoted(const std::wstring& argument) {
    return L"\"" + argument + L"\"";
}

// One inheritable handle serves as both stdout and stderr, so the child's two streams interleave
// in one file. Passing TRUE for handle inheritance to CreateProcessW is what lets the child use
// it, and the share flags let finish() read the file later.
ChildProcess::ChildProcess(const std::wstring& commandLine) : outputDir_(L"child") {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    win::UniqueFileHandle output(CreateFileW((outputDir_ / L"output.txt").c_str(), GENERIC_WRITE,
                                             FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, CREATE_ALWAYS,
                                             FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!output) throw std::runtime_error("cannot create the child's output file");
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = output.get();
    startup.hStdError = output.get();
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    PROCESS_INFORMATION info{};
    // CreateProcessW may write into its command-line buffer, so it gets a mutable copy.
    std::wstring line = commandLine;
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &info))
        throw std::runtime_error("cannot start " + narrow(commandLine));
    // Only the process handle is kept; the thread handle is closed at once.
    CloseHandle(info.hThread);
    process_.reset(info.hProcess);
    processId_ = info.dwProcessId;
}

// Waits up to the timeout. A child still running is killed with exit code 99 and given up to five
// seconds to end, and the exit code is read in either case. The output file is then read whole
// with every CR dropped, so "a\r\nb" comes back as "a\nb".
ChildResult ChildProcess::finish(std::chrono::milliseconds timeout) {
    ChildResult result;
    if (WaitForSingleObject(process_.get(), static_cast<DWORD>(timeout.count())) != WAIT_OBJECT_0) {
        result.timedOut = true;
        TerminateProcess(process_.get(), 99);
        WaitForSingleObject(process_.get(), 5000);
    }
    GetExitCodeProcess(process_.get(), &result.exitCode);
    // The child's C run time writes stdout in text mode; compare lines, not line endings.
    for (const char c : readFile(outputDir_ / L"output.txt"))
        if (c != '\r') result.output += c;
    return result;
}

// Starts and waits in one call; the temporary ChildProcess and its output folder are gone once the
// result returns.
ChildResult runChild(const std::wstring& commandLine, std::chrono::milliseconds timeout) {
    return ChildProcess(commandLine).finish(timeout);
}

namespace {

// A screen DC obtained from GetDC must be released with ReleaseDC, while a DC from
// CreateCompatibleDC must be destroyed with DeleteDC, hence the separate deleters.
struct ScreenDcRelease {
    void operator()(HDC dc) const { ReleaseDC(nullptr, dc); }
};
struct DcDelete {
    void operator()(HDC dc) const { DeleteDC(dc); }
};
struct GdiObjectDelete {
    void operator()(HGDIOBJ object) const { DeleteObject(object); }
};

}  // namespace

// Copies the screen pixels inside the window's rectangle, so anything lying on top of the window
// is captured as well. A window with zero width or height returns false.
bool saveScreenshot(HWND window, const std::wstring& name) {
    RECT rect;
    if (!GetWindowRect(window, &rect)) return false;
    const int width = rect.right - rect.left;
    const int height = rect.bottom - rect.top;
    if (width <= 0 || height <= 0) return false;

    std::unique_ptr<HDC__, ScreenDcRelease> screen(GetDC(nullptr));
    std::unique_ptr<HDC__, DcDelete> memory(CreateCompatibleDC(screen.get()));
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = height;  // bottom-up, as a BMP file stores it
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    std::unique_ptr<void, GdiObjectDelete> bitmap(
        CreateDIBSection(screen.get(), &info, DIB_RGB_COLORS, &bits, nullptr, 0));
    // Checked only after all three are made; unique_ptr skips its deleter for a null pointer, so
    // this return releases only what was created.
    if (!screen || !memory || !bitmap) return false;

    // The bitmap must be selected into the memory DC for BitBlt to draw into it. The old object is
    // put back afterwards, before the DC is deleted.
    const HGDIOBJ old = SelectObject(memory.get(), bitmap.get());
    BitBlt(memory.get(), 0, 0, width, height, screen.get(), rect.left, rect.top, SRCCOPY);
    // Makes sure the blit has finished before the DIB bits are read directly.
    GdiFlush();
    SelectObject(memory.get(), old);

    // Rows are padded to a multiple of four bytes. For width 10: 10*24 = 240, (240+31)/32*4 = 32
    // bytes per row.
    const DWORD stride = ((width * 24 + 31) / 32) * 4;
    const DWORD imageSize = stride * height;
    BITMAPFILEHEADER header{};
    header.bfType = 0x4D42;
    // Pixels follow the two headers directly, since a 24-bit BI_RGB image has no colour table.
    header.bfOffBits = sizeof header + sizeof info.bmiHeader;
    header.bfSize = header.bfOffBits + imageSize;
    const std::wstring dir = buildDir() + L"\\screenshots";
    // The result is ignored because the folder already exists after the first screenshot.
    CreateDirectoryW(dir.c_str(), nullptr);
    std::string bytes(reinterpret_cast<const char*>(&header), sizeof header);
    bytes.append(reinterpret_cast<const char*>(&info.bmiHeader), sizeof info.bmiHeader);
    bytes.append(static_cast<const char*>(bits), imageSize);
    writeFile(dir + L"\\" + name + L".bmp", bytes);
    return true;
}

}  // namespace ostrel::test
