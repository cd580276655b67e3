// UTF-8 (camera strings, model files, trace lines) to UTF-16 (the registry, COM) and back.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

namespace vcam::dshow {

// Two passes: the first call with a null buffer returns the UTF-16 length, the second fills a
// string of exactly that size. The explicit length means no terminator is needed and embedded
// nulls are kept; empty input returns early because a zero-length conversion reports failure.
inline std::wstring widen(std::string_view text) {
    if (text.empty()) return {};
    int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0);
    std::wstring out(std::size_t(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), out.data(), length);
    return out;
}

// The same two-pass scheme as widen, producing UTF-8; the length returned by the first call sizes
// the buffer exactly.
inline std::string narrow(std::wstring_view text) {
    if (text.empty()) return {};
    int length = WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(std::size_t(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), out.data(), length, nullptr, nullptr);
    return out;
}

}  // namespace vcam::dshow
