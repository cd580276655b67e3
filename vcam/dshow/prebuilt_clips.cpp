// The Windows build's encodeClip(): compressed clips come from the prebuilt clip folder.
#include "prebuilt_clips.h"

#include <fstream>
#include <iterator>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "clip_encoder.h"
#include "test_pattern.h"

namespace vcam {

namespace {

// Written by setPrebuiltClipFolder and read by prebuiltClipFolder, possibly on different threads,
// so both take this lock.
std::mutex folderLock;  // guards folder
std::filesystem::path folder;

// Returns nothing only when the file cannot be opened; an existing empty file yields an empty
// vector, which encodeClip treats as missing too.
std::optional<std::vector<uint8_t>> readWhole(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace

void setPrebuiltClipFolder(std::filesystem::path path) {
    std::lock_guard lock(folderLock);
    folder = std::move(path);
}

std::filesystem::path prebuiltClipFolder() {
    std::lock_guard lock(folderLock);
    return folder;
}

// A fixed text per kind of format, so a cache key built from it does not change with the folder
// contents.
std::string encoderSettings(PayloadFormat format) {
    return isRaw(format) ? "raw" : "prebuilt";
}

// Raw formats are rendered frame by frame; any raw format other than nv12 is rendered as YUY2.
// Compressed frames come from numbered files, e.g. MJPG at 640x480 with 3 frames reads 000.bin,
// 001.bin and 002.bin from the MJPG-640x480 folder.
Clip encodeClip(PayloadFormat format, int width, int height, int frames) {
    if (width <= 0 || height <= 0 || frames <= 0) throw std::invalid_argument("clip size and length must be positive");
    Clip clip;
    if (isRaw(format)) {
        for (int i = 0; i < frames; ++i)
            clip.append(format == PayloadFormat::nv12 ? renderNv12(uint64_t(i), width, height)
                                                      : renderYuy2(uint64_t(i), width, height));
        return clip;
    }
    const std::string name = fourccText(fourccOf(format)) + "-" + std::to_string(width) + "x" + std::to_string(height);
    const std::filesystem::path clipFolder = prebuiltClipFolder() / name;
    for (int i = 0; i < frames; ++i) {
        char file[16];
        // %03d pads to at least three digits, so frame 7 is 007.bin and frame 1000 is 1000.bin,
        // still well inside the 16-byte buffer.
        std::snprintf(file, sizeof file, "%03d.bin", i);
        auto bytes = readWhole(clipFolder / file);
        // The first missing or empty frame file aborts the whole clip; the message names the
        // command and arguments that would produce the folder.
        if (!bytes || bytes->empty())
            throw std::runtime_error("no prebuilt clip " + name + " in " + prebuiltClipFolder().string() +
                                     " (make it with ostrel-vcam-clip --format " + fourccText(fourccOf(format)) +
                                     " --size " + std::to_string(width) + "x" + std::to_string(height) +
                                     " --frames " + std::to_string(frames) + " --out " + clipFolder.string() + ")");
        clip.append(*bytes);
    }
    return clip;
}

}  // namespace vcam
