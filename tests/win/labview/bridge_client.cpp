// A program that uses tamrix_labview.dll the way a LabVIEW program would, driven step by step from
// its command line so each test case runs in a process of its own (the bridge remembers what it
// resolved for the life of the process). Everything it sees goes to stdout for the test to compare.
//
// Steps: load PATH | rt PATH | bridge PATH | start FIRST SECOND EVENT | start-null FIRST SECOND |
//        copy FROM TO | modules NAME
//
// Built three times: as a plain program, and as a LabVIEW host exporting "gLVRTVersion" or
// "AZNewHandle" together with its own PostLVUserEvent.
#include <windows.h>
#include <psapi.h>

#include <cstdint>
#include <cstdio>
#include <cwchar>
#include <string>

#if defined(OSTREL_LV_HOST)
#include "post_event_report.h"

extern "C" {
#if OSTREL_LV_HOST == 1
__declspec(dllexport) std::uint32_t gLVRTVersion = 0x19008000;
#else
__declspec(dllexport) void* AZNewHandle(std::int32_t) {
    return nullptr;
}
#endif
__declspec(dllexport) std::int32_t PostLVUserEvent(std::uint32_t event, void* data) {
    return reportPostedEvent("host", event, data);
}
}
#endif

namespace {

using SetLvrtModuleFn = void (*)(HMODULE);
using StartFn = HRESULT (*)(std::intptr_t, std::intptr_t, void*);

SetLvrtModuleFn setLvrtModule = nullptr;
StartFn start = nullptr;
std::uint32_t userEvent = 0;

const wchar_t* fileName(const wchar_t* path) {
    const wchar_t* slash = std::wcsrchr(path, L'\\');
    return slash ? slash + 1 : path;
}

HMODULE load(const wchar_t* path) {
    HMODULE module = LoadLibraryW(path);
    if (!module) std::printf("client: cannot load %ls (%lu)\n", fileName(path), GetLastError());
    return module;
}

void listModules(const wchar_t* name) {
    HMODULE modules[256];
    DWORD bytes = 0;
    EnumProcessModules(GetCurrentProcess(), modules, sizeof modules, &bytes);
    for (DWORD i = 0; i < bytes / sizeof modules[0]; ++i) {
        wchar_t path[MAX_PATH];
        GetModuleFileNameW(modules[i], path, MAX_PATH);
        if (_wcsicmp(fileName(path), name) == 0) {
            // The folder names the copy; the test's scratch folders have distinct last names.
            std::wstring folder(path, fileName(path) - path - 1);
            std::printf("client: %ls loaded from %ls\n", name, fileName(folder.c_str()));
        }
    }
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::wstring step = argv[i];
        auto next = [&]() -> const wchar_t* { return i + 1 < argc ? argv[++i] : L""; };
        if (step == L"load") {
            load(next());
        } else if (step == L"rt") {
            HMODULE runtime = load(next());
            if (setLvrtModule) setLvrtModule(runtime);
        } else if (step == L"bridge") {
            HMODULE bridge = load(next());
            setLvrtModule = reinterpret_cast<SetLvrtModuleFn>(reinterpret_cast<void*>(GetProcAddress(bridge, "SetLVRTModule")));
            start = reinterpret_cast<StartFn>(reinterpret_cast<void*>(GetProcAddress(bridge, "Start")));
            if (!setLvrtModule || !start) return 3;
        } else if (step == L"start" || step == L"start-null") {
            const auto first = static_cast<std::intptr_t>(std::wcstoll(next(), nullptr, 0));
            const auto second = static_cast<std::intptr_t>(std::wcstoll(next(), nullptr, 0));
            void* context = nullptr;
            if (step == L"start") {
                userEvent = static_cast<std::uint32_t>(std::wcstoul(next(), nullptr, 0));
                context = &userEvent;
            }
            const HRESULT result = start(first, second, context);
            std::printf("client: Start = 0x%08lx\n", static_cast<unsigned long>(result));
        } else if (step == L"copy") {
            const std::wstring from = next();
            if (!CopyFileW(from.c_str(), next(), FALSE)) std::printf("client: copy failed\n");
        } else if (step == L"modules") {
            listModules(next());
        } else {
            std::printf("client: unknown step %ls\n", step.c_str());
            return 2;
        }
        std::fflush(stdout);
    }
    return 0;
}
