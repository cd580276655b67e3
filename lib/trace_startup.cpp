// Built only into the shared library: the trace switch is looked up beside the loaded .so itself.
#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>

#include <string>

#include "trace.h"

namespace {

int gAnchor;

struct TraceStartup {
    TraceStartup() {
        Dl_info info{};
        if (dladdr(&gAnchor, &info) == 0 || !info.dli_fname) return;
        char resolved[PATH_MAX];
        if (!realpath(info.dli_fname, resolved)) return;
        ostrel::trace_detail::startFromLibraryPath(resolved);
    }
};

const TraceStartup gStartup;

}  // namespace
