// Where the Windows virtual camera finds its compressed clips. The Windows build carries no encoder:
// the native ostrel-vcam-clip writes every clip the built-in models need at build time, one folder per
// format and size (MJPG-640x480/000.bin, 001.bin, ...), and encodeClip() of the Windows build reads
// them back. Raw formats are still rendered in memory.
#pragma once

#include <filesystem>

namespace vcam {

// The folder holding the FOURCC-WxH clip folders; set once by the front before the first PayloadSource.
void setPrebuiltClipFolder(std::filesystem::path folder);
std::filesystem::path prebuiltClipFolder();

}  // namespace vcam
