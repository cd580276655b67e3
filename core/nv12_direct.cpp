#include "nv12_direct.h"

extern "C" {
#include <libavutil/cpu.h>
}

#include <algorithm>

// Not for Windows: mingw-w64's GCC keeps the stack 16-byte aligned yet may spill 32-byte vectors with
// aligned moves.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(_WIN32)
#include <immintrin.h>
#define OSTREL_NV12_AVX2 1
#endif

namespace ostrel {

namespace {

// BT.601 limited range in the arithmetic of the vector code, so pixels done one at a time (row ends)
// equal those done 32 at a time. Values are in 2^6 units: luma as Y * 2^8 times 1.164383 * 2^14 (high
// half of the product), chroma scaled by 2^7 times coefficients in 2^14 units with rounding (mulhrs).
// Luma's offset of 16 and the rounding of the final shift ride on the chroma terms, which serve two
// rows. Sums saturate at 16 bits.
constexpr int kLuma = 19078;     // 1.164383 * 2^14
constexpr int kBias = 32 - 1192;  // rounding, less 1.164383 * 16 * 2^6
constexpr int kVToR = 26149;     // 1.596027 * 2^14
constexpr int kUToG = -6419;     // -0.391762 * 2^14
constexpr int kVToG = -13320;    // -0.812968 * 2^14
constexpr int kUToBExtra = 16666;  // (2.017232 - 1) * 2^14; the whole 1.0 is added as U * 2^6

constexpr int mulhrs(int a, int b) { return (a * b + (1 << 14)) >> 15; }
constexpr int saturate16(int v) { return std::clamp(v, -32768, 32767); }
constexpr std::uint8_t toByte(int v) { return static_cast<std::uint8_t>(std::clamp(v >> 6, 0, 255)); }

struct Chroma {
    int r, g, b;
};

constexpr Chroma chromaTerms(int u8, int v8) {
    const int u = (u8 - 128) << 7, v = (v8 - 128) << 7;
    return {saturate16(mulhrs(v, kVToR) + kBias),
            saturate16(saturate16(mulhrs(u, kUToG) + mulhrs(v, kVToG)) + kBias),
            saturate16(saturate16(((u8 - 128) << 6) + mulhrs(u, kUToBExtra)) + kBias)};
}

inline void storePixel(std::uint8_t* out, int bytesPerPixel, bool rgbOrder, int y8, const Chroma& c) {
    const int l = (y8 << 8) * kLuma >> 16;
    const std::uint8_t r = toByte(saturate16(l + c.r)), g = toByte(saturate16(l + c.g)),
                       b = toByte(saturate16(l + c.b));
    out[0] = rgbOrder ? r : b;
    out[1] = g;
    out[2] = rgbOrder ? b : r;
    if (bytesPerPixel == 4) out[3] = 255;
}

// Pixels [from, width) of one picture row, one at a time. Unused where no vector pass is built (Windows).
[[maybe_unused]] void convertRowTail(const std::uint8_t* luma, const std::uint8_t* chroma, int from, int width, int bytesPerPixel,
                    bool rgbOrder, std::uint8_t* out) {
    for (int x = from; x < width; ++x) {
        const Chroma c = chromaTerms(chroma[(x & ~1)], chroma[(x & ~1) + 1]);
        storePixel(out + static_cast<std::size_t>(x) * bytesPerPixel, bytesPerPixel, rgbOrder, luma[x], c);
    }
}

#if OSTREL_NV12_AVX2

#define OSTREL_AVX2 __attribute__((target("avx2"))) inline

// 32 pixels of a row as three vectors of bytes in picture order.
struct Colours {
    __m256i r, g, b;
};

struct ChromaVectors {
    __m256i rLow, rHigh, gLow, gHigh, bLow, bHigh;  // 16-bit terms per pixel, in unpack order
};

OSTREL_AVX2 ChromaVectors chromaVectors(const std::uint8_t* chroma) {
    const __m256i uv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(chroma));
    const __m256i lowBytes = _mm256_set1_epi16(0x00ff);
    const __m256i centre = _mm256_set1_epi16(128);
    // One 16-bit lane per chroma pair: pairs 0-7 in the low lane, 8-15 in the high one.
    const __m256i u = _mm256_sub_epi16(_mm256_and_si256(uv, lowBytes), centre);
    const __m256i v = _mm256_sub_epi16(_mm256_srli_epi16(uv, 8), centre);
    const __m256i u7 = _mm256_slli_epi16(u, 7), v7 = _mm256_slli_epi16(v, 7);
    const __m256i bias = _mm256_set1_epi16(kBias);
    const __m256i r = _mm256_adds_epi16(_mm256_mulhrs_epi16(v7, _mm256_set1_epi16(kVToR)), bias);
    const __m256i g = _mm256_adds_epi16(_mm256_adds_epi16(_mm256_mulhrs_epi16(u7, _mm256_set1_epi16(kUToG)),
                                                          _mm256_mulhrs_epi16(v7, _mm256_set1_epi16(kVToG))),
                                        bias);
    const __m256i b = _mm256_adds_epi16(
        _mm256_adds_epi16(_mm256_slli_epi16(u, 6), _mm256_mulhrs_epi16(u7, _mm256_set1_epi16(kUToBExtra))), bias);
    // Each pair's terms for both of its pixels, lane by lane as the luma below is unpacked: the low
    // half then holds pixels 0-7 (pairs 0-3) and 16-23 (pairs 8-11), the high half 8-15 and 24-31.
    return {_mm256_unpacklo_epi16(r, r), _mm256_unpackhi_epi16(r, r), _mm256_unpacklo_epi16(g, g),
            _mm256_unpackhi_epi16(g, g), _mm256_unpacklo_epi16(b, b), _mm256_unpackhi_epi16(b, b)};
}

// One colour channel of 32 pixels from the luma terms and the channel's chroma terms.
OSTREL_AVX2 __m256i channel(__m256i lumaLow, __m256i lumaHigh, __m256i termLow, __m256i termHigh) {
    const __m256i low = _mm256_srai_epi16(_mm256_adds_epi16(lumaLow, termLow), 6);
    const __m256i high = _mm256_srai_epi16(_mm256_adds_epi16(lumaHigh, termHigh), 6);
    return _mm256_packus_epi16(low, high);  // undoes the unpacking: pixels 0-31 in order
}

OSTREL_AVX2 Colours colours(const std::uint8_t* luma, const ChromaVectors& c) {
    const __m256i y = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(luma));
    const __m256i zero = _mm256_setzero_si256();
    const __m256i scale = _mm256_set1_epi16(kLuma);
    // Unpacked with zero below, each luma byte becomes Y * 2^8.
    const __m256i lLow = _mm256_mulhi_epu16(_mm256_unpacklo_epi8(zero, y), scale);
    const __m256i lHigh = _mm256_mulhi_epu16(_mm256_unpackhi_epi8(zero, y), scale);
    return {channel(lLow, lHigh, c.rLow, c.rHigh), channel(lLow, lHigh, c.gLow, c.gHigh),
            channel(lLow, lHigh, c.bLow, c.bHigh)};
}

// 32 pixels as 96 bytes of 3-byte pixels, first, second, third byte from the given vectors.
OSTREL_AVX2 void store24(std::uint8_t* out, __m256i first, __m256i second, __m256i third) {
    // Within each 16-pixel lane the 48 output bytes are three blocks of 16, and output byte p of block k
    // takes channel (k + p) % 3: each channel's bytes for the three blocks sit at different positions
    // p, so one shuffle per channel places all of them and two blends per block pick them out.
    const __m256i v0 =
        _mm256_broadcastsi128_si256(_mm_setr_epi8(0, 11, 6, 1, 12, 7, 2, 13, 8, 3, 14, 9, 4, 15, 10, 5));
    const __m256i v1 =
        _mm256_broadcastsi128_si256(_mm_setr_epi8(5, 0, 11, 6, 1, 12, 7, 2, 13, 8, 3, 14, 9, 4, 15, 10));
    const __m256i v2 =
        _mm256_broadcastsi128_si256(_mm_setr_epi8(10, 5, 0, 11, 6, 1, 12, 7, 2, 13, 8, 3, 14, 9, 4, 15));
    const __m256i m1 =
        _mm256_broadcastsi128_si256(_mm_setr_epi8(0, -1, 0, 0, -1, 0, 0, -1, 0, 0, -1, 0, 0, -1, 0, 0));
    const __m256i m2 =
        _mm256_broadcastsi128_si256(_mm_setr_epi8(0, 0, -1, 0, 0, -1, 0, 0, -1, 0, 0, -1, 0, 0, -1, 0));
    const __m256i a = _mm256_shuffle_epi8(first, v0);
    const __m256i b = _mm256_shuffle_epi8(second, v1);
    const __m256i c = _mm256_shuffle_epi8(third, v2);
    const __m256i block0 = _mm256_blendv_epi8(_mm256_blendv_epi8(a, b, m1), c, m2);
    const __m256i block1 = _mm256_blendv_epi8(_mm256_blendv_epi8(b, c, m1), a, m2);
    const __m256i block2 = _mm256_blendv_epi8(_mm256_blendv_epi8(c, a, m1), b, m2);
    // The low lane's blocks are bytes 0-47, the high lane's 48-95.
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), _mm256_permute2x128_si256(block0, block1, 0x20));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 32), _mm256_blend_epi32(block2, block0, 0xF0));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 64), _mm256_permute2x128_si256(block1, block2, 0x31));
}

// 32 pixels as 128 bytes of 4-byte pixels, the fourth byte opaque.
OSTREL_AVX2 void store32(std::uint8_t* out, __m256i first, __m256i second, __m256i third) {
    const __m256i opaque = _mm256_set1_epi8(-1);
    const __m256i fsLow = _mm256_unpacklo_epi8(first, second), fsHigh = _mm256_unpackhi_epi8(first, second);
    const __m256i taLow = _mm256_unpacklo_epi8(third, opaque), taHigh = _mm256_unpackhi_epi8(third, opaque);
    // Lane-wise unpacking: a holds pixels 0-3 | 16-19, b 4-7 | 20-23, c 8-11 | 24-27, d 12-15 | 28-31.
    const __m256i a = _mm256_unpacklo_epi16(fsLow, taLow), b = _mm256_unpackhi_epi16(fsLow, taLow);
    const __m256i c = _mm256_unpacklo_epi16(fsHigh, taHigh), d = _mm256_unpackhi_epi16(fsHigh, taHigh);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), _mm256_permute2x128_si256(a, b, 0x20));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 32), _mm256_permute2x128_si256(c, d, 0x20));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 64), _mm256_permute2x128_si256(a, b, 0x31));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 96), _mm256_permute2x128_si256(c, d, 0x31));
}

__attribute__((target("avx2"))) void convertAvx2(const std::uint8_t* nv12, int width, int height, int pixelFormat,
                                                 std::uint8_t* dst, std::size_t stride) {
    const int bytesPerPixel = (pixelFormat & 1) ? 4 : 3;
    const bool rgbOrder = pixelFormat >= 2;
    const std::size_t chromaPitch = 2 * static_cast<std::size_t>((width + 1) / 2);
    const std::uint8_t* chromaPlane = nv12 + static_cast<std::size_t>(width) * height;
    const int whole = width / 32 * 32;
    for (int top = 0; top < height; top += 2) {
        const int rows = std::min(2, height - top);
        const std::uint8_t* chroma = chromaPlane + static_cast<std::size_t>(top / 2) * chromaPitch;
        const std::uint8_t* luma[2] = {nv12 + static_cast<std::size_t>(top) * width,
                                       nv12 + static_cast<std::size_t>(top + rows - 1) * width};
        std::uint8_t* out[2] = {dst + static_cast<std::size_t>(height - 1 - top) * stride,
                                dst + static_cast<std::size_t>(height - top - rows) * stride};
        for (int x = 0; x < whole; x += 32) {
            const ChromaVectors c = chromaVectors(chroma + x);
            for (int row = 0; row < rows; ++row) {
                const Colours px = colours(luma[row] + x, c);
                const __m256i first = rgbOrder ? px.r : px.b, third = rgbOrder ? px.b : px.r;
                if (bytesPerPixel == 4)
                    store32(out[row] + static_cast<std::size_t>(x) * 4, first, px.g, third);
                else
                    store24(out[row] + static_cast<std::size_t>(x) * 3, first, px.g, third);
            }
        }
        for (int row = 0; row < rows; ++row)
            convertRowTail(luma[row], chroma, whole, width, bytesPerPixel, rgbOrder, out[row]);
    }
}

#endif

}  // namespace

bool nv12DirectAvailable() {
#if OSTREL_NV12_AVX2
    return (av_get_cpu_flags() & AV_CPU_FLAG_AVX2) != 0;
#else
    return false;
#endif
}

void convertNv12Direct(const std::uint8_t* nv12, int width, int height, int pixelFormat, std::uint8_t* dst,
                       std::size_t stride) {
#if OSTREL_NV12_AVX2
    convertAvx2(nv12, width, height, pixelFormat, dst, stride);
#else
    (void)nv12, (void)width, (void)height, (void)pixelFormat, (void)dst, (void)stride;
#endif
}

}  // namespace ostrel
