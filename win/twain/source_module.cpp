/*
 * Holds the single SourceModule and stores each host's BGR order flag under its file name.
 */
#include "twain/source_module.h"

#include "twain/settings.h"

namespace ostrel::twain {

SourceModule& Module() {
    static SourceModule module;
    return module;
}

void SetBgrOrder(bool on) {
    SourceModule& module = Module();
    module.bgrOrder = on ? 1 : 0;
    RegistrySettings().WriteFlag(BgrValueName(module.hostFileName), on);
}

}  // namespace ostrel::twain
