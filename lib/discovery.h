// Finding the family's cameras among the attached USB video devices.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "family.h"
#include "ostrel.h"

namespace ostrel {

// "vid_0547&pid_abcd" ... in the order they are tested (core/family.h).
const std::array<FamilyId, kFamilySize>& familyTable();
bool inFamily(std::string_view id);

// A camera id as Ostrel_open reads it. Cameras that share vendor and product are told apart by their
// place among them in USB list order: the first keeps the plain "vid_xxxx&pid_xxxx", a later one is
// listed as "vid_xxxx&pid_xxxx#n" with n counting from 1.
struct CameraId {
    std::uint16_t vendor = 0;   // 0 matches any vendor
    std::uint16_t product = 0;  // 0 matches any product
    unsigned place = 1;         // 1-based among the attached devices that match
};

// Vendor or product that does not parse counts as 0. Nothing when a "#" suffix names no place (not a
// positive decimal number): such an id names no camera.
std::optional<CameraId> parseCameraId(std::string_view id);

// The listed id of the place-th device with this vendor and product.
std::string cameraIdText(std::uint16_t vendor, std::uint16_t product, unsigned place);

// Appends " #n" to every display name that occurs more than once, n counting from 1 in list order; a
// name too long for the record and its suffix is shortened, the suffix kept.
void markDuplicateNames(std::vector<OstrelDevice>& devices);

// Every family camera with a non-empty product string, in USB order, with a line per camera; nothing
// (after an error line) when the USB devices cannot be listed.
std::optional<std::vector<OstrelDevice>> enumerateCameras();

// The enumeration of Ostrel_enum, also run by Ostrel_open into an array of its own: the entry line,
// the cameras and the count line. Copies the first OSTREL_MAX records into arr, nothing when it is
// null; returns the number copied.
std::uint32_t listCameras(OstrelDevice* arr);

}  // namespace ostrel
