// What a user has after the installer ran: the video input "Ostrel" in the system's device enumerator,
// served by the installed file and bound with a virtual camera plugged, and the TWAIN source loaded from
// its installed folder handing over a native transfer. Run by installer_test.sh between install and
// uninstall; the installed paths come from the Windows folders, never from the build tree.
#include <gtest/gtest.h>

#include <dshow.h>
#include <windows.h>

#include <cstring>
#include <chrono>
#include <string>

#include "base/com_ptr.h"
#include "plug.h"
#include "support/test_support.h"
#include "twain/twain_types.h"

using namespace std::chrono_literals;
using ostrel::win::ComPtr;
using namespace ostrel::twain;

namespace {

template <typename T>
ComPtr<T> create(const CLSID& clsid, const IID& iid) {
    ComPtr<T> object;
    CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, iid, reinterpret_cast<void**>(object.put()));
    return object;
}

template <typename Condition>
bool waitUntil(Condition&& condition, std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) return false;
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
        Sleep(10);
    }
    return true;
}

std::wstring windowsFolder() {
    wchar_t folder[MAX_PATH];
    GetWindowsDirectoryW(folder, MAX_PATH);
    return folder;
}

std::wstring programFiles() {
    wchar_t folder[MAX_PATH] = L"";
    GetEnvironmentVariableW(L"ProgramW6432", folder, MAX_PATH);
    if (!*folder) GetEnvironmentVariableW(L"ProgramFiles", folder, MAX_PATH);
    return folder;
}

// The video input of this friendly name from the system's device enumerator, and its registered module.
ComPtr<IMoniker> videoInput(const std::wstring& friendlyName) {
    auto enumerator = create<ICreateDevEnum>(CLSID_SystemDeviceEnum, IID_ICreateDevEnum);
    if (!enumerator) return {};
    ComPtr<IEnumMoniker> monikers;
    if (enumerator->CreateClassEnumerator(CLSID_VideoInputDeviceCategory, monikers.put(), 0) != S_OK) return {};
    for (ComPtr<IMoniker> moniker; monikers->Next(1, moniker.put(), nullptr) == S_OK;) {
        ComPtr<IPropertyBag> bag;
        if (FAILED(moniker->BindToStorage(nullptr, nullptr, IID_IPropertyBag, reinterpret_cast<void**>(bag.put()))))
            continue;
        VARIANT name;
        VariantInit(&name);
        const bool match = SUCCEEDED(bag->Read(L"FriendlyName", &name, nullptr)) && name.vt == VT_BSTR &&
                           friendlyName == name.bstrVal;
        VariantClear(&name);
        if (match) return moniker;
    }
    return {};
}

class Installed : public ::testing::Test {
protected:
    void SetUp() override {
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        vcam::dshow::unplugAll();
    }
    void TearDown() override {
        vcam::dshow::unplugAll();
        CoUninitialize();
    }
};

TEST_F(Installed, VideoInputIsListedAndBindsToTheInstalledFilter) {
    vcam::dshow::plug("g2", ostrel::test::binaryDir() + L"\\..\\ostrel-vcam.dll");
    const ComPtr<IMoniker> moniker = videoInput(L"Ostrel");
    ASSERT_TRUE(moniker) << "the device enumerator lists no \"Ostrel\"";

    // The class the video input names is served from the installed file.
    HKEY server = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CLASSES_ROOT, L"CLSID\\{36F02055-6EC6-4346-8648-8D08A2A7EE8A}\\InprocServer32", 0,
                            KEY_READ, &server),
              ERROR_SUCCESS);
    wchar_t path[MAX_PATH] = L"";
    DWORD bytes = sizeof path;
    RegQueryValueExW(server, nullptr, nullptr, nullptr, reinterpret_cast<BYTE*>(path), &bytes);
    RegCloseKey(server);
    EXPECT_EQ(_wcsicmp(path, (programFiles() + L"\\Ostrel\\ostrel.ax").c_str()), 0) << "registered as " << std::wstring(path).c_str();

    ComPtr<IBaseFilter> source;
    ASSERT_HRESULT_SUCCEEDED(moniker->BindToObject(nullptr, nullptr, IID_IBaseFilter, reinterpret_cast<void**>(source.put())));
    // The bound filter has its output pin, as capture programs look for it.
    ComPtr<IEnumPins> pins;
    ASSERT_HRESULT_SUCCEEDED(source->EnumPins(pins.put()));
    ComPtr<IPin> pin;
    EXPECT_EQ(pins->Next(1, pin.put(), nullptr), S_OK);
}

TEST_F(Installed, TwainSourceLoadsFromItsFolderAndTransfersNatively) {
    vcam::dshow::plug("g2", ostrel::test::binaryDir() + L"\\..\\ostrel-vcam.dll");
    // The stand-in manager beside this program is found by the source as twaindsm.dll.
    HMODULE manager = LoadLibraryW(L"twaindsm.dll");
    ASSERT_TRUE(manager);
    using LastMessage = TW_UINT16 (*)(long*);
    const auto lastMessage = reinterpret_cast<LastMessage>(reinterpret_cast<void*>(GetProcAddress(manager, "LastSourceMessage")));
    ASSERT_TRUE(lastMessage);

    const std::wstring installed = windowsFolder() + L"\\twain_64\\Ostrel\\ostrel.ds";
    HMODULE module = LoadLibraryW(installed.c_str());
    ASSERT_TRUE(module) << "cannot load the installed source, error " << GetLastError();
    using DsEntry = TW_UINT16(WINAPI*)(TW_IDENTITY*, TW_UINT32, TW_UINT16, TW_UINT16, TW_MEMREF);
    const auto entry = reinterpret_cast<DsEntry>(reinterpret_cast<void*>(GetProcAddress(module, "DS_Entry")));
    ASSERT_TRUE(entry);

    TW_IDENTITY app{}, source{};
    app.Id = 1;
    strcpy(app.ProductName, "Installer check");
    strcpy(app.Manufacturer, "Ostrel tests");
    source.Id = 2;
    ASSERT_EQ(entry(&app, DG_CONTROL, DAT_IDENTITY, MSG_GET, &source), TWRC_SUCCESS);
    EXPECT_STREQ(source.ProductName, "Ostrel");
    ASSERT_EQ(entry(&app, DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, &source), TWRC_SUCCESS);

    HWND window = CreateWindowW(L"STATIC", L"Installer check", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr, nullptr,
                                GetModuleHandleW(nullptr), nullptr);
    TW_USERINTERFACE ui{};
    ui.ShowUI = 0;
    ui.hParent = window;
    ASSERT_EQ(entry(&app, DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDS, &ui), TWRC_SUCCESS);
    // The application's loop: every message offered to the source, until it says a transfer is ready.
    const bool ready = waitUntil([&] {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TW_EVENT event{&msg, MSG_NULL};
            if (entry(&app, DG_CONTROL, DAT_EVENT, MSG_PROCESSEVENT, &event) == TWRC_DSEVENT) continue;
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        return lastMessage(nullptr) == MSG_XFERREADY;
    }, 120s);
    ASSERT_TRUE(ready) << "no MSG_XFERREADY from the installed source";

    TW_IMAGEINFO info{};
    ASSERT_EQ(entry(&app, DG_IMAGE, DAT_IMAGEINFO, MSG_GET, &info), TWRC_SUCCESS);
    EXPECT_GT(info.ImageWidth, 0);
    EXPECT_GT(info.ImageLength, 0);
    TW_HANDLE bitmap = nullptr;
    ASSERT_EQ(entry(&app, DG_IMAGE, DAT_IMAGENATIVEXFER, MSG_GET, &bitmap), TWRC_XFERDONE);
    ASSERT_TRUE(bitmap);
    const auto* header = static_cast<const BITMAPINFOHEADER*>(GlobalLock(bitmap));
    ASSERT_TRUE(header);
    EXPECT_EQ(header->biWidth, info.ImageWidth);
    EXPECT_EQ(header->biHeight, info.ImageLength);
    EXPECT_EQ(header->biBitCount, 24);
    // The test picture's first bar, top left, is white: bottom-up rows, so it is the last row.
    const int stride = (header->biWidth * 3 + 3) & ~3;
    const auto* top = reinterpret_cast<const std::uint8_t*>(header + 1) + std::size_t(stride) * (header->biHeight - 1);
    EXPECT_GT(top[0] + top[1] + top[2], 3 * 200);
    GlobalUnlock(bitmap);
    GlobalFree(bitmap);

    TW_PENDINGXFERS pending{};
    EXPECT_EQ(entry(&app, DG_CONTROL, DAT_PENDINGXFERS, MSG_ENDXFER, &pending), TWRC_SUCCESS);
    EXPECT_EQ(entry(&app, DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, &ui), TWRC_SUCCESS);
    EXPECT_EQ(entry(&app, DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, &source), TWRC_SUCCESS);
    DestroyWindow(window);
    FreeLibrary(module);
}

}  // namespace
