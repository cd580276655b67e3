/*
 * Runs the task pane's Focus page and its Zoom-and-focus page, which set a camera's focus mode,
 * focus position and, on the second page, zoom through the host's controls. A shared base gives
 * each page two timers on its own window. The tracking timer first fires after 500 ms and then
 * every second, and lets a page follow the lens while capture runs. The repeat timer resends a
 * held "+" or "-" button's click. Those buttons are subclassed, and a window property points each
 * one back at its page. A refresh with kRefreshCapture rereads ranges, mode and position, and
 * every slider position passes through invertedPosition in both directions.
 */
#include "twain/focus_pages.h"

#include <commctrl.h>

#include "twain/page_ids.h"
#include "twain/pages.h"
#include "twain/small_dialogs.h"

namespace ostrel::twain {

namespace {

// Both timers live on the same page window, so their ids must differ; onTimer tells them apart by
// id.
constexpr UINT_PTR kTrackingTimer = 1;
constexpr UINT_PTR kRepeatTimer = 2;
constexpr UINT kFirstTrackingMs = 500;
constexpr UINT kTrackingMs = 1000;
constexpr UINT kFirstRepeatMs = 1000;
// The property through which a "+" or "-" button finds its page.
const wchar_t kRepeatProperty[] = L"OstrelRepeatPage";

// When the keyboard speed cannot be read, repeatIntervalMs gets nullopt and picks the interval
// itself.
int keyboardRepeatMs() {
    DWORD speed = 0;
    return repeatIntervalMs(SystemParametersInfoW(SPI_GETKEYBOARDSPEED, 0, &speed, 0)
                                ? std::optional<int>(static_cast<int>(speed))
                                : std::nullopt);
}

bool clicked(WORD code) { return code == BN_CLICKED; }

}  // namespace

// --- What both pages share ------------------------------------------------------------------------------------

CFocusPageBase::CFocusPageBase(PageHost& host, int templateId, std::vector<int> controls)
    : CBasePage(host, templateId, std::move(controls)) {}

// The first tracking tick comes after 500 ms; onTimer then switches the timer to the steady 1000
// ms period.
BOOL CFocusPageBase::onInitDialog() {
    SetTimer(hwnd(), kTrackingTimer, kFirstTrackingMs, nullptr);
    return CBasePage::onInitDialog();
}

void CFocusPageBase::restartTrackingTimer() { SetTimer(hwnd(), kTrackingTimer, kTrackingMs, nullptr); }

void CFocusPageBase::stopTrackingTimer() { KillTimer(hwnd(), kTrackingTimer); }

// Repeat ticks act only on the button recorded in repeating_; a tick that arrives after the press
// ended just kills the timer.
void CFocusPageBase::onTimer(UINT_PTR id) {
    if (id == kRepeatTimer) {
        if (!repeating_) return stopRepeat();
        // After the first second the step comes at the keyboard's repeat rate.
        if (!repeatedOnce_) {
            repeatedOnce_ = true;
            SetTimer(hwnd(), kRepeatTimer, static_cast<UINT>(keyboardRepeatMs()), nullptr);
        }
        // Sent synchronously as a BN_CLICKED from the held button, so onCommand takes exactly one
        // step per tick.
        SendMessageW(hwnd(), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(repeating_), BN_CLICKED),
                     reinterpret_cast<LPARAM>(repeating_));
        return;
    }
    if (id != kTrackingTimer) return;
    // Only on the first tick is the timer reset to its steady period.
    if (firstTick_) {
        firstTick_ = false;
        restartTrackingTimer();
    }
    // No tracking work while capture is stopped; the timer keeps running and resumes following
    // when capture starts.
    if (running()) onTrackingTick();
}

// A missing control is skipped. The property must be set before the procedure is replaced, because
// repeatButtonProc finds its page through it.
void CFocusPageBase::makeRepeatButton(int id) {
    const HWND button = item(id);
    if (!button) return;
    SetPropW(button, kRepeatProperty, reinterpret_cast<HANDLE>(this));
    const auto previous = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(button, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&CFocusPageBase::repeatButtonProc)));
    repeatButtons_.emplace_back(button, previous);
}

// The page and the button's previous procedure are both looked up on every message. If either is
// missing, the message goes to DefWindowProc. The previous procedure runs first, so the button has
// taken its pressed state and the mouse capture before the repeat starts.
LRESULT CALLBACK CFocusPageBase::repeatButtonProc(HWND button, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* page = reinterpret_cast<CFocusPageBase*>(GetPropW(button, kRepeatProperty));
    WNDPROC previous = nullptr;
    if (page)
        for (const auto& [window, proc] : page->repeatButtons_)
            if (window == button) previous = proc;
    if (!previous) return DefWindowProcW(button, message, wParam, lParam);
    const LRESULT result = CallWindowProcW(previous, button, message, wParam, lParam);
    switch (message) {
    case WM_LBUTTONDOWN:
    // A quick second press on a button arrives as a double click, so it starts a repeat as well.
    case WM_LBUTTONDBLCLK:
        // The button has captured the mouse itself; holding it down repeats its command.
        page->repeating_ = button;
        page->repeatedOnce_ = false;
        SetTimer(page->hwnd(), kRepeatTimer, kFirstRepeatMs, nullptr);
        break;
    case WM_LBUTTONUP:
    // Losing the capture, for example to another window, ends the hold just as a release does.
    case WM_CAPTURECHANGED:
        if (page->repeating_ == button) page->stopRepeat();
        break;
    // Restores the old procedure and drops the property as the button goes away, so no message
    // after this reaches the page.
    case WM_NCDESTROY:
        SetWindowLongPtrW(button, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(previous));
        RemovePropW(button, kRepeatProperty);
        break;
    default: break;
    }
    return result;
}

void CFocusPageBase::stopRepeat() {
    repeating_ = nullptr;
    KillTimer(hwnd(), kRepeatTimer);
}

// Values read from or shown on the slider are only meaningful after this has set the range from
// focus_.
void CFocusPageBase::setFocusSliderRange() { setSliderRange(IDC_FOCUS_SLIDER, focus_.min, focus_.max); }

std::int32_t CFocusPageBase::focusSliderValue() const {
    return invertedPosition(sliderPosition(IDC_FOCUS_SLIDER), focus_.min, focus_.max);
}

void CFocusPageBase::setFocusSliderValue(std::int32_t position) {
    setSliderPosition(IDC_FOCUS_SLIDER, invertedPosition(position, focus_.min, focus_.max));
}

// Returns true only when the camera reports a position the slider does not show yet. For example,
// with the slider at 120 and the camera at 123, showFocus(123) runs; a failed read changes
// nothing.
bool CFocusPageBase::followFocus() {
    std::int32_t position = 0;
    if (!read(control::kFocusPosition, position) || position == focusSliderValue()) return false;
    showFocus(position);
    return true;
}

// --- Focus page --------------------------------------------------------------------------------------------------

namespace {
// The controls enabled only in manual mode; the Auto and Manual radios and the conjugate button
// stay usable.
const std::vector<int> kAfManual{IDC_FOCUS_SLIDER, IDC_FOCUS_PLUS, IDC_FOCUS_MINUS, IDC_FOCUS_MM_BUTTON,
                                 IDC_FOCUS_POSITION_BUTTON, IDC_FOCUS_ONCE};
}

CAfPage::CAfPage(PageHost& host)
    : CFocusPageBase(host, IDD_AF,
                     {IDC_FOCUS_SLIDER, IDC_FOCUS_PLUS, IDC_FOCUS_MINUS, IDC_FOCUS_MM_BUTTON, IDC_FOCUS_POSITION_BUTTON,
                      IDC_FOCUS_AUTO, IDC_FOCUS_MANUAL, IDC_FOCUS_ONCE, IDC_FOCUS_CONJUGATE}) {}

BOOL CAfPage::onInitDialog() {
    makeValueButton(IDC_FOCUS_MM_BUTTON);
    makeValueButton(IDC_FOCUS_POSITION_BUTTON);
    makeRepeatButton(IDC_FOCUS_PLUS);
    makeRepeatButton(IDC_FOCUS_MINUS);
    return CFocusPageBase::onInitDialog();
}

void CAfPage::enableManual(bool on) {
    for (int id : kAfManual) enable(id, on);
}

// Only a capture refresh rereads the camera. Without capture, the value buttons are blanked and
// the lens labels show 0.
void CAfPage::refresh(int code) {
    CBasePage::refresh(code);
    if (code != kRefreshCapture) return;
    if (!running()) {
        setText(IDC_FOCUS_MM_BUTTON, L"");
        setText(IDC_FOCUS_POSITION_BUTTON, L"");
        setText(IDC_FOCUS_MM_LOW_LABEL, L"0");
        setText(IDC_FOCUS_MM_HIGH_LABEL, L"0");
        return;
    }
    ControlRange lens;
    // The lens range is kept in micrometres and shown in millimetres: 12500 becomes "12.50mm".
    if (readRange(control::kLensRange, lens)) {
        lowerUm_ = lens.min;
        upperUm_ = lens.max;
        setText(IDC_FOCUS_MM_LOW_LABEL, formatText(L"%.2fmm", lowerUm_ / 1000.0));
        setText(IDC_FOCUS_MM_HIGH_LABEL, formatText(L"%.2fmm", upperUm_ / 1000.0));
    }
    if (readRange(control::kFocusPosition, focus_)) {
        setText(IDC_FOCUS_MIN_LABEL, formatText(L"%d", focus_.min));
        setText(IDC_FOCUS_MAX_LABEL, formatText(L"%d", focus_.max));
        setFocusSliderRange();
    }
    std::int32_t mode = 0;
    // Only mode 1 counts as automatic, and then the page tracks the lens and locks the manual
    // controls; a failed read counts as manual.
    const bool automatic = read(control::kFocusMode, mode) && mode == 1;
    tracking_ = automatic;
    check(IDC_FOCUS_AUTO, automatic);
    check(IDC_FOCUS_MANUAL, !automatic);
    enableManual(!automatic);
    std::int32_t position = 0;
    if (read(control::kFocusPosition, position)) showFocus(position);
}

void CAfPage::showFocus(std::int32_t position) {
    setFocusSliderValue(position);
    setText(IDC_FOCUS_POSITION_BUTTON, formatText(L"%d", position));
    setText(IDC_FOCUS_MM_BUTTON, millimetreText(micrometresOf(position, ranges())));
}

// Tracking stops first, so the next tick cannot pull the slider back to the lens's old position.
void CAfPage::moveTo(std::int32_t position) {
    tracking_ = false;
    write(control::kFocusPosition, position);
    showFocus(position);
}

BOOL CAfPage::onCommand(WORD id, WORD code, HWND control) {
    if (!clicked(code)) return CBasePage::onCommand(id, code, control);
    switch (id) {
    // Mode values written here: 1 automatic, 0 manual, 2 once, 3 conjugate. Automatic and once
    // also mark the host's zone time.
    case IDC_FOCUS_AUTO:
        write(control::kFocusMode, 1);
        tracking_ = true;
        enableManual(false);
        host().markZoneTime();
        return TRUE;
    case IDC_FOCUS_MANUAL:
        write(control::kFocusMode, 0);
        tracking_ = false;
        enableManual(true);
        return TRUE;
    case IDC_FOCUS_ONCE:
        write(control::kFocusMode, 2);
        tracking_ = true;
        host().markZoneTime();
        return TRUE;
    // Conjugate keeps tracking on, yet shows Manual and leaves the manual controls enabled.
    case IDC_FOCUS_CONJUGATE:
        write(control::kFocusMode, 3);
        tracking_ = true;
        check(IDC_FOCUS_AUTO, false);
        check(IDC_FOCUS_MANUAL, true);
        enableManual(true);
        return TRUE;
    case IDC_FOCUS_PLUS:
    case IDC_FOCUS_MINUS: {
        const std::int32_t now = focusSliderValue();
        const bool up = id == IDC_FOCUS_PLUS;
        // A step past either end is dropped. At focus_.max, "+" does nothing, and 9 becomes 10
        // only while focus_.max is at least 10.
        if (up ? now >= focus_.max : now <= focus_.min) return TRUE;  // already at that end
        moveTo(now + (up ? 1 : -1));
        return TRUE;
    }
    case IDC_FOCUS_POSITION_BUTTON: {
        CAf2Dlg dialog(focus_.min, focus_.max, focusSliderValue());
        if (dialog.run(GetActiveWindow()) == IDOK) moveTo(dialog.position());
        return TRUE;
    }
    case IDC_FOCUS_MM_BUTTON: {
        // The dialog works in whole micrometres; the lens moves only when the dialog's value
        // differs from the current one.
        const std::int32_t before = static_cast<std::int32_t>(micrometresOf(focusSliderValue(), ranges()));
        CAf1Dlg dialog(lowerUm_, upperUm_, before, text(IDC_FOCUS_MM_BUTTON));
        if (dialog.run(GetActiveWindow()) != IDOK) return TRUE;
        if (dialog.micrometres() != before) moveTo(positionOfMicrometres(dialog.micrometres(), ranges()));
        // This runs after moveTo, so the dialog's own text replaces the one showFocus wrote.
        setText(IDC_FOCUS_MM_BUTTON, dialog.resultText());
        return TRUE;
    }
    default:
        return CBasePage::onCommand(id, code, control);
    }
}

// Dragging or clicking the slider writes its position at once and ends tracking.
void CAfPage::onSlider(HWND slider, int) {
    if (GetDlgCtrlID(slider) == IDC_FOCUS_SLIDER) moveTo(focusSliderValue());
}

void CAfPage::onTrackingTick() {
    if (tracking_) followFocus();
}

// --- Zoom-and-focus page --------------------------------------------------------------------------------------------

namespace {
// The focus controls that enterManual and enterAutomatic switch.
const std::vector<int> kAfdmFocus{IDC_FOCUS_SLIDER, IDC_FOCUS_PLUS, IDC_FOCUS_MINUS, IDC_AFDM_POSITION_BUTTON,
                                  IDC_FOCUS_ONCE};
// Every control of the page; a reset disables all of them until the lens is back.
const std::vector<int> kAfdmAll{IDC_FOCUS_SLIDER, IDC_FOCUS_PLUS,   IDC_FOCUS_MINUS,  IDC_AFDM_POSITION_BUTTON,
                                IDC_ZOOM_SLIDER,  IDC_ZOOM_PLUS,    IDC_ZOOM_MINUS,   IDC_ZOOM_BUTTON,
                                IDC_FOCUS_AUTO,   IDC_FOCUS_MANUAL, IDC_FOCUS_ONCE,   IDC_FOCUS_RESET};
}  // namespace

CAfdmPage::CAfdmPage(PageHost& host) : CFocusPageBase(host, IDD_AFDM, kAfdmAll) {}

BOOL CAfdmPage::onInitDialog() {
    makeValueButton(IDC_AFDM_POSITION_BUTTON);
    makeValueButton(IDC_ZOOM_BUTTON);
    for (int id : {IDC_FOCUS_PLUS, IDC_FOCUS_MINUS, IDC_ZOOM_PLUS, IDC_ZOOM_MINUS}) makeRepeatButton(id);
    return CFocusPageBase::onInitDialog();
}

void CAfdmPage::enableManual(bool on) {
    for (int id : kAfdmFocus) enable(id, on);
}

void CAfdmPage::refresh(int code) {
    CBasePage::refresh(code);
    if (code != kRefreshCapture) return;
    // A capture refresh abandons any reset that is still waiting for the lens.
    resetting_ = false;
    if (!running()) {
        setText(IDC_AFDM_POSITION_BUTTON, L"");
        setText(IDC_ZOOM_BUTTON, L"");
        return;
    }
    if (readRange(control::kFocusPosition, focus_)) setFocusSliderRange();
    if (readRange(control::kZoom, zoom_)) setSliderRange(IDC_ZOOM_SLIDER, zoom_.min, zoom_.max);
    std::int32_t mode = 0;
    const bool automatic = read(control::kFocusMode, mode) && mode == 1;
    tracking_ = automatic;
    check(IDC_FOCUS_AUTO, automatic);
    check(IDC_FOCUS_MANUAL, !automatic);
    enableManual(!automatic);
    std::int32_t value = 0;
    if (read(control::kFocusPosition, value)) showFocus(value);
    if (read(control::kZoom, value)) showZoom(value);
}

void CAfdmPage::showFocus(std::int32_t position) {
    setFocusSliderValue(position);
    setText(IDC_AFDM_POSITION_BUTTON, formatText(L"%d", position));
}

// shownZoom_ keeps the value last shown, whether it was written or taken as the default during a
// reset.
void CAfdmPage::showZoom(std::int32_t zoom) {
    setSliderPosition(IDC_ZOOM_SLIDER, invertedPosition(zoom, zoom_.min, zoom_.max));
    setText(IDC_ZOOM_BUTTON, zoomText(zoom));
    shownZoom_ = zoom;
}

std::int32_t CAfdmPage::zoomSliderValue() const {
    return invertedPosition(sliderPosition(IDC_ZOOM_SLIDER), zoom_.min, zoom_.max);
}

// Changes only the page: radios, manual controls, tracking and zone time. It writes no focus mode
// itself.
void CAfdmPage::enterAutomatic() {
    check(IDC_FOCUS_AUTO, true);
    check(IDC_FOCUS_MANUAL, false);
    enableManual(false);
    tracking_ = true;
    host().markZoneTime();
}

// Unlike enterAutomatic, this writes mode 0 to the camera.
void CAfdmPage::enterManual() {
    check(IDC_FOCUS_AUTO, false);
    check(IDC_FOCUS_MANUAL, true);
    enableManual(true);
    tracking_ = false;
    write(control::kFocusMode, 0);
}

void CAfdmPage::moveFocusTo(std::int32_t position) {
    tracking_ = false;
    write(control::kFocusPosition, position);
    showFocus(position);
}

// After any zoom change, a page not already showing Auto switches to its automatic state so that
// tracking follows the lens again.
void CAfdmPage::zoomTo(std::int32_t zoom) {
    write(control::kZoom, zoom);
    showZoom(zoom);
    // A new zoom needs the focus found again: the camera does that in its automatic mode.
    if (!checked(IDC_FOCUS_AUTO)) enterAutomatic();
}

BOOL CAfdmPage::onCommand(WORD id, WORD code, HWND control) {
    if (!clicked(code)) return CBasePage::onCommand(id, code, control);
    switch (id) {
    case IDC_FOCUS_AUTO:
        write(control::kFocusMode, 1);
        enterAutomatic();
        return TRUE;
    case IDC_FOCUS_MANUAL:
        enterManual();
        return TRUE;
    case IDC_FOCUS_ONCE:
        write(control::kFocusMode, 2);
        tracking_ = true;
        host().markZoneTime();
        return TRUE;
    // The reset writes mode 3 and shows the default zoom without writing kZoom. Restarting the
    // tracking timer puts the first check a full second away. Completion is detected in
    // onTrackingTick.
    case IDC_FOCUS_RESET:
        write(control::kFocusMode, 3);
        setSliderPosition(IDC_ZOOM_SLIDER, invertedPosition(zoom_.def, zoom_.min, zoom_.max));
        setText(IDC_ZOOM_BUTTON, zoomText(zoom_.def));
        shownZoom_ = zoom_.def;
        stopTrackingTimer();
        for (int control : kAfdmAll) enable(control, false);
        resetting_ = true;
        tracking_ = true;
        restartTrackingTimer();
        return TRUE;
    case IDC_FOCUS_PLUS:
    case IDC_FOCUS_MINUS: {
        const std::int32_t now = focusSliderValue();
        const bool up = id == IDC_FOCUS_PLUS;
        if (up ? now >= focus_.max : now <= focus_.min) return TRUE;  // already at that end
        moveFocusTo(now + (up ? 1 : -1));
        return TRUE;
    }
    case IDC_ZOOM_PLUS:
    case IDC_ZOOM_MINUS: {
        const std::int32_t now = zoomSliderValue();
        const bool up = id == IDC_ZOOM_PLUS;
        // Zoom steps by one within the range; at an end the click is ignored.
        if (up ? now < zoom_.max : now > zoom_.min) zoomTo(now + (up ? 1 : -1));
        return TRUE;
    }
    case IDC_AFDM_POSITION_BUTTON: {
        CAf2Dlg dialog(focus_.min, focus_.max, focusSliderValue());
        if (dialog.run(GetActiveWindow()) == IDOK) moveFocusTo(dialog.position());
        return TRUE;
    }
    case IDC_ZOOM_BUTTON: {
        CZoomDlg dialog(zoom_.min, zoom_.max, zoomSliderValue());
        if (dialog.run(GetActiveWindow()) == IDOK) zoomTo(dialog.zoom());
        return TRUE;
    }
    default:
        return CBasePage::onCommand(id, code, control);
    }
}

void CAfdmPage::onSlider(HWND slider, int) {
    switch (GetDlgCtrlID(slider)) {
    case IDC_FOCUS_SLIDER: moveFocusTo(focusSliderValue()); break;
    case IDC_ZOOM_SLIDER: zoomTo(zoomSliderValue()); break;
    default: break;
    }
}

// During a reset, each tick shows the lens's position until it reaches focus_.def. A failed read
// just waits for the next tick.
void CAfdmPage::onTrackingTick() {
    if (resetting_) {
        std::int32_t position = 0;
        if (!read(control::kFocusPosition, position)) return;
        if (position != focusSliderValue()) showFocus(position);
        if (position != focus_.def) return;
        // The lens is back at its start: the reset is over.
        resetting_ = false;
        // Together with the focus controls that enterManual enables, these re-enable every control
        // that the reset disabled; the page then ends in manual mode.
        for (int id : {IDC_ZOOM_SLIDER, IDC_FOCUS_RESET, IDC_FOCUS_AUTO, IDC_FOCUS_MANUAL, IDC_ZOOM_PLUS,
                       IDC_ZOOM_MINUS, IDC_ZOOM_BUTTON})
            enable(id, true);
        enterManual();
        return;
    }
    if (tracking_) followFocus();
}

}  // namespace ostrel::twain
