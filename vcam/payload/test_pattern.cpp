/*
 * Renders the test pattern that test_pattern.h describes, both as RGB pixels for tests to compare
 * against and as raw YUV buffers in three layouts. expectedPixel, movingBlock and framePixel give
 * single pixels. The renderers build one RowSet per frame, which converts each distinct row once.
 * They then copy luma straight from those rows and average chroma over each sample's pixels with
 * chromaSample. All three raw renderers share RowSet, chromaSample and, for planar and NV12,
 * writeLuma, so they always agree on values for the same range.
 */
#include "test_pattern.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace vcam {

const Rgb kBarColours[8] = {
    {255, 255, 255}, {255, 255, 0}, {0, 255, 255}, {0, 255, 0},
    {255, 0, 255},   {255, 0, 0},   {0, 0, 255},   {0, 0, 0},
};

Rgb expectedPixel(int x, int y, int width, int height) {
    if (y < height / 2) {
        // The 64-bit product keeps x * 8 from overflowing on wide pictures. At width 640, x = 639
        // gives 5112 / 640 = bar 7 (black).
        return kBarColours[static_cast<int64_t>(x) * 8 / width];
    }
    // Integer round-half-up of x * 255 / (width - 1): adding width - 1 to a doubled numerator and
    // dividing by the doubled denominator rounds. At width 640, x = 320 gives 163839 / 1278 = 128,
    // matching round(127.7). A one-pixel-wide picture gets level 0 instead of dividing by zero.
    const int level = width > 1 ? static_cast<int>((static_cast<int64_t>(x) * 255 * 2 + (width - 1)) /
                                                   (2 * static_cast<int64_t>(width - 1)))
                                : 0;
    const auto grey = static_cast<uint8_t>(level);
    return {grey, grey, grey};
}

Rect movingBlock(uint64_t frameIndex, int width, int height) {
    // Small pictures get a smaller block so it still fits between the ramp's protected ends.
    const int size = std::max(2, std::min({16, width / 8, height / 8}) & ~1);
    // The smallest even column at or right of width / 8; at width 640 it is 80.
    const int left = ((width / 8) + 1) & ~1;
    const int right = width - width / 8 - size;  // last allowed x
    const int span = std::max(0, right - left);
    const int step = 8;
    // The position advances 8 columns a frame and wraps after span + 1 columns. The final & ~1
    // keeps x even when the wrapped offset is odd. At 640x480, right = 544 and span = 464, so
    // frame 0 sits at x = 80 and frame 58 wraps to 80 + 464 = 544.
    const int x = (left + static_cast<int>((frameIndex * step) % static_cast<uint64_t>(span + 1))) & ~1;
    const int y = (height - height / 16 - size) & ~1;  // size <= height / 8 keeps this below the middle
    return {x, y, size, size};
}

Rgb framePixel(int x, int y, int width, int height, uint64_t frameIndex) {
    if (movingBlock(frameIndex, width, height).contains(x, y)) {
        return kBlockColour;
    }
    return expectedPixel(x, y, width, height);
}

namespace {

uint8_t clampByte(double value) {
    // std::lround returns long, so the bounds are long literals to match std::clamp's single type.
    return static_cast<uint8_t>(std::clamp(std::lround(value), 0L, 255L));
}

// The picture has only three kinds of rows: bars, ramp, and ramp crossed by the block. Converting
// each kind once keeps 4K clips cheap to render.
class RowSet {
public:
    RowSet(uint64_t frameIndex, int width, int height, YuvRange range)
        : width_(width), height_(height), block_(movingBlock(frameIndex, width, height)) {
        bars_.resize(width);
        ramp_.resize(width);
        rampWithBlock_.resize(width);
        for (int x = 0; x < width; ++x) {
            bars_[x] = rgbToYuv(expectedPixel(x, 0, width, height), range);
            ramp_[x] = rgbToYuv(expectedPixel(x, height - 1, width, height), range);
            rampWithBlock_[x] = ramp_[x];
        }
        const Yuv block = rgbToYuv(kBlockColour, range);
        // The upper bound stops the block from writing past a row that is narrower than block_.x +
        // size.
        for (int x = block_.x; x < std::min(width, block_.x + block_.width); ++x) {
            rampWithBlock_[x] = block;
        }
    }

    const Yuv* row(int y) const {
        if (y < height_ / 2) {
            return bars_.data();
        }
        // Rows in the top half always return the bars, so the block never shows there even if its
        // rows reached above the middle.
        return y >= block_.y && y < block_.y + block_.height ? rampWithBlock_.data() : ramp_.data();
    }

    int width() const { return width_; }
    int height() const { return height_; }

private:
    int width_;
    int height_;
    Rect block_;
    std::vector<Yuv> bars_;
    std::vector<Yuv> ramp_;
    std::vector<Yuv> rampWithBlock_;
};

// Mean chroma of the pixels one chroma sample covers: columns 2cx and 2cx+1 (only 2cx at an odd
// right edge) of rows a and b (a == b when not subsampled vertically).
void chromaSample(const Yuv* a, const Yuv* b, int cx, int width, uint8_t& u, uint8_t& v) {
    const int x0 = 2 * cx;
    const int x1 = std::min(x0 + 1, width - 1);
    int su = 0;
    int sv = 0;
    int n = 0;
    // Each row and column pair is summed even when a and b or x0 and x1 are the same, so n is
    // always 4. A duplicated edge pixel therefore simply counts twice.
    for (const Yuv* row : {a, b}) {
        for (int x : {x0, x1}) {
            su += row[x].u;
            sv += row[x].v;
            ++n;
        }
    }
    // Adding n / 2 before dividing rounds to nearest; for example, u values 90, 90, 91, 91 give
    // (362 + 2) / 4 = 91.
    u = static_cast<uint8_t>((su + n / 2) / n);
    v = static_cast<uint8_t>((sv + n / 2) / n);
}

void writeLuma(const RowSet& rows, PlaneView plane) {
    for (int y = 0; y < rows.height(); ++y) {
        const Yuv* src = rows.row(y);
        uint8_t* dst = plane.data + y * plane.stride;
        for (int x = 0; x < rows.width(); ++x) {
            dst[x] = src[x].y;
        }
    }
}

}  // namespace

Yuv rgbToYuv(Rgb rgb, YuvRange range) {
    const double r = rgb.r;
    const double g = rgb.g;
    const double b = rgb.b;
    if (range == YuvRange::full) {
        // Full-range BT.601: white gives (255, 128, 128).
        return {clampByte(0.299 * r + 0.587 * g + 0.114 * b),
                clampByte(128.0 - 0.168736 * r - 0.331264 * g + 0.5 * b),
                clampByte(128.0 + 0.5 * r - 0.418688 * g - 0.081312 * b)};
    }
    // Limited-range BT.601: red gives Y = 16 + 65.481 = 81, U = round(90.2) = 90, V = 240.
    return {clampByte(16.0 + (65.481 * r + 128.553 * g + 24.966 * b) / 255.0),
            clampByte(128.0 + (-37.797 * r - 74.203 * g + 112.0 * b) / 255.0),
            clampByte(128.0 + (112.0 * r - 93.786 * g - 18.214 * b) / 255.0)};
}

void renderPlanar(uint64_t frameIndex, int width, int height, bool verticalSubsampling, YuvRange range,
                  PlaneView y, PlaneView u, PlaneView v) {
    const RowSet rows(frameIndex, width, height, range);
    writeLuma(rows, y);
    const int chromaWidth = (width + 1) / 2;
    const int chromaHeight = verticalSubsampling ? (height + 1) / 2 : height;
    for (int cy = 0; cy < chromaHeight; ++cy) {
        const int y0 = verticalSubsampling ? 2 * cy : cy;
        // With an odd height, the last chroma row has y0 = height - 1, so the clamp makes it
        // average that row with itself.
        const int y1 = verticalSubsampling ? std::min(y0 + 1, height - 1) : y0;
        uint8_t* du = u.data + cy * u.stride;
        uint8_t* dv = v.data + cy * v.stride;
        for (int cx = 0; cx < chromaWidth; ++cx) {
            chromaSample(rows.row(y0), rows.row(y1), cx, width, du[cx], dv[cx]);
        }
    }
}

std::size_t nv12Size(int width, int height) {
    // At 641x481 this is 308321 luma bytes plus 2 * 321 * 241 = 154722 chroma bytes.
    return static_cast<std::size_t>(width) * height +
           2 * static_cast<std::size_t>((width + 1) / 2) * ((height + 1) / 2);
}

std::vector<uint8_t> renderNv12(uint64_t frameIndex, int width, int height) {
    std::vector<uint8_t> out(nv12Size(width, height));
    const RowSet rows(frameIndex, width, height, YuvRange::limited);
    // The luma stride equals the width, so rows are packed with no padding, as nv12Size assumes.
    writeLuma(rows, {out.data(), width});
    const int chromaWidth = (width + 1) / 2;
    uint8_t* chroma = out.data() + static_cast<std::size_t>(width) * height;
    for (int cy = 0; cy < (height + 1) / 2; ++cy) {
        uint8_t* dst = chroma + static_cast<std::size_t>(cy) * 2 * chromaWidth;
        const Yuv* a = rows.row(2 * cy);
        const Yuv* b = rows.row(std::min(2 * cy + 1, height - 1));
        for (int cx = 0; cx < chromaWidth; ++cx) {
            // U goes at even byte offsets and V at odd ones within each interleaved row.
            chromaSample(a, b, cx, width, dst[2 * cx], dst[2 * cx + 1]);
        }
    }
    return out;
}

std::size_t yuy2Size(int width, int height) {
    return 4 * static_cast<std::size_t>((width + 1) / 2) * height;
}

std::vector<uint8_t> renderYuy2(uint64_t frameIndex, int width, int height) {
    std::vector<uint8_t> out(yuy2Size(width, height));
    const RowSet rows(frameIndex, width, height, YuvRange::limited);
    const int pairs = (width + 1) / 2;
    for (int y = 0; y < height; ++y) {
        const Yuv* src = rows.row(y);
        uint8_t* dst = out.data() + static_cast<std::size_t>(y) * 4 * pairs;
        for (int cx = 0; cx < pairs; ++cx) {
            const int x0 = 2 * cx;
            // For an odd width the final macropixel's second luma repeats the last pixel.
            const int x1 = std::min(x0 + 1, width - 1);
            dst[4 * cx] = src[x0].y;
            dst[4 * cx + 2] = src[x1].y;
            // Passing the same row twice gives horizontal-only averaging, which is 4:2:2.
            chromaSample(src, src, cx, width, dst[4 * cx + 1], dst[4 * cx + 3]);
        }
    }
    return out;
}

}  // namespace vcam
