/*
 * Drives the system property frame from a test: helpers poll with a deadline and send messages
 * with a bound, and PropertyFrame runs the modal OleCreatePropertyFrame on a thread of its own.
 * The test thread finds the frame as a visible dialog of that thread's id, and the page as the
 * innermost visible dialog inside it. Every control lookup starts again from there. finished_ is
 * shared by both threads: it is set when the modal call returns and read by frame, close and the
 * destructor to decide whether to wait, join or detach.
 */
#include "property_frame.h"

#include <olectl.h>

namespace ostrel::test {

// Polls every 30 ms. After the deadline, done is asked once more, so a condition that came true
// during the last sleep still counts.
bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    const auto until = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return done();
        Sleep(30);
    }
    return true;
}

std::wstring windowText(HWND window) {
    wchar_t text[512] = {};
    DWORD_PTR ignored = 0;
    // Bounded at 10 s; a window that does not answer yields an empty string, as the buffer starts
    // zeroed. Longer texts are cut to 511 characters.
    SendMessageTimeoutW(window, WM_GETTEXT, 512, reinterpret_cast<LPARAM>(text), SMTO_NORMAL, 10000, &ignored);
    return text;
}

std::wstring className(HWND window) {
    wchar_t name[64] = {};
    GetClassNameW(window, name, 64);
    return name;
}

LRESULT send(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    DWORD_PTR result = 0;
    // On timeout the result stays 0.
    SendMessageTimeoutW(window, message, wParam, lParam, SMTO_NORMAL, 20000, &result);
    return LRESULT(result);
}

void click(HWND button) { PostMessageW(button, BM_CLICK, 0, 0); }

void type(HWND edit, const std::wstring& text) {
    // The edit is cleared first, then each character is sent as WM_CHAR with a repeat count of 1,
    // so the edit's own input handling sees every character.
    send(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L""));
    for (const wchar_t c : text) send(edit, WM_CHAR, c, 1);
}

void key(HWND control, UINT virtualKey) {
    send(control, WM_KEYDOWN, virtualKey, 1);
    // The release's lParam sets repeat count 1 plus the previous-state and transition bits, as a
    // real key release has.
    send(control, WM_KEYUP, virtualKey, 0xC0000001);
}

PropertyFrame::PropertyFrame(IUnknown* object, std::vector<CLSID> pages, LCID locale) {
    // Manual-reset event, so the constructor can wait until the thread has stored the id that
    // threadDialogs needs.
    HANDLE started = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    // object is captured raw, so the caller keeps it alive for the frame's life. pages is copied
    // into the lambda, so the array passed on stays valid throughout the modal call.
    thread_ = std::thread([this, object, pages, locale, started] {
        threadId_ = GetCurrentThreadId();
        SetEvent(started);
        CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        IUnknown* objects[] = {object};
        // Modal: it returns only when the frame is closed, by close or by the frame's own buttons.
        OleCreatePropertyFrame(nullptr, 0, 0, L"Ostrel", 1, objects, ULONG(pages.size()),
                               const_cast<CLSID*>(pages.data()), locale, 0, nullptr);
        CoUninitialize();
        // Set last, after COM is torn down on this thread; the test thread polls it.
        finished_ = true;
    });
    // Waits at most 10 s; after that, threadId_ may still be 0.
    WaitForSingleObject(started, 10000);
    CloseHandle(started);
}

PropertyFrame::~PropertyFrame() {
    if (!finished_) close();
    // A frame that would not end fails its test; it must not also hang the rest of them.
    if (thread_.joinable()) {
        if (finished_) {
            thread_.join();
        } else {
            thread_.detach();
        }
    }
}

// Collects visible top-level windows of the frame's thread that have the standard dialog class:
// the frame and any dialog a page opens.
std::vector<HWND> PropertyFrame::threadDialogs() const {
    std::vector<HWND> found;
    EnumThreadWindows(
        threadId_,
        [](HWND window, LPARAM data) -> BOOL {
            if (IsWindowVisible(window) && className(window) == L"#32770")
                reinterpret_cast<std::vector<HWND>*>(data)->push_back(window);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&found));
    return found;
}

HWND PropertyFrame::frame(std::chrono::milliseconds timeout) {
    // The cached window is reused while it still exists.
    if (frame_ && IsWindow(frame_)) return frame_;
    waitUntil(
        [this] {
            const auto dialogs = threadDialogs();
            // The first dialog found is taken as the frame. The wait also ends when the thread has
            // finished, giving null.
            frame_ = dialogs.empty() ? nullptr : dialogs.front();
            return frame_ != nullptr || finished_;
        },
        timeout);
    return frame_;
}

namespace {

std::vector<HWND> descendants(HWND window) {
    std::vector<HWND> found;
    EnumChildWindows(
        window,
        [](HWND child, LPARAM data) -> BOOL {
            reinterpret_cast<std::vector<HWND>*>(data)->push_back(child);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&found));
    return found;
}

bool isDialog(HWND window) { return className(window) == L"#32770"; }

}  // namespace

// The frame nests the page's dialog inside dialogs of its own: the page is the innermost one shown.
HWND PropertyFrame::page() {
    const HWND owner = frame();
    if (!owner) return nullptr;
    for (const HWND window : descendants(owner)) {
        if (!isDialog(window) || !IsWindowVisible(window)) continue;
        bool inner = true;
        // A dialog with any dialog below it, hidden ones included, is a container, not the page.
        for (const HWND child : descendants(window)) inner = inner && !isDialog(child);
        if (inner && window != owner) return window;
    }
    return nullptr;
}

HWND PropertyFrame::control(int id) {
    const HWND shown = page();
    return shown ? GetDlgItem(shown, id) : nullptr;
}

HWND PropertyFrame::frameButton(const std::wstring& text) {
    const HWND owner = frame();
    if (!owner) return nullptr;
    for (const HWND window : descendants(owner)) {
        if (className(window) != L"Button") continue;
        std::wstring caption = windowText(window);
        std::erase(caption, L'&');  // "&Apply"
        if (caption == text) return window;
    }
    return nullptr;
}

HWND PropertyFrame::waitForWindow(const std::wstring& caption, std::chrono::milliseconds timeout) {
    HWND result = nullptr;
    waitUntil(
        [&] {
            for (const HWND window : threadDialogs()) {
                // Matches any dialog of the thread other than the frame with exactly that caption;
                // with several, the last one enumerated wins.
                if (window != frame_ && windowText(window) == caption) result = window;
            }
            return result != nullptr;
        },
        timeout);
    return result;
}

std::vector<std::wstring> PropertyFrame::childTexts(HWND window) {
    std::vector<HWND> children;
    EnumChildWindows(
        window,
        [](HWND child, LPARAM data) -> BOOL {
            reinterpret_cast<std::vector<HWND>*>(data)->push_back(child);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&children));
    std::vector<std::wstring> texts;
    // Texts come in enumeration order, nested children included.
    for (const HWND child : children) texts.push_back(windowText(child));
    return texts;
}

void PropertyFrame::close(int button) {
    // With a zero timeout, only a frame already present gets the command. It is posted, so the
    // frame's modal loop handles it as a button press.
    if (const HWND owner = frame(std::chrono::milliseconds(0))) PostMessageW(owner, WM_COMMAND, button, 0);
    waitUntil([this] { return bool(finished_); }, std::chrono::seconds(20));
    // Joined only when the thread has ended; otherwise the destructor detaches it.
    if (thread_.joinable() && finished_) thread_.join();
}

}  // namespace ostrel::test
