// A file sink whose input pin also answers IStream, as the AVI mux of Wine 8 requires of the filter after
// it (it writes its file through the downstream pin's IStream; Wine's own File Writer has none, so the
// mux refuses to run in front of it). Samples that arrive through IMemInputPin are written at the byte
// offset their start time carries, as a mux's stream samples are.
#pragma once

#include <dshow.h>

#include <string>

#include "base/base_filter.h"
#include "base/handles.h"
#include "base/pins.h"

namespace ostrel::test {

// {6F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F9}
inline const CLSID CLSID_StreamFileSink = {0x6f1e2d3c, 0x4b5a, 0x4978, {0x86, 0x95, 0xa4, 0xb3, 0xc2, 0xd1, 0xe0, 0xf9}};

class StreamFileSink : public win::BaseFilter {
public:
    class Pin : public win::BaseInputPin, public IStream {
    public:
        explicit Pin(StreamFileSink& filter) noexcept : BaseInputPin(filter, L"In"), sink_(filter) {}
        OSTREL_PIN_IUNKNOWN
        HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID iid, void** out) override;
        HRESULT CheckMediaType(const AM_MEDIA_TYPE& type) override;
        HRESULT STDMETHODCALLTYPE Receive(IMediaSample* sample) override;
        // Byte-aligned buffers: the mux asks no alignment of its own.
        HRESULT STDMETHODCALLTYPE GetAllocatorRequirements(ALLOCATOR_PROPERTIES* properties) override;

        // IStream: the file written at a position of the writer's choosing.
        HRESULT STDMETHODCALLTYPE Read(void*, ULONG, ULONG*) override { return E_NOTIMPL; }
        HRESULT STDMETHODCALLTYPE Write(const void* data, ULONG size, ULONG* written) override;
        HRESULT STDMETHODCALLTYPE Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* position) override;
        HRESULT STDMETHODCALLTYPE SetSize(ULARGE_INTEGER) override { return S_OK; }
        HRESULT STDMETHODCALLTYPE CopyTo(IStream*, ULARGE_INTEGER, ULARGE_INTEGER*, ULARGE_INTEGER*) override {
            return E_NOTIMPL;
        }
        HRESULT STDMETHODCALLTYPE Commit(DWORD) override { return S_OK; }
        HRESULT STDMETHODCALLTYPE Revert() override { return E_NOTIMPL; }
        HRESULT STDMETHODCALLTYPE LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
        HRESULT STDMETHODCALLTYPE UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
        HRESULT STDMETHODCALLTYPE Stat(STATSTG* stat, DWORD) override;
        HRESULT STDMETHODCALLTYPE Clone(IStream**) override { return E_NOTIMPL; }

    private:
        StreamFileSink& sink_;
    };

    explicit StreamFileSink(const std::wstring& path);
    int GetPinCount() override { return 1; }
    win::BasePin* GetPin(int index) override { return index == 0 ? &pin_ : nullptr; }
    // Closes the file (after the graph stopped), so it can be read.
    void close() { file_.reset(); }

private:
    win::UniqueFileHandle file_;
    Pin pin_;
};

}  // namespace ostrel::test
