// tamrix_labview.dll: starts the sibling Tamrix library for a LabVIEW program and forwards each of its
// events to LabVIEW as a user event.
//
// Threads: SetLVRTModule and Start run on LabVIEW's threads; the event callback runs on whatever thread
// the Tamrix library raises events on. The resolved addresses are atomics written once; two threads
// resolving at the same time find the same address, so no lock is needed.

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <new>

#include "../base/handles.h"
#include "sibling_path.h"

namespace {

// LabVIEW's own types: a user-event reference is a 32-bit cookie, MgErr a 32-bit error code.
using LvUserEventRef = std::uint32_t;
using MgErr = std::int32_t;
constexpr MgErr kMgArgErr = 1;

using PostLvUserEventFn = MgErr (*)(LvUserEventRef event, void* data);
using TamrixEventCallback = std::int32_t (*)(std::int32_t code, void* context);
using TamrixStartFn = HRESULT (*)(std::intptr_t first, std::intptr_t second, TamrixEventCallback callback,
                                  void* context);

HMODULE ownInstance = nullptr;
std::atomic<HMODULE> runtimeModule{nullptr};
std::atomic<TamrixStartFn> tamrixStart{nullptr};
std::atomic<PostLvUserEventFn> postLvUserEvent{nullptr};

template <typename Fn>
Fn procAddress(HMODULE module, const char* name) {
    return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

// The callback runs inside the Tamrix library and has no way to report a missing LabVIEW to the
// program, so, as LabVIEW's own support library does, it tells the user and ends the process.
[[noreturn]] void fatalError(const wchar_t* text) {
    MessageBoxW(nullptr, text, L"Fatal Error", MB_OK | MB_ICONERROR | MB_TASKMODAL);
    ExitProcess(1);
}

// The bridge never loads a LabVIEW run time itself: only the one the program runs in is right.
HMODULE findRuntimeModule() {
    if (const HMODULE given = runtimeModule.load()) return given;
    const HMODULE host = GetModuleHandleW(nullptr);
    if (procAddress<FARPROC>(host, "gLVRTVersion") || procAddress<FARPROC>(host, "AZNewHandle")) return host;
    if (const HMODULE lvrt = GetModuleHandleW(L"lvrt.dll")) return lvrt;
    return GetModuleHandleW(L"lvffrt.dll");
}

PostLvUserEventFn resolvePostLvUserEvent() {
    const HMODULE runtime = findRuntimeModule();
    if (!runtime) fatalError(L"LABVIEW.LIB was not called from a LabVIEW process.");
    const auto post = procAddress<PostLvUserEventFn>(runtime, "PostLVUserEvent");
    if (!post) fatalError(L"LABVIEW.LIB could not locate \"PostLVUserEvent\".");
    return post;
}

std::int32_t forwardEvent(std::int32_t code, void* context) noexcept {
    // The context is the program's user-event reference, handed through the Tamrix library.
    if (!context) return kMgArgErr;
    PostLvUserEventFn post = postLvUserEvent.load(std::memory_order_acquire);
    if (!post) {
        post = resolvePostLvUserEvent();
        postLvUserEvent.store(post, std::memory_order_release);
    }
    return post(*static_cast<const LvUserEventRef*>(context), &code);
}

TamrixStartFn findTamrixStart() {
    wchar_t ownPath[MAX_PATH];
    const DWORD length = GetModuleFileNameW(ownInstance, ownPath, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return nullptr;
    const auto sibling = ostrel::labview::siblingLibraryFor(std::wstring_view(ownPath, length));
    if (!sibling) return nullptr;

    // A program that already loaded the Tamrix library, from wherever, keeps using that one copy.
    if (const HMODULE loaded = GetModuleHandleW(sibling->fileName.c_str()))
        return procAddress<TamrixStartFn>(loaded, "Tamrix_start");
    ostrel::win::UniqueModule module(LoadLibraryW(sibling->path.c_str()));
    if (!module) return nullptr;
    const auto start = procAddress<TamrixStartFn>(module.get(), "Tamrix_start");
    // Once started, the Tamrix library stays loaded for the rest of the process.
    if (start) module.release();
    return start;
}

}  // namespace

extern "C" {

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) {
        DisableThreadLibraryCalls(instance);
        ownInstance = instance;
        // Pinned: the Tamrix library keeps our callback and may call it until the process ends.
        HMODULE pinned = nullptr;
        GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                           reinterpret_cast<LPCWSTR>(&forwardEvent), &pinned);
    }
    return TRUE;
}

void SetLVRTModule(HMODULE module) noexcept {
    runtimeModule.store(module);
}

HRESULT Start(std::intptr_t first, std::intptr_t second, void* context) noexcept {
    try {
        TamrixStartFn start = tamrixStart.load(std::memory_order_acquire);
        if (!start) {
            start = findTamrixStart();
            if (!start) return E_POINTER;
            tamrixStart.store(start, std::memory_order_release);
        }
        return start(first, second, &forwardEvent, context);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (...) {
        return E_FAIL;
    }
}

}  // extern "C"
