// ICameraControl, the camera driver's property-per-method camera-control interface (mingw-w64 ships no
// vidcap.h): declared here from its published contract, in its slot order. Each property has a get, put
// and getRange method; the focal lengths are read only, pan-tilt carries two values, and the scan and
// privacy modes have no range.
#pragma once

#include <objbase.h>

inline constexpr IID IID_ICameraControl = {0x2ba1785d, 0x4d1b, 0x44ef, {0x85, 0xe8, 0xc7, 0xf1, 0xd3, 0xf2, 0x01, 0x84}};

#define OSTREL_CAMERA_CONTROL_GET_PUT(Name)                                    \
    virtual HRESULT STDMETHODCALLTYPE get_##Name(long* value, long* flags) = 0; \
    virtual HRESULT STDMETHODCALLTYPE put_##Name(long value, long flags) = 0;
#define OSTREL_CAMERA_CONTROL_PROPERTY(Name) \
    OSTREL_CAMERA_CONTROL_GET_PUT(Name)      \
    virtual HRESULT STDMETHODCALLTYPE getRange_##Name(long* min, long* max, long* steppingDelta, long* def, \
                                                      long* capsFlags) = 0;

struct ICameraControl : public IUnknown {
    OSTREL_CAMERA_CONTROL_PROPERTY(Exposure)
    OSTREL_CAMERA_CONTROL_PROPERTY(Focus)
    OSTREL_CAMERA_CONTROL_PROPERTY(Iris)
    OSTREL_CAMERA_CONTROL_PROPERTY(Zoom)
    virtual HRESULT STDMETHODCALLTYPE get_FocalLengths(long* ocularFocalLength, long* objectiveFocalLengthMin,
                                                       long* objectiveFocalLengthMax) = 0;
    OSTREL_CAMERA_CONTROL_PROPERTY(Pan)
    OSTREL_CAMERA_CONTROL_PROPERTY(Tilt)
    virtual HRESULT STDMETHODCALLTYPE get_PanTilt(long* panValue, long* tiltValue, long* flags) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_PanTilt(long panValue, long tiltValue, long flags) = 0;
    OSTREL_CAMERA_CONTROL_PROPERTY(Roll)
    OSTREL_CAMERA_CONTROL_PROPERTY(ExposureRelative)
    OSTREL_CAMERA_CONTROL_PROPERTY(FocusRelative)
    OSTREL_CAMERA_CONTROL_PROPERTY(IrisRelative)
    OSTREL_CAMERA_CONTROL_PROPERTY(ZoomRelative)
    OSTREL_CAMERA_CONTROL_PROPERTY(PanRelative)
    OSTREL_CAMERA_CONTROL_PROPERTY(TiltRelative)
    virtual HRESULT STDMETHODCALLTYPE get_PanTiltRelative(long* panValue, long* tiltValue, long* flags) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_PanTiltRelative(long panValue, long tiltValue, long flags) = 0;
    OSTREL_CAMERA_CONTROL_PROPERTY(RollRelative)
    OSTREL_CAMERA_CONTROL_GET_PUT(ScanMode)
    OSTREL_CAMERA_CONTROL_GET_PUT(PrivacyMode)
};

#undef OSTREL_CAMERA_CONTROL_PROPERTY
#undef OSTREL_CAMERA_CONTROL_GET_PUT
