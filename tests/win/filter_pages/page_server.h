// Registers a DLL as the COM server of the filter's page classes, as the filter module's registration
// does, so the property frame can create the pages.
#pragma once

#include <string>

namespace ostrel::test {

// Registers (on) or removes (off) the eight page classes with `dll` as their in-process server.
bool registerPageServer(const std::wstring& dll, bool on);

}  // namespace ostrel::test
