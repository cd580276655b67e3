// One lock per camera over its control accesses. A register-tunnel access is two dependent driver calls
// (select the register through roll, then move its value through zoom), and some controls read before
// they write; the filter is registered for any thread, and two filters may stand for one camera, so two
// such sequences must never interleave on the same camera.
#pragma once

#include <memory>
#include <mutex>
#include <string>

namespace ostrel::win {

// The lock of the camera with this device path, shared by every holder while any holds it. Recursive:
// a control's sequence holds it around the tunnel accesses that hold it again.
std::shared_ptr<std::recursive_mutex> cameraControlLock(const std::wstring& devicePath);

}  // namespace ostrel::win
