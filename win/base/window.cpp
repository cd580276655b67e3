/*
 * Routes Win32 window and dialog messages to C++ objects. On WM_NCCREATE or WM_INITDIALOG,
 * windowProc and dialogProc take the object pointer from the creation parameter and store it in
 * the window's user data (GWLP_USERDATA or DWLP_USER). They then pass each later message to the
 * virtual handleMessage. On WM_NCDESTROY they clear that pointer and hwnd_ before onFinalMessage,
 * so destroy and the destructors do nothing afterwards. Dialog records whether it runs modal, so
 * end and destroy choose between EndDialog and DestroyWindow.
 */
#include "base/window.h"

namespace ostrel::win {

// --- Window -------------------------------------------------------------------------------------------

Window::~Window() { destroy(); }

bool Window::registerClass(HINSTANCE instance, const wchar_t* className, UINT style, HBRUSH background,
                           HCURSOR cursor, HICON icon) noexcept {
    WNDCLASSEXW existing{};
    existing.cbSize = sizeof existing;
    // A class already registered in this module keeps its first registration, so the style,
    // cursor, icon and background passed here are then ignored.
    if (GetClassInfoExW(instance, className, &existing)) return true;
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.style = style;
    windowClass.lpfnWndProc = windowProc;
    windowClass.hInstance = instance;
    windowClass.hCursor = cursor ? cursor : LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    windowClass.hIcon = icon;
    windowClass.hbrBackground = background;
    windowClass.lpszClassName = className;
    // Another registration of the name between the check above and this call still counts as
    // success.
    return RegisterClassExW(&windowClass) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

HWND Window::create(HINSTANCE instance, const wchar_t* className, const wchar_t* title, DWORD style,
                    DWORD exStyle, int x, int y, int width, int height, HWND parent, HMENU menuOrId) noexcept {
    // One window per object: an object that already owns a window gets null and creates nothing.
    if (hwnd_) return nullptr;
    // hwnd_ is set on WM_NCCREATE, so the first messages already find the object.
    return CreateWindowExW(exStyle, className, title, style, x, y, width, height, parent, menuOrId, instance, this);
}

void Window::destroy() noexcept {
    if (hwnd_) DestroyWindow(hwnd_);
}

Window* Window::fromHandle(HWND window) noexcept {
    // Only windows whose procedure is windowProc hold a Window pointer in their user data, so
    // other windows, and ours once subclassed, give null rather than a misread pointer.
    if (!window || GetWindowLongPtrW(window, GWLP_WNDPROC) != reinterpret_cast<LONG_PTR>(windowProc)) return nullptr;
    return reinterpret_cast<Window*>(GetWindowLongPtrW(window, GWLP_USERDATA));
}

LRESULT Window::handleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    return defaultProc(message, wParam, lParam);
}

LRESULT CALLBACK Window::windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    Window* self = nullptr;
    if (message == WM_NCCREATE) {
        self = static_cast<Window*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
        // hwnd_ is set before handleMessage runs, so defaultProc already has the right handle
        // during WM_NCCREATE.
        self->hwnd_ = window;
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    } else {
        self = reinterpret_cast<Window*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    }
    // Messages before WM_NCCREATE (WM_GETMINMAXINFO) have no object yet.
    if (!self) return DefWindowProcW(window, message, wParam, lParam);
    LRESULT result = 0;
    try {
        result = self->handleMessage(message, wParam, lParam);
    } catch (...) {
        // No exception may cross into the system's dispatcher.
        result = DefWindowProcW(window, message, wParam, lParam);
    }
    // WM_NCDESTROY is the last message a window gets; clearing the user data sends any stray later
    // message to DefWindowProcW instead of a possibly freed object.
    if (message == WM_NCDESTROY) {
        SetWindowLongPtrW(window, GWLP_USERDATA, 0);
        self->hwnd_ = nullptr;
        self->onFinalMessage();
    }
    return result;
}

// --- Dialog -------------------------------------------------------------------------------------------

Dialog::~Dialog() { destroy(); }

INT_PTR Dialog::runModal(HINSTANCE instance, int templateId, HWND parent) noexcept {
    // -1 matches what DialogBoxParamW returns when it fails, so callers test one value for both
    // cases.
    if (hwnd_) return -1;
    modal_ = true;
    const INT_PTR result = DialogBoxParamW(instance, MAKEINTRESOURCEW(templateId), parent, dialogProc,
                                           reinterpret_cast<LPARAM>(this));
    // DialogBoxParamW returns only after the dialog is destroyed, so modal_ stays true for every
    // message the dialog handles.
    modal_ = false;
    return result;
}

INT_PTR Dialog::runModal(HINSTANCE instance, const DLGTEMPLATE* dialogTemplate, HWND parent) noexcept {
    if (hwnd_) return -1;
    modal_ = true;
    const INT_PTR result =
        DialogBoxIndirectParamW(instance, dialogTemplate, parent, dialogProc, reinterpret_cast<LPARAM>(this));
    modal_ = false;
    return result;
}

HWND Dialog::createModeless(HINSTANCE instance, int templateId, HWND parent) noexcept {
    if (hwnd_) return nullptr;
    // modal_ is set before creation, so an end() called from onInitDialog already destroys the
    // window rather than calling EndDialog.
    modal_ = false;
    return CreateDialogParamW(instance, MAKEINTRESOURCEW(templateId), parent, dialogProc,
                              reinterpret_cast<LPARAM>(this));
}

HWND Dialog::createModeless(HINSTANCE instance, const DLGTEMPLATE* dialogTemplate, HWND parent) noexcept {
    if (hwnd_) return nullptr;
    modal_ = false;
    return CreateDialogIndirectParamW(instance, dialogTemplate, parent, dialogProc, reinterpret_cast<LPARAM>(this));
}

void Dialog::end(INT_PTR result) noexcept {
    if (!hwnd_) return;
    if (modal_)
        EndDialog(hwnd_, result);
    else
        DestroyWindow(hwnd_);
}

void Dialog::destroy() noexcept {
    if (!hwnd_) return;
    if (modal_)
        EndDialog(hwnd_, IDCANCEL);
    else
        DestroyWindow(hwnd_);
}

Dialog* Dialog::fromHandle(HWND window) noexcept {
    // DWLP_DLGPROC identifies dialogs run through dialogProc; any other dialog gives null.
    if (!window || GetWindowLongPtrW(window, DWLP_DLGPROC) != reinterpret_cast<LONG_PTR>(dialogProc)) return nullptr;
    return reinterpret_cast<Dialog*>(GetWindowLongPtrW(window, DWLP_USER));
}

BOOL Dialog::onCommand(WORD id, WORD, HWND) {
    if (id == IDOK) {
        onOk();
        return TRUE;
    }
    if (id == IDCANCEL) {
        onCancel();
        return TRUE;
    }
    return FALSE;
}

INT_PTR Dialog::handleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_INITDIALOG:
        return onInitDialog();
    case WM_COMMAND:
        // LOWORD is the control or menu id, HIWORD the notification code, and lParam the control's
        // handle, which is null for menus and accelerators.
        return onCommand(LOWORD(wParam), HIWORD(wParam), reinterpret_cast<HWND>(lParam));
    default:
        return FALSE;
    }
}

INT_PTR CALLBACK Dialog::dialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    Dialog* self = nullptr;
    if (message == WM_INITDIALOG) {
        self = reinterpret_cast<Dialog*>(lParam);
        self->hwnd_ = window;
        // lParam is the `this` passed to DialogBoxParamW or CreateDialogParamW, so storing it is
        // enough to find the object later.
        SetWindowLongPtrW(window, DWLP_USER, lParam);
    } else {
        self = reinterpret_cast<Dialog*>(GetWindowLongPtrW(window, DWLP_USER));
    }
    // Messages before WM_INITDIALOG (WM_SETFONT) have no object yet.
    if (!self) return FALSE;
    INT_PTR result = FALSE;
    try {
        result = self->handleMessage(message, wParam, lParam);
    } catch (...) {
        // FALSE reports the message as unhandled, so the dialog manager applies its default
        // processing.
        result = FALSE;
    }
    if (message == WM_NCDESTROY) {
        SetWindowLongPtrW(window, DWLP_USER, 0);
        self->hwnd_ = nullptr;
        self->onFinalMessage();
    }
    return result;
}

}  // namespace ostrel::win
