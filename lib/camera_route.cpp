// Standard-control route and the register tunnel: the register number goes into the camera terminal's
// roll control, its value travels on the zoom control, and its range is read back on three processing
// unit controls. The waits give the camera's firmware time to latch each step.
#include <array>

#include "control_channel.h"

namespace ostrel {

namespace {

using controls::Operation;
using controls::Unit;

// Assembles the bytes little-endian, first byte lowest, and sign-extends only 1- and 2-byte signed
// values: {0xFE, 0xFF} gives -2 when signed and 65534 when not. Four bytes come back as their bit
// pattern, so the signed flag changes nothing there.
std::int32_t decode(std::span<const std::uint8_t> bytes, bool isSigned) {
    std::uint32_t v = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) v |= static_cast<std::uint32_t>(bytes[i]) << (8 * i);
    if (isSigned && bytes.size() == 2) return static_cast<std::int16_t>(v);
    if (isSigned && bytes.size() == 1) return static_cast<std::int8_t>(v);
    return static_cast<std::int32_t>(v);
}

// Issues one request into a zeroed 4-byte buffer, so length must not exceed 4. out is filled only
// on success, and a null out still sends the request; range readers rely on this to skip outputs
// the caller did not ask for.
Result read(ControlChannel& ch, Request code, Unit unit, std::uint8_t selector, std::size_t length, bool isSigned,
            std::int32_t* out, int unitIndex = 0) {
    std::array<std::uint8_t, 4> buf{};
    const Result r = ch.request(code, unit, selector, std::span(buf.data(), length), unitIndex);
    if (succeeded(r) && out) *out = decode(std::span(buf.data(), length), isSigned);
    return r;
}

// Sends the low length bytes of value, lowest first: -2 with length 2 goes out as FE FF.
Result write(ControlChannel& ch, Unit unit, std::uint8_t selector, std::size_t length, std::int32_t value) {
    std::array<std::uint8_t, 4> buf{};
    for (std::size_t i = 0; i < length; ++i) buf[i] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(value) >> (8 * i));
    return ch.request(Request::setCur, unit, selector, std::span(buf.data(), length));
}

// Only the low 16 bits of id reach the roll control, so ids that differ only above bit 15 select
// the same register. The first wait lets an earlier tunnel step settle, and the second lets the
// camera latch the number before zoom is touched.
Result selectRegister(ControlChannel& ch, std::uint32_t id) {
    ch.waitMs(controls::kTunnelWaitMs);
    const auto r = write(ch, Unit::cameraTerminal, controls::kRollAbsolute, 2, static_cast<std::int32_t>(id & 0xFFFF));
    if (failed(r)) return r;
    ch.waitMs(controls::kTunnelWaitMs);
    return r;
}

Result tunnelPut(ControlChannel& ch, std::uint32_t id, std::int32_t val) {
    if (const Result r = selectRegister(ch, id); failed(r)) return r;
    return write(ch, Unit::cameraTerminal, controls::kZoomAbsolute, 2, val);
}

// The value comes back from zoom as unsigned, so a 16-bit register never reads negative.
Result tunnelGet(ControlChannel& ch, std::uint32_t id, std::int32_t* val) {
    if (const Result r = selectRegister(ch, id); failed(r)) return r;
    return read(ch, Request::getCur, Unit::cameraTerminal, controls::kZoomAbsolute, 2, false, val);
}

// The minimum comes from hue, read signed, and the maximum from the digital multiplier. Outputs
// are written only after every read has succeeded, so a failure leaves the caller's values
// untouched.
Result tunnelRange(ControlChannel& ch, std::uint32_t id, std::int32_t* min, std::int32_t* max, std::int32_t* def) {
    if (const Result r = selectRegister(ch, id); failed(r)) return r;
    std::int32_t lo = 0, hi = 0, dflt = 0;
    if (const Result r = read(ch, Request::getCur, Unit::processingUnit, controls::kHue, 2, true, &lo); failed(r))
        return r;
    ch.waitMs(controls::kTunnelWaitMs);
    if (const Result r = read(ch, Request::getCur, Unit::processingUnit, controls::kDigitalMultiplier, 2, false, &hi);
        failed(r))
        return r;
    ch.waitMs(controls::kTunnelWaitMs);
    // Tries each processing unit in turn until one answers the 4-byte control. With no processing
    // units, r stays fail and the fallback below is taken.
    Result r = result::fail;
    for (int unit = 0; unit < ch.processingUnitCount() && failed(r); ++unit)
        r = read(ch, Request::getCur, Unit::processingUnit, controls::kWhiteBalanceComponent, 4, false, &dflt, unit);
    if (failed(r)) {
        // Firmware without the 4-byte component control keeps the default on the multiplier limit.
        ch.waitMs(controls::kTunnelWaitMs);
        r = read(ch, Request::getCur, Unit::processingUnit, controls::kDigitalMultiplierLimit, 2, false, &dflt);
        if (failed(r)) return r;
    }
    if (min) *min = lo;
    if (max) *max = hi;
    if (def) *def = dflt;
    return result::ok;
}

}  // namespace

Result cameraPut(ControlChannel& ch, std::uint32_t id, std::int32_t val) {
    // The identifier is checked before the value is turned into field bits. Either refusal is
    // invalidArg, and nothing is sent.
    if (!controls::cameraIdentifierFits(id)) return result::invalidArg;
    const auto field = controls::cameraFieldValue(id, val);
    if (!field) return result::invalidArg;
    const auto bits = static_cast<std::int32_t>(*field);
    // An identifier with a standard control goes straight to it, after any wait that control
    // needs. All others take the register tunnel with the same field bits.
    if (const auto* c = controls::standardControlFor(id, Operation::put)) {
        if (const int ms = controls::standardControlWaitMs(id, Operation::put)) ch.waitMs(ms);
        return write(ch, c->unit, c->selector, c->length, bits);
    }
    const Result r = tunnelPut(ch, id, bits);
    // Region white balance only takes the region into account once its height is written again.
    if (succeeded(r) && id == controls::kWbMode && bits == 2) {
        std::int32_t height = 0;
        // The height is read back and written unchanged. A failure here is ignored, and r still
        // reports the mode write.
        if (succeeded(tunnelGet(ch, controls::kAeroiHeight, &height))) tunnelPut(ch, controls::kAeroiHeight, height);
    }
    return r;
}

Result cameraGet(ControlChannel& ch, std::uint32_t id, std::int32_t* val) {
    // A null val is refused before any transfer, unlike range, where each output may be null.
    if (!val) return result::pointer;
    if (!controls::cameraIdentifierFits(id)) return result::invalidArg;
    if (const auto* c = controls::standardControlFor(id, Operation::get)) {
        if (const int ms = controls::standardControlWaitMs(id, Operation::get)) ch.waitMs(ms);
        return read(ch, Request::getCur, c->unit, c->selector, c->length, c->isSigned, val);
    }
    return tunnelGet(ch, id, val);
}

Result cameraRange(ControlChannel& ch, std::uint32_t id, std::int32_t* min, std::int32_t* max, std::int32_t* def) {
    if (!controls::cameraIdentifierFits(id)) return result::invalidArg;
    if (const auto* c = controls::standardControlFor(id, Operation::range)) {
        if (const int ms = controls::standardControlWaitMs(id, Operation::range)) ch.waitMs(ms);
        // Minimum, maximum and default come from GET_MIN, GET_MAX and GET_DEF in that order. The
        // first failure stops the sequence, and outputs already read stay as written.
        if (const Result r = read(ch, Request::getMin, c->unit, c->selector, c->length, c->isSigned, min); failed(r))
            return r;
        if (const Result r = read(ch, Request::getMax, c->unit, c->selector, c->length, c->isSigned, max); failed(r))
            return r;
        return read(ch, Request::getDef, c->unit, c->selector, c->length, c->isSigned, def);
    }
    return tunnelRange(ch, id, min, max, def);
}

}  // namespace ostrel
