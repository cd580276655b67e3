// The capture code's decisions over what a camera's stream configuration lists: the size and codec
// lists, which capability to apply, how indices are kept inside the lists, and the auto-exposure region.
// No DirectShow here: the glue reads each capability into a StreamCap first.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace ostrel::win {

inline constexpr std::uint32_t fourcc(char a, char b, char c, char d) {
    return std::uint32_t(std::uint8_t(a)) | std::uint32_t(std::uint8_t(b)) << 8 | std::uint32_t(std::uint8_t(c)) << 16 |
           std::uint32_t(std::uint8_t(d)) << 24;
}
inline constexpr std::uint32_t kMjpg = fourcc('M', 'J', 'P', 'G');
inline constexpr std::uint32_t kH264 = fourcc('H', '2', '6', '4');
inline constexpr std::uint32_t kH265 = fourcc('H', '2', '6', '5');
inline constexpr std::uint32_t kNv12 = fourcc('N', 'V', '1', '2');
inline constexpr std::uint32_t kYuy2 = fourcc('Y', 'U', 'Y', '2');

// One capability as far as capture looks at it. `counts` is false unless it is video with a format
// block of VIDEOINFOHEADER or VIDEOINFOHEADER2; only counting capabilities are ever taken.
struct StreamCap {
    bool counts = false;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::uint32_t code = 0;  // biCompression
};

struct FrameSize {
    std::int32_t width;
    std::int32_t height;
    friend bool operator==(const FrameSize&, const FrameSize&) = default;
};

struct FormatLists {
    std::vector<FrameSize> sizes;      // distinct, in first-listed order
    std::vector<std::uint32_t> codecs; // distinct, in first-listed order; second generation only
};

// First generation: the MJPG sizes; `onMjpg` is told of every MJPG capability (its log line).
template <typename OnMjpg>
FormatLists mjpgSizeLists(std::span<const StreamCap> caps, OnMjpg&& onMjpg) {
    FormatLists lists;
    for (const auto& cap : caps) {
        if (!cap.counts || cap.code != kMjpg) continue;
        onMjpg(cap);
        const FrameSize size{cap.width, cap.height};
        if (std::find(lists.sizes.begin(), lists.sizes.end(), size) == lists.sizes.end()) lists.sizes.push_back(size);
    }
    return lists;
}

// Second generation: every video size and every code.
FormatLists allFormatLists(std::span<const StreamCap> caps);

// The capability to give SetFormat for these indices: the first counting one with the chosen code (MJPG
// when no codec is chosen) and the chosen size; none when the size index is outside the list.
std::optional<std::size_t> capabilityToApply(std::span<const StreamCap> caps, int sizeIndex, int codecIndex,
                                             const FormatLists& lists);

// Chosen indices stay inside their lists; an unchosen (-1) index stays unchosen.
void clampIndices(int& sizeIndex, int& codecIndex, const FormatLists& lists);

// After the graph connected: an unchosen index becomes the connected size's and code's.
void adoptConnection(int& sizeIndex, int& codecIndex, const FormatLists& lists, std::int32_t width,
                     std::int32_t height, std::uint32_t code);

struct Region {
    std::int32_t left = 0, top = 0, right = 0, bottom = 0;
    friend bool operator==(const Region&, const Region&) = default;
};

struct AeRegionCheck {
    Region region;         // clamped, or the centre fifth of the picture when unusable
    bool rewrite = false;  // the camera's registers must be written back
};

// The auto-exposure region read from registers 6, 8, 7, 10 against the picture: clamped to it; a region
// narrower than 48, lower than 32 or covering a whole side is replaced by the picture's centre.
AeRegionCheck checkAeRegion(std::int32_t left, std::int32_t top, std::int32_t width, std::int32_t height,
                            std::int32_t pictureWidth, std::int32_t pictureHeight);

}  // namespace ostrel::win
