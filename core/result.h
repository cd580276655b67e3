// Result codes of the whole system and the one mapping of USB/UVC error numbers into them.
#pragma once

#include <cstdint>

namespace ostrel {

using Result = std::int32_t;

namespace result {
inline constexpr Result ok = 0x00000000;
inline constexpr Result falseOk = 0x00000001;  // S_FALSE: success without a result
inline constexpr Result notImpl = static_cast<Result>(0x80004001);
inline constexpr Result pointer = static_cast<Result>(0x80004003);
inline constexpr Result fail = static_cast<Result>(0x80004005);
inline constexpr Result pending = static_cast<Result>(0x8000000A);
inline constexpr Result unexpected = static_cast<Result>(0x8000FFFF);
inline constexpr Result timeout = static_cast<Result>(0x8001011F);
inline constexpr Result notFound = static_cast<Result>(0x80070002);
inline constexpr Result accessDenied = static_cast<Result>(0x80070005);
inline constexpr Result outOfMemory = static_cast<Result>(0x8007000E);
inline constexpr Result invalidArg = static_cast<Result>(0x80070057);
inline constexpr Result busy = static_cast<Result>(0x800700AA);
inline constexpr Result diskFull = static_cast<Result>(0x80070070);
}  // namespace result

constexpr bool succeeded(Result r) { return r >= 0; }
constexpr bool failed(Result r) { return r < 0; }

// libusb and libuvc share the error numbers 0 and -1 ... -12; anything else is a plain failure.
Result resultFromUsbError(int error);

// "E_NOTIMPL" and friends, or null for a code outside the system's table.
const char* resultName(Result r);

}  // namespace ostrel
