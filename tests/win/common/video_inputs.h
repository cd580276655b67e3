// Entries of the video input category made by a test: a device path with the text a camera's driver
// would give it, a friendly name, and a class that binds (Wine's Smart Tee stands in for a capture
// filter where only binding matters). Removed again on destruction.
#pragma once

#include <strmif.h>

#include <string>
#include <vector>

#include "base/com_ptr.h"

namespace ostrel::test {

// "@device:sw:{860BB310-5D01-11D0-BD3B-00A0C911CE86}\<instance>", as the device enumerator shows it.
std::wstring videoInputPath(const std::wstring& instance);

class VideoInputs {
public:
    VideoInputs() = default;
    ~VideoInputs();
    VideoInputs(const VideoInputs&) = delete;
    VideoInputs& operator=(const VideoInputs&) = delete;

    // Registers one device whose moniker binds `clsid` (Wine's Smart Tee by default); returns its
    // device path.
    std::wstring add(const std::wstring& instance, const std::wstring& friendlyName, const CLSID* clsid = nullptr);

private:
    std::vector<std::pair<std::wstring, CLSID>> instances_;
};

}  // namespace ostrel::test
