/*
 * Implements DirectShow pins: BasePin carries the IPin connection logic, and BaseOutputPin and
 * BaseInputPin add allocator negotiation and sample flow. Connect on the output side runs
 * CheckConnect, then tries candidate types through connectWith, tryMediaTypes and
 * attemptConnection, each try calling the peer's ReceiveConnection and then CompleteConnect, which
 * for an output pin settles the allocator through DecideAllocator. connected_ and mediaType_ are
 * shared state, changed only under the filter's state lock while the filter is stopped. Streaming
 * calls such as GetDeliveryBuffer, Deliver and Receive read that state without the lock.
 */
#include "base/pins.h"

#include <dshow.h>

#include <cstring>
#include <new>

#include "base/base_filter.h"
#include "base/enumerators.h"

namespace ostrel::win {

// --- BasePin ------------------------------------------------------------------------------------------

BasePin::BasePin(BaseFilter& filter, const wchar_t* name, PIN_DIRECTION direction) noexcept
    : lock_(filter.stateLock()), filter_(filter), direction_(direction) {
    // The constructor is noexcept, so a failed allocation of the name is swallowed and leaves the
    // name empty.
    try {
        if (name) name_ = name;
    } catch (...) {
    }
}

HRESULT STDMETHODCALLTYPE BasePin::NonDelegatingQueryInterface(REFIID iid, void** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    // Any other interface, including IMemInputPin on an input pin, comes from a derived override.
    if (iid == IID_IPin || iid == IID_IUnknown) return getInterface(static_cast<IPin*>(this), out);
    return E_NOINTERFACE;
}

// The pin has no count of its own: it lives while its filter's owner does.
ULONG STDMETHODCALLTYPE BasePin::NonDelegatingAddRef() { return filter_.owner()->AddRef(); }
ULONG STDMETHODCALLTYPE BasePin::NonDelegatingRelease() { return filter_.owner()->Release(); }

// With no types of its own, a pin offers only the peer's types when connecting.
HRESULT BasePin::GetMediaType(int, MediaType&) { return VFW_S_NO_MORE_ITEMS; }

HRESULT BasePin::SetMediaType(const AM_MEDIA_TYPE& type) { return mediaType_.assign(type); }

HRESULT BasePin::CheckConnect(IPin* peer) {
    PIN_DIRECTION peerDirection;
    const HRESULT result = peer->QueryDirection(&peerDirection);
    if (FAILED(result)) return result;
    // Two pins of the same direction cannot connect; the peer's own error from QueryDirection is
    // passed on as it is.
    return peerDirection == direction_ ? VFW_E_INVALID_DIRECTION : S_OK;
}

HRESULT BasePin::BreakConnect() { return S_OK; }
HRESULT BasePin::CompleteConnect(IPin*) { return S_OK; }
HRESULT BasePin::Active() { return S_OK; }
HRESULT BasePin::Inactive() { return S_OK; }
HRESULT BasePin::Run(REFERENCE_TIME) { return S_OK; }

HRESULT STDMETHODCALLTYPE BasePin::Connect(IPin* receivePin, const AM_MEDIA_TYPE* type) {
    if (!receivePin) return E_POINTER;
    Lock lock(lock_);
    if (connected_) return VFW_E_ALREADY_CONNECTED;
    // Connections change only while stopped, since streaming code reads connected_ and the
    // allocator without the lock.
    if (!filter_.isStopped()) return VFW_E_NOT_STOPPED;
    HRESULT result = CheckConnect(receivePin);
    if (FAILED(result)) {
        // BreakConnect also runs after a failed CheckConnect, so a hook's partial work, such as
        // the stored IMemInputPin, is dropped.
        BreakConnect();
        return result;
    }
    result = connectWith(receivePin, type);
    if (FAILED(result)) BreakConnect();
    return result;
}

HRESULT BasePin::connectWith(IPin* receivePin, const AM_MEDIA_TYPE* pattern) {
    // A fully given type is the only one tried.
    if (pattern && pattern->majortype != GUID_NULL && pattern->subtype != GUID_NULL &&
        pattern->formattype != GUID_NULL)
        return attemptConnection(receivePin, *pattern);

    // The peer's types are tried before this pin's, and an error other than "no acceptable types"
    // from the later list overrides one from the earlier.
    HRESULT last = VFW_E_NO_ACCEPTABLE_TYPES;
    ComPtr<IEnumMediaTypes> peerTypes;
    if (SUCCEEDED(receivePin->EnumMediaTypes(peerTypes.put())) && peerTypes) {
        const HRESULT result = tryMediaTypes(receivePin, pattern, peerTypes.get());
        if (SUCCEEDED(result)) return result;
        if (result != VFW_E_NO_ACCEPTABLE_TYPES) last = result;
    }
    ComPtr<IEnumMediaTypes> ownTypes;
    if (SUCCEEDED(EnumMediaTypes(ownTypes.put()))) {
        const HRESULT result = tryMediaTypes(receivePin, pattern, ownTypes.get());
        if (SUCCEEDED(result)) return result;
        if (result != VFW_E_NO_ACCEPTABLE_TYPES) last = result;
    }
    return last;
}

HRESULT BasePin::tryMediaTypes(IPin* receivePin, const AM_MEDIA_TYPE* pattern, IEnumMediaTypes* types) {
    HRESULT last = VFW_E_NO_ACCEPTABLE_TYPES;
    for (;;) {
        AM_MEDIA_TYPE* raw = nullptr;
        ULONG fetched = 0;
        // Any result other than S_OK, such as S_FALSE at the end or an out-of-sync error, ends the
        // list.
        if (types->Next(1, &raw, &fetched) != S_OK || fetched != 1) break;
        UniqueMediaTypePtr type(raw);
        // For example, a pattern with only MEDIATYPE_Video set skips the peer's audio types
        // without trying them.
        if (pattern && !mediaTypeMatches(*type, *pattern)) continue;
        const HRESULT result = attemptConnection(receivePin, *type);
        if (SUCCEEDED(result)) return result;
        // A refused type is the normal case; another failure (buffers, allocator) is worth reporting.
        if (result != VFW_E_TYPE_NOT_ACCEPTED) last = result;
    }
    return last;
}

HRESULT BasePin::attemptConnection(IPin* receivePin, const AM_MEDIA_TYPE& type) {
    HRESULT result = CheckMediaType(type);
    // A non-error refusal such as S_FALSE becomes VFW_E_TYPE_NOT_ACCEPTED, which tryMediaTypes
    // treats as the ordinary case and does not report.
    if (result != S_OK) return FAILED(result) ? result : VFW_E_TYPE_NOT_ACCEPTED;
    // The peer is recorded first: SetMediaType may want to know it is in a connection.
    connected_ = ComPtr<IPin>::retain(receivePin);
    result = SetMediaType(type);
    if (SUCCEEDED(result)) {
        result = receivePin->ReceiveConnection(this, &type);
        if (SUCCEEDED(result)) {
            result = CompleteConnect(receivePin);
            if (SUCCEEDED(result)) return S_OK;
            // The peer already accepted and holds a reference to this pin; Disconnect makes it
            // drop that before this side gives up.
            receivePin->Disconnect();
        }
    }
    // Only what this try set is undone: CheckConnect's work stays for the next type.
    connected_.reset();
    mediaType_.clear();
    return result;
}

HRESULT STDMETHODCALLTYPE BasePin::ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* type) {
    if (!connector || !type) return E_POINTER;
    Lock lock(lock_);
    if (connected_) return VFW_E_ALREADY_CONNECTED;
    if (!filter_.isStopped()) return VFW_E_NOT_STOPPED;
    HRESULT result = CheckConnect(connector);
    if (SUCCEEDED(result)) {
        result = CheckMediaType(*type);
        // Any answer but S_OK, an error included, is reported as the type being refused.
        if (result != S_OK) result = VFW_E_TYPE_NOT_ACCEPTED;
    }
    if (SUCCEEDED(result)) {
        connected_ = ComPtr<IPin>::retain(connector);
        result = SetMediaType(*type);
        if (SUCCEEDED(result)) result = CompleteConnect(connector);
    }
    if (FAILED(result)) {
        // Here the whole connection fails, not one try, so BreakConnect undoes CheckConnect's work
        // as well.
        BreakConnect();
        connected_.reset();
        mediaType_.clear();
    }
    return result;
}

HRESULT STDMETHODCALLTYPE BasePin::Disconnect() {
    Lock lock(lock_);
    if (!filter_.isStopped()) return VFW_E_NOT_STOPPED;
    // S_FALSE reports that there was nothing to undo.
    if (!connected_) return S_FALSE;
    const HRESULT result = BreakConnect();
    // When BreakConnect fails the connection stays as it was.
    if (FAILED(result)) return result;
    connected_.reset();
    mediaType_.clear();
    return S_OK;
}

HRESULT STDMETHODCALLTYPE BasePin::ConnectedTo(IPin** pin) {
    if (!pin) return E_POINTER;
    Lock lock(lock_);
    connected_.copyTo(pin);
    return connected_ ? S_OK : VFW_E_NOT_CONNECTED;
}

HRESULT STDMETHODCALLTYPE BasePin::ConnectionMediaType(AM_MEDIA_TYPE* type) {
    if (!type) return E_POINTER;
    Lock lock(lock_);
    if (!connected_) {
        // Zeroing the caller's struct means that freeing it afterwards touches nothing.
        std::memset(type, 0, sizeof *type);
        return VFW_E_NOT_CONNECTED;
    }
    // The caller gets its own deep copy and frees it with freeMediaType.
    return copyMediaType(*type, mediaType_.get());
}

HRESULT STDMETHODCALLTYPE BasePin::QueryPinInfo(PIN_INFO* info) {
    if (!info) return E_POINTER;
    info->pFilter = &filter_;
    // The filter pointer handed out carries a reference the caller releases.
    filter_.AddRef();
    const size_t capacity = sizeof info->achName / sizeof info->achName[0];
    // The name is cut to fit the fixed array, leaving room for the terminator: at most 127
    // characters in MAX_PIN_NAME's 128.
    wcsncpy(info->achName, name_.c_str(), capacity - 1);
    info->achName[capacity - 1] = L'\0';
    info->dir = direction_;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE BasePin::QueryDirection(PIN_DIRECTION* direction) {
    if (!direction) return E_POINTER;
    *direction = direction_;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE BasePin::QueryId(LPWSTR* id) {
    if (!id) return E_POINTER;
    // The terminator is counted: a name of 3 characters gives (3 + 1) × 2 = 8 bytes.
    const size_t bytes = (name_.size() + 1) * sizeof(wchar_t);
    *id = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
    if (!*id) return E_OUTOFMEMORY;
    std::memcpy(*id, name_.c_str(), bytes);
    return S_OK;
}

HRESULT STDMETHODCALLTYPE BasePin::QueryAccept(const AM_MEDIA_TYPE* type) {
    if (!type) return E_POINTER;
    // Any refusal, an error included, is reported as S_FALSE.
    return CheckMediaType(*type) == S_OK ? S_OK : S_FALSE;
}

HRESULT STDMETHODCALLTYPE BasePin::EnumMediaTypes(IEnumMediaTypes** types) {
    if (!types) return E_POINTER;
    *types = nullptr;
    return createObject(new (std::nothrow) MediaTypeEnumerator(*this), IID_IEnumMediaTypes,
                        reinterpret_cast<void**>(types));
}

HRESULT STDMETHODCALLTYPE BasePin::QueryInternalConnections(IPin**, ULONG*) { return E_NOTIMPL; }

HRESULT STDMETHODCALLTYPE BasePin::NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) {
    // The values are only stored here; an output pin forwards segments through DeliverNewSegment.
    segmentStart_ = start;
    segmentStop_ = stop;
    segmentRate_ = rate;
    return S_OK;
}

// --- BaseOutputPin ------------------------------------------------------------------------------------

BaseOutputPin::BaseOutputPin(BaseFilter& filter, const wchar_t* name) noexcept
    : BasePin(filter, name, PINDIR_OUTPUT) {}

HRESULT BaseOutputPin::CheckConnect(IPin* peer) {
    HRESULT result = BasePin::CheckConnect(peer);
    if (FAILED(result)) return result;
    ComPtr<IMemInputPin> input;
    result = peer->QueryInterface(IID_IMemInputPin, reinterpret_cast<void**>(input.put()));
    // Any failure is reported as E_NOINTERFACE, meaning the peer cannot take samples.
    if (FAILED(result) || !input) return E_NOINTERFACE;
    // CompleteConnect later reads input_, so this hook must run before it in every connection.
    input_ = std::move(input);
    return S_OK;
}

HRESULT BaseOutputPin::CompleteConnect(IPin*) {
    ComPtr<IMemAllocator> allocator;
    const HRESULT result = DecideAllocator(input_.get(), allocator.put());
    if (FAILED(result)) return result;
    allocator_ = std::move(allocator);
    return S_OK;
}

HRESULT BaseOutputPin::DecideAllocator(IMemInputPin* peer, IMemAllocator** allocator) {
    *allocator = nullptr;
    ALLOCATOR_PROPERTIES request{};
    // The result is not checked: a peer without requirements, such as a BaseInputPin answering
    // E_NOTIMPL, leaves the zeroed request.
    peer->GetAllocatorRequirements(&request);
    // An alignment of 0 is not usable in allocator properties, so it becomes 1.
    if (request.cbAlign == 0) request.cbAlign = 1;

    // The peer's own allocator first.
    ComPtr<IMemAllocator> candidate;
    if (SUCCEEDED(peer->GetAllocator(candidate.put())) && candidate) {
        ALLOCATOR_PROPERTIES asked = request;
        // If the peer's allocator cannot be set up or the peer refuses to use it, the code falls
        // through and brings its own.
        if (SUCCEEDED(DecideBufferSize(candidate.get(), &asked)) &&
            SUCCEEDED(peer->NotifyAllocator(candidate.get(), FALSE))) {
            *allocator = candidate.detach();
            return S_OK;
        }
    }
    // The peer has none (VFW_E_NO_ALLOCATOR) or refused its own: bring one.
    candidate.reset();
    HRESULT result = InitAllocator(candidate.put());
    if (FAILED(result)) return result;
    ALLOCATOR_PROPERTIES asked = request;
    result = DecideBufferSize(candidate.get(), &asked);
    if (FAILED(result)) return result;
    result = peer->NotifyAllocator(candidate.get(), FALSE);
    if (FAILED(result)) return result;
    *allocator = candidate.detach();
    return S_OK;
}

HRESULT BaseOutputPin::InitAllocator(IMemAllocator** allocator) {
    return CoCreateInstance(CLSID_MemoryAllocator, nullptr, CLSCTX_INPROC_SERVER, IID_IMemAllocator,
                            reinterpret_cast<void**>(allocator));
}

HRESULT BaseOutputPin::BreakConnect() {
    // Decommitting first releases any thread still waiting in GetBuffer before the allocator is
    // dropped.
    if (allocator_) allocator_->Decommit();
    allocator_.reset();
    input_.reset();
    return S_OK;
}

HRESULT BaseOutputPin::Active() {
    if (!allocator_) return VFW_E_NO_ALLOCATOR;
    // Buffers can be taken only after Commit, which happens when the filter leaves the stopped
    // state.
    return allocator_->Commit();
}

HRESULT BaseOutputPin::Inactive() {
    if (!allocator_) return VFW_E_NO_ALLOCATOR;
    return allocator_->Decommit();
}

HRESULT BaseOutputPin::GetDeliveryBuffer(IMediaSample** sample, REFERENCE_TIME* start, REFERENCE_TIME* stop,
                                         DWORD flags) {
    if (!sample) return E_POINTER;
    *sample = nullptr;
    // The allocator is read without the state lock (the streaming thread must not wait for a state
    // change that waits for it); it changes only while stopped, when no thread streams.
    IMemAllocator* allocator = allocator_.get();
    if (!allocator) return VFW_E_NO_ALLOCATOR;
    return allocator->GetBuffer(sample, start, stop, flags);
}

HRESULT BaseOutputPin::Deliver(IMediaSample* sample) {
    IMemInputPin* input = input_.get();
    if (!input) return VFW_E_NOT_CONNECTED;
    // Receive may block on the downstream pin; Deliver holds no lock, so state changes can still
    // proceed.
    return input->Receive(sample);
}

HRESULT BaseOutputPin::DeliverEndOfStream() {
    IPin* peer = connected_.get();
    // The end-of-stream and flush calls go to the peer's IPin, while samples go to its
    // IMemInputPin.
    return peer ? peer->EndOfStream() : VFW_E_NOT_CONNECTED;
}

HRESULT BaseOutputPin::DeliverBeginFlush() {
    IPin* peer = connected_.get();
    return peer ? peer->BeginFlush() : VFW_E_NOT_CONNECTED;
}

HRESULT BaseOutputPin::DeliverEndFlush() {
    IPin* peer = connected_.get();
    return peer ? peer->EndFlush() : VFW_E_NOT_CONNECTED;
}

HRESULT BaseOutputPin::DeliverNewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) {
    IPin* peer = connected_.get();
    return peer ? peer->NewSegment(start, stop, rate) : VFW_E_NOT_CONNECTED;
}

// --- BaseInputPin -------------------------------------------------------------------------------------

BaseInputPin::BaseInputPin(BaseFilter& filter, const wchar_t* name) noexcept
    : BasePin(filter, name, PINDIR_INPUT) {}

HRESULT STDMETHODCALLTYPE BaseInputPin::NonDelegatingQueryInterface(REFIID iid, void** out) {
    // A null `out` falls through to the base, which answers E_POINTER.
    if (out && iid == IID_IMemInputPin) return getInterface(static_cast<IMemInputPin*>(this), out);
    return BasePin::NonDelegatingQueryInterface(iid, out);
}

HRESULT BaseInputPin::BreakConnect() {
    // The allocator belongs to whichever pin made it, so only this pin's reference and commitment
    // are dropped.
    if (allocator_) allocator_->Decommit();
    allocator_.reset();
    return S_OK;
}

HRESULT BaseInputPin::Inactive() {
    // Clearing the flag means the next run does not start out refusing samples.
    flushing_ = false;
    // The upstream pin decommits too; whoever comes first releases a thread waiting for a buffer.
    if (allocator_) allocator_->Decommit();
    return S_OK;
}

HRESULT STDMETHODCALLTYPE BaseInputPin::GetAllocator(IMemAllocator** allocator) {
    if (!allocator) return E_POINTER;
    *allocator = nullptr;
    Lock lock(lock_);
    // The allocator is made once and kept, so later calls return the same one until
    // NotifyAllocator replaces it or the connection breaks.
    if (!allocator_) {
        const HRESULT result = CoCreateInstance(CLSID_MemoryAllocator, nullptr, CLSCTX_INPROC_SERVER,
                                                IID_IMemAllocator, reinterpret_cast<void**>(allocator_.put()));
        if (FAILED(result)) return result;
    }
    allocator_.copyTo(allocator);
    return S_OK;
}

HRESULT STDMETHODCALLTYPE BaseInputPin::NotifyAllocator(IMemAllocator* allocator, BOOL readOnly) {
    if (!allocator) return E_POINTER;
    Lock lock(lock_);
    // The upstream pin's choice replaces any allocator offered through GetAllocator.
    allocator_ = ComPtr<IMemAllocator>::retain(allocator);
    // readOnly records whether this pin may write into the samples it receives.
    readOnly_ = readOnly != FALSE;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE BaseInputPin::GetAllocatorRequirements(ALLOCATOR_PROPERTIES*) { return E_NOTIMPL; }

HRESULT STDMETHODCALLTYPE BaseInputPin::Receive(IMediaSample* sample) {
    if (!sample) return E_POINTER;
    if (!connected_) return VFW_E_NOT_CONNECTED;
    // The checks run in this order, so a stopped filter is reported before flushing.
    if (filter().isStopped()) return VFW_E_WRONG_STATE;
    if (flushing_) return S_FALSE;
    // A sample may announce a new type (dynamic format change); it must be one we take.
    AM_MEDIA_TYPE* raw = nullptr;
    // GetMediaType answers S_FALSE when the type is unchanged, so only S_OK with a block means a
    // new type.
    if (sample->GetMediaType(&raw) == S_OK && raw) {
        UniqueMediaTypePtr changed(raw);
        if (CheckMediaType(*changed) != S_OK) return VFW_E_INVALIDMEDIATYPE;
        // The type is checked outside the lock and recorded under it, since connection code reads
        // mediaType_ under the same lock.
        Lock lock(lock_);
        mediaType_.assign(*changed);
    }
    return S_OK;
}

HRESULT STDMETHODCALLTYPE BaseInputPin::ReceiveMultiple(IMediaSample** samples, long count, long* processed) {
    if (!samples || !processed) return E_POINTER;
    *processed = 0;
    HRESULT result = S_OK;
    // The loop stops at the first answer other than S_OK: for example, with 3 samples and S_FALSE
    // on the second, processed is 1 and S_FALSE is returned.
    while (*processed < count) {
        result = Receive(samples[*processed]);
        if (result != S_OK) break;
        ++*processed;
    }
    return result;
}

HRESULT STDMETHODCALLTYPE BaseInputPin::BeginFlush() {
    // The flag is atomic because Receive reads it on the streaming thread while this runs on
    // another.
    flushing_ = true;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE BaseInputPin::EndFlush() {
    flushing_ = false;
    return S_OK;
}

}  // namespace ostrel::win
