// What discovery decides about the video input devices it walks, apart from how it walks them: which
// device paths belong to the family, the 512-byte records of Ostrel_enum with their " #n" names, and the
// choice of a camera by device path.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "common/wide_text.h"
#include "core/family.h"

namespace ostrel::win {

// A device path names a family camera when it contains one of the family's lower-case
// "vid_xxxx&pid_xxxx" rows; an upper-case "VID_" path (as some drivers write) does not.
inline bool isFamilyCamera(WStringView devicePath) { return inFamily(devicePath); }
// Vendor a547 cameras list several stream formats; all others are opened as MJPG cameras.
inline bool isSecondGenerationCamera(WStringView devicePath) { return isSecondGeneration(devicePath); }

// One camera as Ostrel_enum reports it: 512 bytes, each field zero-terminated inside its 128 characters.
struct CameraRecord {
    WChar friendlyName[128];
    WChar devicePath[128];
};
static_assert(sizeof(CameraRecord) == 512 && offsetof(CameraRecord, devicePath) == 256);

// The room the device monitor gives Ostrel_enum.
inline constexpr unsigned kCameraRecordCapacity = 16;

struct FoundCamera {
    WString friendlyName;
    WString devicePath;
};

// Equal friendly names become distinct: every name that occurs more than once gets " #n", n counting
// from 1 in list order, compared on the names as found. Returns the names in list order.
std::vector<WString> distinctNames(const std::vector<FoundCamera>& found);

// Writes up to `capacity` records in list order, each zero-filled, with the distinct names; a name or
// path longer than 127 characters is cut to fit (a name keeps its " #n" and loses the end of its own
// text instead). Returns the number of records written.
unsigned fillCameraRecords(const std::vector<FoundCamera>& found, CameraRecord* records, unsigned capacity);

// The selection's test of one device: a family camera whose path equals the wanted one, or any family
// camera when nothing in particular is wanted.
bool selectsCamera(WStringView wantedPath, WStringView devicePath);

}  // namespace ostrel::win
