// On-disk cache of encoded clips. One file per clip, named after everything that decides its
// bytes; files are replaced atomically, so parallel test processes can share the directory.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "clip.h"

namespace vcam {

// $OSTREL_VCAM_CACHE, else $XDG_CACHE_HOME/ostrel-vcam, else $HOME/.cache/ostrel-vcam; empty when
// none can be named.
std::filesystem::path clipCacheDirectory();

// A file name for the key (format, size, length, settings, version); the key itself is also
// stored inside, so a hash collision in the name reads as a miss.
std::string clipCacheFileName(const std::string& key);

// Nothing when the file is missing, truncated, corrupt or made for another key.
std::optional<Clip> loadCachedClip(const std::filesystem::path& file, const std::string& key);

// Best effort: returns false (and leaves no temporary file) when the directory is not writable.
bool storeCachedClip(const std::filesystem::path& file, const std::string& key, const Clip& clip);

}  // namespace vcam
