// Pins: the common IPin (connection, media types, flushing, segments) and the output and input pins
// with their allocator negotiation.
//
// A pin belongs to a filter and lives as long as it (the filter owns it); its AddRef and Release go to
// the filter's owner. Connection and state run under the filter's state lock. Connected pins hold a
// reference to each other, hence to each other's filters: a graph disconnects its filters before it lets
// them go, and code that connects pins without a graph must disconnect them before the last release.
//
// How to derive a pin:
//   CheckMediaType(type)       S_OK for a type this pin accepts (required)
//   GetMediaType(i, type)      the pin's own i-th preferred type: S_OK, VFW_S_NO_MORE_ITEMS past the end
//   SetMediaType(type)         the type chosen for the connection (the base records it)
//   CheckConnect / BreakConnect / CompleteConnect   connection hooks; call the base
//   Active / Inactive / Run    state hooks, called by the filter for connected pins
// Output pins also: DecideBufferSize(allocator, request) (required) — SetProperties on the allocator.
// Input pins: Receive(sample) (call the base first: it refuses samples while stopped or flushing),
// EndOfStream, BeginFlush/EndFlush.
//
// Connection (output side, Connect): with a fully given type only that type is tried; otherwise the
// peer's types in its order, then ours (GetMediaType from 0), each filtered by a partial type. A try
// records the peer and the type (SetMediaType sees the peer already), then the peer's
// ReceiveConnection, then CompleteConnect; on failure everything is undone and the next type is tried.
// The output pin's CompleteConnect decides the allocator: the peer's (GetAllocator) if it has one, else
// a new CLSID_MemoryAllocator (e.g. when the peer answers VFW_E_NO_ALLOCATOR); DecideBufferSize sets
// it up and the peer learns of it through NotifyAllocator.
#pragma once

#include <dshow.h>

#include <string>

#include "base/com_object.h"
#include "base/media_type.h"
#include "base/sync.h"

namespace ostrel::win {

class BaseFilter;

class BasePin : public ComObject, public IPin {
public:
    BasePin(BaseFilter& filter, const wchar_t* name, PIN_DIRECTION direction) noexcept;

    // IUnknown: the pin answers its own interfaces and is counted on its filter.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        return NonDelegatingQueryInterface(iid, out);
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return NonDelegatingAddRef(); }
    ULONG STDMETHODCALLTYPE Release() override { return NonDelegatingRelease(); }
    HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID iid, void** out) override;
    ULONG STDMETHODCALLTYPE NonDelegatingAddRef() override;
    ULONG STDMETHODCALLTYPE NonDelegatingRelease() override;

    // Hooks.
    virtual HRESULT CheckMediaType(const AM_MEDIA_TYPE& type) = 0;
    virtual HRESULT GetMediaType(int position, MediaType& type);
    virtual HRESULT SetMediaType(const AM_MEDIA_TYPE& type);
    virtual HRESULT CheckConnect(IPin* peer);
    virtual HRESULT BreakConnect();
    virtual HRESULT CompleteConnect(IPin* peer);
    virtual HRESULT Active();
    virtual HRESULT Inactive();
    virtual HRESULT Run(REFERENCE_TIME start);

    // IPin
    HRESULT STDMETHODCALLTYPE Connect(IPin* receivePin, const AM_MEDIA_TYPE* type) override;
    HRESULT STDMETHODCALLTYPE ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* type) override;
    HRESULT STDMETHODCALLTYPE Disconnect() override;
    HRESULT STDMETHODCALLTYPE ConnectedTo(IPin** pin) override;
    HRESULT STDMETHODCALLTYPE ConnectionMediaType(AM_MEDIA_TYPE* type) override;
    HRESULT STDMETHODCALLTYPE QueryPinInfo(PIN_INFO* info) override;
    HRESULT STDMETHODCALLTYPE QueryDirection(PIN_DIRECTION* direction) override;
    HRESULT STDMETHODCALLTYPE QueryId(LPWSTR* id) override;
    HRESULT STDMETHODCALLTYPE QueryAccept(const AM_MEDIA_TYPE* type) override;
    HRESULT STDMETHODCALLTYPE EnumMediaTypes(IEnumMediaTypes** types) override;
    HRESULT STDMETHODCALLTYPE QueryInternalConnections(IPin** pins, ULONG* count) override;
    HRESULT STDMETHODCALLTYPE NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) override;

    BaseFilter& filter() const noexcept { return filter_; }
    const std::wstring& name() const noexcept { return name_; }
    PIN_DIRECTION direction() const noexcept { return direction_; }
    bool isConnected() const noexcept { return static_cast<bool>(connected_); }
    // The peer (null when not connected), without a new reference.
    IPin* connectedPin() const noexcept { return connected_.get(); }
    // The connection's type (empty when not connected).
    const MediaType& mediaType() const noexcept { return mediaType_; }
    // Bumped when the list of GetMediaType types changes; open enumerators then go out of sync.
    int typesVersion() const noexcept { return typesVersion_; }
    void incrementTypesVersion() noexcept { ++typesVersion_; }
    REFERENCE_TIME segmentStart() const noexcept { return segmentStart_; }
    REFERENCE_TIME segmentStop() const noexcept { return segmentStop_; }
    double segmentRate() const noexcept { return segmentRate_; }

protected:
    CriticalSection& lock_;  // the filter's state lock
    ComPtr<IPin> connected_;
    MediaType mediaType_;

private:
    HRESULT connectWith(IPin* receivePin, const AM_MEDIA_TYPE* pattern);
    HRESULT tryMediaTypes(IPin* receivePin, const AM_MEDIA_TYPE* pattern, IEnumMediaTypes* types);
    HRESULT attemptConnection(IPin* receivePin, const AM_MEDIA_TYPE& type);

    BaseFilter& filter_;
    std::wstring name_;
    PIN_DIRECTION direction_;
    std::atomic<int> typesVersion_{1};
    REFERENCE_TIME segmentStart_ = 0;
    REFERENCE_TIME segmentStop_ = 0;
    double segmentRate_ = 1.0;
};

class BaseOutputPin : public BasePin {
public:
    BaseOutputPin(BaseFilter& filter, const wchar_t* name) noexcept;

    // Sets the allocator up for this connection: count, size and alignment through SetProperties.
    // `request` holds what the peer asked for (GetAllocatorRequirements, zeroed when it asks nothing).
    virtual HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) = 0;
    virtual HRESULT DecideAllocator(IMemInputPin* peer, IMemAllocator** allocator);
    // A new CLSID_MemoryAllocator, for a peer that has none.
    virtual HRESULT InitAllocator(IMemAllocator** allocator);

    HRESULT CheckConnect(IPin* peer) override;
    HRESULT CompleteConnect(IPin* peer) override;
    HRESULT BreakConnect() override;
    // Commits the allocator (VFW_E_NO_ALLOCATOR when unconnected) / decommits it, which also releases a
    // thread waiting in GetDeliveryBuffer.
    HRESULT Active() override;
    HRESULT Inactive() override;

    // Streaming (any thread that pushes samples).
    HRESULT GetDeliveryBuffer(IMediaSample** sample, REFERENCE_TIME* start, REFERENCE_TIME* stop, DWORD flags);
    HRESULT Deliver(IMediaSample* sample);
    HRESULT DeliverEndOfStream();
    HRESULT DeliverBeginFlush();
    HRESULT DeliverEndFlush();
    HRESULT DeliverNewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate);

    // An output pin receives no stream control calls.
    HRESULT STDMETHODCALLTYPE EndOfStream() override { return E_UNEXPECTED; }
    HRESULT STDMETHODCALLTYPE BeginFlush() override { return E_UNEXPECTED; }
    HRESULT STDMETHODCALLTYPE EndFlush() override { return E_UNEXPECTED; }

    IMemAllocator* allocator() const noexcept { return allocator_.get(); }

protected:
    ComPtr<IMemAllocator> allocator_;
    ComPtr<IMemInputPin> input_;
};

class BaseInputPin : public BasePin, public IMemInputPin {
public:
    BaseInputPin(BaseFilter& filter, const wchar_t* name) noexcept;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        return NonDelegatingQueryInterface(iid, out);
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return NonDelegatingAddRef(); }
    ULONG STDMETHODCALLTYPE Release() override { return NonDelegatingRelease(); }
    HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID iid, void** out) override;

    HRESULT BreakConnect() override;
    HRESULT Inactive() override;

    // IMemInputPin. GetAllocator makes a memory allocator on first use; override it to answer
    // VFW_E_NO_ALLOCATOR for a pin that brings none.
    HRESULT STDMETHODCALLTYPE GetAllocator(IMemAllocator** allocator) override;
    HRESULT STDMETHODCALLTYPE NotifyAllocator(IMemAllocator* allocator, BOOL readOnly) override;
    HRESULT STDMETHODCALLTYPE GetAllocatorRequirements(ALLOCATOR_PROPERTIES* properties) override;
    // Checks that a sample may be taken now: VFW_E_NOT_CONNECTED, VFW_E_WRONG_STATE while stopped, S_FALSE
    // while flushing, VFW_E_INVALIDMEDIATYPE for a changed type this pin refuses. Derived pins call this
    // first and go on only on S_OK.
    HRESULT STDMETHODCALLTYPE Receive(IMediaSample* sample) override;
    HRESULT STDMETHODCALLTYPE ReceiveMultiple(IMediaSample** samples, long count, long* processed) override;
    HRESULT STDMETHODCALLTYPE ReceiveCanBlock() override { return S_OK; }

    HRESULT STDMETHODCALLTYPE EndOfStream() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE BeginFlush() override;
    HRESULT STDMETHODCALLTYPE EndFlush() override;

    bool isFlushing() const noexcept { return flushing_; }
    bool isReadOnly() const noexcept { return readOnly_; }
    IMemAllocator* allocator() const noexcept { return allocator_.get(); }

protected:
    ComPtr<IMemAllocator> allocator_;
    std::atomic<bool> flushing_{false};
    bool readOnly_ = false;
};

}  // namespace ostrel::win

// For a derived pin that adds interfaces (IKsPropertySet, IAMStreamConfig, …): their IUnknown is the
// pin's, counted on the filter. Put it in the class body and answer the interfaces in
// NonDelegatingQueryInterface.
#define OSTREL_PIN_IUNKNOWN                                                            \
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {       \
        return NonDelegatingQueryInterface(iid, out);                                  \
    }                                                                                  \
    ULONG STDMETHODCALLTYPE AddRef() override { return NonDelegatingAddRef(); }        \
    ULONG STDMETHODCALLTYPE Release() override { return NonDelegatingRelease(); }
