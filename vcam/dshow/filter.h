// The virtual camera's capture filter: what a DirectShow application binds from the camera's video
// input moniker. One output pin, "Capture", streaming the model's payloads; the camera driver's control
// interfaces on the filter (controls.h).
//
// Threads: COM calls on application threads; the pin's streaming thread from Active to Inactive
// delivers samples and watches for the camera being unplugged.
#pragma once

#include <windows.h>
#include <dshow.h>

#include <atomic>
#include <memory>
#include <thread>

#include "base/base_filter.h"
#include "base/pins.h"
#include "base/sync.h"
#include "controls.h"
#include "media_types.h"
#include "payload_source.h"

namespace vcam::dshow {

class VcamFilter;

class CapturePin final : public ostrel::win::BaseOutputPin, public IAMStreamConfig, public IKsPropertySet {
public:
    explicit CapturePin(VcamFilter& filter);
    ~CapturePin() override;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override { return NonDelegatingQueryInterface(iid, out); }
    ULONG STDMETHODCALLTYPE AddRef() override { return NonDelegatingAddRef(); }
    ULONG STDMETHODCALLTYPE Release() override { return NonDelegatingRelease(); }
    HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID iid, void** out) override;

    // Pin hooks.
    HRESULT CheckMediaType(const AM_MEDIA_TYPE& type) override;
    HRESULT GetMediaType(int position, ostrel::win::MediaType& type) override;
    HRESULT SetMediaType(const AM_MEDIA_TYPE& type) override;
    HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override;
    HRESULT Active() override;
    HRESULT Inactive() override;
    HRESULT Run(REFERENCE_TIME start) override;
    // From the filter: Running → Paused.
    void paused();

    // IAMStreamConfig
    HRESULT STDMETHODCALLTYPE SetFormat(AM_MEDIA_TYPE* type) override;
    HRESULT STDMETHODCALLTYPE GetFormat(AM_MEDIA_TYPE** type) override;
    HRESULT STDMETHODCALLTYPE GetNumberOfCapabilities(int* count, int* size) override;
    HRESULT STDMETHODCALLTYPE GetStreamCaps(int index, AM_MEDIA_TYPE** type, BYTE* caps) override;

    // IKsPropertySet: the pin category (capture), which the capture graph builder insists on.
    HRESULT STDMETHODCALLTYPE Set(REFGUID set, DWORD id, void* instance, DWORD instanceSize, void* data,
                                  DWORD dataSize) override;
    HRESULT STDMETHODCALLTYPE Get(REFGUID set, DWORD id, void* instance, DWORD instanceSize, void* data,
                                  DWORD dataSize, DWORD* returned) override;
    HRESULT STDMETHODCALLTYPE QuerySupported(REFGUID set, DWORD id, DWORD* support) override;

    // The camera's streams (empty before the filter knows its camera).
    const std::vector<Capability>& caps() const { return caps_; }
    void setCamera(const CameraModel& model);

private:
    void stream();
    void stopThread();
    // Stream time now: by the graph clock when there is one.
    REFERENCE_TIME streamTime();

    VcamFilter& filter_;
    // Under the filter's state lock:
    std::optional<CameraModel> model_;
    std::vector<Capability> caps_;
    std::optional<ostrel::win::MediaType> preferred_;  // set by SetFormat; the only type offered then
    StreamChoice choice_;                              // of the connection type
    std::shared_ptr<const PayloadSource> source_;      // for the connection type, made in Active

    // Streaming thread control.
    std::thread thread_;
    ostrel::win::Event wake_{false, false};
    std::atomic<bool> stop_{false};
    std::atomic<bool> running_{false};
    std::mutex clockLock_;  // guards clock_, start_ and qpcStart_
    ostrel::win::ComPtr<IReferenceClock> clock_;
    REFERENCE_TIME start_ = 0;
    LARGE_INTEGER qpcStart_{};
};

class VcamFilter final : public ostrel::win::BaseFilter, public IPersistPropertyBag, public IAMFilterMiscFlags {
public:
    explicit VcamFilter(IUnknown* outer);
    ~VcamFilter() override;
    OSTREL_COM_DELEGATE_IUNKNOWN

    HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID iid, void** out) override;
    int GetPinCount() override { return 1; }
    ostrel::win::BasePin* GetPin(int index) override { return index == 0 ? &pin_ : nullptr; }

    HRESULT STDMETHODCALLTYPE Pause() override;
    HRESULT STDMETHODCALLTYPE GetState(DWORD milliseconds, FILTER_STATE* state) override;
    HRESULT STDMETHODCALLTYPE GetClassID(CLSID* clsid) override { return BaseFilter::GetClassID(clsid); }

    // IPersistPropertyBag: the moniker's bag names the plugged camera this filter stands for.
    HRESULT STDMETHODCALLTYPE InitNew() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE Load(IPropertyBag* bag, IErrorLog* log) override;
    HRESULT STDMETHODCALLTYPE Save(IPropertyBag*, BOOL, BOOL) override { return E_NOTIMPL; }

    // IAMFilterMiscFlags: a live source, so the graph does not wait for it in Pause.
    ULONG STDMETHODCALLTYPE GetMiscFlags() override { return AM_FILTER_MISC_FLAGS_IS_SOURCE; }

    std::shared_ptr<CameraDevice> device() const { return slot_.get(); }

private:
    DeviceSlot slot_;
    CapturePin pin_;
    CameraControl cameraControl_;
    VideoProcAmp videoProcAmp_;
    VideoProcAmpMethods videoProcAmpMethods_;
};

}  // namespace vcam::dshow
