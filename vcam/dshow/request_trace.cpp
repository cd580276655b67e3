/*
 * Writes one line per control request to an append-mode file, timed by the performance counter
 * from the moment this module's statics were initialised. open() chooses the path, first
 * OSTREL_VCAM_TRACE and then traceFile(). It hands out one RequestTrace per path through a map of
 * weak pointers, so all filters naming the same path share one FILE and one mutex. write() formats
 * and tags the line outside the lock, then prints and flushes it under the mutex.
 */
#include "request_trace.h"

#include <windows.h>

#include <cstdio>
#include <map>

#include "plug.h"

namespace vcam::dshow {

namespace {

// Ticks per second of the performance counter; traceClockMs caches it in a local static on its
// first call.
LARGE_INTEGER frequency() {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return f;
}

// Initialised once when this module's statics are set up; every trace time is measured from this
// tick.
const LARGE_INTEGER loadedAt = [] {
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return now;
}();

// Entries are never erased: an expired weak pointer stays in the map and is refilled by the next
// open() of that path.
std::mutex openTracesLock;  // guards openTraces
// One writer per file and process, so lines of several cameras never tear each other.
std::map<std::filesystem::path, std::weak_ptr<RequestTrace>> openTraces;

}  // namespace

// Converts the tick difference to milliseconds, e.g. 123,450,000 ticks at 10,000,000 per second
// gives 12345.0.
double traceClockMs() {
    static const LARGE_INTEGER ticksPerSecond = frequency();
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return double(now.QuadPart - loadedAt.QuadPart) * 1000.0 / double(ticksPerSecond.QuadPart);
}

std::shared_ptr<RequestTrace> RequestTrace::open() {
    std::filesystem::path file;
    wchar_t value[MAX_PATH];
    // A value longer than the buffer makes the call return the size it needs, which is at least
    // MAX_PATH, so such a value falls back to traceFile() like an unset one.
    DWORD length = GetEnvironmentVariableW(L"OSTREL_VCAM_TRACE", value, MAX_PATH);
    if (length > 0 && length < MAX_PATH) file = value;
    else file = traceFile();
    if (file.empty()) return nullptr;
    std::lock_guard lock(openTracesLock);
    // operator[] creates an empty slot for a new path; lock() fails on it and on an expired slot,
    // so a fresh trace is made in both cases.
    auto& slot = openTraces[file];
    if (auto trace = slot.lock()) return trace;
    auto trace = std::make_shared<RequestTrace>(file);
    slot = trace;
    return trace;
}

// Opens for binary append; if the open fails, file_ stays null and write() drops every line.
RequestTrace::RequestTrace(const std::filesystem::path& file) : file_(_wfopen(file.c_str(), L"ab")) {}

RequestTrace::~RequestTrace() {
    if (file_) std::fclose(file_);
}

void RequestTrace::write(unsigned camera, const ControlRequest& request) {
    std::string line = traceLine(request);
    // Camera 0 and 1 get no tag; later cameras get "[N] " inserted after the first space of the
    // line.
    if (camera > 1) line.insert(line.find(' ') + 1, "[" + std::to_string(camera) + "] ");
    std::lock_guard lock(lock_);
    if (!file_) return;
    std::fprintf(file_, "%s\n", line.c_str());
    // Flushing after each line keeps the file complete up to the last request even if the process
    // ends abruptly.
    std::fflush(file_);
}

}  // namespace vcam::dshow
