// The family's cameras by USB identification: 97 "vid_xxxx&pid_xxxx" texts, one table for the library
// and both Windows deliverables. A camera belongs to the family when its identification text (Linux) or
// device path (Windows) contains a row, compared case-sensitively.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace ostrel {

inline constexpr std::size_t kFamilySize = 97;
using FamilyId = std::array<char, 18>;  // 17 characters and the terminator

namespace detail {

constexpr FamilyId makeFamilyId(std::uint16_t vid, std::uint16_t pid) {
    FamilyId id{'v', 'i', 'd', '_', 0, 0, 0, 0, '&', 'p', 'i', 'd', '_', 0, 0, 0, 0, 0};
    constexpr char hex[] = "0123456789abcdef";
    for (int i = 0; i < 4; ++i) {
        id[4 + i] = hex[(vid >> (12 - 4 * i)) & 0xF];
        id[13 + i] = hex[(pid >> (12 - 4 * i)) & 0xF];
    }
    return id;
}

// Six early models, then two consecutive product ranges.
constexpr std::array<FamilyId, kFamilySize> buildFamily() {
    std::array<FamilyId, kFamilySize> rows{};
    constexpr std::uint16_t early[] = {0xabcd, 0xabce, 0xab03, 0xab02, 0xab01, 0xdb01};
    std::size_t n = 0;
    for (auto pid : early) rows[n++] = makeFamilyId(0x0547, pid);
    for (std::uint16_t pid = 0xab04; pid <= 0xab1f; ++pid) rows[n++] = makeFamilyId(0x0547, pid);
    for (std::uint16_t pid = 0x0001; pid <= 0x003f; ++pid) rows[n++] = makeFamilyId(0xa547, pid);
    return rows;
}

// Whether text contains the ASCII needle, for narrow and wide texts alike.
template <typename Char>
constexpr bool containsAscii(std::basic_string_view<Char> text, std::string_view needle) {
    if (needle.size() > text.size()) return false;
    for (std::size_t at = 0; at + needle.size() <= text.size(); ++at) {
        std::size_t k = 0;
        while (k < needle.size() && text[at + k] == static_cast<Char>(needle[k])) ++k;
        if (k == needle.size()) return true;
    }
    return false;
}

}  // namespace detail

inline constexpr std::array<FamilyId, kFamilySize> kFamily = detail::buildFamily();
static_assert(kFamily[96][16] == 'f' && kFamily[34][13] == '0');

// The first row (table order) that text contains, or kFamilySize.
template <typename Char>
constexpr std::size_t familyRow(std::basic_string_view<Char> text) {
    for (std::size_t row = 0; row < kFamilySize; ++row)
        if (detail::containsAscii(text, std::string_view(kFamily[row].data(), kFamily[row].size() - 1))) return row;
    return kFamilySize;
}

template <typename Char>
constexpr bool inFamily(std::basic_string_view<Char> text) {
    return familyRow(text) < kFamilySize;
}

// Vendor a547 is the second generation: several stream formats instead of MJPG alone.
template <typename Char>
constexpr bool isSecondGeneration(std::basic_string_view<Char> text) {
    return detail::containsAscii(text, "vid_a547");
}

}  // namespace ostrel
