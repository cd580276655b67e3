// ostrel-vcam.dll: the COM server of every plugged virtual camera.
#include <windows.h>
#include <olectl.h>

#include <filesystem>

#include "base/class_factory.h"
#include "filter.h"
#include "guids.h"
#include "plug.h"
#include "prebuilt_clips.h"

namespace {

using namespace ostrel::win;

// Set on process attach. Passed to GetModuleFileNameW, it names this DLL rather than the host
// program.
HMODULE thisModule = nullptr;

ComObject* createFilter(IUnknown* outer, HRESULT* result) {
    auto* filter = new (std::nothrow) vcam::dshow::VcamFilter(outer);
    if (!filter) *result = E_OUTOFMEMORY;
    return filter;
}

constexpr ClassEntry kClasses[] = {
    {L"Ostrel virtual camera", &vcam::dshow::kFilterClsid, createFilter, nullptr, nullptr},
};

std::filesystem::path moduleFolder() {
    wchar_t path[MAX_PATH];
    DWORD length = GetModuleFileNameW(thisModule, path, MAX_PATH);
    // A failed or truncated path gives an empty folder, so the clip folder becomes the relative
    // "vcam-clips".
    if (length == 0 || length >= MAX_PATH) return {};
    return std::filesystem::path(path).parent_path();
}

// OSTREL_VCAM_CLIPS, else the vcam-clips folder the build puts beside the DLL.
void findClips() {
    wchar_t value[MAX_PATH];
    DWORD length = GetEnvironmentVariableW(L"OSTREL_VCAM_CLIPS", value, MAX_PATH);
    // A value too long for the buffer is treated like an unset one.
    if (length > 0 && length < MAX_PATH) vcam::setPrebuiltClipFolder(value);
    else vcam::setPrebuiltClipFolder(moduleFolder() / L"vcam-clips");
}

}  // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, void*) {
    if (reason == DLL_PROCESS_ATTACH) {
        thisModule = instance;
        DisableThreadLibraryCalls(instance);
        findClips();
    }
    return TRUE;
}

STDAPI DllGetClassObject(REFCLSID clsid, REFIID iid, void** out) {
    return getClassObject(kClasses, clsid, iid, out);
}

STDAPI DllCanUnloadNow() { return module::canUnloadNow(); }

// The COM server alone; cameras come and go with ostrel-vcam-win plug / unplug.
STDAPI DllRegisterServer() {
    try {
        wchar_t path[MAX_PATH];
        DWORD length = GetModuleFileNameW(thisModule, path, MAX_PATH);
        if (length == 0 || length >= MAX_PATH) return E_FAIL;
        // Writes only the class's server entry; no camera gets plugged here.
        vcam::dshow::registerServer(path);
        return S_OK;
    } catch (...) {
        // Any exception, not only a registry failure, is reported as a class registration failure.
        return SELFREG_E_CLASS;
    }
}

STDAPI DllUnregisterServer() {
    try {
        // Cameras go first, so no camera's moniker is left naming a class whose server entry has
        // been removed.
        vcam::dshow::unplugAll();
        vcam::dshow::unregisterServer();
        return S_OK;
    } catch (...) {
        return SELFREG_E_CLASS;
    }
}
