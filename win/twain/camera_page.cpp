/*
 * Runs the camera page of the acquisition dialog: it fills the zoom box, subclasses the zoom box's
 * edit field and registers for device-interface notifications, then opens a camera when a one-shot
 * start-up timer fires. Camera and size choices restart capture through the device and refill the
 * size list. Zoom picks, typed zoom text and device arrivals or removals become calls on the
 * device. Snap posts a message to the dialog window. WM_DESTROY undoes the subclassing and the
 * notification registration.
 */
#include "twain/camera_page.h"

#include <commctrl.h>

#include <cwchar>

#include "common/mui.h"
#include "twain/device.h"
#include "twain/preview_geometry.h"
#include "twain/source_module.h"

namespace ostrel::win::twain {

namespace {

// The window property through which the zoom box's edit field finds its page.
const wchar_t kZoomEditProperty[] = L"OstrelCameraPage";
// Timer id shared by onInitDialog, startPendingCamera and the WM_TIMER case. Other timer ids pass
// through to the base page.
constexpr UINT_PTR kListTimer = 1;
// The zoom box lists the table's percentages first, so with N table entries, item N is "Fit to
// Window" and item N+1 is "Full Screen". onInitDialog's add order must keep matching this.
constexpr int kFitItem = static_cast<int>(kZoomTable.size());
constexpr int kFullScreenItem = kFitItem + 1;

LRESULT comboMessage(HWND combo, UINT message, WPARAM wParam = 0, LPARAM lParam = 0) {
    return SendMessageW(combo, message, wParam, lParam);
}

}  // namespace

CCameraPage::CCameraPage(CDevice& device)
    : CBasePage(device, kCameraPageDialog, {kSnapButton, kZoomBox, kSizeList}), device_(device) {}

CCameraPage::~CCameraPage() = default;

BOOL CCameraPage::onInitDialog() {
    HWND zoomBox = item(kZoomBox);
    wchar_t text[32];
    for (int percent : kZoomTable) {
        std::swprintf(text, 32, L"%d%%", percent);
        comboMessage(zoomBox, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
    }
    comboMessage(zoomBox, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(MuiLookup(L"Fit to Window", 0)));
    comboMessage(zoomBox, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(MuiLookup(L"Full Screen", 0)));

    COMBOBOXINFO info{};
    info.cbSize = sizeof info;
    if (zoomBox && GetComboBoxInfo(zoomBox, &info) && info.hwndItem) {
        zoomEdit_ = info.hwndItem;
        // The static edit procedure has no this pointer, so it reads the page from this property.
        // WM_DESTROY removes the property again.
        SetPropW(zoomEdit_, kZoomEditProperty, this);
        zoomEditPrevious_ = reinterpret_cast<WNDPROC>(
            SetWindowLongPtrW(zoomEdit_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&CCameraPage::zoomEditProc)));
    }

    DEV_BROADCAST_DEVICEINTERFACE_W filter{};
    filter.dbcc_size = sizeof filter;
    filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
    notification_ = RegisterDeviceNotificationW(hwnd(), &filter,
                                                DEVICE_NOTIFY_WINDOW_HANDLE | DEVICE_NOTIFY_ALL_INTERFACE_CLASSES);
    // The camera is opened once the window is up, not inside its creation.
    startPending_ = SetTimer(hwnd(), kListTimer, 20, nullptr) != 0;
    return CBasePage::onInitDialog();
}

bool CCameraPage::startPendingCamera() {
    if (!startPending_) return false;
    startPending_ = false;
    // Killing the timer makes the start-up run only once, whether the timer fired or a caller
    // started it early.
    KillTimer(hwnd(), kListTimer);
    fillCameraList();
    applyCameraSelection();
    return true;
}

void CCameraPage::refresh(int code) {
    CBasePage::refresh(code);
    switch (code) {
    case kRefreshCapture:
        // Stopped capture forgets the camera, so choosing it again starts it again.
        if (!host_.captureRuns()) currentName_.clear();
        break;
    case kRefreshZoom:
        showZoom();
        break;
    case kRefreshFirstFrame:
        EnableWindow(item(kSnapButton), TRUE);
        break;
    default:
        break;
    }
}

void CCameraPage::camerasChanged() {
    fillCameraList();
    if (!host_.captureRuns()) applyCameraSelection();
}

void CCameraPage::fillCameraList() {
    listCameras(cameras_);
    HWND list = item(kCameraList);
    comboMessage(list, CB_RESETCONTENT);
    int selection = -1;
    for (std::size_t i = 0; i < cameras_.size(); ++i) {
        comboMessage(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(cameras_[i].friendlyName.c_str()));
        // Reselects the camera that is already running. For example, with cameras A and B and
        // currentName_ "B", the selection is 1. If "B" has been unplugged, the selection stays -1
        // and CB_SETCURSEL clears the combo.
        if (selection < 0 && !currentName_.empty() && cameras_[i].friendlyName == currentName_)
            selection = static_cast<int>(i);
    }
    // When no camera has been started yet, the first camera is chosen by default.
    if (currentName_.empty() && !cameras_.empty()) selection = 0;
    comboMessage(list, CB_SETCURSEL, static_cast<WPARAM>(selection));
}

void CCameraPage::applyCameraSelection() {
    const LRESULT selection = comboMessage(item(kCameraList), CB_GETCURSEL);
    // Returns with no selection, or when the index no longer matches cameras_ after
    // re-enumeration.
    if (selection < 0 || static_cast<std::size_t>(selection) >= cameras_.size()) return;
    const CameraEntry& entry = cameras_[static_cast<std::size_t>(selection)];
    // Choosing the running camera again does not restart it. The kRefreshCapture handling clears
    // currentName_ so that a stopped camera can be restarted.
    if (entry.friendlyName == currentName_) return;
    currentName_ = entry.friendlyName;
    // A size index of -1 leaves the choice of size to the device. The size list is then refilled
    // from the newly started capture.
    device_.startCamera(entry, -1);
    fillSizeList();
}

void CCameraPage::fillSizeList() {
    HWND list = item(kSizeList);
    comboMessage(list, CB_RESETCONTENT);
    wchar_t text[48];
    for (const FrameSize& size : device_.capture().lists().sizes) {
        std::swprintf(text, 48, L"%d * %d", static_cast<int>(size.width), static_cast<int>(size.height));
        comboMessage(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
    }
    comboMessage(list, CB_SETCURSEL, static_cast<WPARAM>(device_.capture().sizeIndex()));
}

void CCameraPage::zoomChosen() {
    const LRESULT choice = comboMessage(item(kZoomBox), CB_GETCURSEL);
    if (choice < 0) return;
    // Each table step is passed as the ratio percent/100.
    if (choice < kFitItem)
        device_.setZoom(kZoomTable[static_cast<std::size_t>(choice)], 100);
    else if (choice == kFitItem)
        device_.fitToWindow();
    else if (choice == kFullScreenItem)
        device_.toggleFullScreen();
}

void CCameraPage::zoomTyped() {
    if (!zoomEdit_) return;
    wchar_t text[64] = {};
    GetWindowTextW(zoomEdit_, text, 64);
    // Text that parseZoomText rejects is ignored, and the zoom stays as it was.
    if (const auto ratio = parseZoomText(text)) device_.setZoom(ratio->num, ratio->den);
}

void CCameraPage::showZoom() {
    HWND zoomBox = item(kZoomBox);
    const Ratio ratio = device_.zoom();
    if (const auto index = zoomTableIndex(ratio)) {
        comboMessage(zoomBox, CB_SETCURSEL, static_cast<WPARAM>(*index));
    } else {
        // A zoom that matches no table step clears the selection and shows the ratio as text in
        // the edit field.
        comboMessage(zoomBox, CB_SETCURSEL, static_cast<WPARAM>(-1));
        SetWindowTextW(zoomBox, zoomText(ratio).c_str());
    }
}

BOOL CCameraPage::onCommand(WORD id, WORD code, HWND) {
    switch (id) {
    case kCameraList:
        if (code == CBN_SELCHANGE) applyCameraSelection();
        return TRUE;
    case kSizeList:
        if (code == CBN_SELCHANGE) {
            const LRESULT size = comboMessage(item(kSizeList), CB_GETCURSEL);
            const LRESULT camera = comboMessage(item(kCameraList), CB_GETCURSEL);
            if (size >= 0 && camera >= 0 && static_cast<std::size_t>(camera) < cameras_.size()) {
                // The entry is copied, then the same camera is restarted with the chosen size
                // index. currentName_ is updated so that applyCameraSelection will not restart it
                // a second time.
                const CameraEntry entry = cameras_[static_cast<std::size_t>(camera)];
                currentName_ = entry.friendlyName;
                device_.startCamera(entry, static_cast<int>(size));
                fillSizeList();
            }
        }
        return TRUE;
    case kZoomBox:
        if (code == CBN_SELCHANGE) zoomChosen();
        return TRUE;
    case kSnapButton:
        // Posted, not sent, so the snap is handled later on the dialog window's own message loop.
        if (code == BN_CLICKED) PostMessageW(device_.dialogWindow(), ostrel::twain::kSnapMessage, 0, 0);
        return TRUE;
    default:
        return FALSE;
    }
}

INT_PTR CCameraPage::handleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_TIMER:
        if (wParam != kListTimer) break;
        startPendingCamera();
        return TRUE;
    case WM_DEVICECHANGE:
        if (wParam == DBT_DEVNODES_CHANGED || wParam == DBT_DEVICEARRIVAL || wParam == DBT_DEVICEREMOVECOMPLETE)
            camerasChanged();
        // Dialog procedures return message results through DWLP_MSGRESULT. TRUE accepts every
        // device change.
        SetWindowLongPtrW(hwnd(), DWLP_MSGRESULT, TRUE);
        return TRUE;
    case WM_DESTROY:
        if (notification_) UnregisterDeviceNotification(notification_);
        notification_ = nullptr;
        // The original edit procedure is restored before the window goes away, so later messages
        // never reach a page that is being destroyed.
        if (zoomEdit_ && zoomEditPrevious_) {
            SetWindowLongPtrW(zoomEdit_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(zoomEditPrevious_));
            RemovePropW(zoomEdit_, kZoomEditProperty);
        }
        zoomEdit_ = nullptr;
        break;
    default:
        break;
    }
    return CBasePage::handleMessage(message, wParam, lParam);
}

LRESULT CALLBACK CCameraPage::zoomEditProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* self = static_cast<CCameraPage*>(GetPropW(window, kZoomEditProperty));
    // Without the property (before it is set or after it is removed), the field gets only default
    // handling.
    if (!self || !self->zoomEditPrevious_) return DefWindowProcW(window, message, wParam, lParam);
    const WNDPROC previous = self->zoomEditPrevious_;
    switch (message) {
    case WM_GETDLGCODE:
        // Asking for all keys stops the dialog from treating Enter as its default button, so Enter
        // reaches WM_KEYDOWN below.
        return DLGC_WANTALLKEYS | CallWindowProcW(previous, window, message, wParam, lParam);
    case WM_KEYDOWN:
        // Enter applies the typed zoom and is not passed on to the edit control.
        if (wParam == VK_RETURN) {
            self->zoomTyped();
            return 0;
        }
        break;
    case WM_CHAR:
        if (wParam == L'\r') return 0;  // no beep for the Enter handled above
        break;
    default:
        break;
    }
    return CallWindowProcW(previous, window, message, wParam, lParam);
}

}  // namespace ostrel::win::twain
