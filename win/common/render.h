// CRender: the frame receiver at the end of the private capture graph. It accepts the camera's stream
// as it comes off the capture pin (MJPG, H264, H265 or NV12, bottom-up sizes only) and hands every
// sample, at its render time, to the host's callback on the graph's streaming thread.
#pragma once

#include <strmif.h>

namespace ostrel::win {

// {E17E6FE0-8E6F-4359-86E4-983773B0645D}
inline constexpr CLSID CLSID_Render = {0xe17e6fe0, 0x8e6f, 0x4359, {0x86, 0xe4, 0x98, 0x37, 0x73, 0xb0, 0x64, 0x5d}};
// {AD45BE0D-61A9-4D2B-88D5-5F2B8138F3B9}
inline constexpr IID IID_IRender = {0xad45be0d, 0x61a9, 0x4d2b, {0x88, 0xd5, 0x5f, 0x2b, 0x81, 0x38, 0xf3, 0xb9}};

// Called on the graph's streaming thread for each sample; the sample is valid for the call only
// (AddRef it to keep it).
using SampleCallback = void (*)(IMediaSample* sample, void* context);

struct IRender : public IUnknown {
    // Stores both; S_OK. Samples that arrive before a callback is set are consumed without effect.
    virtual HRESULT STDMETHODCALLTYPE SetCallback(SampleCallback callback, void* context) = 0;
};

// S_OK for video with a VIDEOINFOHEADER or VIDEOINFOHEADER2 block of a positive width and height in
// one of the four decodable codes; E_INVALIDARG for anything else (YUY2, top-down pictures, …).
HRESULT checkReceiverMediaType(const AM_MEDIA_TYPE& type) noexcept;

class ComObject;
// The class table's creation function of the frame receiver.
ComObject* createRenderObject(IUnknown* outer, HRESULT* result);
// A new frame receiver without a class factory: `outer` for aggregation, the interface `iid` in `out`.
HRESULT createRender(IUnknown* outer, REFIID iid, void** out) noexcept;

}  // namespace ostrel::win
