// The requests a camera route needs, apart from how they reach the camera, so the routing and the
// register tunnel can be exercised without USB.
#pragma once

#include <cstdint>
#include <span>

#include "control_ids.h"
#include "result.h"

namespace ostrel {

// UVC class request codes.
enum class Request : std::uint8_t { setCur = 0x01, getCur = 0x81, getMin = 0x82, getMax = 0x83, getDef = 0x87 };

class ControlChannel {
public:
    virtual ~ControlChannel() = default;
    // One class request of data.size() bytes to a unit; reads fill data, SET_CUR sends it. A transfer that
    // moves fewer bytes than asked fails with E_FAIL; USB errors come back mapped. unitIndex picks among
    // several processing units.
    virtual Result request(Request code, controls::Unit unit, std::uint8_t selector, std::span<std::uint8_t> data,
                           int unitIndex = 0) = 0;
    virtual int processingUnitCount() const = 0;
    virtual void waitMs(int ms) = 0;
};

// put, get and range of every identifier the library itself does not answer.
Result cameraPut(ControlChannel& channel, std::uint32_t id, std::int32_t val);
Result cameraGet(ControlChannel& channel, std::uint32_t id, std::int32_t* val);
Result cameraRange(ControlChannel& channel, std::uint32_t id, std::int32_t* min, std::int32_t* max,
                   std::int32_t* def);

}  // namespace ostrel
