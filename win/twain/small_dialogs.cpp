/*
 * Implements the four value-entry dialogs on win::Dialog. Each run registers the common controls
 * and shows its template from the module that holds this code. onInitDialog translates the dialog
 * and fills the edit field; onOk parses the text against the dialog's limits with the page_rules
 * parsers and either refuses it, leaving the dialog open, or keeps the value and ends with IDOK.
 * Only the exposure dialog talks to the camera through PageHost, reading at open and writing on
 * OK; the other three keep a result for the caller to read after run returns.
 */
#include "twain/small_dialogs.h"

#include <commctrl.h>

#include "common/mui.h"
#include "twain/page_host.h"
#include "twain/page_ids.h"

namespace ostrel::twain {

using namespace ostrel::win;

namespace {

// Control number handed to ControlGet at open and to ControlPut on OK.
constexpr std::uint32_t kExposureTime = 17;

// GetWindowTextW copies at most limit characters plus the terminator and returns the count copied,
// so the string is trimmed to the text; anything beyond limit (255 at every call here) is cut off.
std::wstring windowText(HWND window, int limit) {
    std::wstring text(static_cast<std::size_t>(limit) + 1, L'\0');
    text.resize(static_cast<std::size_t>(GetWindowTextW(window, text.data(), limit + 1)));
    return text;
}

// Both range and position go as 32-bit values, so limits beyond 16 bits are kept; the range is set
// before the position.
void setArrows(HWND arrows, std::int32_t min, std::int32_t max, std::int32_t position) {
    SendMessageW(arrows, UDM_SETRANGE32, static_cast<WPARAM>(min), static_cast<LPARAM>(max));
    SendMessageW(arrows, UDM_SETPOS32, 0, static_cast<LPARAM>(position));
}

// The arrows put their position into the edit field as the user clicks them.
bool arrowsMoved(HWND dialog, UINT message, LPARAM lParam) {
    // Any other message, or WM_VSCROLL from another control, is left to the caller's default
    // handling.
    if (message != WM_VSCROLL || GetDlgCtrlID(reinterpret_cast<HWND>(lParam)) != IDC_VALUE_ARROWS) return false;
    const auto position = static_cast<int>(SendMessageW(reinterpret_cast<HWND>(lParam), UDM_GETPOS32, 0, 0));
    SetDlgItemTextW(dialog, IDC_VALUE_EDIT, formatText(L"%d", position).c_str());
    return true;
}

}  // namespace

// Asks for the module containing this function's own address without adding a reference, so
// templates load from whichever module holds this code, not the host executable.
HINSTANCE pageModule() {
    HMODULE module = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(&pageModule), &module);
    return module;
}

void initPageControls() {
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_UPDOWN_CLASS | ICC_BAR_CLASSES | ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&controls);
}

// The dialog's caption is translated as well as its controls.
void translateDialog(HWND dialog) {
    muiTranslateDialog(dialog, 0);
    if (muiLocalized()) MuiTranslateWindow(dialog);
}

// Selecting the whole text lets the next keystrokes replace it; the dialog owns the box, which
// keeps it modal over the dialog.
void refuseInput(HWND dialog, HWND edit, InputError error, bool exposure) {
    SetFocus(edit);
    SendMessageW(edit, EM_SETSEL, 0, -1);
    MuiMessageBox(0, dialog, inputErrorMessage(error, exposure), L"Error", MB_OK | MB_ICONINFORMATION);
}

// --- Exposure time -----------------------------------------------------------------------------------------

CExposureTimeDlg::CExposureTimeDlg(PageHost& host, std::int32_t minMs, std::int32_t maxMs, std::int32_t shownMs,
                                   std::function<void()> onWritten)
    : host_(host), min_(minMs), max_(maxMs), shown_(shownMs), onWritten_(std::move(onWritten)) {}

INT_PTR CExposureTimeDlg::run(HWND owner) {
    initPageControls();
    return runModal(pageModule(), IDD_EXPOSURETIME, owner);
}

BOOL CExposureTimeDlg::onInitDialog() {
    translateDialog(hwnd());
    // What the camera uses now; the page's display may be a second old under automatic exposure.
    std::int32_t time = shown_;
    Sleep(5);
    // A failed read falls back to the page's shown value, so the arrows and edit still start at a
    // known number.
    if (FAILED(host_.ControlGet(kExposureTime, &time))) time = shown_;
    setArrows(item(IDC_VALUE_ARROWS), min_, max_, time);
    SetDlgItemTextW(hwnd(), IDC_RANGE_LABEL, exposureRangeText(MuiLookup(L"Range", 0), min_, max_).c_str());
    SetDlgItemTextW(hwnd(), IDC_VALUE_EDIT, formatText(L"%d", time).c_str());
    return TRUE;
}

BOOL CExposureTimeDlg::onCommand(WORD id, WORD code, HWND control) {
    // Typing keeps the arrows in step: when exposureArrowPosition yields a position for the text,
    // the arrows move there, otherwise they stay put. The notification is answered here without
    // the base handling.
    if (id == IDC_VALUE_EDIT && code == EN_CHANGE) {
        if (const auto position = exposureArrowPosition(windowText(control, 255), min_, max_))
            SendMessageW(item(IDC_VALUE_ARROWS), UDM_SETPOS32, 0, static_cast<LPARAM>(*position));
        return TRUE;
    }
    return win::Dialog::onCommand(id, code, control);
}

INT_PTR CExposureTimeDlg::handleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    // Arrow clicks are caught before the base class so the edit field shows each new position.
    if (arrowsMoved(hwnd(), message, lParam)) return TRUE;
    return win::Dialog::handleMessage(message, wParam, lParam);
}

void CExposureTimeDlg::onOk() {
    const HWND edit = item(IDC_VALUE_EDIT);
    // Nothing reaches the camera until the text parses within min_ and max_.
    const ParsedValue parsed = parseExposureTime(windowText(edit, 255), min_, max_);
    if (parsed.error != InputError::none) return refuseInput(hwnd(), edit, parsed.error, true);
    Sleep(2);
    host_.ControlPut(kExposureTime, parsed.value);
    // The page refreshes its display before the dialog closes.
    if (onWritten_) onWritten_();
    end(IDOK);
}

// --- Millimetres ---------------------------------------------------------------------------------------------

CAf1Dlg::CAf1Dlg(std::int32_t lowerUm, std::int32_t upperUm, std::int32_t currentUm, std::wstring buttonText)
    : lower_(lowerUm), upper_(upperUm), resultUm_(currentUm), buttonText_(std::move(buttonText)) {}

INT_PTR CAf1Dlg::run(HWND owner) {
    initPageControls();
    return runModal(pageModule(), IDD_POSITION, owner);
}

BOOL CAf1Dlg::onInitDialog() {
    translateDialog(hwnd());
    // The arrows count whole steps, which a millimetre value is not: they stay idle here.
    EnableWindow(item(IDC_VALUE_ARROWS), FALSE);
    // Starts from the page button's text with its millimetre unit removed rather than from
    // currentUm.
    SetDlgItemTextW(hwnd(), IDC_VALUE_EDIT, withoutMillimetreUnit(buttonText_).c_str());
    return TRUE;
}

// resultUm_ keeps the constructor's value unless OK accepts input, and resultText_ stays empty, so
// after a cancel micrometres() returns what the dialog was given.
void CAf1Dlg::onOk() {
    const HWND edit = item(IDC_VALUE_EDIT);
    const ParsedValue parsed = parseMillimetres(windowText(edit, 255), lower_, upper_);
    if (parsed.error != InputError::none) return refuseInput(hwnd(), edit, parsed.error, false);
    resultUm_ = parsed.value;
    resultText_ = millimetreText(parsed.value);
    end(IDOK);
}

// --- Raw position --------------------------------------------------------------------------------------------

CAf2Dlg::CAf2Dlg(std::int32_t minimum, std::int32_t maximum, std::int32_t current)
    : min_(minimum), max_(maximum), result_(current) {}

INT_PTR CAf2Dlg::run(HWND owner) {
    initPageControls();
    return runModal(pageModule(), IDD_POSITION, owner);
}

BOOL CAf2Dlg::onInitDialog() {
    translateDialog(hwnd());
    setArrows(item(IDC_VALUE_ARROWS), min_, max_, result_);
    // Limits typed text to four characters.
    SendDlgItemMessageW(hwnd(), IDC_VALUE_EDIT, EM_LIMITTEXT, 4, 0);
    SetDlgItemTextW(hwnd(), IDC_VALUE_EDIT, formatText(L"%d", result_).c_str());
    return TRUE;
}

INT_PTR CAf2Dlg::handleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    if (arrowsMoved(hwnd(), message, lParam)) return TRUE;
    return win::Dialog::handleMessage(message, wParam, lParam);
}

void CAf2Dlg::onOk() {
    const HWND edit = item(IDC_VALUE_EDIT);
    const ParsedValue parsed = parsePosition(windowText(edit, 255), min_, max_);
    if (parsed.error != InputError::none) return refuseInput(hwnd(), edit, parsed.error, false);
    // position() returns the constructor's value unless this line ran.
    result_ = parsed.value;
    end(IDOK);
}

// --- Zoom ------------------------------------------------------------------------------------------------------

CZoomDlg::CZoomDlg(std::int32_t minimum, std::int32_t maximum, std::int32_t current)
    : min_(minimum), max_(maximum), result_(current) {}

INT_PTR CZoomDlg::run(HWND owner) {
    initPageControls();
    return runModal(pageModule(), IDD_ZOOM, owner);
}

BOOL CZoomDlg::onInitDialog() {
    translateDialog(hwnd());
    // The value is held in tenths and shown with one decimal: 25 shows as "2.5".
    SetDlgItemTextW(hwnd(), IDC_VALUE_EDIT, formatText(L"%.1f", result_ / 10.0).c_str());
    return TRUE;
}

void CZoomDlg::onOk() {
    const HWND edit = item(IDC_VALUE_EDIT);
    // The decimal text is read back into tenths, checked against min_ and max_.
    const ParsedValue parsed = parseZoom(windowText(edit, 255), min_, max_);
    if (parsed.error != InputError::none) return refuseInput(hwnd(), edit, parsed.error, false);
    result_ = parsed.value;
    end(IDOK);
}

}  // namespace ostrel::twain
