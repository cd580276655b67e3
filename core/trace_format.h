// The trace line shared by every deliverable: "[MMDDThh:mm:ss.mmm][tid]message\n".
// Platform-neutral: the caller supplies the clock reading and the thread id.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <string>

namespace ostrel {

// Messages longer than this are cut; support tools rely on lines staying bounded.
inline constexpr std::size_t kTraceMessageMax = 2047;

struct TraceStamp {
    unsigned short month = 1;  // 1..12
    unsigned short day = 1;
    unsigned short hour = 0;
    unsigned short minute = 0;
    unsigned short second = 0;
    unsigned short millisecond = 0;
};

// printf-style formatting into a buffer of kTraceMessageMax + 1 bytes; the result is cut at
// kTraceMessageMax characters and always NUL-terminated. Returns the length written.
std::size_t formatTraceMessage(char (&out)[kTraceMessageMax + 1], const char* format, va_list args);

// The whole line, newline included, ready for one write so lines from threads never interleave.
std::string formatTraceLine(const TraceStamp& stamp, unsigned threadId, const char* message);

}  // namespace ostrel
