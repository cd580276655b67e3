// mui_probe.dll: the translation code inside a DLL, as in the deliverables, with the tables and a small
// dialog as its own resources; mui_host.exe (which carries none) loads it and hands over its
// arguments. Steps, run in order, each printing one line:
//   init LANGID                      MuiInit (hexadecimal LANGID, 0 for the user's default)
//   default                          the user's default interface language
//   localized                        whether a localized table is loaded
//   lookup TEXT                      MuiLookup with language 0
//   dialog NAME                      shows the dialog translated, saves screenshot NAME, prints captions
//   msgbox STYLE CAPTION|- FORMAT SHOT|-   MuiMessageBox with the arguments 1.5 and 2.5; prints the box
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>
#include <thread>

#include "common/mui.h"
#include "support/test_support.h"

namespace {

using namespace ostrel::win;
using ostrel::test::narrow;

constexpr int kDialog = 100;

LANGID currentLanguage = 0;

void print(const std::string& line) {
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

HMODULE ownModule() {
    HMODULE module = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(&ownModule), &module);
    return module;
}

void pump(DWORD milliseconds) {
    const ULONGLONG until = GetTickCount64() + milliseconds;
    while (GetTickCount64() < until) {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        Sleep(10);
    }
}

INT_PTR CALLBACK dialogProc(HWND dialog, UINT message, WPARAM, LPARAM) {
    if (message == WM_INITDIALOG) {
        muiTranslateDialog(dialog, currentLanguage);
        return TRUE;
    }
    return FALSE;
}

BOOL CALLBACK printCaption(HWND child, LPARAM) {
    wchar_t caption[512];
    GetWindowTextW(child, caption, static_cast<int>(std::size(caption)));
    print("caption " + std::to_string(GetDlgCtrlID(child)) + " " + narrow(caption));
    return TRUE;
}

int showDialog(const std::wstring& shot) {
    HWND dialog = CreateDialogParamW(ownModule(), MAKEINTRESOURCEW(kDialog), nullptr, dialogProc, 0);
    if (!dialog) return 2;
    // Topmost, so the screenshot shows this dialog even while other tests have windows up.
    SetWindowPos(dialog, HWND_TOPMOST, 40, 40, 0, 0, SWP_NOSIZE | SWP_SHOWWINDOW);
    pump(600);
    const bool saved = ostrel::test::saveScreenshot(dialog, shot);
    EnumChildWindows(dialog, printCaption, 0);
    DestroyWindow(dialog);
    return saved ? 0 : 3;
}

struct BoxFinder {
    DWORD thread;
    HWND box = nullptr;
};

BOOL CALLBACK findBox(HWND window, LPARAM found) {
    wchar_t name[32];
    GetClassNameW(window, name, static_cast<int>(std::size(name)));
    if (std::wstring(name) != L"#32770" || !IsWindowVisible(window)) return TRUE;
    reinterpret_cast<BoxFinder*>(found)->box = window;
    return FALSE;
}

// The box is modal: a second thread reads it, optionally saves it, and presses its default button.
int showMessageBox(UINT style, const wchar_t* caption, const wchar_t* format, const std::wstring& shot) {
    const DWORD thread = GetCurrentThreadId();
    std::wstring seenCaption;
    std::wstring seenText;
    std::thread watcher([&] {
        BoxFinder finder{thread};
        for (int i = 0; i < 500 && !finder.box; ++i) {
            Sleep(10);
            EnumThreadWindows(thread, findBox, reinterpret_cast<LPARAM>(&finder));
        }
        if (!finder.box) return;
        Sleep(400);  // painted
        wchar_t text[4096];
        GetWindowTextW(finder.box, text, static_cast<int>(std::size(text)));
        seenCaption = text;
        // The message sits in the box's static control 0xFFFF.
        GetDlgItemTextW(finder.box, 0xFFFF, text, static_cast<int>(std::size(text)));
        seenText = text;
        if (!shot.empty()) ostrel::test::saveScreenshot(finder.box, shot);
        PostMessageW(finder.box, WM_COMMAND, IDOK, 0);
    });
    const int result = MuiMessageBox(0, nullptr, format, caption, style, 1.5, 2.5);
    watcher.join();
    print("box " + std::to_string(result) + " [" + narrow(seenCaption) + "] " + narrow(seenText));
    return 0;
}

}  // namespace

extern "C" __declspec(dllexport) int muiProbe(int argc, wchar_t** argv) {
    for (int i = 0; i < argc; ++i) {
        const std::wstring step = argv[i];
        auto next = [&]() -> std::wstring { return i + 1 < argc ? argv[++i] : L""; };
        if (step == L"init") {
            currentLanguage = static_cast<LANGID>(std::wcstoul(next().c_str(), nullptr, 16));
            MuiInit(currentLanguage);
            print("init");
        } else if (step == L"default") {
            char text[16];
            std::snprintf(text, sizeof text, "0x%04x", GetUserDefaultUILanguage());
            print(std::string("default ") + text);
        } else if (step == L"localized") {
            print(muiLocalized() ? "localized yes" : "localized no");
        } else if (step == L"lookup") {
            const std::wstring text = next();
            const wchar_t* found = MuiLookup(text.c_str(), 0);
            print(narrow(text) + " -> " + narrow(found) + (found == text.c_str() ? " (argument)" : ""));
        } else if (step == L"dialog") {
            if (const int failed = showDialog(next())) return failed;
        } else if (step == L"msgbox") {
            const UINT style = std::wcstoul(next().c_str(), nullptr, 16);
            const std::wstring caption = next();
            const std::wstring format = next();
            const std::wstring shot = next();
            showMessageBox(style, caption == L"-" ? nullptr : caption.c_str(), format.c_str(), shot == L"-" ? L"" : shot);
        } else {
            print("unknown step " + narrow(step));
            return 1;
        }
    }
    return 0;
}
