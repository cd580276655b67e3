// Where each control identifier travels on Windows, and in which order and with which waits: the
// camera driver's camera-control and video-processing properties, the register tunnel over the roll
// and zoom properties, and the identifiers the host answers from its own state. The driver is reached
// through DriverChannel, so the sequencing is the same code under test and in the deliverables.
#pragma once

#include <cstdint>

#include "common/capture_rules.h"
#include "core/result.h"

namespace ostrel::win {

// The driver interfaces a control can take.
enum class Driver {
    cameraControl,        // IAMCameraControl of the camera filter: the register access
    procAmp,              // IAMVideoProcAmp asked of the register access
    gainVideoProcAmp,     // the camera filter's own IVideoProcAmp, the gain's first route
    gainAMVideoProcAmp,   // the camera filter's IAMVideoProcAmp, the gain's second route
};

// Property numbers of the driver interfaces.
namespace property {
inline constexpr std::int32_t roll = 2;   // camera control: selects a register
inline constexpr std::int32_t zoom = 3;   // camera control: the selected register's value
inline constexpr std::int32_t focus = 6;
inline constexpr std::int32_t privacy = 8;
inline constexpr std::int32_t hue = 2;    // video processing: a register's minimum
inline constexpr std::int32_t gain = 9;
inline constexpr std::int32_t digitalMultiplier = 10;       // a register's maximum
inline constexpr std::int32_t digitalMultiplierLimit = 11;  // a register's default, older firmware
inline constexpr std::int32_t whiteBalanceComponent = 12;   // a register's default
}  // namespace property

inline constexpr std::int32_t kFlagsNone = 0;
inline constexpr std::int32_t kFlagsManual = 2;

class DriverChannel {
public:
    virtual ~DriverChannel() = default;
    // Whether the interface is there: the register access exists only while a graph runs; the others
    // are asked of it or of the camera filter.
    virtual bool has(Driver driver) = 0;
    virtual Result set(Driver driver, std::int32_t prop, std::int32_t value, std::int32_t flags) = 0;
    // The flags the driver returns are of no use: the family's automatic modes are registers.
    virtual Result get(Driver driver, std::int32_t prop, std::int32_t* value) = 0;
    // Stepping and capability flags are read and dropped.
    virtual Result range(Driver driver, std::int32_t prop, std::int32_t* min, std::int32_t* max, std::int32_t* def) = 0;
    // Blocks the calling thread; the camera's firmware needs the time between the steps.
    virtual void waitMs(int ms) = 0;
};

// put, get and range of an identifier that goes to the camera. An identifier no camera register can
// have (above 65535), and a put of a value its control's field cannot hold (controls::cameraFieldValue,
// the library's rule), give E_INVALIDARG and reach nothing. Without the register access every
// identifier but the gain gives E_POINTER, as does a get without a place for the value.
Result routePut(DriverChannel& channel, std::uint32_t id, std::int32_t value);
Result routeGet(DriverChannel& channel, std::uint32_t id, std::int32_t* value);
Result routeRange(DriverChannel& channel, std::uint32_t id, std::int32_t* min, std::int32_t* max, std::int32_t* def);

// The register tunnel on its own, for the capture code's region and flip reads.
Result tunnelRead(DriverChannel& channel, std::uint32_t reg, std::int32_t* value);
Result tunnelWrite(DriverChannel& channel, std::uint32_t reg, std::int32_t value);

// Reads the auto-exposure region (registers 6, 8, 7, 10), keeps it clamped to the picture in `kept` and
// writes it back when clamping changed it. A failed read leaves `kept` and the camera alone.
Result checkAeRegion(DriverChannel& channel, std::int32_t pictureWidth, std::int32_t pictureHeight, Region& kept);

// Identifiers the host answers from its capture state without asking the camera.
inline constexpr std::uint32_t kSizeIndex = 147;
inline constexpr std::uint32_t kConnectedWidth = 145;
inline constexpr std::uint32_t kConnectedHeight = 146;

struct HostState {
    const FormatLists* lists = nullptr;
    int sizeIndex = -1;
    int codecIndex = -1;
    bool negative = false;
    std::int32_t width = 0;   // of the running graph, 0 without one
    std::int32_t height = 0;
};

// Whether the host answers this operation itself; the others go to routePut/routeGet/routeRange.
bool hostAnswersGet(std::uint32_t id);
bool hostAnswersRange(std::uint32_t id);
bool hostAnswersPut(std::uint32_t id);
Result hostGet(const HostState& state, std::uint32_t id, std::int32_t* value);
Result hostRange(const HostState& state, std::uint32_t id, std::int32_t* min, std::int32_t* max, std::int32_t* def);

// Put of the codec index: answered at once, or the graph must be rebuilt with the new index.
struct CodecPut {
    Result result;         // the answer when !restart
    bool restart = false;  // stop the graph, take the index, build again: S_OK if it runs, else E_FAIL
};
CodecPut decideCodecPut(const HostState& state, std::int32_t value);

}  // namespace ostrel::win
