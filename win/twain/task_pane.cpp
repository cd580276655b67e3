/*
 * Implements a task pane: a vertically scrolling child window that stacks collapsible sections,
 * each a header band drawn by the pane above a child page window. Sections are added in order
 * after create. Every geometry decision (section places, scroll range, header hits, wheel and key
 * steps) comes from helpers fed by shapes(), and the methods here apply the results to windows and
 * the scroll bar. A header click toggles its section, posts kPageToggledMessage to the page and
 * the parent, and runs updateScrollBar, which ends in layout. On WM_DESTROY the expanded states go
 * to the registry and the pages are destroyed.
 */
#include "twain/task_pane.h"

#include <windowsx.h>

#include <algorithm>
#include <cwchar>

#include "common/mui.h"

namespace ostrel::win::twain {

namespace {

const wchar_t kPaneClass[] = L"OstrelTskctrl";

HINSTANCE moduleOf(const void* address) {
    HMODULE module = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       static_cast<LPCWSTR>(address), &module);
    return module;
}

}  // namespace

CTskctrl::CTskctrl(std::wstring settingsKey) : settingsKey_(std::move(settingsKey)) {}

// If destroy() ends the window, WM_DESTROY saves the states and empties sections_ first; the clear
// here then covers a pane that never had a window.
CTskctrl::~CTskctrl() {
    destroy();
    sections_.clear();
}

HWND CTskctrl::create(HINSTANCE instance, HWND parent, const RECT& rect) {
    // Without an instance, the class is registered for the module holding this code.
    if (!instance) instance = moduleOf(kPaneClass);
    // No background brush: WM_ERASEBKGND is answered and WM_PAINT fills everything.
    if (!registerClass(instance, kPaneClass, CS_HREDRAW | CS_VREDRAW, nullptr)) return nullptr;

    // The pane uses the system menu font when it can be created; otherwise the default GUI font is
    // measured, and paint leaves the DC's own font in place.
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof metrics;
    if (SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0))
        font_.reset(CreateFontIndirectW(&metrics.lfMenuFont));
    // The screen DC supplies the dpi (96 if unavailable) and the chosen font's height (16 if
    // unavailable); paneMetrics turns them into the header height, margin and triangle size.
    HDC screen = GetDC(nullptr);
    const int dpi = screen ? GetDeviceCaps(screen, LOGPIXELSX) : 96;
    int textHeight = 16;
    if (screen) {
        HGDIOBJ old = SelectObject(screen, font_ ? static_cast<HGDIOBJ>(font_.get()) : GetStockObject(DEFAULT_GUI_FONT));
        TEXTMETRICW tm{};
        if (GetTextMetricsW(screen, &tm)) textHeight = tm.tmHeight;
        SelectObject(screen, old);
        ReleaseDC(nullptr, screen);
    }
    metrics_ = paneMetrics(textHeight, dpi);

    return Window::create(instance, kPaneClass, L"", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, 0,
                          rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top, parent);
}

// Needs the pane's window and a page. The page is created as a child, and its window height at
// that moment becomes the section's height. Only the first section sets sectionWidth_, and the
// title is translated once here. Nothing is placed yet: the page moves at the next layout.
bool CTskctrl::addSection(const wchar_t* title, const wchar_t* identifier, std::unique_ptr<CBasePage> page,
                          bool present, bool expanded) {
    if (!hwnd() || !page) return false;
    HWND pageWindow = page->create(reinterpret_cast<HINSTANCE>(GetWindowLongPtrW(hwnd(), GWLP_HINSTANCE)), hwnd());
    if (!pageWindow) return false;
    RECT rect{};
    GetWindowRect(pageWindow, &rect);
    Section section;
    section.title = MuiLookup(title, 0);
    section.identifier = identifier;
    section.page = std::move(page);
    section.pageHeight = rect.bottom - rect.top;
    section.present = present;
    section.expanded = expanded;
    if (sections_.empty()) sectionWidth_ = rect.right - rect.left;
    sections_.push_back(std::move(section));
    return true;
}

// Compares the identifier pointer itself, so callers must pass the same string that addSection
// received; with duplicates the first section wins.
const CTskctrl::Section* CTskctrl::find(const wchar_t* identifier) const {
    for (const auto& section : sections_)
        if (section.identifier == identifier) return &section;
    return nullptr;
}

// Only hiding happens here; a page that becomes present again is shown by layout through
// SWP_SHOWWINDOW. Only layout runs, not updateScrollBar, so the scroll range waits for
// checkPresence or another update.
void CTskctrl::setPresence(const wchar_t* identifier, bool present) {
    auto* section = const_cast<Section*>(find(identifier));
    if (!section || section->present == present) return;
    section->present = present;
    if (!present && section->page && section->page->hwnd()) ShowWindow(section->page->hwnd(), SW_HIDE);
    layout();
}

// Compares each section's present flag with the snapshot taken by the last layout. Only a
// difference, or a change in the section count, triggers the scroll-bar update, which also lays
// out again.
void CTskctrl::checkPresence() {
    bool changed = presenceSnapshot_.size() != sections_.size();
    for (std::size_t i = 0; !changed && i < sections_.size(); ++i) changed = presenceSnapshot_[i] != sections_[i].present;
    if (!changed) return;
    updateScrollBar();
}

bool CTskctrl::expanded(const wchar_t* identifier) const {
    const Section* section = find(identifier);
    return section && section->expanded;
}

bool CTskctrl::present(const wchar_t* identifier) const {
    const Section* section = find(identifier);
    return section && section->present;
}

CBasePage* CTskctrl::page(const wchar_t* identifier) const {
    const Section* section = find(identifier);
    return section ? section->page.get() : nullptr;
}

// Posts rather than sends, so this returns before any page handles the message; absent sections
// and pages without a window are skipped.
void CTskctrl::postToPages(UINT message, WPARAM wParam, LPARAM lParam) const {
    for (const auto& section : sections_)
        if (section.present && section.page && section.page->hwnd()) PostMessageW(section.page->hwnd(), message, wParam, lParam);
}

// Keeps section order, so indices in the helpers' results line up with sections_.
std::vector<SectionShape> CTskctrl::shapes() const {
    std::vector<SectionShape> result;
    result.reserve(sections_.size());
    for (const auto& section : sections_) result.push_back({section.pageHeight, section.present, section.expanded});
    return result;
}

// Recomputes the scroll state from the sections' total height and the client height, passing the
// current position for paneScrollFor to adjust; a hidden bar gets a zero range and page. The
// parent is told only when the bar appears or disappears, because that changes the pane's client
// width.
void CTskctrl::updateScrollBar() {
    if (!hwnd()) return;
    RECT client{};
    GetClientRect(hwnd(), &client);
    const bool wasShown = scroll_.shown;
    scroll_ = paneScrollFor(totalHeight(shapes(), metrics_.headerHeight), client.bottom - client.top, scroll_.position);
    SCROLLINFO info{};
    info.cbSize = sizeof info;
    info.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
    info.nMin = 0;
    info.nMax = scroll_.shown ? scroll_.range : 0;
    info.nPage = scroll_.shown ? static_cast<UINT>(scroll_.page) : 0;
    info.nPos = scroll_.position;
    SetScrollInfo(hwnd(), SB_VERT, &info, TRUE);
    ShowScrollBar(hwnd(), SB_VERT, scroll_.shown);
    if (wasShown != scroll_.shown) PostMessageW(GetParent(hwnd()), kPaneScrollBarMessage, 0, 0);
    layout();
}

void CTskctrl::layout() {
    if (!hwnd()) return;
    const auto places = layoutSections(shapes(), metrics_.headerHeight, scroll_.position);
    // Records which sections were present as laid out, for checkPresence to compare against.
    presenceSnapshot_.assign(sections_.size(), false);
    // If this fails, or a later DeferWindowPos returns null, the remaining pages move one by one
    // with SetWindowPos.
    HDWP moves = BeginDeferWindowPos(static_cast<int>(sections_.size()));
    for (std::size_t i = 0; i < sections_.size(); ++i) {
        presenceSnapshot_[i] = sections_[i].present;
        HWND pageWindow = sections_[i].page ? sections_[i].page->hwnd() : nullptr;
        if (!pageWindow) continue;
        // A page given a top is moved there at x 0 and shown without resizing; a page that
        // layoutSections gives no top is hidden.
        if (places[i].pageTop) {
            const UINT flags = SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_SHOWWINDOW;
            if (moves) moves = DeferWindowPos(moves, pageWindow, nullptr, 0, *places[i].pageTop, 0, 0, flags);
            else SetWindowPos(pageWindow, nullptr, 0, *places[i].pageTop, 0, 0, flags);
        } else {
            ShowWindow(pageWindow, SW_HIDE);
        }
    }
    if (moves) EndDeferWindowPos(moves);
    // The headers are drawn by paint, so the whole client area is invalidated after every move.
    InvalidateRect(hwnd(), nullptr, TRUE);
}

// Fills the client with the workspace colour, then draws a header for each present section: a
// window-coloured band with a button-face inset, the title ellipsized, and a triangle at the right
// showing the state. y must advance as layoutSections does for headers to sit above their pages:
// with header 24, scroll 10 and an expanded first page of 100, y starts at -10 and the next header
// is at 114.
void CTskctrl::paint() {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd(), &ps);
    if (!dc) return;
    RECT client{};
    GetClientRect(hwnd(), &client);
    HGDIOBJ oldFont = font_ ? SelectObject(dc, font_.get()) : nullptr;
    SetBkMode(dc, TRANSPARENT);
    FillRect(dc, &client, GetSysColorBrush(COLOR_APPWORKSPACE));
    const int m = metrics_.margin, s = metrics_.triangle;
    int y = -scroll_.position;
    for (const auto& section : sections_) {
        if (!section.present) continue;
        RECT band{client.left, y, client.right, y + metrics_.headerHeight};
        FillRect(dc, &band, GetSysColorBrush(COLOR_WINDOW));
        RECT inset{band.left, band.top + m, band.right, band.bottom - m};
        FillRect(dc, &inset, GetSysColorBrush(COLOR_BTNFACE));
        RECT text{inset.left + 2 * m, band.top, inset.right - s, band.bottom};
        SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
        DrawTextW(dc, section.title.c_str(), -1, &text, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS);
        const auto corners = headerTriangle(inset.right, inset.top, inset.bottom, s, section.expanded);
        POINT points[3];
        for (int i = 0; i < 3; ++i) points[i] = {corners[i].x, corners[i].y};
        HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(BLACK_BRUSH));
        HGDIOBJ oldPen = SelectObject(dc, GetStockObject(BLACK_PEN));
        Polygon(dc, points, 3);
        SelectObject(dc, oldPen);
        SelectObject(dc, oldBrush);
        y += metrics_.headerHeight + (section.expanded ? section.pageHeight : 0);
    }
    if (oldFont) SelectObject(dc, oldFont);
    EndPaint(hwnd(), &ps);
}

// A click outside every header does nothing; the toggle is applied before the posts, so handlers
// that call expanded() see the new state.
void CTskctrl::clicked(int y) {
    const auto hit = headerAt(shapes(), metrics_.headerHeight, scroll_.position, y);
    if (!hit) return;
    Section& section = sections_[*hit];
    section.expanded = !section.expanded;
    // The identifier pointer itself travels in wParam.
    const auto identifier = reinterpret_cast<WPARAM>(section.identifier);
    if (section.page && section.page->hwnd()) PostMessageW(section.page->hwnd(), kPageToggledMessage, identifier, 0);
    PostMessageW(GetParent(hwnd()), kPageToggledMessage, identifier, 0);
    updateScrollBar();
}

// Takes the helpers' result as given, with no clamping here; an unchanged position skips the
// relayout.
void CTskctrl::scrollTo(int position) {
    if (position == scroll_.position) return;
    scroll_.position = position;
    SCROLLINFO info{};
    info.cbSize = sizeof info;
    info.fMask = SIF_POS;
    info.nPos = position;
    SetScrollInfo(hwnd(), SB_VERT, &info, TRUE);
    layout();
}

// Writes "<identifier>SHOW" as 1 or 0 for present sections only, so an absent page keeps its last
// stored state.
void CTskctrl::saveExpandedStates() const {
    UniqueHKey key;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, settingsKey_.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, key.put(),
                        nullptr) != ERROR_SUCCESS)
        return;
    // The first section (the Camera page) is always expanded and never stored.
    for (std::size_t i = 1; i < sections_.size(); ++i) {
        if (!sections_[i].present) continue;
        wchar_t name[64];
        std::swprintf(name, 64, L"%lsSHOW", sections_[i].identifier);
        const DWORD value = sections_[i].expanded ? 1 : 0;
        RegSetValueExW(key.get(), name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
    }
}

LRESULT CTskctrl::handleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_PAINT:
        paint();
        return 0;
    case WM_ERASEBKGND:
        // Claims the erase is done, since paint fills the whole client; this avoids a flicker of
        // the class background.
        return 1;
    case WM_LBUTTONUP:
        clicked(GET_Y_LPARAM(lParam));
        return 0;
    case WM_VSCROLL: {
        PaneScrollRequest request;
        switch (LOWORD(wParam)) {
        case SB_LINEUP: request = PaneScrollRequest::lineUp; break;
        case SB_LINEDOWN: request = PaneScrollRequest::lineDown; break;
        case SB_PAGEUP: request = PaneScrollRequest::pageUp; break;
        case SB_PAGEDOWN: request = PaneScrollRequest::pageDown; break;
        case SB_THUMBTRACK:
        case SB_THUMBPOSITION: request = PaneScrollRequest::thumb; break;
        case SB_TOP: request = PaneScrollRequest::top; break;
        case SB_BOTTOM: request = PaneScrollRequest::bottom; break;
        default: return 0;
        }
        SCROLLINFO info{};
        info.cbSize = sizeof info;
        info.fMask = SIF_TRACKPOS;
        // nTrackPos is read for every request and carries the dragged position for thumb requests.
        GetScrollInfo(hwnd(), SB_VERT, &info);
        scrollTo(paneScrollTo(scroll_, request, metrics_.headerHeight, info.nTrackPos));
        return 0;
    }
    case WM_MOUSEWHEEL: {
        // Three lines if the query fails; WHEEL_PAGESCROLL reaches paneWheelTo as -1.
        UINT lines = 3;
        SystemParametersInfoW(SPI_GETWHEELSCROLLLINES, 0, &lines, 0);
        const int setting = lines == WHEEL_PAGESCROLL ? -1 : static_cast<int>(lines);
        if (const auto position = paneWheelTo(scroll_, GET_WHEEL_DELTA_WPARAM(wParam), setting, metrics_.headerHeight))
            scrollTo(*position);
        return 0;
    }
    case WM_KEYDOWN: {
        PaneScrollRequest request;
        switch (wParam) {
        case VK_PRIOR: request = PaneScrollRequest::pageUp; break;
        case VK_NEXT: request = PaneScrollRequest::pageDown; break;
        case VK_HOME: request = PaneScrollRequest::top; break;
        case VK_END: request = PaneScrollRequest::bottom; break;
        case VK_UP: request = PaneScrollRequest::lineUp; break;
        case VK_DOWN: request = PaneScrollRequest::lineDown; break;
        // Other keys go to the default procedure.
        default: return defaultProc(message, wParam, lParam);
        }
        scrollTo(paneScrollTo(scroll_, request, metrics_.headerHeight));
        return 0;
    }
    case WM_GETDLGCODE:
        // Makes the dialog manager hand arrows and all other keys to the pane, so the WM_KEYDOWN
        // scrolling works inside a dialog.
        return DLGC_WANTARROWS | DLGC_WANTALLKEYS;
    case WM_SIZE:
        // A minimized window keeps its scroll state, since its client area is then empty.
        if (wParam != SIZE_MINIMIZED) updateScrollBar();
        return 0;
    case WM_DESTROY:
        saveExpandedStates();
        // The pages are our children: they go now, before the pane's own window.
        sections_.clear();
        font_.reset();
        return 0;
    default:
        return defaultProc(message, wParam, lParam);
    }
}

}  // namespace ostrel::win::twain
