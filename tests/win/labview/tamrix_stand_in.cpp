// Stand-in for the sibling Tamrix library (tamrix.dll): raises events on a thread of its own, as the
// real one does, and says on stdout what it was given and what the callback answered.
//
// Tamrix_start(first, second, callback, context): raises `first` events (codes 100, 101, …) from a
// worker thread, waits for it, and returns `second` as its result.
#include <windows.h>

#include <cstdint>
#include <cstdio>

namespace {

using EventCallback = std::int32_t (*)(std::int32_t code, void* context);

struct Events {
    std::intptr_t count;
    EventCallback callback;
    void* context;
};

DWORD WINAPI raiseEvents(void* parameter) {
    const auto& events = *static_cast<const Events*>(parameter);
    for (std::intptr_t i = 0; i < events.count; ++i) {
        const std::int32_t code = static_cast<std::int32_t>(100 + i);
        const std::int32_t result = events.callback(code, events.context);
        std::printf("tamrix: event %d answered %d\n", static_cast<int>(code), static_cast<int>(result));
        std::fflush(stdout);
    }
    return 0;
}

}  // namespace

extern "C" __declspec(dllexport) HRESULT Tamrix_start(std::intptr_t first, std::intptr_t second,
                                                      EventCallback callback, void* context) {
    wchar_t self[MAX_PATH];
    HMODULE module = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(&Tamrix_start), &module);
    GetModuleFileNameW(module, self, MAX_PATH);
    const wchar_t* folder = self;
    // Which copy answered: the name of its folder is enough to tell the test's copies apart.
    if (wchar_t* slash = wcsrchr(self, L'\\')) {
        *slash = L'\0';
        if (const wchar_t* parent = wcsrchr(self, L'\\')) folder = parent + 1;
    }
    std::printf("tamrix: start in %ls, %lld events\n", folder, static_cast<long long>(first));
    std::fflush(stdout);
    if (!callback) return E_INVALIDARG;

    Events events{first, callback, context};
    if (HANDLE worker = CreateThread(nullptr, 0, &raiseEvents, &events, 0, nullptr)) {
        WaitForSingleObject(worker, INFINITE);
        CloseHandle(worker);
    }
    return static_cast<HRESULT>(second);
}
