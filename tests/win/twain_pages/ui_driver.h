// Drives the pages and dialogs the way a user does, through messages to their real controls, from a
// second thread while the window thread runs its modal loop; and the translation switch of a test run.
#pragma once

#include <windows.h>

#include <chrono>
#include <functional>
#include <string>

namespace ostrel::twain::test {

// The language a test process shows (environment variable OSTREL_TEST_LANGID, hexadecimal; 0x409 by
// default). Set once, before any window is translated.
LANGID testLanguage();

std::wstring textOf(HWND window);
std::string utf8(const std::wstring& text);

// Runs `show` (which runs one of the small dialogs) on this thread while `script` gets the dialog, once it is up,
// on a thread of its own. A script that throws or fails an expectation leaves the dialog to be
// cancelled so the test never hangs.
INT_PTR driveModal(const std::function<INT_PTR()>& show, const std::function<void(HWND dialog)>& script);

// Runs this thread's messages (timers, posted clicks) for a while.
void pump(std::chrono::milliseconds duration);

// Types `text` into an edit field as keystrokes replace a selection: what it refuses stays out.
void typeInto(HWND edit, const std::wstring& text);
// Clicks a push button, check box or radio button (posted: a handler that opens a box must not block us).
void click(HWND button);

// The message box a dialog owns, once it appears (null after the time-out).
HWND waitForMessageBox(HWND owner, std::chrono::milliseconds timeout = std::chrono::seconds(20));
std::wstring messageBoxText(HWND box);
// Presses the box's button and waits until it is gone.
void dismissMessageBox(HWND box);
// The window with the keyboard focus on the given thread.
HWND focusOf(DWORD thread);
// Waits until `done` holds (true) or the time-out passes (false).
bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(20));

}  // namespace ostrel::twain::test
