/*
 * Implements the capture filter and its one output pin. Load reads the camera number from the
 * moniker's bag and binds a CameraDevice. It gives the model to the pin, whose stream list then
 * drives media type negotiation, and stores the device in the slot that the control objects share.
 * SetMediaType records the chosen stream, and DecideBufferSize sizes samples for its largest
 * frame. Active commits that stream to the device, takes a shared payload clip and starts the
 * streaming thread. Run and paused toggle running_ through the wake_ event, and Inactive decommits
 * before it joins the thread.
 */
#include "filter.h"

#include <uuids.h>

#include <cstring>
#include <map>
#include <tuple>

#include "guids.h"

namespace vcam::dshow {

using ostrel::win::ComPtr;
using ostrel::win::Lock;
using ostrel::win::MediaType;

namespace {

// Payload clips are big (60 MJPEG frames of 1080p); filters of one process share them.
std::shared_ptr<const PayloadSource> sharedPayloadSource(uint32_t fourcc, FrameSize size, int fps,
                                                         const PayloadOptions& options) {
    using Key = std::tuple<uint32_t, int, int, int, int, bool, bool>;
    // Keyed by every parameter that shapes a clip, so filters asking for the same stream share
    // one. The weak pointers let a clip go once its last filter drops it, and the next request
    // builds it again.
    static std::mutex lock;  // guards sources
    static std::map<Key, std::weak_ptr<const PayloadSource>> sources;
    Key key{fourcc, size.width, size.height, fps, options.damageEvery, options.midGop, options.shortNv12};
    std::lock_guard guard(lock);
    // operator[] inserts an empty weak_ptr for a new key, and lock() on it yields null.
    if (auto source = sources[key].lock()) return source;
    // Built under the lock, so two filters asking at once build one clip.
    auto source = std::make_shared<const PayloadSource>(fourcc, size.width, size.height, fps, options);
    sources[key] = source;
    return source;
}

bool keyFrame(const PayloadSource& source, uint64_t frame) {
    // Only H.264 and H.265 have frames that are not sync points; each frame of any other format is
    // one.
    if (source.fourcc() != kH264 && source.fourcc() != kH265) return true;
    return source.clipIndex(frame) % 30 == 0;  // the clips' group of pictures
}

}  // namespace

// ---------------------------------------------------------------------------------------------------
CapturePin::CapturePin(VcamFilter& filter) : BaseOutputPin(filter, L"Capture"), filter_(filter) {}

// Joining here keeps the thread from outliving the pin's members.
CapturePin::~CapturePin() { stopThread(); }

HRESULT CapturePin::NonDelegatingQueryInterface(REFIID iid, void** out) {
    if (iid == IID_IAMStreamConfig) return ostrel::win::getInterface(static_cast<IAMStreamConfig*>(this), out);
    if (iid == IID_IKsPropertySet) return ostrel::win::getInterface(static_cast<IKsPropertySet*>(this), out);
    return BaseOutputPin::NonDelegatingQueryInterface(iid, out);
}

void CapturePin::setCamera(const CameraModel& model) {
    Lock lock(lock_);
    model_ = model;
    caps_ = capabilities(model);
    preferred_.reset();
    incrementTypesVersion();
}

HRESULT CapturePin::CheckMediaType(const AM_MEDIA_TYPE& type) {
    Lock lock(lock_);
    if (!model_) return VFW_E_NOT_CONNECTED;
    if (!matchMediaType(*model_, caps_, type)) return VFW_E_TYPE_NOT_ACCEPTED;
    if (preferred_ && !(*preferred_ == type)) {
        // After SetFormat only that stream is offered, but its frame rate may still be chosen.
        auto wanted = matchMediaType(*model_, caps_, preferred_->get());
        auto asked = matchMediaType(*model_, caps_, type);
        // asked cannot be empty, because the check above already matched type. Only a different
        // interval of the preferred capability passes.
        if (!wanted || wanted->capability != asked->capability) return VFW_E_TYPE_NOT_ACCEPTED;
    }
    return S_OK;
}

HRESULT CapturePin::GetMediaType(int position, MediaType& type) {
    Lock lock(lock_);
    if (position < 0) return E_INVALIDARG;
    // Before Load the list is empty rather than an error.
    if (!model_) return VFW_S_NO_MORE_ITEMS;
    try {
        if (preferred_) {
            if (position > 0) return VFW_S_NO_MORE_ITEMS;
            type = *preferred_;
            return S_OK;
        }
        if (std::size_t(position) >= caps_.size()) return VFW_S_NO_MORE_ITEMS;
        type = mediaTypeOf(*model_, caps_[position]);
        return S_OK;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

HRESULT CapturePin::SetMediaType(const AM_MEDIA_TYPE& type) {
    Lock lock(lock_);
    if (!model_) return VFW_E_NOT_CONNECTED;
    auto choice = matchMediaType(*model_, caps_, type);
    if (!choice) return VFW_E_TYPE_NOT_ACCEPTED;
    HRESULT hr = BaseOutputPin::SetMediaType(type);
    if (FAILED(hr)) return hr;
    // choice_ changes only after the base accepts the type, so it always describes the connection
    // type.
    choice_ = *choice;
    return S_OK;
}

HRESULT CapturePin::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) {
    Lock lock(lock_);
    if (!model_) return E_UNEXPECTED;
    const Capability& c = caps_[choice_.capability];
    ALLOCATOR_PROPERTIES wanted = *request;
    // A peer's request is only raised, never lowered: asking for 1 buffer gets 4, and a buffer
    // smaller than the largest frame of the stream is enlarged.
    wanted.cBuffers = std::max<long>(wanted.cBuffers, 4);
    wanted.cbBuffer = std::max<long>(wanted.cbBuffer, long(maxVideoFrameSize(c.fourcc, c.size)));
    wanted.cbAlign = std::max<long>(wanted.cbAlign, 1);
    ALLOCATOR_PROPERTIES actual{};
    HRESULT hr = allocator->SetProperties(&wanted, &actual);
    if (FAILED(hr)) return hr;
    // A frame must fit one sample; a smaller buffer from a peer's allocator is refused.
    if (actual.cbBuffer < long(maxVideoFrameSize(c.fourcc, c.size)) || actual.cBuffers < 1) return E_FAIL;
    return S_OK;
}

HRESULT CapturePin::Active() {
    auto device = filter_.device();
    if (!device) return E_UNEXPECTED;
    if (!device->plugged()) return kDeviceGone;
    const Capability c = caps_[choice_.capability];
    // Frames per second are rounded from the interval in 100 ns units: 333333 gives
    // 10166666/333333, which is 30. Intervals above 20 s would round to 0, hence the floor of 1.
    const int fps = int((10000000 + choice_.interval / 2) / choice_.interval);
    try {
        source_ = sharedPayloadSource(c.fourcc, c.size, std::max(fps, 1), device->model().payload);
    } catch (const std::exception& e) {
        OutputDebugStringA(("ostrel-vcam: " + std::string(e.what()) + "\n").c_str());
        return VFW_E_NO_TRANSPORT;
    }
    // The device's stream is committed before the base pin activates, so a refused commit leaves
    // the pin inactive.
    HRESULT hr = device->commit(c.formatIndex, c.frameIndex, choice_.interval);
    if (FAILED(hr)) return hr;
    hr = BaseOutputPin::Active();
    if (FAILED(hr)) return hr;
    // Any earlier thread is joined first, and the flags are reset only afterwards, because
    // stopThread sets stop_.
    stopThread();
    stop_ = false;
    running_ = false;
    // Clears the signal stopThread left, so the new thread's first wait is not cut short.
    wake_.reset();
    try {
        thread_ = std::thread([this] { stream(); });
    } catch (const std::system_error&) {
        // Undoes the base activation when no thread can start.
        BaseOutputPin::Inactive();
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

HRESULT CapturePin::Inactive() {
    // Setting stop_ and wake_ first makes a thread sleeping on wake_ leave its wait.
    stop_ = true;
    wake_.set();
    // Decommitting releases a thread waiting for a buffer; only then can it be joined.
    HRESULT hr = BaseOutputPin::Inactive();
    stopThread();
    return hr;
}

void CapturePin::stopThread() {
    stop_ = true;
    wake_.set();
    // The joinable check makes repeat calls harmless, as when the destructor follows Inactive.
    if (thread_.joinable()) thread_.join();
}

HRESULT CapturePin::Run(REFERENCE_TIME start) {
    {
        // Clock, start and counter baseline are taken together, so streamTime never mixes an old
        // start with a new baseline.
        std::lock_guard lock(clockLock_);
        clock_ = filter_.clock();
        start_ = start;
        QueryPerformanceCounter(&qpcStart_);
    }
    // Set after the baseline and signalled so the thread leaves its 50 ms idle wait at once.
    running_ = true;
    wake_.set();
    return BaseOutputPin::Run(start);
}

void CapturePin::paused() {
    running_ = false;
    wake_.set();
}

REFERENCE_TIME CapturePin::streamTime() {
    std::lock_guard lock(clockLock_);
    REFERENCE_TIME now = 0;
    if (clock_ && SUCCEEDED(clock_->GetTime(&now))) return now - start_;
    LARGE_INTEGER counter, frequency;
    QueryPerformanceCounter(&counter);
    QueryPerformanceFrequency(&frequency);
    // Without a clock, time comes from the performance counter. At a frequency of 10,000,000, a
    // delta of 5,000,000 gives 5,000,000 units of 100 ns, or 0.5 s.
    return REFERENCE_TIME((counter.QuadPart - qpcStart_.QuadPart) * 10000000.0 / double(frequency.QuadPart));
}

// The streaming thread: one frame per frame interval while running, stamped with the stream time it
// was taken at; a frame the downstream is not ready for is late, not queued, as a camera's FIFO drops.
void CapturePin::stream() {
    // Device, interval and clip are taken once and kept for the thread's life.
    auto device = filter_.device();
    const uint32_t interval = choice_.interval;
    auto source = source_;
    uint64_t frame = 0;
    bool first = true;
    REFERENCE_TIME due = -1;
    while (!stop_) {
        if (!device->plugged()) {
            // Unplugged: the graph hears of it once, and no further sample leaves.
            filter_.notifyEvent(EC_DEVICE_LOST, LONG_PTR(static_cast<IBaseFilter*>(&filter_)), 0);
            while (!stop_) wake_.wait(INFINITE);
            break;
        }
        if (!running_) {
            // Pausing drops the schedule, so resuming starts at the current time instead of
            // sending a burst of missed frames.
            due = -1;
            wake_.wait(50);
            continue;
        }
        REFERENCE_TIME now = streamTime();
        // More than four intervals behind (about 133 ms at 30 fps), the schedule restarts at now
        // instead of catching up. A negative time before the start is clamped to 0.
        if (due < 0 || now - due > 4 * REFERENCE_TIME(interval)) due = std::max<REFERENCE_TIME>(now, 0);
        if (now < due) {
            // 100 ns units become milliseconds, with at least 1 ms so the loop never spins with
            // zero waits.
            wake_.wait(DWORD(std::max<REFERENCE_TIME>((due - now) / 10000, 1)));
            continue;
        }
        IMediaSample* raw = nullptr;
        REFERENCE_TIME start = due, stop = due + interval;
        HRESULT hr = GetDeliveryBuffer(&raw, nullptr, nullptr, 0);
        if (FAILED(hr) || !raw) {
            // No buffer: retry after 10 ms with the same frame and due time.
            wake_.wait(10);
            continue;
        }
        ComPtr<IMediaSample> sample(raw);
        auto payload = source->frame(frame);
        BYTE* data = nullptr;
        // A payload too big for the sample is not sent, but frame and due still advance, so later
        // timestamps keep the schedule.
        if (SUCCEEDED(sample->GetPointer(&data)) && long(payload.size()) <= sample->GetSize()) {
            std::memcpy(data, payload.data(), payload.size());
            sample->SetActualDataLength(long(payload.size()));
            sample->SetTime(&start, &stop);
            LONGLONG mediaStart = LONGLONG(frame), mediaStop = LONGLONG(frame + 1);
            sample->SetMediaTime(&mediaStart, &mediaStop);
            sample->SetSyncPoint(keyFrame(*source, frame));
            // Stays set until a delivery returns S_OK.
            sample->SetDiscontinuity(first);
            sample->SetPreroll(FALSE);
            if (Deliver(sample.get()) == S_OK) first = false;
        }
        ++frame;
        due += interval;
    }
}

HRESULT CapturePin::SetFormat(AM_MEDIA_TYPE* type) {
    Lock lock(lock_);
    if (!model_) return E_UNEXPECTED;
    // A null type drops the preference and offers every stream again.
    if (!type) {
        preferred_.reset();
        incrementTypesVersion();
        return S_OK;
    }
    auto choice = matchMediaType(*model_, caps_, *type);
    if (!choice) return VFW_E_INVALIDMEDIATYPE;
    if (isConnected()) {
        if (mediaType() == *type) return S_OK;
        // Changing the type of a connected pin needs a stopped filter and a peer that accepts the
        // new type.
        if (!filter_.isStopped()) return VFW_E_NOT_STOPPED;
        if (connectedPin()->QueryAccept(type) != S_OK) return VFW_E_INVALIDMEDIATYPE;
    }
    try {
        preferred_.emplace(*type);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    incrementTypesVersion();
    // A connected pin changes its stream by reconnecting through the graph.
    if (isConnected() && filter_.graph()) return filter_.graph()->Reconnect(this);
    return S_OK;
}

HRESULT CapturePin::GetFormat(AM_MEDIA_TYPE** type) {
    if (!type) return E_POINTER;
    Lock lock(lock_);
    if (!model_) return E_UNEXPECTED;
    try {
        // Reports the connection type first, then the preference, then the first stream.
        MediaType current = isConnected() ? mediaType() : preferred_ ? *preferred_ : mediaTypeOf(*model_, caps_[0]);
        *type = ostrel::win::createMediaType(current.get());
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    return *type ? S_OK : E_OUTOFMEMORY;
}

// The count is zero before Load, and the size tells callers how big a buffer GetStreamCaps fills.
HRESULT CapturePin::GetNumberOfCapabilities(int* count, int* size) {
    if (!count || !size) return E_POINTER;
    Lock lock(lock_);
    *count = int(caps_.size());
    *size = sizeof(VIDEO_STREAM_CONFIG_CAPS);
    return S_OK;
}

HRESULT CapturePin::GetStreamCaps(int index, AM_MEDIA_TYPE** type, BYTE* caps) {
    if (!type || !caps) return E_POINTER;
    Lock lock(lock_);
    if (!model_) return E_UNEXPECTED;
    if (index < 0) return E_INVALIDARG;
    // Past the last stream, S_FALSE rather than an error.
    if (std::size_t(index) >= caps_.size()) return S_FALSE;
    try {
        MediaType media = mediaTypeOf(*model_, caps_[index]);
        *type = ostrel::win::createMediaType(media.get());
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    if (!*type) return E_OUTOFMEMORY;
    VIDEO_STREAM_CONFIG_CAPS config = configCapsOf(*model_, caps_[index]);
    std::memcpy(caps, &config, sizeof config);
    return S_OK;
}

HRESULT CapturePin::Set(REFGUID, DWORD, void*, DWORD, void*, DWORD) { return E_PROP_ID_UNSUPPORTED; }

HRESULT CapturePin::Get(REFGUID set, DWORD id, void*, DWORD, void* data, DWORD dataSize, DWORD* returned) {
    if (set != AMPROPSETID_Pin) return E_PROP_SET_UNSUPPORTED;
    if (id != AMPROPERTY_PIN_CATEGORY) return E_PROP_ID_UNSUPPORTED;
    // With only returned, the call is a size query that reports sizeof(GUID).
    if (!data && !returned) return E_POINTER;
    if (returned) *returned = sizeof(GUID);
    if (!data) return S_OK;
    if (dataSize < sizeof(GUID)) return E_UNEXPECTED;
    *static_cast<GUID*>(data) = PIN_CATEGORY_CAPTURE;
    return S_OK;
}

HRESULT CapturePin::QuerySupported(REFGUID set, DWORD id, DWORD* support) {
    if (set != AMPROPSETID_Pin) return E_PROP_SET_UNSUPPORTED;
    if (id != AMPROPERTY_PIN_CATEGORY) return E_PROP_ID_UNSUPPORTED;
    if (support) *support = KSPROPERTY_SUPPORT_GET;
    return S_OK;
}

// ---------------------------------------------------------------------------------------------------
VcamFilter::VcamFilter(IUnknown* outer)
    : BaseFilter(L"Ostrel virtual camera", outer, kFilterClsid),
      pin_(*this),
      cameraControl_(owner(), slot_, cameraControlRoutes()),
      videoProcAmp_(owner(), slot_, videoProcAmpRoutes()),
      videoProcAmpMethods_(owner(), slot_) {}

// Members are destroyed in reverse order, so pin_ joins its thread while slot_, which the thread
// reads through device(), still exists.
VcamFilter::~VcamFilter() = default;

HRESULT VcamFilter::NonDelegatingQueryInterface(REFIID iid, void** out) {
    if (iid == IID_IPersistPropertyBag) return ostrel::win::getInterface(static_cast<IPersistPropertyBag*>(this), out);
    if (iid == IID_IAMFilterMiscFlags) return ostrel::win::getInterface(static_cast<IAMFilterMiscFlags*>(this), out);
    // Each control interface is its own object, and the cast picks its vtable.
    if (iid == IID_IAMCameraControl) return ostrel::win::getInterface(static_cast<IAMCameraControl*>(&cameraControl_), out);
    if (iid == IID_IAMVideoProcAmp) return ostrel::win::getInterface(static_cast<IAMVideoProcAmp*>(&videoProcAmp_), out);
    if (iid == IID_IVideoProcAmp) {
        auto device = slot_.get();
        // Offered only once Load has bound a camera whose spec leaves ivideoprocamp on.
        if (device && device->camera().videoProcAmp)
            return ostrel::win::getInterface(static_cast<IVideoProcAmp*>(&videoProcAmpMethods_), out);
        if (out) *out = nullptr;
        return E_NOINTERFACE;
    }
    return BaseFilter::NonDelegatingQueryInterface(iid, out);
}

HRESULT VcamFilter::Pause() {
    Lock lock(stateLock());
    // Only Running to Paused stops frames. Stopped to Paused leaves running_ false.
    if (state() == State_Running) pin_.paused();
    return BaseFilter::Pause();
}

HRESULT VcamFilter::GetState(DWORD milliseconds, FILTER_STATE* state) {
    HRESULT hr = BaseFilter::GetState(milliseconds, state);
    // A live source has no data to cue while paused.
    if (SUCCEEDED(hr) && *state == State_Paused) return VFW_S_CANT_CUE;
    return hr;
}

HRESULT VcamFilter::Load(IPropertyBag* bag, IErrorLog* log) {
    if (!bag) return E_POINTER;
    VARIANT value;
    VariantInit(&value);
    // Presetting VT_I4 asks the bag for an integer, and any other type is converted in place
    // below.
    value.vt = VT_I4;
    HRESULT hr = bag->Read(L"OstrelVcamCamera", &value, log);
    if (FAILED(hr)) return hr;
    if (value.vt != VT_I4 && FAILED(VariantChangeType(&value, &value, 0, VT_I4))) {
        VariantClear(&value);
        return E_INVALIDARG;
    }
    // A negative value wraps: -1 becomes 4294967295.
    unsigned number = unsigned(value.lVal);
    VariantClear(&value);
    try {
        auto device = CameraDevice::bind(number);
        // The pin gets its model before the slot gets the device.
        pin_.setCamera(device->model());
        slot_.set(std::move(device));
    } catch (const std::invalid_argument&) {
        return E_INVALIDARG;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (const std::exception&) {
        // Any other failure to bind counts as the camera being gone.
        return kDeviceGone;
    }
    return S_OK;
}

}  // namespace vcam::dshow
