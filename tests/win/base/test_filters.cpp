/*
 * Implements the type builder and the pins of the test source and sink. Both pins defer type
 * checks and type offers to their filter's TypeLists. The source's settings shape its buffers or
 * refuse them. The sink's settings let a test withhold an allocator and see which allocator was
 * notified.
 */
#include "test_filters.h"

#include <algorithm>

namespace ostrel::test {

// The bit depth is always 24 and biCompression is the subtype's Data1. The image size is width ×
// height × 3, so 32×16 gives 1536 bytes, also used as lSampleSize.
win::MediaType videoType(const GUID& subtype, LONG width, LONG height, REFERENCE_TIME frameTime) {
    win::MediaType type;
    type->majortype = MEDIATYPE_Video;
    type->subtype = subtype;
    type->formattype = FORMAT_VideoInfo;
    type->bFixedSizeSamples = TRUE;
    auto* info = reinterpret_cast<VIDEOINFOHEADER*>(type.allocFormat(sizeof(VIDEOINFOHEADER)));
    info->AvgTimePerFrame = frameTime;
    info->bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info->bmiHeader.biWidth = width;
    info->bmiHeader.biHeight = height;
    info->bmiHeader.biPlanes = 1;
    info->bmiHeader.biBitCount = 24;
    info->bmiHeader.biCompression = subtype.Data1;
    info->bmiHeader.biSizeImage = static_cast<DWORD>(width * height * 3);
    type->lSampleSize = info->bmiHeader.biSizeImage;
    return type;
}

bool TypeLists::accepts(const AM_MEDIA_TYPE& type) const {
    // Only the major type, a readable bitmap header and the subtype are checked. Other fields,
    // such as size and frame time, are ignored.
    return type.majortype == MEDIATYPE_Video && win::bitmapHeader(type) &&
           std::find(accepted.begin(), accepted.end(), type.subtype) != accepted.end();
}

HRESULT TestSource::Pin::CheckMediaType(const AM_MEDIA_TYPE& type) {
    return source_.types.accepts(type) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT TestSource::Pin::GetMediaType(int position, win::MediaType& type) {
    if (position < 0) return E_INVALIDARG;
    // Positions past the end of `offered` end the enumeration. assign's own result is returned for
    // valid positions.
    if (position >= static_cast<int>(source_.types.offered.size())) return VFW_S_NO_MORE_ITEMS;
    return type.assign(source_.types.offered[position].get());
}

HRESULT TestSource::Pin::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) {
    // A refusal fails before the allocator is touched.
    if (source_.refuseBuffers) return E_FAIL;
    // The larger of the downstream request and the source's own setting wins. With the defaults, a
    // request for 1 buffer of 8192 bytes becomes 2 buffers of 8192 bytes.
    request->cBuffers = std::max(request->cBuffers, source_.bufferCount);
    request->cbBuffer = std::max(request->cbBuffer, source_.bufferSize);
    ALLOCATOR_PROPERTIES actual{};
    const HRESULT result = allocator->SetProperties(request, &actual);
    if (FAILED(result)) return result;
    return actual.cbBuffer < request->cbBuffer ? E_FAIL : S_OK;
}

HRESULT TestSink::Pin::CheckMediaType(const AM_MEDIA_TYPE& type) {
    return sink_.types.accepts(type) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT TestSink::Pin::GetMediaType(int position, win::MediaType& type) {
    if (position < 0) return E_INVALIDARG;
    if (position >= static_cast<int>(sink_.types.offered.size())) return VFW_S_NO_MORE_ITEMS;
    return type.assign(sink_.types.offered[position].get());
}

HRESULT STDMETHODCALLTYPE TestSink::Pin::GetAllocator(IMemAllocator** allocator) {
    // Without an allocator of its own, the sink clears `*allocator` and returns
    // VFW_E_NO_ALLOCATOR, so the output pin must supply one.
    if (!sink_.bringsAllocator) {
        if (allocator) *allocator = nullptr;
        return VFW_E_NO_ALLOCATOR;
    }
    return BaseInputPin::GetAllocator(allocator);
}

HRESULT STDMETHODCALLTYPE TestSink::Pin::NotifyAllocator(IMemAllocator* allocator, BOOL readOnly) {
    // A reference to the chosen allocator is kept before the base sees it, so a test can compare
    // it with the allocator it expects.
    sink_.notified = win::ComPtr<IMemAllocator>::retain(allocator);
    return BaseInputPin::NotifyAllocator(allocator, readOnly);
}

}  // namespace ostrel::test
