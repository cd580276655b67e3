#include "result.h"

#include <array>
#include <utility>

namespace ostrel {

namespace {

// Indexed by error number + 12, from "not supported" (-12) up to success (0).
constexpr std::array<Result, 13> kUsbErrorTable = {
    result::notImpl,       // -12 not supported
    result::outOfMemory,   // -11 no memory
    result::fail,          // -10 interrupted
    result::fail,          // -9 pipe (stall)
    result::fail,          // -8 overflow
    result::timeout,       // -7 timeout
    result::busy,          // -6 busy
    result::notFound,      // -5 not found
    result::notFound,      // -4 no device
    result::accessDenied,  // -3 access
    result::invalidArg,    // -2 invalid parameter
    result::fail,          // -1 input/output
    result::ok,            // 0 success
};

constexpr std::pair<Result, const char*> kNames[] = {
    {result::ok, "S_OK"},
    {result::falseOk, "S_FALSE"},
    {result::notImpl, "E_NOTIMPL"},
    {result::pointer, "E_POINTER"},
    {result::fail, "E_FAIL"},
    {result::pending, "E_PENDING"},
    {result::unexpected, "E_UNEXPECTED"},
    {result::timeout, "RPC_E_TIMEOUT"},
    {result::notFound, "HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)"},
    {result::accessDenied, "E_ACCESSDENIED"},
    {result::outOfMemory, "E_OUTOFMEMORY"},
    {result::invalidArg, "E_INVALIDARG"},
    {result::busy, "HRESULT_FROM_WIN32(ERROR_BUSY)"},
    {result::diskFull, "HRESULT_FROM_WIN32(ERROR_DISK_FULL)"},
};

}  // namespace

Result resultFromUsbError(int error) {
    if (error < -12 || error > 0) return result::fail;
    return kUsbErrorTable[static_cast<std::size_t>(error + 12)];
}

const char* resultName(Result r) {
    for (const auto& [code, name] : kNames)
        if (code == r) return name;
    return nullptr;
}

}  // namespace ostrel
