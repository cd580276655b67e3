// The text and arithmetic rules of the Windows trace, kept free of OS calls so they can be checked
// with plain values.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace ostrel::win {

// The trace file beside a module: the extension swapped for "log" (ostrel.ds -> ostrel.log), or that
// name with ".txt" appended when only that exists (editors on Windows like to add it). `exists` is
// asked about each candidate in that order. Empty when the module's file name has no extension or
// neither file exists.
std::optional<std::wstring> chooseTraceFile(std::wstring_view modulePath,
                                            const std::function<bool(const std::wstring&)>& exists);

// The file name of a path: everything after the last backslash or slash.
std::wstring_view fileNameOf(std::wstring_view path);

// True when every character is below 128; the "exe:" line is written only for such names, because
// the trace is read by tools that expect plain ASCII.
bool isAsciiOnly(std::wstring_view text);

// The "computer:" text from the BIOS values: "manufacturer product[, family]". Empty without a
// product name. The family is left out when the text already contains it (many vendors repeat it).
std::wstring computerText(std::wstring_view manufacturer, std::wstring_view product, std::wstring_view family);

// The "mem:" line for an amount in KiB: whole gibibytes as "G" when the amount is an exact non-zero
// multiple of one GiB (installed memory usually is), otherwise mebibytes rounded down as "M".
std::string memoryText(std::uint64_t kibibytes);

}  // namespace ostrel::win
