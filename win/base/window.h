// Window and dialog classes whose messages go to a C++ object (in place of message maps).
//
// Window: derive, override handleMessage (call defaultProc for what you do not handle), register the
// class once with registerClass, then create(). The object must outlive its window; its destructor
// destroys a window that still exists. onFinalMessage runs after WM_NCDESTROY, when hwnd() is null again.
//
//     class Preview : public Window {
//         LRESULT handleMessage(UINT message, WPARAM w, LPARAM l) override {
//             if (message == WM_PAINT) { ...; return 0; }
//             return defaultProc(message, w, l);
//         }
//     };
//
// Dialog: derive, override onInitDialog, onCommand and handleMessage as needed (return TRUE for a
// message handled); run it modal (runModal returns the value given to end) or modeless (createModeless;
// the caller's message loop should pass messages through IsDialogMessage). IDOK and IDCANCEL end the
// dialog by default (onOk, onCancel).
// Threads: all calls on the thread that created the window.
#pragma once

#include <windows.h>

namespace ostrel::win {

class Window {
public:
    Window() noexcept = default;
    virtual ~Window();
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    // Registers a window class whose windows are Window objects. Registering the same name again in a
    // module succeeds (the first registration stays).
    static bool registerClass(HINSTANCE instance, const wchar_t* className, UINT style = CS_HREDRAW | CS_VREDRAW,
                              HBRUSH background = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1),
                              HCURSOR cursor = nullptr, HICON icon = nullptr) noexcept;

    // Null when the window could not be made (GetLastError tells why).
    HWND create(HINSTANCE instance, const wchar_t* className, const wchar_t* title, DWORD style, DWORD exStyle,
                int x, int y, int width, int height, HWND parent = nullptr, HMENU menuOrId = nullptr) noexcept;
    void destroy() noexcept;
    HWND hwnd() const noexcept { return hwnd_; }

    // The object a window of ours belongs to (null for other windows).
    static Window* fromHandle(HWND window) noexcept;

protected:
    virtual LRESULT handleMessage(UINT message, WPARAM wParam, LPARAM lParam);
    virtual void onFinalMessage() {}
    LRESULT defaultProc(UINT message, WPARAM wParam, LPARAM lParam) noexcept {
        return DefWindowProcW(hwnd_, message, wParam, lParam);
    }

private:
    static LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    HWND hwnd_ = nullptr;
};

class Dialog {
public:
    Dialog() noexcept = default;
    virtual ~Dialog();
    Dialog(const Dialog&) = delete;
    Dialog& operator=(const Dialog&) = delete;

    // The value given to end(), or -1 when the dialog could not be made.
    INT_PTR runModal(HINSTANCE instance, int templateId, HWND parent = nullptr) noexcept;
    INT_PTR runModal(HINSTANCE instance, const DLGTEMPLATE* dialogTemplate, HWND parent = nullptr) noexcept;
    HWND createModeless(HINSTANCE instance, int templateId, HWND parent = nullptr) noexcept;
    HWND createModeless(HINSTANCE instance, const DLGTEMPLATE* dialogTemplate, HWND parent = nullptr) noexcept;
    // Ends a modal dialog with `result`, destroys a modeless one.
    void end(INT_PTR result) noexcept;
    void destroy() noexcept;

    HWND hwnd() const noexcept { return hwnd_; }
    HWND item(int id) const noexcept { return GetDlgItem(hwnd_, id); }
    bool isModal() const noexcept { return modal_; }

    static Dialog* fromHandle(HWND window) noexcept;

protected:
    // WM_INITDIALOG: TRUE lets the system set the focus.
    virtual BOOL onInitDialog() { return TRUE; }
    // WM_COMMAND; TRUE when handled.
    virtual BOOL onCommand(WORD id, WORD code, HWND control);
    virtual void onOk() { end(IDOK); }
    virtual void onCancel() { end(IDCANCEL); }
    // Every message; the default dispatches WM_INITDIALOG and WM_COMMAND. Return TRUE when handled (and
    // set DWLP_MSGRESULT where the message has a result).
    virtual INT_PTR handleMessage(UINT message, WPARAM wParam, LPARAM lParam);
    virtual void onFinalMessage() {}

private:
    static INT_PTR CALLBACK dialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    HWND hwnd_ = nullptr;
    bool modal_ = false;
};

}  // namespace ostrel::win
