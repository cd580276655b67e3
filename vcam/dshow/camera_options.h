// A camera spec as the Windows virtual camera takes it: the Linux wrapper's MODEL[:key=value,...]
// plus the options only a DirectShow camera has. Pure: no Windows headers, so the text rules are the
// same everywhere.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "camera_model.h"

namespace vcam::dshow {

struct DshowCamera {
    CameraModel model;
    // The moniker's instance name; its display name "@device:sw:{category}\<instance>" is the device
    // path applications see. Empty: made from the model and the camera number (instanceName).
    std::string instance;
    // Whether the filter offers the optional gain interface IVideoProcAmp besides IAMVideoProcAmp.
    bool videoProcAmp = true;
};

// Splits "MODEL[:options]" into the model part and the option list. A model file may be named by a
// Windows path with a drive letter ("C:\cams\scope.cam:version=61"), whose first colon is not the
// separator.
std::pair<std::string_view, std::string_view> splitSpec(std::string_view spec);

// True when the model part names a model file rather than a built-in model.
bool isModelFile(std::string_view model);

// Parses a camera string. modelFileText is the content of the model file the string names (read by the
// caller, who knows where relative paths start); ignored for built-in models. The Windows-only options
// (instance=TEXT, ivideoprocamp=0|1) are taken out before the rest is applied as on Linux.
// Throws std::invalid_argument naming the fault.
DshowCamera parseDshowSpec(std::string_view spec, const std::optional<std::string>& modelFileText = std::nullopt);

// "usb#vid_a547&pid_0001&mi_00#8&5ca1ab1e&0&0001#{65e8773d-8f56-11d0-a3b9-00a0c9223196}": shaped like a
// real camera's device path (lower-case hex ids), unique per camera number, no backslash (the name is
// a registry key).
std::string instanceName(const CameraModel& model, unsigned number);

// What the device enumerator shows as "FriendlyName": the product string; a camera without one is
// named as the system names such a device.
std::string friendlyName(const CameraModel& model);

}  // namespace vcam::dshow
