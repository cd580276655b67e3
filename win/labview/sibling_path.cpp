#include "sibling_path.h"

namespace ostrel::labview {

std::optional<SiblingLibrary> siblingLibraryFor(std::wstring_view ownPath) {
    constexpr std::wstring_view kOwnSuffix = L"_labview.dll";
    // The last occurrence: a folder named like the DLL must not be rewritten instead of the file.
    const auto at = ownPath.rfind(kOwnSuffix);
    if (at == std::wstring_view::npos) return std::nullopt;

    SiblingLibrary sibling;
    sibling.path.assign(ownPath.substr(0, at));
    sibling.path += L".dll";
    sibling.path += ownPath.substr(at + kOwnSuffix.size());

    const auto slash = sibling.path.rfind(L'\\');
    if (slash == std::wstring::npos) return std::nullopt;
    sibling.fileName = sibling.path.substr(slash + 1);
    return sibling;
}

}  // namespace ostrel::labview
