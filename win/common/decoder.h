// CDecoder: the Windows face of the one frame decoder (core/frame_decoder.h). One object per capture
// graph, made once the media type is agreed; it turns each payload into bottom-up 24-bit BGR rows.
// Decode is called from one streaming thread at a time; the object does no locking of its own.
#pragma once

#include <windows.h>

#include <memory>

namespace ostrel {
class FrameDecoder;
}

namespace ostrel::win {

class CDecoder {
public:
    // fourcc is biCompression of the media type: "MJPG", "H264", "H265" and "NV12" decode; any other
    // code makes an object whose every Decode of a payload fails. The decoding thread count follows
    // the processors GetSystemInfo reports.
    CDecoder(DWORD fourcc, LONG width, LONG height);
    // The same with the processor count given, so the thread rule can be exercised on any machine.
    CDecoder(DWORD fourcc, LONG width, LONG height, int processors);
    ~CDecoder();
    CDecoder(const CDecoder&) = delete;
    CDecoder& operator=(const CDecoder&) = delete;

    // S_OK: a width x height picture was written into destination, bottom row first, rows
    // (width * 3 + 3) & ~3 bytes apart; destination holds at least that many bytes per row times the
    // height. S_FALSE: no picture this time (an empty payload, a decoder still filling its pipeline, a
    // damaged payload, a picture of another size, a short NV12 payload); destination unspecified.
    // E_FAIL: the format cannot be decoded, or destination is null.
    HRESULT Decode(const BYTE* payload, LONG length, BYTE* destination);

    // Row stride of the output, the frame layout's stride for 24 bits.
    static std::size_t Stride(LONG width);

private:
    LONG width_;
    std::unique_ptr<FrameDecoder> decoder_;
};

// The processors the decoding thread rule counts.
int processorCount();

}  // namespace ostrel::win
