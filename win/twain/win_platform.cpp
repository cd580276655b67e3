/*
 * Binds the data source to Win32: WinPlatform supplies moveable global memory, the modeless
 * acquisition dialog, manager notices, transfer files and camera discovery. AttachSource fills the
 * shared SourceModule and then creates one Source, which DataSource() exposes until DetachSource
 * destroys it or AbandonSource releases it. acquisitionProc gives the session's close, cancel,
 * snap and destruction messages to the data source and every other message to OnWindowMessage.
 */
#include "twain/win_platform.h"

#include <clocale>
#include <cstring>

#include "base/com_ptr.h"
#include "base/handles.h"
#include "common/discovery.h"
#include "common/capture.h"
#include "common/mui.h"
#include "common/trace.h"
#include "twain/settings.h"
#include "twain/source_module.h"

namespace ostrel::twain {

namespace {

using DsmEntry = TW_UINT16(WINAPI*)(TW_IDENTITY*, TW_IDENTITY*, TW_UINT32, TW_UINT16, TW_UINT16, TW_MEMREF);

struct Source {
    // Declared before dataSource so it is constructed first and destroyed last, since dataSource
    // is built from it.
    WinPlatform platform;
    CDataSource dataSource;
    explicit Source(win::WString host) : dataSource(platform, std::move(host)) {}
};
std::unique_ptr<Source> source;

// The acquisition window's dialog procedure: the data source keeps the few messages that concern the
// session and hands every other one to the device.
INT_PTR CALLBACK acquisitionProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    CDataSource* ds = DataSource();
    if (!ds) return FALSE;
    switch (message) {
    case WM_INITDIALOG:
        // The device builds its window from here and may need the handle already.
        Module().window = window;
        break;
    case WM_DESTROY: ds->OnWindowDestroy(); return 0;
    case WM_NCDESTROY:
        ds->OnWindowGone();
        Module().window = nullptr;
        return 0;
    case WM_SYSCOMMAND:
        // The system uses the four low-order bits of the command, hence the mask.
        if ((wParam & 0xFFF0) == SC_CLOSE) {
            ds->OnSysClose();
            return FALSE;  // the default handling turns it into IDCANCEL
        }
        break;
    case WM_COMMAND:
        if (LOWORD(wParam) == IDCANCEL) {
            ds->OnCancel();
            return 0;
        }
        break;  // the window's own controls are the device's
    case kSnapMessage: ds->OnSnap(wParam == IDCANCEL); return 0;
    default: break;
    }
    return ds->OnWindowMessage(window, message, wParam, lParam);
}

}  // namespace

// Moveable memory yields a handle rather than a pointer: callers Lock it to reach the bytes and
// Unlock afterwards; zero-initialised so unwritten bytes read as zero.
void* WinPlatform::Allocate(std::size_t size) { return GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, size); }
void* WinPlatform::Lock(void* handle) { return GlobalLock(handle); }
void WinPlatform::Unlock(void* handle) { GlobalUnlock(handle); }
void WinPlatform::Free(void* handle) { GlobalFree(handle); }
std::size_t WinPlatform::Size(void* handle) { return GlobalSize(handle); }
void* WinPlatform::HandleOf(void* pointer) { return GlobalHandle(pointer); }
void* WinPlatform::Reallocate(void* handle, std::size_t size) {
    return GlobalReAlloc(handle, size, GMEM_MOVEABLE | GMEM_ZEROINIT);
}

std::unique_ptr<CTWAIN> WinPlatform::MakeDevice() { return CreateDevice(); }

void WinPlatform::ShowFailedToOpen() {
    win::MuiMessageBox(0, nullptr, L"Failed to open.", nullptr, MB_OK | MB_ICONEXCLAMATION);
}

bool WinPlatform::CreateAcquisitionWindow(TW_HANDLE parent) {
    SourceModule& module = Module();
    const auto parentWindow = static_cast<HWND>(parent);
    module.parent = parentWindow;
    // The dialog is owned by the parent only while the parent is visible; module.parent is kept
    // either way for placement.
    const HWND owner = parentWindow && IsWindowVisible(parentWindow) ? parentWindow : nullptr;
    const HWND window =
        CreateDialogParamW(module.instance, MAKEINTRESOURCEW(kAcquisitionDialogId), owner, acquisitionProc, 0);
    if (!window) return false;
    module.window = window;
    return true;
}

bool WinPlatform::HasAcquisitionWindow() { return Module().window != nullptr; }

void WinPlatform::ShowAcquisitionWindow() {
    const SourceModule& module = Module();
    RECT window{}, work{};
    GetWindowRect(module.window, &window);
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    // Placement is relative to the parent's rectangle when it is visible and not minimised,
    // otherwise to the work area.
    RECT reference = work;
    if (module.parent) {
        const LONG_PTR style = GetWindowLongPtrW(module.parent, GWL_STYLE);
        if ((style & WS_VISIBLE) && !(style & WS_MINIMIZE)) GetWindowRect(module.parent, &reference);
    }
    const Point at = PlaceWindow(window.right - window.left, window.bottom - window.top,
                                 {reference.left, reference.top, reference.right, reference.bottom},
                                 {work.left, work.top, work.right, work.bottom});
    SetWindowPos(module.window, nullptr, at.x, at.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    ::ShowWindow(module.window, SW_SHOW);
}

void WinPlatform::DestroyAcquisitionWindow() {
    if (Module().window) ::DestroyWindow(Module().window);
    Module().window = nullptr;
}

bool WinPlatform::IsWindowEvent(TW_MEMREF event) {
    const HWND window = Module().window;
    // IsDialogMessageW both tests and processes the message: true means the dialog consumed it and
    // the caller must not dispatch it again.
    return window && event && IsDialogMessageW(window, static_cast<MSG*>(event));
}

void WinPlatform::SendToApplication(TW_IDENTITY& source, TW_IDENTITY& application, TW_UINT16 message) {
    static const wchar_t* const kManagers[] = {L"twaindsm.dll", L"twain_64.dll", L"twain_32.dll"};
    HMODULE manager = nullptr;
    // A manager already loaded in the process is preferred, in the listed order; only when none is
    // loaded is one loaded here, held by loaded for this call.
    for (const wchar_t* name : kManagers)
        if ((manager = GetModuleHandleW(name))) break;
    win::UniqueModule loaded;
    if (!manager) {
        for (const wchar_t* name : kManagers) {
            loaded.reset(LoadLibraryW(name));
            if (loaded) break;
        }
        manager = loaded.get();
    }
    if (!manager) return;
    const auto entry = reinterpret_cast<DsmEntry>(reinterpret_cast<void*>(GetProcAddress(manager, "DSM_Entry")));
    trace_printf("DSM_Entry message 0x%04x %s", message, entry ? "sent" : "no entry");
    // DG_CONTROL / DAT_NULL is how a source passes a notice, such as a transfer being ready or a
    // close request, to the application through the manager.
    if (entry) entry(&source, &application, DG_CONTROL, DAT_NULL, message, nullptr);
}

void WinPlatform::AwaitFrame() {
    // Waits at most 100 ms for a posted message, then dispatches only frame-ready messages; any
    // other message stays queued.
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 100, QS_POSTMESSAGE);
    MSG message;
    while (PeekMessageW(&message, nullptr, win::kFrameReadyMessage, win::kFrameReadyMessage, PM_REMOVE))
        DispatchMessageW(&message);
}

bool WinPlatform::BgrOrder() { return Module().bgrOrder != 0; }

bool WinPlatform::TransferFileUsable(const std::string& path) {
    // Characters no file name can hold (a drive's colon aside) would only fail at transfer time.
    for (std::size_t i = 0; i < path.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(path[i]);
        // A colon passes only at index 1, as in a drive letter such as C:.
        if (c < 32 || std::strchr("<>\"|?*", c) || (c == ':' && i != 1)) return false;
    }
    // An existing path is usable only as a file that is neither a folder nor read-only.
    const DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES)
        return (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) == 0;
    // A new file: its folder must exist.
    char full[MAX_PATH];
    char* name = nullptr;
    const DWORD length = GetFullPathNameA(path.c_str(), MAX_PATH, full, &name);
    // name points at the file part of full; cutting there leaves the folder with its trailing
    // backslash, so C:\img\a.bmp gives C:\img\. No file part, or a path of MAX_PATH or more,
    // fails.
    if (length == 0 || length >= MAX_PATH || !name || name == full) return false;
    *name = '\0';
    const DWORD folder = GetFileAttributesA(full);
    return folder != INVALID_FILE_ATTRIBUTES && (folder & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool WinPlatform::WriteTransferFile(const std::string& path, const std::uint8_t* header, std::size_t headerSize,
                                    const std::uint8_t* body, std::size_t bodySize) {
    // CREATE_ALWAYS replaces any existing file, and share mode 0 keeps other handles from opening
    // it meanwhile.
    win::UniqueFileHandle file(
        CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return false;
    auto writeAll = [&](const std::uint8_t* data, std::size_t size) {
        DWORD written = 0;
        return ::WriteFile(file.get(), data, static_cast<DWORD>(size), &written, nullptr) && written == size;
    };
    // Short-circuits: the body is not written after a failed header, and the flush runs only when
    // both writes succeeded.
    const bool ok = writeAll(header, headerSize) && writeAll(body, bodySize) && FlushFileBuffers(file.get());
    // Closed before the delete below, which an open handle without delete sharing would block.
    file.reset();
    // A cut-off bitmap is no image: leave none behind.
    if (!ok) DeleteFileA(path.c_str());
    return ok;
}

bool WinPlatform::CameraAttached() {
    win::ComScope com;
    std::vector<win::CameraEntry> cameras;
    win::listCameras(cameras);
    return !cameras.empty();
}

CDataSource* DataSource() { return source ? &source->dataSource : nullptr; }

void AttachSource(HINSTANCE instance) {
    if (source) return;
    SourceModule& module = Module();
    module.instance = instance;
    // Never unloaded before the process ends: windows, timers and the graph's thread may outlive a
    // manager's FreeLibrary.
    HMODULE pinned = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_PIN | GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                       reinterpret_cast<LPCWSTR>(&AttachSource), &pinned);
    std::setlocale(LC_ALL, "");
    win::traceSwitchOn("1.0.0, " __DATE__ ", " __TIME__);

    const int screenHeight = GetSystemMetrics(SM_CYSCREEN);
    // The preview is two thirds of the screen height at 4:3: a 1080-row screen gives 720 rows by
    // 960 columns.
    module.previewHeight = 2 * screenHeight / 3;
    module.previewWidth = module.previewHeight * 4 / 3;
    if (HDC screen = GetDC(nullptr)) {
        module.logPixelsX = GetDeviceCaps(screen, LOGPIXELSX);
        ReleaseDC(nullptr, screen);
    }

    wchar_t hostPath[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, hostPath, MAX_PATH);
    const wchar_t* slash = std::wcsrchr(hostPath, L'\\');
    // Only the executable's file name is kept; it keys the BGR setting and is passed to the data
    // source.
    module.hostFileName = slash ? slash + 1 : hostPath;
    module.bgrOrder = RegistrySettings().ReadFlag(BgrValueName(module.hostFileName), DefaultBgrOrder(module.hostFileName))
                          ? 1
                          : 0;
    source = std::make_unique<Source>(module.hostFileName);
    trace_printf("DllMain attach host %ls bgr %u", module.hostFileName.c_str(), module.bgrOrder);
}

void DetachSource() { source.reset(); }

// Releases ownership without destroying: the data source and platform are never destructed, and
// DataSource() returns null from then on.
void AbandonSource() { (void)source.release(); }

}  // namespace ostrel::twain
