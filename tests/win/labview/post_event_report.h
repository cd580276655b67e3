// What every stand-in PostLVUserEvent does; the module name tells which run time was chosen.
#pragma once

#include <windows.h>

#include <cstdint>
#include <cstdio>

// Each module that includes this header has its own copy of the function, so its address names the
// module it runs in, such as the host program or a run-time DLL. The answer is event*1000+code,
// for example event 7 and code 100 give 7100; a null data pointer counts as code -1.
inline std::int32_t reportPostedEvent(const char* kind, std::uint32_t event, void* data) {
    HMODULE self = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(&reportPostedEvent), &self);
    wchar_t path[MAX_PATH];
    GetModuleFileNameW(self, path, MAX_PATH);
    const wchar_t* name = wcsrchr(path, L'\\');
    // Reading data is the only dereference, and it is skipped when data is null.
    const std::int32_t code = data ? *static_cast<const std::int32_t*>(data) : -1;
    std::printf("%s %ls: event %u, code %d\n", kind, name ? name + 1 : path, static_cast<unsigned>(event),
                static_cast<int>(code));
    std::fflush(stdout);
    return static_cast<std::int32_t>(event) * 1000 + code;
}
