/*
 * Keeps the video input category's entries for the filter in step with the cameras present.
 * dshowMon enumerates the cameras and compares their signature with the one the caller passed in.
 * When they differ, or when no signature is given, it removes every entry of the nine filter
 * classes and registers them again. It registers one entry per camera, or only the generic one
 * when there is no signature. Each registration goes through the filter mapper, then writes "Id"
 * into the instance key the mapper made and, when asked, copies the entry into the 32-bit view by
 * hand.
 */
#include "filter/video_input_registry.h"

#include <dshow.h>
#include <uuids.h>

#include <algorithm>
#include <cwchar>
#include <vector>

#include "base/com_ptr.h"
#include "base/handles.h"
#include "base/registration.h"
#include "common/discovery.h"
#include "common/trace.h"
#include "filter/guids.h"

namespace ostrel::filter {

using win::ComPtr;
using win::UniqueHKey;

namespace {

constexpr wchar_t kInstanceRoot[] = L"CLSID\\{860BB310-5D01-11d0-BD3B-00A0C911CE86}\\Instance";
constexpr wchar_t kWow64InstanceRoot[] =
    L"SOFTWARE\\WOW6432Node\\Classes\\CLSID\\{860BB310-5D01-11d0-BD3B-00A0C911CE86}\\Instance";
// Only the first eight records count, both for the signature and for per-camera registration.
constexpr unsigned kSignatureCameras = 8;

// What every registration in the video input category says: one RGB24 output pin of the capture
// category.
const REGPINTYPES kRgb24PinType = {&MEDIATYPE_Video, &MEDIASUBTYPE_RGB24};

// The record points at `pin`, so the caller's pin must outlive every use of the returned record.
// MERIT_DO_NOT_USE keeps the graph builder from picking the filter on its own.
REGFILTER2 videoInputRecord(REGFILTERPINS2& pin) {
    pin = {};
    pin.dwFlags = REG_PINFLAG_B_OUTPUT;
    pin.cInstances = 1;
    pin.nMediaTypes = 1;
    pin.lpMediaType = &kRgb24PinType;
    pin.clsPinCategory = &PIN_CATEGORY_CAPTURE;
    REGFILTER2 record{};
    record.dwVersion = 2;
    record.dwMerit = MERIT_DO_NOT_USE;
    record.cPins2 = 1;
    record.rgPins2 = &pin;
    return record;
}

std::wstring readString(HKEY key, const wchar_t* name) {
    wchar_t value[512] = {};
    // One character is held back so the buffer stays terminated even when the stored string fills
    // it. A missing value, a non-REG_SZ type or an over-long value all give an empty string.
    DWORD type = 0, size = sizeof(value) - sizeof(wchar_t);
    if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(value), &size) != ERROR_SUCCESS ||
        type != REG_SZ)
        return {};
    return value;
}

void writeString(HKEY key, const wchar_t* name, const std::wstring& value) {
    // The byte count includes the terminator. Failures are ignored.
    RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                   static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
}

// The subkeys of an Instance key whose "CLSID" value equals `clsidText` without regard to case;
// visit(name, key) for each until it returns false.
template <typename Visit>
void forEachInstanceOf(HKEY root, const wchar_t* path, const std::wstring& clsidText, Visit&& visit) {
    UniqueHKey instances;
    if (RegOpenKeyExW(root, path, 0, KEY_READ, instances.put()) != ERROR_SUCCESS) return;
    // Names first: the visit may delete keys, which would upset an enumeration in progress.
    std::vector<std::wstring> names;
    for (DWORD i = 0;; ++i) {
        wchar_t name[256];
        DWORD length = 256;
        // Any failure ends the enumeration, not only the end of the list.
        if (RegEnumKeyExW(instances.get(), i, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            break;
        names.emplace_back(name, length);
    }
    for (const std::wstring& name : names) {
        UniqueHKey instance;
        if (RegOpenKeyExW(instances.get(), name.c_str(), 0, KEY_READ, instance.put()) != ERROR_SUCCESS) continue;
        // The comparison ignores case because the stored text may differ in case from guidText's
        // output.
        if (_wcsicmp(readString(instance.get(), L"CLSID").c_str(), clsidText.c_str()) != 0) continue;
        if (!visit(name, instance.get())) return;
    }
}

// The device path a record stands for. Records cut paths to 127 characters, too short for many
// drivers' paths (and the virtual camera's): a cut path as "Id" would name no camera at all, so the
// full path of the camera the record was made from is recorded instead.
std::wstring fullDevicePath(const win::CameraRecord& record, const std::vector<win::CameraEntry>& cameras) {
    const std::wstring cut = record.devicePath;
    // A path filling the record's field, less its terminator, is taken as cut. For a field of 128
    // characters, a 127-character path counts as cut. The first camera whose path starts with it
    // then wins.
    const bool wasCut = cut.size() >= std::size(record.devicePath) - 1;
    for (const auto& camera : cameras)
        if (wasCut ? camera.devicePath.starts_with(cut) : camera.devicePath == cut) return camera.devicePath;
    // With no matching camera, the path as the record holds it is kept.
    return cut;
}

// Null when the mapper cannot be created; callers check before use.
ComPtr<IFilterMapper2> filterMapper() {
    ComPtr<IFilterMapper2> mapper;
    CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_INPROC_SERVER, IID_IFilterMapper2,
                     reinterpret_cast<void**>(mapper.put()));
    return mapper;
}

}  // namespace

std::wstring cameraSignature(const win::CameraRecord* records, unsigned count) {
    std::wstring signature;
    // For two records "A" at "p" and "B" at "q", this gives "A|p|B|q|"; with no records, the
    // result is empty.
    for (unsigned i = 0; i < std::min(count, kSignatureCameras); ++i) {
        signature += records[i].friendlyName;
        signature += L'|';
        signature += records[i].devicePath;
        signature += L'|';
    }
    return signature;
}

std::wstring registeredDevicePath(const CLSID& clsid) {
    std::wstring path;
    // The visit returns false, so only the first matching instance is read.
    forEachInstanceOf(HKEY_CLASSES_ROOT, kInstanceRoot, win::guidText(clsid), [&](const std::wstring&, HKEY key) {
        path = readString(key, L"Id");
        return false;
    });
    return path;
}

void registerVideoInput(IFilterMapper2* mapper, const CLSID& clsid, bool wow64, const std::wstring& name,
                        const wchar_t* suffix, const std::wstring* devicePath) {
    const std::wstring friendlyName = suffix ? name + suffix : name;
    REGFILTERPINS2 pin;
    const REGFILTER2 record = videoInputRecord(pin);
    // Without an instance name the mapper names the instance key after the class id.
    mapper->RegisterFilter(clsid, friendlyName.c_str(), nullptr, &CLSID_VideoInputDeviceCategory, nullptr, &record);
    const std::wstring clsidText = win::guidText(clsid);
    UniqueHKey instance;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, (std::wstring(kInstanceRoot) + L"\\" + clsidText).c_str(), 0,
                      KEY_READ | KEY_WRITE, instance.put()) != ERROR_SUCCESS)
        return;
    // The "Id" written here is the device path a per-camera entry stands for.
    if (devicePath) writeString(instance.get(), L"Id", *devicePath);
    if (!wow64) return;
    // A FilterData value larger than 256 bytes fails the query, and no 32-bit copy is made.
    BYTE filterData[256];
    DWORD type = 0, size = sizeof filterData;
    if (RegQueryValueExW(instance.get(), L"FilterData", nullptr, &type, filterData, &size) != ERROR_SUCCESS || size == 0)
        return;
    UniqueHKey copy;
    // The 32-bit copy is built by hand from the native key: FilterData, CLSID, FriendlyName and,
    // if given, Id.
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, (std::wstring(kWow64InstanceRoot) + L"\\" + clsidText).c_str(), 0, nullptr,
                        REG_OPTION_NON_VOLATILE, KEY_WRITE, nullptr, copy.put(), nullptr) != ERROR_SUCCESS)
        return;
    RegSetValueExW(copy.get(), L"FilterData", 0, REG_BINARY, filterData, size);
    writeString(copy.get(), L"CLSID", clsidText);
    writeString(copy.get(), L"FriendlyName", friendlyName);
    if (devicePath) writeString(copy.get(), L"Id", *devicePath);
}

void removeVideoInputs(IFilterMapper2* mapper, std::span<const CLSID> classes, bool wow64) {
    for (const CLSID& clsid : classes) {
        const std::wstring clsidText = win::guidText(clsid);
        std::vector<std::wstring> names;
        forEachInstanceOf(HKEY_CLASSES_ROOT, kInstanceRoot, clsidText, [&](const std::wstring& name, HKEY) {
            names.push_back(name);
            return true;
        });
        // Names are gathered before unregistering, because unregistering deletes the keys being
        // enumerated.
        for (const std::wstring& name : names)
            mapper->UnregisterFilter(&CLSID_VideoInputDeviceCategory, name.c_str(), clsid);
        if (!wow64) continue;
        names.clear();
        forEachInstanceOf(HKEY_LOCAL_MACHINE, kWow64InstanceRoot, clsidText, [&](const std::wstring& name, HKEY) {
            names.push_back(name);
            return true;
        });
        // The 32-bit copies were written by hand, so they are deleted as whole key trees rather
        // than through the mapper.
        UniqueHKey root;
        if (!names.empty() && RegOpenKeyExW(HKEY_LOCAL_MACHINE, kWow64InstanceRoot, 0, KEY_ALL_ACCESS, root.put()) ==
                                  ERROR_SUCCESS)
            for (const std::wstring& name : names) RegDeleteTreeW(root.get(), name.c_str());
    }
}

// Without a signature, only the generic "Ostrel" entry is registered. With one, the registry is
// left untouched when the cameras' signature equals it. Otherwise the entries are rebuilt, and the
// new signature is written back into the buffer. The buffer must hold the signature plus its
// terminator.
void dshowMon(wchar_t* signature, bool wow64) noexcept {
    try {
        win::CameraRecord records[win::kCameraRecordCapacity] = {};
        unsigned count = 0;
        std::wstring now;
        if (signature) {
            count = win::Ostrel_enum(records, win::kCameraRecordCapacity);
            now = cameraSignature(records, count);
            if (now == signature) return;
        }
        // Without a signature, count stays 0, so the trace reports no cameras.
        trace_printf("%s: %u cameras, wow64 %d", "DshowMon", count, wow64 ? 1 : 0);
        if (const ComPtr<IFilterMapper2> mapper = filterMapper()) {
            // Entry 0 is CLSID_Ostrel, so the first camera's entry uses the generic class id with
            // its camera's name.
            const CLSID filters[] = {CLSID_Ostrel,          CLSID_OstrelCamera[0], CLSID_OstrelCamera[1],
                                     CLSID_OstrelCamera[2], CLSID_OstrelCamera[3], CLSID_OstrelCamera[4],
                                     CLSID_OstrelCamera[5], CLSID_OstrelCamera[6], CLSID_OstrelCamera[7]};
            removeVideoInputs(mapper.get(), filters, wow64);
            if (signature) {
                std::vector<win::CameraEntry> cameras;
                win::listCameras(cameras);
                // Camera i takes class table entry i: entry 0 for the first camera, then 1, 2, ...
                for (unsigned i = 0; i < std::min(count, kSignatureCameras); ++i) {
                    const std::wstring path = fullDevicePath(records[i], cameras);
                    registerVideoInput(mapper.get(), filters[i], wow64, records[i].friendlyName, L"(Ostrel)", &path);
                }
            } else {
                registerVideoInput(mapper.get(), CLSID_Ostrel, wow64, L"Ostrel", nullptr, nullptr);
            }
        }
        // The signature is copied only after the rebuild, so a later call with the same cameras
        // returns early.
        if (signature) std::wmemcpy(signature, now.c_str(), now.size() + 1);
    } catch (...) {
        trace_printf("%s: failed", "DshowMon");
    }
}

}  // namespace ostrel::filter
