// What the video filter's control interfaces decide: IOstrel's put, get and range, the standard camera
// control and video-processing properties mapped onto the family's controls, the exposure scale between
// them, and which property pages the filter names. No COM here: the filter and its pin reach this
// through the interface classes of control_interfaces.h, and the camera through a FilterTarget.
//
// Threads: whatever thread calls the filter's interfaces; the module is registered for any thread. Each
// call holds the camera's control lock throughout, so its accesses (a register access is two dependent
// camera calls, some controls read before they write, some writes re-read the region) never interleave
// with another thread's on the same camera.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "common/capture_rules.h"
#include "core/result.h"

namespace ostrel::win {

// The standard exposure property is a base-2 logarithm of seconds; identifier 17 counts 1,000,000 to the
// second. The scale has 31 steps, logarithm -19 (1) to 11 (2,048,000,000).
namespace exposure {
inline constexpr std::int32_t kLowestLog = -19;
inline constexpr std::int32_t kHighestLog = 11;
// The logarithm of the first step at least as long as `time`; 11 above the last step.
std::int32_t logFromTime(std::uint32_t time);
// 1,000,000 × 2^log, integer-divided for negative logarithms.
std::uint32_t timeFromLog(std::int32_t log);
}  // namespace exposure

// Identifiers the filter answers itself, besides those of core/control_ids.h.
namespace filter_ids {
inline constexpr std::uint32_t kSizeIndex = 147;       // the same as 0x10000000
inline constexpr std::uint32_t kRegionMarker = 144;
inline constexpr std::uint32_t kStreamWidth = 145;
inline constexpr std::uint32_t kStreamHeight = 146;
inline constexpr std::uint32_t kGain = 132;
inline constexpr std::uint32_t kExposureTime = 17;
inline constexpr std::uint32_t kAutoExposure = 19;
inline constexpr std::uint32_t kHorizontalFlip = 2;
inline constexpr std::uint32_t kVerticalFlip = 3;
}  // namespace filter_ids

// Result codes of the DirectShow side, spelled out so the decisions build without windows.h.
namespace filter_result {
inline constexpr Result propIdUnsupported = static_cast<Result>(0x80070490);  // E_PROP_ID_UNSUPPORTED
inline constexpr Result wrongState = static_cast<Result>(0x80040227);         // VFW_E_WRONG_STATE
}  // namespace filter_result

// Flags and capabilities of the standard properties.
inline constexpr std::int32_t kPropertyAuto = 1;
inline constexpr std::int32_t kPropertyManual = 2;

// The filter's state and camera as the controls see them: CDcm's fields and its capture state
// (capture_target.h adapts a CaptureState). The pin reaches the same target through its filter.
class FilterTarget {
public:
    virtual ~FilterTarget() = default;

    // The camera's control lock (recursive): FilterControls holds it around each call.
    virtual std::recursive_mutex& controlLock() = 0;

    // The control routing of the capture state: E_POINTER for every identifier but the gain while no
    // register access is held (before the pin is active and after it stopped).
    virtual Result routePut(std::uint32_t id, std::int32_t value) = 0;
    virtual Result routeGet(std::uint32_t id, std::int32_t* value) = 0;
    virtual Result routeRange(std::uint32_t id, std::int32_t* min, std::int32_t* max, std::int32_t* def) = 0;

    virtual bool cameraBound() const = 0;
    // A connected peer fixes the size and format: they may not change under it.
    virtual bool pinConnected() const = 0;

    virtual const FormatLists& lists() const = 0;
    virtual std::int32_t resolutionIndex() const = 0;
    virtual std::int32_t codecIndex() const = 0;
    // Keeps both indices and tells the camera to stream that size in that format.
    virtual void selectFormat(std::int32_t resolutionIndex, std::int32_t codecIndex) = 0;

    virtual bool negative() const = 0;
    virtual void setNegative(bool on) = 0;
    virtual bool regionMarker() const = 0;
    // Also sets the frame counter to 0, so the marker's blinking restarts from the first frame.
    virtual void setRegionMarker(bool on) = 0;
    // The picture the private graph streams now; 0 without a graph.
    virtual std::int32_t streamWidth() const = 0;
    virtual std::int32_t streamHeight() const = 0;
    // The camera's flips, which mirror the region marker.
    virtual void setFlips(bool vertical, bool horizontal) = 0;
    virtual bool flipVertical() const = 0;
    virtual bool flipHorizontal() const = 0;
    // Re-reads the auto-exposure region and clamps it to the picture (writing it back when needed).
    virtual void checkAeRegion() = 0;
};

// One standard property's answer.
struct PropertyValue {
    std::int32_t value = 0;
    std::int32_t flags = 0;
};
struct PropertyRange {
    std::int32_t min = 0, max = 0, step = 0, def = 0, caps = 0;
};

// Class table entries of the filter's property pages.
namespace page_entry {
inline constexpr int size = 9;
inline constexpr int format = 10;
inline constexpr int exposure = 11;
inline constexpr int misc = 12;
inline constexpr int colour = 13;
inline constexpr int region = 14;
inline constexpr int whiteBalance = 15;
inline constexpr int focus = 16;
}  // namespace page_entry

class FilterControls {
public:
    explicit FilterControls(FilterTarget& target) : target_(target) {}

    // --- IOstrel ---
    Result put(std::int32_t id, std::int32_t value);
    Result get(std::int32_t id, std::int32_t* value);
    Result range(std::int32_t id, std::int32_t* min, std::int32_t* max, std::int32_t* def);

    // --- IAMCameraControl: only the exposure (property 4), as a logarithm ---
    Result cameraControlGet(std::int32_t property, std::int32_t* value, std::int32_t* flags);
    Result cameraControlSet(std::int32_t property, std::int32_t value, std::int32_t flags);
    Result cameraControlRange(std::int32_t property, PropertyRange& range);

    // --- ICameraControl's relative exposure: identifier 17 as it is ---
    Result exposureRelativeGet(std::int32_t* value, std::int32_t* flags);
    Result exposureRelativePut(std::int32_t value, std::int32_t flags);
    Result exposureRelativeRange(PropertyRange& range);

    // --- IAMVideoProcAmp ---
    Result procAmpGet(std::int32_t property, std::int32_t* value, std::int32_t* flags);
    Result procAmpSet(std::int32_t property, std::int32_t value, std::int32_t flags);
    Result procAmpRange(std::int32_t property, PropertyRange& range);

    // --- ISpecifyPropertyPages on the filter: class table entries in the order to show them ---
    // E_UNEXPECTED without a camera. The focus page comes first, and only for a camera with a focus
    // module, which needs register access.
    Result pageEntries(std::vector<int>& entries);
    bool hasFocusModule();

private:
    Result selectSize(std::int32_t value);
    Result selectCodec(std::int32_t value);

    FilterTarget& target_;
};

}  // namespace ostrel::win
