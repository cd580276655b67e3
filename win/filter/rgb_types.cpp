/*
 * Builds, checks and rewrites DirectShow media types for uncompressed 24-bit RGB video, and fills
 * stream capabilities for one fixed picture size. Sample sizes come from rgb24ImageSize, whose
 * rows are padded to four bytes. Both makeRgb24Type and rewriteAsRgb24 take their sample size and
 * bit rate from that one size, so the two agree. checkRgb24Type accepts a VIDEOINFOHEADER or
 * VIDEOINFOHEADER2 format. makeRgb24Type sets FORMAT_VideoInfo, while rewriteAsRgb24 keeps the
 * type's existing format type and block.
 */
#include "filter/rgb_types.h"

#include <uuids.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace ostrel::filter {

namespace {

// REFERENCE_TIME counts 100-nanosecond units, so 10,000,000 divided by the interval gives whole
// frames per second, truncated. For example, 333,333 gives 30, and a 640x480 picture (921,600
// bytes) then gives 221,184,000 bits per second.
std::uint32_t bitRate(std::uint32_t imageSize, REFERENCE_TIME averageTimePerFrame) {
    // A type without a frame interval has no rate to speak of (and nothing to divide by).
    if (averageTimePerFrame <= 0) return 0;
    return static_cast<std::uint32_t>(imageSize * (10'000'000 / averageTimePerFrame) * 8);
}

}  // namespace

std::uint32_t rgb24ImageSize(std::int32_t width, std::int32_t height) {
    // Each row is rounded up to a multiple of four bytes: width 3 is 72 bits, (72 + 31) / 32 = 3
    // words, so 12 bytes. A negative width or height counts by its magnitude.
    const std::uint64_t stride = ((24ull * static_cast<std::uint32_t>(std::abs(width)) + 31) / 32) * 4;
    return static_cast<std::uint32_t>(stride * static_cast<std::uint32_t>(std::abs(height)));
}

// Any mismatch gives E_INVALIDARG, and the format block must be present before the bitmap header
// is looked for.
HRESULT checkRgb24Type(const AM_MEDIA_TYPE& type) noexcept {
    if (type.majortype != MEDIATYPE_Video || type.subtype != MEDIASUBTYPE_RGB24) return E_INVALIDARG;
    if (type.formattype != FORMAT_VideoInfo && type.formattype != FORMAT_VideoInfo2) return E_INVALIDARG;
    if (!type.bFixedSizeSamples || !type.pbFormat) return E_INVALIDARG;
    const BITMAPINFOHEADER* header = win::bitmapHeader(type);
    if (!header || header->biCompression != BI_RGB || header->biBitCount != 24) return E_INVALIDARG;
    return S_OK;
}

HRESULT makeRgb24Type(std::int32_t width, std::int32_t height, REFERENCE_TIME averageTimePerFrame,
                      win::MediaType& type) noexcept {
    // Clearing first means nothing from the type's earlier format survives into the new one.
    type.clear();
    auto* info = reinterpret_cast<VIDEOINFOHEADER*>(type.allocFormat(sizeof(VIDEOINFOHEADER)));
    if (!info) return E_OUTOFMEMORY;
    const std::uint32_t imageSize = rgb24ImageSize(width, height);
    info->AvgTimePerFrame = averageTimePerFrame;
    info->dwBitRate = bitRate(imageSize, averageTimePerFrame);
    info->bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info->bmiHeader.biWidth = width;
    // The height is stored positive, which makes a bottom-up bitmap whatever sign the caller
    // passed.
    info->bmiHeader.biHeight = std::abs(height);
    info->bmiHeader.biPlanes = 1;
    info->bmiHeader.biBitCount = 24;
    info->bmiHeader.biCompression = BI_RGB;
    info->bmiHeader.biSizeImage = imageSize;
    AM_MEDIA_TYPE& t = type.get();
    t.majortype = MEDIATYPE_Video;
    t.subtype = MEDIASUBTYPE_RGB24;
    t.formattype = FORMAT_VideoInfo;
    t.bFixedSizeSamples = TRUE;
    t.bTemporalCompression = FALSE;
    t.lSampleSize = imageSize;
    return S_OK;
}

HRESULT rewriteAsRgb24(win::MediaType& type) noexcept {
    AM_MEDIA_TYPE& t = type.get();
    BITMAPINFOHEADER* header = type.bitmapHeader();
    if (t.majortype != MEDIATYPE_Video || !header) return E_FAIL;
    header->biBitCount = 24;
    header->biCompression = BI_RGB;
    // The size is recomputed from the header's own dimensions, replacing whatever size the earlier
    // subtype had.
    header->biSizeImage = rgb24ImageSize(header->biWidth, header->biHeight);
    t.subtype = MEDIASUBTYPE_RGB24;
    t.bFixedSizeSamples = TRUE;
    t.bTemporalCompression = FALSE;
    t.lSampleSize = header->biSizeImage;
    if (t.formattype == FORMAT_VideoInfo) {
        auto* info = reinterpret_cast<VIDEOINFOHEADER*>(t.pbFormat);
        // In DirectShow, empty source and target rectangles mean the whole picture.
        info->rcSource = info->rcTarget = RECT{};
        // A zero interval leaves the existing bit rate untouched.
        if (info->AvgTimePerFrame) info->dwBitRate = bitRate(header->biSizeImage, info->AvgTimePerFrame);
    } else {
        auto* info = reinterpret_cast<VIDEOINFOHEADER2*>(t.pbFormat);
        info->rcSource = info->rcTarget = RECT{};
        if (info->AvgTimePerFrame) info->dwBitRate = bitRate(header->biSizeImage, info->AvgTimePerFrame);
    }
    return S_OK;
}

void fillStreamCaps(const AM_MEDIA_TYPE& type, std::int32_t width, std::int32_t height,
                    VIDEO_STREAM_CONFIG_CAPS& caps) noexcept {
    std::memset(&caps, 0, sizeof caps);
    caps.guid = type.formattype;
    caps.VideoStandard = 0;
    // Input, cropping and output sizes are all the one given size, so no cropping or scaling range
    // is offered.
    caps.InputSize = caps.MinCroppingSize = caps.MaxCroppingSize = caps.MinOutputSize = SIZE{width, height};
    caps.MinFrameInterval = 1;
    caps.MaxFrameInterval = 30;
    // Large pictures exceed a LONG at 200 bits per byte: such a rate is reported as the largest LONG.
    const auto bits = [&](std::int64_t factor) {
        // For example, a 12,000,000-byte sample times 200 is 2,400,000,000, which is clamped to
        // 2,147,483,647.
        return static_cast<LONG>(std::min<std::int64_t>(std::int64_t{type.lSampleSize} * factor, 0x7fffffff));
    };
    caps.MinBitsPerSecond = bits(8);
    caps.MaxBitsPerSecond = bits(200);
}

}  // namespace ostrel::filter
