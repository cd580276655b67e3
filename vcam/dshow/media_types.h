// The camera's streams as DirectShow sees them: one capability per format and frame size, in the
// model's order, with its media type (VIDEOINFOHEADER for MJPG, NV12 and YUY2, VIDEOINFOHEADER2 for the
// frame-based H.264 and H.265, as UVC drivers describe them) and its VIDEO_STREAM_CONFIG_CAPS.
#pragma once

#include <windows.h>
#include <strmif.h>

#include <optional>
#include <vector>

#include "base/media_type.h"
#include "camera_model.h"

namespace vcam::dshow {

struct Capability {
    unsigned formatIndex = 0;  // 1-based, as the descriptors and the commit block number them
    unsigned frameIndex = 0;
    uint32_t fourcc = 0;
    FrameSize size;
};

std::vector<Capability> capabilities(const CameraModel& model);

// The subtype GUID of a four-character code: the code followed by -0000-0010-8000-00AA00389B71.
GUID subtypeOf(uint32_t fourcc);

// interval 0: the model's default (its first frame interval).
ostrel::win::MediaType mediaTypeOf(const CameraModel& model, const Capability& capability, uint32_t interval = 0);
VIDEO_STREAM_CONFIG_CAPS configCapsOf(const CameraModel& model, const Capability& capability);

struct StreamChoice {
    std::size_t capability = 0;  // index into capabilities()
    uint32_t interval = 0;       // the offered interval nearest to what the type asks (default for none)
};
// What a media type asks of the camera; nullopt when the camera offers no such stream.
std::optional<StreamChoice> matchMediaType(const CameraModel& model, const std::vector<Capability>& capabilities,
                                           const AM_MEDIA_TYPE& type);

}  // namespace vcam::dshow
