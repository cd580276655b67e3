// The COM object, aggregation and the class factory with its module counts.
#include <gtest/gtest.h>

#include <dshow.h>

#include <new>
#include <string>

#include "base/class_factory.h"
#include "base/com_object.h"
#include "base/handles.h"
#include "base/registration.h"

namespace ostrel::win {
namespace {

// {6F1C0A57-3E8B-4B7D-9E51-1D2C3B4A5F60}
const IID IID_ITestValue = {0x6f1c0a57, 0x3e8b, 0x4b7d, {0x9e, 0x51, 0x1d, 0x2c, 0x3b, 0x4a, 0x5f, 0x60}};
// The three class IDs, like the interface ID, share every field but the first; CLSID_Missing is in
// no class table, so looking it up must fail.
const CLSID CLSID_TestValue = {0x6f1c0a58, 0x3e8b, 0x4b7d, {0x9e, 0x51, 0x1d, 0x2c, 0x3b, 0x4a, 0x5f, 0x60}};
const CLSID CLSID_FailingValue = {0x6f1c0a59, 0x3e8b, 0x4b7d, {0x9e, 0x51, 0x1d, 0x2c, 0x3b, 0x4a, 0x5f, 0x60}};
const CLSID CLSID_Missing = {0x6f1c0a5a, 0x3e8b, 0x4b7d, {0x9e, 0x51, 0x1d, 0x2c, 0x3b, 0x4a, 0x5f, 0x60}};

// A one-method interface on top of IUnknown, so TestValue can hand it out through the usual
// QueryInterface path.
struct ITestValue : IUnknown {
    virtual int STDMETHODCALLTYPE value() = 0;
};

// Raised by every TestValue constructor and lowered by its destructor; it is global to the
// program, so each test that creates values expects it back at 0 when its references are gone.
int liveValues = 0;

class TestValue : public ComObject, public ITestValue {
public:
    // The outer pointer goes to ComObject; it is null when the object is not aggregated.
    explicit TestValue(IUnknown* outer) : ComObject(outer) { ++liveValues; }
    ~TestValue() override { --liveValues; }
    OSTREL_COM_DELEGATE_IUNKNOWN
    HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID iid, void** out) override {
        // Only ITestValue is answered here; every other IID, IUnknown included, goes to the base,
        // which the tests expect to refuse IClassFactory.
        if (out && iid == IID_ITestValue) return getInterface(static_cast<ITestValue*>(this), out);
        return ComObject::NonDelegatingQueryInterface(iid, out);
    }
    // A fixed answer lets a test see that a call reached a TestValue through whichever pointer it
    // holds.
    int STDMETHODCALLTYPE value() override { return 42; }
};

// Leaves the HRESULT untouched; nothrow new gives null rather than an exception when memory runs
// out.
ComObject* createValue(IUnknown* outer, HRESULT*) { return new (std::nothrow) TestValue(outer); }
// Builds a working object but reports a failure, so the factory test can check that the object is
// destroyed and this exact HRESULT is returned.
ComObject* createFailing(IUnknown* outer, HRESULT* result) {
    *result = HRESULT_FROM_WIN32(ERROR_DEVICE_NOT_CONNECTED);
    return new (std::nothrow) TestValue(outer);
}

// The table getClassObject searches by CLSID; the trailing fields are null here, while the
// registered table below puts a FilterSetup in the last one.
constexpr ClassEntry classes[] = {
    {L"Value", &CLSID_TestValue, createValue, nullptr, nullptr},
    {L"Failing", &CLSID_FailingValue, createFailing, nullptr, nullptr},
};

// A hand-written outer object that aggregates a TestValue: it answers ITestValue from the inner
// object and counts its own references.
class Outer : public IUnknown {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (iid == IID_IUnknown) {
            *out = static_cast<IUnknown*>(this);
            AddRef();
            return S_OK;
        }
        // Forwarded to the inner object's non-delegating IUnknown; the test expects the reference
        // this adds to land on this object (1 to 2), not on the inner one.
        if (iid == IID_ITestValue) return inner->QueryInterface(iid, out);
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references; }
    // Never deletes: the object lives on the test's stack and its count is only read.
    ULONG STDMETHODCALLTYPE Release() override { return --references; }

    ULONG references = 1;
    // Owns the inner TestValue: resetting it is what destroys that object.
    ComPtr<IUnknown> inner;  // the inner object's non-delegating IUnknown
};

// Uses EXPECT rather than ASSERT because gtest's ASSERT cannot be used in a function that returns
// a value; on failure the caller gets a null ComPtr.
ComPtr<IClassFactory> factoryFor(const CLSID& clsid) {
    ComPtr<IClassFactory> factory;
    EXPECT_EQ(getClassObject(classes, clsid, IID_IClassFactory, reinterpret_cast<void**>(factory.put())), S_OK);
    return factory;
}

TEST(ComObject, CountsReferencesAndDeletesAtTheLast) {
    // After createObject the value holds one reference, which is why AddRef then gives 2 and
    // Release gives 1.
    ComPtr<ITestValue> value = createObject<ITestValue>(new TestValue(nullptr), IID_ITestValue);
    ASSERT_TRUE(value);
    EXPECT_EQ(liveValues, 1);
    EXPECT_EQ(value->AddRef(), 2u);
    EXPECT_EQ(value->Release(), 1u);
    // IUnknown gives the object's identity, the same pointer on every query.
    ComPtr<IUnknown> first = value.as<IUnknown>(IID_IUnknown);
    ComPtr<IUnknown> second = first.as<IUnknown>(IID_IUnknown);
    EXPECT_EQ(first.get(), second.get());
    // The base refuses IClassFactory, so the conversion gives an empty ComPtr.
    EXPECT_FALSE(value.as<IClassFactory>(IID_IClassFactory));
    // liveValues stays at 1 until the last of the three references goes; only then does the
    // destructor run.
    first.reset();
    second.reset();
    value.reset();
    EXPECT_EQ(liveValues, 0);
}

TEST(ComObject, AggregatedObjectDelegatesToItsOuterObject) {
    Outer outer;
    ComPtr<IClassFactory> factory = factoryFor(CLSID_TestValue);
    // An outer object can only ask for the inner IUnknown.
    void* refused = reinterpret_cast<void*>(1);
    EXPECT_EQ(factory->CreateInstance(&outer, IID_ITestValue, &refused), CLASS_E_NOAGGREGATION);
    EXPECT_EQ(refused, nullptr);
    // Asking for IID_IUnknown with an outer object gives the inner non-delegating IUnknown; the
    // outer count stays 1, since an inner object that held its outer would keep both alive for
    // ever.
    ASSERT_EQ(factory->CreateInstance(&outer, IID_IUnknown, reinterpret_cast<void**>(outer.inner.put())), S_OK);
    EXPECT_EQ(outer.references, 1u) << "creating the inner object must not hold the outer one";

    ComPtr<ITestValue> value;
    ASSERT_EQ(outer.QueryInterface(IID_ITestValue, reinterpret_cast<void**>(value.put())), S_OK);
    EXPECT_EQ(value->value(), 42);
    EXPECT_EQ(outer.references, 2u) << "the inner interface counts on the outer object";
    // The inner interface's IUnknown is the outer object's.
    ComPtr<IUnknown> identity;
    // Querying the inner interface for IUnknown delegates to the outer object, so identity is
    // &outer and the outer count climbs to 3.
    ASSERT_EQ(value->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(identity.put())), S_OK);
    EXPECT_EQ(identity.get(), static_cast<IUnknown*>(&outer));
    EXPECT_EQ(outer.references, 3u);
    identity.reset();
    value.reset();
    // Both releases went to the outer object (3 to 1), while outer.inner still keeps the TestValue
    // alive.
    EXPECT_EQ(outer.references, 1u);
    EXPECT_EQ(liveValues, 1);
    outer.inner.reset();
    EXPECT_EQ(liveValues, 0);
}

TEST(ClassFactory, FindsClassesAndHonoursTheInterfaceAskedFor) {
    void* out = reinterpret_cast<void*>(1);
    // An unknown CLSID gives CLASS_E_CLASSNOTAVAILABLE and resets the sentinel to null.
    EXPECT_EQ(getClassObject(classes, CLSID_Missing, IID_IClassFactory, &out), CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(out, nullptr);
    // The class object itself answers IUnknown and IClassFactory, not the interfaces of the
    // objects it creates.
    EXPECT_EQ(getClassObject(classes, CLSID_TestValue, IID_ITestValue, &out), E_NOINTERFACE);
    ComPtr<IUnknown> unknown;
    EXPECT_EQ(getClassObject(classes, CLSID_TestValue, IID_IUnknown, reinterpret_cast<void**>(unknown.put())), S_OK);
    unknown.reset();

    ComPtr<IClassFactory> factory = factoryFor(CLSID_TestValue);
    ComPtr<ITestValue> value;
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_ITestValue, reinterpret_cast<void**>(value.put())), S_OK);
    EXPECT_EQ(value->value(), 42);
    value.reset();
    // An interface the object lacks: no object is left behind.
    EXPECT_EQ(factory->CreateInstance(nullptr, IID_IClassFactory, &out), E_NOINTERFACE);
    EXPECT_EQ(liveValues, 0);
    // A creation that reports a failure: the object is destroyed and the failure passed on.
    ComPtr<IClassFactory> failing = factoryFor(CLSID_FailingValue);
    // createFailing built an object and set an error; the factory returns that error, nulls out
    // and destroys the object.
    EXPECT_EQ(failing->CreateInstance(nullptr, IID_ITestValue, &out), HRESULT_FROM_WIN32(ERROR_DEVICE_NOT_CONNECTED));
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(liveValues, 0);
}

TEST(ClassFactory, ModuleCanUnloadOnlyWithoutObjectsAndLocks) {
    // objectCount also counts class factories, as the check after factoryFor shows.
    const long baseline = module::objectCount();
    ASSERT_EQ(module::lockCount(), 0);
    // Other tests of this program may keep objects of their own; only the difference counts here.
    auto canUnload = [&] { return module::objectCount() == baseline && module::lockCount() == 0; };
    ASSERT_TRUE(canUnload());
    // canUnloadNow can only be expected to say S_OK when no other test left objects alive.
    if (baseline == 0) {
        EXPECT_EQ(module::canUnloadNow(), S_OK);
    }

    ComPtr<IClassFactory> factory = factoryFor(CLSID_TestValue);
    EXPECT_FALSE(canUnload()) << "a live class factory keeps the module";
    EXPECT_EQ(module::canUnloadNow(), S_FALSE);
    ComPtr<ITestValue> value;
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_ITestValue, reinterpret_cast<void**>(value.put())), S_OK);
    // The lock is module-wide: it outlives the factory that took it, and a fresh factory can undo
    // it.
    ASSERT_EQ(factory->LockServer(TRUE), S_OK);
    factory.reset();
    value.reset();
    // Releasing both the factory and the value brings the object count back to the baseline, so
    // only the lock keeps the module.
    EXPECT_EQ(module::objectCount(), baseline);
    EXPECT_EQ(module::lockCount(), 1);
    EXPECT_EQ(module::canUnloadNow(), S_FALSE) << "a locked server stays";
    factory = factoryFor(CLSID_TestValue);
    ASSERT_EQ(factory->LockServer(FALSE), S_OK);
    factory.reset();
    EXPECT_TRUE(canUnload());
    if (baseline == 0) {
        EXPECT_EQ(module::canUnloadNow(), S_OK);
    }
}

// --- Registration of a class table ------------------------------------------------------------------------

const CLSID CLSID_TestFilterClass = {0x6f1c0a5b, 0x3e8b, 0x4b7d, {0x9e, 0x51, 0x1d, 0x2c, 0x3b, 0x4a, 0x5f, 0x60}};
// One output pin named Out taking a single media type, video RGB24; MERIT_DO_NOT_USE keeps the
// filter out of automatic graph building.
const REGPINTYPES videoTypes = {&MEDIATYPE_Video, &MEDIASUBTYPE_RGB24};
const REGFILTERPINS filterPins[] = {
    {const_cast<LPWSTR>(L"Out"), FALSE, TRUE, FALSE, FALSE, &CLSID_NULL, nullptr, 1, &videoTypes}};
const FilterSetup filterSetup = {&CLSID_TestFilterClass, L"Base test filter", MERIT_DO_NOT_USE, 1, filterPins};
// Both entries register as COM classes; only the second also carries filter data, so only it gets
// an entry in the legacy filter category.
const ClassEntry registered[] = {
    {L"Value", &CLSID_TestValue, createValue, nullptr, nullptr},
    {L"Base test filter", &CLSID_TestFilterClass, createValue, nullptr, &filterSetup},
};

// The string value, or "<missing>" when the key or value is not there.
std::wstring readString(const std::wstring& path, const wchar_t* name) {
    UniqueHKey key;
    // A null name reads the key's default value; values that are not REG_SZ also count as missing.
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, key.put()) != ERROR_SUCCESS) return L"<missing>";
    wchar_t value[MAX_PATH] = {};
    // RegQueryValueExW takes and returns the size in bytes, not characters.
    DWORD size = sizeof value;
    DWORD type = 0;
    if (RegQueryValueExW(key.get(), name, nullptr, &type, reinterpret_cast<BYTE*>(value), &size) != ERROR_SUCCESS ||
        type != REG_SZ)
        return L"<missing>";
    return value;
}

TEST(Registration, WritesAndRemovesTheClassesAndFilters) {
    ComScope com;
    wchar_t module[MAX_PATH] = {};
    // With a null module handle this gives the test program's own path, which registerServer
    // called with nullptr is expected to write as InprocServer32.
    GetModuleFileNameW(nullptr, module, MAX_PATH);
    const std::wstring valueKey = L"CLSID\\" + guidText(CLSID_TestValue);
    const std::wstring filterKey = L"CLSID\\" + guidText(CLSID_TestFilterClass);
    const std::wstring filterInstance =
        L"CLSID\\" + guidText(CLSID_LegacyAmFilterCategory) + L"\\Instance\\" + guidText(CLSID_TestFilterClass);

    for (int round = 0; round < 2; ++round) {  // registering again changes nothing
        ASSERT_EQ(registerServer(registered, nullptr), S_OK) << round;
        EXPECT_EQ(readString(valueKey, nullptr), L"Value");
        EXPECT_EQ(readString(valueKey + L"\\InprocServer32", nullptr), module);
        EXPECT_EQ(readString(valueKey + L"\\InprocServer32", L"ThreadingModel"), L"Both");
        EXPECT_EQ(readString(filterKey, nullptr), L"Base test filter");
        EXPECT_EQ(readString(filterInstance, L"FriendlyName"), L"Base test filter") << "in the filters category";
        EXPECT_EQ(readString(filterInstance, L"CLSID"), guidText(CLSID_TestFilterClass));
    }
    // Unregistering removes the class keys and the filter category entry.
    ASSERT_EQ(unregisterServer(registered), S_OK);
    EXPECT_EQ(readString(valueKey, nullptr), L"<missing>");
    EXPECT_EQ(readString(filterKey + L"\\InprocServer32", nullptr), L"<missing>");
    EXPECT_EQ(readString(filterInstance, L"FriendlyName"), L"<missing>");
    EXPECT_EQ(unregisterServer(registered), S_OK) << "nothing left to remove is no failure";
}

}  // namespace
}  // namespace ostrel::win
