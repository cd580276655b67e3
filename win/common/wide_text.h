// The wide text of device paths and friendly names. On Windows it is WCHAR; the decision code is also
// built natively for its tests, where char16_t has the same width.
#pragma once

#include <string>
#include <string_view>

namespace ostrel::win {

#if defined(_WIN32)
using WChar = wchar_t;
#else
using WChar = char16_t;
#endif
static_assert(sizeof(WChar) == 2);

using WString = std::basic_string<WChar>;
using WStringView = std::basic_string_view<WChar>;

}  // namespace ostrel::win
