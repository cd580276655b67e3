// One bound virtual camera as its filter sees it: the camera model answering the class requests a
// Windows camera driver would send for each interface call, the camera's request trace, and whether
// the camera is still plugged. Shared by the filter, its pin and its control objects.
#pragma once

#include <windows.h>

#include <memory>
#include <mutex>
#include <optional>

#include "camera.h"
#include "camera_options.h"
#include "request_trace.h"

namespace vcam::dshow {

// A driver's answer for a control the camera lacks.
inline constexpr HRESULT kPropertyUnsupported = HRESULT(0x80070490);  // E_PROP_ID_UNSUPPORTED
// What every call gives once the camera is gone.
inline constexpr HRESULT kDeviceGone = HRESULT(0x8007048F);  // ERROR_DEVICE_NOT_CONNECTED

struct ControlRange {
    long min = 0, max = 0, step = 0, def = 0;
};

class CameraDevice {
public:
    // The camera plugged as `number`, from its registry record. Throws when it is not plugged or its
    // spec no longer parses.
    static std::shared_ptr<CameraDevice> bind(unsigned number);
    CameraDevice(unsigned number, DshowCamera camera, std::shared_ptr<RequestTrace> trace);

    unsigned number() const { return number_; }
    const DshowCamera& camera() const { return camera_; }
    const CameraModel& model() const { return camera_.model; }
    // Asks the registry (a few microseconds); once false it stays false.
    bool plugged();

    // One class request per call, as the driver sends them: GET_CUR, SET_CUR, and for a range
    // GET_MIN, GET_MAX, GET_RES, GET_DEF (stopping at the first that fails).
    HRESULT get(Entity entity, uint8_t selector, long& value);
    HRESULT set(Entity entity, uint8_t selector, long value);
    HRESULT range(Entity entity, uint8_t selector, ControlRange& range);

    // Probe and commit of the stream the pin is about to send (formatIndex, frameIndex 1-based).
    HRESULT commit(unsigned formatIndex, unsigned frameIndex, uint32_t interval);

    // Current values for tests that look inside the camera.
    int32_t reg(uint16_t number);

private:
    HRESULT request(uint8_t request, Entity entity, uint8_t selector, long* value);

    unsigned number_;
    DshowCamera camera_;
    std::shared_ptr<RequestTrace> trace_;
    std::mutex lock_;  // guards camera_ requests (the model serialises nothing) and gone_
    Camera device_;
    bool gone_ = false;
};

}  // namespace vcam::dshow
