/*
 * A DirectShow renderer filter that accepts video in four compressions. It hands each sample, on
 * the upstream streaming thread, to one callback that the control side can set or replace at any
 * time. createRender builds it for COM and allows aggregation only through IUnknown.
 */
#include "common/render.h"

#include <dshow.h>
#include <uuids.h>

#include <mutex>
#include <new>

#include "base/media_type.h"
#include "base/renderer.h"
#include "common/capture_rules.h"

namespace ostrel::win {

HRESULT checkReceiverMediaType(const AM_MEDIA_TYPE& type) noexcept {
    if (type.majortype != MEDIATYPE_Video || !type.pbFormat) return E_INVALIDARG;
    const BITMAPINFOHEADER* header = bitmapHeader(type);
    // A negative height, as in a top-down bitmap, is refused, as are a zero size and a missing
    // bitmap header.
    if (!header || header->biWidth <= 0 || header->biHeight <= 0) return E_INVALIDARG;
    switch (header->biCompression) {
        case kMjpg:
        case kH264:
        case kH265:
        case kNv12: return S_OK;
        default: return E_INVALIDARG;
    }
}

namespace {

class CRender final : public BaseRenderer, public IAMFilterMiscFlags, public IRender {
public:
    explicit CRender(IUnknown* outer) noexcept : BaseRenderer(L"CRender", outer, CLSID_Render) {}
    OSTREL_COM_DELEGATE_IUNKNOWN

    HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID iid, void** out) override {
        // This object answers both extra interfaces itself; any other request falls to the base
        // renderer.
        if (iid == IID_IAMFilterMiscFlags) return getInterface(static_cast<IAMFilterMiscFlags*>(this), out);
        if (iid == IID_IRender) return getInterface(static_cast<IRender*>(this), out);
        return BaseRenderer::NonDelegatingQueryInterface(iid, out);
    }

    ULONG STDMETHODCALLTYPE GetMiscFlags() override { return AM_FILTER_MISC_FLAGS_IS_RENDERER; }

    HRESULT STDMETHODCALLTYPE SetCallback(SampleCallback callback, void* context) override {
        std::lock_guard lock(callbackLock_);
        callback_ = callback;
        context_ = context;
        return S_OK;
    }

    HRESULT CheckMediaType(const AM_MEDIA_TYPE& type) override { return checkReceiverMediaType(type); }

    // On the upstream streaming thread, at the sample's time.
    HRESULT DoRenderSample(IMediaSample* sample) override {
        SampleCallback callback;
        void* context;
        {
            std::lock_guard lock(callbackLock_);
            // Callback and context are copied together, so a sample never pairs one with the
            // other's replacement. The call is made outside the lock, so a callback that calls
            // SetCallback does not wait on itself.
            callback = callback_;
            context = context_;
        }
        if (callback) callback(sample, context);
        // Returns S_OK even when no callback is set, so samples are still taken and simply
        // discarded.
        return S_OK;
    }

private:
    std::mutex callbackLock_;  // guards callback_ and context_ (set on the control thread, read per sample)
    SampleCallback callback_ = nullptr;
    void* context_ = nullptr;
};

}  // namespace

ComObject* createRenderObject(IUnknown* outer, HRESULT* result) {
    auto* render = new (std::nothrow) CRender(outer);
    if (result) *result = render ? S_OK : E_OUTOFMEMORY;
    return render;
}

HRESULT createRender(IUnknown* outer, REFIID iid, void** out) noexcept {
    if (!out) return E_POINTER;
    *out = nullptr;
    // Under the COM aggregation rule, an outer object may only ask for IUnknown.
    if (outer && iid != IID_IUnknown) return CLASS_E_NOAGGREGATION;
    HRESULT hr = S_OK;
    ComObject* object = createRenderObject(outer, &hr);
    if (!object) return hr;
    return createObject(object, iid, out);
}

}  // namespace ostrel::win
