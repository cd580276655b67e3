/*
 * Sends each control identifier to the camera driver by one of three paths: the gain straight to a
 * video-processing interface, a table of standard properties, or the register tunnel. In the
 * tunnel, a roll put selects a register and a following zoom get or put reads or writes it. The
 * DriverChannel is the only state, and each tunnel step is preceded by a short wait, so a select
 * and its access must stay paired with nothing between them. Host-side identifiers are answered
 * from HostState without touching the channel, and decideCodecPut tells the caller whether a codec
 * change needs the graph rebuilt.
 */
#include "common/control_routing.h"

#include "core/control_ids.h"

namespace ostrel::win {

namespace {

constexpr int kStepWaitMs = 2;  // before each step of a tunnel access and each standard put or range
constexpr int kReadWaitMs = 5;  // before a direct read of a standard property

// The identifiers carried on one standard property, and whether they wait before their calls.
struct StandardRoute {
    std::uint32_t id;
    Driver driver;
    std::int32_t prop;
    bool waits;
};

// Looked up linearly by identifier; 14 and 28 both reach the focus property, and only 28 waits
// first. Identifiers not listed fall through to the remaining cases of routePut, routeGet and
// routeRange, ending at the tunnel.
constexpr StandardRoute kStandardRoutes[] = {
    {17, Driver::procAmp, 0, true},         // brightness
    {29, Driver::procAmp, 1, true},         // contrast
    {30, Driver::procAmp, 4, true},         // sharpness
    {33, Driver::procAmp, 8, true},         // backlight compensation
    {36, Driver::procAmp, 3, true},         // saturation
    {14, Driver::cameraControl, property::focus, false},
    {28, Driver::cameraControl, property::focus, true},
};

const StandardRoute* standardRoute(std::uint32_t id) {
    for (const auto& route : kStandardRoutes)
        if (route.id == id) return &route;
    return nullptr;
}

constexpr std::uint32_t kGain = 132;
constexpr std::uint32_t kReservedHigh = 49;  // identifier 39 reads as (49 << 16) | (48 & 0xFFFF)
constexpr std::uint32_t kReservedLow = 48;

// The register access is the camera-control interface; without it the callers refuse every tunnel
// and standard route with result::pointer.
bool needsAccess(DriverChannel& channel) { return !channel.has(Driver::cameraControl); }

// The gain prefers the camera filter's IVideoProcAmp; a driver without it has the standard interface.
bool gainDriver(DriverChannel& channel, Driver& driver) {
    // driver is written only when true is returned, and every caller returns before using it
    // otherwise.
    if (channel.has(Driver::gainVideoProcAmp)) driver = Driver::gainVideoProcAmp;
    else if (channel.has(Driver::gainAMVideoProcAmp)) driver = Driver::gainAMVideoProcAmp;
    else return false;
    return true;
}

Result selectRegister(DriverChannel& channel, std::uint32_t reg, std::int32_t flags) {
    channel.waitMs(kStepWaitMs);
    // Writing the register number to the roll property selects it for the next access; the flags
    // pass through, manual for a write and none for a read or range.
    return channel.set(Driver::cameraControl, property::roll, static_cast<std::int32_t>(reg), flags);
}

Result tunnelRange(DriverChannel& channel, std::uint32_t reg, std::int32_t* min, std::int32_t* max, std::int32_t* def) {
    // The range steps read the selected register's limits through video-processing properties, so
    // the select must come first.
    if (const Result r = selectRegister(channel, reg, kFlagsNone); failed(r)) return r;
    if (!channel.has(Driver::procAmp)) return result::fail;
    std::int32_t lo = 0, hi = 0, dflt = 0;
    channel.waitMs(kStepWaitMs);
    Result r = channel.get(Driver::procAmp, property::hue, &lo);
    // Each limit is stored only when its own get succeeded and a place was given. A failed minimum
    // or maximum does not stop the later steps, and the result returned is the default's.
    if (min && succeeded(r)) *min = lo;
    channel.waitMs(kStepWaitMs);
    r = channel.get(Driver::procAmp, property::digitalMultiplier, &hi);
    if (max && succeeded(r)) *max = hi;
    channel.waitMs(kStepWaitMs);
    r = channel.get(Driver::procAmp, property::whiteBalanceComponent, &dflt);
    if (failed(r)) {
        // Firmware without the component property keeps the default on the multiplier limit.
        channel.waitMs(kStepWaitMs);
        r = channel.get(Driver::procAmp, property::digitalMultiplierLimit, &dflt);
    }
    if (def && succeeded(r)) *def = dflt;
    return r;
}

Result standardRange(DriverChannel& channel, Driver driver, std::int32_t prop, std::int32_t* min, std::int32_t* max,
                     std::int32_t* def) {
    std::int32_t lo = 0, hi = 0, dflt = 0;
    // Unlike the tunnel range, nothing is stored unless the whole range call succeeds.
    const Result r = channel.range(driver, prop, &lo, &hi, &dflt);
    if (succeeded(r)) {
        if (min) *min = lo;
        if (max) *max = hi;
        if (def) *def = dflt;
    }
    return r;
}

}  // namespace

Result tunnelRead(DriverChannel& channel, std::uint32_t reg, std::int32_t* value) {
    // Checked before selecting, so a missing register access costs no driver call and no wait.
    if (needsAccess(channel)) return result::pointer;
    if (const Result r = selectRegister(channel, reg, kFlagsNone); failed(r)) return r;
    channel.waitMs(kStepWaitMs);
    std::int32_t v = 0;
    const Result r = channel.get(Driver::cameraControl, property::zoom, &v);
    // value may be null: the read still happens and only its result is returned.
    if (succeeded(r) && value) *value = v;
    return r;
}

Result tunnelWrite(DriverChannel& channel, std::uint32_t reg, std::int32_t value) {
    if (needsAccess(channel)) return result::pointer;
    // Both the select and the value write carry the manual flag.
    if (const Result r = selectRegister(channel, reg, kFlagsManual); failed(r)) return r;
    channel.waitMs(kStepWaitMs);
    return channel.set(Driver::cameraControl, property::zoom, value, kFlagsManual);
}

Result routePut(DriverChannel& channel, std::uint32_t id, std::int32_t value) {
    // What no reading of the control's field holds would reach the camera cut to another value; the
    // driver is given the value itself, as it packs the field.
    if (!controls::cameraIdentifierFits(id) || !controls::cameraFieldValue(id, value)) return result::invalidArg;
    // The gain is handled before the register-access test, so it works when only the camera
    // filter's interfaces are present.
    if (id == kGain) {
        Driver driver;
        if (!gainDriver(channel, driver)) return result::unexpected;
        return channel.set(driver, property::gain, value, kFlagsManual);
    }
    if (needsAccess(channel)) return result::pointer;
    Result r;
    if (const auto* route = standardRoute(id)) {
        // A missing interface for a routed property gives result::fail, apart from result::pointer
        // for a missing register access.
        if (!channel.has(route->driver)) return result::fail;
        if (route->waits) channel.waitMs(kStepWaitMs);
        r = channel.set(route->driver, route->prop, value, kFlagsNone);
    } else if (id == controls::kPrivacy) {
        r = channel.set(Driver::cameraControl, property::privacy, value, kFlagsNone);
    } else {
        r = tunnelWrite(channel, id, value);
    }
    // Region white balance takes the region into account only once its height is written again.
    if (succeeded(r) && id == controls::kWbMode && value == 2) {
        channel.waitMs(kStepWaitMs);
        std::int32_t height = 0;
        // The height is written back unchanged through routePut. A failure of this read or write
        // is dropped, and r, the mode's own result, stays the answer.
        if (succeeded(tunnelRead(channel, controls::kAeroiHeight, &height))) routePut(channel, controls::kAeroiHeight, height);
    }
    return r;
}

Result routeGet(DriverChannel& channel, std::uint32_t id, std::int32_t* value) {
    if (!controls::cameraIdentifierFits(id)) return result::invalidArg;
    if (id == kGain) {
        Driver driver;
        if (!gainDriver(channel, driver)) return result::unexpected;
        // The pointer is checked only after an interface is found, so a gain get with no interface
        // reports result::unexpected even when value is null.
        if (!value) return result::pointer;
        return channel.get(driver, property::gain, value);
    }
    if (needsAccess(channel) || !value) return result::pointer;
    if (const auto* route = standardRoute(id)) {
        if (!channel.has(route->driver)) return result::fail;
        // Direct reads wait the longer kReadWaitMs, not the step wait used by puts and ranges.
        if (route->waits) channel.waitMs(kReadWaitMs);
        return channel.get(route->driver, route->prop, value);
    }
    // The reserved identifier is two register halves; high 0x0001 and low 0x0002 give 0x00010002,
    // and only the low 16 bits of the low read are kept.
    if (id == controls::kReserved) {
        std::int32_t high = 0, low = 0;
        // A failed high read returns before the low read, and value is written only when both
        // succeed.
        if (const Result r = tunnelRead(channel, kReservedHigh, &high); failed(r)) return r;
        const Result r = tunnelRead(channel, kReservedLow, &low);
        if (succeeded(r))
            *value = static_cast<std::int32_t>((static_cast<std::uint32_t>(high) << 16) |
                                               (static_cast<std::uint32_t>(low) & 0xFFFF));
        return r;
    }
    return tunnelRead(channel, id, value);
}

Result routeRange(DriverChannel& channel, std::uint32_t id, std::int32_t* min, std::int32_t* max, std::int32_t* def) {
    if (!controls::cameraIdentifierFits(id)) return result::invalidArg;
    if (id == kGain) {
        Driver driver;
        if (!gainDriver(channel, driver)) return result::unexpected;
        // The gain range goes straight to the interface, with no wait.
        return standardRange(channel, driver, property::gain, min, max, def);
    }
    if (needsAccess(channel)) return result::pointer;
    if (const auto* route = standardRoute(id)) {
        if (!channel.has(route->driver)) return result::fail;
        if (route->waits) channel.waitMs(kStepWaitMs);
        return standardRange(channel, route->driver, route->prop, min, max, def);
    }
    // Every other identifier reads its limits from the register tunnel.
    return tunnelRange(channel, id, min, max, def);
}

Result checkAeRegion(DriverChannel& channel, std::int32_t pictureWidth, std::int32_t pictureHeight, Region& kept) {
    std::int32_t left = 0, top = 0, width = 0, height = 0;
    // The reads stop at the first failure, before kept is assigned.
    for (auto [reg, value] : {std::pair{6u, &left}, std::pair{8u, &top}, std::pair{7u, &width}, std::pair{10u, &height}})
        if (const Result r = tunnelRead(channel, reg, value); failed(r)) return r;
    // The registers hold width and height while Region holds right and bottom, hence the
    // subtractions when writing back.
    const AeRegionCheck check = win::checkAeRegion(left, top, width, height, pictureWidth, pictureHeight);
    kept = check.region;
    if (!check.rewrite) return result::ok;
    const Region& r = check.region;
    // Written in the same order as read; a failed write returns at once, leaving the earlier
    // registers already rewritten.
    for (auto [reg, value] : {std::pair{6u, r.left}, std::pair{8u, r.top}, std::pair{7u, r.right - r.left},
                              std::pair{10u, r.bottom - r.top}})
        if (const Result w = tunnelWrite(channel, reg, value); failed(w)) return w;
    return result::ok;
}

bool hostAnswersGet(std::uint32_t id) {
    // Each identifier accepted here has its own case in hostGet.
    return id == kSizeIndex || id == controls::kCodec || controls::indexedForm(id) == controls::IndexedForm::fourcc ||
           id == controls::kNegative || id == kConnectedWidth || id == kConnectedHeight;
}

bool hostAnswersRange(std::uint32_t id) { return id == kSizeIndex || id == controls::kCodec; }

bool hostAnswersPut(std::uint32_t id) { return id == controls::kCodec || id == controls::kNegative; }

Result hostGet(const HostState& state, std::uint32_t id, std::int32_t* value) {
    if (!value) return result::pointer;
    // Without lists, every index-based answer sees zero codecs.
    const std::size_t codecCount = state.lists ? state.lists->codecs.size() : 0;
    if (id == kSizeIndex) {
        *value = state.sizeIndex;
    } else if (id == controls::kCodec) {
        if (codecCount == 0) return result::notImpl;
        *value = state.codecIndex;
    } else if (controls::indexedForm(id) == controls::IndexedForm::fourcc) {
        const std::uint32_t i = controls::formIndex(id);
        // Fourcc identifiers index the codec list; form index 2 with two codecs gives
        // result::invalidArg.
        if (i >= codecCount) return result::invalidArg;
        *value = static_cast<std::int32_t>(state.lists->codecs[i]);
    } else if (id == controls::kNegative) {
        *value = state.negative ? 1 : 0;
    } else if (id == kConnectedWidth) {
        *value = state.width;
    } else if (id == kConnectedHeight) {
        *value = state.height;
    } else {
        return result::invalidArg;
    }
    return result::ok;
}

Result hostRange(const HostState& state, std::uint32_t id, std::int32_t* min, std::int32_t* max, std::int32_t* def) {
    std::size_t count = 0;
    if (id == kSizeIndex) {
        // With no sizes the range comes out as 0 to -1; unlike the codec range, it is not refused.
        count = state.lists ? state.lists->sizes.size() : 0;
    } else if (id == controls::kCodec) {
        count = state.lists ? state.lists->codecs.size() : 0;
        if (count == 0) return result::notImpl;
    } else {
        return result::invalidArg;
    }
    if (min) *min = 0;
    if (max) *max = static_cast<std::int32_t>(count) - 1;
    if (def) *def = 0;
    return result::ok;
}

CodecPut decideCodecPut(const HostState& state, std::int32_t value) {
    const std::size_t count = state.lists ? state.lists->codecs.size() : 0;
    // An unchanged index or a single codec gives falseOk before the range check, so with one codec
    // any value gets falseOk.
    if (count == 0) return {result::notImpl};
    if (value == state.codecIndex || count < 2) return {result::falseOk};
    // The unsigned cast turns negative values huge, so -1 with three codecs also gives
    // result::invalidArg.
    if (static_cast<std::uint32_t>(value) >= count) return {result::invalidArg};
    return {result::ok, true};
}

}  // namespace ostrel::win
