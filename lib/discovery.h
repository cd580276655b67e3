// Finding the family's cameras among the attached USB video devices.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "family.h"
#include "ostrel.h"

namespace ostrel {

// "vid_0547&pid_abcd" ... in the order they are tested (core/family.h).
const std::array<FamilyId, kFamilySize>& familyTable();
bool inFamily(std::string_view id);

// Appends " #n" to every display name that occurs more than once, n counting from 1 in list order.
void markDuplicateNames(std::vector<OstrelDevice>& devices);

// The listing behind Ostrel_enum: every family camera with a non-empty product string, in USB order.
// Writes the enumeration's log lines; an empty list on failure.
std::vector<OstrelDevice> enumerateCameras();

}  // namespace ostrel
