// Where the bridge looks for the Tamrix library it starts: beside itself, named after it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace ostrel::labview {

struct SiblingLibrary {
    std::wstring path;      // full path, for loading it
    std::wstring fileName;  // file name alone, for finding a copy the program loaded already
};

// "…\tamrix_labview.dll" gives "…\tamrix.dll". Empty when the path does not contain "_labview.dll"
// (matched case-sensitively, as the DLL ships) or has no backslash.
std::optional<SiblingLibrary> siblingLibraryFor(std::wstring_view ownPath);

}  // namespace ostrel::labview
