// CDcm, the video source filter a DirectShow application gets when it binds one of our video inputs,
// and CPushPinDcm "Preview", its one output pin.
//
// The filter binds its camera once, at construction, and keeps the camera's size and codec lists in a
// CaptureState (Host::filter). While the pin is active the CaptureState runs the private capture graph
// (camera -> frame receiver), which queues the newest four raw samples; the pin's streaming thread
// decodes the oldest straight into the downstream buffer as bottom-up RGB24, with the capture times.
//
// Threads: application threads call the COM methods (state changes under the filter's state lock);
// the pin's streaming thread builds and tears down the private graph (OnThreadCreate/OnThreadDestroy)
// and decodes; the private graph's thread fills the sample queue. Control accesses come from any
// thread and hold the camera's control lock (win/common/camera_lock.h).
//
// A camera pulled out while streaming: the private graph hears it, the pin's thread stops that graph
// and sends EC_DEVICE_LOST to the application's graph; when the application stops and runs its graph
// again, the pin binds the camera anew by its device path.
#pragma once

#include <dshow.h>

#include <memory>

#include "base/push_source.h"
#include "common/capture.h"
#include "filter/control_interfaces.h"
#include "filter/dcm_target.h"
#include "filter/region_access.h"

namespace ostrel::filter {

class CPushPinDcm;

// ERROR_DEVICE_NOT_CONNECTED as a result: no family camera to stand for.
inline constexpr HRESULT kNoCamera = static_cast<HRESULT>(0x800701B1);

// The camera-control interfaces (control_interfaces.h) act on the filter's controls; the pin's reach
// the same controls through its filter.
class CDcm : public win::PushSource,
             public win::IOstrelImpl<CDcm>,
             public ISpecifyPropertyPages,
             public IAMFilterMiscFlags,
             public win::IAMVideoProcAmpImpl<CDcm>,
             public win::IVideoProcAmpImpl,
             public win::ICameraControlImpl<CDcm>,
             public win::IAMCameraControlImpl<CDcm>,
             public IAMovieSetup,
             public IOstrelRegion {
public:
    // cameraIndex: -1 for class table entry 0, 0 … 7 for entries 1 … 8. *result is kNoCamera when no
    // family camera could be bound (the object must then be destroyed).
    CDcm(int cameraIndex, IUnknown* outer, HRESULT* result);
    ~CDcm() override;
    OSTREL_COM_DELEGATE_IUNKNOWN

    HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID iid, void** out) override;

    // A live source: VFW_S_CANT_CUE while paused, so a graph does not wait for a paused frame.
    HRESULT STDMETHODCALLTYPE GetState(DWORD milliseconds, FILTER_STATE* state) override;

    // IAMFilterMiscFlags
    ULONG STDMETHODCALLTYPE GetMiscFlags() override;
    // ISpecifyPropertyPages: the focus page for a camera with a focus module, then the other five.
    HRESULT STDMETHODCALLTYPE GetPages(CAUUID* pages) override;
    // IAMovieSetup: the module's own registration.
    HRESULT STDMETHODCALLTYPE Register() override;
    HRESULT STDMETHODCALLTYPE Unregister() override;
    // IOstrelRegion: the region the marker shows, moved by the region page while it drags.
    HRESULT STDMETHODCALLTYPE getRegion(LONG* left, LONG* top, LONG* right, LONG* bottom) override;
    HRESULT STDMETHODCALLTYPE setRegion(LONG left, LONG top, LONG right, LONG bottom) override;

    // --- What the pin, the control interfaces and the pages reach ---
    win::CaptureState& capture() noexcept { return capture_; }
    CPushPinDcm* pin() noexcept { return pin_; }
    int cameraIndex() const noexcept { return cameraIndex_; }
    // Index into capture().lists().sizes of the size the camera is set to; 0 at construction.
    int sizeIndex() const noexcept { return sizeIndex_; }
    // Index into capture().lists().codecs of the format in use; 0 at construction.
    int codecIndex() const noexcept { return codecIndex_; }
    // Takes the indices and gives the camera the capability that matches them. S_OK, or E_FAIL when
    // the camera has no such capability or refused it (the indices are taken either way: the camera's
    // own lists name them).
    HRESULT switchFormat(int sizeIndex, int codecIndex);
    // After the camera was lost: binds the camera with the same device path again and gives it the
    // indices; kNoCamera while it is not back.
    HRESULT rebindCamera();
    // Whether the pin is connected downstream (size and codec changes are refused then).
    bool pinConnected() const noexcept;
    // The camera's current format as its stream configuration reports it (null when it has none).
    win::ComPtr<IAMStreamConfig> cameraStreamConfig() const;
    // IOstrel and the camera-control interfaces of the filter and its pin.
    win::FilterControls& filterControls() noexcept { return controls_; }

private:
    const int cameraIndex_;
    int sizeIndex_ = 0;
    int codecIndex_ = 0;
    win::CaptureState capture_;
    DcmTarget controlTarget_{*this};
    win::FilterControls controls_{controlTarget_};
    CPushPinDcm* pin_ = nullptr;  // owned by PushSource::pins_
};

class CPushPinDcm : public win::PushPin,
                    public IAMStreamConfig,
                    public IKsPropertySet,
                    public ISpecifyPropertyPages,
                    public win::CImplInterface<CPushPinDcm>,
                    public win::IAMVideoProcAmpImpl<CPushPinDcm>,
                    public win::IVideoProcAmpImpl,
                    public win::ICameraControlImpl<CPushPinDcm>,
                    public win::IAMCameraControlImpl<CPushPinDcm> {
public:
    explicit CPushPinDcm(CDcm& filter) noexcept;
    OSTREL_PIN_IUNKNOWN

    HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID iid, void** out) override;

    CDcm& dcm() const noexcept { return dcm_; }
    // The pin's control interfaces are the filter's.
    win::FilterControls& filterControls() noexcept { return dcm_.filterControls(); }
    IOstrel* filterOstrel() noexcept { return static_cast<IOstrel*>(&dcm_); }

    // Media types and allocator.
    HRESULT GetMediaType(int position, win::MediaType& type) override;
    HRESULT CheckMediaType(const AM_MEDIA_TYPE& type) override;
    HRESULT SetMediaType(const AM_MEDIA_TYPE& type) override;
    HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override;

    // Streaming thread.
    HRESULT OnThreadCreate() override;
    HRESULT OnThreadDestroy() override;
    HRESULT DoBufferProcessingLoop() override;
    // One frame into `sample`: waits for a queued camera sample (a thread command ends the wait with
    // S_FALSE), decodes it, copies its times. The streaming loop does the same inline.
    HRESULT FillBuffer(IMediaSample* sample) override;

    // IAMStreamConfig
    HRESULT STDMETHODCALLTYPE SetFormat(AM_MEDIA_TYPE* type) override;
    HRESULT STDMETHODCALLTYPE GetFormat(AM_MEDIA_TYPE** type) override;
    HRESULT STDMETHODCALLTYPE GetNumberOfCapabilities(int* count, int* size) override;
    HRESULT STDMETHODCALLTYPE GetStreamCaps(int index, AM_MEDIA_TYPE** type, BYTE* caps) override;
    // IKsPropertySet: only the pin category, read-only.
    HRESULT STDMETHODCALLTYPE Set(REFGUID set, DWORD id, void* instance, DWORD instanceSize, void* data,
                                  DWORD dataSize) override;
    HRESULT STDMETHODCALLTYPE Get(REFGUID set, DWORD id, void* instance, DWORD instanceSize, void* data,
                                  DWORD dataSize, DWORD* returned) override;
    HRESULT STDMETHODCALLTYPE QuerySupported(REFGUID set, DWORD id, DWORD* support) override;
    // ISpecifyPropertyPages: the format page for a camera with a codec list, else the size page.
    HRESULT STDMETHODCALLTYPE GetPages(CAUUID* pages) override;

private:
    // Offered type `position` (one per size list entry); VFW_S_NO_MORE_ITEMS past the list.
    HRESULT offeredType(int position, win::MediaType& type);
    // The oldest queued camera sample; waits for one or for a thread command (then null).
    win::ComPtr<IMediaSample> waitForCameraSample();
    // Decodes a camera sample into a delivery buffer and stamps it: S_OK a picture, S_FALSE none.
    HRESULT decodeInto(IMediaSample* cameraSample, IMediaSample* delivery);
    // The application's stream time now, for a camera sample that came untimed.
    bool streamTimeNow(REFERENCE_TIME& start, REFERENCE_TIME& stop);

    CDcm& dcm_;
    win::GraphEvents graphEnded_ = win::GraphEvents::none;  // the streaming thread's
};

// The class table's creation functions: entry 0 (the shared filter) and entries 1 … 8.
win::ComObject* createSharedDcm(IUnknown* outer, HRESULT* result);
win::ComObject* createDcm(int cameraIndex, IUnknown* outer, HRESULT* result);

}  // namespace ostrel::filter
