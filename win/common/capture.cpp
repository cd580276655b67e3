/*
 * Drives a camera's DirectShow capture. It reads the stream capabilities into size and codec
 * lists, applies the chosen one, builds and runs a private graph from the camera filter to the
 * frame receiver, and tears that graph down again. Frames reach the host through onTwainSample,
 * which decodes into the frame pool, or onFilterSample, which queues raw samples for
 * DecodeToSample. Every control access goes through a ComDriver made under the camera's control
 * lock, and access_ exists only from BuildGraph to StopGraph. HandleGraphEvents stops or closes
 * the camera on an aborted stream or a lost camera.
 */
#include "common/capture.h"

#include <dshow.h>
#include <uuids.h>

#include <algorithm>
#include <vector>

#include "base/media_type.h"
#include "common/discovery.h"
#include "common/render.h"
#include "common/trace.h"
#include "common/video_proc_amp.h"
#include "core/control_ids.h"

namespace ostrel::win {

namespace {

// The stream configuration of the camera filter's first output pin.
ComPtr<IAMStreamConfig> streamConfig(IBaseFilter* camera) {
    ComPtr<IEnumPins> pins;
    if (!camera || FAILED(camera->EnumPins(pins.put())) || !pins) return {};
    for (;;) {
        ComPtr<IPin> pin;
        if (pins->Next(1, pin.put(), nullptr) != S_OK || !pin) return {};
        PIN_DIRECTION direction;
        // Only the first output pin is asked. When that pin lacks IAMStreamConfig the result is
        // null, even if a later output pin has it.
        if (SUCCEEDED(pin->QueryDirection(&direction)) && direction == PINDIR_OUTPUT)
            return pin.as<IAMStreamConfig>(IID_IAMStreamConfig);
    }
}

// Returns the first pin of the wanted direction, or null when enumeration fails or ends without
// finding one.
ComPtr<IPin> firstPin(IBaseFilter* filter, PIN_DIRECTION wanted) {
    ComPtr<IEnumPins> pins;
    if (!filter || FAILED(filter->EnumPins(pins.put())) || !pins) return {};
    for (;;) {
        ComPtr<IPin> pin;
        if (pins->Next(1, pin.put(), nullptr) != S_OK || !pin) return {};
        PIN_DIRECTION direction;
        if (SUCCEEDED(pin->QueryDirection(&direction)) && direction == wanted) return pin;
    }
}

// What capture reads of a media type: only video with a video-info block counts.
StreamCap describe(const AM_MEDIA_TYPE& type) {
    StreamCap cap;
    const BITMAPINFOHEADER* header = bitmapHeader(type);
    // counts stays false for non-video types or types without a format block, and such an entry
    // holds no size or code.
    if (type.majortype != MEDIATYPE_Video || !type.pbFormat || !header) return cap;
    cap.counts = true;
    cap.width = header->biWidth;
    cap.height = header->biHeight;
    cap.code = header->biCompression;
    return cap;
}

// The capability record GetStreamCaps fills: at least the 128 bytes of VIDEO_STREAM_CONFIG_CAPS, more
// when the driver says its records are larger.
class CapsRecord {
public:
    // A driver that reports a record size below 128, or zero, still gets 128 bytes.
    explicit CapsRecord(int size) : bytes_(std::max(size, 128)) {}
    BYTE* get() {
        // The record is zeroed before every GetStreamCaps call, so nothing from the previous
        // capability stays in it.
        std::fill(bytes_.begin(), bytes_.end(), BYTE{0});
        return bytes_.data();
    }

private:
    std::vector<BYTE> bytes_;
};

UniqueMediaTypePtr capability(IAMStreamConfig* config, int index, CapsRecord& record) {
    AM_MEDIA_TYPE* type = nullptr;
    // A failed call yields null, whatever it left in type.
    if (FAILED(config->GetStreamCaps(index, &type, record.get()))) type = nullptr;
    return UniqueMediaTypePtr(type);
}

std::vector<StreamCap> readCapabilities(IAMStreamConfig* config) {
    std::vector<StreamCap> caps;
    int count = 0, size = 0;
    if (!config || FAILED(config->GetNumberOfCapabilities(&count, &size))) return caps;
    CapsRecord record(size);
    for (int i = 0; i < count; ++i) {
        const UniqueMediaTypePtr type = capability(config, i, record);
        // An unreadable capability still takes its slot, so each position in caps equals the index
        // GetStreamCaps uses, which ApplyFormat relies on.
        caps.push_back(type ? describe(*type) : StreamCap{});
    }
    return caps;
}

std::uint32_t nowMs() {
    // Zero stands for "no frame yet" in the statistics.
    const auto now = static_cast<std::uint32_t>(GetTickCount64());
    return now ? now : 1;
}

// Compares COM identity through IUnknown, because two interface pointers of one object can differ;
// ia and ib release the references they take.
bool sameObject(IUnknown* a, IUnknown* b) {
    if (!a || !b) return false;
    ComPtr<IUnknown> ia, ib;
    a->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(ia.put()));
    b->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(ib.put()));
    return ia && ia.get() == ib.get();
}

// The factory used when the constructor gets none.
HRESULT defaultReceiver(REFIID iid, void** out) { return createRender(nullptr, iid, out); }

}  // namespace

// The driver's interfaces as the control routing sees them. Made for one control operation.
class CaptureState::ComDriver final : public DriverChannel {
public:
    // Each use in this file builds it under the control lock for a single operation, so the
    // proc-amp interfaces it caches on first use live no longer than that operation.
    explicit ComDriver(CaptureState& state) : state_(state) {}

    bool has(win::Driver driver) override {
        switch (driver) {
            // The register access, which exists only while a graph exists.
            case win::Driver::cameraControl: return static_cast<bool>(state_.access_);
            case win::Driver::procAmp:
                // The proc amp is queried from the camera-control interface, while both gain
                // routes below query the camera filter itself.
                if (!procAmp_ && state_.access_) procAmp_ = state_.access_.as<IAMVideoProcAmp>(IID_IAMVideoProcAmp);
                return static_cast<bool>(procAmp_);
            case win::Driver::gainVideoProcAmp:
                if (!videoProcAmp_ && state_.camera_) videoProcAmp_ = state_.camera_.as<IVideoProcAmp>(::IID_IVideoProcAmp);
                return static_cast<bool>(videoProcAmp_);
            case win::Driver::gainAMVideoProcAmp:
                if (!filterProcAmp_ && state_.camera_)
                    filterProcAmp_ = state_.camera_.as<IAMVideoProcAmp>(IID_IAMVideoProcAmp);
                return static_cast<bool>(filterProcAmp_);
        }
        return false;
    }

    Result set(win::Driver driver, std::int32_t prop, std::int32_t value, std::int32_t flags) override {
        // has() runs first, so the cached interface used below is non-null.
        if (!has(driver)) return E_FAIL;
        switch (driver) {
            case win::Driver::cameraControl: return state_.access_->Set(prop, value, flags);
            case win::Driver::procAmp: return procAmp_->Set(prop, value, flags);
            // put_Gain has no property id, so prop is ignored for this route.
            case win::Driver::gainVideoProcAmp: return videoProcAmp_->put_Gain(value, flags);
            case win::Driver::gainAMVideoProcAmp: return filterProcAmp_->Set(prop, value, flags);
        }
        return E_FAIL;
    }

    Result get(win::Driver driver, std::int32_t prop, std::int32_t* value) override {
        if (!has(driver)) return E_FAIL;
        long v = 0, flags = 0;
        HRESULT hr = E_FAIL;
        switch (driver) {
            case win::Driver::cameraControl: hr = state_.access_->Get(prop, &v, &flags); break;
            case win::Driver::procAmp: hr = procAmp_->Get(prop, &v, &flags); break;
            case win::Driver::gainVideoProcAmp: hr = videoProcAmp_->get_Gain(&v, &flags); break;
            case win::Driver::gainAMVideoProcAmp: hr = filterProcAmp_->Get(prop, &v, &flags); break;
        }
        // value is written only on success, so the caller's value stays as it was on failure.
        if (SUCCEEDED(hr)) *value = v;
        return hr;
    }

    Result range(win::Driver driver, std::int32_t prop, std::int32_t* min, std::int32_t* max,
                 std::int32_t* def) override {
        if (!has(driver)) return E_FAIL;
        long lo = 0, hi = 0, step = 0, dflt = 0, caps = 0;
        HRESULT hr = E_FAIL;
        switch (driver) {
            case win::Driver::cameraControl: hr = state_.access_->GetRange(prop, &lo, &hi, &step, &dflt, &caps); break;
            case win::Driver::procAmp: hr = procAmp_->GetRange(prop, &lo, &hi, &step, &dflt, &caps); break;
            case win::Driver::gainVideoProcAmp: hr = videoProcAmp_->getRange_Gain(&lo, &hi, &step, &dflt, &caps); break;
            case win::Driver::gainAMVideoProcAmp: hr = filterProcAmp_->GetRange(prop, &lo, &hi, &step, &dflt, &caps); break;
        }
        // Step and capability flags are dropped, and the outputs are written only on success.
        if (SUCCEEDED(hr)) *min = lo, *max = hi, *def = dflt;
        return hr;
    }

    // The routing calls this under the control lock, so other threads' accesses to this camera
    // wait through the sleep.
    void waitMs(int ms) override { Sleep(static_cast<DWORD>(ms)); }

private:
    CaptureState& state_;
    ComPtr<IAMVideoProcAmp> procAmp_;
    ComPtr<IVideoProcAmp> videoProcAmp_;
    ComPtr<IAMVideoProcAmp> filterProcAmp_;
};

// A null factory falls back to defaultReceiver. The sample event starts unsignaled and resets
// automatically when a waiter wakes.
CaptureState::CaptureState(Host host, ReceiverFactory factory)
    : host_(host), factory_(factory ? factory : defaultReceiver), sampleEvent_(CreateEventW(nullptr, FALSE, FALSE, nullptr)) {}

CaptureState::~CaptureState() { StopGraph(); }

void CaptureState::setCamera(const CameraEntry& entry, int sizeIndex, int codecIndex) {
    moniker_ = entry.moniker;
    devicePath_ = entry.devicePath;
    // The lock is shared by path, so any other state on the same camera serializes its controls
    // with this one.
    controlLock_ = cameraControlLock(devicePath_);
    friendlyName_ = entry.friendlyName;
    sizeIndex_ = sizeIndex;
    codecIndex_ = codecIndex;
}

void CaptureState::setCameraFilter(ComPtr<IBaseFilter> filter, const std::wstring& devicePath) {
    // The lock is taken first so that the assignment below happens under the lock of the new
    // camera.
    controlLock_ = cameraControlLock(devicePath);
    {
        // The gain reaches the camera filter itself, from any thread.
        std::lock_guard guard(*controlLock_);
        camera_ = std::move(filter);
    }
    devicePath_ = devicePath;
    // A rebind after a loss clears the lost flag that HandleGraphEvents set.
    cameraLost_ = false;
    lists_ = isSecondGenerationCamera(devicePath_) ? EnumFormats(camera_.get()) : EnumSize(camera_.get());
}

FormatLists CaptureState::EnumSize(IBaseFilter* camera) {
    const auto caps = readCapabilities(streamConfig(camera).get());
    return mjpgSizeLists(caps, [](const StreamCap& cap) {
        // Prints the compression code as four characters, lowest byte first.
        trace_printf("%s: %d x %d, %c%c%c%c", "EnumSize", cap.width, cap.height, static_cast<char>(cap.code & 0xFF),
                     static_cast<char>((cap.code >> 8) & 0xFF), static_cast<char>((cap.code >> 16) & 0xFF),
                     static_cast<char>((cap.code >> 24) & 0xFF));
    });
}

FormatLists CaptureState::EnumFormats(IBaseFilter* camera) {
    return allFormatLists(readCapabilities(streamConfig(camera).get()));
}

bool CaptureState::ApplyFormat(IBaseFilter* camera, int sizeIndex, int codecIndex, const FormatLists& lists) {
    const ComPtr<IAMStreamConfig> config = streamConfig(camera);
    // The indices are resolved against the same indexing readCapabilities produced. The record
    // size is then read again so the chosen media type can be fetched afresh for SetFormat.
    const auto index = capabilityToApply(readCapabilities(config.get()), sizeIndex, codecIndex, lists);
    if (!index) return false;
    int count = 0, size = 0;
    if (FAILED(config->GetNumberOfCapabilities(&count, &size))) return false;
    CapsRecord record(size);
    const UniqueMediaTypePtr type = capability(config.get(), static_cast<int>(*index), record);
    return type && SUCCEEDED(config->SetFormat(type.get()));
}

bool CaptureState::BuildGraph() {
    // TWAIN binds the camera again from its moniker on every build, then re-reads the lists and
    // clamps the indices. It applies a format only when an index is chosen, and a failed
    // ApplyFormat leaves the camera's present format and the build goes on.
    if (host_ == Host::twain) {
        camera_.reset();
        if (moniker_)
            moniker_->BindToObject(nullptr, nullptr, IID_IBaseFilter, reinterpret_cast<void**>(camera_.put()));
        if (!camera_) return false;
        lists_ = isSecondGenerationCamera(devicePath_) ? EnumFormats(camera_.get()) : EnumSize(camera_.get());
        clampIndices(sizeIndex_, codecIndex_, lists_);
        if (sizeIndex_ >= 0 || codecIndex_ >= 0) ApplyFormat(camera_.get(), sizeIndex_, codecIndex_, lists_);
    }
    // The filter host must have bound the camera through setCameraFilter.
    if (!camera_) return false;

    constexpr DWORD context = CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER;
    if (FAILED(CoCreateInstance(CLSID_CaptureGraphBuilder2, nullptr, context, IID_ICaptureGraphBuilder2,
                                reinterpret_cast<void**>(builder_.put()))))
        return false;
    if (FAILED(CoCreateInstance(CLSID_FilterGraph, nullptr, context, IID_IGraphBuilder,
                                reinterpret_cast<void**>(graph_.put()))))
        return false;
    if (FAILED(builder_->SetFiltergraph(graph_.get()))) return false;
    if (FAILED(graph_->AddFilter(camera_.get(), L"Source"))) return false;
    // A factory that succeeds but returns null still fails the build.
    if (FAILED(factory_(IID_IBaseFilter, reinterpret_cast<void**>(receiver_.put()))) || !receiver_) return false;
    if (FAILED(graph_->AddFilter(receiver_.get(), L"Render"))) return false;
    if (FAILED(builder_->RenderStream(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, camera_.get(), nullptr, receiver_.get())))
        return false;

    const ComPtr<IRender> render = receiver_.as<IRender>(IID_IRender);
    if (host_ == Host::twain) {
        // The callback is set before the decoder exists; onTwainSample drops any frame that
        // arrives while decoder_ is null.
        if (render) render->SetCallback(onTwainSample, this);
        if (!connectReceiver()) return false;
        // The frame buffers are sized only after connectReceiver has fixed width_ and height_.
        frames_.allocate(CDecoder::Stride(width_) * static_cast<std::size_t>(height_));
        if (eventWindow_)
            if (const auto events = graph_.as<IMediaEventEx>(IID_IMediaEventEx))
                events->SetNotifyWindow(reinterpret_cast<OAHWND>(eventWindow_), kGraphEventMessage, 0);
    } else {
        // The queue opens before the callback is set, and without IRender the filter host gets no
        // samples, so it fails.
        if (!connectReceiver() || !render) return false;
        samples_.open();
        render->SetCallback(onFilterSample, this);
        // The pin's thread waits on it beside the samples: a camera pulled out says so only here.
        OAEVENT event = 0;
        if (const auto events = graph_.as<IMediaEvent>(IID_IMediaEvent); events && SUCCEEDED(events->GetEventHandle(&event)))
            graphEvent_ = reinterpret_cast<HANDLE>(event);
    }

    {
        // Control calls on other threads read access_ through ComDriver, so it changes only under
        // the lock.
        std::lock_guard guard(*controlLock_);
        access_ = camera_.as<IAMCameraControl>(IID_IAMCameraControl);
        if (!access_) return false;
    }
    if (host_ == Host::filter) {
        // The receiver only queues samples for the pin, which times them by the application's clock:
        // a clock of this graph's own would add a second system clock with its advise thread to the
        // process and an advise per sample, for nothing.
        if (const auto media = graph_.as<IMediaFilter>(IID_IMediaFilter)) media->SetSyncSource(nullptr);
    }
    const auto control = graph_.as<IMediaControl>(IID_IMediaControl);
    // A failed Run returns false and leaves everything made so far for StopGraph.
    if (!control || FAILED(control->Run())) return false;

    if (host_ == Host::filter) {
        std::lock_guard guard(*controlLock_);
        std::int32_t vertical = 0, horizontal = 0;
        ComDriver driver(*this);
        // Ids 3 and 2 are the vertical and horizontal flips; a failed read counts as not flipped.
        flipVertical_ = SUCCEEDED(routeGet(driver, 3, &vertical)) && vertical != 0;
        flipHorizontal_ = SUCCEEDED(routeGet(driver, 2, &horizontal)) && horizontal != 0;
    }
    // Runs once width_ and height_ are known; its result does not affect the build.
    CheckAeRegion();
    return true;
}

// Reads what the graph agreed with the camera and makes the decoder for it.
bool CaptureState::connectReceiver() {
    const ComPtr<IPin> input = firstPin(receiver_.get(), PINDIR_INPUT);
    MediaType type;
    // The type the receiver's input pin agreed to is the one frames will actually have, whatever
    // capability was applied.
    if (!input || FAILED(input->ConnectionMediaType(&type.get()))) return false;
    const StreamCap connected = describe(type.get());
    if (!connected.counts) return false;
    width_ = connected.width;
    height_ = connected.height;
    code_ = connected.code;
    // adoptConnection brings the size and codec indices into line with the connected type before
    // the decoder is made for it.
    adoptConnection(sizeIndex_, codecIndex_, lists_, width_, height_, code_);
    decoder_ = std::make_unique<CDecoder>(code_, width_, height_);
    return true;
}

void CaptureState::StopGraph() {
    // Held samples belong to the upstream allocator: a graph stopping while its streaming thread
    // waits for one of them would wait for ever. So nothing is held any more when the graph stops.
    samples_.close();
    if (graph_) {
        if (const auto control = graph_.as<IMediaControl>(IID_IMediaControl)) control->Stop();
        // A graph whose Run failed half-way (a camera pulled out) counts itself stopped and leaves the
        // filters that did pause as they were; Wine's graph then loops for ever on its release, failing
        // to disconnect them. So every filter is stopped here, whatever the graph thinks.
        ComPtr<IEnumFilters> filters;
        if (SUCCEEDED(graph_->EnumFilters(filters.put())) && filters)
            for (ComPtr<IBaseFilter> filter; filters->Next(1, filter.put(), nullptr) == S_OK && filter;)
                filter->Stop();
    }
    // TWAIN's frame buffers go only after the graph and all its filters are stopped.
    if (host_ == Host::twain) frames_.release();
    graphEvent_ = nullptr;
    graph_.reset();
    receiver_.reset();
    // TWAIN drops the camera and binds it again on the next build; the filter host keeps the
    // camera it was given.
    if (host_ == Host::twain) camera_.reset();
    {
        // Not while another thread is half-way through a register access.
        std::lock_guard guard(*controlLock_);
        access_.reset();
    }
    builder_.reset();
    // The decoder goes after the graph is released, so no streaming callback can still be using
    // it.
    decoder_.reset();
    width_ = height_ = 0;
    code_ = 0;
    // The filter host keeps the lists that setCameraFilter filled.
    if (host_ == Host::twain) lists_ = {};
}

void CaptureState::CloseCamera() {
    StopGraph();
    devicePath_.clear();
    friendlyName_.clear();
    moniker_.reset();
    // -1 means nothing is chosen, so a later BuildGraph applies no format unless new indices are
    // set.
    sizeIndex_ = codecIndex_ = -1;
    frameCount_.clearFrameCount();
}

GraphEvents CaptureState::HandleGraphEvents() {
    if (!graph_) return GraphEvents::none;
    const auto events = graph_.as<IMediaEventEx>(IID_IMediaEventEx);
    if (!events) return GraphEvents::none;
    bool aborted = false, lost = false;
    long code = 0;
    LONG_PTR param1 = 0, param2 = 0;
    // A zero timeout drains only the events already waiting, and each event's parameters are
    // freed.
    while (SUCCEEDED(events->GetEvent(&code, &param1, &param2, 0))) {
        if (code == EC_ERRORABORT) aborted = true;
        // A second parameter of zero means the device was removed, and the loss counts only when
        // it is this camera, compared by identity; an abort from any filter counts.
        if (code == EC_DEVICE_LOST && param2 == 0 && param1 &&
            sameObject(reinterpret_cast<IUnknown*>(param1), camera_.get()))
            lost = true;
        events->FreeEventParams(code, param1, param2);
    }
    if (!lost && !aborted) return GraphEvents::none;
    // TWAIN forgets the camera entirely. The filter host only stops the graph and keeps camera_
    // for a rebind.
    if (host_ == Host::twain) {
        CloseCamera();
    } else {
        if (lost) cameraLost_ = true;
        StopGraph();
    }
    // When both occur, the loss is reported.
    return lost ? GraphEvents::lost : GraphEvents::aborted;
}

HRESULT CaptureState::CheckAeRegion() {
    std::lock_guard guard(*controlLock_);
    ComDriver driver(*this);
    Region checked = region();
    // The region is checked against the connected size, and the checked region is stored whatever
    // hr says.
    const HRESULT hr = win::checkAeRegion(driver, width_, height_, checked);
    setRegion(checked);
    return hr;
}

HRESULT CaptureState::ControlRange(std::uint32_t id, std::int32_t* min, std::int32_t* max, std::int32_t* def) {
    // TWAIN answers some ids from its own lists and state, without the lock or the driver.
    if (host_ == Host::twain && hostAnswersRange(id))
        return hostRange({&lists_, sizeIndex_, codecIndex_, negative_, width_, height_}, id, min, max, def);
    std::lock_guard guard(*controlLock_);
    ComDriver driver(*this);
    return routeRange(driver, id, min, max, def);
}

HRESULT CaptureState::ControlGet(std::uint32_t id, std::int32_t* value) {
    if (host_ == Host::twain && hostAnswersGet(id))
        return hostGet({&lists_, sizeIndex_, codecIndex_, negative_, width_, height_}, id, value);
    std::lock_guard guard(*controlLock_);
    ComDriver driver(*this);
    return routeGet(driver, id, value);
}

HRESULT CaptureState::ControlPut(std::uint32_t id, std::int32_t value) {
    // For TWAIN the negative is only state that the frame path reads; the camera is not touched.
    if (host_ == Host::twain && id == controls::kNegative) {
        negative_ = value != 0;
        return S_OK;
    }
    if (host_ == Host::twain && id == controls::kCodec) {
        const CodecPut put = decideCodecPut({&lists_, sizeIndex_, codecIndex_, negative_, width_, height_}, value);
        // A codec change that needs no restart returns decideCodecPut's result. Otherwise the
        // graph is rebuilt with the new index, and a failed rebuild leaves what it made for
        // StopGraph.
        if (!put.restart) return put.result;
        StopGraph();
        codecIndex_ = value;
        return BuildGraph() ? S_OK : E_FAIL;
    }
    std::lock_guard guard(*controlLock_);
    ComDriver driver(*this);
    const HRESULT hr = routePut(driver, id, value);
    // The flips move the region on the sensor.
    if (host_ == Host::twain && SUCCEEDED(hr) && (id == 2 || id == 3)) CheckAeRegion();
    return hr;
}

void CaptureState::onTwainSample(IMediaSample* sample, void* context) {
    auto& self = *static_cast<CaptureState*>(context);
    // Runs on the streaming thread.
    if (!sample || !self.decoder_) return;
    const std::size_t stride = CDecoder::Stride(self.width_);
    const FrameOutcome outcome = receiveFrame(
        self.frames_, self.frameCount_,
        [&](std::uint8_t* buffer) {
            BYTE* data = nullptr;
            if (FAILED(sample->GetPointer(&data))) return false;
            // receiveFrame hands this a pool buffer; only an exact S_OK from Decode counts as a
            // decoded frame.
            return self.decoder_->Decode(data, sample->GetActualDataLength(), buffer) == S_OK;
        },
        nowMs(), self.negative_, self.width_, self.height_, stride);
    // The preview window is told only of frames that receiveFrame reports ready.
    if (outcome == FrameOutcome::ready && self.previewWindow_) PostMessageW(self.previewWindow_, kFrameReadyMessage, 1, 0);
}

void CaptureState::onFilterSample(IMediaSample* sample, void* context) {
    auto& self = *static_cast<CaptureState*>(context);
    if (!sample) return;
    sample->AddRef();
    // A sample given up for a newer one is released as `dropped` ends, outside the queue's lock.
    const auto dropped = self.samples_.push(ComPtr<IMediaSample>(sample));
    // The event is set after every push, even when an older sample was dropped.
    SetEvent(self.sampleEvent_.get());
}

ComPtr<IMediaSample> CaptureState::takeSample() {
    auto sample = samples_.pop();
    // An empty queue gives a null pointer.
    return sample ? std::move(*sample) : ComPtr<IMediaSample>();
}

HRESULT CaptureState::DecodeToSample(const BYTE* payload, LONG length, BYTE* destination) {
    if (!decoder_) return E_FAIL;
    const HRESULT hr = decoder_->Decode(payload, length, destination);
    // Any result other than S_OK, including other success codes, is returned with no negative or
    // marker applied.
    if (hr != S_OK) return hr;
    const std::size_t stride = CDecoder::Stride(width_);
    if (negative_) invertPicture(destination, width_, height_, stride);
    if (regionMarker_ && markerShows(markerCounter_)) {
        const Region marker = region();
        // The flips are passed so that the marker lands where the region sits in the flipped
        // picture.
        drawRegionMarker(destination, width_, height_, stride, {marker.left, marker.top, marker.right, marker.bottom},
                         flipHorizontal_, flipVertical_);
    }
    return S_OK;
}

}  // namespace ostrel::win
