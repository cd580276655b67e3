/*
 * Writes and removes the registry entries of a class table. Every entry gets COM server keys under
 * HKEY_CLASSES_ROOT\CLSID, and entries with a filter setup get DirectShow filter registrations
 * through the system filter mapper. registerServer writes all keys before any filter registration,
 * while unregisterServer removes filter registrations before the keys. Each stops at the first
 * failure, but a not-found result counts as success, so repeated or partial runs go through.
 */
#include "base/registration.h"

#include <dshow.h>

#include <string>
#include <vector>

#include "base/com_ptr.h"
#include "base/handles.h"

namespace ostrel::win {

namespace {

// Returned for a filter or key that is not registered; both functions accept it as success.
constexpr HRESULT kNotFound = HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);

HRESULT setString(HKEY key, const wchar_t* name, const std::wstring& value) {
    const LONG status = RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                                       static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
    return HRESULT_FROM_WIN32(status);
}

HRESULT createKey(HKEY parent, const std::wstring& path, UniqueHKey& key) {
    const LONG status = RegCreateKeyExW(parent, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE,
                                        nullptr, key.put(), nullptr);
    return HRESULT_FROM_WIN32(status);
}

HRESULT modulePath(HMODULE module, std::wstring& path) {
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;) {
        const DWORD length = GetModuleFileNameW(module, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0) return HRESULT_FROM_WIN32(GetLastError());
        // GetModuleFileNameW returns the full buffer size when it truncates, so a shorter length
        // means the whole path fit. Otherwise the buffer doubles, for example from 260 to 520, and
        // the call repeats.
        if (length < buffer.size()) {
            path.assign(buffer.data(), length);
            return S_OK;
        }
        buffer.resize(buffer.size() * 2);
    }
}

ComPtr<IFilterMapper2> filterMapper() {
    ComPtr<IFilterMapper2> mapper;
    // A failed creation leaves mapper empty, which callers turn into REGDB_E_CLASSNOTREG.
    CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_INPROC_SERVER, IID_IFilterMapper2,
                     reinterpret_cast<void**>(mapper.put()));
    return mapper;
}

}  // namespace

std::wstring guidText(const GUID& guid) {
    // A braced GUID is 38 characters plus terminator, within the 40 here.
    wchar_t text[40] = {};
    StringFromGUID2(guid, text, 40);
    return text;
}

HRESULT registerServer(ClassTable table, HMODULE module) noexcept {
    try {
        std::wstring path;
        HRESULT result = modulePath(module, path);
        if (FAILED(result)) return result;
        for (const ClassEntry& entry : table) {
            UniqueHKey classKey, serverKey;
            result = createKey(HKEY_CLASSES_ROOT, L"CLSID\\" + guidText(*entry.clsid), classKey);
            // A class without a name gets an empty default value.
            if (SUCCEEDED(result)) result = setString(classKey.get(), nullptr, entry.name ? entry.name : L"");
            if (SUCCEEDED(result)) result = createKey(classKey.get(), L"InprocServer32", serverKey);
            if (SUCCEEDED(result)) result = setString(serverKey.get(), nullptr, path);
            if (SUCCEEDED(result)) result = setString(serverKey.get(), L"ThreadingModel", L"Both");
            if (FAILED(result)) return result;
        }

        // The mapper is created only when some entry has a filter setup, so a table without
        // filters never needs one.
        ComPtr<IFilterMapper2> mapper;
        for (const ClassEntry& entry : table) {
            const FilterSetup* setup = entry.setup;
            if (!setup) continue;
            if (!mapper && !(mapper = filterMapper())) return REGDB_E_CLASSNOTREG;
            // Unregistering first drops the pins and merit of an earlier registration before the
            // current ones are written; when nothing was registered the result is kNotFound, which
            // is accepted.
            result = mapper->UnregisterFilter(&CLSID_LegacyAmFilterCategory, nullptr, *setup->clsid);
            if (FAILED(result) && result != kNotFound) return result;
            REGFILTER2 filter{};
            filter.dwVersion = 1;
            filter.dwMerit = setup->merit;
            filter.cPins = setup->pinCount;
            filter.rgPins = setup->pins;
            result = mapper->RegisterFilter(*setup->clsid, setup->name, nullptr, &CLSID_LegacyAmFilterCategory,
                                            nullptr, &filter);
            if (FAILED(result) && result != kNotFound) return result;
        }
        return S_OK;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (...) {
        return E_FAIL;
    }
}

HRESULT unregisterServer(ClassTable table) noexcept {
    try {
        ComPtr<IFilterMapper2> mapper;
        for (const ClassEntry& entry : table) {
            if (!entry.setup) continue;
            if (!mapper && !(mapper = filterMapper())) return REGDB_E_CLASSNOTREG;
            const HRESULT result = mapper->UnregisterFilter(&CLSID_LegacyAmFilterCategory, nullptr, *entry.setup->clsid);
            if (FAILED(result) && result != kNotFound) return result;
        }
        for (const ClassEntry& entry : table) {
            const std::wstring path = L"CLSID\\" + guidText(*entry.clsid);
            // RegDeleteTreeW removes the class key together with InprocServer32 and any other
            // subkeys.
            const LONG status = RegDeleteTreeW(HKEY_CLASSES_ROOT, path.c_str());
            if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND) return HRESULT_FROM_WIN32(status);
        }
        return S_OK;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (...) {
        return E_FAIL;
    }
}

}  // namespace ostrel::win
