// Still pictures from frames in the library's layout: bottom-up rows padded to four bytes, pixel
// format 0..3 (BGR, BGRA, RGB, RGBA).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace cli {

struct FrameView {
    const std::uint8_t* data = nullptr;  // stride x height bytes, bottom row first
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    int pixelFormat = 0;
};

// Packed RGB rows, top row first: what an image encoder takes.
std::vector<std::uint8_t> toRgbTopDown(const FrameView& frame);

// A 24-bit bottom-up BMP file; for pixel format 0 the pixel data is the frame itself.
std::vector<std::uint8_t> encodeBmp(const FrameView& frame);
// A PNG file through FFmpeg's encoder. Throws std::runtime_error naming FFmpeg's complaint.
std::vector<std::uint8_t> encodePng(const FrameView& frame);

enum class ImageKind { png, bmp };
// By the file name's extension, any case; nullopt for anything else.
std::optional<ImageKind> imageKindForFile(std::string_view path);

// Writes the whole file or throws std::runtime_error with the system's reason.
void writeFile(const std::string& path, std::span<const std::uint8_t> bytes);

}  // namespace cli
