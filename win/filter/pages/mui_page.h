// CMuiPropertyPage: the base of the filter's property pages. It adds to the base layer's page the
// property frame's language (taken from the page site's locale), the translation of the page's texts,
// the filter's IOstrel, the "activated" gate for control events, and the small helpers every page uses
// to tie sliders, labels and buttons to control identifiers.
// Threads: the property frame's window thread, timers included.
#pragma once

#include <windows.h>

#include <optional>
#include <string>

#include "base/com_ptr.h"
#include "base/property_page.h"
#include "common/mui.h"
#include "filter/iostrel.h"
#include "filter/pages/page_rules.h"

namespace ostrel::filter {

namespace pages = win::pages;

struct ControlRange {
    LONG minimum = 0;
    LONG maximum = 0;
    LONG defaultValue = 0;
};

class CMuiPropertyPage : public win::PropertyPage, public win::CMuiLangID {
public:
    // titleId: the page's title in the module's string table.
    CMuiPropertyPage(IUnknown* outer, int templateId, int titleId);

    HRESULT STDMETHODCALLTYPE SetPageSite(IPropertyPageSite* site) override;
    HRESULT STDMETHODCALLTYPE GetPageInfo(PROPPAGEINFO* info) override;
    // A page whose object has no IOstrel makes no window: a frame that shows it anyway after
    // SetObjects failed (Wine's does) gets an empty tab rather than controls that reach nothing.
    HRESULT STDMETHODCALLTYPE Activate(HWND parent, LPCRECT rect, BOOL modal) override;

    HRESULT OnConnect(IUnknown* object) override;
    HRESULT OnDisconnect() override;
    HRESULT OnDeactivate() override;
    HRESULT OnApplyChanges() override;

protected:
    IOstrel* camera() const noexcept { return camera_.get(); }
    bool activated() const noexcept { return activated_; }
    void setActivated(bool on) noexcept { activated_ = on; }

    // The page's texts in the frame's language (the first language asked for in the process wins).
    void translate() noexcept;
    const wchar_t* tr(const wchar_t* english) const noexcept { return win::MuiLookup(english, langId()); }
    // A message box in the page's language, caption "Error", as the pages report bad input.
    void showError(HWND owner, const wchar_t* message) const noexcept;

    // Camera access; a failure gives nothing and the caller leaves its control as it is.
    std::optional<LONG> read(LONG id) const noexcept;
    std::optional<ControlRange> readRange(LONG id) const noexcept;
    HRESULT write(LONG id, LONG value) const noexcept;

    HWND item(int id) const noexcept { return GetDlgItem(window(), id); }
    void enable(int id, bool on) const noexcept { EnableWindow(item(id), on); }
    void setText(int id, const std::wstring& text) const noexcept { SetDlgItemTextW(window(), id, text.c_str()); }
    std::wstring text(int id) const;
    bool checked(int id) const noexcept { return IsDlgButtonChecked(window(), id) == BST_CHECKED; }
    void check(int id, bool on) const noexcept { CheckDlgButton(window(), id, on ? BST_CHECKED : BST_UNCHECKED); }

    // Trackbars take full 32-bit limits this way (a packed TBM_SETRANGE would cut them to 16 bits).
    void setSliderRange(int id, LONG minimum, LONG maximum) const noexcept;
    void setSliderPos(int id, LONG position) const noexcept;
    LONG sliderPos(int id) const noexcept;

    // The common rule for a slider with a number label: range and value from the camera.
    void loadSlider(LONG controlId, int slider, int label) const noexcept;
    // Moving the slider: label, then the camera.
    void sliderMoved(LONG controlId, int slider, int label) const noexcept;
    // A "Defaults" button for one slider: the default from the range, shown and written.
    void restoreDefault(LONG controlId, int slider, int label) const noexcept;
    // Which of a page's sliders a WM_HSCROLL / WM_VSCROLL came from (0 for none).
    static int scrolledSlider(LPARAM lParam) noexcept;

private:
    int titleId_;
    win::ComPtr<IOstrel> camera_;
    bool activated_ = false;
};

// A page object as the class table makes them: created with no reference, or null with the reason.
template <typename Page>
win::ComObject* createPage(IUnknown* outer, HRESULT* result) noexcept {
    try {
        auto* page = new Page(outer);
        *result = S_OK;
        return page;
    } catch (...) {
        *result = E_OUTOFMEMORY;
        return nullptr;
    }
}

// The module the pages' resources live in.
HINSTANCE pageModule() noexcept;

// Owner-drawn value buttons (the exposure time, the focus and zoom values): a flat label on the page
// background until the pointer is over them, then an ordinary push button.
void makeHoverButton(HWND button) noexcept;
// Draws a value button in its label look (WM_DRAWITEM of the page).
void drawValueButton(const DRAWITEMSTRUCT& item) noexcept;

}  // namespace ostrel::filter
