// IEnumPins over a filter's pins and IEnumMediaTypes over a pin's GetMediaType list. Both hold a
// reference to the filter, read the list live and compare its version (BaseFilter::pinVersion,
// BasePin::typesVersion): after a change Next, Skip and Clone answer VFW_E_ENUM_OUT_OF_SYNC until
// Reset. Filters and pins make them in EnumPins / EnumMediaTypes; nothing needs to derive from them.
#pragma once

#include <dshow.h>

#include "base/com_object.h"

namespace ostrel::win {

class BaseFilter;
class BasePin;

class PinEnumerator : public ComObject, public IEnumPins {
public:
    explicit PinEnumerator(BaseFilter& filter, ULONG position = 0) noexcept;
    OSTREL_COM_DELEGATE_IUNKNOWN
    HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID iid, void** out) override;

    HRESULT STDMETHODCALLTYPE Next(ULONG count, IPin** pins, ULONG* fetched) override;
    HRESULT STDMETHODCALLTYPE Skip(ULONG count) override;
    HRESULT STDMETHODCALLTYPE Reset() override;
    HRESULT STDMETHODCALLTYPE Clone(IEnumPins** clone) override;

private:
    BaseFilter& filter_;
    ComPtr<IUnknown> keepAlive_;
    ULONG position_;
    int version_;
};

class MediaTypeEnumerator : public ComObject, public IEnumMediaTypes {
public:
    explicit MediaTypeEnumerator(BasePin& pin, ULONG position = 0) noexcept;
    OSTREL_COM_DELEGATE_IUNKNOWN
    HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID iid, void** out) override;

    HRESULT STDMETHODCALLTYPE Next(ULONG count, AM_MEDIA_TYPE** types, ULONG* fetched) override;
    HRESULT STDMETHODCALLTYPE Skip(ULONG count) override;
    HRESULT STDMETHODCALLTYPE Reset() override;
    HRESULT STDMETHODCALLTYPE Clone(IEnumMediaTypes** clone) override;

private:
    BasePin& pin_;
    ComPtr<IPin> keepAlive_;
    ULONG position_;
    int version_;
};

}  // namespace ostrel::win
