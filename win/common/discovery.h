// Finding the family's cameras among the system's video input devices. Each call walks the device
// enumerator afresh on the caller's thread, which has COM initialised.
#pragma once

#include <strmif.h>

#include <string>
#include <vector>

#include "common/camera_records.h"
#include "base/com_ptr.h"

namespace ostrel::win {

// One camera of the TWAIN side's list; the entry owns the device's moniker.
struct CameraEntry {
    std::wstring devicePath;
    std::wstring friendlyName;
    ComPtr<IMoniker> moniker;
};

// Empties `list` and appends every family camera with a readable, non-empty friendly name, in the
// enumerator's order. Identical cameras keep their common name (the device path tells them apart).
void listCameras(std::vector<CameraEntry>& list);

// The filter side's listing: writes at most `capacity` records (the device monitor gives room for
// 16), identical names made distinct with " #n", and logs the listing. Returns the records written.
unsigned Ostrel_enum(CameraRecord* records, unsigned capacity = kCameraRecordCapacity);

// The capture filter of the family camera with `wantedPath`, or of the first family camera when
// `wantedPath` is empty. The first matching device is taken even when binding it fails (no filter).
struct SelectedCamera {
    ComPtr<IBaseFilter> filter;
    bool secondGeneration = false;
    std::wstring devicePath;
};
SelectedCamera selectCamera(const std::wstring& wantedPath);

}  // namespace ostrel::win
