// IOstrelRegion: the filter's own auto-exposure region (the one its blinking marker shows), for the
// region page, which moves the marker while the user drags without writing the camera on every
// mouse move. Private to ostrel.ax: not registered, not for applications.
//
// Edges are left, top, right, bottom in camera pixels, unmirrored. The filter answers it on the same
// object as IOstrel; a filter without it still works with the page, whose marker then follows only
// when the drag ends and the region is written.
#pragma once

#include <objbase.h>

// {6A1C3E52-9B0D-4F7A-8E21-5D3C7B90A4F1}
static const IID IID_IOstrelRegion = {0x6a1c3e52, 0x9b0d, 0x4f7a, {0x8e, 0x21, 0x5d, 0x3c, 0x7b, 0x90, 0xa4, 0xf1}};

struct IOstrelRegion : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE getRegion(LONG* left, LONG* top, LONG* right, LONG* bottom) = 0;
    // Sets the region the marker is drawn at; the camera is not written.
    virtual HRESULT STDMETHODCALLTYPE setRegion(LONG left, LONG top, LONG right, LONG bottom) = 0;
};
