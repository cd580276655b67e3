/*
 * Builds the size and codec lists from the capabilities the glue has read. It maps chosen list
 * indices back to a capability to apply, keeps those indices inside the lists, falls back to the
 * connected format, and checks the auto-exposure region against the picture. The functions share
 * no state. Callers build a FormatLists first, then pass it with indices that use -1 for unchosen.
 */
#include "common/capture_rules.h"

#include <algorithm>

namespace ostrel::win {

namespace {

template <typename T>
int indexOf(const std::vector<T>& list, const T& value) {
    const auto it = std::find(list.begin(), list.end(), value);
    // Gives the position of the first equal element, or -1 when there is none, the same sentinel
    // the callers use for an unchosen index.
    return it == list.end() ? -1 : static_cast<int>(it - list.begin());
}

template <typename T>
void appendNew(std::vector<T>& list, const T& value) {
    if (indexOf(list, value) < 0) list.push_back(value);
}

}  // namespace

FormatLists allFormatLists(std::span<const StreamCap> caps) {
    FormatLists lists;
    for (const auto& cap : caps) {
        if (!cap.counts) continue;
        appendNew(lists.sizes, FrameSize{cap.width, cap.height});
        appendNew(lists.codecs, cap.code);
    }
    return lists;
}

std::optional<std::size_t> capabilityToApply(std::span<const StreamCap> caps, int sizeIndex, int codecIndex,
                                             const FormatLists& lists) {
    // A negative or too large codec index, or an empty codec list as in the first generation,
    // falls back to MJPG. For example, codecIndex 3 with two codecs asks for MJPG.
    const std::uint32_t wanted =
        !lists.codecs.empty() && codecIndex >= 0 && static_cast<std::size_t>(codecIndex) < lists.codecs.size()
            ? lists.codecs[static_cast<std::size_t>(codecIndex)]
            : kMjpg;
    if (sizeIndex < 0 || static_cast<std::size_t>(sizeIndex) >= lists.sizes.size()) return std::nullopt;
    const FrameSize size = lists.sizes[static_cast<std::size_t>(sizeIndex)];
    // Takes the first counting capability that matches both code and size; when that code was
    // never offered at that size, there is none.
    for (std::size_t i = 0; i < caps.size(); ++i)
        if (caps[i].counts && caps[i].code == wanted && caps[i].width == size.width && caps[i].height == size.height)
            return i;
    return std::nullopt;
}

void clampIndices(int& sizeIndex, int& codecIndex, const FormatLists& lists) {
    // With an empty size list the limit is -1, so any chosen size index becomes unchosen; 5 with
    // three sizes becomes 2.
    if (sizeIndex >= 0) sizeIndex = std::min(sizeIndex, static_cast<int>(lists.sizes.size()) - 1);
    if (codecIndex >= 0) codecIndex = lists.codecs.empty() ? -1 : std::min(codecIndex, static_cast<int>(lists.codecs.size()) - 1);
}

void adoptConnection(int& sizeIndex, int& codecIndex, const FormatLists& lists, std::int32_t width,
                     std::int32_t height, std::uint32_t code) {
    // indexOf gives -1 when the connected format is not in the lists, so the index then stays
    // unchosen.
    if (sizeIndex == -1) sizeIndex = indexOf(lists.sizes, FrameSize{width, height});
    if (codecIndex == -1 && !lists.codecs.empty()) codecIndex = indexOf(lists.codecs, code);
}

AeRegionCheck checkAeRegion(std::int32_t left, std::int32_t top, std::int32_t width, std::int32_t height,
                            std::int32_t pictureWidth, std::int32_t pictureHeight) {
    // Registers are whatever the camera answered: add in 64 bits so a wild value cannot wrap.
    const std::int64_t readRight = std::int64_t{left} + width, readBottom = std::int64_t{top} + height;
    const auto clampTo = [](std::int64_t v, std::int32_t hi) {
        // A negative picture side clamps every coordinate to 0.
        return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, 0, std::max(hi, 0)));
    };
    AeRegionCheck check;
    Region& r = check.region;
    r = {clampTo(left, pictureWidth), clampTo(top, pictureHeight), clampTo(readRight, pictureWidth),
         clampTo(readBottom, pictureHeight)};
    // For a 640x480 picture, a 20x20 region is too small and becomes 256,192 to 384,288.
    if (r.right - r.left < 48 || r.bottom - r.top < 32 || r.right - r.left >= pictureWidth ||
        r.bottom - r.top >= pictureHeight)
        r = {4 * pictureWidth / 10, 4 * pictureHeight / 10, 6 * pictureWidth / 10, 6 * pictureHeight / 10};
    // Compared against the values as read, so any clamping or replacement sets rewrite, while a
    // region already inside and large enough leaves it false.
    check.rewrite = r.left != left || r.top != top || r.right != readRight || r.bottom != readBottom;
    return check;
}

}  // namespace ostrel::win
