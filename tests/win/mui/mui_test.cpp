// The translation: the table's decisions on small fixtures, the reading of real tables through MSXML,
// and the whole path (language choice, lookups, dialogs, message boxes) in processes of their own,
// since a process builds its table once.
#include <gtest/gtest.h>

#include <algorithm>

#include "common/mui_table.h"
#include "common/mui_xml.h"
#include "base/com_ptr.h"
#include "support/test_support.h"

namespace ostrel::test {
namespace {

using win::MuiElement;
using win::MuiTable;

// "-" stands for a LANGID without a row, so the cases can compare plain strings.
std::string tagOf(std::uint16_t langId) {
    const wchar_t* tag = win::muiLanguageTag(langId);
    return tag ? narrow(tag) : "-";
}

// The full LANGID is looked up first and the primary language (its low ten bits) only after that:
// 0x0C07 falls to the row of 0x07, while 0x0214 has its own row and 0x0814 reaches the primary row
// of 0x14. Chinese LANGIDs need an exact row, so 0x0004 and 0x7C04 have no tag.
TEST(MuiLanguage, ExactRowsFirstThenThePrimaryLanguage) {
    const std::pair<std::uint16_t, const char*> cases[] = {
        {0x0407, "DE"},   {0x0C07, "DE"},   {0x0411, "JA"},   {0x0416, "PT"},  {0x0816, "PT"},
        {0x0413, "NL"},   {0x0405, "CS"},   {0x0409, "-"},    {0x0809, "-"},   {0x0000, "-"},
        // Chinese: only the five full LANGIDs; the primary language 0x04 has no row of its own.
        {0x0804, "HANS"}, {0x1004, "HANS"}, {0x0C04, "HANT"}, {0x1404, "HANT"}, {0x0404, "HANT"},
        {0x0004, "-"},    {0x7C04, "-"},    {0x7804, "-"},
        // Norwegian: Nynorsk has a full row; other Norwegian LANGIDs fall to the primary row.
        {0x0214, "NN"},   {0x0814, "NO"},   {0x0414, "NO"},
        {0x0063, "PS"},   {0x0463, "PS"},   {0x0064, "-"},
    };
    for (const auto& [langId, tag] : cases) EXPECT_EQ(tagOf(langId), tag) << std::hex << langId;
}

// Only \n, \r and \t are turned into control characters. A backslash before another backslash
// stays literal, so "\\n" (three characters) becomes a backslash and a newline; unknown escapes, a
// trailing backslash and printf specifiers pass unchanged.
TEST(MuiText, UnescapesControlSequences) {
    const std::pair<std::wstring, std::wstring> cases[] = {
        {L"no escapes", L"no escapes"},
        {L"a\\nb", L"a\nb"},
        {L"\\r\\n\\t", L"\r\n\t"},
        {L"\\n\\n", L"\n\n"},
        {L"\\\\n", L"\\\n"},
        {L"\\x and \\", L"\\x and \\"},
        {L"%u Bits", L"%u Bits"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(win::unescapeMuiText(in), out) << narrow(in);
}

// Error and warning icons give the caption "Error"; every other style here, including plain MB_OK,
// gives "OK".
TEST(MuiText, MessageCaptionFollowsTheIcon) {
    EXPECT_STREQ(win::muiMessageCaption(MB_ICONERROR), L"Error");
    EXPECT_STREQ(win::muiMessageCaption(MB_ICONWARNING), L"Error");
    EXPECT_STREQ(win::muiMessageCaption(MB_ICONINFORMATION), L"OK");
    EXPECT_STREQ(win::muiMessageCaption(MB_ICONQUESTION), L"OK");
    EXPECT_STREQ(win::muiMessageCaption(MB_OK), L"OK");
}

// A null val gives nullopt, which the table treats apart from an empty string, as the empty and
// novalue entries show.
MuiElement element(const wchar_t* id, const wchar_t* val) {
    return {id, val ? std::optional<std::wstring>(val) : std::nullopt};
}

// English texts from the real table, some shared or repeated, and a partial translation.
MuiTable fixtureTable() {
    // Fifteen English elements give twelve entries: "empty" and "novalue" have no text, and the
    // second "up" is dropped.
    MuiTable table;
    for (const auto& e : {element(L"exposure", L"Exposure"), element(L"val", L"Value:"),
                          element(L"management", L"Management"), element(L"managementellipsis", L"Management..."),
                          element(L"rename", L"Rename..."), element(L"r", L"Red"), element(L"red", L"Red"),
                          element(L"gain", L"Gain"), element(L"blue", L"Blue"), element(L"b", L"Blue"),
                          element(L"up", L"Up"), element(L"up", L"Up again"), element(L"empty", L""),
                          element(L"novalue", nullptr), element(L"multi", L"One\\nTwo")})
        table.addReference(e);
    // The German elements exercise the join rules: "unknown" has no English entry, "empty" has
    // none either, the empty second "gain" is not taken, and the later "up" overwrites the earlier
    // one.
    for (const auto& e : {element(L"exposure", L"Belichtung"), element(L"val", L"Wert:"),
                          element(L"managementellipsis", L"Verwaltung..."), element(L"rename", L"Umbenennen..."),
                          element(L"r", L"Rot"), element(L"red", L"Rot (Kanal)"), element(L"b", L"Blau"),
                          element(L"gain", L"Verst\u00E4rkung"), element(L"gain", L""), element(L"up", L"Auf"),
                          element(L"up", L"Hoch"), element(L"unknown", L"Unbekannt"), element(L"empty", L"Leer"),
                          element(L"multi", L"Eins\\nZwei")})
        table.addLocalized(e);
    return table;
}

TEST(MuiTable, EntryRules) {
    const MuiTable table = fixtureTable();
    EXPECT_EQ(table.size(), 12u) << "no entry for an empty or missing English text";
    EXPECT_EQ(table.find(L"empty"), nullptr);
    EXPECT_EQ(table.find(L"novalue"), nullptr);
    EXPECT_EQ(table.find(L"unknown"), nullptr) << "ids the English table lacks are ignored";
    ASSERT_NE(table.find(L"up"), nullptr);
    EXPECT_EQ(narrow(table.find(L"up")->defaultText), "Up") << "a repeated English id keeps its first text";
    EXPECT_EQ(narrow(table.find(L"up")->localizedText), "Hoch") << "a repeated localized id overwrites";
    EXPECT_EQ(narrow(table.find(L"gain")->localizedText), "Verst\u00E4rkung") << "an empty translation is not taken";
    // Escapes are undone when an element is added, for both the English and the localized text.
    EXPECT_EQ(table.find(L"multi")->defaultText, L"One\nTwo");
    EXPECT_EQ(table.find(L"multi")->localizedText, L"Eins\nZwei");
    EXPECT_TRUE(table.find(L"management")->localizedText.empty());
}

TEST(MuiTable, LookupIsExact) {
    const MuiTable table = fixtureTable();
    auto lookup = [&](const wchar_t* text) {
        // localizedFor looks up by English text, not by id, and gives nullptr when no entry with
        // that text carries a translation.
        const std::wstring* found = table.localizedFor(text);
        return found ? narrow(*found) : "-";
    };
    EXPECT_EQ(lookup(L"Exposure"), "Belichtung");
    EXPECT_EQ(lookup(L"exposure"), "-") << "case-sensitive";
    EXPECT_EQ(lookup(L"EXPOSURE"), "-");
    EXPECT_EQ(lookup(L"Exposure:"), "-") << "no ':' stripped";
    EXPECT_EQ(lookup(L"Rename"), "-") << "no '...' added";
    EXPECT_EQ(lookup(L"Rename..."), "Umbenennen...");
    EXPECT_EQ(lookup(L"Value:"), "Wert:");
    // Both r and red have the text "Red"; ids are compared in sorted order and "r" sorts before
    // "red", so its "Rot" is used, not "Rot (Kanal)".
    EXPECT_EQ(lookup(L"Red"), "Rot") << "of ids sharing a text, the first key decides";
    EXPECT_EQ(lookup(L"Blue"), "Blau") << "key b sorts before blue";
    EXPECT_EQ(lookup(L"Management"), "-") << "no translation";
    EXPECT_EQ(lookup(L""), "-");
    EXPECT_EQ(lookup(L"One\nTwo"), "Eins\nZwei");
}

TEST(MuiTable, CaptionMatching) {
    const MuiTable table = fixtureTable();
    // translateCaption first tries the whole caption; if that fails it strips one trailing ":" or
    // "...", translates the rest and appends the suffix again. An exact entry without a
    // translation ends the search, and a base text found only without a translation gives no
    // result, as Management and Management: show.
    const std::pair<const wchar_t*, const char*> cases[] = {
        {L"Value:", "Wert:"},                  // the entry's own text ends in ':'
        {L"Management...", "Verwaltung..."},   // matches managementellipsis exactly
        {L"Management", "-"},                  // exact match without translation stops the walk
        {L"Management:", "-"},                 // a suffix only with a translation
        {L"Rename", "-"},                      // no entry "Rename"
        {L"Rename...", "Umbenennen..."},
        {L"Exposure:", "Belichtung:"},
        {L"Exposure...", "Belichtung..."},
        {L"Exposure :", "-"},
        {L"Exposure::", "-"},
        {L"Exposure.", "-"},
        {L"exposure", "-"},
        {L"Red", "Rot"},
        {L"Red:", "Rot:"},
        {L"Blue...", "Blau..."},
        {L"", "-"},
    };
    for (const auto& [caption, expected] : cases) {
        const auto translated = table.translateCaption(caption);
        EXPECT_EQ(translated ? narrow(*translated) : "-", expected) << narrow(caption);
    }
}

// The tables this program carries, read through MSXML as the deliverables read theirs.
class MuiXml : public ::testing::Test {
protected:
    static std::optional<std::vector<MuiElement>> read(const wchar_t* tag) {
        // Reads from the resources of this test program, which carries the same tables as the
        // deliverables.
        return win::readMuiResource(GetModuleHandleW(nullptr), tag);
    }
    // Kept for the whole of each test, because MSXML is reached through COM and the reads happen
    // inside its lifetime.
    win::ComScope com_;
};

TEST_F(MuiXml, ReadsTheEnglishTable) {
    const auto english = read(L"EN");
    ASSERT_TRUE(english);
    // 202 elements give 200 entries, so two elements of the English table are dropped by the entry
    // rules.
    EXPECT_EQ(english->size(), 202u);
    MuiTable table;
    for (const auto& e : *english) table.addReference(e);
    EXPECT_EQ(table.size(), 200u);
    EXPECT_EQ(narrow(table.find(L"colorand")->defaultText), "&Color") << "XML escapes undone by the parser";
    EXPECT_NE(narrow(table.find(L"moveroi")->defaultText).find("the \"Once\" button"), std::string::npos);
    EXPECT_EQ(narrow(table.find(L"up")->defaultText), "Up");
}

TEST_F(MuiXml, JoinsEveryLocalizedTableByItsIds) {
    const auto english = read(L"EN");
    ASSERT_TRUE(english);
    for (const wchar_t* tag : {L"BG", L"CA", L"DE", L"ES", L"FR", L"HANS", L"HANT", L"HU", L"ID", L"IT", L"JA",
                               L"KO", L"MS", L"PL", L"PT", L"RU", L"TH", L"TR", L"UK"}) {
        SCOPED_TRACE(narrow(tag));
        // A fresh English table for each language, so translations from one table never show up in
        // another.
        MuiTable table;
        for (const auto& e : *english) table.addReference(e);
        const auto localized = read(tag);
        ASSERT_TRUE(localized);
        for (const auto& e : *localized) table.addLocalized(e);
        EXPECT_NE(table.localizedFor(L"Exposure"), nullptr);
        EXPECT_NE(table.localizedFor(L"Cancel"), nullptr);
    }
}

TEST_F(MuiXml, SkipsChildrenThatAreNoEntries) {
    const auto mixed = read(L"MIXED");
    ASSERT_TRUE(mixed);
    std::vector<std::string> seen;
    for (const auto& e : *mixed) seen.push_back(narrow(e.id) + "=" + (e.val ? narrow(*e.val) : "<none>"));
    // The reader keeps only entries, decodes XML entities and keeps a missing val apart from an
    // empty one, while "\n" stays literal, since unescaping happens only when MuiTable adds an
    // element.
    EXPECT_EQ(seen, (std::vector<std::string>{"a=A & \"B\"", "b=<none>", "c=Line\\nBreak", "d="}));
}

TEST_F(MuiXml, RefusesWhatIsNoTable) {
    // Each tag must yield no table, whether no such resource exists, as for NL and CS, or its
    // content is not a table.
    for (const wchar_t* tag : {L"NL", L"CS", L"NOROOT", L"BROKEN", L"EMPTY"}) EXPECT_FALSE(read(tag)) << narrow(tag);
}

// The whole path in a process of its own: mui_host.exe runs mui_probe.dll, a DLL that carries the
// tables, with the steps given; returns the lines it printed.
std::vector<std::string> probe(const std::wstring& steps) {
    const ChildResult result = runChild(quoted(binaryDir() + L"\\mui_host.exe") + L" " + steps);
    EXPECT_FALSE(result.timedOut);
    // The probe's whole output is printed on failure, which shows where its steps stopped.
    EXPECT_EQ(result.exitCode, 0u) << result.output;
    auto lines = splitLines(result.output, "\n");
    // Wine may add its own lines; the probe's lines are the ones it prints for its steps.
    std::erase_if(lines, [](const std::string& line) { return line.find("fixme:") != std::string::npos; });
    return lines;
}

using Lines = std::vector<std::string>;

TEST(MuiProcess, LanguagesWithoutTableStayEnglish) {
    // Dutch and Czech have rows but no tables; 0x0004 and 0x7C04 are Chinese LANGIDs of no row.
    for (const wchar_t* langId : {L"0413", L"0405", L"0004", L"7C04", L"0409"}) {
        SCOPED_TRACE(narrow(langId));
        // "(argument)" means MuiLookup returned the very pointer it was given, the sign that no
        // translation was found.
        EXPECT_EQ(probe(std::wstring(L"init ") + langId + L" localized lookup Exposure lookup \"Auto Exposure\""),
                  (Lines{"init", "localized no", "Exposure -> Exposure (argument)",
                         "Auto Exposure -> Auto Exposure (argument)"}));
    }
}

TEST(MuiProcess, ChineseLangIdsChooseTheirScript) {
    const std::pair<const wchar_t*, const char*> cases[] = {
        {L"0804", "默认值"}, {L"1004", "默认值"}, {L"0C04", "預設值"}, {L"1404", "預設值"}, {L"0404", "預設值"},
    };
    for (const auto& [langId, defaults] : cases) {
        SCOPED_TRACE(narrow(langId));
        // The simplified and traditional LANGIDs must each load a table and translate Defaults
        // into their own script.
        EXPECT_EQ(probe(std::wstring(L"init ") + langId + L" localized lookup Defaults"),
                  (Lines{"init", "localized yes", std::string("Defaults -> ") + defaults}));
    }
}

TEST(MuiProcess, FirstLanguageHoldsForTheProcess) {
    // The second init is ignored, so German stays in force. MuiLookup matches exactly: "exposure"
    // and "Exposure:" come back as the argument, although caption matching would translate
    // "Exposure:".
    EXPECT_EQ(probe(L"init 0C07 init 0411 localized lookup Exposure lookup exposure lookup Exposure: "
                    L"lookup Value: lookup Management... lookup Red lookup Rename"),
              (Lines{"init", "init", "localized yes", "Exposure -> Belichtung", "exposure -> exposure (argument)",
                     "Exposure: -> Exposure: (argument)", "Value: -> Wert:", "Management... -> Verwaltung...",
                     "Red -> Rot", "Rename -> Rename (argument)"}));
}

TEST(MuiProcess, LanguageZeroIsTheUsersDefault) {
    const Lines lines = probe(L"default init 0 localized");
    ASSERT_EQ(lines.size(), 3u);
    // The first line reads "default 0x....", so the hex value starts at offset 8.
    const auto langId = static_cast<std::uint16_t>(std::stoul(lines[0].substr(8), nullptr, 16));
    const wchar_t* tag = win::muiLanguageTag(langId);
    // Whether the user's language has a table is decided from the test program's own resources,
    // which carry the same tables as the probe.
    const bool hasTable = tag && FindResourceW(nullptr, tag, L"MUI");
    EXPECT_EQ(lines[2], hasTable ? "localized yes" : "localized no") << lines[0];
}

TEST(MuiProcess, MessageBoxesTranslateTextAndCaption) {
    const std::wstring format = L"\"The input value is out of range [%.1f, %.1f].\"";
    // Styles are read as hex: 30 (MB_ICONWARNING) and 40 (MB_ICONINFORMATION) with no caption get
    // "Error" and "OK" translated, 10 with "Exposure" gets that caption translated, and style 0
    // keeps an untranslated format. The format is translated before 1.5 and 2.5 are put in, and 1
    // is IDOK.
    EXPECT_EQ(probe(L"init 0804 msgbox 30 - " + format + L" - msgbox 40 - " + format + L" - msgbox 10 Exposure " +
                    format + L" - msgbox 0 - \"Not in any table: %.1f\" -"),
              (Lines{"init", "box 1 [错误] 输入值超出范围 [1.5, 2.5]。", "box 1 [确定] 输入值超出范围 [1.5, 2.5]。",
                     "box 1 [曝光] 输入值超出范围 [1.5, 2.5]。", "box 1 [确定] Not in any table: 1.5"}));
}

// The dialog as a person sees it: translated into German and Japanese, saved as screenshots
// (<build>/screenshots/mui_dialog_de.png, mui_dialog_ja.png, mui_message_box_ja.png).
TEST(MuiProcess, DialogInGermanAndJapanese) {
    // Controls 1003, 1005 and 1007 have empty captions and stay empty; "Belichtungszeit:" shows
    // that dialog captions go through suffix matching, and the OK button keeps its English text in
    // German.
    EXPECT_EQ(probe(L"init 0407 dialog mui_dialog_de"),
              (Lines{"init", "caption 1000 Belichtung", "caption 1001 Automatische Belichtung",
                     "caption 1002 Belichtungszeit:", "caption 1003 ", "caption 1004 Verstärkung", "caption 1005 ",
                     "caption 1006 Wert:", "caption 1007 ", "caption 1008 &Farbe", "caption 1009 Verwaltung...",
                     "caption 1010 Standardwerte", "caption 1 OK", "caption 2 Abbrechen"}));
    // One process shows the Japanese dialog and then a warning box without a caption, whose
    // "Error" caption and message are both translated.
    EXPECT_EQ(probe(L"init 0411 dialog mui_dialog_ja msgbox 30 - \"The input value is out of range [%.1f, %.1f].\" "
                    L"mui_message_box_ja"),
              (Lines{"init", "caption 1000 露出", "caption 1001 自動露出", "caption 1002 露出時間:", "caption 1003 ",
                     "caption 1004 ゲイン", "caption 1005 ", "caption 1006 値:", "caption 1007 ",
                     "caption 1008 カラー(&C)", "caption 1009 管理...", "caption 1010 既定値", "caption 1 OK",
                     "caption 2 キャンセル", "box 1 [エラー] 入力値が範囲 [1.5, 2.5] 外です。"}));
}

}  // namespace
}  // namespace ostrel::test
