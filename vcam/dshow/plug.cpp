/*
 * Keeps the set of plugged virtual cameras in the registry under HKLM, and registers each camera
 * as a video input moniker through the filter mapper. plug() parses the spec, writes the filter's
 * COM server entry and picks a number. It then writes the camera's record and finally the device
 * key. unplug() removes the record and then the device key. Number choice and removal run under
 * one named mutex so that concurrent processes see a consistent set. Readers such as
 * pluggedCameras() and isPlugged() only open keys.
 */
#include "plug.h"

#include <windows.h>
#include <dshow.h>
#include <uuids.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "base/com_ptr.h"
#include "base/handles.h"
#include "camera_options.h"
#include "guids.h"
#include "win_text.h"

namespace vcam::dshow {

namespace {

using ostrel::win::ComPtr;
using ostrel::win::UniqueHKey;
using ostrel::win::UniqueHandle;

// Holds NextNumber and Trace. The Cameras subkey below it holds one subkey per camera, named by
// its decimal number.
constexpr const wchar_t* kRootKey = L"Software\\Ostrel\\VirtualCamera";
constexpr const wchar_t* kCamerasKey = L"Software\\Ostrel\\VirtualCamera\\Cameras";
// This text is used both in the device's registry key path and in its moniker display name. It
// must name the category that registerDevice passes to RegisterFilter, or opening the instance key
// fails.
constexpr const wchar_t* kCategoryText = L"{860BB310-5D01-11D0-BD3B-00A0C911CE86}";
// The property bag value that tells a bound filter which camera it stands for.
constexpr const wchar_t* kCameraValue = L"OstrelVcamCamera";

// Appends the HRESULT as eight hex digits, for example " (0x80004005)" for E_FAIL.
[[noreturn]] void fail(const std::string& what, HRESULT hr) {
    char code[16];
    std::snprintf(code, sizeof code, "0x%08lx", static_cast<unsigned long>(hr));
    throw std::runtime_error(what + " (" + code + ")");
}

// Plugging in two processes at once must not hand out one number twice.
class PlugMutex {
public:
    PlugMutex() : mutex_(CreateMutexW(nullptr, FALSE, L"Local\\OstrelVcamPlug")) {
        if (mutex_) WaitForSingleObject(mutex_.get(), 10000);
    }
    ~PlugMutex() {
        if (mutex_) ReleaseMutex(mutex_.get());
    }
    PlugMutex(const PlugMutex&) = delete;
    PlugMutex& operator=(const PlugMutex&) = delete;

private:
    UniqueHandle mutex_;
};

// COM for this call when the thread has none; a thread already in an apartment keeps it.
class ComForCall {
public:
    // CoInitializeEx fails when the thread already belongs to another apartment, and then nothing
    // is undone. S_FALSE on a thread that is already multithreaded counts as success and is
    // balanced by CoUninitialize.
    ComForCall() : initialised_(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))) {}
    ~ComForCall() {
        if (initialised_) CoUninitialize();
    }
    ComForCall(const ComForCall&) = delete;
    ComForCall& operator=(const ComForCall&) = delete;

private:
    bool initialised_;
};

UniqueHKey openKey(const std::wstring& path, REGSAM access = KEY_READ) {
    UniqueHKey key;
    // Any failure, a missing key included, yields an empty handle for callers to test instead of
    // an error.
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, access, key.put()) != ERROR_SUCCESS) key.reset();
    return key;
}

UniqueHKey createKey(HKEY parent, const std::wstring& path) {
    UniqueHKey key;
    LSTATUS status = RegCreateKeyExW(parent, path.c_str(), 0, nullptr, 0, KEY_READ | KEY_WRITE, nullptr, key.put(), nullptr);
    if (status != ERROR_SUCCESS) fail("cannot create registry key " + narrow(path), HRESULT_FROM_WIN32(status));
    return key;
}

std::optional<std::wstring> readString(HKEY key, const wchar_t* name) {
    DWORD type = 0, bytes = 0;
    // The first query only learns the type and the size; any type other than REG_SZ counts as
    // absent.
    if (RegQueryValueExW(key, name, nullptr, &type, nullptr, &bytes) != ERROR_SUCCESS || type != REG_SZ) return std::nullopt;
    // One spare character beyond the reported size, because a stored string need not end in a
    // terminator.
    std::wstring value(bytes / sizeof(wchar_t) + 1, L'\0');
    bytes = DWORD(value.size() * sizeof(wchar_t));
    if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(value.data()), &bytes) != ERROR_SUCCESS)
        return std::nullopt;
    // Cuts at the first terminator within the returned bytes, dropping the stored terminator and
    // anything after it.
    value.resize(wcsnlen(value.c_str(), bytes / sizeof(wchar_t)));
    return value;
}

void writeString(HKEY key, const wchar_t* name, const std::wstring& value) {
    LSTATUS status = RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                                    DWORD((value.size() + 1) * sizeof(wchar_t)));
    if (status != ERROR_SUCCESS) fail("cannot write registry value " + narrow(name), HRESULT_FROM_WIN32(status));
}

// A missing value, or one of another type, returns fallback, so a fresh root reads as NextNumber
// 1.
DWORD readDword(HKEY key, const wchar_t* name, DWORD fallback) {
    DWORD value = 0, bytes = sizeof value, type = 0;
    if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &bytes) != ERROR_SUCCESS ||
        type != REG_DWORD)
        return fallback;
    return value;
}

std::wstring cameraKeyName(unsigned number) { return std::wstring(kCamerasKey) + L"\\" + std::to_wstring(number); }

std::wstring clsidText(const GUID& guid) {
    wchar_t text[40];
    // 40 characters hold a braced class id and its terminator.
    StringFromGUID2(guid, text, 40);
    return text;
}

// A null module handle names the running program, not a DLL. A path too long for MAX_PATH falls
// back to the bare file name, which is relative to the current folder.
std::filesystem::path besideThisProgram(const wchar_t* file) {
    wchar_t path[MAX_PATH];
    DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return file;
    return std::filesystem::path(path).parent_path() / file;
}

}  // namespace

// HKCR\CLSID\{filter}: the in-process server every camera's moniker creates.
void registerServer(const std::filesystem::path& dll) {
    // Checks only that the file exists, before any key is written.
    if (!std::filesystem::exists(dll)) throw std::runtime_error("no filter DLL at " + narrow(dll.wstring()));
    UniqueHKey classes;
    LSTATUS status = RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"Software\\Classes", 0, KEY_READ | KEY_WRITE, classes.put());
    if (status != ERROR_SUCCESS) fail("cannot open the class registry", HRESULT_FROM_WIN32(status));
    UniqueHKey server = createKey(classes.get(), L"CLSID\\" + clsidText(kFilterClsid));
    writeString(server.get(), nullptr, L"Ostrel virtual camera");
    UniqueHKey inproc = createKey(server.get(), L"InprocServer32");
    // Stored as an absolute path, since other processes load the server from their own current
    // folders.
    writeString(inproc.get(), nullptr, std::filesystem::absolute(dll).wstring());
    writeString(inproc.get(), L"ThreadingModel", L"Both");
}

void unregisterServer() {
    // Deletes the whole class key with its subkeys.
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, (L"Software\\Classes\\CLSID\\" + clsidText(kFilterClsid)).c_str());
}

namespace {

ComPtr<IFilterMapper2> filterMapper() {
    ComPtr<IFilterMapper2> mapper;
    HRESULT hr = CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_INPROC_SERVER, IID_IFilterMapper2,
                                  reinterpret_cast<void**>(mapper.put()));
    if (FAILED(hr)) fail("no filter mapper", hr);
    return mapper;
}

std::wstring deviceKeyName(const std::wstring& instance) {
    return std::wstring(L"Software\\Classes\\CLSID\\") + kCategoryText + L"\\Instance\\" + instance;
}

// The device's key, as IFilterMapper2::UnregisterFilter removes it: Wine 8's UnregisterFilter copies
// the instance name into a buffer the size of a class id and crashes on a device-path-like name.
void unregisterDevice(const std::wstring& instance) { RegDeleteTreeW(HKEY_LOCAL_MACHINE, deviceKeyName(instance).c_str()); }

void registerDevice(const std::wstring& instance, const std::wstring& name, unsigned number) {
    // One output capture pin that registers video with the null subtype.
    static const REGPINTYPES types[] = {{&MEDIATYPE_Video, &MEDIASUBTYPE_NULL}};
    REGFILTERPINS2 pin{};
    pin.dwFlags = REG_PINFLAG_B_OUTPUT;
    pin.cInstances = 1;
    pin.nMediaTypes = 1;
    pin.lpMediaType = types;
    pin.clsPinCategory = &PIN_CATEGORY_CAPTURE;
    REGFILTER2 filter{};
    filter.dwVersion = 2;
    // MERIT_DO_NOT_USE keeps automatic graph building from picking the camera; applications find
    // it by enumerating the video input category.
    filter.dwMerit = MERIT_DO_NOT_USE;
    filter.cPins2 = 1;
    filter.rgPins2 = &pin;
    ComPtr<IMoniker> moniker;
    HRESULT hr = filterMapper()->RegisterFilter(kFilterClsid, name.c_str(), moniker.put(), &CLSID_VideoInputDeviceCategory,
                                                instance.c_str(), &filter);
    if (FAILED(hr)) fail("cannot register the camera as a video input", hr);
    // The key that RegisterFilter created for this instance name.
    UniqueHKey device = openKey(deviceKeyName(instance), KEY_WRITE);
    if (!device) fail("the registered camera has no instance key", E_FAIL);
    DWORD value = number;
    // The number a bound filter reads from its property bag to find its record.
    RegSetValueExW(device.get(), kCameraValue, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
}


std::optional<PluggedCamera> readCamera(unsigned number) {
    UniqueHKey key = openKey(cameraKeyName(number));
    if (!key) return std::nullopt;
    PluggedCamera camera;
    camera.number = number;
    // Missing values read as empty strings; only ModelText stays absent when it is missing.
    camera.spec = narrow(readString(key.get(), L"Spec").value_or(L""));
    camera.instance = narrow(readString(key.get(), L"Instance").value_or(L""));
    camera.friendlyName = narrow(readString(key.get(), L"FriendlyName").value_or(L""));
    if (auto text = readString(key.get(), L"ModelText")) camera.modelText = narrow(*text);
    return camera;
}

std::optional<std::string> readModelFile(const std::string& spec) {
    // Only the model part, before any options, decides; a built-in model name reads no file.
    auto model = splitSpec(spec).first;
    if (!isModelFile(model)) return std::nullopt;
    std::ifstream in(std::filesystem::path(widen(model)), std::ios::binary);
    if (!in) throw std::invalid_argument("cannot read model file '" + std::string(model) + "'");
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace

std::wstring PluggedCamera::devicePath() const { return std::wstring(L"@device:sw:") + kCategoryText + L"\\" + widen(instance); }

unsigned plug(const std::string& spec, const std::filesystem::path& filterDll) {
    auto modelText = readModelFile(spec);
    DshowCamera camera = parseDshowSpec(spec, modelText);  // refuses a bad spec before anything changes
    ComForCall com;
    PlugMutex serialised;
    // Each plug rewrites the server entry, so it names the DLL given to the latest plug.
    registerServer(filterDll.empty() ? besideThisProgram(L"ostrel-vcam.dll") : filterDll);

    UniqueHKey root;
    LSTATUS status = RegCreateKeyExW(HKEY_LOCAL_MACHINE, kRootKey, 0, nullptr, 0, KEY_READ | KEY_WRITE, nullptr,
                                     root.put(), nullptr);
    if (status != ERROR_SUCCESS) fail("cannot create the virtual camera's registry key", HRESULT_FROM_WIN32(status));
    UniqueHKey cameras = createKey(root.get(), L"Cameras");
    auto present = pluggedCameras();
    // With no camera plugged, counting restarts at 1. Otherwise NextNumber (at least 1) is raised
    // above every present number. Present {1, 3} with NextNumber 7 gives 7; present {2} with
    // NextNumber 2 gives 3.
    unsigned number = present.empty() ? 1 : std::max<unsigned>(readDword(root.get(), L"NextNumber", 1), 1);
    for (const auto& other : present) number = std::max(number, other.number + 1);

    // The instance name must differ from every present camera's, because it names the camera's own
    // device key.
    std::string instance = camera.instance.empty() ? instanceName(camera.model, number) : camera.instance;
    for (const auto& other : present)
        if (other.instance == instance)
            throw std::invalid_argument("camera " + std::to_string(other.number) + " already has instance name " + instance);
    std::string name = friendlyName(camera.model);

    // The record is written before the device. If any write or registerDevice throws, the catch
    // deletes the record, so no camera is left half plugged.
    UniqueHKey record = createKey(cameras.get(), std::to_wstring(number));
    try {
        writeString(record.get(), L"Spec", widen(spec));
        writeString(record.get(), L"Instance", widen(instance));
        writeString(record.get(), L"FriendlyName", widen(name));
        if (modelText) writeString(record.get(), L"ModelText", widen(*modelText));
        registerDevice(widen(instance), widen(name), number);
    } catch (...) {
        // The handle is closed before its tree is deleted.
        record.reset();
        RegDeleteTreeW(HKEY_LOCAL_MACHINE, cameraKeyName(number).c_str());
        throw;
    }
    // NextNumber only moves past the number just used, so no number is reused while any camera
    // stays plugged.
    DWORD next = number + 1;
    RegSetValueExW(root.get(), L"NextNumber", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&next), sizeof next);
    return number;
}

bool unplug(unsigned number) {
    ComForCall com;
    PlugMutex serialised;
    // Read before anything is deleted, because the instance name needed for the device key lives
    // in the record.
    auto camera = readCamera(number);
    if (!camera) return false;
    // The record first: a streaming filter watches it and must stop before its moniker goes.
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, cameraKeyName(number).c_str());
    unregisterDevice(widen(camera->instance));
    return true;
}

void unplugAll() {
    // Each camera takes the mutex separately through unplug(); a camera already removed by someone
    // else just returns false.
    for (const auto& camera : pluggedCameras()) unplug(camera.number);
}

std::vector<PluggedCamera> pluggedCameras() {
    std::vector<PluggedCamera> cameras;
    UniqueHKey key = openKey(kCamerasKey);
    if (!key) return cameras;
    // Stops at the first index that fails, normally the end of the subkeys.
    for (DWORD index = 0;; ++index) {
        wchar_t name[32];
        DWORD length = 32;
        if (RegEnumKeyExW(key.get(), index, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
        wchar_t* end = nullptr;
        unsigned long number = wcstoul(name, &end, 10);
        // Subkeys whose names are not a whole positive decimal number are not cameras.
        if (number == 0 || *end) continue;
        // A record deleted between enumeration and reading is dropped.
        if (auto camera = readCamera(unsigned(number))) cameras.push_back(std::move(*camera));
    }
    // Registry enumeration order is not numeric order ("10" can come before "2"), hence the sort.
    std::sort(cameras.begin(), cameras.end(), [](const auto& a, const auto& b) { return a.number < b.number; });
    return cameras;
}

std::optional<PluggedCamera> pluggedCamera(unsigned number) { return readCamera(number); }

// Only opens the record key, with no COM and no mutex, which keeps it cheap.
bool isPlugged(unsigned number) { return static_cast<bool>(openKey(cameraKeyName(number))); }

void setTraceFile(const std::filesystem::path& file) {
    UniqueHKey root;
    LSTATUS status = RegCreateKeyExW(HKEY_LOCAL_MACHINE, kRootKey, 0, nullptr, 0, KEY_READ | KEY_WRITE, nullptr,
                                     root.put(), nullptr);
    if (status != ERROR_SUCCESS) fail("cannot create the virtual camera's registry key", HRESULT_FROM_WIN32(status));
    // An absent Trace value is what traceFile() reads as switched off.
    if (file.empty()) RegDeleteValueW(root.get(), L"Trace");
    else writeString(root.get(), L"Trace", std::filesystem::absolute(file).wstring());
}

std::filesystem::path traceFile() {
    UniqueHKey root = openKey(kRootKey);
    if (!root) return {};
    // A missing root key or a missing value gives an empty path.
    return readString(root.get(), L"Trace").value_or(L"");
}

}  // namespace vcam::dshow
