// The filter base: IBaseFilter (with IMediaFilter and IPersist), its state, state lock, reference
// clock, graph membership and pins.
//
// How to derive: pass the class id and a name, own your pins (members or unique_ptrs built with
// `*this`), and answer GetPinCount()/GetPin(). Pins share the filter's state lock (stateLock()). The
// state changes call each connected pin's Active (Stopped → Paused), Run and Inactive (→ Stopped);
// override Stop/Pause/Run to do more, calling the base. Call incrementPinVersion() when the set of pins
// changes, so open pin enumerators report VFW_E_ENUM_OUT_OF_SYNC.
//
// Threads: the IBaseFilter methods run on application threads under the state lock. The graph pointer
// and event sink are not referenced (the graph holds the filter; holding it back would make a cycle);
// they are valid between JoinFilterGraph(graph) and JoinFilterGraph(null).
#pragma once

#include <dshow.h>

#include <string>

#include "base/com_object.h"
#include "base/sync.h"

namespace ostrel::win {

class BasePin;

class BaseFilter : public ComObject, public IBaseFilter {
public:
    BaseFilter(const wchar_t* name, IUnknown* outer, const CLSID& clsid) noexcept;
    ~BaseFilter() override;
    OSTREL_COM_DELEGATE_IUNKNOWN

    // IBaseFilter, IMediaFilter and IPersist; IUnknown and these answer here.
    HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID iid, void** out) override;

    virtual int GetPinCount() = 0;
    // Pin `index` (0 … count − 1) or null; no reference is added.
    virtual BasePin* GetPin(int index) = 0;

    // IPersist
    HRESULT STDMETHODCALLTYPE GetClassID(CLSID* clsid) override;
    // IMediaFilter
    HRESULT STDMETHODCALLTYPE Stop() override;
    HRESULT STDMETHODCALLTYPE Pause() override;
    HRESULT STDMETHODCALLTYPE Run(REFERENCE_TIME start) override;
    HRESULT STDMETHODCALLTYPE GetState(DWORD milliseconds, FILTER_STATE* state) override;
    HRESULT STDMETHODCALLTYPE SetSyncSource(IReferenceClock* clock) override;
    HRESULT STDMETHODCALLTYPE GetSyncSource(IReferenceClock** clock) override;
    // IBaseFilter
    HRESULT STDMETHODCALLTYPE EnumPins(IEnumPins** pins) override;
    HRESULT STDMETHODCALLTYPE FindPin(LPCWSTR id, IPin** pin) override;
    HRESULT STDMETHODCALLTYPE QueryFilterInfo(FILTER_INFO* info) override;
    HRESULT STDMETHODCALLTYPE JoinFilterGraph(IFilterGraph* graph, LPCWSTR name) override;
    HRESULT STDMETHODCALLTYPE QueryVendorInfo(LPWSTR* info) override;

    CriticalSection& stateLock() noexcept { return stateLock_; }
    FILTER_STATE state() const noexcept { return state_; }
    bool isStopped() const noexcept { return state_ == State_Stopped; }
    // The stream time origin given to Run.
    REFERENCE_TIME startTime() const noexcept { return start_; }
    // The graph's clock (may be null: the graph runs without one).
    ComPtr<IReferenceClock> clock();
    IFilterGraph* graph() const noexcept { return graph_; }
    // Sends an event to the graph's event sink (EC_COMPLETE, EC_ERRORABORT, …); E_NOTIMPL outside a graph.
    HRESULT notifyEvent(long code, LONG_PTR param1, LONG_PTR param2) noexcept;

    int pinVersion() const noexcept { return pinVersion_; }
    void incrementPinVersion() noexcept { ++pinVersion_; }

protected:
    // Guards the state, the clock, the pins' connections and what derived classes say it guards.
    CriticalSection stateLock_;
    FILTER_STATE state_ = State_Stopped;
    REFERENCE_TIME start_ = 0;

private:
    CLSID clsid_;
    std::wstring name_;
    ComPtr<IReferenceClock> clock_;
    IFilterGraph* graph_ = nullptr;
    IMediaEventSink* eventSink_ = nullptr;
    std::atomic<int> pinVersion_{1};
};

}  // namespace ostrel::win
