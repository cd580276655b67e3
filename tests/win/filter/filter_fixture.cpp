/*
 * A global test environment copies ostrel.ax into a scratch folder and registers it there once
 * with regsvr32. It then loads that same copy to get its DshowMon export, and at the end it
 * unplugs every virtual camera and unregisters the module. Helpers look at the video input
 * category two ways: through raw registry instance keys kept only when their CLSID is the
 * filter's, and through the system device enumerator's friendly names, which bindVideoInput also
 * uses to bind a filter. registeredModule is only meaningful once the environment's SetUp has run.
 */
#include "filter_fixture.h"

#include <uuids.h>

#include "filter/guids.h"
#include "plug.h"

namespace ostrel::test {

namespace {

constexpr wchar_t kInstanceRoot[] = L"CLSID\\{860BB310-5D01-11d0-BD3B-00A0C911CE86}\\Instance";
constexpr wchar_t kWow64InstanceRoot[] =
    L"SOFTWARE\\WOW6432Node\\Classes\\CLSID\\{860BB310-5D01-11d0-BD3B-00A0C911CE86}\\Instance";

std::optional<std::wstring> readString(HKEY key, const wchar_t* name) {
    wchar_t value[1024] = {};
    // The size handed over is two bytes short of the buffer, so the last wide char stays zero even
    // if the stored string has no terminator; a longer value makes the query fail and yields
    // nullopt.
    DWORD type = 0, size = sizeof(value) - sizeof(wchar_t);
    if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(value), &size) != ERROR_SUCCESS ||
        type != REG_SZ)
        return std::nullopt;
    return std::wstring(value);
}

// ostrel.ax copied alone into a folder of its own and registered there with regsvr32 for the whole
// program, as a user installs it.
class FilterEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        dir_ = std::make_unique<ScratchDir>(L"ostrel-ax");
        module_.folder = dir_->path();
        module_.path = *dir_ / L"ostrel.ax";
        copyFileOrThrow(binaryDir() + L"\\ostrel.ax", module_.path);
        // ASSERT in a void SetUp only returns from SetUp, so a failed registration leaves module_
        // without its DshowMon.
        ASSERT_EQ(runRegsvr32(false), 0u);
        // The registered copy, so COM and DshowMon run the same module instance.
        const HMODULE module = LoadLibraryW(module_.path.c_str());
        ASSERT_NE(module, nullptr);
        module_.dshowMon = reinterpret_cast<RegisteredModule::DshowMonFunction>(GetProcAddress(module, "DshowMon"));
        ASSERT_NE(module_.dshowMon, nullptr);
    }
    void TearDown() override {
        vcam::dshow::unplugAll();
        // Cameras are unplugged before the module is unregistered.
        runRegsvr32(true);
    }
    RegisteredModule module_;

private:
    std::unique_ptr<ScratchDir> dir_;
};

// Google Test takes ownership, and adding the environment during static initialisation makes it
// run before any test.
FilterEnvironment* environment =
    static_cast<FilterEnvironment*>(::testing::AddGlobalTestEnvironment(new FilterEnvironment));

}  // namespace

const RegisteredModule& registeredModule() { return environment->module_; }

DWORD runRegsvr32(bool unregister) {
    const ChildResult result =
        runChild(std::wstring(L"regsvr32.exe /s ") + (unregister ? L"/u " : L"") + quoted(registeredModule().path),
                 std::chrono::seconds(120));
    // A timeout becomes DWORD(-1), which can never equal the 0 the callers expect.
    return result.timedOut ? DWORD(-1) : result.exitCode;
}

std::wstring guidString(const GUID& guid) {
    // Braced GUID text is 38 characters plus its terminator, so 40 is enough.
    wchar_t text[40] = {};
    StringFromGUID2(guid, text, 40);
    return text;
}

std::vector<VideoInputInstance> filterInstances(bool wow64View) {
    std::vector<std::wstring> ours;
    ours.push_back(guidString(filter::CLSID_Ostrel));
    for (const CLSID& clsid : filter::CLSID_OstrelCamera) ours.push_back(guidString(clsid));

    std::vector<VideoInputInstance> found;
    win::UniqueHKey root;
    // The 32-bit view is read under HKLM's WOW6432Node path instead of HKCR; a missing root gives
    // an empty list.
    if (RegOpenKeyExW(wow64View ? HKEY_LOCAL_MACHINE : HKEY_CLASSES_ROOT, wow64View ? kWow64InstanceRoot : kInstanceRoot,
                      0, KEY_READ, root.put()) != ERROR_SUCCESS)
        return found;
    for (DWORD i = 0;; ++i) {
        wchar_t name[256];
        DWORD length = 256;
        // length is reset on each pass because the call overwrites it. Enumeration ends at the
        // first failure, normally ERROR_NO_MORE_ITEMS.
        if (RegEnumKeyExW(root.get(), i, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
        win::UniqueHKey key;
        if (RegOpenKeyExW(root.get(), name, 0, KEY_READ, key.put()) != ERROR_SUCCESS) continue;
        const auto clsid = readString(key.get(), L"CLSID");
        if (!clsid) continue;
        bool isOurs = false;
        // The comparison ignores case because the stored CLSID text need not match
        // StringFromGUID2's upper case.
        for (const auto& text : ours) isOurs = isOurs || _wcsicmp(text.c_str(), clsid->c_str()) == 0;
        if (!isOurs) continue;
        found.push_back({name, *clsid, readString(key.get(), L"FriendlyName").value_or(L"<none>"),
                         readString(key.get(), L"Id")});
    }
    return found;
}

std::vector<std::wstring> videoInputNames() {
    std::vector<std::wstring> names;
    win::ComPtr<ICreateDevEnum> devices;
    if (FAILED(CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER, IID_ICreateDevEnum,
                                reinterpret_cast<void**>(devices.put()))))
        return names;
    win::ComPtr<IEnumMoniker> monikers;
    if (devices->CreateClassEnumerator(CLSID_VideoInputDeviceCategory, monikers.put(), 0) != S_OK) return names;
    for (;;) {
        win::ComPtr<IMoniker> moniker;
        if (monikers->Next(1, moniker.put(), nullptr) != S_OK) break;
        win::ComPtr<IPropertyBag> bag;
        // The result is not checked; a failed bind leaves bag empty, and the next line skips that
        // moniker.
        moniker->BindToStorage(nullptr, nullptr, IID_IPropertyBag, reinterpret_cast<void**>(bag.put()));
        win::UniqueVariant value;
        if (bag && bag->Read(L"FriendlyName", &value.get(), nullptr) == S_OK && value.get().vt == VT_BSTR)
            names.emplace_back(value.get().bstrVal);
    }
    return names;
}

win::ComPtr<IBaseFilter> bindVideoInput(const std::wstring& friendlyName) {
    win::ComPtr<ICreateDevEnum> devices;
    if (FAILED(CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER, IID_ICreateDevEnum,
                                reinterpret_cast<void**>(devices.put()))))
        return {};
    win::ComPtr<IEnumMoniker> monikers;
    if (devices->CreateClassEnumerator(CLSID_VideoInputDeviceCategory, monikers.put(), 0) != S_OK) return {};
    for (;;) {
        win::ComPtr<IMoniker> moniker;
        // Running out of monikers means no name matched, so an empty pointer is returned. With
        // duplicate names, the first match in enumerator order wins.
        if (monikers->Next(1, moniker.put(), nullptr) != S_OK) return {};
        win::ComPtr<IPropertyBag> bag;
        moniker->BindToStorage(nullptr, nullptr, IID_IPropertyBag, reinterpret_cast<void**>(bag.put()));
        win::UniqueVariant value;
        if (!bag || bag->Read(L"FriendlyName", &value.get(), nullptr) != S_OK || value.get().vt != VT_BSTR ||
            friendlyName != value.get().bstrVal)
            continue;
        win::ComPtr<IBaseFilter> filter;
        // A failed bind leaves filter empty, and that is returned as is.
        moniker->BindToObject(nullptr, nullptr, IID_IBaseFilter, reinterpret_cast<void**>(filter.put()));
        return filter;
    }
}

void FilterTest::SetUp() {
    vcam::dshow::unplugAll();
    // The generic registration alone, in both views.
    registeredModule().dshowMon(nullptr, 1);
}

void FilterTest::TearDown() {
    vcam::dshow::unplugAll();
    registeredModule().dshowMon(nullptr, 1);
}

std::wstring FilterTest::plug(const std::string& spec) {
    // plug gives the camera's number, which is then used to look up its device path.
    const unsigned number = vcam::dshow::plug(spec, binaryDir() + L"\\ostrel-vcam.dll");
    return vcam::dshow::pluggedCamera(number)->devicePath();
}

}  // namespace ostrel::test
