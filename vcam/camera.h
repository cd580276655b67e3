// What a camera of the family does with the requests it receives on its control endpoint: standard
// descriptor requests, the UVC class controls with the register tunnel, and probe/commit. Also the
// packing of frames into UVC payloads. No OS calls and no locking: a front (usb/) serialises calls.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "camera_model.h"

namespace vcam {

inline constexpr uint8_t kSetCur = 0x01;
inline constexpr uint8_t kGetCur = 0x81;
inline constexpr uint8_t kGetMin = 0x82;
inline constexpr uint8_t kGetMax = 0x83;
inline constexpr uint8_t kGetRes = 0x84;
inline constexpr uint8_t kGetLen = 0x85;
inline constexpr uint8_t kGetInfo = 0x86;
inline constexpr uint8_t kGetDef = 0x87;
const char* requestName(uint8_t request);  // "SET_CUR", "GET_MIN", ...

// Codes of the VideoControl interface's request error code control (UVC 1.1): why the last class
// request stalled, or kNoError after one that was answered.
inline constexpr uint8_t kNoError = 0x00;
inline constexpr uint8_t kWrongState = 0x02;
inline constexpr uint8_t kOutOfRange = 0x04;
inline constexpr uint8_t kInvalidUnit = 0x05;
inline constexpr uint8_t kInvalidControl = 0x06;
inline constexpr uint8_t kInvalidRequest = 0x07;
inline constexpr uint8_t kRequestErrorCodeControl = 0x02;  // selector on the interface itself (entity 0)

// One class request as the camera saw it.
struct ControlRequest {
    double timeMs = 0;         // since the testbed started
    uint8_t request = 0;       // kSetCur, kGetCur, ...
    std::string unit;          // "camera", "processing", "output", "interface", "streaming"
    std::string control;       // "roll_absolute", "probe", ...; "selector_0xNN" for one the camera lacks
    uint8_t selector = 0;
    uint16_t length = 0;       // wLength
    int64_t value = 0;         // written or answered; probe/commit: format index * 256 + frame index
    bool stalled = false;
};
// "12.345 SET_CUR camera roll_absolute 16" (with " STALL" for a stalled request).
std::string traceLine(const ControlRequest& request);

struct SetupPacket {
    uint8_t requestType = 0;
    uint8_t request = 0;
    uint16_t value = 0;
    uint16_t index = 0;
    uint16_t length = 0;
};

struct ControlReply {
    bool stall = false;
    std::vector<uint8_t> data;  // IN data; empty for OUT requests
};

// The negotiated stream as the committed block describes it.
struct StreamSettings {
    uint8_t formatIndex = 1;  // 1-based, as on the wire
    uint8_t frameIndex = 1;
    uint32_t interval = 0;    // 100 ns units
    uint32_t maxVideoFrameSize = 0;
    uint32_t maxPayloadTransferSize = 0;
    uint32_t fourcc = 0;
    FrameSize size;
};

class Camera {
public:
    explicit Camera(CameraModel model);

    // A camera stalls a SET_CUR outside a control's or register's range and a write to a read-only
    // register, as the family's firmware does. A front that stands for a driver which hands values on
    // unchecked may switch this off.
    void setRangeChecks(bool on) { rangeChecks_ = on; }

    const CameraModel& model() const { return model_; }

    // A control transfer on endpoint 0. data holds the OUT data stage of a host-to-device request.
    ControlReply control(const SetupPacket& setup, std::span<const uint8_t> data, double timeMs);

    // The register file: unknown registers read 0 and ignore writes.
    int32_t reg(uint16_t number) const;
    void setReg(uint16_t number, int32_t value);
    std::optional<uint16_t> selectedRegister() const { return selected_; }

    // Current value of a standard control (tests use it to check SET_CUR arrived).
    int64_t controlValue(Entity entity, uint8_t selector) const;

    // What a host can change, so a camera can outlive one program: one "register N VALUE" per
    // writable register and one "control ct.NAME VALUE" per standard control, in a stable order.
    std::string stateText() const;
    // Takes values back from stateText(); lines naming what this camera lacks are skipped.
    void applyState(std::string_view text);

    std::optional<StreamSettings> committed() const { return committed_; }
    // What the request error code control answers now.
    uint8_t requestError() const { return requestError_; }

    // Called for every class request, after it is answered (the trace and the request log).
    std::function<void(const ControlRequest&)> onRequest;

private:
    ControlReply classRequest(const SetupPacket& setup, std::span<const uint8_t> data, ControlRequest& log);
    ControlReply unitControl(Entity entity, const SetupPacket& setup, std::span<const uint8_t> data, ControlRequest& log);
    ControlReply streamingControl(const SetupPacket& setup, std::span<const uint8_t> data, ControlRequest& log);
    ControlReply interfaceControl(const SetupPacket& setup, ControlRequest& log);
    ControlReply setControl(const ControlInfo& c, std::span<const uint8_t> data, ControlRequest& log);
    ControlReply refuse(uint8_t code) {
        stallCode_ = code;
        return {true, {}};
    }
    std::optional<int64_t> tunnelRead(const ControlInfo& control) const;
    std::vector<uint8_t> negotiate(std::span<const uint8_t> block, uint16_t length) const;
    StreamSettings settingsOf(std::span<const uint8_t> block) const;
    uint16_t probeLength() const { return model_.uvcVersion >= 0x0110 ? 34 : 26; }

    CameraModel model_;
    std::map<uint16_t, int32_t> registers_;             // current values of the model's registers
    std::map<std::pair<Entity, uint8_t>, int64_t> controls_;  // current values of standard controls
    std::optional<uint16_t> selected_;                  // register chosen by the last roll SET_CUR
    std::vector<uint8_t> probe_;
    std::vector<uint8_t> commit_;
    std::optional<StreamSettings> committed_;
    bool rangeChecks_ = true;
    uint8_t requestError_ = kNoError;      // answered by the request error code control
    uint8_t stallCode_ = kInvalidRequest;  // why the request being answered stalls
};

// Cuts frames into UVC payloads: each payload starts with a header (2 bytes, or 12 with PTS and SCR)
// whose frame id toggles per frame and whose end-of-frame bit marks a frame's last payload.
class PayloadWriter {
public:
    explicit PayloadWriter(bool longHeaders) : longHeaders_(longHeaders) {}

    // Starts a frame; its bytes are copied. pts is the presentation time in device clock ticks.
    void startFrame(std::span<const uint8_t> frame, uint32_t pts);
    bool busy() const { return busy_; }
    // Writes the next payload into out (header plus as many frame bytes as fit); returns its size,
    // 0 when no frame is being sent or out cannot hold a header.
    std::size_t next(std::span<uint8_t> out, uint32_t scrTicks, uint16_t sofCount);
    std::size_t headerSize() const { return longHeaders_ ? 12 : 2; }
    uint64_t framesStarted() const { return framesStarted_; }

private:
    bool longHeaders_;
    bool busy_ = false;
    uint8_t frameId_ = 1;  // the first frame goes out with 0
    uint32_t pts_ = 0;
    std::vector<uint8_t> frame_;
    std::size_t sent_ = 0;
    uint64_t framesStarted_ = 0;
};

}  // namespace vcam
