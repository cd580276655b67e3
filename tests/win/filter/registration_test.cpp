// ostrel.ax as a COM server: regsvr32 in and out, the video inputs DshowMon keeps in step with the
// cameras present, and the class objects' rules.
#include <gtest/gtest.h>

#include <dshow.h>
#include <uuids.h>

#include <algorithm>
#include <cwchar>

#include "common/render.h"
#include "filter/guids.h"
#include "filter_fixture.h"
#include "plug.h"

namespace ostrel::test {
namespace {

using win::ComPtr;

// This is the exact HRESULT that creating or binding the filter gives while no camera is plugged.
// Each check here made without a camera compares against it.
constexpr HRESULT kNoCamera = static_cast<HRESULT>(0x800701B1);

// One class registered by the server: the default value its CLSID key must carry, and the CLSID
// itself.
struct ClassRow {
    const wchar_t* name;
    CLSID clsid;
};
// The rows are entry 0, eight per-camera entries, eight property pages and the receiver. The first
// test checks every row both for removal and for registration, so any class the server adds needs
// a row here.
const ClassRow kClassTable[18] = {
    {L"Ostrel", filter::CLSID_Ostrel},          {L"Ostrel", filter::CLSID_OstrelCamera[0]},
    {L"Ostrel", filter::CLSID_OstrelCamera[1]}, {L"Ostrel", filter::CLSID_OstrelCamera[2]},
    {L"Ostrel", filter::CLSID_OstrelCamera[3]}, {L"Ostrel", filter::CLSID_OstrelCamera[4]},
    {L"Ostrel", filter::CLSID_OstrelCamera[5]}, {L"Ostrel", filter::CLSID_OstrelCamera[6]},
    {L"Ostrel", filter::CLSID_OstrelCamera[7]}, {L"SizePage", filter::CLSID_SizePage},
    {L"FormatPage", filter::CLSID_FormatPage},  {L"ExposurePage", filter::CLSID_ExposurePage},
    {L"MiscPage", filter::CLSID_MiscPage},      {L"ColorPage", filter::CLSID_ColorPage},
    {L"ROIPage", filter::CLSID_RoiPage},        {L"WbPage", filter::CLSID_WbPage},
    {L"AfdmPage", filter::CLSID_AfdmPage},      {L"CRender", win::CLSID_Render},
};

// A null name reads the key's default value. The two sentinels show, in a failed EXPECT_EQ,
// whether the key or the value was missing. The size holds back one wchar_t, so the zeroed buffer
// stays terminated even if the stored string has no terminator.
std::wstring keyString(HKEY root, const std::wstring& path, const wchar_t* name) {
    win::UniqueHKey key;
    if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, key.put()) != ERROR_SUCCESS) return L"<no key>";
    wchar_t value[1024] = {};
    DWORD type = 0, size = sizeof(value) - sizeof(wchar_t);
    if (RegQueryValueExW(key.get(), name, nullptr, &type, reinterpret_cast<BYTE*>(value), &size) != ERROR_SUCCESS)
        return L"<no value>";
    return value;
}

bool keyExists(HKEY root, const std::wstring& path) {
    win::UniqueHKey key;
    return RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, key.put()) == ERROR_SUCCESS;
}

std::string text(const std::vector<VideoInputInstance>& instances) {
    std::wstring out;
    for (const auto& i : instances)
        out += L"\n  " + i.key + L" " + i.clsid + L" \"" + i.friendlyName + L"\" Id=" + i.id.value_or(L"<none>");
    return narrow(out);
}

using RegistrationTest = FilterTest;

// regsvr32 /u takes everything away; regsvr32 puts back the 18 classes, the filter and the receiver in
// the DirectShow filters category, and one video input "Ostrel" without "Id".
TEST_F(RegistrationTest, Regsvr32InAndOutInACleanPrefix) {
    // Unregistration runs first, so the checks after re-registration see only what registration
    // itself writes.
    ASSERT_EQ(runRegsvr32(true), 0u);
    for (const auto& row : kClassTable)
        EXPECT_FALSE(keyExists(HKEY_CLASSES_ROOT, L"CLSID\\" + guidString(row.clsid))) << narrow(row.name);
    // Nothing must be left behind under the video inputs either.
    EXPECT_TRUE(filterInstances().empty()) << text(filterInstances());

    ASSERT_EQ(runRegsvr32(false), 0u);
    for (const auto& row : kClassTable) {
        const std::wstring key = L"CLSID\\" + guidString(row.clsid);
        SCOPED_TRACE(narrow(key));
        // The key's default value is the class name given in the table row.
        EXPECT_EQ(keyString(HKEY_CLASSES_ROOT, key, nullptr), row.name);
        // Every class points to the same module that the fixture registered.
        EXPECT_EQ(keyString(HKEY_CLASSES_ROOT, key + L"\\InprocServer32", nullptr), registeredModule().path);
        EXPECT_EQ(keyString(HKEY_CLASSES_ROOT, key + L"\\InprocServer32", L"ThreadingModel"), L"Both");
    }
    // This category has one Instance subkey per CLSID. Only the filter and the receiver are
    // checked there.
    const std::wstring filters = L"CLSID\\{083863F1-70DE-11d0-BD40-00A0C911CE86}\\Instance\\";
    EXPECT_EQ(keyString(HKEY_CLASSES_ROOT, filters + guidString(filter::CLSID_Ostrel), L"FriendlyName"), L"Ostrel");
    EXPECT_EQ(keyString(HKEY_CLASSES_ROOT, filters + guidString(win::CLSID_Render), L"FriendlyName"), L"CRender");

    // With no camera plugged, registration leaves exactly one generic video input. It is keyed by
    // entry 0's CLSID, named "Ostrel", and has no Id value.
    const auto instances = filterInstances();
    ASSERT_EQ(instances.size(), 1u) << text(instances);
    EXPECT_EQ(instances[0].key, guidString(filter::CLSID_Ostrel));
    EXPECT_EQ(instances[0].friendlyName, L"Ostrel");
    EXPECT_FALSE(instances[0].id);
    const auto names = videoInputNames();
    EXPECT_EQ(std::count(names.begin(), names.end(), L"Ostrel"), 1);

    // Found and bound as a user would, with no camera to stand for.
    ComPtr<IBaseFilter> filter;
    // Creation fails with kNoCamera instead of returning a filter with no device behind it.
    EXPECT_EQ(CoCreateInstance(filter::CLSID_Ostrel, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                               reinterpret_cast<void**>(filter.put())),
              kNoCamera);
    EXPECT_FALSE(bindVideoInput(L"Ostrel"));
}

// A device path as the camera records (and so the signature) carry it: at most 127 characters.
std::wstring recorded(const std::wstring& path) { return path.substr(0, 127); }

// Each call fills the zeroed 2049-character buffer with "name|path|" for every registered camera.
// The default wow64 flag of 1 also writes the 32-bit registry view, as the eight-camera test shows
// by leaving that view alone when the flag is 0. The same object is reused so that a second call's
// signature can be compared with the first.
struct DshowMonCall {
    wchar_t buffer[2049] = {};
    void operator()(int wow64 = 1) { registeredModule().dshowMon(buffer, wow64); }
};

// Two cameras: the generic entry goes, each camera gets entry 0 and 1 with its name and its whole device
// path (longer than the signature's records hold), in both registry views; the same cameras again write nothing; with the cameras gone everything goes.
TEST_F(RegistrationTest, DshowMonFollowsTwoCamerasAndWritesNothingForTheSameOnes) {
    const std::wstring first = plug("g1"), second = plug("g2");
    DshowMonCall dshowMon;
    dshowMon();
    // The signature holds each path cut to 127 characters, while the registry below must hold the
    // full path.
    EXPECT_EQ(std::wstring(dshowMon.buffer),
              L"Ostrel G1|" + recorded(first) + L"|Ostrel G2|" + recorded(second) + L"|");
    // Without a path longer than 127 characters, the truncation checked above would never actually
    // take effect.
    ASSERT_GT(first.size(), 127u) << "the virtual camera's paths are longer than a record holds";
    for (const bool wow64View : {false, true}) {
        SCOPED_TRACE(wow64View ? "32-bit view" : "native view");
        auto instances = filterInstances(wow64View);
        ASSERT_EQ(instances.size(), 2u) << text(instances);
        // Sorting by name keeps the checks independent of the order in which filterInstances
        // returns entries.
        std::sort(instances.begin(), instances.end(),
                  [](const auto& a, const auto& b) { return a.friendlyName < b.friendlyName; });
        // The first camera takes entry 0's key in place of the generic entry, and the second takes
        // CLSID_OstrelCamera[0]. Each friendly name is the camera name followed by "(Ostrel)".
        EXPECT_EQ(instances[0].key, guidString(filter::CLSID_Ostrel));
        EXPECT_EQ(instances[0].friendlyName, L"Ostrel G1(Ostrel)");
        EXPECT_EQ(instances[0].id.value_or(L""), first);
        EXPECT_EQ(instances[1].key, guidString(filter::CLSID_OstrelCamera[0]));
        EXPECT_EQ(instances[1].friendlyName, L"Ostrel G2(Ostrel)");
        EXPECT_EQ(instances[1].id.value_or(L""), second);
    }
    const auto names = videoInputNames();
    EXPECT_EQ(std::count(names.begin(), names.end(), L"Ostrel"), 0);
    EXPECT_EQ(std::count(names.begin(), names.end(), L"Ostrel G2(Ostrel)"), 1);

    // A value of our own in the first instance survives only if nothing is rewritten.
    const std::wstring instanceKey =
        L"CLSID\\{860BB310-5D01-11d0-BD3B-00A0C911CE86}\\Instance\\" + guidString(filter::CLSID_Ostrel);
    {
        win::UniqueHKey key;
        // The marker is lost if DshowMon deletes or rewrites this key, so its survival proves
        // nothing was written.
        ASSERT_EQ(RegOpenKeyExW(HKEY_CLASSES_ROOT, instanceKey.c_str(), 0, KEY_WRITE, key.put()), ERROR_SUCCESS);
        const DWORD marker = 1;
        RegSetValueExW(key.get(), L"Marker", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&marker), sizeof marker);
    }
    const std::wstring before = dshowMon.buffer;
    dshowMon();
    EXPECT_EQ(std::wstring(dshowMon.buffer), before);
    EXPECT_NE(keyString(HKEY_CLASSES_ROOT, instanceKey, L"Marker"), L"<no value>") << "the registry was rewritten";

    // With the cameras gone, the signature empties and both views lose every instance.
    vcam::dshow::unplugAll();
    dshowMon();
    EXPECT_EQ(std::wstring(dshowMon.buffer), L"");
    EXPECT_TRUE(filterInstances(false).empty()) << text(filterInstances(false));
    EXPECT_TRUE(filterInstances(true).empty()) << text(filterInstances(true));

    // The null buffer puts the generic entry back.
    registeredModule().dshowMon(nullptr, 0);
    // After the call with a null buffer and flag 0, the generic entry from registration is back,
    // with no Id value.
    const auto generic = filterInstances();
    ASSERT_EQ(generic.size(), 1u) << text(generic);
    EXPECT_EQ(generic[0].friendlyName, L"Ostrel");
    EXPECT_FALSE(generic[0].id);
}

// Ten identical cameras: the first eight, told apart by " #n", and only they are in the signature.
TEST_F(RegistrationTest, DshowMonRegistersTheFirstEightOfTenCameras) {
    std::vector<std::wstring> paths;
    // Ten plugs with the same name still give ten distinct device paths.
    for (int i = 0; i < 10; ++i) paths.push_back(plug("g1"));
    DshowMonCall dshowMon;
    dshowMon(0);
    std::wstring expected;
    // Only the first eight cameras in plug order appear, numbered #1 to #8. The ninth and tenth
    // are left out entirely.
    for (int i = 0; i < 8; ++i) expected += L"Ostrel G1 #" + std::to_wstring(i + 1) + L"|" + recorded(paths[i]) + L"|";
    EXPECT_EQ(std::wstring(dshowMon.buffer), expected);
    auto instances = filterInstances();
    ASSERT_EQ(instances.size(), 8u) << text(instances);
    // Single-digit numbers sort by name in plug order, so index i is the (i+1)th camera.
    std::sort(instances.begin(), instances.end(),
              [](const auto& a, const auto& b) { return a.friendlyName < b.friendlyName; });
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(instances[i].friendlyName, L"Ostrel G1 #" + std::to_wstring(i + 1) + L"(Ostrel)");
        EXPECT_EQ(instances[i].id.value_or(L""), paths[i]);
        // Camera 0 uses CLSID_Ostrel and camera i uses CLSID_OstrelCamera[i - 1], so eight cameras
        // take entry 0 and indices 0 to 6.
        EXPECT_EQ(instances[i].key, guidString(i == 0 ? filter::CLSID_Ostrel : filter::CLSID_OstrelCamera[i - 1]));
    }
    const auto wow64View = filterInstances(true);
    // With flag 0, the 32-bit view keeps the single generic entry that registration wrote.
    ASSERT_EQ(wow64View.size(), 1u) << "the 32-bit view is left alone without the flag" << text(wow64View);
    EXPECT_EQ(wow64View[0].friendlyName, L"Ostrel");
}

// A filter bound through a per-camera registration stands for the camera recorded there.
TEST_F(RegistrationTest, EachRegistrationBindsItsOwnCamera) {
    plug("g1");
    plug("g2");
    DshowMonCall dshowMon;
    dshowMon(0);
    struct Case {
        const wchar_t* name;
        CLSID clsid;
        CLSID pinPage;  // the format page only for the camera with a codec list
    };
    for (const Case& c : {Case{L"Ostrel G1(Ostrel)", filter::CLSID_Ostrel, filter::CLSID_SizePage},
                          Case{L"Ostrel G2(Ostrel)", filter::CLSID_OstrelCamera[0], filter::CLSID_FormatPage}}) {
        SCOPED_TRACE(narrow(c.name));
        // Binds by friendly name, as a user choosing a video input would.
        const ComPtr<IBaseFilter> filter = bindVideoInput(c.name);
        ASSERT_TRUE(filter);
        CLSID clsid{};
        EXPECT_EQ(filter->GetClassID(&clsid), S_OK);
        // The class reported is the one of the entry that was bound, not always entry 0.
        EXPECT_EQ(guidString(clsid), guidString(c.clsid));
        ComPtr<IPin> pin;
        ASSERT_EQ(filter->FindPin(L"Preview", pin.put()), S_OK);
        const auto pages = pin.as<ISpecifyPropertyPages>(IID_ISpecifyPropertyPages);
        ASSERT_TRUE(pages);
        CAUUID ids{};
        ASSERT_EQ(pages->GetPages(&ids), S_OK);
        // Exactly one page must be returned, and which one it is depends on the camera.
        ASSERT_EQ(ids.cElems, 1u);
        EXPECT_EQ(guidString(ids.pElems[0]), guidString(c.pinPage));
        // The caller owns the array that GetPages allocates.
        CoTaskMemFree(ids.pElems);
    }
}

// An outer object for aggregation: it only counts.
class Outer : public IUnknown {
public:
    // Answers only IUnknown. The count starts at 1 and nothing is ever deleted, because the object
    // lives on the stack for the whole test.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (iid != IID_IUnknown) return E_NOINTERFACE;
        *out = this;
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++count_; }
    ULONG STDMETHODCALLTYPE Release() override { return --count_; }

private:
    ULONG count_ = 1;
};

// DllGetClassObject hands out class factories for the table's classes only; entry 0 shares one
// non-aggregated filter while it lives; no camera means no filter; DllCanUnloadNow counts objects.
TEST_F(RegistrationTest, ClassObjectRules) {
    // The fixture has already loaded the module, and GetModuleHandleW adds no reference to it.
    const HMODULE module = GetModuleHandleW(registeredModule().path.c_str());
    ASSERT_NE(module, nullptr);
    using GetClassObject = HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, void**);
    using CanUnloadNow = HRESULT(STDAPICALLTYPE*)();
    // The exports are called directly, so the answers checked are the server's own.
    const auto getClassObject = reinterpret_cast<GetClassObject>(GetProcAddress(module, "DllGetClassObject"));
    const auto canUnloadNow = reinterpret_cast<CanUnloadNow>(GetProcAddress(module, "DllCanUnloadNow"));
    ASSERT_TRUE(getClassObject && canUnloadNow);

    ComPtr<IUnknown> unknown;
    // CLSID_SmartTee is not in the table, so no factory is handed out for it.
    EXPECT_EQ(getClassObject(CLSID_SmartTee, IID_IClassFactory, reinterpret_cast<void**>(unknown.put())),
              CLASS_E_CLASSNOTAVAILABLE);
    // The class object is handed out as IUnknown or IClassFactory but not as IBaseFilter.
    EXPECT_EQ(getClassObject(filter::CLSID_Ostrel, IID_IBaseFilter, reinterpret_cast<void**>(unknown.put())),
              E_NOINTERFACE);
    EXPECT_EQ(getClassObject(filter::CLSID_Ostrel, IID_IUnknown, reinterpret_cast<void**>(unknown.put())), S_OK);
    // This factory is released here so it does not count towards DllCanUnloadNow below.
    unknown.reset();

    ComPtr<IClassFactory> shared, second;
    ASSERT_EQ(getClassObject(filter::CLSID_Ostrel, IID_IClassFactory, reinterpret_cast<void**>(shared.put())), S_OK);
    ASSERT_EQ(getClassObject(filter::CLSID_OstrelCamera[1], IID_IClassFactory, reinterpret_cast<void**>(second.put())),
              S_OK);
    ComPtr<IBaseFilter> none;
    EXPECT_EQ(shared->CreateInstance(nullptr, IID_IBaseFilter, reinterpret_cast<void**>(none.put())), kNoCamera);
    EXPECT_EQ(second->CreateInstance(nullptr, IID_IBaseFilter, reinterpret_cast<void**>(none.put())), kNoCamera);
    // Factories still alive count as objects, even though no filter exists yet.
    EXPECT_EQ(canUnloadNow(), S_FALSE) << "two class factories are alive";

    plug("g1");
    ComPtr<IBaseFilter> a, b, aggregated;
    // Both calls go through the same factory while the first filter is still alive.
    ASSERT_EQ(shared->CreateInstance(nullptr, IID_IBaseFilter, reinterpret_cast<void**>(a.put())), S_OK);
    ASSERT_EQ(shared->CreateInstance(nullptr, IID_IBaseFilter, reinterpret_cast<void**>(b.put())), S_OK);
    EXPECT_EQ(a.get(), b.get()) << "entry 0 shares its filter while it lives";
    Outer outer;
    ComPtr<IUnknown> inner;
    // COM allows aggregation only when IID_IUnknown is requested, so any other interface is
    // refused here.
    EXPECT_EQ(shared->CreateInstance(&outer, IID_IBaseFilter, reinterpret_cast<void**>(inner.put())),
              CLASS_E_NOAGGREGATION);
    ASSERT_EQ(shared->CreateInstance(&outer, IID_IUnknown, reinterpret_cast<void**>(inner.put())), S_OK);
    // The inner object's IBaseFilter is aggregated by outer, so its references go to outer and not
    // to the filter.
    ComPtr<IBaseFilter> fromInner = inner.as<IBaseFilter>(IID_IBaseFilter);
    ASSERT_TRUE(fromInner);
    EXPECT_NE(fromInner.get(), a.get()) << "an aggregated request makes its own filter";
    // Both references are dropped before the count check, so the aggregated filter is gone by
    // then.
    fromInner.reset();
    inner.reset();
    ComPtr<IBaseFilter> other;
    // Another entry's factory makes its own filter, even with only one camera plugged.
    ASSERT_EQ(second->CreateInstance(nullptr, IID_IBaseFilter, reinterpret_cast<void**>(other.put())), S_OK);
    EXPECT_NE(other.get(), a.get());

    a.reset();
    b.reset();
    other.reset();
    shared.reset();
    second.reset();
    // S_OK only once every filter and every factory has been released.
    EXPECT_EQ(canUnloadNow(), S_OK) << "every filter and factory is gone";
    // The shared filter was forgotten with its last release: the next one is new and counts again.
    ComPtr<IBaseFilter> again;
    // This goes through COM instead of the exported function. A live filter makes the module count
    // as in use again.
    ASSERT_EQ(CoCreateInstance(filter::CLSID_Ostrel, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                               reinterpret_cast<void**>(again.put())),
              S_OK);
    EXPECT_EQ(canUnloadNow(), S_FALSE);
}

}  // namespace
}  // namespace ostrel::test
