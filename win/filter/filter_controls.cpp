/*
 * Implements FilterControls by having each public call take the target's recursive control lock.
 * The call then either answers from filter-held state or translates the request into the camera's
 * numbered controls through routePut, routeGet and routeRange. The filter-held state covers the
 * format lists, the selected indices, the negative, the region marker and the stream size. The
 * standard properties are remapped on the way: camera exposure converts between a base-2 logarithm
 * and identifier 17's count of 1,000,000 per second, and proc-amp properties go to per-property
 * registers. Colour enable is inverted and power-line values are swapped on the way. Page listing
 * probes the focus module through the same routed calls.
 */
#include "filter/filter_controls.h"

#include <algorithm>

#include "core/control_ids.h"

namespace ostrel::win {

namespace exposure {

namespace {
constexpr std::uint64_t kSecond = 1'000'000;
}

// For log 3 the result is 1,000,000 << 3 = 8,000,000, and for log -2 it is 1,000,000 >> 2 =
// 250,000. Logs above 11 are clamped, so the largest result is 2,048,000,000, which still fits in
// 32 bits.
std::uint32_t timeFromLog(std::int32_t log) {
    // Past the scale's top the time would not fit the camera's 32-bit value: it stays at the top step.
    if (log >= 0) return static_cast<std::uint32_t>(kSecond << std::min(log, kHighestLog));
    // Below 2^-20 s nothing is left of the integer division; the shift must stay inside 64 bits.
    const std::int32_t halvings = -static_cast<std::int64_t>(log) > 63 ? 63 : -log;
    // At the lowest step, -19, this gives 1,000,000 >> 19 = 1, and one step lower gives 0.
    return static_cast<std::uint32_t>(kSecond >> halvings);
}

// Walks the scale upward and returns the first step whose time reaches `time`, so values between
// steps round up: 300,000 passes -2 (250,000) and stops at -1 (500,000). A time of 0 or 1 yields
// -19, and anything above 2,048,000,000 falls through to 11.
std::int32_t logFromTime(std::uint32_t time) {
    for (std::int32_t log = kLowestLog; log <= kHighestLog; ++log)
        if (timeFromLog(log) >= time) return log;
    return kHighestLog;
}

}  // namespace exposure

namespace {

using namespace filter_ids;

constexpr std::int32_t kCameraExposure = 4;  // CameraControl_Exposure

// The video-processing properties the family carries, each on a camera register of its own.
struct ProcAmpRegister {
    std::int32_t property;
    std::uint32_t reg;
};
// Searched linearly by procAmpRegister. A property absent here falls to the special cases in the
// proc-amp methods or is reported as unsupported.
constexpr ProcAmpRegister kProcAmpRegisters[] = {
    {0, 26},  // brightness
    {1, 25},  // contrast
    {2, 31},  // hue
    {3, 23},  // saturation
    {5, 24},  // gamma
};
constexpr std::int32_t kColorEnable = 6;
constexpr std::uint32_t kChrome = 32;  // non-zero for a gray picture: the inverse of colour enable
constexpr std::int32_t kProcAmpGain = 9;
constexpr std::int32_t kPowerline = 13;
constexpr std::uint32_t kFlicker = 27;  // 0 mains 60 Hz, 1 mains 50 Hz, 2 none: DirectShow's 0 and 2 swapped

const ProcAmpRegister* procAmpRegister(std::int32_t property) {
    for (const auto& entry : kProcAmpRegisters)
        if (entry.property == property) return &entry;
    return nullptr;
}

// The swap is its own inverse, so it serves both directions: 0 becomes 2, 2 becomes 0, and 1 or
// any other value passes through unchanged.
std::int32_t swapFlicker(std::int32_t value) { return value == 2 ? 0 : value == 0 ? 2 : value; }

// A list identifier encodes a position in the codec or size lists, so get can read it but put and
// range refuse it.
bool isList(std::uint32_t id) { return controls::indexedForm(id) != controls::IndexedForm::none; }

bool isSizeIndex(std::uint32_t id) { return id == controls::kRes || id == kSizeIndex; }

// The filter answers these put, get and range itself without the camera (the lists: get only).
bool putRefused(std::uint32_t id) {
    return isList(id) || id == controls::kReserved || id == controls::kPixFmt;
}

// Every standard range built here steps by 1.
void setRange(PropertyRange& range, std::int32_t min, std::int32_t max, std::int32_t def, std::int32_t caps) {
    range = {min, max, 1, def, caps};
}

}  // namespace

// The order matters. The two format selections are checked before putRefused, and the negative and
// the region marker are stored without the camera. Only then does the request reach the camera,
// and the follow-up work runs only after the camera accepted the write.
Result FilterControls::put(std::int32_t signedId, std::int32_t value) {
    std::lock_guard guard(target_.controlLock());
    const auto id = static_cast<std::uint32_t>(signedId);
    if (isSizeIndex(id)) return selectSize(value);
    if (id == controls::kCodec) return selectCodec(value);
    if (putRefused(id)) return result::notImpl;
    if (id == controls::kNegative) {
        target_.setNegative(value != 0);
        return result::ok;
    }
    if (id == kRegionMarker) {
        target_.setRegionMarker(value != 0);
        return result::ok;
    }
    const Result r = target_.routePut(id, value);
    if (failed(r)) return r;
    // The region marker is drawn over the region as the camera has it, mirrored as the camera mirrors.
    if (id == controls::kAeroiHeight) target_.checkAeRegion();
    else if (id == kVerticalFlip) target_.setFlips(value != 0, target_.flipHorizontal());
    else if (id == kHorizontalFlip) target_.setFlips(target_.flipVertical(), value != 0);
    return r;
}

// The pointer is checked before anything else, so a null value fails even for identifiers the
// filter would answer itself.
Result FilterControls::get(std::int32_t signedId, std::int32_t* value) {
    std::lock_guard guard(target_.controlLock());
    const auto id = static_cast<std::uint32_t>(signedId);
    if (!value) return result::pointer;
    const FormatLists& lists = target_.lists();
    const std::uint32_t index = controls::formIndex(id);
    // Each indexed form reads one list entry at formIndex and fails with invalidArg past that
    // list's end.
    switch (controls::indexedForm(id)) {
        case controls::IndexedForm::fourcc:
            if (index >= lists.codecs.size()) return result::invalidArg;
            *value = static_cast<std::int32_t>(lists.codecs[index]);
            return result::ok;
        case controls::IndexedForm::width:
            if (index >= lists.sizes.size()) return result::invalidArg;
            *value = lists.sizes[index].width;
            return result::ok;
        case controls::IndexedForm::height:
            if (index >= lists.sizes.size()) return result::invalidArg;
            *value = lists.sizes[index].height;
            return result::ok;
        case controls::IndexedForm::none: break;
    }
    if (isSizeIndex(id)) *value = target_.resolutionIndex();
    else if (id == controls::kCodec) *value = target_.codecIndex();
    else if (id == controls::kNegative) *value = target_.negative() ? 1 : 0;
    else if (id == kRegionMarker) *value = target_.regionMarker() ? 1 : 0;
    else if (id == kStreamWidth) *value = target_.streamWidth();
    else if (id == kStreamHeight) *value = target_.streamHeight();
    else return target_.routeGet(id, value);  // the gain, 39 and 254 included
    return result::ok;
}

// min, max and def may each be null; only the non-null ones are filled. Size and codec answer 0 to
// count-1, so four sizes give 0, 3, 0, and an empty list gives a maximum of -1.
Result FilterControls::range(std::int32_t signedId, std::int32_t* min, std::int32_t* max, std::int32_t* def) {
    std::lock_guard guard(target_.controlLock());
    const auto id = static_cast<std::uint32_t>(signedId);
    if (putRefused(id)) return result::notImpl;
    std::int32_t high;
    if (isSizeIndex(id)) high = static_cast<std::int32_t>(target_.lists().sizes.size()) - 1;
    else if (id == controls::kCodec) high = static_cast<std::int32_t>(target_.lists().codecs.size()) - 1;
    else if (id == controls::kNegative) high = 1;
    else return target_.routeRange(id, min, max, def);
    if (min) *min = 0;
    if (max) *max = high;
    if (def) *def = 0;
    return result::ok;
}

// Both selections change what the camera streams, which a connected peer has already agreed to.
Result FilterControls::selectSize(std::int32_t value) {
    // The count is widened to a signed 64-bit value so it compares directly with the signed
    // request.
    const auto count = static_cast<std::int64_t>(target_.lists().sizes.size());
    // Asking for the current index succeeds with falseOk before the pin or the range is checked,
    // so it is harmless even while connected. So does any index when at most one size exists.
    if (value == target_.resolutionIndex() || count < 2) return result::falseOk;
    if (target_.pinConnected()) return filter_result::wrongState;
    if (value < 0 || value >= count) return result::invalidArg;
    // The codec index is carried over unchanged, so only the resolution changes.
    target_.selectFormat(value, target_.codecIndex());
    return result::ok;
}

// Mirrors selectSize over the codec list and keeps the resolution index.
Result FilterControls::selectCodec(std::int32_t value) {
    const auto count = static_cast<std::int64_t>(target_.lists().codecs.size());
    if (value == target_.codecIndex() || count < 2) return result::falseOk;
    if (target_.pinConnected()) return filter_result::wrongState;
    if (value < 0 || value >= count) return result::invalidArg;
    target_.selectFormat(target_.resolutionIndex(), value);
    return result::ok;
}

// value and flags are both optional, and each triggers its own camera read. The first failing read
// ends the call, possibly after value was already written. A stored time of 300,000 reports -1,
// the step it rounds up to.
Result FilterControls::cameraControlGet(std::int32_t property, std::int32_t* value, std::int32_t* flags) {
    std::lock_guard guard(target_.controlLock());
    if (property != kCameraExposure) return filter_result::propIdUnsupported;
    if (value) {
        std::int32_t time = 0;
        if (const Result r = target_.routeGet(kExposureTime, &time); failed(r)) return r;
        *value = exposure::logFromTime(static_cast<std::uint32_t>(time));
    }
    if (flags) {
        std::int32_t automatic = 0;
        if (const Result r = target_.routeGet(kAutoExposure, &automatic); failed(r)) return r;
        *flags = automatic != 0 ? kPropertyAuto : kPropertyManual;
    }
    return result::ok;
}

Result FilterControls::cameraControlSet(std::int32_t property, std::int32_t value, std::int32_t flags) {
    std::lock_guard guard(target_.controlLock());
    if (property != kCameraExposure) return filter_result::propIdUnsupported;
    // A logarithm off the scale has no time: it must not become the scale's end, or zero.
    if (value < exposure::kLowestLog || value > exposure::kHighestLog) return result::invalidArg;
    // The time goes first; a time the camera refuses fails the call and leaves the mode as it was.
    const Result r = target_.routePut(kExposureTime, static_cast<std::int32_t>(exposure::timeFromLog(value)));
    if (failed(r)) return r;
    // The mode is automatic when kPropertyAuto is set in flags and manual otherwise; other flag
    // bits are ignored.
    return target_.routePut(kAutoExposure, (flags & kPropertyAuto) ? 1 : 0);
}

// Each end of the camera's time range is converted to a logarithm, rounding up to a scale step,
// and both automatic and manual modes are offered.
Result FilterControls::cameraControlRange(std::int32_t property, PropertyRange& range) {
    std::lock_guard guard(target_.controlLock());
    if (property != kCameraExposure) return filter_result::propIdUnsupported;
    std::int32_t min = 0, max = 0, def = 0;
    if (const Result r = target_.routeRange(kExposureTime, &min, &max, &def); failed(r)) return r;
    setRange(range, exposure::logFromTime(static_cast<std::uint32_t>(min)),
             exposure::logFromTime(static_cast<std::uint32_t>(max)), exposure::logFromTime(static_cast<std::uint32_t>(def)),
             kPropertyAuto | kPropertyManual);
    return result::ok;
}

// Reports the raw identifier-17 time without the logarithm; flags are derived as in
// cameraControlGet.
Result FilterControls::exposureRelativeGet(std::int32_t* value, std::int32_t* flags) {
    std::lock_guard guard(target_.controlLock());
    if (value)
        if (const Result r = target_.routeGet(kExposureTime, value); failed(r)) return r;
    if (flags) {
        std::int32_t automatic = 0;
        if (const Result r = target_.routeGet(kAutoExposure, &automatic); failed(r)) return r;
        *flags = automatic != 0 ? kPropertyAuto : kPropertyManual;
    }
    return result::ok;
}

Result FilterControls::exposureRelativePut(std::int32_t value, std::int32_t flags) {
    std::lock_guard guard(target_.controlLock());
    const bool automatic = (flags & kPropertyAuto) != 0;
    // With automatic exposure a zero time means "leave the time as it is".
    if (!automatic || value > 0) target_.routePut(kExposureTime, value);
    return target_.routePut(kAutoExposure, automatic ? 1 : 0);
}

Result FilterControls::exposureRelativeRange(PropertyRange& range) {
    std::lock_guard guard(target_.controlLock());
    std::int32_t min = 0, max = 0, def = 0;
    if (const Result r = target_.routeRange(kExposureTime, &min, &max, &def); failed(r)) return r;
    setRange(range, min, max, def, kPropertyAuto | kPropertyManual);
    return result::ok;
}

// Reads into locals and writes value and flags only after every needed read succeeded; flags
// default to manual.
Result FilterControls::procAmpGet(std::int32_t property, std::int32_t* value, std::int32_t* flags) {
    std::lock_guard guard(target_.controlLock());
    std::int32_t v = 0;
    std::int32_t f = kPropertyManual;
    if (const auto* entry = procAmpRegister(property)) {
        if (const Result r = target_.routeGet(entry->reg, &v); failed(r)) return r;
    } else if (property == kColorEnable) {
        std::int32_t gray = 0;
        if (const Result r = target_.routeGet(kChrome, &gray); failed(r)) return r;
        // The register holds the inverse, so a stored 0 (colour) reports 1.
        v = gray == 0 ? 1 : 0;
    } else if (property == kProcAmpGain) {
        if (const Result r = target_.routeGet(kGain, &v); failed(r)) return r;
        // The gain works without register access; its automatic flag then reads as manual.
        std::int32_t automatic = 0;
        if (succeeded(target_.routeGet(kAutoExposure, &automatic)) && automatic != 0) f = kPropertyAuto;
    } else if (property == kPowerline) {
        // Any answer other than exactly result::ok, including other success codes, reports the
        // power-line property as unsupported, so a camera without the flicker register does not
        // offer it.
        if (target_.routeGet(kFlicker, &v) != result::ok) return filter_result::propIdUnsupported;
        v = swapFlicker(v);
    } else {
        return filter_result::propIdUnsupported;
    }
    if (value) *value = v;
    if (flags) *flags = f;
    return result::ok;
}

// flags are ignored except for power line, which has no automatic mode.
Result FilterControls::procAmpSet(std::int32_t property, std::int32_t value, std::int32_t flags) {
    std::lock_guard guard(target_.controlLock());
    if (const auto* entry = procAmpRegister(property)) return target_.routePut(entry->reg, value);
    if (property == kColorEnable) return target_.routePut(kChrome, value == 0 ? 1 : 0);
    if (property == kProcAmpGain) return target_.routePut(kGain, value);
    if (property == kPowerline) {
        if (flags & kPropertyAuto) return filter_result::propIdUnsupported;
        if (value < 0 || value > 2) return result::invalidArg;
        std::int32_t current = 0;
        // The current value is read only to confirm the flicker register answers. A DirectShow
        // value of 0 is then written as 2.
        if (target_.routeGet(kFlicker, &current) != result::ok) return filter_result::propIdUnsupported;
        return target_.routePut(kFlicker, swapFlicker(value));
    }
    return filter_result::propIdUnsupported;
}

// Colour enable needs no camera and gives a fixed range of 0 to 1 with default 1. Gain also offers
// automatic mode because procAmpGet takes its flag from automatic exposure.
Result FilterControls::procAmpRange(std::int32_t property, PropertyRange& range) {
    std::lock_guard guard(target_.controlLock());
    std::int32_t min = 0, max = 0, def = 0;
    if (const auto* entry = procAmpRegister(property)) {
        if (const Result r = target_.routeRange(entry->reg, &min, &max, &def); failed(r)) return r;
        setRange(range, min, max, def, kPropertyManual);
    } else if (property == kColorEnable) {
        setRange(range, 0, 1, 1, kPropertyManual);
    } else if (property == kProcAmpGain) {
        if (const Result r = target_.routeRange(kGain, &min, &max, &def); failed(r)) return r;
        setRange(range, min, max, def, kPropertyAuto | kPropertyManual);
    } else if (property == kPowerline) {
        std::int32_t current = 0;
        if (target_.routeGet(kFlicker, &current) != result::ok) return filter_result::propIdUnsupported;
        setRange(range, 0, 2, 0, kPropertyManual);
    } else {
        return filter_result::propIdUnsupported;
    }
    return result::ok;
}

// Makes four checks in order: a version of at least 40, a focus-zone range whose grid has non-zero
// columns and rows, a readable focus zone, and finally a version of at least 60. A grid maximum of
// 0x0304 means 4 columns and 3 rows. A version-50 camera that passes every probe still returns
// false.
bool FilterControls::hasFocusModule() {
    std::lock_guard guard(target_.controlLock());
    std::int32_t version = 0;
    if (failed(target_.routeGet(controls::kVersion, &version)) || version < 40) return false;
    std::int32_t min = 0, grid = 0, def = 0;
    if (failed(target_.routeRange(controls::kFocusZone, &min, &grid, &def))) return false;
    // The zone range's maximum carries the grid: columns in its lowest byte, rows in the next.
    if ((grid & 0xFF) == 0 || ((grid >> 8) & 0xFF) == 0) return false;
    std::int32_t zone = 0;
    if (failed(target_.routeGet(controls::kFocusZone, &zone))) return false;
    return version >= 60;
}

// The lock is a recursive mutex, so the same thread takes it again inside hasFocusModule. entries
// is cleared only once a camera is bound, so on E_UNEXPECTED it keeps its previous contents. The
// size and format pages are never listed here.
Result FilterControls::pageEntries(std::vector<int>& entries) {
    std::lock_guard guard(target_.controlLock());
    if (!target_.cameraBound()) return result::unexpected;
    entries.clear();
    if (hasFocusModule()) entries.push_back(page_entry::focus);
    for (int entry : {page_entry::exposure, page_entry::region, page_entry::whiteBalance, page_entry::colour,
                      page_entry::misc})
        entries.push_back(entry);
    return result::ok;
}

}  // namespace ostrel::win
