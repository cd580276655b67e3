// The reference-counted COM object every class of the DirectShow layer derives from, with aggregation.
//
// How to derive: inherit ComObject and the interfaces you implement, put OSTREL_COM_DELEGATE_IUNKNOWN
// in the class body (the IUnknown of every interface goes to the owner: the outer object when
// aggregated, else our own non-delegating IUnknown), and override NonDelegatingQueryInterface:
//
//     class Thing : public ComObject, public IThing {
//     public:
//         explicit Thing(IUnknown* outer) : ComObject(outer) {}
//         OSTREL_COM_DELEGATE_IUNKNOWN
//         STDMETHODIMP NonDelegatingQueryInterface(REFIID iid, void** out) override {
//             if (iid == IID_IThing) return ostrel::win::getInterface(static_cast<IThing*>(this), out);
//             return ComObject::NonDelegatingQueryInterface(iid, out);
//         }
//     };
//
// A new object has no reference: hand it to createObject() (or the class factory) which takes the first
// one. The last NonDelegatingRelease deletes the object. Every live ComObject counts as an object of the
// module for DllCanUnloadNow (class_factory.h).
#pragma once

#include <objbase.h>

#include <atomic>

#include "base/com_ptr.h"

namespace ostrel::win {

// The inner IUnknown of an aggregatable object. Its first three slots have IUnknown's layout, so a
// pointer to it can be handed out as the object's IUnknown to an outer object.
struct INonDelegatingUnknown {
    virtual HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID iid, void** out) = 0;
    virtual ULONG STDMETHODCALLTYPE NonDelegatingAddRef() = 0;
    virtual ULONG STDMETHODCALLTYPE NonDelegatingRelease() = 0;
};

class ComObject : public INonDelegatingUnknown {
public:
    // outer: the controlling object when aggregated, else null.
    explicit ComObject(IUnknown* outer = nullptr) noexcept;
    virtual ~ComObject();
    ComObject(const ComObject&) = delete;
    ComObject& operator=(const ComObject&) = delete;

    // Answers IUnknown with the non-delegating IUnknown; derived classes add their interfaces first.
    HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID iid, void** out) override;
    ULONG STDMETHODCALLTYPE NonDelegatingAddRef() override;
    ULONG STDMETHODCALLTYPE NonDelegatingRelease() override;

    // Where the delegating IUnknown goes: the outer object, or our own non-delegating IUnknown.
    IUnknown* owner() const noexcept { return owner_; }
    // Our own non-delegating IUnknown as an IUnknown pointer (what an aggregating outer holds).
    IUnknown* nonDelegatingUnknown() noexcept {
        return reinterpret_cast<IUnknown*>(static_cast<INonDelegatingUnknown*>(this));
    }
    ULONG referenceCount() const noexcept { return references_.load(); }

private:
    IUnknown* owner_;
    std::atomic<ULONG> references_{0};
};

// The usual tail of a QueryInterface: hands out `object` with a new reference (through the owner, so
// an aggregated object keeps its outer alive).
template <typename Interface>
HRESULT getInterface(Interface* object, void** out) noexcept {
    if (!out) return E_POINTER;
    *out = object;
    object->AddRef();
    return S_OK;
}

// The non-delegating IUnknown is handed out under IID_IUnknown; it is counted on the object itself.
inline HRESULT getNonDelegatingUnknown(ComObject* object, void** out) noexcept {
    if (!out) return E_POINTER;
    *out = object->nonDelegatingUnknown();
    object->NonDelegatingAddRef();
    return S_OK;
}

// Takes the first reference of a freshly made object and asks it for `iid`. The object is deleted when
// the query fails (it then has no reference left).
HRESULT createObject(ComObject* object, REFIID iid, void** out) noexcept;

template <typename Interface>
ComPtr<Interface> createObject(ComObject* object, REFIID iid) noexcept {
    ComPtr<Interface> result;
    createObject(object, iid, reinterpret_cast<void**>(result.put()));
    return result;
}

// Objects and server locks of this module, for DllCanUnloadNow.
namespace module {
long objectCount() noexcept;
long lockCount() noexcept;
void lock() noexcept;
void unlock() noexcept;
// S_OK when no object is alive and the server is not locked, else S_FALSE.
HRESULT canUnloadNow() noexcept;
}  // namespace module

}  // namespace ostrel::win

// The IUnknown of every interface of a ComObject-derived class: delegates to the owner.
#define OSTREL_COM_DELEGATE_IUNKNOWN                                                   \
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {       \
        return owner()->QueryInterface(iid, out);                                      \
    }                                                                                  \
    ULONG STDMETHODCALLTYPE AddRef() override { return owner()->AddRef(); }            \
    ULONG STDMETHODCALLTYPE Release() override { return owner()->Release(); }
