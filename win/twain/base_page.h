// CBasePage: the family of control pages in the acquisition window's task pane. Each page is a modeless
// child dialog that shows and changes a group of camera settings through the device's control
// operations; the window tells it when the camera was started or stopped (refresh code 2), the zoom
// changed (3) or the first frame arrived (4) with message 0x8064.
//
// A page is made by its class (makePage<CExposurePage>, or CreatePage by identifier), created as a
// child of the task pane with create(), and destroyed with its window. What a page does not handle of
// its own (sliders, radio groups, value buttons that look like text until the pointer is over them) is
// here. Adding a page: derive, pass the host, the dialog resource and the ids of the controls that work
// only while capture runs, and override refresh() and the handlers as needed.
// Threads: the window thread.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/window.h"
#include "twain/page_host.h"

namespace ostrel::twain {

inline constexpr UINT kPageRefreshMessage = 0x8064;
inline constexpr UINT kPageToggledMessage = 0x8068;
enum RefreshCode : int {
    kRefreshCapture = 2,     // a camera was (re)opened or capture stopped: enable, read ranges and values
    kRefreshZoom = 3,        // the preview's zoom changed
    kRefreshFirstFrame = 4,  // the first frame of a (re)started camera arrived
};

// A camera control's range as the control operations give it.
struct ControlRange {
    std::int32_t min = 0, max = 0, def = 0;
};

// A slider with its value label, bound to one camera control.
struct SliderBinding {
    int slider;
    int label;  // 0: none
    std::uint32_t control;
};

// One radio button of a group that writes one value to one control.
struct RadioBinding {
    int button;
    std::int32_t value;
};

class CBasePage : public win::Dialog {
public:
    CBasePage(PageHost& host, int dialogId, std::vector<int> captureControls = {});
    ~CBasePage() override;

    // Creates the page's dialog from `instance` (the module that carries its template: pageModule())
    // as a child of `parent`, hidden until the task pane shows it; null on failure.
    virtual HWND create(HINSTANCE instance, HWND parent);
    int dialogId() const { return dialogId_; }
    // The page's height in pixels, as the task pane lays it out.
    int height() const;

    // Refresh with a code of kRefresh…; pages ignore the codes they do not use. The base handles code
    // 2: the capture controls are enabled exactly while capture runs.
    virtual void refresh(int code);

protected:
    BOOL onInitDialog() override;
    INT_PTR handleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
    // Enter and Escape in a page's field must not end the page, which is no modal dialog.
    void onOk() override {}
    void onCancel() override {}
    // A slider moved (a horizontal one on every notification but the closing one, a vertical one when
    // released); `code` is the trackbar notification.
    virtual void onSlider(HWND /*slider*/, int /*code*/) {}
    virtual void onTimer(UINT_PTR /*id*/) {}

    PageHost& host() { return host_; }
    PageHost& host_;
    bool running() const { return host_.captureRuns(); }
    // The capture-dependent controls enabled exactly while capture runs.
    void enableCaptureControls();
    void enable(int id, bool on) { EnableWindow(item(id), on ? TRUE : FALSE); }
    bool checked(int id) const { return IsDlgButtonChecked(hwnd(), id) == BST_CHECKED; }
    void check(int id, bool on) { CheckDlgButton(hwnd(), id, on ? BST_CHECKED : BST_UNCHECKED); }
    void setText(int id, const std::wstring& text) { SetDlgItemTextW(hwnd(), id, text.c_str()); }
    std::wstring text(int id) const;

    // Reads a control's range; false leaves `range` as it was.
    bool readRange(std::uint32_t control, ControlRange& range);
    bool read(std::uint32_t control, std::int32_t& value);
    // Writes with the failure dropped: the camera's answer shows at the next refresh.
    void write(std::uint32_t control, std::int32_t value) { host_.ControlPut(control, value); }

    // Sliders: the range (when readable), then the value (when readable) on slider and label.
    void setSliderRange(int slider, std::int32_t min, std::int32_t max);
    void setSliderPosition(int slider, std::int32_t position);
    std::int32_t sliderPosition(int slider) const;
    void showSliderValue(const SliderBinding& binding, std::int32_t value);
    void refreshSlider(const SliderBinding& binding);
    void refreshSliderValue(const SliderBinding& binding);
    // A user's move: the label shows the position and the control gets it.
    void sliderMoved(const SliderBinding& binding);
    // "Defaults": the control's default on slider and label, and written.
    void writeDefault(const SliderBinding& binding);

    // Radio groups: the button whose value the control holds is checked (none when the read fails).
    void showRadio(const std::vector<RadioBinding>& group, std::int32_t value);
    bool refreshRadio(const std::vector<RadioBinding>& group, std::uint32_t control);

    // Value buttons: owner-drawn buttons showing a value like a static text, a push button under the
    // pointer. Call once per button after creation.
    void makeValueButton(int id);

private:
    static LRESULT CALLBACK valueButtonProc(HWND button, UINT message, WPARAM wParam, LPARAM lParam);
    void drawValueButton(const DRAWITEMSTRUCT& draw);

    const int dialogId_;
    const std::vector<int> captureControls_;
    struct ValueButton {
        WNDPROC previous = nullptr;
        bool hover = false;
    };
    std::map<HWND, ValueButton> valueButtons_;
};

template <typename Page>
std::unique_ptr<CBasePage> makePage(PageHost& host) {
    return std::make_unique<Page>(host);
}

// The twelve pages this file family makes, by their task-pane identifier ("IDD_EXPOSURE", …); null for
// an identifier that is not one of them (the Camera page is the window's own).
std::unique_ptr<CBasePage> CreatePage(const wchar_t* identifier, PageHost& host);

}  // namespace ostrel::twain

// The window's side of the task pane names them here.
namespace ostrel::win::twain {
using ostrel::twain::CBasePage;
using ostrel::twain::kPageRefreshMessage;
using ostrel::twain::kPageToggledMessage;
using ostrel::twain::kRefreshCapture;
using ostrel::twain::kRefreshFirstFrame;
using ostrel::twain::kRefreshZoom;
using ostrel::twain::makePage;
using ostrel::twain::PageHost;
using ostrel::twain::RefreshCode;
}  // namespace ostrel::win::twain
