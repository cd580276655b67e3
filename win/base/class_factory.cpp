/*
 * Looks up a class id in a module's class table and hands out a ClassFactory for that entry. The
 * factory's CreateInstance calls the entry's creation function, brackets the interface query with
 * a reference of its own, and turns exceptions into HRESULTs. LockServer moves the module lock
 * count that canUnloadNow reads.
 */
#include "base/class_factory.h"

#include <new>

namespace ostrel::win {

HRESULT getClassObject(ClassTable table, REFCLSID clsid, REFIID iid, void** out) noexcept {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (iid != IID_IClassFactory && iid != IID_IUnknown) return E_NOINTERFACE;
    for (const ClassEntry& entry : table) {
        // Entries with a null class id are skipped, and the first match wins, so a later duplicate
        // is never reached; a failed nothrow allocation reaches createObject as null and gives
        // E_OUTOFMEMORY.
        if (entry.clsid && *entry.clsid == clsid)
            return createObject(new (std::nothrow) ClassFactory(entry), iid, out);
    }
    return CLASS_E_CLASSNOTAVAILABLE;
}

void initClasses(ClassTable table, BOOL loading) noexcept {
    for (const ClassEntry& entry : table)
        if (entry.init) entry.init(loading, entry.clsid);
}

HRESULT STDMETHODCALLTYPE ClassFactory::NonDelegatingQueryInterface(REFIID iid, void** out) {
    if (out && iid == IID_IClassFactory) return getInterface(static_cast<IClassFactory*>(this), out);
    return ComObject::NonDelegatingQueryInterface(iid, out);
}

HRESULT STDMETHODCALLTYPE ClassFactory::CreateInstance(IUnknown* outer, REFIID iid, void** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    // An outer object can only hold the inner object's own IUnknown.
    if (outer && iid != IID_IUnknown) return CLASS_E_NOAGGREGATION;
    try {
        HRESULT result = S_OK;
        ComObject* object = entry_.create(outer, &result);
        // A null object with a success code still reports E_OUTOFMEMORY, so the caller never sees
        // success without an object.
        if (!object) return FAILED(result) ? result : E_OUTOFMEMORY;
        // The reference taken here destroys an object that failed its construction, and balances
        // the query below for one that did not.
        object->NonDelegatingAddRef();
        if (SUCCEEDED(result)) result = object->NonDelegatingQueryInterface(iid, out);
        // Example: a failed construction (result E_FAIL) goes 0 → 1 → 0 and is deleted here; a
        // shared instance at 3 goes 4, 5 after the query, and back to 4.
        object->NonDelegatingRelease();
        return result;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (...) {
        return E_FAIL;
    }
}

HRESULT STDMETHODCALLTYPE ClassFactory::LockServer(BOOL lock) {
    // Each TRUE adds one to the module lock count and each FALSE takes one off; canUnloadNow
    // answers S_FALSE while it is not zero.
    if (lock)
        module::lock();
    else
        module::unlock();
    return S_OK;
}

}  // namespace ostrel::win
