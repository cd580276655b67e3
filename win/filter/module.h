// What ostrel.ax keeps for its whole life in a process, and the module-level services its objects use.
#pragma once

#include <windows.h>

namespace ostrel::filter {

// The module's instance handle (set on process attach).
HMODULE moduleHandle() noexcept;
// The screen's horizontal logical resolution read on process attach (the region page scales its grab
// tolerance with it).
int screenLogPixelsX() noexcept;
// A new frame receiver through the module's own class table (the private graph's last filter).
HRESULT createReceiver(REFIID iid, void** out);
// The module's registration, as DllRegisterServer and DllUnregisterServer do it.
HRESULT registerModule() noexcept;
HRESULT unregisterModule() noexcept;

}  // namespace ostrel::filter
