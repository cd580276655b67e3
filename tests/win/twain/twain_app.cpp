/*
 * Drives Wine's twain_32.dll as an ordinary TWAIN application. The constructor fills the
 * application identity, loads the manager, resolves DSM_Entry and makes a top-level window that
 * serves as parent. Calls must follow the TWAIN states in order: openManager, openSource, enable,
 * then disable, closeSource, closeManager. The flags managerOpen_, sourceOpen_ and enabled_ record
 * what shutDown, and so the destructor, still has to undo. Every message the loop pumps goes to
 * the source through MSG_PROCESSEVENT, and the source's messages collect in received_, which
 * waitFor scans.
 */
#include "twain_app.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "support/test_support.h"

namespace ostrel::test {

namespace {

// The window only serves as the parent and message target, so default handling is enough.
LRESULT CALLBACK appWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcW(window, message, wParam, lParam);
}

HWND makeAppWindow() {
    // The static local registers the class once per process. If registration fails, registered
    // stays false and every later call throws.
    static const bool registered = [] {
        WNDCLASSW windowClass{};
        windowClass.lpfnWndProc = appWindowProc;
        windowClass.hInstance = GetModuleHandleW(nullptr);
        windowClass.lpszClassName = L"OstrelTwainApp";
        windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
        return RegisterClassW(&windowClass) != 0;
    }();
    if (!registered) throw std::runtime_error("cannot register the application's window class");
    const HWND window = CreateWindowW(L"OstrelTwainApp", L"TWAIN application", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 10,
                                      10, 400, 300, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    if (!window) throw std::runtime_error("cannot make the application's window");
    return window;
}

// Zero-fills the 34-char field and copies at most 32 chars, so at least two trailing zero bytes
// remain. A 40-char text keeps only its first 32.
void setText(char (&field)[34], const char* text) {
    std::memset(field, 0, sizeof(field));
    std::strncpy(field, text, sizeof(field) - 2);
}

}  // namespace

TwainApp::TwainApp(const char* manufacturer, const char* productName) {
    app_.Version.MajorNum = 1;
    app_.Version.Language = 13;
    app_.Version.Country = 1;
    setText(app_.Version.Info, "test");
    app_.ProtocolMajor = 1;
    app_.ProtocolMinor = 8;
    app_.SupportedGroups = DG_CONTROL | DG_IMAGE;
    setText(app_.Manufacturer, manufacturer);
    setText(app_.ProductFamily, "Tests");
    setText(app_.ProductName, productName);

    // manager_ owns the loaded module. Construction throws if the DLL or its entry point is
    // missing.
    manager_.reset(LoadLibraryW(L"twain_32.dll"));
    if (!manager_) throw std::runtime_error("twain_32.dll does not load");
    entry_ = reinterpret_cast<Entry>(reinterpret_cast<void*>(GetProcAddress(manager_.get(), "DSM_Entry")));
    if (!entry_) throw std::runtime_error("twain_32.dll has no DSM_Entry");
    window_ = makeAppWindow();
}

// The window is destroyed only after the source and manager are closed, since both were handed
// window_ as their parent.
TwainApp::~TwainApp() {
    shutDown();
    DestroyWindow(window_);
}

void TwainApp::installSource() {
    // Runs the copy once per process. If copyFileOrThrow throws, the static initialization does
    // not complete, so the next call tries again.
    static const bool installed = [] {
        wchar_t windows[MAX_PATH];
        GetWindowsDirectoryW(windows, MAX_PATH);
        const std::wstring folder = std::wstring(windows) + L"\\twain_64";
        CreateDirectoryW(folder.c_str(), nullptr);
        copyFileOrThrow(binaryDir() + L"\\ostrel.ds", folder + L"\\sane.ds");
        return true;
    }();
    (void)installed;
}

// A null destination addresses the manager itself. toSource instead passes source_, which the
// manager filled in openSource.
TW_UINT16 TwainApp::toManager(TW_UINT32 group, TW_UINT16 dat, TW_UINT16 msg, void* data) {
    return entry_(&app_, nullptr, group, dat, msg, data);
}

TW_UINT16 TwainApp::toSource(TW_UINT32 group, TW_UINT16 dat, TW_UINT16 msg, void* data) {
    return entry_(&app_, &source_, group, dat, msg, data);
}

// Bypasses the manager. GetModuleHandleW does not load anything, so this works only after
// openSource made the manager load sane.ds; otherwise it throws.
TW_UINT16 TwainApp::direct(TW_UINT32 group, TW_UINT16 dat, TW_UINT16 msg, void* data) {
    using DsEntry = TW_UINT16(WINAPI*)(TW_IDENTITY*, TW_UINT32, TW_UINT16, TW_UINT16, TW_MEMREF);
    const HMODULE source = GetModuleHandleW(L"sane.ds");
    if (!source) throw std::runtime_error("the manager has not loaded the source");
    const auto entry = reinterpret_cast<DsEntry>(reinterpret_cast<void*>(GetProcAddress(source, "DS_Entry")));
    if (!entry) throw std::runtime_error("the source has no DS_Entry");
    return entry(&app_, group, dat, msg, data);
}

// managerOpen_ is set only on success, so shutDown closes only what actually opened.
TW_UINT16 TwainApp::openManager() {
    HWND parent = window_;
    const TW_UINT16 rc = toManager(DG_CONTROL, DAT_PARENT, MSG_OPENDSM, &parent);
    managerOpen_ = rc == TWRC_SUCCESS;
    return rc;
}

// Stops after 32 identities, so a manager that never reports the end of its list cannot loop
// forever. identity is zeroed before each MSG_GETNEXT.
std::vector<TW_IDENTITY> TwainApp::sources() {
    std::vector<TW_IDENTITY> found;
    TW_IDENTITY identity{};
    TW_UINT16 rc = toManager(DG_CONTROL, DAT_IDENTITY, MSG_GETFIRST, &identity);
    while (rc == TWRC_SUCCESS && found.size() < 32) {
        found.push_back(identity);
        std::memset(&identity, 0, sizeof(identity));
        rc = toManager(DG_CONTROL, DAT_IDENTITY, MSG_GETNEXT, &identity);
    }
    return found;
}

// The manager picks the source by ProductName and writes its own identity, Id included, back into
// source_. toSource later uses that.
TW_UINT16 TwainApp::openSource() {
    std::memset(&source_, 0, sizeof(source_));
    setText(source_.ProductName, "Ostrel");
    const TW_UINT16 rc = toManager(DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, &source_);
    sourceOpen_ = rc == TWRC_SUCCESS;
    return rc;
}

TW_UINT16 TwainApp::enable(bool showUi) {
    TW_USERINTERFACE ui{};
    ui.ShowUI = showUi ? 1 : 0;
    ui.hParent = window_;
    const TW_UINT16 rc = toSource(DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDS, &ui);
    // Once set, enabled_ stays true: a refused second enable must not clear it while the source is
    // still enabled.
    enabled_ = enabled_ || rc == TWRC_SUCCESS;
    return rc;
}

TW_UINT16 TwainApp::disable() {
    TW_USERINTERFACE ui{};
    ui.hParent = window_;
    const TW_UINT16 rc = toSource(DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, &ui);
    if (rc == TWRC_SUCCESS) enabled_ = false;
    return rc;
}

TW_UINT16 TwainApp::closeSource() {
    const TW_UINT16 rc = toManager(DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, &source_);
    // A closed source is no longer enabled, so both flags clear together.
    if (rc == TWRC_SUCCESS) sourceOpen_ = enabled_ = false;
    return rc;
}

TW_UINT16 TwainApp::closeManager() {
    HWND parent = window_;
    const TW_UINT16 rc = toManager(DG_CONTROL, DAT_PARENT, MSG_CLOSEDSM, &parent);
    if (rc == TWRC_SUCCESS) managerOpen_ = false;
    return rc;
}

// Undoes the opening order: end pending transfers (result ignored), disable, close the source,
// close the manager. A step is skipped when its flag is clear, and a failing call leaves its flag
// set.
void TwainApp::shutDown() {
    if (enabled_) {
        TW_PENDINGXFERS pending{};
        toSource(DG_CONTROL, DAT_PENDINGXFERS, MSG_ENDXFER, &pending);
        disable();
    }
    if (sourceOpen_) closeSource();
    if (managerOpen_) closeManager();
}

TW_UINT16 TwainApp::status() {
    // The condition code is preset to 0xFFFF, so a call that writes nothing returns that value.
    // The return code is ignored.
    TW_STATUS status{0xFFFF, 0};
    toSource(DG_CONTROL, DAT_STATUS, MSG_GET, &status);
    return status.ConditionCode;
}

TW_UINT16 TwainApp::setFileName(const std::string& name) {
    TW_SETUPFILEXFER setup{};
    // Copies up to the whole field, so a 256-byte name leaves no terminator.
    std::memcpy(setup.FileName, name.data(), std::min(name.size(), sizeof(setup.FileName)));
    setup.Format = TWFF_BMP;
    return toSource(DG_CONTROL, DAT_SETUPFILEXFER, MSG_SET, &setup);
}

std::string TwainApp::fileName(TW_UINT16 msg) {
    TW_SETUPFILEXFER setup;
    // Filling with 'x' makes untouched bytes visible. strnlen keeps the read inside the field even
    // when no terminator was written.
    std::memset(&setup, 'x', sizeof(setup));
    if (toSource(DG_CONTROL, DAT_SETUPFILEXFER, msg, &setup) != TWRC_SUCCESS) return "(failed)";
    return std::string(setup.FileName, strnlen(setup.FileName, sizeof(setup.FileName)));
}

void TwainApp::handle(MSG& message) {
    // Messages the source claims (TWRC_DSEVENT) are not dispatched. Only non-null TWMessage values
    // are recorded.
    TW_EVENT event{&message, MSG_NULL};
    const TW_UINT16 rc = entry_ ? toSource(DG_CONTROL, DAT_EVENT, MSG_PROCESSEVENT, &event) : TWRC_NOTDSEVENT;
    if (rc == TWRC_DSEVENT) {
        if (event.TWMessage != MSG_NULL) received_.push_back(event.TWMessage);
        return;
    }
    TranslateMessage(&message);
    DispatchMessageW(&message);
}

bool TwainApp::waitFor(TW_UINT16 wanted, std::chrono::milliseconds timeout) {
    // Only messages received after this call began count, so an earlier MSG_XFERREADY cannot
    // satisfy a new wait. Between rounds it waits at most 20 ms for input, which keeps any
    // overshoot past the deadline small.
    const std::size_t start = received_.size();
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            handle(message);
            for (std::size_t i = start; i < received_.size(); ++i)
                if (received_[i] == wanted) return true;
        }
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
    }
    return false;
}

void TwainApp::pump(std::chrono::milliseconds duration) {
    const auto deadline = std::chrono::steady_clock::now() + duration;
    while (std::chrono::steady_clock::now() < deadline) {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) handle(message);
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
    }
}

// ConType and hContainer are cleared first, so a request the source answers without a container
// leaves hContainer null for the caller.
TW_UINT16 TwainApp::capability(TW_UINT16 msg, TW_UINT16 cap, TW_CAPABILITY& out) {
    out.Cap = cap;
    out.ConType = 0;
    out.hContainer = nullptr;
    return toSource(DG_CONTROL, DAT_CAPABILITY, msg, &out);
}

// GHND gives a zero-filled movable block. It is freed right after the call, whatever the result.
TW_UINT16 TwainApp::setOneValue(TW_UINT16 cap, TW_UINT16 itemType, TW_UINT32 value) {
    HGLOBAL block = GlobalAlloc(GHND, sizeof(TW_ONEVALUE));
    auto* one = static_cast<TW_ONEVALUE*>(GlobalLock(block));
    one->ItemType = itemType;
    one->Item = value;
    GlobalUnlock(block);
    TW_CAPABILITY request{cap, TWON_ONEVALUE, block};
    const TW_UINT16 rc = toSource(DG_CONTROL, DAT_CAPABILITY, MSG_SET, &request);
    GlobalFree(block);
    return rc;
}

// Returns the first top-level window of this process whose caption is exactly "TWAIN". Returning
// FALSE stops the enumeration, and visibility is not checked.
HWND findAcquisitionWindow() {
    struct Search {
        HWND found = nullptr;
    } search;
    EnumWindows(
        [](HWND window, LPARAM context) -> BOOL {
            DWORD process = 0;
            GetWindowThreadProcessId(window, &process);
            wchar_t caption[64] = {};
            GetWindowTextW(window, caption, 64);
            if (process == GetCurrentProcessId() && std::wcscmp(caption, L"TWAIN") == 0) {
                reinterpret_cast<Search*>(context)->found = window;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// Every 200 ms the thread scans top-level windows for visible standard dialogs (#32770) of this
// process other than "TWAIN". InternalGetWindowText reads the caption without sending a message to
// the window, and PostMessageW does not wait. A dialog still open at the next scan is counted
// again. stop_ and dismissed_ are declared before thread_, so they are initialized before the
// thread starts.
DialogWatcher::DialogWatcher()
    : thread_([this] {
          while (!stop_) {
              EnumWindows(
                  [](HWND window, LPARAM context) -> BOOL {
                      DWORD process = 0;
                      GetWindowThreadProcessId(window, &process);
                      wchar_t cls[32] = {}, caption[64] = {};
                      GetClassNameW(window, cls, 32);
                      InternalGetWindowText(window, caption, 64);
                      if (process == GetCurrentProcessId() && std::wcscmp(cls, L"#32770") == 0 &&
                          std::wcscmp(caption, L"TWAIN") != 0 && IsWindowVisible(window)) {
                          ++reinterpret_cast<DialogWatcher*>(context)->dismissed_;
                          PostMessageW(window, WM_COMMAND, IDCANCEL, 0);
                      }
                      return TRUE;
                  },
                  reinterpret_cast<LPARAM>(this));
              Sleep(200);
          }
      }) {}

// Joining can take up to one 200 ms sleep.
DialogWatcher::~DialogWatcher() {
    stop_ = true;
    thread_.join();
}

}  // namespace ostrel::test
