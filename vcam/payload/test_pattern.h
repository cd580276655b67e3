// The picture every virtual camera format carries: colour bars over a grey ramp, with a small block
// that moves from frame to frame. Tests of the decode path compare decoded frames against these
// functions, so the pattern is built from plain arithmetic a test can repeat.
//
// Layout for a width x height picture:
//   - rows [0, height/2): eight equal vertical bars, left to right white, yellow, cyan, green,
//     magenta, red, blue, black (each channel 0 or 255); bar of column x is x * 8 / width.
//   - rows [height/2, height): a horizontal grey ramp, round(x * 255 / (width - 1)).
//   - the moving block: red, kept in the lowest part of the ramp and away from its ends, so bar
//     centres, the ramp's two ends and the rows just below the middle are never covered.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vcam {

struct Rgb {
    uint8_t r = 0;
    uint8_t g = 0;
    uint8_t b = 0;
    friend bool operator==(const Rgb&, const Rgb&) = default;
};

struct Rect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool contains(int px, int py) const { return px >= x && px < x + width && py >= y && py < y + height; }
};

// The eight bar colours, left to right.
extern const Rgb kBarColours[8];
inline constexpr Rgb kBlockColour{255, 0, 0};

// The static picture (bars and ramp), without the moving block.
Rgb expectedPixel(int x, int y, int width, int height);

// Where the moving block sits in frame frameIndex (positions repeat; coordinates are even so the
// block does not smear across chroma samples).
Rect movingBlock(uint64_t frameIndex, int width, int height);

// The full picture of frame frameIndex, block included.
Rgb framePixel(int x, int y, int width, int height, uint64_t frameIndex);

// BT.601. Limited range (16..235 / 16..240) is what cameras send for raw formats and what
// swscale assumes for plain YUV; JPEG carries full range.
enum class YuvRange { limited, full };

struct Yuv {
    uint8_t y = 0;
    uint8_t u = 0;
    uint8_t v = 0;
};

Yuv rgbToYuv(Rgb rgb, YuvRange range);

struct PlaneView {
    uint8_t* data = nullptr;
    std::ptrdiff_t stride = 0;
};

// Planar YUV with chroma halved horizontally and, when verticalSubsampling is set, vertically too
// (4:2:0; otherwise 4:2:2). Chroma planes are (width + 1) / 2 wide and, for 4:2:0, (height + 1) / 2
// high; each chroma sample is the mean of the pixels it covers.
void renderPlanar(uint64_t frameIndex, int width, int height, bool verticalSubsampling, YuvRange range,
                  PlaneView y, PlaneView u, PlaneView v);

// Tightly packed NV12 (1-byte row alignment): width * height luma bytes, then (height + 1) / 2 rows
// of 2 * ((width + 1) / 2) interleaved U/V bytes. Limited range.
std::size_t nv12Size(int width, int height);
std::vector<uint8_t> renderNv12(uint64_t frameIndex, int width, int height);

// Packed YUY2 (Y0 U Y1 V), rows of whole macropixels: 4 * ((width + 1) / 2) bytes, so an odd width
// repeats its last pixel in the final macropixel. Limited range.
std::size_t yuy2Size(int width, int height);
std::vector<uint8_t> renderYuy2(uint64_t frameIndex, int width, int height);

}  // namespace vcam
