// The control pages of the task pane, each on CBasePage: what a page shows and which camera controls it
// writes is in its .cpp next to its class.
#pragma once

#include <array>

#include "twain/base_page.h"
#include "twain/page_rules.h"

namespace ostrel::twain {

// Camera controls the pages address (identifiers of the family's control table).
namespace control {
// Identifiers into the family's control table as the pages use them. The values are sparse (2 to
// 133), so they work as keys, not as indexes into a dense array.
inline constexpr std::uint32_t kFlipHorizontal = 2;
inline constexpr std::uint32_t kFlipVertical = 3;
inline constexpr std::uint32_t kExposureCompensation = 4;
inline constexpr std::uint32_t kDenoise = 5;
inline constexpr std::uint32_t kRegionHeight = 10;
inline constexpr std::uint32_t kWbMode = 16;
inline constexpr std::uint32_t kExposureTime = 17;
inline constexpr std::uint32_t kAutoExposure = 19;
inline constexpr std::uint32_t kSharpness = 22;
inline constexpr std::uint32_t kSaturation = 23;
inline constexpr std::uint32_t kGamma = 24;
inline constexpr std::uint32_t kContrast = 25;
inline constexpr std::uint32_t kBrightness = 26;
inline constexpr std::uint32_t kPowerFrequency = 27;
inline constexpr std::uint32_t kRedGain = 28;
inline constexpr std::uint32_t kGreenGain = 29;
inline constexpr std::uint32_t kBlueGain = 30;
inline constexpr std::uint32_t kHue = 31;
inline constexpr std::uint32_t kMonochrome = 32;
inline constexpr std::uint32_t kFocusPosition = 33;
inline constexpr std::uint32_t kFocusMode = 34;
inline constexpr std::uint32_t kLensRange = 37;
inline constexpr std::uint32_t kBitRate = 50;
inline constexpr std::uint32_t kZoom = 52;
inline constexpr std::uint32_t kGain = 132;
inline constexpr std::uint32_t kNegative = 133;
// The two codec identifiers each occupy a single high bit (bit 24 and bit 25), outside the range
// of the small identifiers above, so they cannot equal any of them.
inline constexpr std::uint32_t kCodecIndex = 0x01000000;
inline constexpr std::uint32_t kCodecCode = 0x02000000;
}  // namespace control

// CExposurePage, CWbPage and CStatusPage are the pages that override onTimer. This one also keeps
// state between messages: the exposure time's range, its scale, and what is currently on screen.
class CExposurePage : public CBasePage {
public:
    explicit CExposurePage(PageHost& host);
    // Each page overrides CBasePage's refresh(int code) and acts on the code itself.
    void refresh(int code) override;
    // Reads the exposure time and shows it when it differs from what is shown.
    void refreshTimeDisplay();

protected:
    BOOL onInitDialog() override;
    BOOL onCommand(WORD id, WORD code, HWND control) override;
    void onSlider(HWND slider, int code) override;
    void onTimer(UINT_PTR id) override;

private:
    void applyEnabling();
    void showTime(std::int32_t ms, bool moveSlider);

    ControlRange time_;
    // Constructed as {0, 0}; it pairs with time_ for the exposure-time slider.
    ExposureScale scale_{0, 0};
    // The last value shown and whether any value has been shown yet. With the flag, a first
    // reading of 0 is not mistaken for the value already on screen, so refreshTimeDisplay still
    // displays it.
    std::int32_t shownTime_ = 0;
    bool timeShown_ = false;
};

// Like CExposurePage and CStatusPage, this page also overrides onInitDialog and onTimer, alongside
// the command and slider handlers.
class CWbPage : public CBasePage {
public:
    explicit CWbPage(PageHost& host);
    void refresh(int code) override;

protected:
    BOOL onInitDialog() override;
    BOOL onCommand(WORD id, WORD code, HWND control) override;
    void onSlider(HWND slider, int code) override;
    void onTimer(UINT_PTR id) override;

private:
    void enableGains(bool on);
};

// CColorPage, CBpsPage and CMiscPage override the same three hooks: refresh, onCommand and
// onSlider.
class CColorPage : public CBasePage {
public:
    explicit CColorPage(PageHost& host);
    void refresh(int code) override;

protected:
    BOOL onCommand(WORD id, WORD code, HWND control) override;
    void onSlider(HWND slider, int code) override;

private:
    bool hueValid_ = false;
};

// CModePage, CFlipPage and CHzPage override only refresh and onCommand, with no slider handler of
// their own.
class CModePage : public CBasePage {
public:
    explicit CModePage(PageHost& host);
    void refresh(int code) override;

protected:
    BOOL onCommand(WORD id, WORD code, HWND control) override;
};

class CFlipPage : public CBasePage {
public:
    explicit CFlipPage(PageHost& host);
    void refresh(int code) override;

protected:
    BOOL onCommand(WORD id, WORD code, HWND control) override;
};

class CHzPage : public CBasePage {
public:
    explicit CHzPage(PageHost& host);
    void refresh(int code) override;

protected:
    BOOL onCommand(WORD id, WORD code, HWND control) override;
};

class CBpsPage : public CBasePage {
public:
    explicit CBpsPage(PageHost& host);
    void refresh(int code) override;

protected:
    BOOL onCommand(WORD id, WORD code, HWND control) override;
    void onSlider(HWND slider, int code) override;
};

class CCodecPage : public CBasePage {
public:
    explicit CCodecPage(PageHost& host);
    void refresh(int code) override;

protected:
    BOOL onCommand(WORD id, WORD code, HWND control) override;

private:
    bool hasList_ = false;
};

class CMiscPage : public CBasePage {
public:
    explicit CMiscPage(PageHost& host);
    void refresh(int code) override;

protected:
    BOOL onCommand(WORD id, WORD code, HWND control) override;
    void onSlider(HWND slider, int code) override;
};

// This page has no onCommand or onSlider override; beyond refresh it only sets up in onInitDialog
// and works from onTimer.
class CStatusPage : public CBasePage {
public:
    explicit CStatusPage(PageHost& host);
    void refresh(int code) override;

protected:
    BOOL onInitDialog() override;
    void onTimer(UINT_PTR id) override;
};

}  // namespace ostrel::twain
