#include "discovery.h"

#include <libuvc/libuvc.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "result.h"
#include "trace.h"
#include "uvc_handles.h"

namespace ostrel {

namespace {

using FamilyId = std::array<char, 18>;

constexpr FamilyId makeId(std::uint16_t vid, std::uint16_t pid) {
    FamilyId id{'v', 'i', 'd', '_', 0, 0, 0, 0, '&', 'p', 'i', 'd', '_', 0, 0, 0, 0, 0};
    constexpr char hex[] = "0123456789abcdef";
    for (int i = 0; i < 4; ++i) {
        id[4 + i] = hex[(vid >> (12 - 4 * i)) & 0xF];
        id[13 + i] = hex[(pid >> (12 - 4 * i)) & 0xF];
    }
    return id;
}

// Six early models, then two consecutive product ranges.
constexpr std::array<FamilyId, kFamilySize> buildFamily() {
    std::array<FamilyId, kFamilySize> rows{};
    constexpr std::uint16_t early[] = {0xabcd, 0xabce, 0xab03, 0xab02, 0xab01, 0xdb01};
    std::size_t n = 0;
    for (auto pid : early) rows[n++] = makeId(0x0547, pid);
    for (std::uint16_t pid = 0xab04; pid <= 0xab1f; ++pid) rows[n++] = makeId(0x0547, pid);
    for (std::uint16_t pid = 0x0001; pid <= 0x003f; ++pid) rows[n++] = makeId(0xa547, pid);
    return rows;
}

constexpr std::array<FamilyId, kFamilySize> kFamily = buildFamily();
static_assert(kFamily[96][16] == 'f' && kFamily[34][13] == '0');

void copyText(char (&dst)[128], const char* src) {
    const std::size_t n = strnlen(src, sizeof dst - 1);
    std::memcpy(dst, src, n);
    dst[n] = '\0';
}

}  // namespace

const std::array<std::array<char, 18>, kFamilySize>& familyTable() { return kFamily; }

bool inFamily(std::string_view id) {
    for (const auto& row : kFamily)
        if (id.find(row.data()) != std::string_view::npos) return true;
    return false;
}

void markDuplicateNames(std::vector<OstrelDevice>& devices) {
    if (devices.size() < 2) return;
    std::vector<std::string> names;
    for (const auto& d : devices) names.emplace_back(d.displayname);
    for (std::size_t k = 0; k < devices.size(); ++k) {
        unsigned total = 0, before = 0;
        for (std::size_t j = 0; j < names.size(); ++j) {
            if (names[j] != names[k]) continue;
            ++total;
            if (j < k) ++before;
        }
        if (total < 2) continue;
        char suffixed[160];
        std::snprintf(suffixed, sizeof suffixed, "%s #%u", names[k].c_str(), before + 1);
        copyText(devices[k].displayname, suffixed);
    }
}

std::vector<OstrelDevice> enumerateCameras() {
    std::vector<OstrelDevice> found;
    UvcContext context;
    {
        uvc_context_t* raw = nullptr;
        const int err = uvc_init(&raw, nullptr);
        context.reset(raw);
        if (err != UVC_SUCCESS) {
            trace_printf("%s: hr = 0x%08x", "Ostrel_enum", static_cast<unsigned>(resultFromUsbError(err)));
            return found;
        }
    }
    uvc_device_t** list = nullptr;
    if (const int err = uvc_get_device_list(context.get(), &list); err != UVC_SUCCESS) {
        trace_printf("%s: hr = 0x%08x", "Ostrel_enum", static_cast<unsigned>(resultFromUsbError(err)));
        return found;
    }
    const DeviceList owned(list);
    for (std::size_t i = 0; list[i]; ++i) {
        uvc_device_descriptor_t* raw = nullptr;
        if (uvc_get_device_descriptor(list[i], &raw) != UVC_SUCCESS || !raw) continue;
        const DeviceDescriptor descriptor(raw);
        char id[32];
        std::snprintf(id, sizeof id, "vid_%04x&pid_%04x", descriptor->idVendor, descriptor->idProduct);
        // Without a product string there is nothing to show; this is also how a device we may not open looks.
        if (!descriptor->product || !*descriptor->product || !inFamily(id)) continue;
        OstrelDevice record{};
        copyText(record.id, id);
        copyText(record.displayname, descriptor->product);
        trace_printf("%s: ok, %s, %s", "AddDevice", record.displayname, record.id);
        found.push_back(record);
    }
    markDuplicateNames(found);
    return found;
}

}  // namespace ostrel
