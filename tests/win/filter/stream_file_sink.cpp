/*
 * Writes a stream's bytes to a file through the input pin, either as IStream calls or as media
 * samples placed at their start time. The constructor opens the file, and the pin writes through
 * that handle by way of sink_. Receive turns a sample into one Seek and one Write, so both paths
 * share a single file pointer. close() must only run after the graph stops, since every write uses
 * the handle.
 */
#include "stream_file_sink.h"

#include <uuids.h>

namespace ostrel::test {

// CREATE_ALWAYS empties any existing file at the path. FILE_SHARE_READ lets the test open the file
// while it is still held.
StreamFileSink::StreamFileSink(const std::wstring& path)
    : BaseFilter(L"StreamFileSink", nullptr, CLSID_StreamFileSink),
      file_(CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                        nullptr)),
      pin_(*this) {}

HRESULT STDMETHODCALLTYPE StreamFileSink::Pin::NonDelegatingQueryInterface(REFIID iid, void** out) {
    // IStream is answered by the pin itself, so a downstream query on the pin sees both the pin
    // and the stream.
    if (iid == IID_IStream) return win::getInterface(static_cast<IStream*>(this), out);
    return BaseInputPin::NonDelegatingQueryInterface(iid, out);
}

HRESULT StreamFileSink::Pin::CheckMediaType(const AM_MEDIA_TYPE& type) {
    // Only the major type is checked. A Stream type with any subtype or format is accepted.
    return type.majortype == MEDIATYPE_Stream ? S_OK : S_FALSE;
}

// Four buffers of 1 MiB (1 << 20 bytes) each. The other allocator fields stay zero.
HRESULT STDMETHODCALLTYPE StreamFileSink::Pin::GetAllocatorRequirements(ALLOCATOR_PROPERTIES* properties) {
    if (!properties) return E_POINTER;
    *properties = {};
    properties->cBuffers = 4;
    properties->cbBuffer = 1 << 20;
    properties->cbAlign = 1;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE StreamFileSink::Pin::Receive(IMediaSample* sample) {
    // The base pin's checks run first, and any result other than S_OK is passed back untouched, so
    // a refused sample writes nothing.
    const HRESULT hr = BaseInputPin::Receive(sample);
    if (hr != S_OK) return hr;
    BYTE* data = nullptr;
    REFERENCE_TIME start = 0, stop = 0;
    if (FAILED(sample->GetPointer(&data))) return E_FAIL;
    // A sample's start time is taken as a byte offset. A sample with no time is appended at the
    // current file position.
    if (SUCCEEDED(sample->GetTime(&start, &stop))) {
        LARGE_INTEGER at;
        at.QuadPart = start;
        if (FAILED(Seek(at, STREAM_SEEK_SET, nullptr))) return E_FAIL;
    }
    return Write(data, static_cast<ULONG>(sample->GetActualDataLength()), nullptr);
}

// A short write still returns S_OK, and the count actually written goes back through written.
HRESULT STDMETHODCALLTYPE StreamFileSink::Pin::Write(const void* data, ULONG size, ULONG* written) {
    DWORD done = 0;
    if (!WriteFile(sink_.file_.get(), data, size, &done, nullptr)) return STG_E_WRITEFAULT;
    if (written) *written = done;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE StreamFileSink::Pin::Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* position) {
    LARGE_INTEGER now{};
    // origin is handed over unchanged, which works because STREAM_SEEK_SET, CUR and END have the
    // same values as FILE_BEGIN, CURRENT and END.
    if (!SetFilePointerEx(sink_.file_.get(), move, &now, origin)) return STG_E_SEEKERROR;
    if (position) position->QuadPart = static_cast<ULONGLONG>(now.QuadPart);
    return S_OK;
}

// Only the type and the size are filled in. If GetFileSizeEx fails, the size reads as 0.
HRESULT STDMETHODCALLTYPE StreamFileSink::Pin::Stat(STATSTG* stat, DWORD) {
    if (!stat) return E_POINTER;
    *stat = {};
    LARGE_INTEGER size{};
    GetFileSizeEx(sink_.file_.get(), &size);
    stat->type = STGTY_STREAM;
    stat->cbSize.QuadPart = static_cast<ULONGLONG>(size.QuadPart);
    return S_OK;
}

}  // namespace ostrel::test
