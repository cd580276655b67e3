/*
 * The kFormats table pairs each PayloadFormat with its four-character code; formatFromFourcc and
 * fourccOf scan it linearly in opposite directions, and fourccText turns any code back into text
 * for messages.
 */
#include "payload_format.h"

namespace vcam {

namespace {

struct FormatName {
    PayloadFormat format;
    uint32_t fourcc;
};

constexpr FormatName kFormats[] = {
    {PayloadFormat::mjpeg, makeFourcc('M', 'J', 'P', 'G')}, {PayloadFormat::h264, makeFourcc('H', '2', '6', '4')},
    {PayloadFormat::h265, makeFourcc('H', '2', '6', '5')},  {PayloadFormat::nv12, makeFourcc('N', 'V', '1', '2')},
    {PayloadFormat::yuy2, makeFourcc('Y', 'U', 'Y', '2')},
};

}  // namespace

std::optional<PayloadFormat> formatFromFourcc(uint32_t fourcc) {
    for (const FormatName& entry : kFormats) {
        if (entry.fourcc == fourcc) {
            return entry.format;
        }
    }
    return std::nullopt;
}

uint32_t fourccOf(PayloadFormat format) {
    for (const FormatName& entry : kFormats) {
        if (entry.format == format) {
            return entry.fourcc;
        }
    }
    // Reached only for a value absent from kFormats; each of the five enumerators has an entry.
    return 0;
}

std::string fourccText(uint32_t fourcc) {
    std::string text;
    for (int shift = 0; shift < 32; shift += 8) {
        const char c = static_cast<char>((fourcc >> shift) & 0xff);
        text += (c >= 0x20 && c < 0x7f) ? c : '?';
    }
    return text;
}

}  // namespace vcam
