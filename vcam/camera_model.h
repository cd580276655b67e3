// The facts of one emulated camera of the family: identity, formats, controls and register file.
// Plain data and pure functions only, so the model, its text forms and the descriptors it yields
// are tested natively and shared by every front (usb/ for umockdev, later a DirectShow one).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "payload/payload_format.h"  // fourccText
#include "payload/payload_source.h"  // PayloadOptions: what the frames carry

namespace vcam {

constexpr uint32_t fourcc(char a, char b, char c, char d) {
    return uint32_t(uint8_t(a)) | uint32_t(uint8_t(b)) << 8 | uint32_t(uint8_t(c)) << 16 |
           uint32_t(uint8_t(d)) << 24;
}
inline constexpr uint32_t kMjpg = fourcc('M', 'J', 'P', 'G');
inline constexpr uint32_t kH264 = fourcc('H', '2', '6', '4');
inline constexpr uint32_t kH265 = fourcc('H', '2', '6', '5');
inline constexpr uint32_t kNv12 = fourcc('N', 'V', '1', '2');
inline constexpr uint32_t kYuy2 = fourcc('Y', 'U', 'Y', '2');

// "MJPG", "H264", ...; nullopt for a code no camera of the family sends.
std::optional<uint32_t> parseFourcc(std::string_view text);

enum class Transfer { bulk, iso };

struct FrameSize {
    uint16_t width = 0;
    uint16_t height = 0;
    friend bool operator==(const FrameSize&, const FrameSize&) = default;
};

struct Format {
    uint32_t fourcc = 0;
    std::vector<FrameSize> sizes;
};

// Entities of the VideoControl interface; their ids are fixed by the descriptors we build. (Not named
// "interface": Windows headers make that word a macro.)
enum class Entity : uint8_t { videoControl = 0, cameraTerminal = 1, processingUnit = 2, outputTerminal = 3 };
const char* entityName(Entity entity);  // "camera", "processing", ... as the trace prints them

// One standard UVC control as a camera of the family implements it.
struct ControlInfo {
    Entity entity;
    uint8_t selector;
    uint8_t length;   // bytes on the wire
    bool isSigned;
    uint8_t bit;      // position in the entity's bmControls
    const char* name; // "roll_absolute"; with the entity prefix ("ct.", "pu.") it names the control in options
    int32_t min, max, def, res;
};
// Every control a built-in model has; a model may remove some (option nocontrol=).
const std::vector<ControlInfo>& standardControls();
const ControlInfo* findControl(Entity entity, uint8_t selector);
const ControlInfo* findControl(std::string_view qualifiedName);  // "ct.roll_absolute", "pu.hue"

struct RegisterRange {
    int32_t min = 0;
    int32_t max = 0;
    int32_t def = 0;
};

struct CameraModel {
    std::string name;
    uint16_t vendorId = 0;
    uint16_t productId = 0;
    std::optional<std::string> product;  // nullopt: the device has no product string at all
    std::string manufacturer = "Ostrel";
    uint16_t uvcVersion = 0x0110;        // bcdUVC: 0x0100 negotiates 26-byte probes, 0x0110 34-byte ones
    std::vector<Format> formats;
    std::vector<uint32_t> intervals{333333, 666666};  // 100 ns units, offered by every frame, first is default
    Transfer transfer = Transfer::bulk;
    uint32_t bulkPayloadSize = 32768;  // dwMaxPayloadTransferSize for bulk streaming
    uint16_t isoPacketSize = 1024;     // wMaxPacketSize of the isochronous alternate setting
    bool longHeaders = true;           // 12-byte payload headers with PTS and SCR, else 2 bytes
    std::set<std::string> missingControls;  // qualified names, e.g. "pu.white_balance_component"
    bool tunnel = true;  // register tunnel answers; false for a plain webcam
    std::map<uint16_t, RegisterRange> registers;
    std::map<uint16_t, int32_t> initialValues;  // overrides of a register's default as current value
    PayloadOptions payload;  // damage=, midgop=, shortnv12=

    bool hasControl(const ControlInfo& control) const;
    // The largest frame size of any format (the region registers span it).
    FrameSize largestSize() const;
};

// The built-in models: g1, g2, g2-af, g2-zoom, uvc.
std::vector<std::string> builtinModelNames();
std::optional<CameraModel> builtinModel(std::string_view name);

// "g2:version=39,transfer=iso" or "path/to/file.cam[:options]". Options are documented in
// vcam/README.md. Throws std::invalid_argument naming the fault; readFile loads model files
// (pass nullptr to refuse them, as the pure tests do).
using FileReader = std::optional<std::string> (*)(const std::string& path);
CameraModel parseCameraSpec(std::string_view spec, FileReader readFile = nullptr);
// The text form of a model file (see vcam/README.md).
CameraModel parseModelFile(std::string_view text);
// Applies one key=value option (or a bare flag such as "noproduct") to a model.
void applyOption(CameraModel& model, std::string_view key, std::optional<std::string_view> value);

// Descriptors, byte for byte as the device sends them.
std::vector<uint8_t> deviceDescriptor(const CameraModel& model);
std::vector<uint8_t> configurationDescriptor(const CameraModel& model);
// String descriptor index as the device descriptor names them (0 = language list); nullopt stalls.
std::optional<std::vector<uint8_t>> stringDescriptor(const CameraModel& model, uint8_t index);

inline constexpr uint8_t kControlInterface = 0;
inline constexpr uint8_t kStreamingInterface = 1;
inline constexpr uint8_t kStatusEndpoint = 0x83;
inline constexpr uint8_t kVideoEndpoint = 0x81;

// Worst-case bytes of one frame in the given format and size (what the probe reports).
uint32_t maxVideoFrameSize(uint32_t fourcc, FrameSize size);

}  // namespace vcam
