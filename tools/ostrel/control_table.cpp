/*
 * Maps the library's control identifiers to the names, groups, access flags, units, menus and
 * descriptions that the ostrel tool shows and accepts. A single constant table holds the entries.
 * controlTable exposes the table for listing. findControl maps a numeric id back to its entry, and
 * controlByName turns typed text (any case, optional OSTREL_ prefix, optional +index) into an id.
 * menuLabel turns a value into its menu label. The table and menus are constexpr with static
 * storage, so every pointer and span handed out stays valid for the whole run.
 */
#include "control_table.h"

#include <ostrel.h>

#include <array>
#include <cctype>
#include <charconv>
#include <string>

namespace ostrel::names {

namespace {

// Value and label pairs for menu controls; menuLabel matches on the value, so each value should
// appear once per menu.
constexpr MenuEntry kOffOn[] = {{0, "off"}, {1, "on"}};
constexpr MenuEntry kWbMode[] = {{0, "manual"}, {1, "global auto"}, {2, "region"}};
constexpr MenuEntry kFlicker[] = {{0, "mains 60 Hz"}, {1, "mains 50 Hz"}, {2, "direct current (none)"}};
constexpr MenuEntry kFocusMode[] = {{0, "manual"}, {1, "auto"}, {2, "once"}, {3, "reset"}};
constexpr MenuEntry kChrome[] = {{0, "colour"}, {1, "monochrome"}};
constexpr MenuEntry kPixFmt[] = {{0, "BGR"}, {1, "BGRA"}, {2, "RGB"}, {3, "RGBA"}};

// Flags for controls that can be read, written and queried for a range; status counters use
// readable alone, and CONJUGATE uses ranged alone.
constexpr unsigned kRw = readable | writable | ranged;
// An empty menu for entries without one; menuLabel's loop then finds nothing.
constexpr std::span<const MenuEntry> kNoMenu{};

using G = Group;

// Every identifier macro of ostrel.h. The size and codec lists carry their entries as labels of res
// and codec, so the indexed forms are looked up by name but not listed on their own.
constexpr std::array kTable{
    ControlEntry{"BRIGHTNESS", OSTREL_BRIGHTNESS, G::image, kRw, nullptr, kNoMenu, false, "brightness"},
    ControlEntry{"CONTRAST", OSTREL_CONTRAST, G::image, kRw, nullptr, kNoMenu, false, "contrast"},
    ControlEntry{"SATURATION", OSTREL_SATURATION, G::image, kRw, nullptr, kNoMenu, false, "saturation"},
    ControlEntry{"HUE", OSTREL_HUE, G::image, kRw, nullptr, kNoMenu, false, "hue"},
    ControlEntry{"GAMMA", OSTREL_GAMMA, G::image, kRw, nullptr, kNoMenu, false, "gamma"},
    ControlEntry{"SHARPNESS", OSTREL_SHARPNESS, G::image, kRw, nullptr, kNoMenu, false, "sharpening strength"},
    ControlEntry{"DENOISE", OSTREL_DENOISE, G::image, kRw, nullptr, kNoMenu, false, "noise reduction strength"},
    ControlEntry{"CHROME", OSTREL_CHROME, G::image, kRw, nullptr, kChrome, false, "colour or monochrome"},
    ControlEntry{"HFLIP", OSTREL_HFLIP, G::image, kRw, nullptr, kOffOn, false, "horizontal mirror"},
    ControlEntry{"VFLIP", OSTREL_VFLIP, G::image, kRw, nullptr, kOffOn, false, "vertical mirror"},
    ControlEntry{"AEXPO", OSTREL_AEXPO, G::exposure, kRw, nullptr, kOffOn, false, "auto exposure"},
    ControlEntry{"EXPOTIME", OSTREL_EXPOTIME, G::exposure, kRw, "ms", kNoMenu, false, "exposure time"},
    ControlEntry{"GAIN", OSTREL_GAIN, G::exposure, kRw, nullptr, kNoMenu, false, "analogue gain"},
    ControlEntry{"AETARGET", OSTREL_AETARGET, G::exposure, kRw, nullptr, kNoMenu, false, "auto-exposure target"},
    ControlEntry{"FLICKER", OSTREL_FLICKER, G::exposure, kRw, nullptr, kFlicker, false, "anti-flicker"},
    ControlEntry{"AEROI_LEFT", OSTREL_AEROI_LEFT, G::exposure, kRw, "px", kNoMenu, false, "exposure region: left edge"},
    ControlEntry{"AEROI_TOP", OSTREL_AEROI_TOP, G::exposure, kRw, "px", kNoMenu, false, "exposure region: top edge"},
    ControlEntry{"AEROI_WIDTH", OSTREL_AEROI_WIDTH, G::exposure, kRw, "px", kNoMenu, false, "exposure region: width"},
    ControlEntry{"AEROI_HEIGHT", OSTREL_AEROI_HEIGHT, G::exposure, kRw, "px", kNoMenu, false,
                 "exposure region: height"},
    ControlEntry{"WBMODE", OSTREL_WBMODE, G::whiteBalance, kRw, nullptr, kWbMode, false, "white-balance mode"},
    ControlEntry{"WBGAIN_RED", OSTREL_WBGAIN_RED, G::whiteBalance, kRw, nullptr, kNoMenu, false, "red gain"},
    ControlEntry{"WBGAIN_GREEN", OSTREL_WBGAIN_GREEN, G::whiteBalance, kRw, nullptr, kNoMenu, false, "green gain"},
    ControlEntry{"WBGAIN_BLUE", OSTREL_WBGAIN_BLUE, G::whiteBalance, kRw, nullptr, kNoMenu, false, "blue gain"},
    ControlEntry{"FOCUS_MODE", OSTREL_FOCUS_MODE, G::focusZoom, kRw, nullptr, kFocusMode, true, "focus mode"},
    ControlEntry{"FOCUS_POS", OSTREL_FOCUS_POS, G::focusZoom, kRw, nullptr, kNoMenu, true, "focus position"},
    ControlEntry{"FOCUS_ZONE", OSTREL_FOCUS_ZONE, G::focusZoom, kRw, nullptr, kNoMenu, true,
                 "focus zone: column + columns x row"},
    ControlEntry{"ZOOM", OSTREL_ZOOM, G::focusZoom, kRw, nullptr, kNoMenu, true, "zoom"},
    ControlEntry{"CONJUGATE", OSTREL_CONJUGATE, G::focusZoom, ranged, nullptr, kNoMenu, true,
                 "conjugate calibration (range only)"},
    ControlEntry{"RES", OSTREL_RES, G::stream, kRw, nullptr, kNoMenu, false, "frame size (index into the sizes)"},
    ControlEntry{"CODEC", OSTREL_CODEC, G::stream, kRw, nullptr, kNoMenu, false, "codec (index into the codecs)"},
    ControlEntry{"PIXFMT", OSTREL_PIXFMT, G::stream, kRw, nullptr, kPixFmt, false, "output pixel format"},
    ControlEntry{"BITRATE", OSTREL_BITRATE, G::stream, kRw, "Mbit/s", kNoMenu, false, "bit rate of compressed streams"},
    ControlEntry{"NEGATIVE", OSTREL_NEGATIVE, G::stream, kRw, nullptr, kOffOn, false, "invert the colours"},
    ControlEntry{"NOWAIT", OSTREL_NOWAIT, G::stream, kRw, nullptr, kOffOn, false,
                 "pull mode: drop frames instead of waiting"},
    ControlEntry{"LOST", OSTREL_LOST, G::stream, readable, nullptr, kNoMenu, false, "payloads lost on the way"},
    ControlEntry{"SKIPPED", OSTREL_SKIPPED, G::stream, readable, nullptr, kNoMenu, false,
                 "payloads received but not shown"},
    ControlEntry{"RECORDED", OSTREL_RECORDED, G::stream, readable, nullptr, kNoMenu, false,
                 "payloads written to the recording"},
    ControlEntry{"UNRECORDED", OSTREL_UNRECORDED, G::stream, readable, nullptr, kNoMenu, false,
                 "payloads left out of the recording"},
    ControlEntry{"RECORDING_RESULT", OSTREL_RECORDING_RESULT, G::stream, readable, nullptr, kNoMenu, false,
                 "the recording's first failure, 0 while it goes well"},
    ControlEntry{"FOURCC", OSTREL_FOURCC, G::stream, readable | indexedForm, nullptr, kNoMenu, false,
                 "code of codec i"},
    ControlEntry{"WIDTH", OSTREL_WIDTH, G::stream, readable | indexedForm, "px", kNoMenu, false, "width of size i"},
    ControlEntry{"HEIGHT", OSTREL_HEIGHT, G::stream, readable | indexedForm, "px", kNoMenu, false,
                 "height of size i"},
    ControlEntry{"VERSION", OSTREL_VERSION, G::camera, readable | ranged, nullptr, kNoMenu, false,
                 "firmware version"},
    ControlEntry{"PRIVACY", OSTREL_PRIVACY, G::camera, kRw, nullptr, kOffOn, false, "privacy switch"},
};

// An id whose top byte is one of these three values is an indexed form; findControl clears its low
// 24 bits to reach the table entry's id.
bool isIndexed(std::uint32_t id) {
    const std::uint32_t top = id >> 24;
    return top == 0x02 || top == 0x40 || top == 0x80;
}

// Accepts a non-negative integer in decimal, or in hex after 0x or 0X, and the whole text must be
// consumed: "0x1f" gives 31, while "12a" and "-3" give nullopt.
std::optional<std::int64_t> number(std::string_view text) {
    int base = 10;
    // The size check stops a bare "0x" from being read as a prefix; it is then parsed as decimal
    // and rejected at the x.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
    }
    std::int64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size() || value < 0) return std::nullopt;
    return value;
}

}  // namespace

// Returns "?" for any value outside the six enumerators, such as an integer cast to Group.
const char* groupName(Group group) {
    switch (group) {
        case Group::image: return "image";
        case Group::exposure: return "exposure";
        case Group::whiteBalance: return "white balance";
        case Group::focusZoom: return "focus and zoom";
        case Group::stream: return "stream";
        case Group::camera: return "camera";
    }
    return "?";
}

// The span keeps the table's order, which groups entries together, so listings can print each
// group under one heading.
std::span<const ControlEntry> controlTable() { return kTable; }

// For an id with top byte 0x40 and low bits 3, the search uses the id with the low 24 bits
// cleared. The entry must match both that id and the indexedForm flag, so a plain id never
// resolves to an indexed entry, or the reverse. Returns nullptr when nothing matches.
const ControlEntry* findControl(std::uint32_t id) {
    const std::uint32_t base = isIndexed(id) ? (id & 0xff000000u) : id;
    for (const auto& entry : kTable)
        if (entry.id == base && (isIndexed(id) == ((entry.access & indexedForm) != 0))) return &entry;
    return nullptr;
}

// Traces "width+2": it is uppercased to "WIDTH+2", split into "WIDTH" and index 2, and returns the
// WIDTH id plus 2. Returns nullopt for an unknown name or a bad index.
std::optional<std::uint32_t> controlByName(std::string_view text) {
    std::string name(text);
    // Uppercasing comes before the prefix check, so "ostrel_gain" also works. The cast to unsigned
    // char keeps toupper away from negative char values, which it does not accept.
    for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (name.starts_with("OSTREL_")) name.erase(0, 7);
    std::optional<std::uint32_t> index;
    if (const auto plus = name.find('+'); plus != std::string::npos) {
        const auto n = number(std::string_view(name).substr(plus + 1));
        // The index must lie in 0..255. "width+256" is rejected, and so is "width+", because
        // number fails on empty text.
        if (!n || *n > 0xff) return std::nullopt;
        index = static_cast<std::uint32_t>(*n);
        name.resize(plus);
    }
    for (const auto& entry : kTable) {
        if (name != entry.name) continue;
        // An indexed entry named without "+n" gets index 0, so "height" gives the same id as
        // "height+0".
        if (entry.access & indexedForm) return entry.id + index.value_or(0);
        if (index) return std::nullopt;  // hflip+1 means nothing
        return entry.id;
    }
    return std::nullopt;
}

// Returns the label of the first menu entry whose value matches. Otherwise it returns nullptr,
// apart from the CHROME case below.
const char* menuLabel(const ControlEntry& entry, std::int32_t value) {
    for (const auto& m : entry.menu)
        if (m.value == value) return m.label;
    // The camera takes any non-zero value as monochrome.
    if (entry.id == OSTREL_CHROME && value != 0) return "monochrome";
    return nullptr;
}

}  // namespace ostrel::names
