#include "twain/page_rules.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdlib>
#include <cwchar>
#include <cwctype>

namespace ostrel::twain {

namespace {

std::int32_t clampTo(std::int64_t value, std::int32_t low, std::int32_t high) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, low, high));
}

bool isSpace(wchar_t c) { return c == L' ' || c == L'\t'; }

std::wstring trimmed(const std::wstring& text) {
    std::size_t first = 0, last = text.size();
    while (first < last && isSpace(text[first])) ++first;
    while (last > first && isSpace(text[last - 1])) --last;
    return text.substr(first, last - first);
}

// The whole text as one floating-point number (wcstod skips leading white space itself). Infinities
// and NaNs are refused: no integer can be made of them.
std::optional<double> wholeNumber(const std::wstring& text) {
    const wchar_t* begin = text.c_str();
    wchar_t* end = nullptr;
    const double number = std::wcstod(begin, &end);
    if (end == begin || *end != L'\0' || !std::isfinite(number)) return std::nullopt;
    return number;
}

// Truncates toward zero and checks the range in floating point, so a huge number is out of range
// rather than an overflowing conversion.
ParsedValue inRange(double number, std::int32_t min, std::int32_t max) {
    const double whole = std::trunc(number);
    if (whole < min || whole > max) return {InputError::outOfRange, 0};
    return {InputError::none, static_cast<std::int32_t>(whole)};
}

}  // namespace

// --- Focus ----------------------------------------------------------------------------------------------

double micrometresOf(std::int32_t position, const FocusRanges& r) {
    // Measured from the minimum, so both ends of the slider meet both ends of the lens range and the
    // millimetre dialog's way back lands on the same position. A one-point range shows its lower end.
    double x = r.lowerUm;
    if (r.maximum != r.minimum) {
        x = static_cast<double>(r.upperUm - static_cast<std::int64_t>(r.lowerUm)) /
                (static_cast<std::int64_t>(r.maximum) - r.minimum) *
                (static_cast<std::int64_t>(position) - r.minimum) +
            r.lowerUm;
    }
    return std::fabs(x) < 5.0 ? 0.0 : x;
}

std::int32_t mulDiv(std::int32_t a, std::int32_t b, std::int32_t c) {
    if (c == 0) return -1;
    std::int64_t multiplicand = a, divisor = c;
    if (divisor < 0) {
        multiplicand = -multiplicand;
        divisor = -divisor;
    }
    const std::int64_t product = multiplicand * b;
    const std::int64_t result = (product >= 0 ? product + divisor / 2 : product - divisor / 2) / divisor;
    if (result > 2147483647 || result < -2147483647) return -1;
    return static_cast<std::int32_t>(result);
}

std::int32_t positionOfMicrometres(std::int32_t um, const FocusRanges& r) {
    if (um <= r.lowerUm) return r.minimum;
    if (um >= r.upperUm) return r.maximum;
    const std::int64_t span = static_cast<std::int64_t>(r.maximum) - r.minimum;
    const std::int64_t lens = static_cast<std::int64_t>(r.upperUm) - r.lowerUm;
    // MulDiv's rounding, in 64 bits so wide ranges cannot overflow.
    const std::int64_t product = (static_cast<std::int64_t>(um) - r.lowerUm) * span;
    const std::int64_t step = (product >= 0 ? product + lens / 2 : product - lens / 2) / lens;
    return clampTo(r.minimum + step, std::min(r.minimum, r.maximum), std::max(r.minimum, r.maximum));
}

int repeatIntervalMs(std::optional<int> keyboardSpeed) {
    if (!keyboardSpeed || *keyboardSpeed < 0) return 250;
    return 10000 / (*keyboardSpeed * 10 + 25);
}

// --- Typed values ----------------------------------------------------------------------------------------

ParsedValue parseExposureTime(const std::wstring& text, std::int32_t min, std::int32_t max) {
    if (text.empty()) return {InputError::empty, 0};
    const auto number = wholeNumber(text);
    if (!number) return {InputError::invalid, 0};
    return inRange(*number, min, max);
}

std::optional<std::int32_t> exposureArrowPosition(const std::wstring& text, std::int32_t min, std::int32_t max) {
    const ParsedValue parsed = parseExposureTime(text, min, max);
    if (parsed.error != InputError::none) return std::nullopt;
    return parsed.value;
}

ParsedValue parseMillimetres(const std::wstring& text, std::int32_t lowerUm, std::int32_t upperUm) {
    const auto number = wholeNumber(trimmed(text));
    if (!number) return {InputError::invalid, 0};
    return inRange(*number * 1000.0, lowerUm, upperUm);
}

ParsedValue parsePosition(const std::wstring& text, std::int32_t min, std::int32_t max) {
    // As a dialog's integer field reads: spaces around, an optional sign, decimal digits.
    const std::wstring t = trimmed(text);
    std::size_t i = 0;
    bool negative = false;
    if (i < t.size() && (t[i] == L'-' || t[i] == L'+')) negative = t[i++] == L'-';
    if (i == t.size()) return {InputError::invalid, 0};
    std::int64_t value = 0;
    for (; i < t.size(); ++i) {
        if (t[i] < L'0' || t[i] > L'9') return {InputError::invalid, 0};
        value = std::min<std::int64_t>(value * 10 + (t[i] - L'0'), std::int64_t{1} << 40);
    }
    if (negative) value = -value;
    if (value < min || value > max) return {InputError::outOfRange, 0};
    return {InputError::none, static_cast<std::int32_t>(value)};
}

ParsedValue parseZoom(const std::wstring& text, std::int32_t min, std::int32_t max) {
    const auto number = wholeNumber(trimmed(text));
    if (!number) return {InputError::invalid, 0};
    return inRange(*number * 10.0, min, max);
}

const wchar_t* inputErrorMessage(InputError error, bool exposure) {
    switch (error) {
    case InputError::none: return L"";
    case InputError::empty: return exposure ? L"The exposure time must not be empty." : L"The input value is invalid.";
    case InputError::invalid: return exposure ? L"The exposure time is invalid." : L"The input value is invalid.";
    case InputError::outOfRange:
        return exposure ? L"The exposure time is out of range." : L"The input value is out of range.";
    }
    return L"";
}

std::wstring withoutMillimetreUnit(const std::wstring& buttonText) {
    std::wstring text = buttonText;
    for (std::size_t at = text.find(L"mm"); at != std::wstring::npos; at = text.find(L"mm", at)) text.erase(at, 2);
    return text;
}

// --- Texts -------------------------------------------------------------------------------------------------

std::wstring formatText(const wchar_t* format, ...) {
    wchar_t buffer[256];
    va_list args;
    va_start(args, format);
    const int n = std::vswprintf(buffer, sizeof buffer / sizeof buffer[0], format, args);
    va_end(args);
    return n < 0 ? std::wstring() : std::wstring(buffer, static_cast<std::size_t>(n));
}

std::wstring millimetreText(double micrometres) { return formatText(L"%.2fmm", micrometres / 1000.0); }

std::wstring zoomText(std::int32_t tenths) { return formatText(L"%d.%dX", tenths / 10, tenths % 10); }

std::wstring codecText(std::uint32_t code) {
    if (code == 0) return L"RGB";
    std::wstring text;
    for (int i = 0; i < 4; ++i) text += static_cast<wchar_t>((code >> (8 * i)) & 0xFF);
    return text;
}

std::wstring exposureRangeText(const std::wstring& translatedRange, std::int32_t min, std::int32_t max) {
    // Put together rather than run through a format twice: a translation that holds a "%" must not
    // become a conversion of its own.
    return translatedRange + formatText(L": [%d, %d] ms", min, max);
}

// --- Status page -------------------------------------------------------------------------------------------

RateFigures frameRate(const RingEntry* entries, std::size_t count, std::uint32_t total, std::uint32_t firstFrameMs,
                      std::uint32_t nowMs) {
    // The newest entry older than 1.5 s is the reference: a window of at least a second of frames.
    const RingEntry* reference = nullptr;
    for (std::size_t i = 0; i < count; ++i) {
        if (nowMs - entries[i].timeMs > 1500) reference = &entries[i];
    }
    RateFigures figures;
    if (reference) {
        figures.elapsedMs = nowMs - reference->timeMs;
        figures.frames = total - reference->total;
        // The reference frame itself began the window: count it when the stream is faster than 3 fps.
        if (3ull * figures.elapsedMs < 1000ull * figures.frames) ++figures.frames;
        return figures;
    }
    figures.frames = total;
    figures.elapsedMs = (firstFrameMs == 0 || firstFrameMs == nowMs) ? 1 : nowMs - firstFrameMs;
    return figures;
}

}  // namespace ostrel::twain
