// What the filter tests share: ostrel.ax registered with regsvr32 from a folder of its own for the
// whole program (FilterEnvironment), virtual cameras plugged per test, and small views of the video
// input category and the registry.
#pragma once

#include <gtest/gtest.h>

#include <dshow.h>
#include <windows.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/com_ptr.h"
#include "support/test_support.h"

namespace ostrel::test {

// The folder the module was registered from and its path there; DshowMon from that module.
struct RegisteredModule {
    std::wstring folder;
    std::wstring path;
    using DshowMonFunction = void(STDAPICALLTYPE*)(wchar_t*, int);
    DshowMonFunction dshowMon = nullptr;
};
const RegisteredModule& registeredModule();

// regsvr32 [/u] of the module's registered copy; its exit code.
DWORD runRegsvr32(bool unregister);

// One instance of the video input category.
struct VideoInputInstance {
    std::wstring key;  // the instance key's name
    std::wstring clsid;
    std::wstring friendlyName;
    std::optional<std::wstring> id;
};
// The instances under HKCR (or the 32-bit view under HKLM) whose CLSID is one of the filter's nine.
std::vector<VideoInputInstance> filterInstances(bool wow64View = false);
// The friendly names the device enumerator lists, in its order.
std::vector<std::wstring> videoInputNames();
// Binds the video input with this friendly name.
win::ComPtr<IBaseFilter> bindVideoInput(const std::wstring& friendlyName);

std::wstring guidString(const GUID& guid);

template <typename Condition>
bool waitUntil(Condition&& condition, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) return false;
        Sleep(10);
    }
    return true;
}

// Every test starts and ends with no virtual camera plugged and the generic registration alone.
struct FilterTest : ::testing::Test {
    void SetUp() override;
    void TearDown() override;
    // Plugs a virtual camera; returns its device path.
    std::wstring plug(const std::string& spec);

    win::ComScope com;
};

}  // namespace ostrel::test
