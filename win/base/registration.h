// Registration of a module's class table (DllRegisterServer / DllUnregisterServer): the COM server keys
// of every class and the DirectShow filters category entry of every class with a filter setup.
//
//     STDAPI DllRegisterServer() { return registerServer(classes, thisModule); }
//     STDAPI DllUnregisterServer() { return unregisterServer(classes); }
//
// The caller runs COM on its thread (regsvr32 does). Registrations in other categories (video input
// devices) are the module's own business.
#pragma once

#include <windows.h>

#include <string>

#include "base/class_factory.h"

namespace ostrel::win {

// For every class: HKCR\CLSID\{clsid} with the name as default value, and its InprocServer32 subkey
// with the module's full path and ThreadingModel "Both". Then, for every class with a filter setup,
// through IFilterMapper2: unregister from the DirectShow filters category and register again with the
// setup's name, merit and pins. The first failure stops and is returned (registry errors as
// HRESULT_FROM_WIN32); a missing earlier registration does not count as one.
HRESULT registerServer(ClassTable table, HMODULE module) noexcept;

// Unregisters every filter setup from the DirectShow filters category (a failure is returned and the
// keys stay), then deletes every class's key with its subkeys.
HRESULT unregisterServer(ClassTable table) noexcept;

// "{xxxxxxxx-xxxx-…}" of a GUID.
std::wstring guidText(const GUID& guid);

}  // namespace ostrel::win
