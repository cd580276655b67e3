/*
 * Implements IPropertyPage over a modeless dialog built from a resource template. Each frame call
 * (SetPageSite, SetObjects, GetPageInfo, Activate, Show, Move, Apply, Deactivate) forwards to a
 * virtual hook that a derived page overrides. The dialog procedure finds the page through the
 * pointer passed at creation and stored in DWLP_USER. It clears window_ when the window is
 * destroyed, so every DestroyWindow path leaves the page ready for another Activate. connected_
 * records whether OnConnect succeeded, and dirty_ decides whether Apply writes anything.
 */
#include "base/property_page.h"

#include <commctrl.h>

#include <cstring>

namespace ostrel::win {

namespace {

// Pages use trackbars, up-downs and the like; their classes must exist before the template is made.
void initControls() noexcept {
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES | ICC_BAR_CLASSES | ICC_UPDOWN_CLASS |
                                                       ICC_TAB_CLASSES | ICC_PROGRESS_CLASS};
    InitCommonControlsEx(&controls);
}

// Returning TRUE only for WM_INITDIALOG lets the system set default focus; every other message
// gets default dialog handling, which is all a measuring dialog needs.
INT_PTR CALLBACK measureProc(HWND, UINT message, WPARAM, LPARAM) { return message == WM_INITDIALOG; }

}  // namespace

PropertyPage::PropertyPage(IUnknown* outer, HINSTANCE instance, int templateId, const wchar_t* title) noexcept
    : ComObject(outer), instance_(instance), templateId_(templateId) {
    // If copying the title fails, it stays empty instead of throwing out of a noexcept
    // constructor, and GetPageInfo then hands the frame an empty string.
    try {
        if (title) title_ = title;
    } catch (...) {
    }
}

PropertyPage::~PropertyPage() {
    if (window_) DestroyWindow(window_);
}

HRESULT STDMETHODCALLTYPE PropertyPage::NonDelegatingQueryInterface(REFIID iid, void** out) {
    if (out && iid == IID_IPropertyPage) return getInterface(static_cast<IPropertyPage*>(this), out);
    return ComObject::NonDelegatingQueryInterface(iid, out);
}

HRESULT PropertyPage::OnConnect(IUnknown*) { return S_OK; }
HRESULT PropertyPage::OnDisconnect() { return S_OK; }
HRESULT PropertyPage::OnActivate() { return S_OK; }
HRESULT PropertyPage::OnDeactivate() { return S_OK; }
HRESULT PropertyPage::OnApplyChanges() { return S_OK; }
INT_PTR PropertyPage::OnReceiveMessage(HWND, UINT, WPARAM, LPARAM) { return FALSE; }

void PropertyPage::setDirty(bool dirty) noexcept {
    dirty_ = dirty;
    // Only a change to dirty is reported. Clearing the flag, as Apply does, tells the frame
    // nothing, and with no site yet the flag is only stored.
    if (dirty && site_) site_->OnStatusChange(PROPPAGESTATUS_DIRTY);
}

SIZE PropertyPage::dialogSize(HINSTANCE instance, int templateId) noexcept {
    initControls();
    // Made once, hidden, only to let the system convert the template's dialog units with its font.
    HWND dialog = CreateDialogParamW(instance, MAKEINTRESOURCEW(templateId), GetDesktopWindow(), measureProc, 0);
    if (!dialog) return SIZE{0, 0};
    RECT rect{};
    GetWindowRect(dialog, &rect);
    DestroyWindow(dialog);
    // GetWindowRect gives pixels, so the result is the template's dialog units already scaled by
    // its font; for example, a rect from (100,50) to (420,290) yields 320 by 240.
    return SIZE{rect.right - rect.left, rect.bottom - rect.top};
}

INT_PTR CALLBACK PropertyPage::dialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    PropertyPage* page = nullptr;
    if (message == WM_INITDIALOG) {
        // lParam carries the page pointer that Activate passed to CreateDialogParamW. window_ is
        // set here, during creation, so both OnActivate and the WM_INITDIALOG hook already see the
        // window.
        page = reinterpret_cast<PropertyPage*>(lParam);
        page->window_ = window;
        SetWindowLongPtrW(window, DWLP_USER, lParam);
    } else {
        page = reinterpret_cast<PropertyPage*>(GetWindowLongPtrW(window, DWLP_USER));
    }
    // Messages sent before WM_INITDIALOG find no pointer yet and get default handling.
    if (!page) return FALSE;
    INT_PTR result = FALSE;
    try {
        result = page->OnReceiveMessage(window, message, wParam, lParam);
    } catch (...) {
        result = FALSE;
    }
    // A hook that ignores WM_INITDIALOG still gets default focus set by the system.
    if (message == WM_INITDIALOG && !result) result = TRUE;
    // Clearing both links lets Activate run again and stops late messages from reaching the page.
    if (message == WM_NCDESTROY) {
        SetWindowLongPtrW(window, DWLP_USER, 0);
        page->window_ = nullptr;
    }
    return result;
}

HRESULT STDMETHODCALLTYPE PropertyPage::SetPageSite(IPropertyPageSite* site) {
    if (site && site_) return E_UNEXPECTED;
    site_ = ComPtr<IPropertyPageSite>::retain(site);
    return S_OK;
}

HRESULT STDMETHODCALLTYPE PropertyPage::Activate(HWND parent, LPCRECT rect, BOOL) {
    if (!rect) return E_POINTER;
    if (window_) return E_UNEXPECTED;
    initControls();
    if (!CreateDialogParamW(instance_, MAKEINTRESOURCEW(templateId_), parent, dialogProc,
                            reinterpret_cast<LPARAM>(this)))
        return E_OUTOFMEMORY;
    const HRESULT result = OnActivate();
    if (FAILED(result)) {
        DestroyWindow(window_);
        return result;
    }
    Move(rect);
    return Show(SW_SHOWNORMAL);
}

HRESULT STDMETHODCALLTYPE PropertyPage::Deactivate() {
    if (!window_) return E_UNEXPECTED;
    OnDeactivate();
    DestroyWindow(window_);
    return S_OK;
}

HRESULT STDMETHODCALLTYPE PropertyPage::GetPageInfo(PROPPAGEINFO* info) {
    if (!info) return E_POINTER;
    // Includes the terminator: a five-character title takes (5 + 1) * 2 = 12 bytes.
    const size_t bytes = (title_.size() + 1) * sizeof(wchar_t);
    // The frame frees pszTitle with CoTaskMemFree, so it must come from the COM task allocator.
    auto* title = static_cast<LPOLESTR>(CoTaskMemAlloc(bytes));
    if (!title) return E_OUTOFMEMORY;
    std::memcpy(title, title_.c_str(), bytes);
    info->cb = sizeof(PROPPAGEINFO);
    info->pszTitle = title;
    info->size = dialogSize(instance_, templateId_);
    info->pszDocString = nullptr;
    info->pszHelpFile = nullptr;
    info->dwHelpContext = 0;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE PropertyPage::SetObjects(ULONG count, IUnknown** objects) {
    if (count == 0) {
        if (!connected_) return S_OK;
        connected_ = false;
        return OnDisconnect();
    }
    if (!objects || !objects[0]) return E_POINTER;
    if (connected_) {
        connected_ = false;
        OnDisconnect();
    }
    // A page edits one object; a frame for several hands the first.
    const HRESULT result = OnConnect(objects[0]);
    // Only a successful OnConnect counts as connected, so OnDisconnect is not called after a
    // failed one.
    connected_ = SUCCEEDED(result);
    return result;
}

HRESULT STDMETHODCALLTYPE PropertyPage::Show(UINT command) {
    if (!window_) return E_UNEXPECTED;
    if (command != SW_SHOW && command != SW_SHOWNORMAL && command != SW_HIDE) return E_INVALIDARG;
    ShowWindow(window_, static_cast<int>(command));
    InvalidateRect(window_, nullptr, TRUE);
    return S_OK;
}

HRESULT STDMETHODCALLTYPE PropertyPage::Move(LPCRECT rect) {
    if (!rect) return E_POINTER;
    if (!window_) return E_UNEXPECTED;
    MoveWindow(window_, rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top, TRUE);
    return S_OK;
}

HRESULT STDMETHODCALLTYPE PropertyPage::IsPageDirty() { return dirty_ ? S_OK : S_FALSE; }

HRESULT STDMETHODCALLTYPE PropertyPage::Apply() {
    // Apply needs both an object and a site. A clean page succeeds without calling OnApplyChanges,
    // and a failed write leaves the page dirty.
    if (!connected_ || !site_) return E_UNEXPECTED;
    if (!dirty_) return S_OK;
    const HRESULT result = OnApplyChanges();
    if (SUCCEEDED(result)) dirty_ = false;
    return result;
}

HRESULT STDMETHODCALLTYPE PropertyPage::Help(LPCOLESTR) { return E_NOTIMPL; }

HRESULT STDMETHODCALLTYPE PropertyPage::TranslateAccelerator(MSG*) { return E_NOTIMPL; }

}  // namespace ostrel::win
