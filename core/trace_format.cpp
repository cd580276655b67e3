/*
 * Cuts a printf-style message to a bounded size and prefixes it with a timestamp and thread id,
 * giving one trace line that ends in a newline.
 */
#include "trace_format.h"

#include <cstdio>

namespace ostrel {

std::size_t formatTraceMessage(char (&out)[kTraceMessageMax + 1], const char* format, va_list args) {
    const int n = std::vsnprintf(out, sizeof out, format, args);
    if (n < 0) {
        out[0] = '\0';
        return 0;
    }
    // vsnprintf returns the untruncated length, so a 3000-character message reports 2047, the
    // number of characters actually kept.
    return static_cast<std::size_t>(n) < sizeof out ? static_cast<std::size_t>(n) : kTraceMessageMax;
}

std::string formatTraceLine(const TraceStamp& s, unsigned threadId, const char* message) {
    char head[64];
    const int n = std::snprintf(head, sizeof head, "[%02hu%02huT%02hu:%02hu:%02hu.%03hu][%u]", s.month, s.day,
                                s.hour, s.minute, s.second, s.millisecond, threadId);
    std::string line(head, n > 0 ? static_cast<std::size_t>(n) : 0);
    line += message;
    line += '\n';
    return line;
}

}  // namespace ostrel
