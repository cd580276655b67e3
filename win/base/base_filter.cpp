/*
 * Implements the IBaseFilter side of a DirectShow filter over the pins a subclass exposes through
 * GetPinCount and GetPin. State changes walk the connected pins under stateLock_: Inactive on
 * stop, Active on leaving Stopped, and Run when starting, with Run passing through Pause when
 * stopped. The filter also keeps its class ID, name, reference clock, the graph it joined and that
 * graph's event sink, which notifyEvent uses.
 */
#include "base/base_filter.h"

#include <control.h>

#include <cwchar>
#include <new>

#include "base/enumerators.h"
#include "base/pins.h"

namespace ostrel::win {

// noexcept, so a failed name copy is swallowed and leaves the name empty.
BaseFilter::BaseFilter(const wchar_t* name, IUnknown* outer, const CLSID& clsid) noexcept
    : ComObject(outer), clsid_(clsid) {
    try {
        if (name) name_ = name;
    } catch (...) {
    }
}

BaseFilter::~BaseFilter() = default;

HRESULT STDMETHODCALLTYPE BaseFilter::NonDelegatingQueryInterface(REFIID iid, void** out) {
    if (!out) return E_POINTER;
    // All three interfaces are answered with the IBaseFilter pointer, from which the other two
    // derive.
    if (iid == IID_IBaseFilter || iid == IID_IMediaFilter || iid == IID_IPersist)
        return getInterface(static_cast<IBaseFilter*>(this), out);
    return ComObject::NonDelegatingQueryInterface(iid, out);
}

HRESULT STDMETHODCALLTYPE BaseFilter::GetClassID(CLSID* clsid) {
    if (!clsid) return E_POINTER;
    *clsid = clsid_;
    return S_OK;
}

// Every connected pin is deactivated even after one fails; the first failure is returned, and the
// state becomes Stopped regardless.
HRESULT STDMETHODCALLTYPE BaseFilter::Stop() {
    Lock lock(stateLock_);
    HRESULT result = S_OK;
    if (state_ != State_Stopped) {
        for (int i = 0, count = GetPinCount(); i < count; ++i) {
            BasePin* pin = GetPin(i);
            if (pin && pin->isConnected()) {
                const HRESULT pinResult = pin->Inactive();
                if (FAILED(pinResult) && SUCCEEDED(result)) result = pinResult;
            }
        }
    }
    state_ = State_Stopped;
    return result;
}

// Leaving Stopped activates the pins, and the first failure aborts with the state unchanged; from
// Running, only the state changes.
HRESULT STDMETHODCALLTYPE BaseFilter::Pause() {
    Lock lock(stateLock_);
    if (state_ == State_Stopped) {
        for (int i = 0, count = GetPinCount(); i < count; ++i) {
            BasePin* pin = GetPin(i);
            if (pin && pin->isConnected()) {
                const HRESULT result = pin->Active();
                if (FAILED(result)) return result;
            }
        }
    }
    state_ = State_Paused;
    return S_OK;
}

// start_ is stored before pins run; a stopped filter goes through Pause first so its pins are
// active.
HRESULT STDMETHODCALLTYPE BaseFilter::Run(REFERENCE_TIME start) {
    Lock lock(stateLock_);
    start_ = start;
    if (state_ == State_Stopped) {
        const HRESULT result = Pause();
        if (FAILED(result)) return result;
    }
    if (state_ != State_Running) {
        for (int i = 0, count = GetPinCount(); i < count; ++i) {
            BasePin* pin = GetPin(i);
            if (pin && pin->isConnected()) {
                const HRESULT result = pin->Run(start);
                if (FAILED(result)) return result;
            }
        }
    }
    state_ = State_Running;
    return S_OK;
}

// The timeout is ignored: transitions finish before Stop, Pause or Run return.
HRESULT STDMETHODCALLTYPE BaseFilter::GetState(DWORD, FILTER_STATE* state) {
    if (!state) return E_POINTER;
    *state = state_;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE BaseFilter::SetSyncSource(IReferenceClock* clock) {
    Lock lock(stateLock_);
    // The filter holds its own reference to the clock; null clears it.
    clock_ = ComPtr<IReferenceClock>::retain(clock);
    return S_OK;
}

HRESULT STDMETHODCALLTYPE BaseFilter::GetSyncSource(IReferenceClock** clock) {
    if (!clock) return E_POINTER;
    Lock lock(stateLock_);
    clock_.copyTo(clock);
    return S_OK;
}

ComPtr<IReferenceClock> BaseFilter::clock() {
    Lock lock(stateLock_);
    return clock_;
}

HRESULT STDMETHODCALLTYPE BaseFilter::EnumPins(IEnumPins** pins) {
    if (!pins) return E_POINTER;
    *pins = nullptr;
    return createObject(new (std::nothrow) PinEnumerator(*this), IID_IEnumPins, reinterpret_cast<void**>(pins));
}

HRESULT STDMETHODCALLTYPE BaseFilter::FindPin(LPCWSTR id, IPin** pin) {
    if (!id || !pin) return E_POINTER;
    *pin = nullptr;
    Lock lock(stateLock_);
    for (int i = 0, count = GetPinCount(); i < count; ++i) {
        BasePin* candidate = GetPin(i);
        // Pin names must match the id exactly; the match is returned with a reference added for
        // the caller.
        if (candidate && candidate->name() == id) {
            *pin = candidate;
            candidate->AddRef();
            return S_OK;
        }
    }
    return VFW_E_NOT_FOUND;
}

HRESULT STDMETHODCALLTYPE BaseFilter::QueryFilterInfo(FILTER_INFO* info) {
    if (!info) return E_POINTER;
    Lock lock(stateLock_);
    // The name is truncated to fit achName and is always terminated.
    const size_t capacity = sizeof info->achName / sizeof info->achName[0];
    wcsncpy(info->achName, name_.c_str(), capacity - 1);
    info->achName[capacity - 1] = L'\0';
    info->pGraph = graph_;
    // The caller receives its own reference to the graph.
    if (graph_) graph_->AddRef();
    return S_OK;
}

HRESULT STDMETHODCALLTYPE BaseFilter::JoinFilterGraph(IFilterGraph* graph, LPCWSTR name) {
    Lock lock(stateLock_);
    // A null graph means leaving it, which also clears the event sink.
    graph_ = graph;
    eventSink_ = nullptr;
    if (graph) {
        // Kept without a reference, as the graph pointer itself: the graph outlives our membership.
        ComPtr<IMediaEventSink> sink;
        // The ComPtr releases its reference on scope exit; only the raw pointer is kept.
        graph->QueryInterface(IID_IMediaEventSink, reinterpret_cast<void**>(sink.put()));
        eventSink_ = sink.get();
    }
    try {
        if (name) name_ = name;
    } catch (...) {
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

HRESULT STDMETHODCALLTYPE BaseFilter::QueryVendorInfo(LPWSTR* info) {
    if (info) *info = nullptr;
    return E_NOTIMPL;
}

// Returns E_NOTIMPL when the filter is in no graph or the graph offers no event sink.
HRESULT BaseFilter::notifyEvent(long code, LONG_PTR param1, LONG_PTR param2) noexcept {
    IMediaEventSink* sink = eventSink_;
    if (!sink) return E_NOTIMPL;
    return sink->Notify(code, param1, param2);
}

}  // namespace ostrel::win
