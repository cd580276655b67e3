#include "common/fake_camera.h"

#include <ks.h>
#include <ksproxy.h>
#include <uuids.h>

#include <cstdio>
#include <cstring>
#include <sstream>

#include "base/media_type.h"
#include "common/video_proc_amp.h"
#include "support/test_support.h"

namespace ostrel::test {

using win::ComPtr;
using win::MediaType;

// Reads buildDir\clips\name\000.bin, 001.bin, … and stops at the first file that readFile reports
// as "<missing>"; if 000.bin is absent the result is empty. The name is widened byte by byte.
std::vector<std::string> readClip(const std::string& name) {
    const std::wstring folder = buildDir() + L"\\clips\\" + std::wstring(name.begin(), name.end());
    std::vector<std::string> payloads;
    for (int n = 0;; ++n) {
        wchar_t file[16];
        // Zero-padded to three digits, e.g. n = 7 gives "\007.bin".
        swprintf(file, std::size(file), L"\\%03d.bin", n);
        std::string bytes = readFile(folder + file);
        if (bytes == "<missing>") break;
        payloads.push_back(std::move(bytes));
    }
    return payloads;
}

namespace {

// Builds the same media type each time for a format, so it can be compared with ==, as
// CheckMediaType, SetMediaType and SetFormat do.
MediaType formatType(const FakeFormat& f) {
    MediaType type;
    AM_MEDIA_TYPE& t = type.get();
    t.majortype = MEDIATYPE_Video;
    t.subtype = MEDIASUBTYPE_MJPG;
    // Swapping Data1 of the MJPG subtype gives the standard FOURCC subtype for any code, such as
    // NV12.
    t.subtype.Data1 = f.code;
    t.bFixedSizeSamples = FALSE;
    t.bTemporalCompression = FALSE;
    BITMAPINFOHEADER* header;
    if (f.videoInfo2) {
        t.formattype = FORMAT_VideoInfo2;
        auto* vih = reinterpret_cast<VIDEOINFOHEADER2*>(type.allocFormat(sizeof(VIDEOINFOHEADER2)));
        // In 100 ns units: 33.3 ms a frame, about 30 frames a second.
        vih->AvgTimePerFrame = 333333;
        header = &vih->bmiHeader;
    } else {
        t.formattype = FORMAT_VideoInfo;
        auto* vih = reinterpret_cast<VIDEOINFOHEADER*>(type.allocFormat(sizeof(VIDEOINFOHEADER)));
        vih->AvgTimePerFrame = 333333;
        header = &vih->bmiHeader;
    }
    header->biSize = sizeof(BITMAPINFOHEADER);
    header->biWidth = f.width;
    header->biHeight = f.height;
    header->biPlanes = 1;
    // 12 bits only for NV12, 16 for every other code.
    header->biBitCount = f.code == MAKEFOURCC('N', 'V', '1', '2') ? 12 : 16;
    header->biCompression = f.code;
    // Always two bytes a pixel, whatever the bit count: 640 x 480 gives 614400.
    header->biSizeImage = static_cast<DWORD>(f.width * f.height * 2);
    t.lSampleSize = header->biSizeImage;
    return type;
}

}  // namespace

// The capture pin: stream configuration, pin category, and a thread that sends the chosen format's
// payloads while the filter runs.
class FakeCamera::Pin final : public win::BaseOutputPin, public IAMStreamConfig, public IKsPropertySet {
public:
    explicit Pin(FakeCamera& camera) noexcept : BaseOutputPin(camera, L"Capture"), camera_(camera) {}
    ~Pin() override { stopThread(); }

    // All three IUnknown calls go to the non-delegating versions.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override { return NonDelegatingQueryInterface(iid, out); }
    ULONG STDMETHODCALLTYPE AddRef() override { return NonDelegatingAddRef(); }
    ULONG STDMETHODCALLTYPE Release() override { return NonDelegatingRelease(); }
    HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID iid, void** out) override {
        if (iid == IID_IAMStreamConfig) return win::getInterface(static_cast<IAMStreamConfig*>(this), out);
        if (iid == IID_IKsPropertySet) return win::getInterface(static_cast<IKsPropertySet*>(this), out);
        return BaseOutputPin::NonDelegatingQueryInterface(iid, out);
    }

    // Before SetFormat every configured format is accepted; afterwards only the chosen one.
    HRESULT CheckMediaType(const AM_MEDIA_TYPE& type) override {
        for (std::size_t i = 0; i < formats().size(); ++i)
            if ((chosen_ < 0 || int(i) == chosen_) && formatType(formats()[i]) == type) return S_OK;
        return VFW_E_TYPE_NOT_ACCEPTED;
    }
    // Once a format is chosen it is the only type offered, at position 0.
    HRESULT GetMediaType(int position, MediaType& type) override {
        if (chosen_ >= 0) {
            if (position > 0) return VFW_S_NO_MORE_ITEMS;
            type = formatType(formats()[chosen_]);
            return S_OK;
        }
        if (position < 0 || position >= int(formats().size())) return VFW_S_NO_MORE_ITEMS;
        type = formatType(formats()[position]);
        return S_OK;
    }
    // Remembers which format the connection uses, for the streaming thread; if two formats are
    // equal, the last one wins.
    HRESULT SetMediaType(const AM_MEDIA_TYPE& type) override {
        for (std::size_t i = 0; i < formats().size(); ++i)
            if (formatType(formats()[i]) == type) streaming_ = int(i);
        return BaseOutputPin::SetMediaType(type);
    }
    // One buffer size fits all formats: the largest of width x height x 2 and every payload size,
    // e.g. 1280 x 720 gives 1843200. The request is ignored, and the buffer count comes from the
    // options.
    HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override {
        long size = 0;
        for (const auto& f : formats()) {
            size = std::max(size, f.width * f.height * 2);
            for (const auto& p : f.payloads) size = std::max(size, long(p.size()));
        }
        // In order: buffer count, buffer size, alignment 1 and no prefix.
        ALLOCATOR_PROPERTIES wanted{camera_.options_.bufferCount, size, 1, 0}, actual{};
        (void)request;
        return allocator->SetProperties(&wanted, &actual);
    }
    HRESULT Active() override {
        const HRESULT hr = BaseOutputPin::Active();
        if (FAILED(hr)) return hr;
        // Cleared before the thread starts, so a pin stopped earlier can run again.
        stop_ = false;
        thread_ = std::thread([this] { stream(); });
        return S_OK;
    }
    HRESULT Inactive() override {
        // Set before the base call, so the thread, once released from its wait for a buffer,
        // leaves its loop and the join below can finish.
        stop_ = true;
        const HRESULT hr = BaseOutputPin::Inactive();  // releases a thread waiting for a buffer
        stopThread();
        return hr;
    }

    // IAMStreamConfig
    HRESULT STDMETHODCALLTYPE SetFormat(AM_MEDIA_TYPE* type) override {
        // A null type is refused, and the choice stays unchanged.
        if (!type) return E_POINTER;
        // The first configured format equal to the type becomes the chosen one and is logged as a
        // "SetFormat" call on "config" with its index.
        for (std::size_t i = 0; i < formats().size(); ++i)
            if (formatType(formats()[i]) == *type) {
                chosen_ = int(i);
                camera_.control("config", "SetFormat", long(i), 0, 0, nullptr);
                return S_OK;
            }
        return VFW_E_INVALIDMEDIATYPE;
    }
    HRESULT STDMETHODCALLTYPE GetFormat(AM_MEDIA_TYPE** type) override {
        // Reports the chosen format, or format 0 when none has been chosen.
        if (!type) return E_POINTER;
        *type = win::createMediaType(formatType(formats()[std::max(chosen_, 0)]).get());
        return *type ? S_OK : E_OUTOFMEMORY;
    }
    HRESULT STDMETHODCALLTYPE GetNumberOfCapabilities(int* count, int* size) override {
        if (!count || !size) return E_POINTER;
        *count = int(formats().size());
        *size = sizeof(VIDEO_STREAM_CONFIG_CAPS);
        return S_OK;
    }
    // Each capability has a single size and frame interval; an index out of range gives S_FALSE
    // with nothing written.
    HRESULT STDMETHODCALLTYPE GetStreamCaps(int index, AM_MEDIA_TYPE** type, BYTE* caps) override {
        if (!type || !caps) return E_POINTER;
        if (index < 0 || index >= int(formats().size())) return S_FALSE;
        const FakeFormat& f = formats()[index];
        auto* c = reinterpret_cast<VIDEO_STREAM_CONFIG_CAPS*>(caps);
        c->guid = FORMAT_VideoInfo;
        c->InputSize = c->MinOutputSize = c->MaxOutputSize = {f.width, f.height};
        c->MinFrameInterval = c->MaxFrameInterval = 333333;
        *type = win::createMediaType(formatType(f).get());
        return *type ? S_OK : E_OUTOFMEMORY;
    }

    // IKsPropertySet: the pin category, capture.
    HRESULT STDMETHODCALLTYPE Set(REFGUID, DWORD, LPVOID, DWORD, LPVOID, DWORD) override { return E_NOTIMPL; }
    // Only the pin category can be read, and it is always capture.
    HRESULT STDMETHODCALLTYPE Get(REFGUID set, DWORD id, LPVOID, DWORD, LPVOID data, DWORD size, DWORD* returned) override {
        if (set != AMPROPSETID_Pin) return E_PROP_SET_UNSUPPORTED;
        if (id != AMPROPERTY_PIN_CATEGORY) return E_PROP_ID_UNSUPPORTED;
        if (returned) *returned = sizeof(GUID);
        // With no data buffer, a caller that passes returned gets just the needed size.
        if (!data) return returned ? S_OK : E_POINTER;
        if (size < sizeof(GUID)) return E_UNEXPECTED;
        *static_cast<GUID*>(data) = PIN_CATEGORY_CAPTURE;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE QuerySupported(REFGUID set, DWORD id, DWORD* support) override {
        if (set != AMPROPSETID_Pin) return E_PROP_SET_UNSUPPORTED;
        if (id != AMPROPERTY_PIN_CATEGORY) return E_PROP_ID_UNSUPPORTED;
        if (support) *support = KSPROPERTY_SUPPORT_GET;
        return S_OK;
    }

    // Set by unplug and abortStream: the thread keeps looping but stops delivering until Inactive
    // ends it.
    std::atomic<bool> unplugged{false};

private:
    const std::vector<FakeFormat>& formats() const { return camera_.options_.formats; }

    // Reads the connection's format once at start, or format 0 if none was set. Every 33 ms, while
    // the filter runs, it copies the next payload into a buffer, stamps and delivers it, and
    // counts what the downstream side accepted.
    void stream() {
        const FakeFormat& f = formats()[std::max(streaming_, 0)];
        long index = 0;
        while (!stop_) {
            Sleep(33);
            if (stop_ || unplugged || camera_.state() != State_Running || f.payloads.empty()) continue;
            ComPtr<IMediaSample> sample;
            if (FAILED(GetDeliveryBuffer(sample.put(), nullptr, nullptr, 0)) || !sample) continue;
            // Payloads repeat in a cycle: with 3 payloads, index 4 sends payload 1.
            const std::string& payload = f.payloads[std::size_t(index) % f.payloads.size()];
            BYTE* data = nullptr;
            sample->GetPointer(&data);
            // A payload too big for the buffer is skipped, and index stays where it is.
            if (long(payload.size()) > sample->GetSize()) continue;
            std::memcpy(data, payload.data(), payload.size());
            sample->SetActualDataLength(long(payload.size()));
            // Times come from the frame index: frame 2 spans 666666 to 999999.
            REFERENCE_TIME start = index * 333333, end = start + 333333;
            sample->SetTime(&start, &end);
            sample->SetSyncPoint(TRUE);
            ++index;
            if (SUCCEEDED(Deliver(sample.get()))) ++camera_.delivered_;
        }
    }
    // Joins only a thread that was started, so a second call, as from the destructor after
    // Inactive, does nothing.
    void stopThread() {
        if (thread_.joinable()) thread_.join();
    }

    FakeCamera& camera_;
    int chosen_ = -1;     // by SetFormat
    int streaming_ = -1;  // the connection's format
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// The driver's control interfaces, each a separate object: IAMCameraControl and IAMVideoProcAmp have
// the same method signatures.
template <typename Interface>
class PropertyObject final : public Interface {
public:
    // Reference counting and interface lookup go to the owning filter, so these objects live as
    // long as it does.
    PropertyObject(FakeCamera& camera, const char* name) : camera_(camera), name_(name) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override { return camera_.owner()->QueryInterface(iid, out); }
    ULONG STDMETHODCALLTYPE AddRef() override { return camera_.owner()->AddRef(); }
    ULONG STDMETHODCALLTYPE Release() override { return camera_.owner()->Release(); }
    // The range comes from the property number: prop 5 gives min -5, max 105, step 1, default 5,
    // caps 2. The result is whatever control returns.
    HRESULT STDMETHODCALLTYPE GetRange(long prop, long* min, long* max, long* step, long* def, long* caps) override {
        if (!min || !max || !step || !def || !caps) return E_POINTER;
        *min = -prop, *max = 100 + prop, *step = 1, *def = prop, *caps = 2;
        return camera_.control(name_, "range", prop, 0, 0, nullptr);
    }
    HRESULT STDMETHODCALLTYPE Set(long prop, long value, long flags) override {
        return camera_.control(name_, "set", prop, value, flags, nullptr);
    }
    // The value comes from control, which models registers; flags always read 2.
    HRESULT STDMETHODCALLTYPE Get(long prop, long* value, long* flags) override {
        if (!value || !flags) return E_POINTER;
        *flags = 2;
        return camera_.control(name_, "get", prop, 0, 0, value);
    }

private:
    FakeCamera& camera_;
    const char* name_;
};

// Only gain is implemented; every other IVideoProcAmp property returns E_NOTIMPL.
class GainObject final : public IVideoProcAmp {
public:
    explicit GainObject(FakeCamera& camera) : camera_(camera) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override { return camera_.owner()->QueryInterface(iid, out); }
    ULONG STDMETHODCALLTYPE AddRef() override { return camera_.owner()->AddRef(); }
    ULONG STDMETHODCALLTYPE Release() override { return camera_.owner()->Release(); }
// Defines the get, put and range methods of one property, each returning E_NOTIMPL.
#define FAKE_PROPERTY(Name)                                                                           \
    HRESULT STDMETHODCALLTYPE get_##Name(long*, long*) override { return E_NOTIMPL; }                 \
    HRESULT STDMETHODCALLTYPE put_##Name(long, long) override { return E_NOTIMPL; }                   \
    HRESULT STDMETHODCALLTYPE getRange_##Name(long*, long*, long*, long*, long*) override { return E_NOTIMPL; }
    FAKE_PROPERTY(BacklightCompensation)
    FAKE_PROPERTY(Brightness)
    FAKE_PROPERTY(ColorEnable)
    FAKE_PROPERTY(Contrast)
    FAKE_PROPERTY(Gamma)
    FAKE_PROPERTY(Saturation)
    FAKE_PROPERTY(Sharpness)
    FAKE_PROPERTY(WhiteBalance)
    FAKE_PROPERTY(Hue)
    FAKE_PROPERTY(DigitalMultiplier)
    FAKE_PROPERTY(PowerlineFrequency)
#undef FAKE_PROPERTY
    HRESULT STDMETHODCALLTYPE get_Gain(long* value, long* flags) override {
        // Gain calls go to control as property 9 under "ksamp", so they show in the same call
        // trace.
        if (!value || !flags) return E_POINTER;
        *flags = 2;
        return camera_.control("ksamp", "get_Gain", 9, 0, 0, value);
    }
    HRESULT STDMETHODCALLTYPE put_Gain(long value, long flags) override {
        return camera_.control("ksamp", "put_Gain", 9, value, flags, nullptr);
    }
    HRESULT STDMETHODCALLTYPE getRange_Gain(long* min, long* max, long* step, long* def, long* caps) override {
        // A fixed range: 0 to 480, step 1, default 64.
        if (!min || !max || !step || !def || !caps) return E_POINTER;
        *min = 0, *max = 480, *step = 1, *def = 64, *caps = 2;
        return camera_.control("ksamp", "getRange_Gain", 9, 0, 0, nullptr);
    }
    HRESULT STDMETHODCALLTYPE get_WhiteBalanceComponent(long*, long*, long*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_WhiteBalanceComponent(long, long, long) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE getRange_WhiteBalanceComponent(long*, long*, long*, long*, long*) override { return E_NOTIMPL; }

private:
    FakeCamera& camera_;
};

class FakeCamera::Controls {
public:
    // "cam" and "amp" become the interface names in the trace, and control's register model keys
    // on them.
    explicit Controls(FakeCamera& camera) : camera(camera, "cam"), procAmp(camera, "amp"), gain(camera) {}
    PropertyObject<IAMCameraControl> camera;
    PropertyObject<IAMVideoProcAmp> procAmp;
    GainObject gain;
};

// The pin and the controls are made after options_, which they read. start_ is the time origin for
// every call's timestamp.
FakeCamera::FakeCamera(Options options)
    : BaseFilter(L"FakeCamera", nullptr, CLSID_FakeCamera), options_(std::move(options)),
      pin_(std::make_unique<Pin>(*this)), controls_(std::make_unique<Controls>(*this)) {
    QueryPerformanceFrequency(&frequency_);
    QueryPerformanceCounter(&start_);
}

FakeCamera::~FakeCamera() = default;

// The filter has a single pin, at index 0.
win::BasePin* FakeCamera::GetPin(int index) { return index == 0 ? pin_.get() : nullptr; }

// The two proc-amp interfaces are offered only when the options enable them, so tests can take one
// away.
HRESULT STDMETHODCALLTYPE FakeCamera::NonDelegatingQueryInterface(REFIID iid, void** out) {
    if (iid == IID_IAMCameraControl) return win::getInterface(static_cast<IAMCameraControl*>(&controls_->camera), out);
    if (iid == IID_IAMVideoProcAmp && options_.procAmpInterface)
        return win::getInterface(static_cast<IAMVideoProcAmp*>(&controls_->procAmp), out);
    if (iid == IID_IVideoProcAmp && options_.videoProcAmpInterface)
        return win::getInterface(static_cast<IVideoProcAmp*>(&controls_->gain), out);
    return BaseFilter::NonDelegatingQueryInterface(iid, out);
}

// Stops delivery and sends EC_DEVICE_LOST, with this filter as its parameter.
void FakeCamera::unplug() {
    pin_->unplugged = true;
    notifyEvent(EC_DEVICE_LOST, reinterpret_cast<LONG_PTR>(static_cast<IBaseFilter*>(this)), 0);
}

// Stops delivery like an unplug, but reports EC_ERRORABORT with E_FAIL instead.
void FakeCamera::abortStream() {
    pin_->unplugged = true;
    notifyEvent(EC_ERRORABORT, E_FAIL, 0);
}

// Under the lock, records "op iface prop", plus "=value/flags" for set and put_Gain, with its time
// in ms. Setting cam 2 selects a register and setting cam 3 writes it; reading cam 3 returns the
// selected register, and amp 2, 10 and 12 give its minimum, maximum and current value. Any other
// read returns 10 x prop + 1, e.g. prop 4 gives 41. Every call succeeds.
HRESULT FakeCamera::control(const char* iface, const char* op, long prop, long value, long flags, long* out) {
    std::lock_guard lock(controlLock_);
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    const double ms = 1000.0 * double(now.QuadPart - start_.QuadPart) / double(frequency_.QuadPart);
    std::ostringstream what;
    what << op << " " << iface << " " << prop;
    if (std::string(op) == "set" || std::string(op) == "put_Gain") what << "=" << value << "/" << flags;
    calls_.push_back({ms, what.str()});
    const std::string name = iface;
    if (name == "cam" && prop == 2 && std::string(op) == "set") selected_ = value;
    if (name == "cam" && prop == 3 && std::string(op) == "set") registers[selected_] = value;
    if (out) {
        if (name == "cam" && prop == 3) *out = registers[selected_];
        else if (name == "amp" && prop == 2) *out = -1000;                        // a register's minimum
        else if (name == "amp" && prop == 10) *out = 1000;                        // its maximum
        else if (name == "amp" && prop == 12) *out = registers.count(selected_) ? registers[selected_] : 0;
        else *out = 10 * prop + 1;
    }
    return S_OK;
}

// Returns a copy taken under the lock, so the streaming and test threads don't race on the list.
std::vector<ControlCall> FakeCamera::calls() const {
    std::lock_guard lock(controlLock_);
    return calls_;
}

void FakeCamera::clearCalls() {
    std::lock_guard lock(controlLock_);
    calls_.clear();
}

// *camera, when asked for, points at the object the returned filter wraps, so a test can unplug it
// or read its calls.
ComPtr<IBaseFilter> makeFakeCamera(FakeCamera::Options options, FakeCamera** camera) {
    auto* made = new FakeCamera(std::move(options));
    if (camera) *camera = made;
    return win::createObject<IBaseFilter>(made, IID_IBaseFilter);
}

// Hands out FakeCameras built with the same options, and keeps every one it makes for last().
struct FakeCameraClass::Factory final : public IClassFactory {
    explicit Factory(FakeCamera::Options options) : options(std::move(options)) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (!out) return E_POINTER;
        if (iid != IID_IUnknown && iid != IID_IClassFactory) return *out = nullptr, E_NOINTERFACE;
        *out = static_cast<IClassFactory*>(this);
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references; }
    // Deletes itself when the count reaches zero; the count starts at one.
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG left = --references;
        if (left == 0) delete this;
        return left;
    }
    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid, void** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        // Aggregation is refused.
        if (outer) return CLASS_E_NOAGGREGATION;
        FakeCamera* camera = nullptr;
        ComPtr<IBaseFilter> filter = makeFakeCamera(options, &camera);
        {
            std::lock_guard lock(madeLock);
            made.push_back(camera);
        }
        return filter->QueryInterface(iid, out);
    }
    HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }

    FakeCamera::Options options;
    std::atomic<ULONG> references{1};
    std::mutex madeLock;
    std::vector<FakeCamera*> made;
};

// Registers the factory for CLSID_FakeCamera for multiple use in this process; COM creations of
// that class come here until the destructor revokes it.
FakeCameraClass::FakeCameraClass(FakeCamera::Options options) : factory_(new Factory(std::move(options))) {
    CoRegisterClassObject(CLSID_FakeCamera, factory_.get(), CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie_);
}

FakeCameraClass::~FakeCameraClass() { CoRevokeClassObject(cookie_); }

// The most recently created camera, or null if COM has made none yet.
FakeCamera* FakeCameraClass::last() const {
    auto* factory = static_cast<Factory*>(factory_.get());
    std::lock_guard lock(factory->madeLock);
    return factory->made.empty() ? nullptr : factory->made.back();
}

}  // namespace ostrel::test
