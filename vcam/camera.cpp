/*
 * Emulates a UVC camera's control endpoint from a CameraModel. control() takes each setup packet,
 * answers standard descriptor and status requests itself, and routes class requests through
 * classRequest to the interface, unit or streaming handlers. Each class request is filled into a
 * ControlRequest and handed to onRequest. Register and control values live in maps seeded from the
 * model and optionally replaced by state text. In models with a tunnel, camera-terminal selectors
 * 0x0F and 0x0B select and write registers. PayloadWriter splits one frame into payloads with UVC
 * headers, flipping the frame-id bit per frame.
 */
#include "camera.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace vcam {

namespace {

// Assembles `length` bytes little-endian, with bytes beyond the data reading as zero, and
// sign-extends from the top bit when signed and length is under 8. For example, FE FF as a signed
// 2-byte value gives -2.
int64_t readLe(std::span<const uint8_t> data, std::size_t length, bool isSigned) {
    uint64_t v = 0;
    for (std::size_t i = 0; i < length && i < data.size(); ++i) v |= uint64_t(data[i]) << (8 * i);
    if (isSigned && length < 8 && (v >> (8 * length - 1)) & 1) v |= ~uint64_t(0) << (8 * length);
    return int64_t(v);
}

// Keeps the low `length` bytes, low byte first, so negative values keep their two's-complement
// pattern: -2 in two bytes is FE FF.
std::vector<uint8_t> writeLe(int64_t value, std::size_t length) {
    std::vector<uint8_t> out(length);
    for (std::size_t i = 0; i < length; ++i) out[i] = uint8_t(uint64_t(value) >> (8 * i));
    return out;
}

// Offsets at or past the end read 0, because the subspan is clamped to an empty span. put32
// likewise drops bytes that fall beyond the buffer.
uint32_t get32(std::span<const uint8_t> b, std::size_t at) { return uint32_t(readLe(b.subspan(std::min(at, b.size())), 4, false)); }
void put32(std::vector<uint8_t>& b, std::size_t at, uint32_t v) {
    for (int i = 0; i < 4 && at + i < b.size(); ++i) b[at + i] = uint8_t(v >> (8 * i));
}

}  // namespace

const char* requestName(uint8_t request) {
    switch (request) {
        case kSetCur: return "SET_CUR";
        case kGetCur: return "GET_CUR";
        case kGetMin: return "GET_MIN";
        case kGetMax: return "GET_MAX";
        case kGetRes: return "GET_RES";
        case kGetLen: return "GET_LEN";
        case kGetInfo: return "GET_INFO";
        case kGetDef: return "GET_DEF";
    }
    return "REQUEST";
}

std::string traceLine(const ControlRequest& r) {
    char line[160];
    // Probe and commit values pack the format index times 256 plus the frame index, so they are
    // split back: 0x0203 prints as format 2 frame 3.
    if (r.unit == "streaming" && !r.stalled)
        std::snprintf(line, sizeof line, "%.3f %s streaming %s format %lld frame %lld", r.timeMs, requestName(r.request),
                      r.control.c_str(), static_cast<long long>(r.value >> 8), static_cast<long long>(r.value & 0xFF));
    else
        std::snprintf(line, sizeof line, "%.3f %s %s %s %lld%s", r.timeMs, requestName(r.request), r.unit.c_str(),
                      r.control.c_str(), static_cast<long long>(r.value), r.stalled ? " STALL" : "");
    return line;
}

// Registers start at the model's default, then take any model initial value for a register the
// model defines. Controls start at their standard default, and probe_ starts as the answer to an
// empty probe.
Camera::Camera(CameraModel model) : model_(std::move(model)) {
    for (const auto& [n, range] : model_.registers) registers_[n] = range.def;
    for (const auto& [n, value] : model_.initialValues)
        if (registers_.contains(n)) registers_[n] = value;
    for (const auto& c : standardControls()) controls_[{c.entity, c.selector}] = c.def;
    probe_ = negotiate({}, probeLength());
}

// Register numbers the model lacks read 0.
int32_t Camera::reg(uint16_t number) const {
    auto it = registers_.find(number);
    return it == registers_.end() ? 0 : it->second;
}

// Writes to register numbers the model lacks are ignored.
void Camera::setReg(uint16_t number, int32_t value) {
    auto it = registers_.find(number);
    if (it != registers_.end()) it->second = value;
}

int64_t Camera::controlValue(Entity entity, uint8_t selector) const {
    auto it = controls_.find({entity, selector});
    return it == controls_.end() ? 0 : it->second;
}

// Writes only values that can change: registers with min equal to max are skipped, and so are
// controls the model lacks. Each value is one "register N value" or "control ct.name value" line,
// the form applyState reads.
std::string Camera::stateText() const {
    std::string text;
    for (const auto& [n, value] : registers_) {
        auto range = model_.registers.find(n);
        if (range == model_.registers.end() || range->second.min == range->second.max) continue;
        text += "register " + std::to_string(n) + " " + std::to_string(value) + "\n";
    }
    for (const auto& c : standardControls()) {
        if (!model_.hasControl(c)) continue;
        text += std::string("control ") + (c.entity == Entity::cameraTerminal ? "ct." : "pu.") + c.name + " " +
                std::to_string(controlValue(c.entity, c.selector)) + "\n";
    }
    return text;
}

void Camera::applyState(std::string_view text) {
    while (!text.empty()) {
        const auto end = text.find('\n');
        const std::string line(text.substr(0, end));
        // The last line may lack a newline; npos then consumes the rest of the text.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        char kind[16] = {}, name[64] = {};
        long long value = 0;
        // Lines without the three fields are skipped.
        if (std::sscanf(line.c_str(), "%15s %63s %lld", kind, name, &value) != 3) continue;
        if (std::strcmp(kind, "register") == 0) {
            const long n = std::strtol(name, nullptr, 10);
            auto range = model_.registers.find(uint16_t(n));
            // The same filter stateText applies, so state text can neither add registers nor
            // change constant ones.
            if (n < 0 || n > 0xFFFF || range == model_.registers.end() || range->second.min == range->second.max)
                continue;
            registers_[uint16_t(n)] = int32_t(value);
        } else if (std::strcmp(kind, "control") == 0) {
            const ControlInfo* c = findControl(name);
            // Unknown names and controls the model lacks are ignored.
            if (c && model_.hasControl(*c)) controls_[{c->entity, c->selector}] = value;
        }
    }
}

ControlReply Camera::control(const SetupPacket& setup, std::span<const uint8_t> data, double timeMs) {
    // In bmRequestType, bit 7 is the direction (set: device to host), bits 5 and 6 are the type (0
    // standard, 1 class), and bits 0 to 4 are the recipient (1 interface).
    bool in = setup.requestType & 0x80;
    uint8_t type = (setup.requestType >> 5) & 3;
    if (type == 0) {
        // Standard requests: only GET_DESCRIPTOR and the status/configuration chores.
        if (in && setup.request == 0x06) {
            // wValue's high byte is the descriptor type (1 device, 2 configuration, 3 string) and
            // its low byte is the index.
            uint8_t kind = setup.value >> 8;
            uint8_t index = setup.value & 0xFF;
            std::optional<std::vector<uint8_t>> d;
            if (kind == 1) d = deviceDescriptor(model_);
            else if (kind == 2 && index == 0) d = configurationDescriptor(model_);
            else if (kind == 3) d = stringDescriptor(model_, index);
            if (!d) return {true, {}};
            // Hosts may ask for fewer bytes first, for example 9 bytes of the configuration
            // descriptor to learn its total length, so the reply is cut to wLength.
            if (d->size() > setup.length) d->resize(setup.length);
            return {false, std::move(*d)};
        }
        // GET_STATUS answers with zero bytes, and GET_CONFIGURATION reports configuration 1, both
        // cut to wLength.
        if (in && setup.request == 0x00) return {false, std::vector<uint8_t>(std::min<uint16_t>(2, setup.length))};
        if (in && setup.request == 0x08) return {false, std::vector<uint8_t>(std::min<uint16_t>(1, setup.length), 1)};
        // SET_CONFIGURATION, SET_INTERFACE, CLEAR_FEATURE and SET_FEATURE are accepted with no
        // effect.
        if (!in && (setup.request == 0x09 || setup.request == 0x0B || setup.request == 0x01 || setup.request == 0x03))
            return {};
        return {true, {}};
    }
    if (type != 1 || (setup.requestType & 0x1F) != 1) return {true, {}};  // class requests to an interface only

    ControlRequest log;
    log.timeMs = timeMs;
    log.request = setup.request;
    log.selector = setup.value >> 8;
    log.length = setup.length;
    // Reset before dispatch, so a stall that names no reason, such as streamingControl's bare
    // stalls, reports an invalid request.
    stallCode_ = kInvalidRequest;
    ControlReply reply = classRequest(setup, data, log);
    log.stalled = reply.stall;
    // Reading the error code must not change it; every other request leaves its own outcome there.
    const bool errorCodeRead = (setup.index & 0xFF) == kControlInterface && (setup.index >> 8) == 0 &&
                               (setup.value >> 8) == kRequestErrorCodeControl && setup.request != kSetCur;
    // For example, an out-of-range SET_CUR leaves its stall code here, and a following GET_CUR of
    // the error code reads that code.
    if (!errorCodeRead) requestError_ = reply.stall ? stallCode_ : kNoError;
    if (onRequest) onRequest(log);
    return reply;
}

ControlReply Camera::classRequest(const SetupPacket& setup, std::span<const uint8_t> data, ControlRequest& log) {
    uint8_t interface = setup.index & 0xFF;
    uint8_t entity = setup.index >> 8;
    char unknown[24];
    // Until a handler names the control, the log shows the raw selector, such as selector_0x0b.
    std::snprintf(unknown, sizeof unknown, "selector_0x%02x", unsigned(setup.value >> 8));
    log.control = unknown;
    if (interface == kStreamingInterface) {
        log.unit = "streaming";
        // The streaming interface has no units, so the entity byte must be 0.
        if (entity != 0) return refuse(kInvalidUnit);
        return streamingControl(setup, data, log);
    }
    if (interface != kControlInterface) {
        log.unit = "interface";
        return refuse(kInvalidUnit);
    }
    switch (entity) {
        case uint8_t(Entity::videoControl): return interfaceControl(setup, log);
        case uint8_t(Entity::cameraTerminal): return unitControl(Entity::cameraTerminal, setup, data, log);
        case uint8_t(Entity::processingUnit): return unitControl(Entity::processingUnit, setup, data, log);
        case uint8_t(Entity::outputTerminal): log.unit = "output"; return refuse(kInvalidControl);
        default: log.unit = "interface"; return refuse(kInvalidUnit);
    }
}

// The VideoControl interface's own controls: only the request error code, which is read-only.
ControlReply Camera::interfaceControl(const SetupPacket& setup, ControlRequest& log) {
    log.unit = "interface";
    if ((setup.value >> 8) != kRequestErrorCodeControl) return refuse(kInvalidControl);
    log.control = "request_error_code";
    switch (setup.request) {
        case kGetCur:
            log.value = requestError_;
            // The last recorded code, cut to wLength (0 or 1 bytes).
            return {false, std::vector<uint8_t>(std::min<uint16_t>(1, setup.length), requestError_)};
        case kGetInfo: log.value = 0x01; return {false, {0x01}};  // GET only
        case kGetLen: log.value = 1; return {false, writeLe(1, std::min<uint16_t>(2, setup.length))};
    }
    return refuse(kInvalidRequest);
}

std::optional<int64_t> Camera::tunnelRead(const ControlInfo& c) const {
    // Tunnel values apply only after a roll SET_CUR has selected a register; before that, normal
    // control values are read.
    if (!model_.tunnel || !selected_) return std::nullopt;
    uint16_t n = *selected_;
    auto range = model_.registers.find(n);
    RegisterRange r = range == model_.registers.end() ? RegisterRange{} : range->second;
    // Zoom (0x0B) reads the selected register's low 16 bits and roll (0x0F) reads the register
    // number back. Processing-unit selectors 0x06, 0x0E, 0x0C and 0x0F give the register's min,
    // max, def and def. A register the model lacks uses a default RegisterRange.
    if (c.entity == Entity::cameraTerminal && c.selector == 0x0B) return reg(n) & 0xFFFF;
    if (c.entity == Entity::cameraTerminal && c.selector == 0x0F) return n;
    if (c.entity == Entity::processingUnit) {
        switch (c.selector) {
            case 0x06: return r.min;
            case 0x0E: return r.max;
            case 0x0C: return r.def;
            case 0x0F: return r.def;
        }
    }
    return std::nullopt;
}

ControlReply Camera::unitControl(Entity entity, const SetupPacket& setup, std::span<const uint8_t> data, ControlRequest& log) {
    log.unit = entityName(entity);
    uint8_t selector = setup.value >> 8;
    const ControlInfo* c = findControl(entity, selector);
    if (c) log.control = c->name;
    if (!c || !model_.hasControl(*c)) return refuse(kInvalidControl);
    // Each answer is written in the control's own byte length, then cut to wLength.
    auto answer = [&](int64_t value) {
        log.value = value;
        auto bytes = writeLe(value, c->length);
        bytes.resize(std::min<std::size_t>(bytes.size(), setup.length));
        return ControlReply{false, std::move(bytes)};
    };
    switch (setup.request) {
        case kSetCur:
            // A control's SET_CUR carries exactly the control's length; anything else is a protocol error.
            if (setup.length != c->length || data.size() < c->length) return refuse(kInvalidRequest);
            return setControl(*c, data, log);
        case kGetCur:
            if (auto v = tunnelRead(*c)) return answer(*v);
            return answer(controlValue(entity, selector));
        case kGetMin: return answer(c->min);
        case kGetMax: return answer(c->max);
        case kGetDef: return answer(c->def);
        case kGetRes: return answer(c->res);
        case kGetInfo: log.value = 0x03; return {false, {0x03}};  // GET and SET supported
        case kGetLen: {
            log.value = c->length;
            auto bytes = writeLe(c->length, 2);
            bytes.resize(std::min<std::size_t>(2, setup.length));
            return {false, bytes};
        }
    }
    return refuse(kInvalidRequest);
}

ControlReply Camera::setControl(const ControlInfo& c, std::span<const uint8_t> data, ControlRequest& log) {
    // Reads exactly c.length bytes, sign-extended when the control is signed.
    int64_t value = readLe(data, c.length, c.isSigned);
    log.value = value;
    const bool tunnelControl = model_.tunnel && c.entity == Entity::cameraTerminal;
    if (tunnelControl && c.selector == 0x0F) {
        // Roll carries a register number here, not an angle: any number selects.
        selected_ = uint16_t(value);
        return {};
    }
    if (tunnelControl && c.selector == 0x0B && selected_) {
        auto range = model_.registers.find(*selected_);
        // Registers the firmware does not know read 0 and swallow writes.
        if (range == model_.registers.end()) return {};
        const RegisterRange& r = range->second;
        // The zoom control is unsigned on the wire; a register whose range goes below zero reads it signed.
        const int64_t written = r.min < 0 ? int64_t(int16_t(uint16_t(value))) : int64_t(uint16_t(value));
        if (rangeChecks_) {
            // Constant registers (min = max, such as the firmware version) are read-only.
            if (r.min == r.max) return refuse(kWrongState);
            if (written < r.min || written > r.max) return refuse(kOutOfRange);
        } else if (r.min == r.max) {
            return {};
        }
        registers_[*selected_] = int32_t(written);
        return {};
    }
    // With range checks off, plain controls store any value.
    if (rangeChecks_ && (value < c.min || value > c.max)) return refuse(kOutOfRange);
    controls_[{c.entity, c.selector}] = value;
    return {};
}

StreamSettings Camera::settingsOf(std::span<const uint8_t> block) const {
    StreamSettings s;
    // Fields follow the UVC probe/commit block: bytes 2 and 3 hold the format and frame index,
    // byte 4 the interval, byte 18 the largest frame size and byte 22 the largest payload size.
    s.formatIndex = block.size() > 2 ? block[2] : 0;
    s.frameIndex = block.size() > 3 ? block[3] : 0;
    s.interval = get32(block, 4);
    s.maxVideoFrameSize = get32(block, 18);
    s.maxPayloadTransferSize = get32(block, 22);
    // Indices are one-based. Out-of-range indices leave fourcc and size at their defaults.
    if (s.formatIndex >= 1 && s.formatIndex <= model_.formats.size()) {
        const Format& f = model_.formats[s.formatIndex - 1];
        s.fourcc = f.fourcc;
        if (s.frameIndex >= 1 && s.frameIndex <= f.sizes.size()) s.size = f.sizes[s.frameIndex - 1];
    }
    return s;
}

// Answers a probe the way cameras do: keep what the host asked for when the camera offers it,
// otherwise fall back to the first format, frame and interval; fill in the sizes the host needs.
std::vector<uint8_t> Camera::negotiate(std::span<const uint8_t> asked, uint16_t length) const {
    // Built with at least 26 bytes so the fixed fields fit, then cut to the requested length at
    // the end.
    std::vector<uint8_t> b(std::max<uint16_t>(length, 26), 0);
    uint8_t formatIndex = asked.size() > 2 ? asked[2] : 1;
    // A missing or out-of-range format or frame index falls back to 1.
    if (formatIndex < 1 || formatIndex > model_.formats.size()) formatIndex = 1;
    const Format& f = model_.formats[formatIndex - 1];
    uint8_t frameIndex = asked.size() > 3 ? asked[3] : 1;
    if (frameIndex < 1 || frameIndex > f.sizes.size()) frameIndex = 1;
    uint32_t interval = get32(asked, 4);
    // An interval of 0 means no preference and takes the model's first interval. Otherwise the
    // nearest interval wins, the earlier one on ties. For example, with intervals 333333 and
    // 666666, asking 400000 picks 333333.
    uint32_t chosen = model_.intervals.front();
    if (interval != 0) {
        uint32_t best = UINT32_MAX;
        for (uint32_t candidate : model_.intervals) {
            uint32_t distance = candidate > interval ? candidate - interval : interval - candidate;
            if (distance < best) best = distance, chosen = candidate;
        }
    }
    b[0] = asked.size() > 0 ? asked[0] : 1;  // bmHint
    b[1] = asked.size() > 1 ? asked[1] : 0;
    b[2] = formatIndex;
    b[3] = frameIndex;
    put32(b, 4, chosen);
    put32(b, 18, maxVideoFrameSize(f.fourcc, f.sizes[frameIndex - 1]));
    put32(b, 22, model_.transfer == Transfer::bulk ? model_.bulkPayloadSize : model_.isoPacketSize);
    // The clock and framing fields are filled only when the requested block reaches 34 bytes.
    if (b.size() >= 34) {
        put32(b, 26, 48000000);  // dwClockFrequency
        b[30] = 0x03;            // bmFramingInfo: FID and EOF are used
        b[31] = 1, b[32] = 1, b[33] = 1;
    }
    b.resize(length);
    return b;
}

ControlReply Camera::streamingControl(const SetupPacket& setup, std::span<const uint8_t> data, ControlRequest& log) {
    uint8_t selector = setup.value >> 8;
    // Selector 1 is probe and selector 2 is commit; any other selector is refused.
    if (selector != 0x01 && selector != 0x02) return refuse(kInvalidControl);
    bool commit = selector == 0x02;
    log.control = commit ? "commit" : "probe";
    auto reply = [&](std::vector<uint8_t> block) {
        block.resize(setup.length);
        // log.value packs the format and frame index, so format 1 frame 2 logs as 258.
        if (block.size() > 3) log.value = block[2] * 256 + block[3];
        return ControlReply{false, std::move(block)};
    };
    switch (setup.request) {
        case kSetCur: {
            // A SET_CUR shorter than 26 bytes, or carrying less data than that, stalls and leaves
            // probe and commit unchanged.
            if (data.size() < std::min<std::size_t>(setup.length, 26) || setup.length < 26) return {true, {}};
            auto block = negotiate(data, setup.length);
            log.value = block[2] * 256 + block[3];
            if (commit) {
                commit_ = block;
                committed_ = settingsOf(block);
            } else {
                probe_ = block;
            }
            return {};
        }
        // A commit GET_CUR before any commit returns the current probe.
        case kGetCur: return reply(commit ? (commit_.empty() ? probe_ : commit_) : probe_);
        case kGetMin:
        case kGetDef: return reply(negotiate({}, setup.length));
        case kGetMax: {
            // The largest values any negotiation can produce.
            auto block = negotiate({}, setup.length);
            // The highest indices are reported as the format count and the last format's frame
            // count.
            block[2] = uint8_t(model_.formats.size());
            block[3] = uint8_t(model_.formats.back().sizes.size());
            return reply(block);
        }
        case kGetLen: log.value = probeLength(); return {false, writeLe(probeLength(), std::min<uint16_t>(2, setup.length))};
        case kGetInfo: log.value = 0x03; return {false, {0x03}};
    }
    return {true, {}};
}

void PayloadWriter::startFrame(std::span<const uint8_t> frame, uint32_t pts) {
    frame_.assign(frame.begin(), frame.end());
    sent_ = 0;
    pts_ = pts;
    // Flipping the FID bit per frame lets the receiver tell consecutive frames apart.
    frameId_ ^= 1;
    busy_ = true;
    ++framesStarted_;
}

// Each call fills one payload: the header, then as much of the frame as fits. It returns 0 when no
// frame is in progress or out cannot hold the header. For example, a 1000-byte frame in 512-byte
// buffers with a 12-byte header goes out as 500 + 500 bytes.
std::size_t PayloadWriter::next(std::span<uint8_t> out, uint32_t scrTicks, uint16_t sofCount) {
    std::size_t header = headerSize();
    if (!busy_ || out.size() < header) return 0;
    std::size_t chunk = std::min(out.size() - header, frame_.size() - sent_);
    bool last = sent_ + chunk == frame_.size();
    out[0] = uint8_t(header);
    // Byte 1 sets bit 7 (end of header), bit 0 (FID), and bit 1 (end of frame) on the last
    // payload.
    out[1] = uint8_t(0x80 | frameId_ | (last ? 0x02 : 0));
    if (longHeaders_) {
        out[1] |= 0x04 | 0x08;  // PTS and SCR present
        for (int i = 0; i < 4; ++i) out[2 + i] = uint8_t(pts_ >> (8 * i));
        for (int i = 0; i < 4; ++i) out[6 + i] = uint8_t(scrTicks >> (8 * i));
        // The start-of-frame counter has 11 bits: the low 8 go in byte 10 and the top 3 in byte
        // 11.
        out[10] = uint8_t(sofCount), out[11] = uint8_t((sofCount >> 8) & 0x07);
    }
    if (chunk) std::memcpy(out.data() + header, frame_.data() + sent_, chunk);
    sent_ += chunk;
    // After the last payload, next returns 0 until startFrame begins another frame.
    if (last) busy_ = false;
    return header + chunk;
}

}  // namespace vcam
