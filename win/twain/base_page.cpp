/*
 * Implements the shared behaviour of the task-pane pages. Pages read and write camera controls
 * through the host's ControlRange, ControlGet and ControlPut, and mirror them on sliders, labels
 * and radio groups. Refresh messages reach refresh(); code 2 re-enables the capture-only controls.
 * Value buttons are subclassed: a window property leads from the button back to its page, and the
 * page's map keeps each button's previous procedure and hover state. While the pointer is away,
 * the page owner-draws the button as plain text. WM_DESTROY undoes every subclass before the
 * buttons go.
 */
#include "twain/base_page.h"

#include <commctrl.h>

#include "common/mui.h"
#include "twain/page_rules.h"
#include "twain/small_dialogs.h"

namespace ostrel::twain {

namespace {

// The property through which a value button's window procedure finds its page.
const wchar_t kPageProperty[] = L"{02B45186-1647-4e16-8E77-A9BA99703F1D}";

}  // namespace

CBasePage::CBasePage(PageHost& host, int dialogId, std::vector<int> captureControls)
    : host_(host), dialogId_(dialogId), captureControls_(std::move(captureControls)) {}

CBasePage::~CBasePage() { destroy(); }

HWND CBasePage::create(HINSTANCE instance, HWND parent) {
    // Called before the dialog window exists.
    initPageControls();
    return createModeless(instance, dialogId_, parent);
}

int CBasePage::height() const {
    RECT r{};
    // The outer window rectangle, so borders count in the height.
    GetWindowRect(hwnd(), &r);
    return r.bottom - r.top;
}

BOOL CBasePage::onInitDialog() {
    win::muiTranslateDialog(hwnd(), 0);
    // Sets the capture controls' enabled state before the page is first shown.
    refresh(kRefreshCapture);
    return FALSE;
}

void CBasePage::refresh(int code) {
    if (code == kRefreshCapture) enableCaptureControls();
}

void CBasePage::enableCaptureControls() {
    const bool on = running();
    for (int id : captureControls_) enable(id, on);
}

INT_PTR CBasePage::handleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case kPageRefreshMessage:
        refresh(static_cast<int>(wParam));
        return TRUE;
    case WM_HSCROLL:
        // A null lParam means the scroll came from the dialog's own scroll bar, not a trackbar.
        // Horizontal sliders report every move but the final TB_ENDTRACK.
        if (lParam && LOWORD(wParam) != TB_ENDTRACK) onSlider(reinterpret_cast<HWND>(lParam), LOWORD(wParam));
        return TRUE;
    case WM_VSCROLL:
        // Vertical sliders report only on release.
        if (lParam && LOWORD(wParam) == TB_ENDTRACK) onSlider(reinterpret_cast<HWND>(lParam), LOWORD(wParam));
        return TRUE;
    case WM_TIMER:
        onTimer(wParam);
        return TRUE;
    case WM_DRAWITEM: {
        const auto* draw = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
        // Only value buttons are drawn here; other owner-drawn items fall through with FALSE.
        if (draw && valueButtons_.count(draw->hwndItem)) {
            drawValueButton(*draw);
            // A dialog procedure returns its message result through DWLP_MSGRESULT.
            SetWindowLongPtrW(hwnd(), DWLP_MSGRESULT, TRUE);
            return TRUE;
        }
        return FALSE;
    }
    case WM_DESTROY:
        // The buttons go with the page: their own procedures back first.
        for (auto& [button, state] : valueButtons_) {
            // Restoring the procedure and removing the property means a late message to a button
            // no longer reaches this page.
            SetWindowLongPtrW(button, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(state.previous));
            RemovePropW(button, kPageProperty);
        }
        valueButtons_.clear();
        // FALSE lets the default dialog handling of WM_DESTROY go on.
        return FALSE;
    default:
        return win::Dialog::handleMessage(message, wParam, lParam);
    }
}

std::wstring CBasePage::text(int id) const {
    wchar_t buffer[256] = {};
    // Longer texts are cut to 255 characters.
    GetDlgItemTextW(hwnd(), id, buffer, 256);
    return buffer;
}

bool CBasePage::readRange(std::uint32_t control, ControlRange& range) {
    ControlRange read;
    if (FAILED(host_.ControlRange(control, &read.min, &read.max, &read.def))) return false;
    range = read;
    return true;
}

bool CBasePage::read(std::uint32_t control, std::int32_t& value) {
    std::int32_t read = 0;
    if (FAILED(host_.ControlGet(control, &read))) return false;
    value = read;
    return true;
}

void CBasePage::setSliderRange(int slider, std::int32_t min, std::int32_t max) {
    // The minimum is set without redraw and the maximum with it, so the slider repaints once.
    SendDlgItemMessageW(hwnd(), slider, TBM_SETRANGEMIN, FALSE, min);
    SendDlgItemMessageW(hwnd(), slider, TBM_SETRANGEMAX, TRUE, max);
}

void CBasePage::setSliderPosition(int slider, std::int32_t position) {
    SendDlgItemMessageW(hwnd(), slider, TBM_SETPOS, TRUE, position);
}

std::int32_t CBasePage::sliderPosition(int slider) const {
    return static_cast<std::int32_t>(SendDlgItemMessageW(hwnd(), slider, TBM_GETPOS, 0, 0));
}

void CBasePage::showSliderValue(const SliderBinding& binding, std::int32_t value) {
    setSliderPosition(binding.slider, value);
    if (binding.label) setText(binding.label, formatText(L"%d", value));
}

void CBasePage::refreshSlider(const SliderBinding& binding) {
    ControlRange range;
    // An unreadable range keeps the slider's old range; the value is still refreshed.
    if (readRange(binding.control, range)) setSliderRange(binding.slider, range.min, range.max);
    refreshSliderValue(binding);
}

void CBasePage::refreshSliderValue(const SliderBinding& binding) {
    std::int32_t value = 0;
    if (read(binding.control, value)) showSliderValue(binding, value);
}

void CBasePage::sliderMoved(const SliderBinding& binding) {
    const std::int32_t position = sliderPosition(binding.slider);
    if (binding.label) setText(binding.label, formatText(L"%d", position));
    // The label shows the position at once, even if the write then fails.
    write(binding.control, position);
}

void CBasePage::writeDefault(const SliderBinding& binding) {
    ControlRange range;
    // With no readable range there is no default, and nothing is shown or written.
    if (!readRange(binding.control, range)) return;
    showSliderValue(binding, range.def);
    write(binding.control, range.def);
}

void CBasePage::showRadio(const std::vector<RadioBinding>& group, std::int32_t value) {
    // A value matching no button leaves all unchecked; buttons sharing a value are all checked.
    for (const RadioBinding& radio : group) check(radio.button, radio.value == value);
}

bool CBasePage::refreshRadio(const std::vector<RadioBinding>& group, std::uint32_t control) {
    std::int32_t value = 0;
    if (!read(control, value)) return false;
    showRadio(group, value);
    return true;
}

// --- Value buttons -------------------------------------------------------------------------------------------

void CBasePage::makeValueButton(int id) {
    const HWND button = item(id);
    // A second subclass would record valueButtonProc itself as the previous procedure, so repeats
    // are ignored.
    if (!button || valueButtons_.count(button)) return;
    // The property is set before subclassing, so the first message the new procedure sees finds
    // its page.
    SetPropW(button, kPageProperty, reinterpret_cast<HANDLE>(this));
    ValueButton& state = valueButtons_[button];
    state.previous = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(button, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&CBasePage::valueButtonProc)));
}

LRESULT CALLBACK CBasePage::valueButtonProc(HWND button, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* page = reinterpret_cast<CBasePage*>(GetPropW(button, kPageProperty));
    const auto found = page ? page->valueButtons_.find(button) : decltype(page->valueButtons_.end()){};
    // A button without a page or map entry gets the default procedure.
    if (!page || found == page->valueButtons_.end()) return DefWindowProcW(button, message, wParam, lParam);
    ValueButton& state = found->second;
    // Copied so the forwarded call does not depend on the map entry staying in place.
    const WNDPROC previous = state.previous;
    // Under the pointer the button is a push button; elsewhere the page paints it as text.
    const auto setOwnerDraw = [button](bool on) {
        LONG_PTR style = GetWindowLongPtrW(button, GWL_STYLE);
        // Only the button-type bits are replaced; other style bits stay.
        style = (style & ~static_cast<LONG_PTR>(BS_TYPEMASK)) | (on ? BS_OWNERDRAW : BS_PUSHBUTTON);
        SetWindowLongPtrW(button, GWL_STYLE, style);
        InvalidateRect(button, nullptr, TRUE);
    };
    // The hover flag makes leave tracking start once per entry, not on every move.
    if (message == WM_MOUSEMOVE && !state.hover) {
        state.hover = true;
        TRACKMOUSEEVENT track{sizeof track, TME_LEAVE, button, 0};
        TrackMouseEvent(&track);
        setOwnerDraw(false);
    } else if (message == WM_MOUSELEAVE && state.hover) {
        state.hover = false;
        setOwnerDraw(true);
    }
    return CallWindowProcW(previous, button, message, wParam, lParam);
}

void CBasePage::drawValueButton(const DRAWITEMSTRUCT& draw) {
    FillRect(draw.hDC, &draw.rcItem, GetSysColorBrush(COLOR_BTNFACE));
    wchar_t caption[256] = {};
    GetWindowTextW(draw.hwndItem, caption, 256);
    const LONG_PTR style = GetWindowLongPtrW(draw.hwndItem, GWL_STYLE);
    UINT format = DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX;
    // BS_CENTER covers both the BS_LEFT and BS_RIGHT bits, so this tells left, right, or centred
    // (both bits or none) apart.
    switch (style & BS_CENTER) {
    case BS_LEFT: format |= DT_LEFT; break;
    case BS_RIGHT: format |= DT_RIGHT; break;
    default: format |= DT_CENTER; break;
    }
    RECT r = draw.rcItem;
    SetBkMode(draw.hDC, TRANSPARENT);
    // A disabled button's text is grey, as a disabled static text would be.
    SetTextColor(draw.hDC, GetSysColor(IsWindowEnabled(draw.hwndItem) ? COLOR_WINDOWTEXT : COLOR_GRAYTEXT));
    const HGDIOBJ font = SelectObject(draw.hDC, reinterpret_cast<HGDIOBJ>(SendMessageW(draw.hwndItem, WM_GETFONT, 0, 0)));
    DrawTextW(draw.hDC, caption, -1, &r, format);
    // The dialog context's previous font is put back.
    SelectObject(draw.hDC, font);
}

}  // namespace ostrel::twain
