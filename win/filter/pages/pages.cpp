// The six pages of the filter's controls: size, format, exposure (with its exposure-time dialog),
// colour, white balance and miscellaneous. Each page reads its controls from the camera when it is
// shown and writes every change at once; only the size and format pages wait for OK or Apply.
#include <windows.h>

#include <commctrl.h>

#include "base/window.h"
#include "filter/page_factories.h"
#include "filter/pages/mui_page.h"
#include "filter/pages/page_resources.h"
#include "filter/pages/page_rules.h"
#include "include/ostrel.h"

namespace ostrel::filter {

namespace {

using pages::numberLabel;

// The filter's second name for OSTREL_RES, which its pages use.
constexpr LONG kResolution = 147;
// The control whose value is the format list's selected index, read on activation and written on
// apply.
constexpr LONG kCodec = LONG(OSTREL_CODEC);
// These three are bases: fillSizes and the format page add a list index from 0 to 255 to them to
// form the identifier read for each entry.
constexpr LONG kWidthOf = LONG(0x40000000);
constexpr LONG kHeightOf = LONG(0x80000000u);
constexpr LONG kFourccOf = LONG(0x02000000);
// The lists have at most 256 entries (the low byte of the list identifiers).
constexpr int kListLimit = 256;

// The exposure and white-balance pages both use this identifier on their own window; each kills it
// on WM_DESTROY.
constexpr UINT_PTR kRefreshTimer = 1;

// A button click as the pages take it: notification code 0 from a control.
bool isClick(WPARAM wParam) noexcept { return HIWORD(wParam) == BN_CLICKED; }

// --- Size and format ----------------------------------------------------------------------------------

class CSizePropertyPage : public CMuiPropertyPage {
public:
    // The defaulted template and title let CFormatPropertyPage reuse this page with its own
    // dialog.
    explicit CSizePropertyPage(IUnknown* outer, int templateId = IDD_SIZE_PAGE, int titleId = IDS_SIZE)
        : CMuiPropertyPage(outer, templateId, titleId) {}

    // The activated gate opens only after the list is filled, so notifications sent while loading
    // are not taken for the user's choices.
    HRESULT OnActivate() override {
        // No translation: the list shows numbers only.
        fillSizes();
        setActivated(true);
        return S_OK;
    }

    // Without a camera the page reports E_POINTER and writes nothing.
    HRESULT OnApplyChanges() override {
        if (!camera()) return E_POINTER;
        return applySelection();
    }

    // A new selection marks the page changed, so frames that apply only changed pages (Wine's) apply it
    // on OK and enable their Apply button.
    INT_PTR OnReceiveMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override {
        // Both lists are watched here so the format page, which inherits this handler, is marked
        // changed as well.
        if (message == WM_COMMAND && activated() && HIWORD(wParam) == CBN_SELCHANGE &&
            (LOWORD(wParam) == IDC_SIZE_LIST || LOWORD(wParam) == IDC_CODEC_LIST))
            setDirty();
        return CMuiPropertyPage::OnReceiveMessage(window, message, wParam, lParam);
    }

    // Whatever the dirty flag says, Apply writes the selection.
    HRESULT STDMETHODCALLTYPE Apply() override {
        // A missing site is E_UNEXPECTED and a missing camera E_POINTER; once the write is tried,
        // the dirty flag is cleared whether or not it succeeded.
        if (!site()) return E_UNEXPECTED;
        if (!camera()) return E_POINTER;
        const HRESULT result = applySelection();
        setDirty(false);
        return result;
    }

protected:
    // The list ends at the first index whose width or height cannot be read, or after 256 entries;
    // the value read for kResolution is then used directly as the list position.
    void fillSizes() {
        const HWND list = item(IDC_SIZE_LIST);
        SendMessageW(list, CB_RESETCONTENT, 0, 0);
        for (int i = 0; i < kListLimit; ++i) {
            const auto width = read(kWidthOf + i);
            const auto height = read(kHeightOf + i);
            if (!width || !height) break;
            SendMessageW(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(pages::sizeLabel(*width, *height).c_str()));
        }
        if (const auto index = read(kResolution)) SendMessageW(list, CB_SETCURSEL, WPARAM(*index), 0);
    }

    // Virtual so the format page can add its codec; no selection gives S_FALSE without writing
    // anything.
    virtual HRESULT applySelection() {
        const LRESULT index = SendMessageW(item(IDC_SIZE_LIST), CB_GETCURSEL, 0, 0);
        return index == CB_ERR ? S_FALSE : write(kResolution, LONG(index));
    }
};

// The size list plus a codec list; both are filled on activation and written together through
// applySelection.
class CFormatPropertyPage : public CSizePropertyPage {
public:
    explicit CFormatPropertyPage(IUnknown* outer) : CSizePropertyPage(outer, IDD_FORMAT_PAGE, IDS_FORMAT) {}

    // Unlike the size page this one translates its texts, as its template carries words and not
    // only numbers.
    HRESULT OnActivate() override {
        translate();
        fillSizes();
        const HWND list = item(IDC_CODEC_LIST);
        SendMessageW(list, CB_RESETCONTENT, 0, 0);
        // Filled like the size list: it ends at the first unreadable entry, and each value is
        // shown as its four character codes.
        for (int i = 0; i < kListLimit; ++i) {
            const auto code = read(kFourccOf + i);
            if (!code) break;
            SendMessageW(list, CB_ADDSTRING, 0,
                         reinterpret_cast<LPARAM>(pages::fourccLabel(std::uint32_t(*code)).c_str()));
        }
        if (const auto index = read(kCodec)) SendMessageW(list, CB_SETCURSEL, WPARAM(*index), 0);
        setActivated(true);
        return S_OK;
    }

protected:
    // The size is written first and the codec is written even when that fails, but a failed size
    // write is the result reported.
    HRESULT applySelection() override {
        const HRESULT size = CSizePropertyPage::applySelection();
        const LRESULT index = SendMessageW(item(IDC_CODEC_LIST), CB_GETCURSEL, 0, 0);
        const HRESULT codec = index == CB_ERR ? S_FALSE : write(kCodec, LONG(index));
        return FAILED(size) ? size : codec;
    }
};

// --- Exposure --------------------------------------------------------------------------------------------

class CExposurePropertyPage;

// The exposure-time dialog: a typed time in milliseconds, checked before anything is written.
class ExposureTimeDialog : public win::Dialog {
public:
    // The dialog keeps a reference to the page; it exists only during runModal in the button
    // handler, so the page outlives it.
    ExposureTimeDialog(CExposurePropertyPage& page, LONG minMs, LONG maxMs, LANGID langId)
        : page_(page), minMs_(minMs), maxMs_(maxMs), langId_(langId) {}

protected:
    BOOL onInitDialog() override;
    BOOL onCommand(WORD id, WORD code, HWND control) override;
    INT_PTR handleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
    void onOk() override;

private:
    std::wstring editText() const;

    CExposurePropertyPage& page_;
    LONG minMs_, maxMs_;
    LANGID langId_;
};

// The exposure page: the time and gain ranges are read once at connect, and the time slider works
// in ExposureScale positions rather than milliseconds.
class CExposurePropertyPage : public CMuiPropertyPage {
public:
    explicit CExposurePropertyPage(IUnknown* outer) : CMuiPropertyPage(outer, IDD_EXPOSURE_PAGE, IDS_EXPOSURE) {}

    // Both ranges are required; if either read fails, the base's connection is undone so the page
    // holds no camera and makes no window.
    HRESULT OnConnect(IUnknown* object) override {
        HRESULT result = CMuiPropertyPage::OnConnect(object);
        if (FAILED(result)) return result;
        // Without the exposure time's range there is no slider scale: the page cannot be shown.
        if (FAILED(result = camera()->range(OSTREL_EXPOTIME, &time_.minimum, &time_.maximum, &time_.defaultValue)) ||
            FAILED(result = camera()->range(OSTREL_GAIN, &gain_.minimum, &gain_.maximum, &gain_.defaultValue))) {
            CMuiPropertyPage::OnDisconnect();
            return result;
        }
        return S_OK;
    }

    HRESULT OnActivate() override {
        translate();
        const auto compensation = readRange(OSTREL_AETARGET);
        // The compensation range is also required: E_FAIL when the camera is there but refuses,
        // E_POINTER when the page has none.
        if (!compensation) return camera() ? E_FAIL : E_POINTER;
        setSliderRange(IDC_COMPENSATION, compensation->minimum, compensation->maximum);
        const pages::ExposureScale scale = this->scale();
        // The time slider's limits come from the scale built from the connect-time range, the
        // gain's straight from its cached range.
        setSliderRange(IDC_EXPOSURE_TIME, scale.sliderMin(), scale.sliderMax());
        setSliderRange(IDC_GAIN, gain_.minimum, gain_.maximum);
        makeHoverButton(item(IDC_EXPOSURE_TIME_BUTTON));
        // The check box is set before enableForAuto, which enables the controls from its state.
        if (const auto autoExposure = read(OSTREL_AEXPO)) check(IDC_AUTO_EXPOSURE, *autoExposure != 0);
        enableForAuto();
        if (const auto value = read(OSTREL_AETARGET)) {
            setSliderPos(IDC_COMPENSATION, *value);
            setText(IDC_COMPENSATION_LABEL, numberLabel(*value));
        }
        // Forgetting what was shown makes refreshTime put the current time on the button and
        // slider, even if it equals the value of an earlier activation.
        shownTime_.reset();
        shownPosition_ = -1;
        refreshTime();
        if (const auto value = read(OSTREL_GAIN)) showGain(*value);
        // A one-second timer, used while auto exposure is checked to follow the time and gain the
        // camera picks.
        SetTimer(window(), kRefreshTimer, 1000, nullptr);
        setActivated(true);
        return S_OK;
    }

    INT_PTR OnReceiveMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override {
        switch (message) {
        case WM_DRAWITEM:
            // The value button is owner-drawn; the result goes through DWLP_MSGRESULT as a dialog
            // procedure must report it.
            if (wParam == IDC_EXPOSURE_TIME_BUTTON) {
                drawValueButton(*reinterpret_cast<const DRAWITEMSTRUCT*>(lParam));
                SetWindowLongPtrW(window, DWLP_MSGRESULT, TRUE);
                return TRUE;
            }
            break;
        case WM_TIMER:
            if (wParam == kRefreshTimer && activated() && checked(IDC_AUTO_EXPOSURE)) {
                refreshTime();
                // The gain label is compared as text, so the slider is moved only when the
                // camera's gain actually changed.
                if (const auto gain = read(OSTREL_GAIN); gain && text(IDC_GAIN_LABEL) != numberLabel(*gain))
                    showGain(*gain);
            }
            return TRUE;
        case WM_HSCROLL:
            if (!activated()) break;
            switch (scrolledSlider(lParam)) {
            case IDC_EXPOSURE_TIME: {
                // The display puts the thumb where the camera's whole milliseconds stand, often just left
                // of where the user left it; the scroll messages that follow (the end of a drag or a key)
                // must not write that position's shorter time back.
                const int position = sliderPos(IDC_EXPOSURE_TIME);
                // A position equal to the one refreshTime set is skipped; any other is turned into
                // milliseconds, written, and read back, which moves the thumb to the camera's
                // value and records that position.
                if (position == shownPosition_) return TRUE;
                write(OSTREL_EXPOTIME, scale().timeAt(position));
                refreshTime();
                return TRUE;
            }
            // Gain and compensation are plain sliders: label first, then the camera.
            case IDC_GAIN: sliderMoved(OSTREL_GAIN, IDC_GAIN, IDC_GAIN_LABEL); return TRUE;
            case IDC_COMPENSATION: sliderMoved(OSTREL_AETARGET, IDC_COMPENSATION, IDC_COMPENSATION_LABEL); return TRUE;
            }
            break;
        case WM_COMMAND:
            if (!activated() || !isClick(wParam)) break;
            switch (LOWORD(wParam)) {
            case IDC_AUTO_EXPOSURE:
                // Writes the box's current state as 1 or 0 and switches which controls are
                // enabled.
                write(OSTREL_AEXPO, checked(IDC_AUTO_EXPOSURE) ? 1 : 0);
                enableForAuto();
                return TRUE;
            case IDC_EXPOSURE_DEFAULTS: restoreDefaults(); return TRUE;
            case IDC_EXPOSURE_TIME_BUTTON: {
                // A modal dialog with the time range cached at connect and the page's language.
                ExposureTimeDialog dialog(*this, time_.minimum, time_.maximum, langId());
                dialog.runModal(pageModule(), IDD_EXPOSURE_TIME, window);
                return TRUE;
            }
            }
            break;
        // The refresh timer lives with the page's window and is stopped when it is destroyed.
        case WM_DESTROY: KillTimer(window, kRefreshTimer); break;
        }
        return CMuiPropertyPage::OnReceiveMessage(window, message, wParam, lParam);
    }

    // Shows the camera's exposure time on the button and the slider when it changed since last shown.
    void refreshTime() {
        const auto time = read(OSTREL_EXPOTIME);
        // Nothing is done when the read fails or the time is unchanged, so the timer's call each
        // second costs one read while nothing moves.
        if (!time || time == shownTime_) return;
        shownTime_ = time;
        // The thumb position is recorded for the scroll handler's check against writing it back.
        shownPosition_ = scale().positionOf(*time);
        setText(IDC_EXPOSURE_TIME_BUTTON, pages::exposureTimeLabel(*time));
        setSliderPos(IDC_EXPOSURE_TIME, shownPosition_);
    }

    // These public forwards let ExposureTimeDialog reach the page's camera access, translation and
    // error box, which are protected.
    std::optional<LONG> currentTime() const noexcept { return read(OSTREL_EXPOTIME); }
    HRESULT writeTime(LONG ms) const noexcept { return write(OSTREL_EXPOTIME, ms); }
    const wchar_t* translated(const wchar_t* english) const noexcept { return tr(english); }
    void reportError(HWND owner, const wchar_t* message) const noexcept { showError(owner, message); }

private:
    // Rebuilt on each call from the range cached at connect.
    pages::ExposureScale scale() const noexcept { return {time_.minimum, time_.maximum}; }

    // Auto on leaves only compensation enabled; auto off enables the time slider, its button and
    // the gain, and disables compensation.
    void enableForAuto() const noexcept {
        const bool on = checked(IDC_AUTO_EXPOSURE);
        enable(IDC_COMPENSATION, on);
        enable(IDC_EXPOSURE_TIME, !on);
        enable(IDC_EXPOSURE_TIME_BUTTON, !on);
        enable(IDC_GAIN, !on);
    }

    void showGain(LONG gain) {
        setText(IDC_GAIN_LABEL, numberLabel(gain));
        setSliderPos(IDC_GAIN, gain);
    }

    // Compensation takes its default from the range read now; time and gain take the defaults
    // cached at connect, the time read back through refreshTime and the gain shown without a read.
    void restoreDefaults() {
        restoreDefault(OSTREL_AETARGET, IDC_COMPENSATION, IDC_COMPENSATION_LABEL);
        write(OSTREL_EXPOTIME, time_.defaultValue);
        write(OSTREL_GAIN, gain_.defaultValue);
        refreshTime();
        showGain(gain_.defaultValue);
    }

    ControlRange time_;
    ControlRange gain_;
    std::optional<LONG> shownTime_;
    int shownPosition_ = -1;
};

BOOL ExposureTimeDialog::onInitDialog() {
    // The dialog translates its own template, caption and range word with the page's language,
    // since it is its own window.
    win::muiTranslateDialog(hwnd(), langId_);
    const wchar_t* caption = win::MuiLookup(L"Exposure Time", langId_);
    SetWindowTextW(hwnd(), caption);
    const HWND spin = item(IDC_VALUE_SPIN);
    // The spin takes 32-bit limits; the edit accepts at most 16 characters.
    SendMessageW(spin, UDM_SETRANGE32, WPARAM(minMs_), LPARAM(maxMs_));
    SendMessageW(item(IDC_VALUE_EDIT), EM_LIMITTEXT, 16, 0);
    SetDlgItemTextW(hwnd(), IDC_RANGE_LABEL,
                    pages::exposureRangeLabel(win::MuiLookup(L"Range", langId_), minMs_, maxMs_).c_str());
    // The current time fills both spin and edit; if it cannot be read, both keep the template's
    // contents.
    if (const auto current = page_.currentTime()) {
        SendMessageW(spin, UDM_SETPOS32, 0, LPARAM(*current));
        SetDlgItemTextW(hwnd(), IDC_VALUE_EDIT, std::to_wstring(*current).c_str());
    }
    return TRUE;
}

std::wstring ExposureTimeDialog::editText() const {
    wchar_t buffer[64] = {};
    GetDlgItemTextW(hwnd(), IDC_VALUE_EDIT, buffer, 64);
    return buffer;
}

BOOL ExposureTimeDialog::onCommand(WORD id, WORD code, HWND control) {
    // Every change of the text is parsed, and the spin follows only a valid value inside the
    // range.
    if (id == IDC_VALUE_EDIT && code == EN_CHANGE) {
        const auto parsed = pages::parseExposureTime(editText(), minMs_, maxMs_);
        // The spin follows what is typed; it does not write its buddy (no UDS_SETBUDDYINT), which would
        // rewrite the text under the user's cursor while typing.
        if (parsed.error == pages::InputError::none)
            SendMessageW(item(IDC_VALUE_SPIN), UDM_SETPOS32, 0, LPARAM(parsed.value));
        return TRUE;
    }
    return Dialog::onCommand(id, code, control);
}

INT_PTR ExposureTimeDialog::handleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    // A spin click arrives as WM_VSCROLL; its new position is written into the edit, whose
    // EN_CHANGE parses it again and finds it valid.
    if (message == WM_VSCROLL && reinterpret_cast<HWND>(lParam) == item(IDC_VALUE_SPIN)) {
        const LRESULT position = SendMessageW(item(IDC_VALUE_SPIN), UDM_GETPOS32, 0, 0);
        SetDlgItemTextW(hwnd(), IDC_VALUE_EDIT, std::to_wstring(LONG(position)).c_str());
        return TRUE;
    }
    return Dialog::handleMessage(message, wParam, lParam);
}

void ExposureTimeDialog::onOk() {
    const auto parsed = pages::parseExposureTime(editText(), minMs_, maxMs_);
    // Bad input keeps the dialog open: focus goes back to the edit and the message for that error
    // is shown.
    if (parsed.error != pages::InputError::none) {
        SetFocus(item(IDC_VALUE_EDIT));
        page_.reportError(hwnd(), pages::exposureTimeMessage(parsed.error));
        return;
    }
    // A valid time is written, the page's button and slider are refreshed, and the dialog ends
    // with 1.
    page_.writeTime(parsed.value);
    page_.refreshTime();
    end(1);
}

// --- Colour ----------------------------------------------------------------------------------------------

struct SliderBinding {
    // A camera control with the slider and label that show it; the pages keep tables of these to
    // drive loading, scrolling and defaults.
    LONG controlId;
    int slider;
    int label;
};

// The colour page: five sliders loaded from kSliders, with hue disabled when its range is
// unusable.
class CColorPropertyPage : public CMuiPropertyPage {
public:
    explicit CColorPropertyPage(IUnknown* outer) : CMuiPropertyPage(outer, IDD_COLOR_PAGE, IDS_COLOR) {}

    HRESULT OnActivate() override {
        translate();
        for (const SliderBinding& s : kSliders) loadSlider(s.controlId, s.slider, s.label);
        // Hue is enabled only when its range could be read and has room in it.
        enable(IDC_HUE, hueUsable());
        setActivated(true);
        return S_OK;
    }

    INT_PTR OnReceiveMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message == WM_HSCROLL && activated()) {
            // The first binding whose slider matches handles the scroll; any other scroll goes on
            // to the base.
            const int slider = scrolledSlider(lParam);
            for (const SliderBinding& s : kSliders) {
                if (s.slider != slider) continue;
                sliderMoved(s.controlId, s.slider, s.label);
                return TRUE;
            }
        } else if (message == WM_COMMAND && activated() && isClick(wParam)) {
            if (LOWORD(wParam) == IDC_HSB_DEFAULTS) {
                // Hue's default is skipped when the hue slider is unusable; saturation and
                // brightness are always restored.
                if (hueUsable()) restoreDefault(OSTREL_HUE, IDC_HUE, IDC_HUE_LABEL);
                restoreDefault(OSTREL_SATURATION, IDC_SATURATION, IDC_SATURATION_LABEL);
                restoreDefault(OSTREL_BRIGHTNESS, IDC_BRIGHTNESS, IDC_BRIGHTNESS_LABEL);
                return TRUE;
            }
            if (LOWORD(wParam) == IDC_CG_DEFAULTS) {
                restoreDefault(OSTREL_CONTRAST, IDC_CONTRAST, IDC_CONTRAST_LABEL);
                restoreDefault(OSTREL_GAMMA, IDC_GAMMA, IDC_GAMMA_LABEL);
                return TRUE;
            }
        }
        return CMuiPropertyPage::OnReceiveMessage(window, message, wParam, lParam);
    }

private:
    // The table's order is the order in which the sliders are loaded.
    static constexpr SliderBinding kSliders[] = {
        {OSTREL_HUE, IDC_HUE, IDC_HUE_LABEL},
        {OSTREL_SATURATION, IDC_SATURATION, IDC_SATURATION_LABEL},
        {OSTREL_BRIGHTNESS, IDC_BRIGHTNESS, IDC_BRIGHTNESS_LABEL},
        {OSTREL_CONTRAST, IDC_CONTRAST, IDC_CONTRAST_LABEL},
        {OSTREL_GAMMA, IDC_GAMMA, IDC_GAMMA_LABEL},
    };

    // The range is read on each call, so the decision follows the camera at every activation and
    // every Defaults click.
    bool hueUsable() const noexcept {
        const auto range = readRange(OSTREL_HUE);
        return pages::hueUsable(range.has_value(), range ? range->minimum : 0, range ? range->maximum : 0);
    }
};

// --- White balance -----------------------------------------------------------------------------------------

struct RadioChoice {
    // A radio button and the value written for it.
    int button;
    LONG value;
};

// The white-balance page: three mode buttons and three gain sliders that are usable only in manual
// mode.
class CWbPropertyPage : public CMuiPropertyPage {
public:
    explicit CWbPropertyPage(IUnknown* outer) : CMuiPropertyPage(outer, IDD_WB_PAGE, IDS_WHITE_BALANCE) {}

    HRESULT OnActivate() override {
        translate();
        if (const auto mode = read(OSTREL_WBMODE)) {
            // Only the button whose value matches the mode read is checked; an unknown mode leaves
            // all three unchecked.
            for (const RadioChoice& r : kModes) check(r.button, r.value == *mode);
        }
        enableGains();
        for (const SliderBinding& s : kGains) loadSlider(s.controlId, s.slider, s.label);
        SetTimer(window(), kRefreshTimer, 1000, nullptr);
        setActivated(true);
        return S_OK;
    }

    INT_PTR OnReceiveMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override {
        switch (message) {
        case WM_TIMER:
            // Outside manual mode the camera sets its gains itself, so the page polls them every
            // second.
            if (wParam == kRefreshTimer && activated() && !checked(IDC_WB_MANUAL)) {
                // The camera balances itself: its gains move, and the page follows them.
                for (const SliderBinding& s : kGains) {
                    const auto value = read(s.controlId);
                    // A gain whose label already shows it is left alone, so the thumb moves only
                    // on a real change.
                    if (!value || text(s.label) == numberLabel(*value)) continue;
                    setText(s.label, numberLabel(*value));
                    setSliderPos(s.slider, *value);
                }
            }
            return TRUE;
        case WM_HSCROLL:
            if (!activated()) break;
            for (const SliderBinding& s : kGains) {
                // scrolledSlider is asked again on each pass and gives the same slider each time.
                if (s.slider != scrolledSlider(lParam)) continue;
                sliderMoved(s.controlId, s.slider, s.label);
                return TRUE;
            }
            break;
        case WM_COMMAND:
            if (!activated() || !isClick(wParam)) break;
            for (const RadioChoice& r : kModes) {
                if (r.button != LOWORD(wParam)) continue;
                // The group is checked by hand: only the clicked button stays checked.
                for (const RadioChoice& other : kModes) check(other.button, other.button == r.button);
                write(OSTREL_WBMODE, r.value);
                enableGains();
                return TRUE;
            }
            // The three gains are restored to their defaults whatever the mode.
            if (LOWORD(wParam) == IDC_WB_DEFAULTS) {
                for (const SliderBinding& s : kGains) restoreDefault(s.controlId, s.slider, s.label);
                return TRUE;
            }
            break;
        case WM_DESTROY: KillTimer(window, kRefreshTimer); break;
        }
        return CMuiPropertyPage::OnReceiveMessage(window, message, wParam, lParam);
    }

private:
    // The value written to OSTREL_WBMODE for each mode button.
    static constexpr RadioChoice kModes[] = {{IDC_WB_GLOBAL_AUTO, 1}, {IDC_WB_MANUAL, 0}, {IDC_WB_ROI, 2}};
    static constexpr SliderBinding kGains[] = {
        {OSTREL_WBGAIN_RED, IDC_WB_RED, IDC_WB_RED_LABEL},
        {OSTREL_WBGAIN_GREEN, IDC_WB_GREEN, IDC_WB_GREEN_LABEL},
        {OSTREL_WBGAIN_BLUE, IDC_WB_BLUE, IDC_WB_BLUE_LABEL},
    };

    void enableGains() const noexcept {
        const bool manual = checked(IDC_WB_MANUAL);
        for (const SliderBinding& s : kGains) enable(s.slider, manual);
    }
};

// --- Miscellaneous -----------------------------------------------------------------------------------------

class CMiscPropertyPage : public CMuiPropertyPage {
public:
    explicit CMiscPropertyPage(IUnknown* outer) : CMuiPropertyPage(outer, IDD_MISC_PAGE, IDS_MISC) {}

    // Ranges are set before positions because a trackbar holds its position inside its range; then
    // come the radio buttons, flips and slider values.
    HRESULT OnActivate() override {
        translate();
        for (const SliderBinding& s : kSliders) {
            if (const auto range = readRange(s.controlId)) setSliderRange(s.slider, range->minimum, range->maximum);
        }
        if (const auto flicker = read(OSTREL_FLICKER)) selectRadio(kFlicker, *flicker);
        // Any nonzero value selects the gray button.
        if (const auto chrome = read(OSTREL_CHROME)) selectRadio(kChrome, *chrome ? 1 : 0);
        if (const auto vertical = read(OSTREL_VFLIP)) check(IDC_FLIP_VERTICAL, *vertical != 0);
        if (const auto horizontal = read(OSTREL_HFLIP)) check(IDC_FLIP_HORIZONTAL, *horizontal != 0);
        for (const SliderBinding& s : kSliders) {
            if (const auto value = read(s.controlId)) {
                setSliderPos(s.slider, *value);
                setText(s.label, numberLabel(*value));
            }
        }
        setActivated(true);
        return S_OK;
    }

    INT_PTR OnReceiveMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message == WM_HSCROLL && activated()) {
            for (const SliderBinding& s : kSliders) {
                if (s.slider != scrolledSlider(lParam)) continue;
                sliderMoved(s.controlId, s.slider, s.label);
                return TRUE;
            }
        } else if (message == WM_COMMAND && activated() && isClick(wParam)) {
            const int id = LOWORD(wParam);
            // The flicker group is tried first and the colour-mode group only when the button is
            // not in it.
            if (clickRadio(kFlicker, id, OSTREL_FLICKER) || clickRadio(kChrome, id, OSTREL_CHROME)) return TRUE;
            if (id == IDC_FLIP_HORIZONTAL || id == IDC_FLIP_VERTICAL) {
                // Each flip box writes its state as 1 or 0 to its own control.
                write(id == IDC_FLIP_HORIZONTAL ? OSTREL_HFLIP : OSTREL_VFLIP, checked(id) ? 1 : 0);
                return TRUE;
            }
        }
        return CMuiPropertyPage::OnReceiveMessage(window, message, wParam, lParam);
    }

private:
    static constexpr RadioChoice kFlicker[] = {{IDC_FLICKER_50, 1}, {IDC_FLICKER_60, 0}, {IDC_FLICKER_DC, 2}};
    static constexpr RadioChoice kChrome[] = {{IDC_MODE_COLOR, 0}, {IDC_MODE_GRAY, 1}};
    static constexpr SliderBinding kSliders[] = {
        {OSTREL_DENOISE, IDC_DENOISE, IDC_DENOISE_LABEL},
        {OSTREL_SHARPNESS, IDC_SHARPNESS, IDC_SHARPNESS_LABEL},
    };

    // Checks the button whose value matches and unchecks the rest of the group.
    template <size_t N>
    void selectRadio(const RadioChoice (&choices)[N], LONG value) const noexcept {
        for (const RadioChoice& r : choices) check(r.button, r.value == value);
    }

    template <size_t N>
    bool clickRadio(const RadioChoice (&choices)[N], int id, LONG controlId) const noexcept {
        for (const RadioChoice& r : choices) {
            if (r.button != id) continue;
            selectRadio(choices, r.value);
            write(controlId, r.value);
            return true;
        }
        return false;
    }
};

}  // namespace

// The class table's entry points, one per page; each returns the new page, or null with
// E_OUTOFMEMORY when construction throws.
win::ComObject* createSizePage(IUnknown* outer, HRESULT* result) {
    return createPage<CSizePropertyPage>(outer, result);
}
win::ComObject* createFormatPage(IUnknown* outer, HRESULT* result) {
    return createPage<CFormatPropertyPage>(outer, result);
}
win::ComObject* createExposurePage(IUnknown* outer, HRESULT* result) {
    return createPage<CExposurePropertyPage>(outer, result);
}
win::ComObject* createMiscPage(IUnknown* outer, HRESULT* result) {
    return createPage<CMiscPropertyPage>(outer, result);
}
win::ComObject* createColorPage(IUnknown* outer, HRESULT* result) {
    return createPage<CColorPropertyPage>(outer, result);
}
win::ComObject* createWbPage(IUnknown* outer, HRESULT* result) { return createPage<CWbPropertyPage>(outer, result); }

}  // namespace ostrel::filter
