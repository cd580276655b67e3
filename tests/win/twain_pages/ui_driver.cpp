/*
 * Helpers that let a test drive Win32 dialogs through their real controls. driveModal runs the
 * modal dialog on the calling thread, while a second thread finds the dialog, runs the script
 * against it, and then closes whatever is still open so the modal loop returns. The other helpers
 * support that script: waitUntil polls a condition, and the rest type, click, find message boxes
 * and read focus. A global gtest environment loads the translation table for the run's language
 * before any test runs, so every helper sees translated windows.
 */
#include "ui_driver.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <vector>
#include <thread>

#include "common/mui.h"
#include "twain/page_ids.h"

namespace ostrel::twain::test {

using namespace ostrel::win;

namespace {

// The 16-character buffer truncates longer class names, but "#32770" fits whole, so only
// dialog-class windows compare equal.
bool isDialogWindow(HWND window) {
    wchar_t name[16] = {};
    GetClassNameW(window, name, 16);
    return std::wstring(name) == L"#32770";
}

// Builds the table in the run's language before any test translates a window.
class LanguageEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        // Unbuffered, so a test that hangs still shows how far it came when it is killed.
        std::setvbuf(stdout, nullptr, _IONBF, 0);
        MuiInit(testLanguage());
    }
};
// Registered during static initialisation, so gtest calls SetUp before the first test.
const auto* const languageEnvironment = ::testing::AddGlobalTestEnvironment(new LanguageEnvironment);

}  // namespace

LANGID testLanguage() {
    const char* text = std::getenv("OSTREL_TEST_LANGID");
    // Read as hexadecimal, so "407" gives 0x407; text that does not parse gives 0.
    return text ? static_cast<LANGID>(std::strtoul(text, nullptr, 16)) : 0x409;
}

std::wstring textOf(HWND window) {
    wchar_t buffer[1024] = {};
    SendMessageW(window, WM_GETTEXT, 1024, reinterpret_cast<LPARAM>(buffer));
    return buffer;
}

std::string utf8(const std::wstring& text) {
    // The count n includes the terminating null, so L"ab" gives n = 3 and a two-byte string; when
    // the conversion fails (n = 0), the result is empty.
    const int n = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string out(n > 0 ? n - 1 : 0, '\0');
    if (n > 1) WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, out.data(), n, nullptr, nullptr);
    return out;
}

// The condition is checked before the clock, so the result is false only when the condition still
// fails after the deadline; it polls every 10 ms.
bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        Sleep(10);
    }
    return true;
}

// Closes whatever dialogs and message boxes of the thread are still up, boxes first, until none is
// left or the time is out: a test that failed half-way must still let the modal loops end.
void closeLeftovers(DWORD thread, std::chrono::milliseconds timeout) {
    waitUntil(
        [&] {
            std::vector<HWND> open;
            EnumThreadWindows(
                thread,
                [](HWND window, LPARAM list) -> BOOL {
                    if (isDialogWindow(window) && IsWindowVisible(window))
                        reinterpret_cast<std::vector<HWND>*>(list)->push_back(window);
                    return TRUE;
                },
                reinterpret_cast<LPARAM>(&open));
            for (HWND window : open)
                PostMessageW(window, WM_COMMAND, GetDlgItem(window, 0xFFFF) ? IDOK : IDCANCEL, 0);
            return open.empty();
        },
        timeout);
}

INT_PTR driveModal(const std::function<INT_PTR()>& show, const std::function<void(HWND)>& script) {
    const DWORD thread = GetCurrentThreadId();
    std::atomic<bool> shown = false;
    std::thread driver([&] {
        HWND dialog = nullptr;
        waitUntil([&] {
            // Once show has returned there is nothing left to find, so the search stops.
            if (shown) return true;
            EnumThreadWindows(
                thread,
                [](HWND window, LPARAM found) -> BOOL {
                    // The small dialogs are the top-level dialogs with a value field.
                    if (!isDialogWindow(window) || !IsWindowVisible(window) || !GetDlgItem(window, IDC_VALUE_EDIT))
                        return TRUE;
                    *reinterpret_cast<HWND*>(found) = window;
                    return FALSE;
                },
                reinterpret_cast<LPARAM>(&dialog));
            return dialog != nullptr;
        });
        if (!dialog) {
            // Failing to find the dialog counts as a failure only if show is still running.
            if (!shown) ADD_FAILURE() << "no dialog came up";
        } else {
            try {
                script(dialog);
            } catch (...) {
                ADD_FAILURE() << "the script threw";
            }
        }
        // Whatever the script left open ends now, boxes included.
        while (!shown) closeLeftovers(thread, std::chrono::milliseconds(200));
    });
    const INT_PTR result = show();
    // This ends the driver's loop; join must come before returning because the driver holds
    // references to this frame's locals.
    shown = true;
    driver.join();
    return result;
}

void pump(std::chrono::milliseconds duration) {
    const auto end = std::chrono::steady_clock::now() + duration;
    while (std::chrono::steady_clock::now() < end) {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        // Sleeps until new input arrives or 10 ms pass, so the loop does not spin.
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
}

void typeInto(HWND edit, const std::wstring& text) {
    // Select all, then a backspace as WM_CHAR, clears the field; each character then goes through
    // the edit's own input filtering.
    SendMessageW(edit, EM_SETSEL, 0, -1);
    SendMessageW(edit, WM_CHAR, VK_BACK, 0);
    for (wchar_t c : text) SendMessageW(edit, WM_CHAR, c, 0);
}

void click(HWND button) {
    // Posted to the parent with BN_CLICKED, as the button itself would notify it.
    PostMessageW(GetParent(button), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(button), BN_CLICKED),
                 reinterpret_cast<LPARAM>(button));
}

HWND waitForMessageBox(HWND owner, std::chrono::milliseconds timeout) {
    // The box lives on its owner's thread, so only that thread's windows are searched.
    const DWORD thread = GetWindowThreadProcessId(owner, nullptr);
    struct Search {
        HWND owner, box;
    } search{owner, nullptr};
    waitUntil(
        [&] {
            EnumThreadWindows(
                thread,
                [](HWND window, LPARAM context) -> BOOL {
                    auto* s = reinterpret_cast<Search*>(context);
                    if (isDialogWindow(window) && IsWindowVisible(window) && GetWindow(window, GW_OWNER) == s->owner &&
                        GetDlgItem(window, 0xFFFF)) {
                        s->box = window;
                        return FALSE;
                    }
                    return TRUE;
                },
                reinterpret_cast<LPARAM>(&search));
            return search.box != nullptr;
        },
        timeout);
    return search.box;
}

std::wstring messageBoxText(HWND box) { return textOf(GetDlgItem(box, 0xFFFF)); }

void dismissMessageBox(HWND box) {
    PostMessageW(box, WM_COMMAND, IDOK, 0);
    waitUntil([&] { return !IsWindow(box); });
}

HWND focusOf(DWORD thread) {
    GUITHREADINFO info{};
    info.cbSize = sizeof info;
    // Returns null when the thread has no GUI state or the call fails.
    return GetGUIThreadInfo(thread, &info) ? info.hwndFocus : nullptr;
}

}  // namespace ostrel::twain::test
