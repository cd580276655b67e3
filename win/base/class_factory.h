// The class table of a COM server module and the class factory behind its DllGetClassObject.
//
// How to use: a module writes one constexpr table of ClassEntry (name, class id, creation function,
// optional initialisation routine, optional filter setup record) and forwards its exports:
//
//     ComObject* createThing(IUnknown* outer, HRESULT* result) { return new (std::nothrow) Thing(outer); }
//     constexpr ClassEntry classes[] = {{L"Thing", &CLSID_Thing, createThing, nullptr, nullptr}};
//     STDAPI DllGetClassObject(REFCLSID c, REFIID i, void** o) { return getClassObject(classes, c, i, o); }
//     STDAPI DllCanUnloadNow() { return module::canUnloadNow(); }
//
// A creation function returns a new object with no reference (or null) and may set *result to a
// failure: the factory then destroys the object and returns that failure. It may also return an
// object that already exists (a shared instance); the factory only adds references to it.
#pragma once

#include <objbase.h>
#include <dshow.h>

#include <span>

#include "base/com_object.h"

namespace ostrel::win {

using CreateFunction = ComObject* (*)(IUnknown* outer, HRESULT* result);
// Called with TRUE when the module is loaded and FALSE when it is unloaded.
using InitFunction = void (*)(BOOL loading, const CLSID* clsid);

// What a filter writes into the DirectShow filters category when it is registered.
struct FilterSetup {
    const CLSID* clsid;
    const wchar_t* name;
    DWORD merit;
    ULONG pinCount;
    const REGFILTERPINS* pins;
};

struct ClassEntry {
    const wchar_t* name;
    const CLSID* clsid;
    CreateFunction create;
    InitFunction init;        // may be null
    const FilterSetup* setup;  // null: a plain COM class, not a filter
};

using ClassTable = std::span<const ClassEntry>;

// The class object for `clsid`: only IClassFactory and IUnknown are handed out (else E_NOINTERFACE);
// an unknown class gives CLASS_E_CLASSNOTAVAILABLE.
HRESULT getClassObject(ClassTable table, REFCLSID clsid, REFIID iid, void** out) noexcept;

// Calls every entry's initialisation routine (from DllMain's process attach and detach).
void initClasses(ClassTable table, BOOL loading) noexcept;

// The class factory of one table entry. CreateInstance honours `iid`; an aggregated creation must ask
// for IUnknown (else CLASS_E_NOAGGREGATION), as COM requires.
class ClassFactory : public ComObject, public IClassFactory {
public:
    explicit ClassFactory(const ClassEntry& entry) noexcept : entry_(entry) {}
    OSTREL_COM_DELEGATE_IUNKNOWN

    HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID iid, void** out) override;
    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid, void** out) override;
    HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override;

private:
    const ClassEntry& entry_;
};

}  // namespace ostrel::win
