// The camera-control interfaces of the video filter, written once and inherited by the filter (CDcm) and
// its pin (CPushPinDcm) alike: IAMCameraControl, ICameraControl, IAMVideoProcAmp, IVideoProcAmp, and the
// pin's IOstrel, which forwards to the filter's.
//
// What a class T that inherits them provides:
//   FilterControls& filterControls();   the filter's controls (the pin: its filter's)
//   IOstrel* filterOstrel();            CImplInterface only: the filter's IOstrel
// and OSTREL_COM_DELEGATE_IUNKNOWN, whose IUnknown serves every interface here. T must not declare Get,
// Set or GetRange itself: IAMCameraControl and IAMVideoProcAmp share those signatures, and each keeps
// its own implementation only because each lives in its own base class.
#pragma once

#include <strmif.h>

#include "base/com_ptr.h"
#include "common/video_proc_amp.h"
#include "filter/camera_control.h"
#include "filter/filter_controls.h"
#include "filter/iostrel.h"

namespace ostrel::win {

namespace control_interface {

// Copies each range field only into an output the caller supplied, and only when r succeeded; on
// failure the outputs keep their values. r comes back unchanged, so a success code other than S_OK
// passes through.
inline HRESULT range(Result r, const PropertyRange& range, long* min, long* max, long* step, long* def, long* caps) {
    if (FAILED(r)) return r;
    if (min) *min = range.min;
    if (max) *max = range.max;
    if (step) *step = range.step;
    if (def) *def = range.def;
    if (caps) *caps = range.caps;
    return r;
}

// long is 32 bits on Windows: the casts only name the type.
inline HRESULT value(Result r, std::int32_t v, std::int32_t f, long* value, long* flags) {
    // Same rule for one value and its flags: nothing is written unless r succeeded, and a null
    // pointer is skipped.
    if (SUCCEEDED(r)) {
        if (value) *value = v;
        if (flags) *flags = f;
    }
    return r;
}

}  // namespace control_interface

// IAMCameraControl for T through the curiously recurring template: each method hands the standard
// property number straight to FilterControls and translates the result.
template <typename T>
class IAMCameraControlImpl : public IAMCameraControl {
public:
    // The range arrives in one PropertyRange and is spread over the five outputs.
    HRESULT STDMETHODCALLTYPE GetRange(long property, long* min, long* max, long* step, long* def,
                                       long* caps) noexcept override {
        PropertyRange r;
        const Result hr = controls().cameraControlRange(property, r);
        return control_interface::range(hr, r, min, max, step, def, caps);
    }
    HRESULT STDMETHODCALLTYPE Set(long property, long value, long flags) noexcept override {
        return controls().cameraControlSet(property, value, flags);
    }
    HRESULT STDMETHODCALLTYPE Get(long property, long* value, long* flags) noexcept override {
        std::int32_t v = 0, f = 0;
        // A null output reaches FilterControls as null, so it sees which values the caller asked
        // for.
        const Result hr = controls().cameraControlGet(property, value ? &v : nullptr, flags ? &f : nullptr);
        return control_interface::value(hr, v, f, value, flags);
    }

private:
    // The cast is valid only when T really derives from this class; T supplies filterControls.
    FilterControls& controls() { return static_cast<T*>(this)->filterControls(); }
};

// The same pattern for IAMVideoProcAmp, routed to the proc-amp entries of FilterControls.
template <typename T>
class IAMVideoProcAmpImpl : public IAMVideoProcAmp {
public:
    HRESULT STDMETHODCALLTYPE GetRange(long property, long* min, long* max, long* step, long* def,
                                       long* caps) noexcept override {
        PropertyRange r;
        const Result hr = controls().procAmpRange(property, r);
        return control_interface::range(hr, r, min, max, step, def, caps);
    }
    HRESULT STDMETHODCALLTYPE Set(long property, long value, long flags) noexcept override {
        return controls().procAmpSet(property, value, flags);
    }
    HRESULT STDMETHODCALLTYPE Get(long property, long* value, long* flags) noexcept override {
        std::int32_t v = 0, f = 0;
        // Unlike the camera Get, both locals are always passed; a null caller pointer is only
        // skipped when value copies back.
        const Result hr = controls().procAmpGet(property, &v, &f);
        return control_interface::value(hr, v, f, value, flags);
    }

private:
    FilterControls& controls() { return static_cast<T*>(this)->filterControls(); }
};

// Each property of IVideoProcAmp goes to the same object's IAMVideoProcAmp, so both interfaces always
// answer alike. Plain (no template): it finds that interface through its own QueryInterface.
class IVideoProcAmpImpl : public IVideoProcAmp {
public:
// Each generated method queries this object for IAMVideoProcAmp and calls it with the fixed
// property number; when the query fails it returns E_NOINTERFACE and writes nothing.
#define OSTREL_FORWARD_PROC_AMP(Name, Property)                                                          \
    HRESULT STDMETHODCALLTYPE get_##Name(long* value, long* flags) noexcept override {                    \
        const auto amp = procAmp();                                                                       \
        return amp ? amp->Get(Property, value, flags) : E_NOINTERFACE;                                    \
    }                                                                                                     \
    HRESULT STDMETHODCALLTYPE put_##Name(long value, long flags) noexcept override {                      \
        const auto amp = procAmp();                                                                       \
        return amp ? amp->Set(Property, value, flags) : E_NOINTERFACE;                                   \
    }                                                                                                     \
    HRESULT STDMETHODCALLTYPE getRange_##Name(long* min, long* max, long* step, long* def, long* caps) noexcept \
        override {                                                                                        \
        const auto amp = procAmp();                                                                       \
        return amp ? amp->GetRange(Property, min, max, step, def, caps) : E_NOINTERFACE;                  \
    }
    // The numbers are the property ids handed to IAMVideoProcAmp; the order of these overrides is
    // free, since each matches its slot by name.
    OSTREL_FORWARD_PROC_AMP(BacklightCompensation, 8)
    OSTREL_FORWARD_PROC_AMP(Brightness, 0)
    OSTREL_FORWARD_PROC_AMP(ColorEnable, 6)
    OSTREL_FORWARD_PROC_AMP(Contrast, 1)
    OSTREL_FORWARD_PROC_AMP(Gamma, 5)
    OSTREL_FORWARD_PROC_AMP(Saturation, 3)
    OSTREL_FORWARD_PROC_AMP(Sharpness, 4)
    OSTREL_FORWARD_PROC_AMP(WhiteBalance, 7)
    OSTREL_FORWARD_PROC_AMP(Gain, 9)
    OSTREL_FORWARD_PROC_AMP(Hue, 2)
    OSTREL_FORWARD_PROC_AMP(PowerlineFrequency, 13)
#undef OSTREL_FORWARD_PROC_AMP

    HRESULT STDMETHODCALLTYPE get_DigitalMultiplier(long*, long*) noexcept override { return unsupported; }
    // DigitalMultiplier and WhiteBalanceComponent have no forwarded counterpart and answer
    // propIdUnsupported without touching their outputs.
    HRESULT STDMETHODCALLTYPE put_DigitalMultiplier(long, long) noexcept override { return unsupported; }
    HRESULT STDMETHODCALLTYPE getRange_DigitalMultiplier(long*, long*, long*, long*, long*) noexcept override {
        return unsupported;
    }
    HRESULT STDMETHODCALLTYPE get_WhiteBalanceComponent(long*, long*, long*) noexcept override { return unsupported; }
    HRESULT STDMETHODCALLTYPE put_WhiteBalanceComponent(long, long, long) noexcept override { return unsupported; }
    HRESULT STDMETHODCALLTYPE getRange_WhiteBalanceComponent(long*, long*, long*, long*, long*) noexcept override {
        return unsupported;
    }

private:
    // One code for every unsupported slot, taken from the filter's result table.
    static constexpr HRESULT unsupported = filter_result::propIdUnsupported;
    // QueryInterface here is the one T's delegating IUnknown supplies; the interface comes back in
    // a ComPtr for the length of one call, and a failed query leaves it empty.
    ComPtr<IAMVideoProcAmp> procAmp() {
        ComPtr<IAMVideoProcAmp> amp;
        QueryInterface(IID_IAMVideoProcAmp, reinterpret_cast<void**>(amp.put()));
        return amp;
    }
};

// ICameraControl for T. Only exposure and relative exposure are served; exposure goes through the
// same cameraControl entries as IAMCameraControl, so both interfaces report one value.
template <typename T>
class ICameraControlImpl : public ICameraControl {
public:
    // Null outputs reach FilterControls as null, as in IAMCameraControlImpl::Get.
    HRESULT STDMETHODCALLTYPE get_Exposure(long* value, long* flags) noexcept override {
        std::int32_t v = 0, f = 0;
        const Result hr = controls().cameraControlGet(kExposure, value ? &v : nullptr, flags ? &f : nullptr);
        return control_interface::value(hr, v, f, value, flags);
    }
    HRESULT STDMETHODCALLTYPE put_Exposure(long value, long flags) noexcept override {
        return controls().cameraControlSet(kExposure, value, flags);
    }
    HRESULT STDMETHODCALLTYPE getRange_Exposure(long* min, long* max, long* step, long* def, long* caps) noexcept override {
        PropertyRange r;
        const Result hr = controls().cameraControlRange(kExposure, r);
        return control_interface::range(hr, r, min, max, step, def, caps);
    }
    // Relative exposure has its own FilterControls entries instead of a property number.
    HRESULT STDMETHODCALLTYPE get_ExposureRelative(long* value, long* flags) noexcept override {
        std::int32_t v = 0, f = 0;
        const Result hr = controls().exposureRelativeGet(value ? &v : nullptr, flags ? &f : nullptr);
        return control_interface::value(hr, v, f, value, flags);
    }
    HRESULT STDMETHODCALLTYPE put_ExposureRelative(long value, long flags) noexcept override {
        return controls().exposureRelativePut(value, flags);
    }
    HRESULT STDMETHODCALLTYPE getRange_ExposureRelative(long* min, long* max, long* step, long* def,
                                                        long* caps) noexcept override {
        PropertyRange r;
        const Result hr = controls().exposureRelativeRange(r);
        return control_interface::range(hr, r, min, max, step, def, caps);
    }

// These stubs answer propIdUnsupported and write none of their outputs.
#define OSTREL_UNSUPPORTED_GET_PUT(Name)                                                                    \
    HRESULT STDMETHODCALLTYPE get_##Name(long*, long*) noexcept override { return unsupported; }             \
    HRESULT STDMETHODCALLTYPE put_##Name(long, long) noexcept override { return unsupported; }
#define OSTREL_UNSUPPORTED_PROPERTY(Name)                                                                   \
    OSTREL_UNSUPPORTED_GET_PUT(Name)                                                                        \
    HRESULT STDMETHODCALLTYPE getRange_##Name(long*, long*, long*, long*, long*) noexcept override {         \
        return unsupported;                                                                                 \
    }
    // Every other ICameraControl property that has a range.
    OSTREL_UNSUPPORTED_PROPERTY(Focus)
    OSTREL_UNSUPPORTED_PROPERTY(Iris)
    OSTREL_UNSUPPORTED_PROPERTY(Zoom)
    OSTREL_UNSUPPORTED_PROPERTY(Pan)
    OSTREL_UNSUPPORTED_PROPERTY(Tilt)
    OSTREL_UNSUPPORTED_PROPERTY(Roll)
    OSTREL_UNSUPPORTED_PROPERTY(FocusRelative)
    OSTREL_UNSUPPORTED_PROPERTY(IrisRelative)
    OSTREL_UNSUPPORTED_PROPERTY(ZoomRelative)
    OSTREL_UNSUPPORTED_PROPERTY(PanRelative)
    OSTREL_UNSUPPORTED_PROPERTY(TiltRelative)
    OSTREL_UNSUPPORTED_PROPERTY(RollRelative)
    OSTREL_UNSUPPORTED_GET_PUT(ScanMode)
    OSTREL_UNSUPPORTED_GET_PUT(PrivacyMode)
#undef OSTREL_UNSUPPORTED_PROPERTY
#undef OSTREL_UNSUPPORTED_GET_PUT
    HRESULT STDMETHODCALLTYPE get_FocalLengths(long*, long*, long*) noexcept override { return unsupported; }
    // The two-value pan-tilt slots, and the read-only focal lengths above, are unsupported as
    // well.
    HRESULT STDMETHODCALLTYPE get_PanTilt(long*, long*, long*) noexcept override { return unsupported; }
    HRESULT STDMETHODCALLTYPE put_PanTilt(long, long, long) noexcept override { return unsupported; }
    HRESULT STDMETHODCALLTYPE get_PanTiltRelative(long*, long*, long*) noexcept override { return unsupported; }
    HRESULT STDMETHODCALLTYPE put_PanTiltRelative(long, long, long) noexcept override { return unsupported; }

private:
    static constexpr long kExposure = 4;  // CameraControl_Exposure
    static constexpr HRESULT unsupported = filter_result::propIdUnsupported;
    FilterControls& controls() { return static_cast<T*>(this)->filterControls(); }
};

// The pin's IOstrel: every call goes to its filter's, so both objects answer alike.
template <typename T>
class CImplInterface : public IOstrel {
public:
    // Each call passes its arguments, null pointers included, unchanged to the filter's IOstrel
    // and returns its result.
    HRESULT STDMETHODCALLTYPE put(LONG id, LONG value) noexcept override { return target()->put(id, value); }
    HRESULT STDMETHODCALLTYPE get(LONG id, LONG* value) noexcept override { return target()->get(id, value); }
    HRESULT STDMETHODCALLTYPE range(LONG id, LONG* min, LONG* max, LONG* def) noexcept override {
        return target()->range(id, min, max, def);
    }

private:
    // T names the filter's IOstrel; the pointer is used as given on every call.
    IOstrel* target() { return static_cast<T*>(this)->filterOstrel(); }
};

// The filter's own IOstrel over its controls, for CDcm to inherit in IOstrel's place.
template <typename T>
class IOstrelImpl : public IOstrel {
public:
    // Writes go straight to FilterControls and return its result.
    HRESULT STDMETHODCALLTYPE put(LONG id, LONG value) noexcept override { return controls().put(id, value); }
    HRESULT STDMETHODCALLTYPE get(LONG id, LONG* value) noexcept override {
        std::int32_t v = 0;
        // The caller's variable is written only on success; a null pointer reaches FilterControls
        // as null.
        const Result hr = controls().get(id, value ? &v : nullptr);
        if (SUCCEEDED(hr) && value) *value = v;
        return hr;
    }
    HRESULT STDMETHODCALLTYPE range(LONG id, LONG* min, LONG* max, LONG* def) noexcept override {
        std::int32_t lo = 0, hi = 0, dflt = 0;
        // Each output the caller left null is passed on as null, and the three are copied back
        // together only on success.
        const Result hr = controls().range(id, min ? &lo : nullptr, max ? &hi : nullptr, def ? &dflt : nullptr);
        if (SUCCEEDED(hr)) {
            if (min) *min = lo;
            if (max) *max = hi;
            if (def) *def = dflt;
        }
        return hr;
    }

private:
    FilterControls& controls() { return static_cast<T*>(this)->filterControls(); }
};

// ISpecifyPropertyPages::GetPages of the filter: the class ids of its pages, in a block from
// CoTaskMemAlloc. `entryClassId` gives the class id of a class table entry.
HRESULT filterPages(FilterControls& controls, CAUUID* pages, const CLSID& (*entryClassId)(int entry)) noexcept;

}  // namespace ostrel::win
