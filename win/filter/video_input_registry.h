// The filter's entries in the video input category: the generic "Ostrel" one, one per camera named
// "<camera>(Ostrel)" with the camera's device path as "Id", their copies in the 32-bit registry view,
// and DshowMon, which keeps the per-camera entries in step with the cameras present.
#pragma once

#include <strmif.h>

#include <span>
#include <string>

#include "common/camera_records.h"

namespace ostrel::filter {

// The camera signature: "name|path|" for each of the first eight records, nothing else.
std::wstring cameraSignature(const win::CameraRecord* records, unsigned count);

// The "Id" recorded in the video input instance whose "CLSID" value names `clsid` (compared without
// regard to case); empty when there is none.
std::wstring registeredDevicePath(const CLSID& clsid);

// Registers one instance named after `clsid`: friendly name `name` followed by `suffix` (may be null),
// "Id" = devicePath when one is given, and the copy in the 32-bit view when `wow64`.
void registerVideoInput(IFilterMapper2* mapper, const CLSID& clsid, bool wow64, const std::wstring& name,
                        const wchar_t* suffix, const std::wstring* devicePath);

// Removes every instance whose "CLSID" is one of `classes`: through the mapper in the native view, by
// deleting the key tree in the 32-bit view when `wow64`.
void removeVideoInputs(IFilterMapper2* mapper, std::span<const CLSID> classes, bool wow64);

// The DshowMon export's work; see the export in module.cpp.
void dshowMon(wchar_t* signature, bool wow64) noexcept;

}  // namespace ostrel::filter
