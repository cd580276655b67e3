/*
 * Registers or removes the page classes under HKEY_CLASSES_ROOT\CLSID, pointing each class's
 * InprocServer32 key at the given DLL with the "Both" threading model. A key that cannot be
 * created makes the result false, but the remaining classes are still tried.
 */
#include "page_server.h"

#include <windows.h>
#include <objbase.h>

#include "filter/guids.h"

namespace ostrel::test {

bool registerPageServer(const std::wstring& dll, bool on) {
    const CLSID* const pages[] = {&filter::CLSID_SizePage, &filter::CLSID_FormatPage, &filter::CLSID_ExposurePage,
                                  &filter::CLSID_MiscPage, &filter::CLSID_ColorPage,  &filter::CLSID_RoiPage,
                                  &filter::CLSID_WbPage,   &filter::CLSID_AfdmPage};
    bool ok = true;
    for (const CLSID* clsid : pages) {
        wchar_t text[64] = {};
        // The braced GUID string is 38 characters plus its null, so 64 is room enough.
        StringFromGUID2(*clsid, text, 64);
        const std::wstring key = std::wstring(L"CLSID\\") + text;
        if (!on) {
            // The delete's result is not checked, so removal always returns true.
            RegDeleteTreeW(HKEY_CLASSES_ROOT, key.c_str());
            continue;
        }
        HKEY server = nullptr;
        if (RegCreateKeyExW(HKEY_CLASSES_ROOT, (key + L"\\InprocServer32").c_str(), 0, nullptr, 0, KEY_WRITE, nullptr,
                            &server, nullptr) != ERROR_SUCCESS) {
            ok = false;
            continue;
        }
        // The size is in bytes and counts the terminating null.
        RegSetValueExW(server, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(dll.c_str()),
                       DWORD((dll.size() + 1) * sizeof(wchar_t)));
        const wchar_t model[] = L"Both";
        RegSetValueExW(server, L"ThreadingModel", 0, REG_SZ, reinterpret_cast<const BYTE*>(model), sizeof model);
        RegCloseKey(server);
    }
    return ok;
}

}  // namespace ostrel::test
