// Small filters built on the base layer for its own tests: a source whose output pin offers a list of
// types, and a sink whose input pin offers and accepts lists of its own.
#pragma once

#include <dshow.h>

#include <memory>
#include <vector>

#include "base/base_filter.h"
#include "base/pins.h"

namespace ostrel::test {

// {0C9A7E10-5B3F-4C62-8D14-7A2B9E3C4D50}
inline const CLSID CLSID_TestSource = {0x0c9a7e10, 0x5b3f, 0x4c62, {0x8d, 0x14, 0x7a, 0x2b, 0x9e, 0x3c, 0x4d, 0x50}};
inline const CLSID CLSID_TestSink = {0x0c9a7e11, 0x5b3f, 0x4c62, {0x8d, 0x14, 0x7a, 0x2b, 0x9e, 0x3c, 0x4d, 0x50}};

// A video type with a VIDEOINFOHEADER of the given subtype and size.
win::MediaType videoType(const GUID& subtype, LONG width, LONG height, REFERENCE_TIME frameTime = 333333);

template <typename Filter>
win::ComPtr<IBaseFilter> asFilter(Filter* filter) {
    return win::createObject<IBaseFilter>(filter, IID_IBaseFilter);
}

// Accepts the types of `accepted` (by subtype); offers `offered` in order.
struct TypeLists {
    std::vector<win::MediaType> offered;
    std::vector<GUID> accepted;
    bool accepts(const AM_MEDIA_TYPE& type) const;
};

class TestSource : public win::BaseFilter {
public:
    class Pin : public win::BaseOutputPin {
    public:
        Pin(TestSource& filter) noexcept : BaseOutputPin(filter, L"Out"), source_(filter) {}
        HRESULT CheckMediaType(const AM_MEDIA_TYPE& type) override;
        HRESULT GetMediaType(int position, win::MediaType& type) override;
        HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override;

    private:
        TestSource& source_;
    };

    explicit TestSource(TypeLists types) : BaseFilter(L"TestSource", nullptr, CLSID_TestSource), types(std::move(types)), pin(*this) {}
    int GetPinCount() override { return 1; }
    win::BasePin* GetPin(int index) override { return index == 0 ? &pin : nullptr; }

    TypeLists types;
    long bufferCount = 2;
    long bufferSize = 4096;
    bool refuseBuffers = false;
    Pin pin;
};

class TestSink : public win::BaseFilter {
public:
    class Pin : public win::BaseInputPin {
    public:
        Pin(TestSink& filter) noexcept : BaseInputPin(filter, L"In"), sink_(filter) {}
        HRESULT CheckMediaType(const AM_MEDIA_TYPE& type) override;
        HRESULT GetMediaType(int position, win::MediaType& type) override;
        HRESULT STDMETHODCALLTYPE GetAllocator(IMemAllocator** allocator) override;
        HRESULT STDMETHODCALLTYPE NotifyAllocator(IMemAllocator* allocator, BOOL readOnly) override;

    private:
        TestSink& sink_;
    };

    explicit TestSink(TypeLists types) : BaseFilter(L"TestSink", nullptr, CLSID_TestSink), types(std::move(types)), pin(*this) {}
    int GetPinCount() override { return 1; }
    win::BasePin* GetPin(int index) override { return index == 0 ? &pin : nullptr; }

    TypeLists types;
    bool bringsAllocator = true;
    win::ComPtr<IMemAllocator> notified;
    Pin pin;
};

}  // namespace ostrel::test
