/*
 * Maps LANGIDs to table tags through a fixed list, unescapes table texts and keeps the id-keyed
 * translation table. The English table is added first and fixes which ids exist; the localized one
 * only fills in their translations. Lookups then scan the entries in key order, comparing English
 * text.
 */
#include "common/mui_table.h"

#include <array>

namespace ostrel::win {

namespace {

struct LanguageRow {
    std::uint16_t langId;
    const wchar_t* tag;
};

// Searched in this order. The five Chinese rows carry full LANGIDs and can only match exactly; many
// tags have no table and leave the interface English.
constexpr std::array<LanguageRow, 60> kLanguages{{
    {0x0804, L"HANS"}, {0x1004, L"HANS"}, {0x0C04, L"HANT"}, {0x1404, L"HANT"}, {0x0404, L"HANT"},
    {0x0001, L"AR"},   {0x0002, L"BG"},   {0x0003, L"CA"},   {0x0005, L"CS"},   {0x0006, L"DA"},
    {0x0007, L"DE"},   {0x0008, L"EL"},   {0x000A, L"ES"},   {0x000B, L"FI"},   {0x000C, L"FR"},
    {0x000D, L"HE"},   {0x000E, L"HU"},   {0x000F, L"IS"},   {0x0010, L"IT"},   {0x0011, L"JA"},
    {0x0012, L"KO"},   {0x0013, L"NL"},   {0x0214, L"NN"},   {0x0014, L"NO"},   {0x0015, L"PL"},
    {0x0016, L"PT"},   {0x0018, L"RO"},   {0x0019, L"RU"},   {0x001A, L"HR"},   {0x001B, L"SK"},
    {0x001C, L"SQ"},   {0x001D, L"SV"},   {0x001E, L"TH"},   {0x001F, L"TR"},   {0x0021, L"ID"},
    {0x0022, L"UK"},   {0x0023, L"BE"},   {0x0024, L"SL"},   {0x0025, L"ET"},   {0x0026, L"LV"},
    {0x0027, L"LT"},   {0x0029, L"FA"},   {0x002A, L"VI"},   {0x002B, L"HY"},   {0x002C, L"AZ"},
    {0x002F, L"MK"},   {0x0036, L"AF"},   {0x0037, L"KA"},   {0x0039, L"HI"},   {0x003E, L"MS"},
    {0x003F, L"KK"},   {0x0043, L"UZ"},   {0x0044, L"TT"},   {0x0045, L"BN"},   {0x0047, L"GU"},
    {0x004E, L"MR"},   {0x0050, L"MN"},   {0x005B, L"SI"},   {0x0061, L"NE"},   {0x0063, L"PS"},
}};

// Linear search in array order; the first row with exactly this value wins.
const wchar_t* tagOfRow(std::uint16_t langId) {
    for (const LanguageRow& row : kLanguages)
        if (row.langId == langId) return row.tag;
    return nullptr;
}

void replaceAll(std::wstring& text, std::wstring_view from, wchar_t to) {
    // After a replacement, the search resumes past the single inserted character, so a
    // two-character sequence such as backslash-n shrinks to one character and the rest of the text
    // is scanned only once.
    for (std::size_t at = 0; (at = text.find(from, at)) != std::wstring::npos; ++at) text.replace(at, from.size(), 1, to);
}

}  // namespace

const wchar_t* muiLanguageTag(std::uint16_t langId) {
    if (const wchar_t* tag = tagOfRow(langId)) return tag;
    // The mask keeps the low ten bits: 0x0C0C has no row of its own and becomes 0x000C, which
    // finds "FR".
    return tagOfRow(static_cast<std::uint16_t>(langId & 0x3FF));
}

const wchar_t* muiMessageCaption(unsigned style) {
    return (style & 0x10) ? L"Error" : L"OK";
}

std::wstring unescapeMuiText(std::wstring text) {
    // A replacement never forms a new sequence (the control characters are not backslashes), so one
    // pass per sequence removes every occurrence.
    replaceAll(text, L"\\r", L'\r');
    replaceAll(text, L"\\n", L'\n');
    replaceAll(text, L"\\t", L'\t');
    return text;
}

void MuiTable::addReference(const MuiElement& element) {
    // contains() keeps the first text of a repeated id, and skipping an absent or empty val keeps
    // defaultText non-empty.
    if (entries_.contains(element.id) || !element.val || element.val->empty()) return;
    entries_.emplace(element.id, Entry{unescapeMuiText(*element.val), {}});
}

void MuiTable::addLocalized(const MuiElement& element) {
    const auto entry = entries_.find(element.id);
    // Ids unknown to the English table are dropped. An empty val leaves any earlier translation in
    // place, since empty means untranslated.
    if (entry == entries_.end() || !element.val || element.val->empty()) return;
    entry->second.localizedText = unescapeMuiText(*element.val);
}

const MuiTable::Entry* MuiTable::find(const std::wstring& id) const {
    const auto entry = entries_.find(id);
    return entry == entries_.end() ? nullptr : &entry->second;
}

const std::wstring* MuiTable::localizedFor(std::wstring_view english) const {
    for (const auto& [id, entry] : entries_) {
        // The first entry in key order with this English text decides: when it has no translation,
        // the result is nullptr even if a later id sharing the text is translated.
        if (entry.defaultText != english) continue;
        return entry.localizedText.empty() ? nullptr : &entry.localizedText;
    }
    return nullptr;
}

std::optional<std::wstring> MuiTable::translateCaption(std::wstring_view caption) const {
    if (caption.empty()) return std::nullopt;
    // An exact match decides even without a translation; a suffixed match only with one.
    for (const auto& [id, entry] : entries_) {
        const std::wstring& english = entry.defaultText;
        const std::wstring& localized = entry.localizedText;
        if (caption == english) {
            if (localized.empty()) return std::nullopt;
            return localized;
        }
        // A suffix match needs a translation. With English "Name" translated, the caption "Name:"
        // gives the translation followed by ":". Entries are visited in key order, and the first
        // exact or suffix match returns.
        if (localized.empty() || !caption.starts_with(english)) continue;
        const std::wstring_view suffix = caption.substr(english.size());
        if (suffix == L":" || suffix == L"...") return localized + std::wstring(suffix);
    }
    return std::nullopt;
}

}  // namespace ostrel::win
