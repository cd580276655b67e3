#include "common/mui.h"

#include <cstdarg>
#include <cwchar>
#include <mutex>

#include "base/com_ptr.h"
#include "common/mui_table.h"
#include "common/mui_xml.h"

namespace ostrel::win {

namespace {

struct MuiState {
    std::once_flag built;
    MuiTable table;
    bool localized = false;
};

MuiState& state() {
    static MuiState instance;
    return instance;
}

// The tables are resources of the deliverable that contains this code, not of the program that loaded it.
HMODULE ownModule() {
    HMODULE module = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(&ownModule), &module);
    return module;
}

void build(MuiState& mui, LANGID langId) {
    if (langId == 0) langId = GetUserDefaultUILanguage();
    const ComScope com;
    const HMODULE module = ownModule();
    const auto english = readMuiResource(module, L"EN");
    if (english)
        for (const MuiElement& element : *english) mui.table.addReference(element);
    const wchar_t* tag = muiLanguageTag(langId);
    if (!tag) return;
    const auto localized = readMuiResource(module, tag);
    if (!localized) return;
    for (const MuiElement& element : *localized) mui.table.addLocalized(element);
    mui.localized = true;
}

BOOL CALLBACK translateChild(HWND child, LPARAM) {
    MuiTranslateWindow(child);
    return TRUE;  // every child, also after one that stays English
}

}  // namespace

void MuiInit(LANGID langId) {
    MuiState& mui = state();
    std::call_once(mui.built, [&] {
        // Called from window procedures: running out of memory here leaves the interface English
        // rather than throwing through a window message.
        try {
            build(mui, langId);
        } catch (...) {
            mui.table = MuiTable();
            mui.localized = false;
        }
    });
}

bool muiLocalized() {
    return state().localized;
}

const wchar_t* MuiLookup(const wchar_t* text, LANGID langId) {
    MuiInit(langId);
    if (!text || !muiLocalized()) return text;
    const std::wstring* localized = state().table.localizedFor(text);
    return localized ? localized->c_str() : text;
}

void MuiTranslateWindow(HWND window) {
    wchar_t caption[4096];
    const int length = GetWindowTextW(window, caption, static_cast<int>(std::size(caption)));
    if (length <= 0) return;
    if (const auto translated = state().table.translateCaption({caption, static_cast<std::size_t>(length)}))
        SetWindowTextW(window, translated->c_str());
}

void muiTranslateDialog(HWND dialog, LANGID langId) {
    MuiInit(langId);
    if (muiLocalized()) EnumChildWindows(dialog, translateChild, 0);
}

int MuiMessageBox(LANGID langId, HWND owner, const wchar_t* format, const wchar_t* caption, UINT style, ...) {
    wchar_t text[4096] = L"";
    if (format) {
        va_list args;
        va_start(args, style);
        // The system C run time's wide printf, as on Windows: %s takes a wide string here.
        _vsnwprintf(text, std::size(text) - 1, MuiLookup(format, langId), args);
        va_end(args);
        text[std::size(text) - 1] = L'\0';
    }
    const wchar_t* title = MuiLookup(caption ? caption : muiMessageCaption(style), langId);
    return MessageBoxW(owner, text, title, style);
}

}  // namespace ostrel::win
