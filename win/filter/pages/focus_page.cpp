// The focus page ("Auto Focus") of cameras with a focus and zoom module: vertical focus and zoom
// sliders with auto-repeating "+" and "-" buttons, the focus modes, and value buttons that open small
// input dialogs. While the camera focuses by itself the page follows its focus position every second.
#include <windows.h>

#include <commctrl.h>

#include <array>

#include "base/window.h"
#include "filter/page_factories.h"
#include "filter/pages/mui_page.h"
#include "filter/pages/page_resources.h"
#include "filter/pages/page_rules.h"
#include "include/ostrel.h"

namespace ostrel::filter {

namespace {

// The poll and start timers belong to the page window, the repeat timer to each button window;
// timer ids only need to be unique per window.
constexpr UINT_PTR kPollTimer = 1;
constexpr UINT_PTR kStartTimer = 2;
constexpr UINT_PTR kRepeatTimer = 0xABCD;
constexpr UINT_PTR kRepeatSubclass = 0x4146;  // "AF"

// These values are written to OSTREL_FOCUS_MODE; only kAuto is ever compared when the mode is read
// back.
enum FocusMode : LONG { kManual = 0, kAuto = 1, kOnce = 2, kReset = 3 };

// The auto-repeating buttons, in the order of their flags.
constexpr std::array<int, 4> kRepeatButtons = {IDC_FOCUS_PLUS, IDC_FOCUS_MINUS, IDC_ZOOM_PLUS, IDC_ZOOM_MINUS};
// What the auto look disables and the manual look enables.
constexpr int kFocusControls[] = {IDC_FOCUS, IDC_FOCUS_PLUS, IDC_FOCUS_MINUS, IDC_FOCUS_VALUE, IDC_FOCUS_ONCE};
// Everything a reset disables until the lens is back at its default.
constexpr int kAllControls[] = {IDC_FOCUS,        IDC_ZOOM,       IDC_FOCUS_PLUS,  IDC_FOCUS_MINUS,
                                IDC_ZOOM_PLUS,    IDC_ZOOM_MINUS, IDC_FOCUS_VALUE, IDC_ZOOM_VALUE,
                                IDC_FOCUS_AUTO,   IDC_FOCUS_MANUAL, IDC_FOCUS_ONCE, IDC_FOCUS_RESET};

// Maps a control id to its slot in pressed_ and firstRepeat_; -1 means the control does not
// auto-repeat.
int repeatIndex(int id) noexcept {
    for (size_t i = 0; i < kRepeatButtons.size(); ++i)
        if (kRepeatButtons[i] == id) return int(i);
    return -1;
}

// A failed query of the keyboard speed is passed on as nullopt, leaving the interval to
// repeatIntervalMs.
int keyboardRepeatMs() noexcept {
    DWORD speed = 0;
    return pages::repeatIntervalMs(SystemParametersInfoW(SPI_GETKEYBOARDSPEED, 0, &speed, 0)
                                       ? std::optional<unsigned>(speed)
                                       : std::nullopt);
}

// The two small input dialogs: a focus position, a zoom factor. Both keep the dialog open on bad input.
class ValueDialog : public win::Dialog {
public:
    // value() holds the starting value until OK accepts a parsed one; callers only read it when
    // runModal returned 1.
    ValueDialog(bool zoom, LONG minimum, LONG maximum, LONG current, LANGID langId)
        : zoom_(zoom), minimum_(minimum), maximum_(maximum), value_(current), langId_(langId) {}
    LONG value() const noexcept { return value_; }

protected:
    // The zoom dialog shows formatted text with no spin control; the position dialog limits the
    // edit to 4 characters and sets the spin's range and position.
    BOOL onInitDialog() override {
        win::muiTranslateDialog(hwnd(), langId_);
        SetWindowTextW(hwnd(), win::MuiLookup(zoom_ ? L"Zoom" : L"Position", langId_));
        const HWND edit = item(IDC_VALUE_EDIT);
        if (zoom_) {
            SetWindowTextW(edit, pages::zoomEditText(value_).c_str());
        } else {
            SendMessageW(edit, EM_LIMITTEXT, 4, 0);
            SendMessageW(item(IDC_VALUE_SPIN), UDM_SETRANGE32, WPARAM(minimum_), LPARAM(maximum_));
            SendMessageW(item(IDC_VALUE_SPIN), UDM_SETPOS32, 0, LPARAM(value_));
            SetWindowTextW(edit, std::to_wstring(value_).c_str());
        }
        return TRUE;
    }

    // Only a successful parse ends the dialog; on an error the edit regains focus and a translated
    // message is shown, with the dialog left open.
    void onOk() override {
        wchar_t text[64] = {};
        GetDlgItemTextW(hwnd(), IDC_VALUE_EDIT, text, 64);
        const auto parsed =
            zoom_ ? pages::parseZoom(text, minimum_, maximum_) : pages::parsePosition(text, minimum_, maximum_);
        if (parsed.error != pages::InputError::none) {
            SetFocus(item(IDC_VALUE_EDIT));
            win::MuiMessageBox(langId_, hwnd(), L"%s", L"Error", MB_OK | MB_ICONINFORMATION,
                               win::MuiLookup(pages::inputValueMessage(parsed.error), langId_));
            return;
        }
        value_ = parsed.value;
        end(1);
    }

    // Ends with 2, which every caller treats as no change.
    void onCancel() override { end(2); }

private:
    bool zoom_;
    LONG minimum_, maximum_, value_;
    LANGID langId_;
};

class CAfdmPropertyPage : public CMuiPropertyPage {
public:
    explicit CAfdmPropertyPage(IUnknown* outer) : CMuiPropertyPage(outer, IDD_AFDM_PAGE, IDS_AUTO_FOCUS) {}

    // A failed range read leaves a default ControlRange; the focus mode selects the look before
    // the remaining buttons are enabled, and setActivated comes last so notifications raised while
    // filling the controls are ignored.
    HRESULT OnActivate() override {
        translate();
        polling_ = resetting_ = false;
        focus_ = readRange(OSTREL_FOCUS_POS).value_or(ControlRange{});
        zoom_ = readRange(OSTREL_ZOOM).value_or(ControlRange{});
        setSliderRange(IDC_FOCUS, focus_.minimum, focus_.maximum);
        setSliderRange(IDC_ZOOM, zoom_.minimum, zoom_.maximum);
        enable(IDC_ZOOM, true);
        if (read(OSTREL_FOCUS_MODE).value_or(kManual) == kAuto) {
            autoLook();
        } else {
            manualLook();
        }
        for (const int id : {IDC_FOCUS_RESET, IDC_FOCUS_AUTO, IDC_FOCUS_MANUAL}) enable(id, true);
        // The range's default stands in for the position when the camera cannot be read.
        showFocus(read(OSTREL_FOCUS_POS).value_or(focus_.defaultValue));
        showZoom(read(OSTREL_ZOOM).value_or(zoom_.defaultValue));
        for (const int id : {IDC_ZOOM_PLUS, IDC_ZOOM_MINUS, IDC_ZOOM_VALUE}) enable(id, true);
        setActivated(true);
        return S_OK;
    }

    INT_PTR OnReceiveMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override {
        switch (message) {
        case WM_INITDIALOG:
            setText(IDC_FOCUS_VALUE, L"");
            setText(IDC_ZOOM_VALUE, L"");
            makeHoverButton(item(IDC_FOCUS_VALUE));
            makeHoverButton(item(IDC_ZOOM_VALUE));
            for (const int id : kRepeatButtons)
                SetWindowSubclass(item(id), repeatProc, kRepeatSubclass, reinterpret_cast<DWORD_PTR>(this));
            // The start timer fires every 500 ms until the page is activated, then gives way to
            // the 1-second poll.
            SetTimer(window, kStartTimer, 500, nullptr);
            break;
        case WM_DRAWITEM:
            if (wParam == IDC_FOCUS_VALUE || wParam == IDC_ZOOM_VALUE) {
                drawValueButton(*reinterpret_cast<const DRAWITEMSTRUCT*>(lParam));
                // A dialog procedure returns message results through DWLP_MSGRESULT; TRUE marks
                // the item as drawn.
                SetWindowLongPtrW(window, DWLP_MSGRESULT, TRUE);
                return TRUE;
            }
            break;
        // Every timer of the page window is consumed here, whatever its id.
        case WM_TIMER: timer(window, wParam); return TRUE;
        case WM_NOTIFY: {
            const auto* header = reinterpret_cast<const NMHDR*>(lParam);
            // The camera is written only when a slider drag ends; polling stops first so the next
            // poll cannot move the slider back to the lens's old position.
            if (!activated() || header->code != NM_RELEASEDCAPTURE) break;
            if (header->idFrom == IDC_FOCUS) {
                polling_ = false;
                const LONG value = focusValue();
                write(OSTREL_FOCUS_POS, value);
                showFocusText(value);
                return TRUE;
            }
            if (header->idFrom == IDC_ZOOM) {
                zoomChanged(zoomValue());
                return TRUE;
            }
            break;
        }
        case WM_COMMAND:
            if (activated() && HIWORD(wParam) == BN_CLICKED && command(window, LOWORD(wParam))) return TRUE;
            break;
        case WM_DESTROY:
            // The buttons' repeat timers are not killed here; repeatProc kills them on
            // WM_NCDESTROY.
            KillTimer(window, kPollTimer);
            KillTimer(window, kStartTimer);
            break;
        }
        return CMuiPropertyPage::OnReceiveMessage(window, message, wParam, lParam);
    }

private:
    // focusPosition converts in both directions: here a slider position becomes a value, and
    // showFocus passes a value through it to get a slider position.
    LONG focusValue() const noexcept { return pages::focusPosition(focus_.maximum, sliderPos(IDC_FOCUS)); }
    LONG zoomValue() const noexcept { return pages::zoomPosition(zoom_.minimum, zoom_.maximum, sliderPos(IDC_ZOOM)); }

    void showFocusText(LONG value) { setText(IDC_FOCUS_VALUE, pages::numberLabel(value)); }
    void showFocus(LONG value) {
        setSliderPos(IDC_FOCUS, pages::focusPosition(focus_.maximum, value));
        showFocusText(value);
    }
    void showZoom(LONG value) {
        setSliderPos(IDC_ZOOM, pages::zoomPosition(zoom_.minimum, zoom_.maximum, value));
        setText(IDC_ZOOM_VALUE, pages::zoomLabel(value));
    }

    // Setting polling_ lets the 1-second timer move the slider along with the lens.
    void autoLook() noexcept {
        polling_ = true;
        for (const int id : kFocusControls) enable(id, false);
        check(IDC_FOCUS_AUTO, true);
        check(IDC_FOCUS_MANUAL, false);
    }
    void manualLook() noexcept {
        polling_ = false;
        for (const int id : kFocusControls) enable(id, true);
        check(IDC_FOCUS_AUTO, false);
        check(IDC_FOCUS_MANUAL, true);
    }

    // A new zoom refocuses the lens by itself: the page switches to the auto look to follow it.
    void zoomChanged(LONG value) {
        write(OSTREL_ZOOM, value);
        showZoom(value);
        if (!checked(IDC_FOCUS_AUTO)) autoLook();
    }

    // Runs on every click of a repeat button: with no press held it is a plain click and any
    // repeat timer dies; the first repeat of a hold replaces the initial 1000 ms interval with the
    // keyboard rate.
    void repeatBookkeeping(int id) noexcept {
        const int i = repeatIndex(id);
        if (i < 0) return;
        const HWND button = item(id);
        if (!pressed_[size_t(i)]) {
            KillTimer(button, kRepeatTimer);  // an ordinary click
        } else if (firstRepeat_[size_t(i)]) {
            firstRepeat_[size_t(i)] = false;
            SetTimer(button, kRepeatTimer, UINT(keyboardRepeatMs()), nullptr);
        }
    }

    // Returns true when the id was handled, so the base class does not see the click.
    bool command(HWND window, int id) {
        switch (id) {
        case IDC_FOCUS_AUTO:
            write(OSTREL_FOCUS_MODE, kAuto);
            autoLook();
            return true;
        case IDC_FOCUS_MANUAL:
            manualLook();
            write(OSTREL_FOCUS_MODE, kManual);
            return true;
        // Polling follows the single autofocus pass, but the look stays manual.
        case IDC_FOCUS_ONCE:
            polling_ = true;
            write(OSTREL_FOCUS_MODE, kOnce);
            return true;
        // The slider and poll timer are restarted, and every control stays disabled until timer()
        // sees the focus position equal to the range default.
        case IDC_FOCUS_RESET:
            write(OSTREL_FOCUS_MODE, kReset);
            showZoom(zoom_.defaultValue);
            KillTimer(window, kPollTimer);
            for (const int control : kAllControls) enable(control, false);
            polling_ = resetting_ = true;
            SetTimer(window, kPollTimer, 1000, nullptr);
            return true;
        case IDC_FOCUS_PLUS:
        case IDC_FOCUS_MINUS: {
            repeatBookkeeping(id);
            polling_ = false;
            const LONG value = focusValue();
            // Clamped at the limits: at position 0 with minimum 0, "-" gives max(-1, 0) = 0, so
            // the slider does not move but 0 is still written.
            const LONG next = id == IDC_FOCUS_PLUS ? std::min(value + 1, focus_.maximum)
                                                   : std::max(value - 1, focus_.minimum);
            if (next != value) showFocus(next);
            write(OSTREL_FOCUS_POS, next);
            showFocusText(next);
            return true;
        }
        case IDC_ZOOM_PLUS:
        case IDC_ZOOM_MINUS: {
            repeatBookkeeping(id);
            const LONG value = zoomValue();
            zoomChanged(id == IDC_ZOOM_PLUS ? std::min(value + 1, zoom_.maximum) : std::max(value - 1, zoom_.minimum));
            return true;
        }
        case IDC_FOCUS_VALUE: {
            polling_ = false;
            ValueDialog dialog(false, focus_.minimum, focus_.maximum, focusValue(), langId());
            // An accepted value equal to the current one is not written.
            if (dialog.runModal(pageModule(), IDD_POSITION, window) == 1 && dialog.value() != focusValue()) {
                showFocus(dialog.value());
                write(OSTREL_FOCUS_POS, dialog.value());
            }
            return true;
        }
        case IDC_ZOOM_VALUE: {
            ValueDialog dialog(true, zoom_.minimum, zoom_.maximum, zoomValue(), langId());
            if (dialog.runModal(pageModule(), IDD_ZOOM, window) == 1 && dialog.value() != zoomValue())
                zoomChanged(dialog.value());
            return true;
        }
        }
        return false;
    }

    void timer(HWND window, WPARAM id) {
        if (id == kStartTimer) {
            // The start timer is left running until the page is activated.
            if (!activated()) return;
            KillTimer(window, kStartTimer);
            SetTimer(window, kPollTimer, 1000, nullptr);
            return;
        }
        // Only the poll timer acts, and only while polling_ is set.
        if (id != kPollTimer || !polling_) return;
        const auto value = read(OSTREL_FOCUS_POS);
        if (!value) return;
        // The slider moves only when the camera's position differs from it.
        if (*value != focusValue()) showFocus(*value);
        if (resetting_ && *value == focus_.defaultValue) {
            // The lens is back at its default: the reset is over and the page is manual again.
            polling_ = resetting_ = false;
            enable(IDC_ZOOM, true);
            manualLook();
            for (const int control : {IDC_FOCUS_RESET, IDC_FOCUS_AUTO, IDC_FOCUS_MANUAL, IDC_ZOOM_PLUS, IDC_ZOOM_MINUS,
                                      IDC_ZOOM_VALUE})
                enable(control, true);
        }
    }

    // The "+" and "-" buttons repeat while held: first after a second, then at the keyboard's rate.
    static LRESULT CALLBACK repeatProc(HWND button, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR,
                                       DWORD_PTR data) {
        // data is the page pointer passed to SetWindowSubclass; any button outside the repeat list
        // is passed straight through.
        auto* page = reinterpret_cast<CAfdmPropertyPage*>(data);
        const int i = repeatIndex(GetDlgCtrlID(button));
        if (i < 0) return DefSubclassProc(button, message, wParam, lParam);
        const size_t k = size_t(i);
        switch (message) {
        case WM_LBUTTONDOWN: {
            // Default processing runs first so the button shows as pushed; capture then delivers
            // the button-up even if the mouse is released outside it.
            const LRESULT result = DefSubclassProc(button, message, wParam, lParam);
            SetCapture(button);
            page->pressed_[k] = true;
            SetTimer(button, kRepeatTimer, 1000, nullptr);
            return result;
        }
        // A double click counts as a press, so holding the second click repeats too.
        case WM_LBUTTONDBLCLK: page->pressed_[k] = true; break;
        case WM_TIMER:
            if (wParam != kRepeatTimer) break;
            // Each tick is sent as an ordinary BN_CLICKED, so command() and repeatBookkeeping
            // handle repeats exactly like clicks.
            if (page->pressed_[k])
                SendMessageW(GetParent(button), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(button), BN_CLICKED),
                             reinterpret_cast<LPARAM>(button));
            // The repeat timer is not passed to the default button procedure.
            return 0;
        case WM_LBUTTONUP:
            page->pressed_[k] = false;
            page->firstRepeat_[k] = true;
            KillTimer(button, kRepeatTimer);
            break;
        // Losing the mouse mode ends the hold the same way a button-up does, and also gives up the
        // capture.
        case WM_CANCELMODE:
            page->pressed_[k] = false;
            page->firstRepeat_[k] = true;
            ReleaseCapture();
            KillTimer(button, kRepeatTimer);
            break;
        case WM_NCDESTROY:
            KillTimer(button, kRepeatTimer);
            RemoveWindowSubclass(button, repeatProc, kRepeatSubclass);
            break;
        }
        return DefSubclassProc(button, message, wParam, lParam);
    }

    bool polling_ = false;
    bool resetting_ = false;
    ControlRange focus_;
    ControlRange zoom_;
    // Both arrays are indexed in the order of kRepeatButtons; firstRepeat_ is set again whenever a
    // hold ends.
    std::array<bool, 4> pressed_{};
    std::array<bool, 4> firstRepeat_{true, true, true, true};
};

}  // namespace

win::ComObject* createAfdmPage(IUnknown* outer, HRESULT* result) { return createPage<CAfdmPropertyPage>(outer, result); }

}  // namespace ostrel::filter
