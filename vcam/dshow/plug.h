// Plugging and unplugging Windows virtual cameras: the library behind ostrel-vcam-win.exe, also used
// in-process by tests.
//
// A plugged camera is a video input device: a moniker in the video input category whose instance name
// carries the model's "vid_xxxx&pid_xxxx", registered through the filter mapper, plus its record under
// HKLM\Software\Ostrel\VirtualCamera\Cameras\<number> (spec, model file text, instance name). Both live
// in the registry, so cameras stay attached when the plugging process ends and every process sees
// them. Unplugging removes both; a filter bound to the camera notices and reports the camera lost.
//
// Every function initialises COM for its own use when the thread has none. Errors throw:
// std::invalid_argument for a bad spec (the text names the fault), std::runtime_error otherwise.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vcam::dshow {

struct PluggedCamera {
    unsigned number = 0;       // 1, 2, ... in plugging order; counting starts again once none is plugged
    std::string spec;          // as given to plug()
    std::string instance;      // the moniker's instance name
    std::string friendlyName;  // "FriendlyName" of its property bag
    std::optional<std::string> modelText;  // the model file's text, read at plug time

    // The moniker's display name: "@device:sw:{860BB310-5D01-11D0-BD3B-00A0C911CE86}\<instance>".
    std::wstring devicePath() const;
};

// Attaches a camera and returns its number. filterDll is the virtual camera's filter DLL, registered
// as the COM server of the cameras; by default ostrel-vcam.dll beside the calling program. A relative
// model file path is taken from the current folder.
unsigned plug(const std::string& spec, const std::filesystem::path& filterDll = {});
// Detaches camera `number`; false when no such camera is plugged.
bool unplug(unsigned number);
// Detaches every camera.
void unplugAll();
// The plugged cameras in number order.
std::vector<PluggedCamera> pluggedCameras();
std::optional<PluggedCamera> pluggedCamera(unsigned number);
// Cheap: whether the camera's record still exists (a filter asks this on every frame).
bool isPlugged(unsigned number);

// The COM server entry of the cameras' filter class (what plug() also writes) and its removal.
void registerServer(const std::filesystem::path& filterDll);
void unregisterServer();

// The request trace file every virtual camera filter appends to when OSTREL_VCAM_TRACE is not set;
// an empty path switches it off.
void setTraceFile(const std::filesystem::path& file);
std::filesystem::path traceFile();

}  // namespace vcam::dshow
