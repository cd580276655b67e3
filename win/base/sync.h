// Locks and events of the DirectShow layer. A CriticalSection is recursive, as the filter and pin hooks
// expect: a hook called under the state lock may call back into code that takes it again.
#pragma once

#include <windows.h>

#include <mutex>

#include "base/handles.h"

namespace ostrel::win {

class CriticalSection {
public:
    CriticalSection() noexcept { InitializeCriticalSection(&section_); }
    ~CriticalSection() { DeleteCriticalSection(&section_); }
    CriticalSection(const CriticalSection&) = delete;
    CriticalSection& operator=(const CriticalSection&) = delete;

    // Lockable, so std::lock_guard and std::unique_lock work with it.
    void lock() noexcept { EnterCriticalSection(&section_); }
    void unlock() noexcept { LeaveCriticalSection(&section_); }
    bool try_lock() noexcept { return TryEnterCriticalSection(&section_) != FALSE; }

private:
    CRITICAL_SECTION section_;
};

using Lock = std::lock_guard<CriticalSection>;

// A Win32 event owned by its object; manual or automatic reset is chosen at construction.
class Event {
public:
    explicit Event(bool manualReset = false, bool signalled = false) noexcept
        : handle_(CreateEventW(nullptr, manualReset, signalled, nullptr)) {}

    HANDLE get() const noexcept { return handle_.get(); }
    explicit operator bool() const noexcept { return static_cast<bool>(handle_); }
    void set() noexcept { SetEvent(handle_.get()); }
    void reset() noexcept { ResetEvent(handle_.get()); }
    // True when the event was (or became) signalled within the time.
    bool wait(DWORD milliseconds = INFINITE) noexcept {
        return WaitForSingleObject(handle_.get(), milliseconds) == WAIT_OBJECT_0;
    }
    bool isSet() noexcept { return wait(0); }

private:
    UniqueHandle handle_;
};

}  // namespace ostrel::win
