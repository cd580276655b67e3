// The named control identifiers of ostrel.h as a user meets them: name, group, unit, menu labels and
// what may be done with each. Plain data over ostrel.h alone (no camera, no FFmpeg), so other shells
// over the library (language bindings, media framework elements) can use the same names and labels.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace ostrel::names {

// Groups in the order a listing shows them.
enum class Group { image, exposure, whiteBalance, focusZoom, stream, camera };
const char* groupName(Group group);  // "image", "exposure", "white balance", "focus and zoom", ...

// One entry of a menu-like control: its value and what it means.
struct MenuEntry {
    std::int32_t value;
    const char* label;
};

enum Access : unsigned {
    readable = 1,       // Ostrel_get answers
    writable = 2,       // Ostrel_put takes a value
    ranged = 4,         // Ostrel_range answers
    indexedForm = 8,    // the low 8 bits index the size or codec list (width+1, fourcc+2)
};

struct ControlEntry {
    const char* name;  // as in ostrel.h without OSTREL_, upper case
    std::uint32_t id;
    Group group;
    unsigned access;              // Access bits
    const char* unit;             // "ms", "Mbit/s", "px"; null when unknown
    std::span<const MenuEntry> menu;  // empty unless the values have names
    // A focus-module identifier: answered only by firmware with a module of the right generation, so
    // another camera refuses it (E_NOTIMPL).
    bool gated;
    const char* note;  // what the control is, in a few words
};

std::span<const ControlEntry> controlTable();
const ControlEntry* findControl(std::uint32_t id);  // indexed forms by their base
// By name without OSTREL_ (prefix allowed, any case); indexed forms take "+N". nullopt when unknown.
std::optional<std::uint32_t> controlByName(std::string_view text);
// Label of value in a menu-like control, or null.
const char* menuLabel(const ControlEntry& entry, std::int32_t value);

}  // namespace ostrel::names
