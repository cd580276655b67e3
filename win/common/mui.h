// The user-interface translation of the Windows deliverables. Dialog templates, page code and messages
// carry English; at display time each English text is replaced by its translation from the table of
// the user's language, carried in this module as a resource of type "MUI" named by its language tag.
// The table is built once per process, by the first call, in the language that call names; every
// failure leaves the interface English. Called from user-interface threads.
#pragma once

#include <windows.h>

namespace ostrel::win {

// Builds the table once per process; 0 names the user's default interface language. Later calls
// change nothing, whatever language they name.
void MuiInit(LANGID langId);

// The translation of an English text (exact and case-sensitive: no ":" or "..." is stripped), valid
// for the life of the process; the argument itself when there is none.
const wchar_t* MuiLookup(const wchar_t* text, LANGID langId);

// Translates the caption of one window in place; a caption may end in ":" or "..." beyond its
// table text.
void MuiTranslateWindow(HWND window);

// MessageBoxW with the format translated and expanded by the wide printf rules, and the caption
// translated; a null caption becomes "Error" or "OK" by the style's icon.
int MuiMessageBox(LANGID langId, HWND owner, const wchar_t* format, const wchar_t* caption, UINT style, ...);

// Whether the first MuiInit found a localized table.
bool muiLocalized();

// What a dialog or property page does on WM_INITDIALOG: builds the table in its language and, when a
// translation is loaded, translates the caption of every child window.
void muiTranslateDialog(HWND dialog, LANGID langId);

// Base of user-interface objects that know their language, such as a property page told the locale
// of its site; 0 until known, which means the user's default.
class CMuiLangID {
public:
    LANGID langId() const noexcept { return langId_; }
    void setLangId(LANGID langId) noexcept { langId_ = langId; }

protected:
    CMuiLangID() = default;
    ~CMuiLangID() = default;

private:
    LANGID langId_ = 0;
};

}  // namespace ostrel::win
