/*
 * A base property page that, once connected, holds the object's IOstrel and reads, writes and
 * queries ranges through it; with no interface held, reads yield nullopt and writes E_POINTER. The
 * dialog text and page title are translated with the locale reported by the page site. Slider
 * helpers tie a camera control id to a trackbar and its number label. Value buttons are
 * owner-drawn as plain text and become real push buttons only while the mouse is over them and
 * they are enabled.
 */
#include "filter/pages/mui_page.h"

#include <windows.h>

#include <commctrl.h>

#include <cstring>
#include <vector>

#include "filter/pages/page_rules.h"

namespace ostrel::filter {

// The module holding this code, taken without adding a reference; page templates and strings are
// loaded from it.
HINSTANCE pageModule() noexcept {
    HMODULE module = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(&pageModule), &module);
    return module;
}

namespace {

std::wstring loadTitle(int id) {
    const wchar_t* text = nullptr;
    // A buffer length of 0 makes LoadStringW return a read-only pointer into the resource, not
    // terminated by a null, so the returned length bounds the copy.
    const int length = LoadStringW(pageModule(), UINT(id), reinterpret_cast<LPWSTR>(&text), 0);
    return length > 0 ? std::wstring(text, size_t(length)) : std::wstring();
}

}  // namespace

// The English title is loaded before the base class is built, since the base receives it as an
// argument.
CMuiPropertyPage::CMuiPropertyPage(IUnknown* outer, int templateId, int titleId)
    : PropertyPage(outer, pageModule(), templateId, loadTitle(titleId).c_str()), titleId_(titleId) {}

// The language changes only when the base accepts the site and the site reports a locale;
// otherwise the previous language remains.
HRESULT STDMETHODCALLTYPE CMuiPropertyPage::SetPageSite(IPropertyPageSite* site) {
    const HRESULT result = PropertyPage::SetPageSite(site);
    if (SUCCEEDED(result) && site) {
        LCID locale = 0;
        if (SUCCEEDED(site->GetLocaleID(&locale))) setLangId(LANGIDFROMLCID(locale));
    }
    return result;
}

// The title is replaced only when a translation exists: an identical pointer or identical text
// both mean none; the base's title is freed and replaced only after the copy is allocated.
HRESULT STDMETHODCALLTYPE CMuiPropertyPage::GetPageInfo(PROPPAGEINFO* info) {
    const HRESULT result = PropertyPage::GetPageInfo(info);
    if (FAILED(result)) return result;
    try {
        const std::wstring english = loadTitle(titleId_);
        const wchar_t* translated = win::MuiLookup(english.c_str(), langId());
        if (english.empty() || translated == english || !std::wcscmp(translated, english.c_str())) return result;
        const size_t bytes = (std::wcslen(translated) + 1) * sizeof(wchar_t);
        auto* title = static_cast<LPOLESTR>(CoTaskMemAlloc(bytes));
        if (!title) return result;  // the English title still stands
        std::memcpy(title, translated, bytes);
        CoTaskMemFree(info->pszTitle);
        info->pszTitle = title;
    } catch (...) {
    }
    return result;
}

// Without a connected camera the page refuses to show.
HRESULT STDMETHODCALLTYPE CMuiPropertyPage::Activate(HWND parent, LPCRECT rect, BOOL modal) {
    if (!camera_) return E_NOINTERFACE;
    return PropertyPage::Activate(parent, rect, modal);
}

// Any query failure is reported as E_NOINTERFACE and a success with a null pointer as E_FAIL; the
// held camera is replaced only on success.
HRESULT CMuiPropertyPage::OnConnect(IUnknown* object) {
    if (!object) return E_POINTER;
    activated_ = false;
    win::ComPtr<IOstrel> camera;
    const HRESULT result = object->QueryInterface(IID_IOstrel, reinterpret_cast<void**>(camera.put()));
    if (FAILED(result)) return E_NOINTERFACE;
    if (!camera) return E_FAIL;
    camera_ = std::move(camera);
    return S_OK;
}

HRESULT CMuiPropertyPage::OnDisconnect() {
    activated_ = false;
    camera_.reset();
    return S_OK;
}

HRESULT CMuiPropertyPage::OnDeactivate() {
    activated_ = false;
    return S_OK;
}

// Pages write each change at once, so applying only reports whether a camera is connected.
HRESULT CMuiPropertyPage::OnApplyChanges() { return camera_ ? S_OK : E_POINTER; }

void CMuiPropertyPage::translate() noexcept {
    if (window()) win::muiTranslateDialog(window(), langId());
}

void CMuiPropertyPage::showError(HWND owner, const wchar_t* message) const noexcept {
    // The message goes in as an argument, so a "%" in a translation is shown, not expanded.
    win::MuiMessageBox(langId(), owner, L"%s", L"Error", MB_OK | MB_ICONINFORMATION, win::MuiLookup(message, langId()));
}

std::optional<LONG> CMuiPropertyPage::read(LONG id) const noexcept {
    LONG value = 0;
    if (!camera_ || FAILED(camera_->get(id, &value))) return std::nullopt;
    return value;
}

std::optional<ControlRange> CMuiPropertyPage::readRange(LONG id) const noexcept {
    ControlRange range;
    if (!camera_ || FAILED(camera_->range(id, &range.minimum, &range.maximum, &range.defaultValue)))
        return std::nullopt;
    return range;
}

HRESULT CMuiPropertyPage::write(LONG id, LONG value) const noexcept {
    return camera_ ? camera_->put(id, value) : E_POINTER;
}

// The buffer has room for the terminator; the result stops at the first null.
std::wstring CMuiPropertyPage::text(int id) const {
    const HWND control = item(id);
    const int length = GetWindowTextLengthW(control);
    std::vector<wchar_t> buffer(size_t(length) + 1);
    GetWindowTextW(control, buffer.data(), length + 1);
    return buffer.data();
}

void CMuiPropertyPage::setSliderRange(int id, LONG minimum, LONG maximum) const noexcept {
    const HWND slider = item(id);
    // Only the second message redraws the slider, once both limits are set.
    SendMessageW(slider, TBM_SETRANGEMIN, FALSE, minimum);
    SendMessageW(slider, TBM_SETRANGEMAX, TRUE, maximum);
}

void CMuiPropertyPage::setSliderPos(int id, LONG position) const noexcept {
    SendMessageW(item(id), TBM_SETPOS, TRUE, position);
}

LONG CMuiPropertyPage::sliderPos(int id) const noexcept { return LONG(SendMessageW(item(id), TBM_GETPOS, 0, 0)); }

// The range and the value are read independently, so a failed range read still positions the
// slider; an exception from the label is swallowed to keep the function noexcept.
void CMuiPropertyPage::loadSlider(LONG controlId, int slider, int label) const noexcept {
    if (const auto range = readRange(controlId)) setSliderRange(slider, range->minimum, range->maximum);
    if (const auto value = read(controlId)) {
        setSliderPos(slider, *value);
        try {
            setText(label, pages::numberLabel(*value));
        } catch (...) {
        }
    }
}

// The label changes before the write, and the write's result is ignored.
void CMuiPropertyPage::sliderMoved(LONG controlId, int slider, int label) const noexcept {
    const LONG position = sliderPos(slider);
    try {
        setText(label, pages::numberLabel(position));
    } catch (...) {
    }
    write(controlId, position);
}

// When the range cannot be read, nothing changes on the page or the camera.
void CMuiPropertyPage::restoreDefault(LONG controlId, int slider, int label) const noexcept {
    const auto range = readRange(controlId);
    if (!range) return;
    setSliderPos(slider, range->defaultValue);
    try {
        setText(label, pages::numberLabel(range->defaultValue));
    } catch (...) {
    }
    write(controlId, range->defaultValue);
}

// For scroll messages lParam is the sending trackbar's handle; null, as for a window scroll bar,
// gives 0.
int CMuiPropertyPage::scrolledSlider(LPARAM lParam) noexcept {
    const HWND control = reinterpret_cast<HWND>(lParam);
    return control ? GetDlgCtrlID(control) : 0;
}

// --- Value buttons --------------------------------------------------------------------------------------

namespace {

constexpr UINT_PTR kHoverSubclass = 0x4F53;  // "OS"

// The style is rewritten and the button repainted only when its type actually changes.
void setButtonType(HWND button, LONG_PTR type) noexcept {
    const LONG_PTR style = GetWindowLongPtrW(button, GWL_STYLE);
    if ((style & BS_TYPEMASK) == type) return;
    SetWindowLongPtrW(button, GWL_STYLE, (style & ~LONG_PTR(BS_TYPEMASK)) | type);
    InvalidateRect(button, nullptr, TRUE);
}

// An enabled owner-drawn button becomes a push button when the mouse enters and requests a leave
// notice; leaving or being disabled turns it back to owner-drawn.
LRESULT CALLBACK hoverProc(HWND button, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR) {
    switch (message) {
    case WM_MOUSEMOVE:
        if (IsWindowEnabled(button) && (GetWindowLongPtrW(button, GWL_STYLE) & BS_TYPEMASK) == BS_OWNERDRAW) {
            setButtonType(button, BS_PUSHBUTTON);
            TRACKMOUSEEVENT track{sizeof track, TME_LEAVE, button, 0};
            TrackMouseEvent(&track);
        }
        break;
    case WM_MOUSELEAVE: setButtonType(button, BS_OWNERDRAW); break;
    case WM_ENABLE:
        if (!wParam) setButtonType(button, BS_OWNERDRAW);
        break;
    case WM_NCDESTROY: RemoveWindowSubclass(button, hoverProc, kHoverSubclass); break;
    }
    return DefSubclassProc(button, message, wParam, lParam);
}

}  // namespace

void makeHoverButton(HWND button) noexcept {
    if (button) SetWindowSubclass(button, hoverProc, kHoverSubclass, 0);
}

void drawValueButton(const DRAWITEMSTRUCT& item) noexcept {
    FillRect(item.hDC, &item.rcItem, GetSysColorBrush(COLOR_BTNFACE));
    wchar_t text[64] = {};
    GetWindowTextW(item.hwndItem, text, 64);
    const LONG_PTR style = GetWindowLongPtrW(item.hwndItem, GWL_STYLE);
    UINT format = DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX;
    // BS_CENTER is BS_LEFT together with BS_RIGHT, so both bits or neither give centred text.
    switch (style & BS_CENTER) {
    case BS_LEFT: format |= DT_LEFT; break;
    case BS_RIGHT: format |= DT_RIGHT; break;
    default: format |= DT_CENTER; break;
    }
    SetBkMode(item.hDC, TRANSPARENT);
    SetTextColor(item.hDC, GetSysColor((item.itemState & ODS_DISABLED) ? COLOR_GRAYTEXT : COLOR_BTNTEXT));
    RECT rect = item.rcItem;
    DrawTextW(item.hDC, text, -1, &rect, format);
}

}  // namespace ostrel::filter
