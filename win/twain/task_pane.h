// CTskctrl: the task pane on the left of the acquisition window, a scrolling column of collapsible
// sections, each a header band (title and triangle) over one control page. The user toggles sections by
// clicking their headers; the window hides sections its camera lacks; the expanded states are written
// to the registry when the pane goes (all but the first section's).
//
// Threads: the acquisition window's thread.
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/handles.h"
#include "base/window.h"
#include "twain/base_page.h"
#include "twain/task_pane_layout.h"

namespace ostrel::win::twain {

// Posted to the pane's parent when its scroll bar appears or goes: the parent lays itself out again.
inline constexpr UINT kPaneScrollBarMessage = 0x80C8;

class CTskctrl : public Window {
public:
    // Where the expanded states go, under HKEY_CURRENT_USER.
    explicit CTskctrl(std::wstring settingsKey = L"Software\\Ostrel\\Twain");
    ~CTskctrl() override;

    HWND create(HINSTANCE instance, HWND parent, const RECT& rect);

    // Makes the page's dialog as a child of the pane and appends its section; the first page added sets
    // the pane's width. False (nothing appended) when the page's dialog cannot be made.
    bool addSection(const wchar_t* title, const wchar_t* identifier, std::unique_ptr<CBasePage> page, bool present,
                    bool expanded);
    // By identifier (compared by pointer); a change lays the pane out again.
    void setPresence(const wchar_t* identifier, bool present);
    // Updates the scroll bar and lays out when presence changed since the last layout.
    void checkPresence();
    void updateScrollBar();
    void layout();

    bool expanded(const wchar_t* identifier) const;
    bool present(const wchar_t* identifier) const;
    CBasePage* page(const wchar_t* identifier) const;
    int sectionWidth() const { return sectionWidth_; }
    bool scrollBarShown() const { return scroll_.shown; }
    int headerHeight() const { return metrics_.headerHeight; }

    // Posts `message` to every present page.
    void postToPages(UINT message, WPARAM wParam, LPARAM lParam = 0) const;

protected:
    LRESULT handleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    struct Section {
        std::wstring title;
        const wchar_t* identifier;
        std::unique_ptr<CBasePage> page;
        int pageHeight = 0;
        bool present = true;
        bool expanded = false;
    };

    std::vector<SectionShape> shapes() const;
    const Section* find(const wchar_t* identifier) const;
    void paint();
    void clicked(int y);
    void scrollTo(int position);
    void saveExpandedStates() const;

    std::wstring settingsKey_;
    UniqueFont font_;
    PaneMetrics metrics_;
    int sectionWidth_ = 0;
    std::vector<Section> sections_;
    std::vector<bool> presenceSnapshot_;
    PaneScroll scroll_;
};

}  // namespace ostrel::win::twain
