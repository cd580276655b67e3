// The translation table and the decisions around it, apart from MSXML and Win32 so they can be tested
// on their own: which language tag a LANGID selects, how table entries are taken, how texts are
// unescaped, and how a caption or a text finds its translation. Texts are looked up by their English
// wording; the ids of the XML only join the English table to the localized one.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ostrel::win {

// The tag of the translation table for a language, or nullptr when the language has no row (the
// interface stays English). Full LANGIDs match first; then the primary language (low ten bits).
const wchar_t* muiLanguageTag(std::uint16_t langId);

// The caption of a message box that names none: "Error" for the error and warning icons (style bit
// 0x10), "OK" for any other box; the caller translates it.
const wchar_t* muiMessageCaption(unsigned style);

// "\r", "\n" and "\t" written as two characters in a table stand for the control characters.
std::wstring unescapeMuiText(std::wstring text);

// One child element of a table, as read from the XML: its id and, when present, its val.
struct MuiElement {
    std::wstring id;
    std::optional<std::wstring> val;
};

class MuiTable {
public:
    struct Entry {
        std::wstring defaultText;    // from the English table, never empty
        std::wstring localizedText;  // empty: not translated
    };

    // The English table: a repeated id keeps its first text; an element without text is not taken.
    void addReference(const MuiElement& element);
    // A localized table: only ids the English table has; a later repetition overwrites.
    void addLocalized(const MuiElement& element);

    // The translation of an English text (exact, case-sensitive), or nullptr when there is none. When
    // several ids share the English text, the first id in key order decides.
    const std::wstring* localizedFor(std::wstring_view english) const;

    // The translated caption of a control, or nothing when it stays as it is. A caption may carry a
    // trailing ":" or "..." that its table text lacks; the suffix is kept.
    std::optional<std::wstring> translateCaption(std::wstring_view caption) const;

    std::size_t size() const { return entries_.size(); }
    const Entry* find(const std::wstring& id) const;

private:
    // Ordered by UTF-16 code units: the order decides between ids sharing one English text.
    std::map<std::wstring, Entry> entries_;
};

}  // namespace ostrel::win
