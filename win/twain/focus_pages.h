// The two focus pages: CAfPage for cameras with a motorised focus, CAfdmPage for those with zoom and
// focus. Both show the focus position on a vertical slider whose top is the far end, step it with "+"
// and "-" (repeating while held), follow the camera's own focusing with a timer while it focuses
// automatically, and switch the camera's focus mode.
#pragma once

#include "twain/base_page.h"
#include "twain/page_rules.h"

namespace ostrel::twain {

class CFocusPageBase : public CBasePage {
public:
    // The window goes while the repeat buttons' table still exists: their procedures are put back then.
    ~CFocusPageBase() override { destroy(); }
    bool tracking() const { return tracking_; }

protected:
    CFocusPageBase(PageHost& host, int templateId, std::vector<int> controls);
    BOOL onInitDialog() override;
    void onTimer(UINT_PTR id) override;
    // One tick of the tracking timer, with the camera focusing on its own.
    virtual void onTrackingTick() = 0;
    // "+" and "-" held down: their command again.
    void makeRepeatButton(int id);

    // The focus position on the inverted slider.
    void setFocusSliderRange();
    std::int32_t focusSliderValue() const;
    void setFocusSliderValue(std::int32_t position);
    // Reads the camera's focus position; when it differs from the slider, shows it (true).
    bool followFocus();
    virtual void showFocus(std::int32_t position) = 0;
    void restartTrackingTimer();
    void stopTrackingTimer();

    ControlRange focus_;  // control 33's range
    bool tracking_ = false;

private:
    static LRESULT CALLBACK repeatButtonProc(HWND button, UINT message, WPARAM wParam, LPARAM lParam);
    void stopRepeat();

    bool firstTick_ = true;
    HWND repeating_ = nullptr;
    bool repeatedOnce_ = false;
    std::vector<std::pair<HWND, WNDPROC>> repeatButtons_;
};

class CAfPage : public CFocusPageBase {
public:
    explicit CAfPage(PageHost& host);
    void refresh(int code) override;

protected:
    BOOL onInitDialog() override;
    BOOL onCommand(WORD id, WORD code, HWND control) override;
    void onSlider(HWND slider, int code) override;
    void onTrackingTick() override;
    void showFocus(std::int32_t position) override;

private:
    void enableManual(bool on);
    void moveTo(std::int32_t position);
    FocusRanges ranges() const { return {lowerUm_, upperUm_, focus_.min, focus_.max}; }

    std::int32_t lowerUm_ = 0, upperUm_ = 0;
};

class CAfdmPage : public CFocusPageBase {
public:
    explicit CAfdmPage(PageHost& host);
    void refresh(int code) override;
    bool resetting() const { return resetting_; }

protected:
    BOOL onInitDialog() override;
    BOOL onCommand(WORD id, WORD code, HWND control) override;
    void onSlider(HWND slider, int code) override;
    void onTrackingTick() override;
    void showFocus(std::int32_t position) override;

private:
    void enableManual(bool on);
    void enterAutomatic();
    void enterManual();
    void moveFocusTo(std::int32_t position);
    void zoomTo(std::int32_t zoom);
    void showZoom(std::int32_t zoom);
    std::int32_t zoomSliderValue() const;

    ControlRange zoom_;  // register 52's range
    std::int32_t shownZoom_ = 0;
    bool resetting_ = false;
};

}  // namespace ostrel::twain
