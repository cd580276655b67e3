/*
 * Turns each filter-side call on a bound camera into the UVC class request a Windows driver would
 * send, runs it through the emulated device under one mutex, and turns a stall into the HRESULT a
 * driver would give. bind builds the device from the plugged camera's registry record. get, set,
 * range and commit first check plugged(), so once the camera is unplugged they return kDeviceGone.
 * The device's onRequest hook writes each request to the camera's trace.
 */
#include "camera_device.h"

#include <stdexcept>

#include "plug.h"

namespace vcam::dshow {

namespace {

// Reads up to 8 bytes little-endian. For a signed control shorter than 8 bytes it copies the last
// byte's top bit into all higher bits: signed bytes FE FF give 0xFFFE, bit 15 is set, so the
// result is -2. Unsigned or unknown controls are zero-extended.
int64_t decode(const std::vector<uint8_t>& bytes, const ControlInfo* control) {
    uint64_t v = 0;
    for (std::size_t i = 0; i < bytes.size() && i < 8; ++i) v |= uint64_t(bytes[i]) << (8 * i);
    std::size_t length = bytes.size();
    if (control && control->isSigned && length > 0 && length < 8 && (v >> (8 * length - 1)) & 1)
        v |= ~uint64_t(0) << (8 * length);
    return int64_t(v);
}

}  // namespace

std::shared_ptr<CameraDevice> CameraDevice::bind(unsigned number) {
    auto record = pluggedCamera(number);
    if (!record) throw std::runtime_error("camera " + std::to_string(number) + " is not plugged");
    DshowCamera camera = parseDshowSpec(record->spec, record->modelText);
    return std::make_shared<CameraDevice>(number, std::move(camera), RequestTrace::open());
}

CameraDevice::CameraDevice(unsigned number, DshowCamera camera, std::shared_ptr<RequestTrace> trace)
    : number_(number), camera_(std::move(camera)), trace_(std::move(trace)), device_(camera_.model) {
    // The hook captures this, so each request the device sees is traced under this camera's
    // number.
    device_.onRequest = [this](const ControlRequest& request) {
        if (trace_) trace_->write(number_, request);
    };
}

// The registry is asked without holding the lock, so a slow query does not block requests; gone_
// latches, so a camera once seen unplugged stays gone.
bool CameraDevice::plugged() {
    {
        std::lock_guard lock(lock_);
        if (gone_) return false;
    }
    bool present = isPlugged(number_);
    std::lock_guard lock(lock_);
    if (!present) gone_ = true;
    return !gone_;
}

HRESULT CameraDevice::request(uint8_t code, Entity entity, uint8_t selector, long* value) {
    if (!plugged()) return kDeviceGone;
    const ControlInfo* control = findControl(entity, selector);
    SetupPacket setup;
    bool in = code != kSetCur;
    setup.requestType = in ? 0xA1 : 0x21;
    setup.request = code;
    // wValue carries the selector in its high byte; wIndex carries the entity id high and the
    // interface low.
    setup.value = uint16_t(selector << 8);
    setup.index = uint16_t(uint8_t(entity) << 8 | kControlInterface);
    // A selector with no known control still sends 2 bytes.
    setup.length = control ? control->length : 2;
    std::vector<uint8_t> data;
    if (!in)
        for (unsigned i = 0; i < setup.length; ++i) data.push_back(uint8_t(uint64_t(int64_t(*value)) >> (8 * i)));
    ControlReply reply;
    {
        std::lock_guard lock(lock_);
        reply = device_.control(setup, data, traceClockMs());
    }
    if (reply.stall) {
        // The driver knows from the descriptors which controls exist; for those it refuses as
        // unsupported, anything else that stalls is a failed transfer.
        if (!control || !camera_.model.hasControl(*control)) return kPropertyUnsupported;
        return HRESULT_FROM_WIN32(ERROR_GEN_FAILURE);
    }
    if (in) *value = long(decode(reply.data, control));
    return S_OK;
}

HRESULT CameraDevice::get(Entity entity, uint8_t selector, long& value) { return request(kGetCur, entity, selector, &value); }

HRESULT CameraDevice::set(Entity entity, uint8_t selector, long value) { return request(kSetCur, entity, selector, &value); }

HRESULT CameraDevice::range(Entity entity, uint8_t selector, ControlRange& range) {
    // Each step writes its field before the next runs, so a failure leaves the earlier fields
    // filled.
    HRESULT hr = request(kGetMin, entity, selector, &range.min);
    if (SUCCEEDED(hr)) hr = request(kGetMax, entity, selector, &range.max);
    if (SUCCEEDED(hr)) hr = request(kGetRes, entity, selector, &range.step);
    if (SUCCEEDED(hr)) hr = request(kGetDef, entity, selector, &range.def);
    return hr;
}

HRESULT CameraDevice::commit(unsigned formatIndex, unsigned frameIndex, uint32_t interval) {
    if (!plugged()) return kDeviceGone;
    // bcdUVC 0x0110 and later use the 34-byte probe block, older versions the 26-byte one.
    uint16_t length = camera_.model.uvcVersion >= 0x0110 ? 34 : 26;
    std::vector<uint8_t> block(length, 0);
    block[0] = 1;  // bmHint: keep the frame interval
    block[2] = uint8_t(formatIndex);
    block[3] = uint8_t(frameIndex);
    // dwFrameInterval at offset 4, little-endian: 333333 is 0x00051615, so it is stored as bytes
    // 15 16 05 00.
    for (int i = 0; i < 4; ++i) block[4 + i] = uint8_t(interval >> (8 * i));
    auto send = [&](uint8_t code, uint8_t selector, std::span<const uint8_t> data) {
        SetupPacket setup{uint8_t(code == kSetCur ? 0x21 : 0xA1), code, uint16_t(selector << 8), kStreamingInterface, length};
        std::lock_guard lock(lock_);
        return device_.control(setup, data, traceClockMs());
    };
    // As drivers negotiate: propose, read back what the camera made of it, commit that.
    if (send(kSetCur, 0x01, block).stall) return HRESULT_FROM_WIN32(ERROR_GEN_FAILURE);
    // Selector 0x01 is probe and 0x02 is commit; the camera's reply to the probe is committed
    // unchanged.
    ControlReply answer = send(kGetCur, 0x01, {});
    if (answer.stall) return HRESULT_FROM_WIN32(ERROR_GEN_FAILURE);
    if (send(kSetCur, 0x02, answer.data).stall) return HRESULT_FROM_WIN32(ERROR_GEN_FAILURE);
    return S_OK;
}

int32_t CameraDevice::reg(uint16_t number) {
    std::lock_guard lock(lock_);
    return device_.reg(number);
}

}  // namespace vcam::dshow
