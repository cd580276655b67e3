/*
 * Lists the attached USB video devices through libuvc and keeps those whose plain vendor and
 * product id is in the family table and that report a product string. Each kept device gets an id
 * and a display name. The id carries a place counted over every device with a readable descriptor,
 * in USB order; cameraIdText writes that form and parseCameraId reads it back. Display names
 * shared by several cameras then get a numbered suffix, and listCameras copies the result into the
 * caller's array.
 */
#include "discovery.h"

#include <libuvc/libuvc.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>

#include "result.h"
#include "trace.h"
#include "uvc_handles.h"

namespace ostrel {

namespace {

// Copies at most 127 characters and always terminates, so an overlong source is cut instead of
// overrunning the 128-byte field.
void copyText(char (&dst)[128], const char* src) {
    const std::size_t n = strnlen(src, sizeof dst - 1);
    std::memcpy(dst, src, n);
    dst[n] = '\0';
}

}  // namespace

const std::array<FamilyId, kFamilySize>& familyTable() { return kFamily; }

bool inFamily(std::string_view id) { return familyRow(id) < kFamilySize; }

std::optional<CameraId> parseCameraId(std::string_view id) {
    const std::string text(id);
    CameraId parsed;
    int end = 0;
    // %n is stored only when both hex fields matched, so on other text end stays 0 and the partly
    // filled defaults return with place 1. Each field takes at most four hex digits: in
    // "pid_abcde" the scan stops before the e, which is not '#', so no place is read.
    std::sscanf(text.c_str(), "vid_%4hx&pid_%4hx%n", &parsed.vendor, &parsed.product, &end);
    if (end == 0 || text[static_cast<std::size_t>(end)] != '#') return parsed;
    const std::string_view place = std::string_view(text).substr(static_cast<std::size_t>(end) + 1);
    // Nine digits at most: far more cameras than a bus holds, and no overflow.
    if (place.empty() || place.size() > 9 ||
        !std::all_of(place.begin(), place.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    // "vid_0547&pid_abcd#3" gives place 3. "#0" is refused below, and "#" and "#3a" are refused
    // above.
    parsed.place = static_cast<unsigned>(std::stoul(std::string(place)));
    if (parsed.place == 0) return std::nullopt;
    return parsed;
}

std::string cameraIdText(std::uint16_t vendor, std::uint16_t product, unsigned place) {
    char id[40];
    // Places 0 and 1 both give the plain form, which is the first device's listed id.
    if (place > 1)
        std::snprintf(id, sizeof id, "vid_%04x&pid_%04x#%u", vendor, product, place);
    else
        std::snprintf(id, sizeof id, "vid_%04x&pid_%04x", vendor, product);
    return id;
}

void markDuplicateNames(std::vector<OstrelDevice>& devices) {
    if (devices.size() < 2) return;
    // Names are copied first, so counting compares the original names, not ones already suffixed.
    std::vector<std::string> names;
    for (const auto& d : devices) names.emplace_back(d.displayname);
    for (std::size_t k = 0; k < devices.size(); ++k) {
        unsigned total = 0, before = 0;
        for (std::size_t j = 0; j < names.size(); ++j) {
            if (names[j] != names[k]) continue;
            ++total;
            // For three devices named "Cam", before is 0, 1 and 2, giving "Cam #1", "Cam #2" and
            // "Cam #3".
            if (j < k) ++before;
        }
        if (total < 2) continue;
        // The suffix is what tells twins apart, so a name too long for both gives way to it.
        char suffix[16];
        std::snprintf(suffix, sizeof suffix, " #%u", before + 1);
        // With " #2" (3 characters), the name keeps at most 124 characters, leaving room for the
        // suffix and the terminator.
        const std::size_t room = sizeof devices[k].displayname - 1 - std::strlen(suffix);
        copyText(devices[k].displayname, (names[k].substr(0, room) + suffix).c_str());
    }
}

std::uint32_t listCameras(OstrelDevice* arr) {
    trace_printf("%s", "Ostrel_enum");
    const std::optional<std::vector<OstrelDevice>> cameras = enumerateCameras();
    if (!cameras) return 0;
    std::uint32_t count = 0;
    // A null array gets nothing written; the count says how many were copied.
    if (arr) {
        for (const auto& camera : *cameras) {
            if (count == OSTREL_MAX) break;
            arr[count++] = camera;
        }
    }
    trace_printf("%s: %u", "Ostrel_enum", count);
    return count;
}

std::optional<std::vector<OstrelDevice>> enumerateCameras() {
    std::vector<OstrelDevice> found;
    UvcContext context;
    {
        uvc_context_t* raw = nullptr;
        const int err = uvc_init(&raw, nullptr);
        context.reset(raw);
        if (err != UVC_SUCCESS) {
            trace_printf("%s: hr = 0x%08x", "Ostrel_enum", static_cast<unsigned>(resultFromUsbError(err)));
            return std::nullopt;
        }
    }
    uvc_device_t** list = nullptr;
    if (const int err = uvc_get_device_list(context.get(), &list); err != UVC_SUCCESS) {
        trace_printf("%s: hr = 0x%08x", "Ostrel_enum", static_cast<unsigned>(resultFromUsbError(err)));
        return std::nullopt;
    }
    const DeviceList owned(list);
    // Devices seen so far per vendor and product, listed or not: Ostrel_open counts the same way.
    std::map<std::uint32_t, unsigned> seen;
    for (std::size_t i = 0; list[i]; ++i) {
        uvc_device_descriptor_t* raw = nullptr;
        if (uvc_get_device_descriptor(list[i], &raw) != UVC_SUCCESS || !raw) continue;
        const DeviceDescriptor descriptor(raw);
        // The count is taken before the family and product checks, so a skipped device still uses
        // up a place. Two identical cameras get places 1 and 2.
        const unsigned place = ++seen[static_cast<std::uint32_t>(descriptor->idVendor) << 16 | descriptor->idProduct];
        // Membership is tested on the plain id, so the place never affects it.
        const std::string id = cameraIdText(descriptor->idVendor, descriptor->idProduct, 1);
        // Without a product string there is nothing to show; this is also how a device we may not open looks.
        if (!descriptor->product || !*descriptor->product || !inFamily(id)) continue;
        OstrelDevice record{};
        copyText(record.id, cameraIdText(descriptor->idVendor, descriptor->idProduct, place).c_str());
        copyText(record.displayname, descriptor->product);
        trace_printf("%s: ok, %s, %s", "AddDevice", record.displayname, record.id);
        found.push_back(record);
    }
    markDuplicateNames(found);
    return found;
}

}  // namespace ostrel
