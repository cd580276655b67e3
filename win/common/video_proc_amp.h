// IVideoProcAmp, the camera driver's optional video-processing interface (mingw-w64 ships no vidcap.h):
// declared here from its published contract. Each property has a get, put and getRange method, in
// this slot order; the white-balance component carries two values.
#pragma once

#include <objbase.h>

inline constexpr IID IID_IVideoProcAmp = {0x4050560e, 0x42a7, 0x413a, {0x85, 0xc2, 0x09, 0x26, 0x9a, 0x2d, 0x0f, 0x44}};

#define OSTREL_VIDEO_PROC_AMP_PROPERTY(Name)                                                              \
    virtual HRESULT STDMETHODCALLTYPE get_##Name(long* value, long* flags) = 0;                           \
    virtual HRESULT STDMETHODCALLTYPE put_##Name(long value, long flags) = 0;                             \
    virtual HRESULT STDMETHODCALLTYPE getRange_##Name(long* min, long* max, long* steppingDelta, long* def, \
                                                      long* capsFlags) = 0;

struct IVideoProcAmp : public IUnknown {
    OSTREL_VIDEO_PROC_AMP_PROPERTY(BacklightCompensation)
    OSTREL_VIDEO_PROC_AMP_PROPERTY(Brightness)
    OSTREL_VIDEO_PROC_AMP_PROPERTY(ColorEnable)
    OSTREL_VIDEO_PROC_AMP_PROPERTY(Contrast)
    OSTREL_VIDEO_PROC_AMP_PROPERTY(Gamma)
    OSTREL_VIDEO_PROC_AMP_PROPERTY(Saturation)
    OSTREL_VIDEO_PROC_AMP_PROPERTY(Sharpness)
    OSTREL_VIDEO_PROC_AMP_PROPERTY(WhiteBalance)
    OSTREL_VIDEO_PROC_AMP_PROPERTY(Gain)
    OSTREL_VIDEO_PROC_AMP_PROPERTY(Hue)
    OSTREL_VIDEO_PROC_AMP_PROPERTY(DigitalMultiplier)
    OSTREL_VIDEO_PROC_AMP_PROPERTY(PowerlineFrequency)
    virtual HRESULT STDMETHODCALLTYPE get_WhiteBalanceComponent(long* value1, long* value2, long* flags) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_WhiteBalanceComponent(long value1, long value2, long flags) = 0;
    virtual HRESULT STDMETHODCALLTYPE getRange_WhiteBalanceComponent(long* min, long* max, long* steppingDelta,
                                                                    long* def, long* capsFlags) = 0;
};

#undef OSTREL_VIDEO_PROC_AMP_PROPERTY
