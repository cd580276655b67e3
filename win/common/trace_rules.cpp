/*
 * Pure text rules of the Windows trace: finding the file name in a path, picking the trace file
 * beside the module, and building the computer and memory lines, each from plain values only.
 */
#include "trace_rules.h"

#include <cinttypes>
#include <cstdio>

namespace ostrel::win {

std::wstring_view fileNameOf(std::wstring_view path) {
    const auto slash = path.find_last_of(L"\\/");
    return slash == std::wstring_view::npos ? path : path.substr(slash + 1);
}

std::optional<std::wstring> chooseTraceFile(std::wstring_view modulePath,
                                            const std::function<bool(const std::wstring&)>& exists) {
    // Only a dot inside the file name counts: a dot in a folder name would put the trace file in
    // the parent folder under a made-up name.
    const auto name = fileNameOf(modulePath);
    const auto dot = name.rfind(L'.');
    if (dot == std::wstring_view::npos) return std::nullopt;

    // Length up to and including the dot. For C:\x.y\ostrel.ds, 16 characters with a 9-character
    // name whose dot is at 6, that is 16 - 9 + 6 + 1 = 14, giving C:\x.y\ostrel. before log is
    // added.
    const auto stemLength = modulePath.size() - name.size() + dot + 1;
    std::wstring path(modulePath.substr(0, stemLength));
    path += L"log";
    if (exists(path)) return path;
    path += L".txt";
    if (exists(path)) return path;
    return std::nullopt;
}

bool isAsciiOnly(std::wstring_view text) {
    for (const wchar_t c : text)
        if (static_cast<unsigned>(c) >= 128) return false;
    return true;
}

std::wstring computerText(std::wstring_view manufacturer, std::wstring_view product, std::wstring_view family) {
    if (product.empty()) return {};
    std::wstring text;
    if (!manufacturer.empty()) {
        text += manufacturer;
        text += L' ';
    }
    text += product;
    // The family check is a case-sensitive substring search over the manufacturer and product
    // text.
    if (!family.empty() && text.find(family) == std::wstring::npos) {
        text += L", ";
        text += family;
    }
    return text;
}

std::string memoryText(std::uint64_t kibibytes) {
    constexpr std::uint64_t kOneGiB = 0x100000;  // in KiB
    char text[48];
    // 8388608 KiB is exactly 8 GiB and prints mem: 8G; 8388000 KiB is not and prints mem: 8191M; 0
    // prints mem: 0M.
    if (kibibytes < kOneGiB || kibibytes % kOneGiB != 0)
        std::snprintf(text, sizeof text, "mem: %" PRIu64 "M", kibibytes / 1024);
    else
        std::snprintf(text, sizeof text, "mem: %" PRIu64 "G", kibibytes / kOneGiB);
    return text;
}

}  // namespace ostrel::win
