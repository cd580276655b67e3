#include "filter/dcm.h"

#include <uuids.h>

#include <algorithm>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

#include "common/camera_records.h"
#include "common/decoder.h"
#include "common/discovery.h"
#include "common/trace.h"
#include "filter/guids.h"
#include "filter/module.h"
#include "filter/rgb_types.h"
#include "filter/video_input_registry.h"

namespace ostrel::filter {

using win::ComPtr;
using win::Lock;
using win::MediaType;
using win::UniqueMediaTypePtr;

namespace {

constexpr GUID kMjpgSubtype = {0x47504a4d, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71}};

// The class id a filter reports and looks its camera up by: entry 0's for the shared filter, else the
// entry the filter was made by (camera index i comes from entry i + 1), which is also the class DshowMon
// registers camera i + 1 under, so a filter bound through a per-camera registration shows that camera.
const CLSID& filterClsid(int cameraIndex) {
    return cameraIndex < 0 || cameraIndex > 7 ? CLSID_Ostrel : CLSID_OstrelCamera[cameraIndex];
}

// The capability records of a camera's stream configuration, at least 128 bytes each.
class CameraCaps {
public:
    explicit CameraCaps(IAMStreamConfig* config) : config_(config) {
        int size = 0;
        if (!config_ || FAILED(config_->GetNumberOfCapabilities(&count_, &size))) count_ = 0;
        record_.resize(static_cast<std::size_t>(std::max(size, 128)));
    }
    int count() const { return count_; }
    UniqueMediaTypePtr type(int index) {
        AM_MEDIA_TYPE* type = nullptr;
        if (FAILED(config_->GetStreamCaps(index, &type, record_.data()))) type = nullptr;
        return UniqueMediaTypePtr(type);
    }

private:
    IAMStreamConfig* config_;
    int count_ = 0;
    std::vector<BYTE> record_;
};

// Video with a video-info or video-info-2 block: the only camera types the filter reads sizes from.
const BITMAPINFOHEADER* videoHeader(const AM_MEDIA_TYPE& type) {
    if (type.majortype != MEDIATYPE_Video || !type.pbFormat) return nullptr;
    return win::bitmapHeader(type);
}

// Guards the remembered entry-0 filter: creations of entry 0 and the filter's destruction.
std::mutex sharedLock;
CDcm* sharedFilter = nullptr;

}  // namespace

// --- CDcm ---------------------------------------------------------------------------------------------

CDcm::CDcm(int cameraIndex, IUnknown* outer, HRESULT* result)
    : PushSource(L"Ostrel", outer, filterClsid(cameraIndex)),
      cameraIndex_(cameraIndex),
      capture_(win::CaptureState::Host::filter, createReceiver) {
    const std::wstring wanted = registeredDevicePath(filterClsid(cameraIndex));
    win::SelectedCamera chosen = win::selectCamera(wanted);
    trace_printf("%s: %d, %ls -> %ls", "CDcm", cameraIndex, wanted.c_str(), chosen.devicePath.c_str());
    if (!chosen.filter) {
        *result = kNoCamera;
        return;
    }
    capture_.setCameraFilter(std::move(chosen.filter), chosen.devicePath);
    auto pin = std::unique_ptr<CPushPinDcm>(new (std::nothrow) CPushPinDcm(*this));
    CPushPinDcm* made = pin.get();
    if (!pin || !addPin(std::move(pin))) {
        *result = E_OUTOFMEMORY;
        return;
    }
    pin_ = made;
}

CDcm::~CDcm() {
    {
        std::lock_guard lock(sharedLock);
        if (sharedFilter == this) sharedFilter = nullptr;
    }
    // The pin's thread ends before the camera goes: PushSource's destructor would be too late, as the
    // capture state (a member of ours) is destroyed first.
    for (auto& pin : pins_) {
        if (pin->allocator()) pin->allocator()->Decommit();
        pin->stopThread();
    }
    capture_.StopGraph();
}

HRESULT STDMETHODCALLTYPE CDcm::NonDelegatingQueryInterface(REFIID iid, void** out) {
    if (!out) return E_POINTER;
    if (iid == IID_IOstrel) return win::getInterface(static_cast<IOstrel*>(this), out);
    if (iid == IID_ISpecifyPropertyPages) return win::getInterface(static_cast<ISpecifyPropertyPages*>(this), out);
    if (iid == IID_IAMFilterMiscFlags) return win::getInterface(static_cast<IAMFilterMiscFlags*>(this), out);
    if (iid == IID_IAMVideoProcAmp) return win::getInterface(static_cast<IAMVideoProcAmp*>(this), out);
    if (iid == ::IID_IVideoProcAmp) return win::getInterface(static_cast<IVideoProcAmp*>(this), out);
    if (iid == IID_ICameraControl) return win::getInterface(static_cast<ICameraControl*>(this), out);
    if (iid == IID_IAMCameraControl) return win::getInterface(static_cast<IAMCameraControl*>(this), out);
    if (iid == IID_IAMovieSetup) return win::getInterface(static_cast<IAMovieSetup*>(this), out);
    if (iid == IID_IOstrelRegion) return win::getInterface(static_cast<IOstrelRegion*>(this), out);
    return PushSource::NonDelegatingQueryInterface(iid, out);
}

HRESULT STDMETHODCALLTYPE CDcm::GetState(DWORD milliseconds, FILTER_STATE* state) {
    const HRESULT hr = PushSource::GetState(milliseconds, state);
    if (FAILED(hr)) return hr;
    return *state == State_Paused ? VFW_S_CANT_CUE : S_OK;
}

ULONG STDMETHODCALLTYPE CDcm::GetMiscFlags() { return AM_FILTER_MISC_FLAGS_IS_SOURCE; }

HRESULT STDMETHODCALLTYPE CDcm::GetPages(CAUUID* pages) { return win::filterPages(controls_, pages, pageClassId); }

HRESULT STDMETHODCALLTYPE CDcm::getRegion(LONG* left, LONG* top, LONG* right, LONG* bottom) {
    if (!left || !top || !right || !bottom) return E_POINTER;
    const win::Region region = capture_.region();
    *left = region.left;
    *top = region.top;
    *right = region.right;
    *bottom = region.bottom;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CDcm::setRegion(LONG left, LONG top, LONG right, LONG bottom) {
    if (left > right || top > bottom) return E_INVALIDARG;
    capture_.setRegion(win::Region{left, top, right, bottom});
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CDcm::Register() { return registerModule(); }
HRESULT STDMETHODCALLTYPE CDcm::Unregister() { return unregisterModule(); }

HRESULT CDcm::rebindCamera() {
    const std::wstring path = capture_.devicePath();
    win::SelectedCamera chosen = win::selectCamera(path);
    trace_printf("%s: %ls -> %ls", "rebindCamera", path.c_str(), chosen.filter ? chosen.devicePath.c_str() : L"");
    if (!chosen.filter || chosen.devicePath != path) return kNoCamera;
    capture_.setCameraFilter(std::move(chosen.filter), chosen.devicePath);
    // The camera comes back in its own start format: give it the size and format the pin agreed to.
    switchFormat(sizeIndex_, codecIndex_);
    return S_OK;
}

HRESULT CDcm::switchFormat(int sizeIndex, int codecIndex) {
    sizeIndex_ = sizeIndex;
    codecIndex_ = codecIndex;
    return win::CaptureState::ApplyFormat(capture_.cameraFilter(), sizeIndex, codecIndex, capture_.lists()) ? S_OK
                                                                                                           : E_FAIL;
}

bool CDcm::pinConnected() const noexcept { return pin_ && pin_->isConnected(); }

ComPtr<IAMStreamConfig> CDcm::cameraStreamConfig() const {
    ComPtr<IEnumPins> pins;
    IBaseFilter* camera = capture_.cameraFilter();
    if (!camera || FAILED(camera->EnumPins(pins.put())) || !pins) return {};
    for (;;) {
        ComPtr<IPin> pin;
        if (pins->Next(1, pin.put(), nullptr) != S_OK || !pin) return {};
        PIN_DIRECTION direction;
        if (SUCCEEDED(pin->QueryDirection(&direction)) && direction == PINDIR_OUTPUT)
            return pin.as<IAMStreamConfig>(IID_IAMStreamConfig);
    }
}

win::ComObject* createDcm(int cameraIndex, IUnknown* outer, HRESULT* result) {
    auto* filter = new (std::nothrow) CDcm(cameraIndex, outer, result);
    if (!filter) *result = E_OUTOFMEMORY;
    return filter;
}

// While a non-aggregated entry-0 filter lives, further non-aggregated requests get that same object.
win::ComObject* createSharedDcm(IUnknown* outer, HRESULT* result) {
    std::lock_guard lock(sharedLock);
    if (!outer && sharedFilter) return sharedFilter;
    auto* filter = new (std::nothrow) CDcm(-1, outer, result);
    if (!filter) {
        *result = E_OUTOFMEMORY;
        return nullptr;
    }
    if (!outer && SUCCEEDED(*result)) sharedFilter = filter;
    return filter;
}

// --- CPushPinDcm --------------------------------------------------------------------------------------

CPushPinDcm::CPushPinDcm(CDcm& filter) noexcept : PushPin(filter, L"Preview"), dcm_(filter) {}

HRESULT STDMETHODCALLTYPE CPushPinDcm::NonDelegatingQueryInterface(REFIID iid, void** out) {
    if (!out) return E_POINTER;
    if (iid == IID_IAMStreamConfig) return win::getInterface(static_cast<IAMStreamConfig*>(this), out);
    if (iid == IID_IKsPropertySet) return win::getInterface(static_cast<IKsPropertySet*>(this), out);
    if (iid == IID_ISpecifyPropertyPages) return win::getInterface(static_cast<ISpecifyPropertyPages*>(this), out);
    if (iid == IID_IOstrel) return win::getInterface(static_cast<IOstrel*>(this), out);
    if (iid == IID_IAMVideoProcAmp) return win::getInterface(static_cast<IAMVideoProcAmp*>(this), out);
    if (iid == ::IID_IVideoProcAmp) return win::getInterface(static_cast<IVideoProcAmp*>(this), out);
    if (iid == IID_ICameraControl) return win::getInterface(static_cast<ICameraControl*>(this), out);
    if (iid == IID_IAMCameraControl) return win::getInterface(static_cast<IAMCameraControl*>(this), out);
    return PushPin::NonDelegatingQueryInterface(iid, out);
}

HRESULT CPushPinDcm::offeredType(int position, MediaType& type) {
    const auto& sizes = dcm_.capture().lists().sizes;
    if (position < 0) return E_INVALIDARG;
    if (static_cast<std::size_t>(position) >= sizes.size()) return VFW_S_NO_MORE_ITEMS;
    const ComPtr<IAMStreamConfig> config = dcm_.cameraStreamConfig();
    if (!config) return E_UNEXPECTED;
    const win::FrameSize size = sizes[static_cast<std::size_t>(position)];
    CameraCaps caps(config.get());
    for (int i = 0; i < caps.count(); ++i) {
        const UniqueMediaTypePtr cap = caps.type(i);
        if (!cap || cap->subtype != kMjpgSubtype) continue;
        const BITMAPINFOHEADER* header = videoHeader(*cap);
        if (!header || header->biWidth != size.width || header->biHeight != size.height) continue;
        return makeRgb24Type(size.width, size.height, win::averageTimePerFrame(*cap), type);
    }
    return E_INVALIDARG;
}

HRESULT CPushPinDcm::GetMediaType(int position, MediaType& type) {
    Lock lock(dcm_.stateLock());
    return offeredType(position, type);
}

HRESULT CPushPinDcm::CheckMediaType(const AM_MEDIA_TYPE& type) {
    if (FAILED(checkRgb24Type(type))) return E_INVALIDARG;
    const ComPtr<IAMStreamConfig> config = dcm_.cameraStreamConfig();
    if (!config) return E_UNEXPECTED;
    AM_MEDIA_TYPE* raw = nullptr;
    const HRESULT hr = config->GetFormat(&raw);
    const UniqueMediaTypePtr current(raw);
    if (FAILED(hr)) return hr;
    const BITMAPINFOHEADER* camera = current ? videoHeader(*current) : nullptr;
    const BITMAPINFOHEADER* wanted = win::bitmapHeader(type);
    // The decoder writes the camera's picture: another size would not fit the buffers.
    if (!camera || camera->biWidth != wanted->biWidth || camera->biHeight != wanted->biHeight) return E_INVALIDARG;
    return S_OK;
}

HRESULT CPushPinDcm::SetMediaType(const AM_MEDIA_TYPE& type) {
    if (FAILED(checkRgb24Type(type))) return E_INVALIDARG;
    const BITMAPINFOHEADER* header = win::bitmapHeader(type);
    const auto& sizes = dcm_.capture().lists().sizes;
    const auto found = std::find(sizes.begin(), sizes.end(), win::FrameSize{header->biWidth, header->biHeight});
    if (found == sizes.end()) return E_INVALIDARG;
    const int index = static_cast<int>(found - sizes.begin());
    if (index != dcm_.sizeIndex() && sizes.size() > 1) {
        if (isConnected()) return VFW_E_WRONG_STATE;
        dcm_.switchFormat(index, dcm_.codecIndex());
    }
    return PushPin::SetMediaType(type);
}

HRESULT CPushPinDcm::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) {
    if (!allocator || !request) return E_POINTER;
    Lock lock(dcm_.stateLock());
    const BITMAPINFOHEADER* header = mediaType().bitmapHeader();
    if (!header) return E_UNEXPECTED;
    ALLOCATOR_PROPERTIES wanted = *request;
    if (wanted.cBuffers == 0) wanted.cBuffers = 3;
    wanted.cbBuffer = static_cast<long>(rgb24ImageSize(header->biWidth, header->biHeight));
    if (wanted.cbAlign <= 0) wanted.cbAlign = 1;
    ALLOCATOR_PROPERTIES actual{};
    const HRESULT hr = allocator->SetProperties(&wanted, &actual);
    if (FAILED(hr)) return hr;
    return actual.cbBuffer < wanted.cbBuffer ? E_FAIL : S_OK;
}

HRESULT CPushPinDcm::OnThreadCreate() {
    // The private graph is made and driven from this thread.
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    win::CaptureState& capture = dcm_.capture();
    // A camera pulled out is a new capture filter once it is back: bind it again by its device path.
    if (capture.cameraLost() && FAILED(dcm_.rebindCamera())) {
        OnThreadDestroy();
        return kNoCamera;
    }
    bool built = capture.BuildGraph();
    // The delivery buffers are sized for the connected type: a camera that came up at another size
    // (its format changed through IAMStreamConfig after the connection) would overrun them.
    const BITMAPINFOHEADER* header = mediaType().bitmapHeader();
    if (built && (!header || header->biWidth != capture.width() || std::abs(header->biHeight) != capture.height())) {
        trace_printf("%s: camera %d x %d, pin %ld x %ld", "OnThreadCreate", capture.width(), capture.height(),
                     header ? header->biWidth : 0L, header ? header->biHeight : 0L);
        built = false;
    }
    if (!built) {
        OnThreadDestroy();
        return E_FAIL;
    }
    return S_OK;
}

HRESULT CPushPinDcm::OnThreadDestroy() {
    // StopGraph lets every queued camera sample go before the private graph stops.
    dcm_.capture().StopGraph();
    CoUninitialize();
    return S_OK;
}

ComPtr<IMediaSample> CPushPinDcm::waitForCameraSample() {
    win::CaptureState& capture = dcm_.capture();
    for (;;) {
        ComPtr<IMediaSample> sample = capture.takeSample();
        if (sample) return sample;
        const HANDLE events[] = {capture.sampleEvent(), commandEvent(), capture.graphEventHandle()};
        const DWORD woken = WaitForMultipleObjects(events[2] ? 3 : 2, events, FALSE, INFINITE);
        if (woken == WAIT_OBJECT_0) return capture.takeSample();
        if (woken != WAIT_OBJECT_0 + 2) return {};
        // The private graph's events: only a lost camera or an aborted stream end the wait.
        const win::GraphEvents events2 = capture.HandleGraphEvents();
        if (events2 != win::GraphEvents::none) {
            graphEnded_ = events2;
            return {};
        }
    }
}

HRESULT CPushPinDcm::decodeInto(IMediaSample* cameraSample, IMediaSample* delivery) {
    BYTE* payload = nullptr;
    BYTE* destination = nullptr;
    if (FAILED(cameraSample->GetPointer(&payload)) || !payload) return S_FALSE;
    if (FAILED(delivery->GetPointer(&destination)) || !destination) return S_FALSE;
    win::CaptureState& capture = dcm_.capture();
    const std::uint32_t size = rgb24ImageSize(capture.width(), capture.height());
    // Never more than the buffer holds, whatever the camera sends.
    if (static_cast<std::uint32_t>(delivery->GetSize()) < size) return E_FAIL;
    const HRESULT hr = capture.DecodeToSample(payload, cameraSample->GetActualDataLength(), destination);
    if (hr != S_OK) return hr;
    delivery->SetActualDataLength(static_cast<long>(size));
    REFERENCE_TIME start = 0, stop = 0;
    if (SUCCEEDED(cameraSample->GetTime(&start, &stop)) || streamTimeNow(start, stop)) delivery->SetTime(&start, &stop);
    delivery->SetSyncPoint(TRUE);
    return S_OK;
}

// The private graph runs without a clock, so a camera may send its samples untimed: they are then
// stamped with the application's graph clock, one frame interval long.
bool CPushPinDcm::streamTimeNow(REFERENCE_TIME& start, REFERENCE_TIME& stop) {
    const ComPtr<IReferenceClock> clock = dcm_.clock();
    REFERENCE_TIME now = 0;
    if (!clock || FAILED(clock->GetTime(&now))) return false;
    start = now - dcm_.startTime();
    const auto* info = reinterpret_cast<const VIDEOINFOHEADER*>(mediaType().get().pbFormat);
    stop = start + (info && info->AvgTimePerFrame > 0 ? info->AvgTimePerFrame : 1);
    return true;
}

HRESULT CPushPinDcm::DoBufferProcessingLoop() {
    for (;;) {
        Command command;
        if (CheckRequest(&command)) {
            if (command == Command::Stop || command == Command::Exit) return S_FALSE;
            Reply(command == Command::Run || command == Command::Pause ? S_OK : E_UNEXPECTED);
            // Paused: nothing goes downstream until the next command.
            if (command == Command::Pause) WaitForSingleObject(commandEvent(), INFINITE);
            continue;
        }
        ComPtr<IMediaSample> delivery;
        if (FAILED(GetDeliveryBuffer(delivery.put(), nullptr, nullptr, 0)) || !delivery) {
            // Decommitted by a stop on its way: its command comes next.
            Sleep(1);
            continue;
        }
        ComPtr<IMediaSample> cameraSample = waitForCameraSample();
        if (!cameraSample) {
            delivery.reset();
            if (const win::GraphEvents ended = std::exchange(graphEnded_, win::GraphEvents::none);
                ended != win::GraphEvents::none) {
                // The application's graph hears it from us, as from any capture filter; nothing more
                // comes until it stops and runs the graph again (which binds the camera anew).
                trace_printf("%s: %s", "DoBufferProcessingLoop", ended == win::GraphEvents::lost ? "camera lost" : "aborted");
                if (ended == win::GraphEvents::lost) {
                    dcm_.notifyEvent(EC_DEVICE_LOST, reinterpret_cast<LONG_PTR>(static_cast<IBaseFilter*>(&dcm_)), 0);
                } else {
                    DeliverEndOfStream();
                    dcm_.notifyEvent(EC_ERRORABORT, E_FAIL, 0);
                }
                return S_OK;
            }
            Sleep(1);
            continue;
        }
        const HRESULT hr = decodeInto(cameraSample.get(), delivery.get());
        // The camera's sample goes back to its allocator before anything waits downstream.
        cameraSample.reset();
        if (hr == S_OK) {
            if (Deliver(delivery.get()) != S_OK) return S_OK;
        } else if (hr == S_FALSE) {
            delivery.reset();
            Sleep(1);
        } else {
            delivery.reset();
            trace_printf("%s: hr = 0x%08lx", "DoBufferProcessingLoop", static_cast<unsigned long>(hr));
            DeliverEndOfStream();
            dcm_.notifyEvent(EC_ERRORABORT, hr, 0);
            return hr;
        }
    }
}

HRESULT CPushPinDcm::FillBuffer(IMediaSample* sample) {
    if (!sample) return E_POINTER;
    ComPtr<IMediaSample> cameraSample = waitForCameraSample();
    if (!cameraSample) return S_FALSE;
    return decodeInto(cameraSample.get(), sample);
}

// --- IAMStreamConfig ----------------------------------------------------------------------------------

// The camera takes the capability of the requested size in the format in use, and the filter's
// resolution index follows, so the connection that comes next is made at that size. (Setting every
// capability of that size in turn would leave the camera in the last one listed, often YUY2, which the
// frame receiver cannot take.)
HRESULT STDMETHODCALLTYPE CPushPinDcm::SetFormat(AM_MEDIA_TYPE* type) {
    if (!type) return E_POINTER;
    const HRESULT acceptable = checkRgb24Type(*type);
    if (FAILED(acceptable)) return acceptable;
    const BITMAPINFOHEADER* wanted = win::bitmapHeader(*type);
    if (!dcm_.cameraStreamConfig()) return E_UNEXPECTED;
    Lock lock(dcm_.stateLock());
    const auto& sizes = dcm_.capture().lists().sizes;
    const auto found = std::find(sizes.begin(), sizes.end(), win::FrameSize{wanted->biWidth, wanted->biHeight});
    if (found == sizes.end()) return E_INVALIDARG;
    const int index = static_cast<int>(found - sizes.begin());
    // A connected pin's buffers are sized for its type.
    if (isConnected() && index != dcm_.sizeIndex()) return VFW_E_WRONG_STATE;
    return dcm_.switchFormat(index, dcm_.codecIndex()) == S_OK ? S_OK : E_INVALIDARG;
}

HRESULT STDMETHODCALLTYPE CPushPinDcm::GetFormat(AM_MEDIA_TYPE** type) {
    if (!type) return E_POINTER;
    *type = nullptr;
    const ComPtr<IAMStreamConfig> config = dcm_.cameraStreamConfig();
    if (!config) return VFW_E_NOT_CONNECTED;
    AM_MEDIA_TYPE* raw = nullptr;
    const HRESULT hr = config->GetFormat(&raw);
    const UniqueMediaTypePtr current(raw);
    if (FAILED(hr)) return hr;
    if (!current) return E_FAIL;
    MediaType rewritten;
    if (FAILED(rewritten.assign(*current))) return E_OUTOFMEMORY;
    if (FAILED(rewriteAsRgb24(rewritten))) return E_FAIL;
    *type = win::createMediaType(rewritten.get());
    return *type ? S_OK : E_OUTOFMEMORY;
}

HRESULT STDMETHODCALLTYPE CPushPinDcm::GetNumberOfCapabilities(int* count, int* size) {
    if (count) *count = static_cast<int>(dcm_.capture().lists().sizes.size());
    if (size) *size = sizeof(VIDEO_STREAM_CONFIG_CAPS);
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CPushPinDcm::GetStreamCaps(int index, AM_MEDIA_TYPE** type, BYTE* caps) {
    if (index < 0) return E_INVALIDARG;
    MediaType offered;
    HRESULT hr;
    {
        Lock lock(dcm_.stateLock());
        hr = offeredType(index, offered);
    }
    if (hr == VFW_S_NO_MORE_ITEMS) return E_UNEXPECTED;
    if (FAILED(hr)) return hr;
    const BITMAPINFOHEADER* header = offered.bitmapHeader();
    if (type) {
        *type = win::createMediaType(offered.get());
        if (!*type) return E_OUTOFMEMORY;
    }
    if (caps)
        fillStreamCaps(offered.get(), header->biWidth, header->biHeight,
                       *reinterpret_cast<VIDEO_STREAM_CONFIG_CAPS*>(caps));
    return S_OK;
}

// --- IKsPropertySet -----------------------------------------------------------------------------------

HRESULT STDMETHODCALLTYPE CPushPinDcm::Set(REFGUID, DWORD, void*, DWORD, void*, DWORD) { return E_NOTIMPL; }

HRESULT STDMETHODCALLTYPE CPushPinDcm::Get(REFGUID set, DWORD id, void*, DWORD, void* data, DWORD dataSize,
                                           DWORD* returned) {
    if (set != AMPROPSETID_Pin) return E_PROP_SET_UNSUPPORTED;
    if (id != AMPROPERTY_PIN_CATEGORY) return E_PROP_ID_UNSUPPORTED;
    if (!data && !returned) return E_POINTER;
    if (returned) *returned = sizeof(GUID);
    if (!data) return S_OK;
    if (dataSize < sizeof(GUID)) return E_UNEXPECTED;
    *static_cast<GUID*>(data) = PIN_CATEGORY_CAPTURE;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CPushPinDcm::QuerySupported(REFGUID set, DWORD id, DWORD* support) {
    if (set != AMPROPSETID_Pin) return E_PROP_SET_UNSUPPORTED;
    if (id != AMPROPERTY_PIN_CATEGORY) return E_PROP_ID_UNSUPPORTED;
    if (support) *support = KSPROPERTY_SUPPORT_GET;
    return S_OK;
}

// --- ISpecifyPropertyPages ----------------------------------------------------------------------------

HRESULT STDMETHODCALLTYPE CPushPinDcm::GetPages(CAUUID* pages) {
    if (!pages) return E_POINTER;
    if (!dcm_.capture().cameraFilter()) return E_UNEXPECTED;
    pages->cElems = 0;
    pages->pElems = static_cast<GUID*>(CoTaskMemAlloc(sizeof(GUID)));
    if (!pages->pElems) return E_OUTOFMEMORY;
    pages->cElems = 1;
    pages->pElems[0] = dcm_.capture().lists().codecs.empty() ? CLSID_SizePage : CLSID_FormatPage;
    return S_OK;
}

}  // namespace ostrel::filter
