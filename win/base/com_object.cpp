/*
 * Keeps each object's reference count and the module-wide counts of live objects and server locks.
 * canUnloadNow reads those counts. createObject brackets a new object's query with an add and a
 * release, so an object nobody keeps is destroyed.
 */
#include "base/com_object.h"

namespace ostrel::win {

namespace {
std::atomic<long> objects{0};
std::atomic<long> locks{0};
}  // namespace

// Unaggregated, the owner is our own non-delegating IUnknown, so the macro's AddRef and Release
// land on this object's own count.
ComObject::ComObject(IUnknown* outer) noexcept : owner_(outer ? outer : nonDelegatingUnknown()) {
    ++objects;
}

ComObject::~ComObject() { --objects; }

HRESULT STDMETHODCALLTYPE ComObject::NonDelegatingQueryInterface(REFIID iid, void** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (iid == IID_IUnknown) return getNonDelegatingUnknown(this, out);
    return E_NOINTERFACE;
}

ULONG STDMETHODCALLTYPE ComObject::NonDelegatingAddRef() { return ++references_; }

ULONG STDMETHODCALLTYPE ComObject::NonDelegatingRelease() {
    const ULONG left = --references_;
    if (left == 0) {
        // A destructor that hands out and drops a reference to itself must not delete it twice.
        references_ = 1;
        delete this;
    }
    return left;
}

HRESULT createObject(ComObject* object, REFIID iid, void** out) noexcept {
    // Even with no out pointer, the add-and-release pair runs: a fresh object goes 0 → 1 → 0 and
    // is deleted rather than leaked.
    if (!out) {
        if (object) {
            object->NonDelegatingAddRef();
            object->NonDelegatingRelease();
        }
        return E_POINTER;
    }
    *out = nullptr;
    if (!object) return E_OUTOFMEMORY;
    object->NonDelegatingAddRef();
    const HRESULT result = object->NonDelegatingQueryInterface(iid, out);
    object->NonDelegatingRelease();
    return result;
}

namespace module {
long objectCount() noexcept { return objects.load(); }
long lockCount() noexcept { return locks.load(); }
void lock() noexcept { ++locks; }
void unlock() noexcept { --locks; }
// Both counts must be exactly zero: one live enumerator (objects 1) gives S_FALSE even with no
// locks.
HRESULT canUnloadNow() noexcept { return objects.load() == 0 && locks.load() == 0 ? S_OK : S_FALSE; }
}  // namespace module

}  // namespace ostrel::win
