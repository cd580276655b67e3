/*
 * Implements the capture-control pages as glue over CBasePage's helpers and the camera controls
 * reached through PageHost. Each page's refresh runs the base refresh, and only for
 * kRefreshCapture with capture running does it read ranges and values into its controls. Command
 * and slider handlers then write the user's choices back. The exposure, white-balance and status
 * pages start a one-second timer in onInitDialog to follow what the camera or the frame receiver
 * changes on its own. CreatePage maps an identifier's text to a page class, the focus pages
 * included.
 */
#include "twain/pages.h"

#include <commctrl.h>

#include "common/mui.h"
#include "twain/focus_pages.h"
#include "twain/page_ids.h"
#include "twain/small_dialogs.h"

namespace ostrel::twain {

namespace {

// This is the one timer id the timed pages use, and each onTimer ignores any other id.
constexpr UINT_PTR kTimer = 1;
constexpr UINT kTimerMs = 1000;

// Only BN_CLICKED counts as a click on buttons, check boxes and radios; every other notification
// code goes to the base page's onCommand or is refused.
bool isCommandOf(WORD code) { return code == BN_CLICKED; }

}  // namespace

// --- Exposure -------------------------------------------------------------------------------------------------

namespace {
// Each binding ties a slider and its value label to a camera control, for the base page's shared
// refresh, move and default helpers.
const SliderBinding kCompensation{IDC_COMPENSATION_SLIDER, IDC_COMPENSATION_LABEL, control::kExposureCompensation};
const SliderBinding kGain{IDC_GAIN_SLIDER, IDC_GAIN_LABEL, control::kGain};
}  // namespace

CExposurePage::CExposurePage(PageHost& host)
    : CBasePage(host, IDD_EXPOSURE,
                {IDC_AUTO_EXPOSURE, IDC_COMPENSATION_SLIDER, IDC_TIME_SLIDER, IDC_TIME_BUTTON, IDC_GAIN_SLIDER,
                 IDC_EXPOSURE_DEFAULTS}) {}

// The time button is made a value button before the base initialisation runs. The timer lets the
// time and gain displays follow automatic exposure.
BOOL CExposurePage::onInitDialog() {
    makeValueButton(IDC_TIME_BUTTON);
    SetTimer(hwnd(), kTimer, kTimerMs, nullptr);
    return CBasePage::onInitDialog();
}

void CExposurePage::refresh(int code) {
    CBasePage::refresh(code);
    if (code != kRefreshCapture || !running()) return;
    if (readRange(control::kExposureTime, time_)) {
        // The slider works in the scale's positions rather than in milliseconds, so the scale is
        // rebuilt from each time range read. If the range cannot be read, the previous scale
        // stays.
        scale_ = ExposureScale(time_.min, time_.max);
        setSliderRange(IDC_TIME_SLIDER, scale_.sliderMin(), scale_.sliderMax());
    }
    ControlRange range;
    if (readRange(control::kGain, range)) setSliderRange(kGain.slider, range.min, range.max);
    if (readRange(control::kExposureCompensation, range)) setSliderRange(kCompensation.slider, range.min, range.max);
    // A camera that cannot say counts as exposing automatically, its usual state.
    std::int32_t autoExposure = 1;
    if (!read(control::kAutoExposure, autoExposure)) autoExposure = 1;
    check(IDC_AUTO_EXPOSURE, autoExposure != 0);
    applyEnabling();
    refreshSliderValue(kCompensation);
    // Cleared so that refreshTimeDisplay shows the time even when it equals the last one shown,
    // which puts the slider on the newly built scale.
    timeShown_ = false;
    refreshTimeDisplay();
    refreshSliderValue(kGain);
}

void CExposurePage::applyEnabling() {
    // Enabling follows the check box as it stands on the page; the camera is not read again here.
    const ExposureEnabling e = exposureEnabling(checked(IDC_AUTO_EXPOSURE));
    enable(IDC_COMPENSATION_SLIDER, e.compensation);
    enable(IDC_TIME_SLIDER, e.time);
    enable(IDC_TIME_BUTTON, e.time);
    enable(IDC_GAIN_SLIDER, e.gain);
}

void CExposurePage::refreshTimeDisplay() {
    std::int32_t ms = 0;
    // A time is shown only when it is the first since a refresh or differs from the last one
    // shown, so the timer does not move the slider every second.
    if (read(control::kExposureTime, ms) && (!timeShown_ || ms != shownTime_)) showTime(ms, true);
}

void CExposurePage::showTime(std::int32_t ms, bool moveSlider) {
    if (moveSlider) setSliderPosition(IDC_TIME_SLIDER, scale_.positionOf(ms));
    setText(IDC_TIME_BUTTON, formatText(L"%dms", ms));
    shownTime_ = ms;
    timeShown_ = true;
}

BOOL CExposurePage::onCommand(WORD id, WORD code, HWND control) {
    if (!isCommandOf(code)) return FALSE;
    switch (id) {
    case IDC_AUTO_EXPOSURE:
        // The camera gets the box's new state, and the sliders are enabled or disabled at once to
        // match it.
        write(control::kAutoExposure, checked(IDC_AUTO_EXPOSURE) ? 1 : 0);
        applyEnabling();
        return TRUE;
    case IDC_TIME_BUTTON: {
        // The dialog starts at the shown time and is given refreshTimeDisplay as its callback, so
        // the button and slider can follow what it sets.
        CExposureTimeDlg dialog(host(), time_.min, time_.max, shownTime_, [this] { refreshTimeDisplay(); });
        dialog.run(GetActiveWindow());
        return TRUE;
    }
    case IDC_EXPOSURE_DEFAULTS: {
        writeDefault(kCompensation);
        ControlRange range;
        if (readRange(control::kExposureTime, range)) {
            // The default is shown before it is written. showTime records it as shown, so the next
            // timer tick sees no change and leaves the slider in place.
            showTime(range.def, true);
            write(control::kExposureTime, range.def);
        }
        writeDefault(kGain);
        return TRUE;
    }
    default:
        return CBasePage::onCommand(id, code, control);
    }
}

void CExposurePage::onSlider(HWND slider, int) {
    switch (GetDlgCtrlID(slider)) {
    case IDC_COMPENSATION_SLIDER: sliderMoved(kCompensation); break;
    case IDC_GAIN_SLIDER: sliderMoved(kGain); break;
    case IDC_TIME_SLIDER: {
        const std::int32_t ms = scale_.timeAt(sliderPosition(IDC_TIME_SLIDER));
        write(control::kExposureTime, ms);
        // The slider stays where the user put it; the button tells the time that position gives.
        showTime(ms, false);
        break;
    }
    default: break;
    }
}

void CExposurePage::onTimer(UINT_PTR id) {
    // Under manual exposure the user's values stand, so the timer leaves the displays alone.
    if (id != kTimer || !running() || !checked(IDC_AUTO_EXPOSURE)) return;
    // Under automatic exposure the camera moves time and gain itself.
    refreshTimeDisplay();
    std::int32_t gain = 0;
    // The gain label is redrawn only when its text differs from the value just read; for example,
    // a label showing "12" with gain 12 read back is left as it is.
    if (read(control::kGain, gain) && formatText(L"%d", gain) != text(kGain.label)) showSliderValue(kGain, gain);
}

// --- White balance ----------------------------------------------------------------------------------------------

namespace {
// The camera's white-balance mode values are 1 for global, 0 for manual and 2 for the region; the
// page treats only 0 as manual.
const std::vector<RadioBinding> kWbModes{{IDC_WB_GLOBAL, 1}, {IDC_WB_MANUAL, 0}, {IDC_WB_ROI, 2}};
const std::array<SliderBinding, 3> kWbGains{{{IDC_WB_RED_SLIDER, IDC_WB_RED_LABEL, control::kRedGain},
                                             {IDC_WB_GREEN_SLIDER, IDC_WB_GREEN_LABEL, control::kGreenGain},
                                             {IDC_WB_BLUE_SLIDER, IDC_WB_BLUE_LABEL, control::kBlueGain}}};
}  // namespace

CWbPage::CWbPage(PageHost& host)
    : CBasePage(host, IDD_WB,
                {IDC_WB_GLOBAL, IDC_WB_MANUAL, IDC_WB_ROI, IDC_WB_RED_SLIDER, IDC_WB_GREEN_SLIDER,
                 IDC_WB_BLUE_SLIDER, IDC_WB_DEFAULTS}) {}

BOOL CWbPage::onInitDialog() {
    SetTimer(hwnd(), kTimer, kTimerMs, nullptr);
    return CBasePage::onInitDialog();
}

void CWbPage::enableGains(bool on) {
    // The gain sliders are editable only in manual mode and only while capture runs.
    for (const SliderBinding& gain : kWbGains) enable(gain.slider, on && running());
}

void CWbPage::refresh(int code) {
    CBasePage::refresh(code);
    if (code != kRefreshCapture || !running()) return;
    ControlRange range;
    for (const SliderBinding& gain : kWbGains)
        if (readRange(gain.control, range)) setSliderRange(gain.slider, range.min, range.max);
    std::int32_t mode = -1;
    // mode stays -1 when it cannot be read, so enableGains gets false and the gains stay disabled.
    if (read(control::kWbMode, mode)) showRadio(kWbModes, mode);
    enableGains(mode == 0);
    for (const SliderBinding& gain : kWbGains) refreshSliderValue(gain);
}

BOOL CWbPage::onCommand(WORD id, WORD code, HWND control) {
    if (!isCommandOf(code)) return FALSE;
    for (const RadioBinding& radio : kWbModes) {
        if (radio.button != id) continue;
        write(control::kWbMode, radio.value);
        enableGains(radio.value == 0);
        if (radio.value == 2) {
            // The camera takes up the region only when its height is written again.
            std::int32_t height = 0;
            if (read(control::kRegionHeight, height)) write(control::kRegionHeight, height);
        }
        return TRUE;
    }
    if (id == IDC_WB_DEFAULTS) {
        for (const SliderBinding& gain : kWbGains) writeDefault(gain);
        return TRUE;
    }
    return CBasePage::onCommand(id, code, control);
}

void CWbPage::onSlider(HWND slider, int) {
    for (const SliderBinding& gain : kWbGains)
        if (GetDlgCtrlID(slider) == gain.slider) sliderMoved(gain);
}

// The test uses the manual radio button on the page, not a camera read, so the sliders stop
// following as soon as manual is clicked.
void CWbPage::onTimer(UINT_PTR id) {
    // Outside manual mode the camera balances itself: show what it chose.
    if (id != kTimer || !running() || checked(IDC_WB_MANUAL)) return;
    for (const SliderBinding& gain : kWbGains) refreshSliderValue(gain);
}

// --- Colour ------------------------------------------------------------------------------------------------------

namespace {
const SliderBinding kHue{IDC_HUE_SLIDER, IDC_HUE_LABEL, control::kHue};
const std::array<SliderBinding, 4> kColorSliders{{{IDC_SATURATION_SLIDER, IDC_SATURATION_LABEL, control::kSaturation},
                                                  {IDC_BRIGHTNESS_SLIDER, IDC_BRIGHTNESS_LABEL, control::kBrightness},
                                                  {IDC_CONTRAST_SLIDER, IDC_CONTRAST_LABEL, control::kContrast},
                                                  {IDC_GAMMA_SLIDER, IDC_GAMMA_LABEL, control::kGamma}}};
}  // namespace

CColorPage::CColorPage(PageHost& host)
    : CBasePage(host, IDD_COLOR,
                {IDC_HUE_SLIDER, IDC_SATURATION_SLIDER, IDC_BRIGHTNESS_SLIDER, IDC_CONTRAST_SLIDER, IDC_GAMMA_SLIDER,
                 IDC_COLOR_DEFAULTS}) {}

void CColorPage::refresh(int code) {
    CBasePage::refresh(code);
    if (code != kRefreshCapture || !running()) return;
    // Cameras without a hue answer its range with nothing usable: the slider stays off.
    ControlRange hue;
    hueValid_ = readRange(kHue.control, hue) && hue.min < hue.max;
    enable(kHue.slider, hueValid_);
    if (hueValid_) {
        setSliderRange(kHue.slider, hue.min, hue.max);
        refreshSliderValue(kHue);
    }
    for (const SliderBinding& slider : kColorSliders) refreshSlider(slider);
}

BOOL CColorPage::onCommand(WORD id, WORD code, HWND control) {
    if (id != IDC_COLOR_DEFAULTS || !isCommandOf(code)) return CBasePage::onCommand(id, code, control);
    // Hue's default is written only when the last refresh found a usable range, matching the
    // slider's enabled state.
    if (hueValid_) writeDefault(kHue);
    for (const SliderBinding& slider : kColorSliders) writeDefault(slider);
    return TRUE;
}

void CColorPage::onSlider(HWND slider, int) {
    const int id = GetDlgCtrlID(slider);
    if (id == kHue.slider) sliderMoved(kHue);
    for (const SliderBinding& binding : kColorSliders)
        if (id == binding.slider) sliderMoved(binding);
}

// --- Mode, flip, anti-flicker ----------------------------------------------------------------------------------------

namespace {
const std::vector<RadioBinding> kModes{{IDC_MODE_COLOR, 0}, {IDC_MODE_GRAY, 1}};
// The camera's power-frequency values are 1 for 50 Hz, 0 for 60 Hz and 2 for DC.
const std::vector<RadioBinding> kFrequencies{{IDC_HZ_50, 1}, {IDC_HZ_60, 0}, {IDC_HZ_DC, 2}};

// Writes the value of the clicked radio button of a group; false when the button is not in it.
bool writeRadio(const std::vector<RadioBinding>& group, WORD id, std::uint32_t control, PageHost& host) {
    for (const RadioBinding& radio : group) {
        if (radio.button != id) continue;
        // The click counts as handled whatever ControlPut returns.
        host.ControlPut(control, radio.value);
        return true;
    }
    return false;
}
}  // namespace

CModePage::CModePage(PageHost& host) : CBasePage(host, IDD_MODE, {IDC_MODE_COLOR, IDC_MODE_GRAY}) {}

void CModePage::refresh(int code) {
    CBasePage::refresh(code);
    if (code == kRefreshCapture && running()) refreshRadio(kModes, control::kMonochrome);
}

BOOL CModePage::onCommand(WORD id, WORD code, HWND control) {
    if (isCommandOf(code) && writeRadio(kModes, id, control::kMonochrome, host())) return TRUE;
    return CBasePage::onCommand(id, code, control);
}

CFlipPage::CFlipPage(PageHost& host) : CBasePage(host, IDD_FLIP, {IDC_FLIP_HORIZONTAL, IDC_FLIP_VERTICAL}) {}

void CFlipPage::refresh(int code) {
    CBasePage::refresh(code);
    if (code != kRefreshCapture || !running()) return;
    std::int32_t value = 0;
    if (read(control::kFlipHorizontal, value)) check(IDC_FLIP_HORIZONTAL, value != 0);
    if (read(control::kFlipVertical, value)) check(IDC_FLIP_VERTICAL, value != 0);
}

BOOL CFlipPage::onCommand(WORD id, WORD code, HWND control) {
    // The device sets the exposure region up again after a flip and repaints the preview.
    if (isCommandOf(code) && id == IDC_FLIP_HORIZONTAL) write(control::kFlipHorizontal, checked(id) ? 1 : 0);
    else if (isCommandOf(code) && id == IDC_FLIP_VERTICAL) write(control::kFlipVertical, checked(id) ? 1 : 0);
    else return CBasePage::onCommand(id, code, control);
    return TRUE;
}

CHzPage::CHzPage(PageHost& host) : CBasePage(host, IDD_HZ, {IDC_HZ_50, IDC_HZ_60, IDC_HZ_DC}) {}

void CHzPage::refresh(int code) {
    CBasePage::refresh(code);
    if (code != kRefreshCapture || !running()) return;
    // When refreshRadio reports false, the DC button is checked.
    if (!refreshRadio(kFrequencies, control::kPowerFrequency)) showRadio(kFrequencies, 2);
}

BOOL CHzPage::onCommand(WORD id, WORD code, HWND control) {
    if (isCommandOf(code) && writeRadio(kFrequencies, id, control::kPowerFrequency, host())) return TRUE;
    return CBasePage::onCommand(id, code, control);
}

// --- Bit rate ----------------------------------------------------------------------------------------------------------

namespace {
const SliderBinding kBitRate{IDC_BPS_SLIDER, IDC_BPS_VALUE_LABEL, control::kBitRate};
}

CBpsPage::CBpsPage(PageHost& host) : CBasePage(host, IDD_BPS, {IDC_BPS_SLIDER, IDC_BPS_DEFAULTS}) {}

void CBpsPage::refresh(int code) {
    CBasePage::refresh(code);
    if (code != kRefreshCapture || !running()) return;
    ControlRange range;
    if (readRange(kBitRate.control, range)) {
        setSliderRange(kBitRate.slider, range.min, range.max);
        // The labels at the slider's ends show the raw range read from the camera.
        setText(IDC_BPS_MIN_LABEL, formatText(L"%d", range.min));
        setText(IDC_BPS_MAX_LABEL, formatText(L"%d", range.max));
    }
    refreshSliderValue(kBitRate);
}

BOOL CBpsPage::onCommand(WORD id, WORD code, HWND control) {
    if (id != IDC_BPS_DEFAULTS || !isCommandOf(code)) return CBasePage::onCommand(id, code, control);
    writeDefault(kBitRate);
    return TRUE;
}

void CBpsPage::onSlider(HWND slider, int) {
    if (GetDlgCtrlID(slider) == kBitRate.slider) sliderMoved(kBitRate);
}

// --- Codec -----------------------------------------------------------------------------------------------------------------

CCodecPage::CCodecPage(PageHost& host) : CBasePage(host, IDD_CODEC, {IDC_CODEC_LIST, IDC_CODEC_DEFAULT}) {}

void CCodecPage::refresh(int code) {
    CBasePage::refresh(code);
    if (code != kRefreshCapture || !running()) return;
    const HWND list = item(IDC_CODEC_LIST);
    // The list is emptied on every capture refresh and filled again, so entries never pile up.
    SendMessageW(list, LB_RESETCONTENT, 0, 0);
    ControlRange codecs;
    // An unreadable range or a negative maximum means the camera has no codec list. hasList_ then
    // stops index writes from both the list and the default button.
    hasList_ = readRange(control::kCodecIndex, codecs) && codecs.max >= 0;
    if (!hasList_) {
        // First-generation cameras stream MJPEG only.
        SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(L"MJPG"));
        SendMessageW(list, LB_SETCURSEL, 0, 0);
        return;
    }
    // The codec list is at most 256 long: the code's index is the identifier's lowest byte.
    for (std::int32_t i = 0; i <= codecs.max && i < 256; ++i) {
        std::int32_t fourCc = 0;
        // Codec codes sit at consecutive control ids from kCodecCode. With codecs.max 2, ids
        // kCodecCode+0 to +2 are read, giving three entries. The first failed read ends the list
        // early.
        if (!read(control::kCodecCode + static_cast<std::uint32_t>(i), fourCc)) break;
        SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(codecText(static_cast<std::uint32_t>(fourCc)).c_str()));
    }
    std::int32_t current = 0;
    // The list was filled from index 0 upward, so the camera's codec index selects its entry
    // directly.
    if (read(control::kCodecIndex, current)) SendMessageW(list, LB_SETCURSEL, static_cast<WPARAM>(current), 0);
}

BOOL CCodecPage::onCommand(WORD id, WORD code, HWND control) {
    if (id == IDC_CODEC_LIST && code == LBN_SELCHANGE) {
        // LB_GETCURSEL gives -1 when nothing is selected, which the index >= 0 test refuses.
        const auto index = static_cast<std::int32_t>(SendMessageW(control, LB_GETCURSEL, 0, 0));
        // The device stores the choice and restarts capture in it.
        if (index >= 0 && hasList_) write(control::kCodecIndex, index);
        return TRUE;
    }
    if (id == IDC_CODEC_DEFAULT && isCommandOf(code)) {
        // Default selects the first entry in either case; it writes index 0 only when the camera
        // has a codec list.
        SendDlgItemMessageW(hwnd(), IDC_CODEC_LIST, LB_SETCURSEL, 0, 0);
        if (hasList_) write(control::kCodecIndex, 0);
        return TRUE;
    }
    return CBasePage::onCommand(id, code, control);
}

// --- Misc ----------------------------------------------------------------------------------------------------------------------

namespace {
const std::array<SliderBinding, 2> kMiscSliders{{{IDC_DENOISE_SLIDER, IDC_DENOISE_LABEL, control::kDenoise},
                                                 {IDC_SHARPNESS_SLIDER, IDC_SHARPNESS_LABEL, control::kSharpness}}};
}

CMiscPage::CMiscPage(PageHost& host) : CBasePage(host, IDD_MISC, {IDC_DENOISE_SLIDER, IDC_SHARPNESS_SLIDER}) {}

void CMiscPage::refresh(int code) {
    CBasePage::refresh(code);
    if (code != kRefreshCapture || !running()) return;
    for (const SliderBinding& slider : kMiscSliders) refreshSlider(slider);
}

BOOL CMiscPage::onCommand(WORD id, WORD code, HWND control) {
    if (!isCommandOf(code)) return CBasePage::onCommand(id, code, control);
    if (id == IDC_MISC_BGR) {
        // The channel order is a setting kept by the host rather than a camera control, so it goes
        // to the host and not through write().
        host().setBgrOrder(checked(id));
        return TRUE;
    }
    if (id == IDC_MISC_NEGATIVE) {
        // The device's own flag: every following frame is inverted.
        write(control::kNegative, checked(id) ? 1 : 0);
        return TRUE;
    }
    return CBasePage::onCommand(id, code, control);
}

void CMiscPage::onSlider(HWND slider, int) {
    for (const SliderBinding& binding : kMiscSliders)
        if (GetDlgCtrlID(slider) == binding.slider) sliderMoved(binding);
}

// --- Status ------------------------------------------------------------------------------------------------------------------------

CStatusPage::CStatusPage(PageHost& host) : CBasePage(host, IDD_STATUS, {}) {}

BOOL CStatusPage::onInitDialog() {
    SetTimer(hwnd(), kTimer, kTimerMs, nullptr);
    return CBasePage::onInitDialog();
}

void CStatusPage::refresh(int code) {
    CBasePage::refresh(code);
    if (code != kRefreshCapture) return;
    // The labels are blanked on a capture refresh; the timer refills the total and the rate, but
    // not the third label.
    for (int id : {IDC_STATUS_TOTAL, IDC_STATUS_RATE, IDC_STATUS_THIRD}) setText(id, L"");
}

void CStatusPage::onTimer(UINT_PTR id) {
    if (id != kTimer || !running()) return;
    const win::CFrameCount::Snapshot stats = host().frameStatistics();
    std::vector<RingEntry> ring;
    ring.reserve(stats.count);
    // The snapshot's entries are copied as pairs of time and counter1, in the order the snapshot
    // holds them, which frameRate takes as oldest first.
    for (std::size_t i = 0; i < stats.count; ++i) ring.push_back({stats.entries[i].timeMs, stats.entries[i].counter1});
    // The tick count is cut to 32 bits like the ring's times; unsigned subtraction keeps
    // differences right across a wrap. For example, an entry 1600 ms old at total 100 with 148 now
    // gives 48 frames, plus one because 4800 < 48000. The rate is then 49 × 1000 / 1600 = 30.6.
    const RateFigures figures = frameRate(ring.data(), ring.size(), stats.counter1, stats.firstFrameMs, static_cast<std::uint32_t>(GetTickCount64()));
    setText(IDC_STATUS_TOTAL, std::wstring(win::MuiLookup(L"Total Frames", 0)) + formatText(L": %u", stats.counter1));
    setText(IDC_STATUS_RATE, std::wstring(win::MuiLookup(L"Frame Rate", 0)) + formatText(L": %.1f", figures.rate()));
}

}  // namespace ostrel::twain

namespace ostrel::twain {

std::unique_ptr<CBasePage> CreatePage(const wchar_t* identifier, PageHost& host) {
    // A null identifier becomes empty text and so matches nothing. The match here is by text,
    // unlike the page table's pointer comparison.
    const std::wstring id = identifier ? identifier : L"";
    if (id == L"IDD_EXPOSURE") return std::make_unique<CExposurePage>(host);
    if (id == L"IDD_AFDM") return std::make_unique<CAfdmPage>(host);
    if (id == L"IDD_AF") return std::make_unique<CAfPage>(host);
    if (id == L"IDD_WB") return std::make_unique<CWbPage>(host);
    if (id == L"IDD_COLOR") return std::make_unique<CColorPage>(host);
    if (id == L"IDD_MODE") return std::make_unique<CModePage>(host);
    if (id == L"IDD_FLIP") return std::make_unique<CFlipPage>(host);
    if (id == L"IDD_HZ") return std::make_unique<CHzPage>(host);
    if (id == L"IDD_BPS") return std::make_unique<CBpsPage>(host);
    if (id == L"IDD_CODEC") return std::make_unique<CCodecPage>(host);
    if (id == L"IDD_MISC") return std::make_unique<CMiscPage>(host);
    if (id == L"IDD_STATUS") return std::make_unique<CStatusPage>(host);
    // Identifiers not listed above, IDD_CAMERA among them, give null, and makeTablePage makes a
    // placeholder for them.
    return nullptr;
}

}  // namespace ostrel::twain
