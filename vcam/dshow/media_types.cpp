/*
 * Turns a camera model into the stream descriptions DirectShow asks for, and maps a requested
 * media type back to one of them. capabilities() flattens the model's formats and frame sizes into
 * one list, and each position in that list is the capability index used elsewhere. mediaTypeOf()
 * and configCapsOf() describe one entry of that list. matchMediaType() searches the same list for
 * an entry whose subtype, compression code and size agree with a type. The frame interval travels
 * separately: a media type carries one interval, the config caps carry the model's whole range,
 * and a match picks the nearest offered interval.
 */
#include "media_types.h"

#include <uuids.h>

#include <algorithm>
#include <cstring>

namespace vcam::dshow {

namespace {

// Compressed codes whose samples are whole frames of varying size; they get VIDEOINFOHEADER2 and
// the temporal compression flag.
bool frameBased(uint32_t fourcc) { return fourcc == kH264 || fourcc == kH265; }
// Only NV12 and YUY2 have fixed-size samples; every other code, MJPG included, is marked as
// variable.
bool raw(uint32_t fourcc) { return fourcc == kNv12 || fourcc == kYuy2; }

// Any code other than NV12 and YUY2, compressed ones included, reports 24 bits.
WORD bitsPerPixel(uint32_t fourcc) {
    if (fourcc == kNv12) return 12;
    if (fourcc == kYuy2) return 16;
    return 24;
}

// A non-positive request picks the default. Otherwise the smallest distance wins and a tie keeps
// the earlier interval: with {333333, 666666} offered, a request of 500000 gives distances 166667
// and 166666, so 666666 is chosen.
uint32_t nearestInterval(const CameraModel& model, REFERENCE_TIME asked) {
    if (asked <= 0) return model.intervals.front();
    uint32_t best = model.intervals.front();
    uint64_t distance = UINT64_MAX;
    for (uint32_t candidate : model.intervals) {
        uint64_t d = uint64_t(std::llabs(int64_t(candidate) - int64_t(asked)));
        if (d < distance) distance = d, best = candidate;
    }
    return best;
}

}  // namespace

std::vector<Capability> capabilities(const CameraModel& model) {
    std::vector<Capability> out;
    unsigned formatIndex = 0;
    for (const auto& format : model.formats) {
        ++formatIndex;
        unsigned frameIndex = 0;
        // frameIndex starts again for each format, so two formats with three and two sizes give
        // (1,1) (1,2) (1,3) (2,1) (2,2).
        for (const auto& size : format.sizes) out.push_back({formatIndex, ++frameIndex, format.fourcc, size});
    }
    return out;
}

GUID subtypeOf(uint32_t fourcc) {
    // The four-character code becomes the GUID's first field, and the other fields are the fixed
    // tail.
    return {fourcc, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
}

ostrel::win::MediaType mediaTypeOf(const CameraModel& model, const Capability& c, uint32_t interval) {
    if (interval == 0) interval = model.intervals.front();
    const uint32_t frameBytes = maxVideoFrameSize(c.fourcc, c.size);
    ostrel::win::MediaType type;
    AM_MEDIA_TYPE& t = type.get();
    t.majortype = MEDIATYPE_Video;
    t.subtype = subtypeOf(c.fourcc);
    t.bFixedSizeSamples = raw(c.fourcc);
    t.bTemporalCompression = frameBased(c.fourcc);
    t.lSampleSize = frameBytes;
    BITMAPINFOHEADER* header = nullptr;
    if (frameBased(c.fourcc)) {
        auto* info = reinterpret_cast<VIDEOINFOHEADER2*>(type.allocFormat(sizeof(VIDEOINFOHEADER2)));
        if (!info) throw std::bad_alloc();
        t.formattype = FORMAT_VideoInfo2;
        // Bits per second for one full-size frame per interval, with the interval in 100-ns units:
        // 460800 bytes every 333333 gives 36864000000000 / 333333 = 110592110.
        info->dwBitRate = DWORD(uint64_t(frameBytes) * 8 * 10000000 / interval);
        info->AvgTimePerFrame = interval;
        info->dwPictAspectRatioX = c.size.width;
        info->dwPictAspectRatioY = c.size.height;
        header = &info->bmiHeader;
    } else {
        auto* info = reinterpret_cast<VIDEOINFOHEADER*>(type.allocFormat(sizeof(VIDEOINFOHEADER)));
        if (!info) throw std::bad_alloc();
        t.formattype = FORMAT_VideoInfo;
        info->dwBitRate = DWORD(uint64_t(frameBytes) * 8 * 10000000 / interval);
        info->AvgTimePerFrame = interval;
        header = &info->bmiHeader;
    }
    header->biSize = sizeof(BITMAPINFOHEADER);
    header->biWidth = c.size.width;
    header->biHeight = c.size.height;
    header->biPlanes = 1;
    header->biBitCount = bitsPerPixel(c.fourcc);
    header->biCompression = c.fourcc;
    header->biSizeImage = frameBytes;
    return type;
}

VIDEO_STREAM_CONFIG_CAPS configCapsOf(const CameraModel& model, const Capability& c) {
    VIDEO_STREAM_CONFIG_CAPS caps{};
    caps.guid = frameBased(c.fourcc) ? FORMAT_VideoInfo2 : FORMAT_VideoInfo;
    SIZE size{c.size.width, c.size.height};
    caps.InputSize = size;
    caps.MinCroppingSize = size;
    caps.MaxCroppingSize = size;
    caps.CropGranularityX = 1;
    caps.CropGranularityY = 1;
    caps.CropAlignX = 1;
    caps.CropAlignY = 1;
    caps.MinOutputSize = size;
    caps.MaxOutputSize = size;
    caps.OutputGranularityX = 1;
    caps.OutputGranularityY = 1;
    caps.MinFrameInterval = *std::min_element(model.intervals.begin(), model.intervals.end());
    caps.MaxFrameInterval = *std::max_element(model.intervals.begin(), model.intervals.end());
    const uint64_t bits = uint64_t(maxVideoFrameSize(c.fourcc, c.size)) * 8 * 10000000;
    // The longest interval gives the lowest rate. Both rates are clamped to LONG_MAX before the
    // cast to LONG.
    caps.MinBitsPerSecond = LONG(std::min<uint64_t>(bits / caps.MaxFrameInterval, LONG_MAX));
    caps.MaxBitsPerSecond = LONG(std::min<uint64_t>(bits / caps.MinFrameInterval, LONG_MAX));
    return caps;
}

std::optional<StreamChoice> matchMediaType(const CameraModel& model, const std::vector<Capability>& caps,
                                           const AM_MEDIA_TYPE& type) {
    if (type.majortype != MEDIATYPE_Video) return std::nullopt;
    const BITMAPINFOHEADER* header = ostrel::win::bitmapHeader(type);
    if (!header) return std::nullopt;
    for (std::size_t i = 0; i < caps.size(); ++i) {
        const Capability& c = caps[i];
        if (type.subtype != subtypeOf(c.fourcc) || header->biCompression != c.fourcc) continue;
        if (header->biWidth != c.size.width || std::labs(header->biHeight) != c.size.height) continue;
        // A bottom-up or top-down flag on compressed data means nothing; raw rows come top-down only.
        if (raw(c.fourcc) && header->biHeight < 0) continue;
        // The returned index is a position in caps, so caps must be the list that capabilities()
        // built for this model.
        return StreamChoice{i, nearestInterval(model, ostrel::win::averageTimePerFrame(type))};
    }
    return std::nullopt;
}

}  // namespace vcam::dshow
