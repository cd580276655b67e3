#include "common/decoder.h"

#include <span>

#include "core/frame_decoder.h"
#include "core/frame_layout.h"

namespace ostrel::win {

int processorCount() {
    SYSTEM_INFO info{};
    GetSystemInfo(&info);
    return static_cast<int>(info.dwNumberOfProcessors);
}

CDecoder::CDecoder(DWORD fourcc, LONG width, LONG height) : CDecoder(fourcc, width, height, processorCount()) {}

CDecoder::CDecoder(DWORD fourcc, LONG width, LONG height, int processors)
    : width_(width),
      // The Windows deliverables always produce pixel format 0, 24-bit BGR.
      decoder_(std::make_unique<FrameDecoder>(DecoderConfig{fourcc, width, height, 0, processors})) {}

CDecoder::~CDecoder() = default;

std::size_t CDecoder::Stride(LONG width) {
    return width > 0 ? frameStride(static_cast<std::uint32_t>(width), bitsPerPixel(0)) : 0;
}

HRESULT CDecoder::Decode(const BYTE* payload, LONG length, BYTE* destination) {
    // An empty sample is "no picture" even for a format that cannot be decoded; the checks keep that order.
    if (!payload || length < 1) return S_FALSE;
    if (!decoder_->canConvert() || !destination) return E_FAIL;
    switch (decoder_->convert(std::span(payload, static_cast<std::size_t>(length)), destination, Stride(width_))) {
        case DecodeStatus::picture: return S_OK;
        case DecodeStatus::noPicture: return S_FALSE;
        case DecodeStatus::unsupported:
        case DecodeStatus::failed: break;
    }
    return E_FAIL;
}

}  // namespace ostrel::win
