// The twelve exported gates: log, check the handle, hand on to the device object. Nothing thrown inside
// may cross into the application.
#include <cstring>
#include <new>

#include "discovery.h"
#include "hotplug.h"
#include "ostrel.h"
#include "ostrel_linux.h"
#include "trace.h"

using ostrel::Result;
using ostrel::trace_printf;
namespace result = ostrel::result;

namespace {

// The handle is cast back to the device object with no check beyond the null tests in each gate.
ostrel::Ostrel* device(void* h) { return static_cast<ostrel::Ostrel*>(h); }

template <typename Body>
Result guarded(Body&& body) noexcept {
    try {
        return body();
    } catch (const std::bad_alloc&) {
        return result::outOfMemory;
    } catch (...) {
        return result::fail;
    }
}

}  // namespace

extern "C" {

// An exception during enumeration reports zero cameras.
OSTREL_API uint32_t Ostrel_enum(OstrelDevice arr[OSTREL_MAX]) {
    try {
        return ostrel::listCameras(arr);
    } catch (...) {
        return 0;
    }
}

// Any exception becomes a null handle, after a trace line.
OSTREL_API void* Ostrel_open(const char* id) {
    try {
        return ostrel::OstrelLinux::open(id);
    } catch (...) {
        trace_printf("%s: failed", "Ostrel_open");
        return nullptr;
    }
}

OSTREL_API OstrelResult Ostrel_start(void* h, void* buf, OstrelEventCallback fun, void* ctx) {
    trace_printf("%s: h = %p, buf = %p, fun = %p, ctx = %p", "Ostrel_start", h, buf,
                 reinterpret_cast<void*>(fun), ctx);
    if (!h) return result::invalidArg;
    return guarded([&] { return device(h)->start(buf, fun, ctx); });
}

OSTREL_API OstrelResult Ostrel_stop(void* h) {
    trace_printf("%s: %p", "Ostrel_stop", h);
    if (!h) return result::invalidArg;
    return guarded([&] { return device(h)->stop(); });
}

// The handle must not be used after this. An exception from the destructor is swallowed.
OSTREL_API void Ostrel_close(void* h) {
    trace_printf("%s: %p", "Ostrel_close", h);
    if (!h) return;
    try {
        delete device(h);
    } catch (...) {
    }
}

OSTREL_API OstrelResult Ostrel_put(void* h, uint32_t id, int32_t val) {
    trace_printf("%s: id = %u, val = %d", "Ostrel_put", id, val);
    if (!h) return result::invalidArg;
    return guarded([&] { return device(h)->put(id, val); });
}

OSTREL_API OstrelResult Ostrel_get(void* h, uint32_t id, int32_t* val) {
    // The trace is written after the call so it can show the value read. *val is printed only on
    // success with a non-null val.
    const Result r = h ? guarded([&] { return device(h)->get(id, val); }) : result::invalidArg;
    if (ostrel::succeeded(r) && val)
        trace_printf("%s: id = %u, val = %d, hr = 0x%08x", "Ostrel_get", id, *val, static_cast<unsigned>(r));
    else
        trace_printf("%s: id = %u, val = %p, hr = 0x%08x", "Ostrel_get", id, static_cast<void*>(val),
                     static_cast<unsigned>(r));
    return r;
}

OSTREL_API OstrelResult Ostrel_range(void* h, uint32_t id, int32_t* min, int32_t* max, int32_t* def) {
    // On success, null outputs are traced as 0. On failure the pointers themselves are shown,
    // since the values may not have been written.
    const Result r = h ? guarded([&] { return device(h)->range(id, min, max, def); }) : result::invalidArg;
    if (ostrel::succeeded(r))
        trace_printf("%s: id = %u, min = %d, max = %d, def = %d, hr = 0x%08x", "Ostrel_range", id, min ? *min : 0,
                     max ? *max : 0, def ? *def : 0, static_cast<unsigned>(r));
    else
        trace_printf("%s: id = %u, min = %p, max = %p, def = %p, hr = 0x%08x", "Ostrel_range", id,
                     static_cast<void*>(min), static_cast<void*>(max), static_cast<void*>(def),
                     static_cast<unsigned>(r));
    return r;
}

OSTREL_API OstrelResult Ostrel_pull(void* h, void* buf) {
    trace_printf("%s: h = %p, buf = %p", "Ostrel_pull", h, buf);
    if (!h) return result::invalidArg;
    return guarded([&] { return device(h)->pull(buf); });
}

OSTREL_API OstrelResult Ostrel_record(void* h, const char* file) {
    // A null file is traced as "0"; the device object takes a null file as the end of a recording.
    trace_printf("%s: h = %p, file = %s", "Ostrel_record", h, file ? file : "0");
    if (!h) return result::invalidArg;
    return guarded([&] { return device(h)->record(file); });
}

// Returns a string literal, which stays valid for as long as the library is loaded.
OSTREL_API const char* Ostrel_version(void) { return "1.33015.20261024"; }

// No result reaches the caller, and an exception while restarting the monitor is swallowed.
OSTREL_API void Ostrel_HotPlug(OstrelHotplugCallback fun, void* ctx) {
    trace_printf("%s: %p, %p", "Ostrel_HotPlug", reinterpret_cast<void*>(fun), ctx);
    try {
        ostrel::UdevLinux::instance().restart(fun, ctx);
    } catch (...) {
    }
}

}  // extern "C"
