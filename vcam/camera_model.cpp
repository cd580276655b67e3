/*
 * Builds camera models and the USB descriptors a host reads from them. A built-in family model
 * starts from a common register file and gains its formats, focus-grid and zoom registers. Option
 * strings or model files then refine it through applyOption, one key at a time. parseCameraSpec is
 * the entry point: it picks a built-in model or a parsed model file, applies the comma-separated
 * options after the colon, and validates the result. Every error is a std::invalid_argument;
 * model-file errors are rewrapped first with the line number and then with the file name.
 */
#include "camera_model.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <stdexcept>

namespace vcam {

namespace {

// Every parse and validation error goes through here, so callers catch one exception type and can
// prefix its text with context such as a line number.
[[noreturn]] void fail(const std::string& what) { throw std::invalid_argument(what); }

// Strips spaces, tabs and carriage returns from both ends, so files with CRLF line endings parse
// like LF ones; newlines need no stripping because split cuts on them first.
std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

// Parses the whole trimmed text as a T or fails: an empty text, trailing characters such as
// "12abc" and values outside T's range all fail. For base 16 one leading "0x" is dropped, so
// "0x0547" and "0547" give the same value, while "0X0547" stops at the X and fails.
template <typename T>
T parseNumber(std::string_view text, std::string_view key, int base = 10) {
    T value{};
    text = trim(text);
    if (base == 16 && text.starts_with("0x")) text.remove_prefix(2);
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size())
        fail("option " + std::string(key) + ": bad number '" + std::string(text) + "'");
    return value;
}

// A bare key with no '=' counts as on, so "zoom" alone means "zoom=1"; any word other than the
// listed ones fails.
bool parseFlag(std::optional<std::string_view> value, std::string_view key) {
    if (!value) return true;
    if (*value == "1" || *value == "yes" || *value == "true" || *value == "on") return true;
    if (*value == "0" || *value == "no" || *value == "false" || *value == "off") return false;
    fail("option " + std::string(key) + ": expected 0 or 1, got '" + std::string(*value) + "'");
}

// Splits at the first 'x', so "640x480" gives width 640 and height 480; each side must fit in 16
// bits and neither may be zero.
FrameSize parseSize(std::string_view text, std::string_view key) {
    auto x = text.find('x');
    if (x == std::string_view::npos) fail("option " + std::string(key) + ": expected WIDTHxHEIGHT");
    FrameSize size{parseNumber<uint16_t>(text.substr(0, x), key), parseNumber<uint16_t>(text.substr(x + 1), key)};
    if (size.width == 0 || size.height == 0) fail("option " + std::string(key) + ": empty frame size");
    return size;
}

// Always returns at least one part, each trimmed: an empty text gives one empty part and a
// trailing separator gives an empty last part, which callers either skip or reject.
std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    for (;;) {
        auto at = text.find(separator);
        parts.push_back(trim(text.substr(0, at)));
        if (at == std::string_view::npos) return parts;
        text.remove_prefix(at + 1);
    }
}

// Descriptor fields are little-endian: put16(d, 0x0200) appends 0x00 and then 0x02.
void put8(std::vector<uint8_t>& out, unsigned v) { out.push_back(uint8_t(v)); }
void put16(std::vector<uint8_t>& out, unsigned v) {
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}
void put32(std::vector<uint8_t>& out, uint32_t v) {
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}
// Overwrites two bytes already written, to patch a length field once the bytes it covers are
// known; at + 1 must lie inside out.
void set16(std::vector<uint8_t>& out, std::size_t at, unsigned v) {
    out[at] = uint8_t(v);
    out[at + 1] = uint8_t(v >> 8);
}

// Format GUIDs as libuvc and the host drivers know them: the four-character code followed by
// the common suffix 0000-0010-8000-00AA00389B71.
std::array<uint8_t, 16> formatGuid(uint32_t code) {
    // memcpy copies the code into the first four GUID bytes in host byte order.
    std::array<uint8_t, 16> guid{0, 0, 0, 0, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
    std::memcpy(guid.data(), &code, 4);
    return guid;
}

// Gives every listed format the same list of sizes; the order of codes fixes each format's 1-based
// index in the descriptors.
std::vector<Format> formatsOf(std::initializer_list<uint32_t> codes, std::initializer_list<FrameSize> sizes) {
    std::vector<Format> formats;
    for (uint32_t code : codes) formats.push_back({code, sizes});
    return formats;
}

// Registers every camera of the family carries; ranges as the firmware reports them.
void addCommonRegisters(CameraModel& m) {
    // Replaces the whole register map, so it must run before any per-model registers are added;
    // each entry maps a register number to {min, max, default}.
    m.registers = {
        {2, {0, 1, 0}},     {3, {0, 1, 0}},      {4, {0, 255, 128}},   {5, {0, 10, 3}},
        {16, {0, 2, 1}},    {19, {0, 1, 1}},     {22, {0, 100, 50}},   {23, {0, 200, 100}},
        {24, {10, 300, 100}}, {25, {0, 100, 50}}, {26, {0, 255, 128}}, {27, {0, 2, 1}},
        {31, {0, 360, 180}}, {32, {0, 1, 0}},    {50, {1, 40, 8}},
    };
}

// min, max and default all equal the version, so its range admits that one value only.
void setVersion(CameraModel& m, int32_t version) { m.registers[20] = {version, version, version}; }

// A 0 in either dimension erases registers 33 to 36; otherwise they are created or overwritten.
// Register 35's maximum packs rows in the high byte and columns in the low byte, and its default
// is half the zone count rounded down: 3 x 3 gives maximum 0x0303 (771) and default 4, 5 x 5 gives
// 0x0505 and default 12.
void setFocusGrid(CameraModel& m, unsigned columns, unsigned rows) {
    if (columns == 0 || rows == 0) {
        for (uint16_t r = 33; r <= 36; ++r) m.registers.erase(r);
        return;
    }
    // Keeps each dimension within the one byte it gets in register 35's packed maximum.
    if (columns > 255 || rows > 255) fail("option focus: grid larger than 255 x 255");
    int32_t zones = int32_t(columns * rows);
    m.registers[33] = {0, 1023, 512};
    m.registers[34] = {0, 3, 1};
    m.registers[35] = {0, int32_t(rows << 8 | columns), zones / 2};
    m.registers[36] = {0, 100, 0};
}

// Switching off erases 51, 52 and 54 to 64 and leaves 53 untouched; switching on creates them with
// range 0 to 1000, except 51, which ranges over 0 and 1.
void setZoom(CameraModel& m, bool on) {
    if (!on) {
        m.registers.erase(51);
        m.registers.erase(52);
        for (uint16_t r = 54; r <= 64; ++r) m.registers.erase(r);
        return;
    }
    m.registers[51] = {0, 1, 0};
    m.registers[52] = {0, 1000, 0};
    for (uint16_t r = 54; r <= 64; ++r) m.registers[r] = {0, 1000, 0};
}

// The region registers span the largest picture.
void fitRegion(CameraModel& m) {
    // Skipped for models without the tunnel and before any format exists. For a largest size of
    // 1920 x 1080, registers 6 and 8 range over 0 to 1919 and 0 to 1079 with default 0, and 7 and
    // 10 over 1 to 1920 and 1 to 1080 with the full size as default; each call overwrites them, so
    // they follow size changes.
    if (!m.tunnel || m.formats.empty()) return;
    FrameSize s = m.largestSize();
    m.registers[6] = {0, s.width - 1, 0};
    m.registers[7] = {1, s.width, s.width};
    m.registers[8] = {0, s.height - 1, 0};
    m.registers[10] = {1, s.height, s.height};
}

// Gives a family camera its identity, the common registers and a version; the caller adds formats,
// focus and zoom, and every other field keeps CameraModel's defaults.
CameraModel familyModel(std::string name, uint16_t vid, uint16_t pid, std::string product, int32_t version) {
    CameraModel m;
    m.name = std::move(name);
    m.vendorId = vid;
    m.productId = pid;
    m.product = std::move(product);
    addCommonRegisters(m);
    setVersion(m, version);
    return m;
}

// A function, not a global: the preload library builds cameras from its constructor, before the
// dynamic initialisers of other files have necessarily run.
std::vector<Format> g2Formats() {
    // All five formats share the same three sizes, so frame index 1 is 1920 x 1080 in every
    // format.
    return formatsOf({kMjpg, kH264, kH265, kNv12, kYuy2}, {{1920, 1080}, {1280, 720}, {640, 480}});
}

}  // namespace

// Accepts exactly the text fourccText gives for each of the five codes, plus "YUYV" as a second
// name for kYuy2; matching is case-sensitive and anything else gives nullopt.
std::optional<uint32_t> parseFourcc(std::string_view text) {
    for (uint32_t code : {kMjpg, kH264, kH265, kNv12, kYuy2})
        if (text == fourccText(code)) return code;
    if (text == "YUYV") return kYuy2;
    return std::nullopt;
}

// Gives the unit names used in the request trace; a value not listed gives "?".
const char* entityName(Entity entity) {
    switch (entity) {
        case Entity::videoControl: return "interface";
        case Entity::cameraTerminal: return "camera";
        case Entity::processingUnit: return "processing";
        case Entity::outputTerminal: return "output";
    }
    return "?";
}

// A function-local static built on first call, so it is ready even when called during other files'
// static initialisation. Each entry's bit field picks the control's bit in its unit's bmControls
// bitmap in configurationDescriptor.
const std::vector<ControlInfo>& standardControls() {
    using E = Entity;
    // Ranges carry the family's meanings: brightness is the exposure time in ms, focus absolute,
    // contrast and sharpness the white-balance gains, backlight compensation the focus position.
    static const std::vector<ControlInfo> controls = {
        {E::cameraTerminal, 0x02, 1, false, 1, "ae_mode", 1, 8, 8, 1},
        {E::cameraTerminal, 0x04, 4, false, 3, "exposure_time_absolute", 1, 10000, 333, 1},
        {E::cameraTerminal, 0x06, 2, false, 5, "focus_absolute", 0, 4095, 1024, 1},
        {E::cameraTerminal, 0x0B, 2, false, 9, "zoom_absolute", 0, 1000, 0, 1},
        {E::cameraTerminal, 0x0F, 2, true, 13, "roll_absolute", -180, 180, 0, 1},
        {E::cameraTerminal, 0x11, 1, false, 18, "privacy", 0, 1, 0, 1},
        {E::processingUnit, 0x01, 2, false, 8, "backlight_compensation", 0, 1023, 512, 1},
        {E::processingUnit, 0x02, 2, true, 0, "brightness", 1, 1000, 33, 1},
        {E::processingUnit, 0x03, 2, false, 1, "contrast", 0, 4095, 1024, 1},
        {E::processingUnit, 0x04, 2, false, 9, "gain", 1, 64, 1, 1},
        {E::processingUnit, 0x05, 1, false, 10, "power_line_frequency", 0, 2, 1, 1},
        {E::processingUnit, 0x06, 2, true, 2, "hue", -180, 180, 0, 1},
        {E::processingUnit, 0x07, 2, false, 3, "saturation", 0, 100, 0, 1},
        {E::processingUnit, 0x08, 2, false, 4, "sharpness", 0, 4095, 1024, 1},
        {E::processingUnit, 0x09, 2, false, 5, "gamma", 10, 300, 100, 1},
        {E::processingUnit, 0x0A, 2, false, 6, "white_balance_temperature", 2800, 6500, 4600, 10},
        {E::processingUnit, 0x0C, 4, false, 7, "white_balance_component", 0, 0x0FFF0FFF, 0x04000400, 1},
        {E::processingUnit, 0x0E, 2, false, 14, "digital_multiplier", 100, 400, 100, 1},
        {E::processingUnit, 0x0F, 2, false, 15, "digital_multiplier_limit", 100, 400, 400, 1},
    };
    return controls;
}

// Linear search over the table; a pair the table lacks gives nullptr, which callers must check. A
// model's missingControls is not consulted here.
const ControlInfo* findControl(Entity entity, uint8_t selector) {
    for (const auto& c : standardControls())
        if (c.entity == entity && c.selector == selector) return &c;
    return nullptr;
}

// Accepts only "ct." or "pu." followed by a name exactly as in the table, as in "pu.gain";
// everything else gives nullptr. Only the first dot splits, so "ct.a.b" looks for the name "a.b".
const ControlInfo* findControl(std::string_view qualifiedName) {
    auto dot = qualifiedName.find('.');
    if (dot == std::string_view::npos) return nullptr;
    auto prefix = qualifiedName.substr(0, dot);
    auto name = qualifiedName.substr(dot + 1);
    Entity entity;
    if (prefix == "ct") entity = Entity::cameraTerminal;
    else if (prefix == "pu") entity = Entity::processingUnit;
    else return nullptr;
    for (const auto& c : standardControls())
        if (c.entity == entity && name == c.name) return &c;
    return nullptr;
}

// A control is present unless its qualified name was listed as missing; every entity other than
// the camera terminal is qualified with "pu.", matching the two prefixes findControl accepts.
bool CameraModel::hasControl(const ControlInfo& control) const {
    std::string qualified = std::string(control.entity == Entity::cameraTerminal ? "ct." : "pu.") + control.name;
    return !missingControls.contains(qualified);
}

FrameSize CameraModel::largestSize() const {
    // Compares areas in 32 bits, where even 65535 x 65535 fits, and keeps the first size of the
    // largest area on ties; with no sizes at all it returns a value-initialised FrameSize.
    FrameSize best{};
    for (const auto& f : formats)
        for (const auto& s : f.sizes)
            if (uint32_t(s.width) * s.height > uint32_t(best.width) * best.height) best = s;
    return best;
}

// Has to stay in step with the names builtinModel accepts.
std::vector<std::string> builtinModelNames() { return {"g1", "g2", "g2-af", "g2-zoom", "uvc"}; }

// Returns nullopt for an unknown name, which parseCameraSpec relies on to fall through to model
// files. Every branch sets its formats before the shared fitRegion call, so region registers span
// the model's final sizes.
std::optional<CameraModel> builtinModel(std::string_view name) {
    CameraModel m;
    if (name == "g1") {
        m = familyModel("g1", 0x0547, 0xABCD, "Ostrel G1", 30);
        m.formats = {{kMjpg, {{1920, 1080}, {1280, 720}, {640, 480}}}, {kYuy2, {{640, 480}}}};
    } else if (name == "g2") {
        m = familyModel("g2", 0xA547, 0x0001, "Ostrel G2", 50);
        m.formats = g2Formats();
    } else if (name == "g2-af") {
        m = familyModel("g2-af", 0xA547, 0x0011, "Ostrel G2 AF", 55);
        m.formats = g2Formats();
        setFocusGrid(m, 3, 3);
    } else if (name == "g2-zoom") {
        m = familyModel("g2-zoom", 0xA547, 0x0012, "Ostrel G2 Zoom", 80);
        m.formats = g2Formats();
        setFocusGrid(m, 5, 5);
        setZoom(m, true);
    } else if (name == "uvc") {
        // An ordinary webcam: no tunnel, and none of the controls the family's tunnel rides on.
        m.name = "uvc";
        m.vendorId = 0x046D;
        m.productId = 0x0825;
        m.product = "USB Camera";
        m.manufacturer = "Generic";
        // familyModel is not used here, so none of the family's common registers or its version
        // register are added, and with the tunnel off fitRegion adds no region registers either.
        m.tunnel = false;
        m.formats = {{kMjpg, {{640, 480}}}};
        // hasControl then leaves these controls' bits out of the descriptor bitmaps.
        m.missingControls = {"ct.focus_absolute", "ct.zoom_absolute", "ct.roll_absolute", "ct.privacy",
                             "pu.backlight_compensation", "pu.white_balance_component",
                             "pu.digital_multiplier", "pu.digital_multiplier_limit"};
    } else {
        return std::nullopt;
    }
    fitRegion(m);
    return m;
}

// Applies one key, with or without a value; an unknown key or a bad value fails. Keys that take no
// value ignore one if given, except noproduct, which rejects it.
void applyOption(CameraModel& m, std::string_view key, std::optional<std::string_view> value) {
    // Fails only for a bare key; an empty value after '=' passes here and is left to the key's own
    // parsing.
    auto need = [&]() -> std::string_view {
        if (!value) fail("option " + std::string(key) + " needs a value");
        return *value;
    };
    if (key == "name") {
        m.name = std::string(need());
    } else if (key == "product") {
        m.product = std::string(need());
    } else if (key == "noproduct") {
        if (value) fail("option noproduct takes no value");
        m.product.reset();
    } else if (key == "manufacturer") {
        m.manufacturer = std::string(need());
    } else if (key == "vid") {
        // Vendor and product ids are read as hex, so "vid=0547" and "vid=0x0547" both give 0x0547;
        // version below is decimal.
        m.vendorId = parseNumber<uint16_t>(need(), key, 16);
    } else if (key == "pid") {
        m.productId = parseNumber<uint16_t>(need(), key, 16);
    } else if (key == "version") {
        setVersion(m, parseNumber<int32_t>(need(), key));
    } else if (key == "noversion") {
        m.registers.erase(20);
    } else if (key == "uvc") {
        auto v = need();
        if (v == "1.0") m.uvcVersion = 0x0100;
        else if (v == "1.1") m.uvcVersion = 0x0110;
        else fail("option uvc: expected 1.0 or 1.1");
    } else if (key == "transfer") {
        auto v = need();
        if (v == "bulk") m.transfer = Transfer::bulk;
        else if (v == "iso") m.transfer = Transfer::iso;
        else fail("option transfer: expected bulk or iso, got '" + std::string(v) + "'");
    } else if (key == "payload") {
        m.bulkPayloadSize = parseNumber<uint32_t>(need(), key);
        if (m.bulkPayloadSize < 512) fail("option payload: at least 512 bytes");
    } else if (key == "packet") {
        m.isoPacketSize = parseNumber<uint16_t>(need(), key);
        if (m.isoPacketSize < 64 || m.isoPacketSize > 1024) fail("option packet: 64 to 1024 bytes");
    } else if (key == "header") {
        // 2 and 12 are the two header sizes PayloadWriter produces.
        auto bytes = parseNumber<int>(need(), key);
        if (bytes != 2 && bytes != 12) fail("option header: 2 or 12");
        m.longHeaders = bytes == 12;
    } else if (key == "nocontrol" || key == "control") {
        auto name = need();
        // The name must exist in the standard table even when re-enabling it, so a misspelt name
        // fails instead of doing nothing.
        if (!findControl(name)) fail("option " + std::string(key) + ": unknown control '" + std::string(name) + "'");
        if (key == "nocontrol") m.missingControls.insert(std::string(name));
        else m.missingControls.erase(std::string(name));
    } else if (key == "wbstall") {
        // Shorthand for nocontrol or control on pu.white_balance_component, which removes or
        // restores its bit in the processing unit's bitmap.
        if (parseFlag(value, key)) m.missingControls.insert("pu.white_balance_component");
        else m.missingControls.erase("pu.white_balance_component");
    } else if (key == "tunnel") {
        m.tunnel = parseFlag(value, key);
    } else if (key == "focus") {
        auto v = need();
        // "none" or "0" erases the focus registers; otherwise WIDTHxHEIGHT gives columns by rows,
        // as "focus=5x5".
        if (v == "none" || v == "0") setFocusGrid(m, 0, 0);
        else {
            FrameSize grid = parseSize(v, key);
            setFocusGrid(m, grid.width, grid.height);
        }
    } else if (key == "zoom") {
        setZoom(m, parseFlag(value, key));
    } else if (key == "register") {
        // register=N:min:max:def (or N:value for a constant register)
        auto parts = split(need(), ':');
        // "register=40:7" gives register 40 min, max and default 7; "register=40:0:10:5" gives
        // range 0 to 10 with default 5. Numbers are decimal and the entry replaces any existing
        // one.
        if (parts.size() != 2 && parts.size() != 4) fail("option register: expected N:min:max:def or N:value");
        auto n = parseNumber<uint16_t>(parts[0], key);
        if (parts.size() == 2) {
            auto v = parseNumber<int32_t>(parts[1], key);
            m.registers[n] = {v, v, v};
        } else {
            m.registers[n] = {parseNumber<int32_t>(parts[1], key), parseNumber<int32_t>(parts[2], key),
                              parseNumber<int32_t>(parts[3], key)};
        }
    } else if (key == "noregister") {
        m.registers.erase(parseNumber<uint16_t>(need(), key));
    } else if (key == "set") {
        // set=N:value — the register's value at plug time
        auto parts = split(need(), ':');
        if (parts.size() != 2) fail("option set: expected N:value");
        // Only records the plug-time value; it neither creates the register nor checks the value
        // against its range here.
        m.initialValues[parseNumber<uint16_t>(parts[0], key)] = parseNumber<int32_t>(parts[1], key);
    } else if (key == "formats") {
        // formats=NV12+MJPG keeps those formats in that order; a format the model lacks gets the
        // sizes of the model's first format.
        std::vector<Format> chosen;
        // Looks codes up in the model's current formats, which stay intact until chosen replaces
        // them. On g1, "formats=NV12+MJPG" gives NV12 the three MJPG sizes, since MJPG is g1's
        // first format, and MJPG keeps its own; YUY2 is dropped.
        for (auto text : split(need(), '+')) {
            auto code = parseFourcc(text);
            if (!code) fail("option formats: unknown format '" + std::string(text) + "'");
            auto it = std::find_if(m.formats.begin(), m.formats.end(), [&](const Format& f) { return f.fourcc == *code; });
            if (it != m.formats.end()) chosen.push_back(*it);
            else if (!m.formats.empty()) chosen.push_back({*code, m.formats.front().sizes});
            else fail("option formats: no sizes to give '" + std::string(text) + "'");
        }
        m.formats = std::move(chosen);
    } else if (key == "format") {
        // format=FOURCC:WxH+WxH... adds (or replaces) one format
        auto v = need();
        auto colon = v.find(':');
        if (colon == std::string_view::npos) fail("option format: expected FOURCC:WxH+WxH");
        auto code = parseFourcc(v.substr(0, colon));
        if (!code) fail("option format: unknown format '" + std::string(v.substr(0, colon)) + "'");
        // A format already present is replaced in place, keeping its index; a new one goes last.
        // "format=H264:1280x720+640x480" gives frame indices 1 and 2 in that order.
        Format format{*code, {}};
        for (auto text : split(v.substr(colon + 1), '+')) format.sizes.push_back(parseSize(text, key));
        auto it = std::find_if(m.formats.begin(), m.formats.end(), [&](const Format& f) { return f.fourcc == *code; });
        if (it != m.formats.end()) *it = format;
        else m.formats.push_back(format);
    } else if (key == "size") {
        // Appended to each format lacking it, so the size becomes that format's last frame index.
        FrameSize size = parseSize(need(), key);
        for (auto& f : m.formats)
            if (std::find(f.sizes.begin(), f.sizes.end(), size) == f.sizes.end()) f.sizes.push_back(size);
    } else if (key == "width" || key == "height") {
        // Only each format's first size changes: "width=800" on g1 turns MJPG's 1920x1080 into
        // 800x1080 and YUY2's 640x480 into 800x480.
        auto v = parseNumber<uint16_t>(need(), key);
        if (v == 0) fail("option " + std::string(key) + ": must not be 0");
        for (auto& f : m.formats)
            if (!f.sizes.empty()) (key == "width" ? f.sizes.front().width : f.sizes.front().height) = v;
    } else if (key == "fps") {
        // Each rate becomes an interval in 100 ns units, rounded down: 30 gives 333333 and 25
        // gives 400000. The first rate listed becomes every frame descriptor's default interval.
        std::vector<uint32_t> intervals;
        for (auto text : split(need(), '+')) {
            auto fps = parseNumber<uint32_t>(text, key);
            if (fps == 0 || fps > 1000) fail("option fps: 1 to 1000");
            intervals.push_back(10000000 / fps);
        }
        m.intervals = std::move(intervals);
    } else if (key == "damage") {
        m.payload.damageEvery = parseNumber<int>(need(), key);
        if (m.payload.damageEvery < 0) fail("option damage: must not be negative");
    } else if (key == "midgop") {
        m.payload.midGop = parseFlag(value, key);
    } else if (key == "shortnv12") {
        m.payload.shortNv12 = parseFlag(value, key);
    } else {
        fail("unknown option '" + std::string(key) + "'");
    }
    // Reruns fitRegion after the keys that change sizes or formats, so the region registers follow
    // the new largest size.
    if (key == "width" || key == "height" || key == "size" || key == "format" || key == "formats") fitRegion(m);
}

namespace {

// Items are split at commas and empty items are skipped, so a value can never contain a comma;
// each item splits at its first '=' into key and value.
void applyOptionList(CameraModel& m, std::string_view options) {
    for (auto item : split(options, ',')) {
        if (item.empty()) continue;
        auto eq = item.find('=');
        if (eq == std::string_view::npos) applyOption(m, item, std::nullopt);
        else applyOption(m, trim(item.substr(0, eq)), trim(item.substr(eq + 1)));
    }
}

// Runs only after all options, because intermediate states, such as a model file before its first
// format line, may lack formats or intervals. configurationDescriptor takes the min and max of the
// intervals, which needs at least one.
void validate(const CameraModel& m) {
    if (m.formats.empty()) fail("camera " + m.name + " has no format");
    for (const auto& f : m.formats)
        if (f.sizes.empty()) fail("camera " + m.name + ": format " + fourccText(f.fourcc) + " has no frame size");
    if (m.intervals.empty()) fail("camera " + m.name + " has no frame interval");
}

}  // namespace

CameraModel parseModelFile(std::string_view text) {
    CameraModel m;
    bool based = false;
    bool anything = false;
    bool ownFormats = false;
    int lineNumber = 0;
    for (auto line : split(text, '\n')) {
        ++lineNumber;
        if (auto hash = line.find('#'); hash != std::string_view::npos) line = trim(line.substr(0, hash));
        if (line.empty()) continue;
        auto eq = line.find('=');
        auto key = trim(line.substr(0, eq));
        std::optional<std::string_view> value;
        if (eq != std::string_view::npos) value = trim(line.substr(eq + 1));
        try {
            if (key == "base") {
                // anything is set after every processed line, so base on any later line, including
                // a second base, fails.
                if (anything) fail("base must come first and only once");
                auto base = builtinModel(value.value_or(""));
                if (!base) fail("unknown base model '" + std::string(value.value_or("")) + "'");
                m = *base;
                based = true;
            } else if (key == "format" && !ownFormats) {
                // The file's first format line replaces the base model's formats.
                m.formats.clear();
                // Only the first format line clears; later ones add or replace formats through
                // applyOption.
                ownFormats = true;
                applyOption(m, key, value);
            } else {
                applyOption(m, key, value);
            }
        } catch (const std::invalid_argument& e) {
            fail("line " + std::to_string(lineNumber) + ": " + e.what());
        }
        anything = true;
    }
    // A file without a base, with the tunnel on, gets the common registers beneath its own:
    // registers the file set override the common ones, and register 20 is set to a version of 0 if
    // the file gave none. A file with the tunnel off keeps only its own registers.
    if (!based && m.tunnel) {
        // A file without a base describes a camera of the family with the common register file.
        auto keep = m;
        addCommonRegisters(m);
        for (auto& [n, r] : keep.registers) m.registers[n] = r;
        if (!m.registers.contains(20)) setVersion(m, 0);
    }
    if (m.name.empty()) m.name = "custom";
    fitRegion(m);
    validate(m);
    return m;
}

// A spec is BASE or BASE:OPTIONS, as "g2:zoom,fps=30+15". BASE is a built-in name or, if it ends
// in .cam or contains '/', a model file read through readFile. Built-in names are tried first, and
// options apply after the file's own lines, so they override them.
CameraModel parseCameraSpec(std::string_view spec, FileReader readFile) {
    spec = trim(spec);
    if (spec.empty()) fail("empty camera spec");
    auto colon = spec.find(':');
    auto base = trim(spec.substr(0, colon));
    // Only the first colon splits, so option values may hold colons, as register=N:min:max:def
    // needs.
    std::string_view options = colon == std::string_view::npos ? std::string_view{} : spec.substr(colon + 1);
    CameraModel m;
    if (auto builtin = builtinModel(base)) {
        m = *builtin;
    } else if (base.ends_with(".cam") || base.find('/') != std::string_view::npos) {
        // readFile may be empty where files cannot be read; a model file name then fails.
        if (!readFile) fail("model files are not available here: '" + std::string(base) + "'");
        auto text = readFile(std::string(base));
        if (!text) fail("cannot read model file '" + std::string(base) + "'");
        try {
            m = parseModelFile(*text);
        } catch (const std::invalid_argument& e) {
            fail(std::string(base) + ": " + e.what());
        }
    } else {
        fail("unknown camera model '" + std::string(base) + "'");
    }
    applyOptionList(m, options);
    // Built-in models are checked only here, after their options.
    validate(m);
    return m;
}

uint32_t maxVideoFrameSize(uint32_t code, FrameSize size) {
    uint32_t pixels = uint32_t(size.width) * size.height;
    // NV12 is full-size luma plus two chroma planes of half width and half height rounded up: 1920
    // x 1080 gives 2073600 + 2 * 960 * 540 = 3110400 bytes, and 641 x 481 gives 308321 + 2 * 321 *
    // 241 = 463043. YUY2 takes four bytes per pixel pair, rounded up per row: 640 x 480 gives
    // 614400.
    if (code == kNv12) return pixels + 2 * ((size.width + 1u) / 2) * ((size.height + 1u) / 2);
    if (code == kYuy2) return 4 * ((size.width + 1u) / 2) * size.height;
    return pixels * 2;  // compressed: never more than twice the pixels for the emulated content
}

// Builds the 18-byte device descriptor in field order. The manufacturer string index is 1 and the
// product index 2 only when the model has a product, matching what stringDescriptor answers; one
// configuration is announced.
std::vector<uint8_t> deviceDescriptor(const CameraModel& m) {
    std::vector<uint8_t> d;
    put8(d, 18);
    put8(d, 0x01);
    put16(d, 0x0200);
    put8(d, 0xEF);  // miscellaneous class with an interface association, as UVC devices report
    put8(d, 0x02);
    put8(d, 0x01);
    put8(d, 64);
    put16(d, m.vendorId);
    put16(d, m.productId);
    put16(d, 0x0100);
    put8(d, 1);                      // iManufacturer
    put8(d, m.product ? 2 : 0);      // iProduct
    put8(d, 0);                      // iSerialNumber
    put8(d, 1);
    return d;
}

std::vector<uint8_t> configurationDescriptor(const CameraModel& m) {
    // Writes the whole configuration in one pass: the VideoControl part with its terminals, unit
    // and status endpoint, then the VideoStreaming part with one format descriptor per format,
    // each followed by its frame descriptors, and the video endpoint. Format and frame indices are
    // 1-based positions in m.formats and in each format's sizes.
    std::vector<uint8_t> d;
    // Configuration; wTotalLength is patched at the end.
    put8(d, 9), put8(d, 0x02), put16(d, 0), put8(d, 2), put8(d, 1), put8(d, 0), put8(d, 0x80), put8(d, 250);
    // Interface association: video function over interfaces 0 and 1.
    put8(d, 8), put8(d, 0x0B), put8(d, kControlInterface), put8(d, 2), put8(d, 0x0E), put8(d, 0x03), put8(d, 0), put8(d, 0);
    // VideoControl interface.
    put8(d, 9), put8(d, 0x04), put8(d, kControlInterface), put8(d, 0), put8(d, 1), put8(d, 0x0E), put8(d, 0x01), put8(d, 0), put8(d, 0);
    // Marks the class-specific VideoControl header so its wTotalLength, at offset 5 in that
    // header, can be patched once the terminal and unit descriptors after it are written.
    std::size_t vcStart = d.size();
    put8(d, 13), put8(d, 0x24), put8(d, 0x01), put16(d, m.uvcVersion), put16(d, 0), put32(d, 48000000), put8(d, 1),
        put8(d, kStreamingInterface);
    // Each control present sets its bit in its unit's bitmap; the camera terminal's bitmap is
    // written as three bytes and the processing unit's as two, so bits must stay below 24 and 16.
    uint32_t ctBits = 0, puBits = 0;
    for (const auto& c : standardControls()) {
        if (!m.hasControl(c)) continue;
        (c.entity == Entity::cameraTerminal ? ctBits : puBits) |= 1u << c.bit;
    }
    // Camera terminal (input terminal of type camera sensor), id 1.
    put8(d, 18), put8(d, 0x24), put8(d, 0x02), put8(d, uint8_t(Entity::cameraTerminal)), put16(d, 0x0201), put8(d, 0),
        put8(d, 0), put16(d, 0), put16(d, 0), put16(d, 0), put8(d, 3), put8(d, ctBits), put8(d, ctBits >> 8),
        put8(d, ctBits >> 16);
    // Processing unit, id 2, fed by the camera terminal. UVC 1.1 adds bmVideoStandards.
    bool uvc11 = m.uvcVersion >= 0x0110;
    // UVC 1.1 adds one trailing byte, so the length grows from 11 to 12.
    put8(d, uvc11 ? 12 : 11), put8(d, 0x24), put8(d, 0x05), put8(d, uint8_t(Entity::processingUnit)),
        put8(d, uint8_t(Entity::cameraTerminal)), put16(d, 400), put8(d, 2), put16(d, puBits), put8(d, 0);
    if (uvc11) put8(d, 0);
    // Output terminal (USB streaming), id 3, fed by the processing unit.
    put8(d, 9), put8(d, 0x24), put8(d, 0x03), put8(d, uint8_t(Entity::outputTerminal)), put16(d, 0x0101), put8(d, 0),
        put8(d, uint8_t(Entity::processingUnit)), put8(d, 0);
    set16(d, vcStart + 5, unsigned(d.size() - vcStart));
    // Status interrupt endpoint and its class-specific companion.
    put8(d, 7), put8(d, 0x05), put8(d, kStatusEndpoint), put8(d, 0x03), put16(d, 16), put8(d, 8);
    put8(d, 5), put8(d, 0x25), put8(d, 0x03), put16(d, 16);

    // VideoStreaming interface, alternate 0: with the bulk endpoint, or empty for isochronous streaming.
    bool bulk = m.transfer == Transfer::bulk;
    // With bulk transfer alternate 0 carries the one endpoint; with isochronous transfer alternate
    // 0 has none and alternate 1, written at the end, carries it, so the host must select
    // alternate 1 to stream.
    put8(d, 9), put8(d, 0x04), put8(d, kStreamingInterface), put8(d, 0), put8(d, bulk ? 1 : 0), put8(d, 0x0E),
        put8(d, 0x02), put8(d, 0), put8(d, 0);
    // The input header's wTotalLength sits at offset 4 and is patched after every format and frame
    // descriptor is written; the header grows by one control byte per format.
    std::size_t vsStart = d.size();
    auto formatCount = uint8_t(m.formats.size());
    put8(d, 13 + formatCount), put8(d, 0x24), put8(d, 0x01), put8(d, formatCount), put16(d, 0), put8(d, kVideoEndpoint),
        put8(d, 0), put8(d, uint8_t(Entity::outputTerminal)), put8(d, 0), put8(d, 0), put8(d, 0), put8(d, 1);
    for (uint8_t i = 0; i < formatCount; ++i) put8(d, 0);
    uint8_t formatIndex = 0;
    for (const auto& f : m.formats) {
        ++formatIndex;
        auto frameCount = uint8_t(f.sizes.size());
        // H.264 and H.265 take frame-based descriptors, which add bVariableSize and dwBytesPerLine
        // and drop the maximum frame buffer size; MJPG has its own format descriptor, and the rest
        // use uncompressed descriptors with a GUID and 12 bits per pixel for NV12, 16 otherwise.
        bool frameBased = f.fourcc == kH264 || f.fourcc == kH265;
        uint8_t frameSubtype;
        if (f.fourcc == kMjpg) {
            put8(d, 11), put8(d, 0x24), put8(d, 0x06), put8(d, formatIndex), put8(d, frameCount), put8(d, 0x01),
                put8(d, 1), put8(d, 0), put8(d, 0), put8(d, 0), put8(d, 0);
            frameSubtype = 0x07;
        } else {
            auto guid = formatGuid(f.fourcc);
            put8(d, frameBased ? 28 : 27), put8(d, 0x24), put8(d, frameBased ? 0x10 : 0x04), put8(d, formatIndex),
                put8(d, frameCount);
            d.insert(d.end(), guid.begin(), guid.end());
            put8(d, f.fourcc == kNv12 ? 12 : 16), put8(d, 1), put8(d, 0), put8(d, 0), put8(d, 0), put8(d, 0);
            if (frameBased) put8(d, 1);  // bVariableSize
            frameSubtype = frameBased ? 0x11 : 0x05;
        }
        uint8_t frameIndex = 0;
        for (const auto& s : f.sizes) {
            ++frameIndex;
            auto n = uint8_t(m.intervals.size());
            uint32_t frameBytes = maxVideoFrameSize(f.fourcc, s);
            uint32_t fastest = *std::min_element(m.intervals.begin(), m.intervals.end());
            uint32_t slowest = *std::max_element(m.intervals.begin(), m.intervals.end());
            put8(d, 26 + 4 * n), put8(d, 0x24), put8(d, frameSubtype), put8(d, frameIndex), put8(d, 0), put16(d, s.width),
                put16(d, s.height);
            // Bit rates assume one frame of maxVideoFrameSize per interval, computed in 64 bits:
            // MJPG 1920 x 1080 at interval 333333 gives 4147200 * 8 * 10000000 / 333333, about 995
            // million. The maximum rate is clamped to 32 bits.
            put32(d, uint32_t(uint64_t(frameBytes) * 8 * 10000000 / slowest));
            put32(d, uint32_t(std::min<uint64_t>(uint64_t(frameBytes) * 8 * 10000000 / fastest, 0xFFFFFFFFu)));
            if (!frameBased) put32(d, frameBytes);
            put32(d, m.intervals.front());
            put8(d, n);
            if (frameBased) put32(d, 0);  // dwBytesPerLine
            for (uint32_t interval : m.intervals) put32(d, interval);
        }
    }
    set16(d, vsStart + 4, unsigned(d.size() - vsStart));
    if (bulk) {
        put8(d, 7), put8(d, 0x05), put8(d, kVideoEndpoint), put8(d, 0x02), put16(d, 512), put8(d, 0);
    } else {
        put8(d, 9), put8(d, 0x04), put8(d, kStreamingInterface), put8(d, 1), put8(d, 1), put8(d, 0x0E), put8(d, 0x02),
            put8(d, 0), put8(d, 0);
        put8(d, 7), put8(d, 0x05), put8(d, kVideoEndpoint), put8(d, 0x05), put16(d, m.isoPacketSize), put8(d, 1);
    }
    // The configuration's wTotalLength, at offset 2, is patched last, once every byte is in.
    set16(d, 2, unsigned(d.size()));
    return d;
}

// Index 0 lists one language, 0x0409; 1 is the manufacturer and 2 the product when there is one;
// any other index gives nullopt. Text is cut to 126 characters so bLength, 2 + 2 * 126 = 254, fits
// in a byte, and each byte becomes one UTF-16 unit, so only ASCII text comes out as written.
std::optional<std::vector<uint8_t>> stringDescriptor(const CameraModel& m, uint8_t index) {
    std::vector<uint8_t> d;
    if (index == 0) {
        put8(d, 4), put8(d, 0x03), put16(d, 0x0409);
        return d;
    }
    const std::string* text = nullptr;
    if (index == 1) text = &m.manufacturer;
    else if (index == 2 && m.product) text = &*m.product;
    if (!text) return std::nullopt;
    std::size_t chars = std::min<std::size_t>(text->size(), 126);
    put8(d, unsigned(2 + 2 * chars)), put8(d, 0x03);
    for (std::size_t i = 0; i < chars; ++i) put16(d, uint8_t((*text)[i]));
    return d;
}

}  // namespace vcam
