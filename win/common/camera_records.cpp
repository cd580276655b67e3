/*
 * Turns the cameras that discovery found into Ostrel_enum's records, and tests devices for
 * selection. distinctNames numbers the entries that share a name, and fillCameraRecords copies
 * those names and the paths into zero-filled fixed fields.
 */
#include "common/camera_records.h"

#include <algorithm>
#include <cstring>

namespace ostrel::win {

namespace {

// Widens each decimal digit, so n = 12 gives space, '#', '1', '2'.
WString suffixText(unsigned n) {
    WString text = {WChar(' '), WChar('#')};
    const std::string digits = std::to_string(n);
    for (char c : digits) text.push_back(static_cast<WChar>(c));
    return text;
}

// Cuts text to the field's 127 characters and its terminator.
template <std::size_t N>
void copyField(WChar (&field)[N], WStringView text) {
    const std::size_t n = std::min(text.size(), N - 1);
    std::copy_n(text.data(), n, field);
    field[n] = 0;
}

}  // namespace

std::vector<WString> distinctNames(const std::vector<FoundCamera>& found) {
    std::vector<WString> names;
    names.reserve(found.size());
    for (std::size_t k = 0; k < found.size(); ++k) {
        // total counts the entries that have this name, and rank counts those before k. For the
        // names A, B, A, the third entry gets total 2 and rank 1, so it becomes "A #2".
        unsigned total = 0, rank = 0;
        for (std::size_t j = 0; j < found.size(); ++j) {
            if (found[j].friendlyName != found[k].friendlyName) continue;
            ++total;
            if (j < k) ++rank;
        }
        names.push_back(found[k].friendlyName);
        if (total > 1) {
            const WString suffix = suffixText(rank + 1);
            // room is 127. A 125-character twin with " #1" would need 128 characters, so the name
            // is cut to 124 and the suffix brings it to 127.
            constexpr std::size_t room = std::size(CameraRecord{}.friendlyName) - 1;
            // A long name loses its own end, not the number that tells the twins apart.
            if (names.back().size() + suffix.size() > room) names.back().resize(room - suffix.size());
            names.back() += suffix;
        }
    }
    return names;
}

unsigned fillCameraRecords(const std::vector<FoundCamera>& found, CameraRecord* records, unsigned capacity) {
    if (!records) return 0;
    const std::vector<WString> names = distinctNames(found);
    // Names come from the full list, so the numbers of the records written do not depend on
    // capacity.
    const unsigned count = static_cast<unsigned>(std::min<std::size_t>(found.size(), capacity));
    for (unsigned i = 0; i < count; ++i) {
        CameraRecord& record = records[i];
        std::memset(&record, 0, sizeof record);
        copyField(record.friendlyName, names[i]);
        copyField(record.devicePath, found[i].devicePath);
    }
    return count;
}

bool selectsCamera(WStringView wantedPath, WStringView devicePath) {
    if (!isFamilyCamera(devicePath)) return false;
    return wantedPath.empty() || wantedPath == devicePath;
}

}  // namespace ostrel::win
