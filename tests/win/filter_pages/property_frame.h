// The system's property frame for one object, run as an application runs it (OleCreatePropertyFrame,
// modal) on a thread of its own, and driven from the test's thread the way a user drives it: through
// messages to the real controls of the pages.
#pragma once

#include <windows.h>
#include <objbase.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace ostrel::test {

// Polls until `done` holds or the time is up; the result of the last poll.
bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(10));

std::wstring windowText(HWND window);
std::wstring className(HWND window);
// SendMessage with a bound, so a page that hangs fails the test instead of stopping it.
LRESULT send(HWND window, UINT message, WPARAM wParam = 0, LPARAM lParam = 0);

class PropertyFrame {
public:
    PropertyFrame(IUnknown* object, std::vector<CLSID> pages, LCID locale);
    ~PropertyFrame();
    PropertyFrame(const PropertyFrame&) = delete;
    PropertyFrame& operator=(const PropertyFrame&) = delete;

    // Waits for the frame's window (null when it did not come).
    HWND frame(std::chrono::milliseconds timeout = std::chrono::seconds(30));
    // The page shown, and a control on it (null when there is none).
    HWND page();
    HWND control(int id);
    // A window the page opened on top (a dialog, a message box), found by its caption.
    HWND waitForWindow(const std::wstring& caption, std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // All texts of a window's children, as a message box shows its message in one of them.
    static std::vector<std::wstring> childTexts(HWND window);

    // One of the frame's own buttons ("OK", "Cancel", "Apply"), found by its text.
    HWND frameButton(const std::wstring& text);
    // Presses OK (IDOK) or Cancel and waits for the frame to end.
    void close(int button = IDCANCEL);
    bool running() const { return !finished_; }

private:
    std::vector<HWND> threadDialogs() const;

    std::thread thread_;
    DWORD threadId_ = 0;
    HWND frame_ = nullptr;
    volatile bool finished_ = false;
};

// A click as the user makes it: posted, since a click may open a modal dialog that would keep a sent
// message from returning.
void click(HWND button);
// Typed text: the edit's text replaced character by character.
void type(HWND edit, const std::wstring& text);
// A key pressed and released on a control.
void key(HWND control, UINT virtualKey);

}  // namespace ostrel::test
