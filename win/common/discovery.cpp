/*
 * Walks the video input devices through the DirectShow system device enumerator and picks out the
 * family's cameras by device path. One helper drives the walk with a visitor that returns false to
 * stop. listCameras keeps each moniker for later binding, Ostrel_enum fills flat records with name
 * and path, and selectCamera stops at the first path that selects and binds its filter. COM must
 * be initialised on the calling thread for CoCreateInstance to succeed.
 */
#include "common/discovery.h"

#include <dshow.h>
#include <uuids.h>

#include "common/trace.h"

namespace ostrel::win {

namespace {

// Frees the display name with CoTaskMemFree on every return path, including when it stayed null.
struct CoTaskText {
    LPOLESTR text = nullptr;
    ~CoTaskText() { CoTaskMemFree(text); }
};

// Calls visit(moniker) for each video input device until it returns false. The result is that of
// making the device enumerator; having no video devices at all is not a failure.
template <typename Visit>
HRESULT forEachVideoInput(Visit&& visit) {
    ComPtr<ICreateDevEnum> devices;
    const HRESULT hr = CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER, IID_ICreateDevEnum,
                                        reinterpret_cast<void**>(devices.put()));
    if (FAILED(hr)) return hr;
    ComPtr<IEnumMoniker> monikers;
    // An empty category gives S_FALSE and no enumerator, which is treated as an empty list.
    if (devices->CreateClassEnumerator(CLSID_VideoInputDeviceCategory, monikers.put(), 0) != S_OK || !monikers)
        return S_OK;
    monikers->Reset();
    for (;;) {
        ComPtr<IMoniker> moniker;
        // Any Next result other than S_OK ends the walk, including the end of the list.
        if (monikers->Next(1, moniker.put(), nullptr) != S_OK || !moniker) break;
        if (!visit(std::move(moniker))) break;
    }
    return S_OK;
}

bool devicePath(IMoniker* moniker, std::wstring& path) {
    CoTaskText name;
    if (FAILED(moniker->GetDisplayName(nullptr, nullptr, &name.text)) || !name.text) return false;
    path = name.text;
    return true;
}

// The "FriendlyName" of the device's property bag; empty when it cannot be read.
std::wstring friendlyName(IMoniker* moniker) {
    ComPtr<IPropertyBag> bag;
    if (FAILED(moniker->BindToStorage(nullptr, nullptr, IID_IPropertyBag, reinterpret_cast<void**>(bag.put()))) || !bag)
        return {};
    UniqueVariant value;
    // vt is set to VT_BSTR to ask the bag for a string, and the type is checked again after the
    // read.
    value.get().vt = VT_BSTR;
    if (bag->Read(L"FriendlyName", &value.get(), nullptr) != S_OK || value.get().vt != VT_BSTR || !value.get().bstrVal)
        return {};
    // The string is copied out before value is cleared at scope end.
    return value.get().bstrVal;
}

}  // namespace

void listCameras(std::vector<CameraEntry>& list) {
    // Cleared first, so when the enumerator cannot be made the list is left empty; that result is
    // dropped here.
    list.clear();
    forEachVideoInput([&](ComPtr<IMoniker> moniker) {
        std::wstring path;
        // Cameras without a friendly name are left out.
        if (!devicePath(moniker.get(), path) || !isFamilyCamera(path)) return true;
        std::wstring name = friendlyName(moniker.get());
        if (name.empty()) return true;
        list.push_back({std::move(path), std::move(name), std::move(moniker)});
        return true;
    });
}

unsigned Ostrel_enum(CameraRecord* records, unsigned capacity) {
    trace_printf("%s", "Ostrel_enum");
    std::vector<FoundCamera> found;
    const HRESULT hr = forEachVideoInput([&](ComPtr<IMoniker> moniker) {
        std::wstring path;
        if (!devicePath(moniker.get(), path)) return true;
        std::wstring name = friendlyName(moniker.get());
        if (name.empty() || !isFamilyCamera(path)) return true;
        trace_printf("%s: ok, %ls, %ls", "AddDevice", name.c_str(), path.c_str());
        found.push_back({std::move(name), std::move(path)});
        return true;
    });
    // Only a failure to create the enumerator takes this path; records is then left untouched.
    if (FAILED(hr)) {
        trace_printf("%s: hr = 0x%08x", "Ostrel_enum", static_cast<unsigned>(hr));
        return 0;
    }
    const unsigned count = fillCameraRecords(found, records, capacity);
    trace_printf("%s: %u", "Ostrel_enum", count);
    return count;
}

SelectedCamera selectCamera(const std::wstring& wantedPath) {
    SelectedCamera selected;
    forEachVideoInput([&](ComPtr<IMoniker> moniker) {
        std::wstring path;
        if (!devicePath(moniker.get(), path) || !selectsCamera(wantedPath, path)) return true;
        // The walk stops even when binding fails, leaving selected.filter empty; with no matching
        // path every field keeps its default.
        selected.secondGeneration = isSecondGenerationCamera(path);
        selected.devicePath = std::move(path);
        moniker->BindToObject(nullptr, nullptr, IID_IBaseFilter, reinterpret_cast<void**>(selected.filter.put()));
        return false;
    });
    return selected;
}

}  // namespace ostrel::win
