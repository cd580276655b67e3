// Reading one translation table: the resource of type "MUI" named by its tag, parsed by the MSXML DOM.
#pragma once

#include <windows.h>

#include <optional>
#include <vector>

#include "common/mui_table.h"

namespace ostrel::win {

// The children of the table's `mui` element in document order, with their id and val attributes;
// children that are not elements or have no id are left out. Nothing when the resource is missing or
// empty, or the document cannot be created, does not parse or has no `mui` element. Needs COM on the
// calling thread.
std::optional<std::vector<MuiElement>> readMuiResource(HMODULE module, const wchar_t* tag);

}  // namespace ostrel::win
