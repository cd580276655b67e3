/*
 * CDevice is the device object behind the acquisition dialog. It lays out the task pane of pages
 * beside the preview control and subclasses the preview, which draws the running camera's frames
 * with the white-balance region, focus-zone and focus-status overlays. It also handles zoom,
 * scroll bars, hand panning, full screen and region dragging. Control values and frames come from
 * capture_, and ControlPut adds view side effects to each write. initDialog (from WM_INITDIALOG)
 * must run before the preview, pane or layout do anything; CloseWindow undoes its subclassing, and
 * the destructor calls it. Frames arrive as kFrameReadyMessage on the preview, and painting
 * advances the current frame that CopyImage hands to a transfer.
 */
#include "twain/device.h"

#include <windowsx.h>

#include <algorithm>
#include <cmath>

#include "common/mui.h"
#include "twain/camera_page.h"
#include "twain/page_table.h"
#include "twain/settings.h"
#include "twain/source_module.h"
#include "twain/transfer_geometry.h"
#include "twain/win_platform.h"

namespace ostrel::win::twain {

namespace tw = ostrel::twain;

namespace {

// The window property through which the preview's procedure finds its device object.
const wchar_t kPreviewProperty[] = L"{5554140C-FFA2-4E7C-90FE-D8C2DE197C63}";
// Id of the one-second timer set on the preview in initDialog; at each tick, while a camera runs
// and a focus page is expanded, the focus status is read again and the preview repainted.
constexpr UINT_PTR kFocusTimer = 1;
// How long after zoneTime_ the chosen focus zone stays outlined in drawOverlays.
constexpr DWORD kZoneHighlightMs = 3000;

// The two hand cursors, 16 × 16 in the top-left of a 32 × 32 cursor: '#' black, '.' white, ' ' clear.
const char* const kOpenHand[16] = {
    "     ##         ", "  ## #.###      ", " #..##..#.#     ", " #..##..#..#    ",
    "  #..#..#..# #  ", "  #..#..#..##.# ", " ## #.......#..#", "#..##..........#",
    "#...#.........# ", " #............# ", "  #...........# ", "  #..........#  ",
    "   #.........#  ", "    #.......#   ", "     #......#   ", "     #......#   ",
};
const char* const kClosedHand[16] = {
    "                ", "                ", "                ", "    ## ## ##    ",
    "   #..#..#..##  ", "   #........#.# ", "    #..........#", "   ##..........#",
    "  #.#..........#", "  #............#", "   #...........#", "   #..........# ",
    "    #.........# ", "     #.......#  ", "      #......#  ", "      #......#  ",
};

// Builds a 32 × 32 monochrome cursor from the 16 text rows, each cursor row taking 4 mask bytes.
// Both masks start transparent (AND all ones, XOR zero). A non-space pixel clears its AND bit to
// become opaque black, and '.' also sets its XOR bit to turn white. For example x = 10 in row y
// lands in byte y * 4 + 1 with bit 0x80 >> 2 = 0x20.
HCURSOR makeHandCursor(HINSTANCE instance, const char* const rows[16]) {
    BYTE andMask[32 * 4], xorMask[32 * 4];
    std::fill(std::begin(andMask), std::end(andMask), BYTE(0xFF));
    std::fill(std::begin(xorMask), std::end(xorMask), BYTE(0));
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            const char c = rows[y][x];
            if (c == ' ') continue;
            const BYTE bit = BYTE(0x80 >> (x % 8));
            andMask[y * 4 + x / 8] &= BYTE(~bit);
            if (c == '.') xorMask[y * 4 + x / 8] |= bit;
        }
    // Hotspot (8, 8) is the centre of the 16 × 16 drawing; the result may be null, and cursorFor
    // then falls back to a system cursor.
    return CreateCursor(instance, 8, 8, 32, 32, andMask, xorMask);
}

// The system's menu font for the overlay text, owned by menuFont_; null when the metrics cannot be
// read, and drawOverlays then keeps the DC's font.
HFONT menuFont() {
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof metrics;
    if (!SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0)) return nullptr;
    return CreateFontIndirectW(&metrics.lfMenuFont);
}

// The child's window rectangle in the parent's client coordinates: the RECT's two corners are
// mapped as two POINTs.
RECT childRect(HWND child, HWND parent) {
    RECT rect{};
    GetWindowRect(child, &rect);
    MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&rect), 2);
    return rect;
}

// SB_THUMBTRACK and SB_THUMBPOSITION both map to thumb, so dragging the thumb scrolls live; every
// other code (such as SB_ENDSCROLL) gives none, which scroll() ignores.
ScrollRequest scrollRequestOf(WORD code) {
    switch (code) {
    case SB_LINEUP: return ScrollRequest::lineUp;
    case SB_LINEDOWN: return ScrollRequest::lineDown;
    case SB_PAGEUP: return ScrollRequest::pageUp;
    case SB_PAGEDOWN: return ScrollRequest::pageDown;
    case SB_THUMBTRACK:
    case SB_THUMBPOSITION: return ScrollRequest::thumb;
    case SB_TOP: return ScrollRequest::top;
    case SB_BOTTOM: return ScrollRequest::bottom;
    default: return ScrollRequest::none;
    }
}

}  // namespace

// Either cursor may come out null; dpi_ falls back to 96 when the module reports no pixel density,
// and every overlay size scales by dpi_ / 96.
CDevice::CDevice() {
    const HINSTANCE instance = tw::Module().instance;
    closedHand_ = makeHandCursor(instance, kClosedHand);
    openHand_ = makeHandCursor(instance, kOpenHand);
    dpi_ = tw::Module().logPixelsX > 0 ? tw::Module().logPixelsX : 96;
}

CDevice::~CDevice() {
    // Normally the window is gone by now (the data source destroys us at WM_NCDESTROY); when the source
    // is closed with its window still up, leave nothing of ours in it.
    CloseWindow(true);
    capture_.CloseCamera();
    pane_.reset();
    // Release the cursors made in the constructor.
    if (closedHand_) DestroyCursor(closedHand_);
    if (openHand_) DestroyCursor(openHand_);
}

// --- CTWAIN ------------------------------------------------------------------------------------------

void CDevice::ImageSize(std::int32_t* width, std::int32_t* height) {
    // An application that enables the source without its window asks for the image before the Camera
    // page's start-up timer could open the camera: open it now, so there is a format to report.
    if (!capture_.graphRuns() && cameraPage_) cameraPage_->startPendingCamera();
    // Both sizes are 0 while no graph runs, including when the start attempt above failed.
    if (width) *width = capture_.graphRuns() ? capture_.width() : 0;
    if (height) *height = capture_.graphRuns() ? capture_.height() : 0;
}

// Undoes what initDialog did to the preview. It leaves full screen first so the preview is a child
// of the dialog again, then kills the focus timer. The old procedure goes back only while ours is
// still the installed one, so a later subclass is not cut out. The property goes too, so
// previewThunk no longer finds this object. previewPrevious_ is cleared even when the window is
// already gone, so a second call leaves the preview alone. With stopCapture false the camera keeps
// running.
void CDevice::CloseWindow(bool stopCapture) {
    LeaveFullScreen();
    if (preview_ && IsWindow(preview_)) {
        KillTimer(preview_, kFocusTimer);
        if (previewPrevious_ &&
            GetWindowLongPtrW(preview_, GWLP_WNDPROC) == reinterpret_cast<LONG_PTR>(&CDevice::previewThunk))
            SetWindowLongPtrW(preview_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(previewPrevious_));
        RemovePropW(preview_, kPreviewProperty);
    }
    previewPrevious_ = nullptr;
    if (stopCapture) StopCapture();
}

// Closes the camera and returns the view to its idle state (windowed, no drag or pan, no region,
// no zone, scroll at 0).
void CDevice::StopCapture() {
    capture_.CloseCamera();
    resetView();
}

// 0 without a running graph. The dimensions are read before the frame is taken, and when
// withCurrent yields no image (no frame has become current yet) 0 is returned.
int CDevice::CopyImage(const tw::ImageDestination& destination) {
    if (!capture_.graphRuns()) return 0;
    const std::int32_t width = capture_.width(), height = capture_.height();
    int copied = 0;
    capture_.frames().withCurrent([&](const std::uint8_t* image) {
        if (image) copied = tw::CopyImageForHost(image, width, height, destination);
    });
    return copied;
}

// Messages of the acquisition dialog; FALSE tells the dialog manager the message was not handled
// here.
std::intptr_t CDevice::WindowMessage(HWND window, unsigned message, std::uintptr_t wParam, std::intptr_t lParam) {
    switch (message) {
    case WM_INITDIALOG:
        return initDialog(window);
    case WM_SIZE:
        // A minimized dialog has an empty client area; laying out into it would squash the pane
        // and preview.
        if (wParam != SIZE_MINIMIZED) layoutDialog();
        return FALSE;
    // The pane showing or hiding its scroll bar changes the pane's width, so the preview moves.
    case kPaneScrollBarMessage:
        layoutDialog();
        return TRUE;
    case WM_GETMINMAXINFO: {
        auto* info = reinterpret_cast<MINMAXINFO*>(lParam);
        // Minimum tracking size is three pane widths by two: a pane width of 200 gives 600 × 400.
        // Before the pane exists (paneWidth_ 0) the default minimum stands.
        if (paneWidth_ > 0) info->ptMinTrackSize = {3 * paneWidth_, 2 * paneWidth_};
        // Maximized and maximum tracking size are both the system's maximized size.
        info->ptMaxSize = info->ptMaxTrackSize = {GetSystemMetrics(SM_CXMAXIMIZED), GetSystemMetrics(SM_CYMAXIMIZED)};
        return TRUE;
    }
    case kGraphEventMessage:
        graphEvents();
        return TRUE;
    case kPageToggledMessage:
        pageToggled(reinterpret_cast<const wchar_t*>(wParam));
        return TRUE;
    case WM_DRAWITEM: {
        const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
        // Only the preview control is drawn here; other owner-drawn items are left to the default
        // handling.
        if (wParam != kPreviewControl || !item) return FALSE;
        paint(item->hDC);
        // A dialog procedure reports a message result through DWLP_MSGRESULT, not through its
        // return value.
        SetWindowLongPtrW(window, DWLP_MSGRESULT, TRUE);
        return TRUE;
    }
    default:
        return FALSE;
    }
}

// Returns 1 when it left full screen and 0 when it was not in it. The flag is cleared first so
// updateScrollBars lays bars out for the windowed view. The preview is put back as a child of the
// dialog at savedPreviewRect_, which layoutDialog kept current while full screen lasted.
int CDevice::LeaveFullScreen() {
    if (!fullScreen_) return 0;
    fullScreen_ = false;
    if (preview_ && IsWindow(preview_)) {
        const LONG_PTR style = GetWindowLongPtrW(preview_, GWL_STYLE);
        SetParent(preview_, dialog_);
        SetWindowLongPtrW(preview_, GWL_STYLE, (style & ~WS_POPUP) | WS_CHILD);
        const RECT& r = savedPreviewRect_;
        SetWindowPos(preview_, HWND_BOTTOM, r.left, r.top, r.right - r.left, r.bottom - r.top,
                     SWP_FRAMECHANGED | SWP_SHOWWINDOW | SWP_NOACTIVATE);
        updateScrollBars();
        // The pages refresh their zoom display, and the preview takes the focus back.
        PostMessageW(preview_, kZoomChangedMessage, 0, 0);
    }
    return 1;
}

// The source's control writes and reads go through the same paths as the pages' own, so a write
// from the protocol also gets ControlPut's view side effects.
long CDevice::ControlWrite(std::uint32_t id, std::int32_t value) { return ControlPut(id, value); }
long CDevice::ControlRead(std::uint32_t id, std::int32_t* value) { return ControlGet(id, value); }

// --- PageHost ----------------------------------------------------------------------------------------

HRESULT CDevice::ControlRange(std::uint32_t id, std::int32_t* min, std::int32_t* max, std::int32_t* def) {
    // Reads into zeroed locals so each output pointer may be null.
    std::int32_t lo = 0, hi = 0, dflt = 0;
    const HRESULT hr = capture_.ControlRange(id, &lo, &hi, &dflt);
    if (min) *min = lo;
    if (max) *max = hi;
    if (def) *def = dflt;
    return hr;
}

HRESULT CDevice::ControlGet(std::uint32_t id, std::int32_t* value) { return capture_.ControlGet(id, value); }

CFrameCount::Snapshot CDevice::frameStatistics() const { return capture_.frameCount().frameCountSnapshot(); }

// Restarts the time the focus-zone outline stays visible.
void CDevice::markZoneTime() { zoneTime_ = GetTickCount(); }

void CDevice::setBgrOrder(bool bgr) { tw::SetBgrOrder(bgr); }

HRESULT CDevice::ControlPut(std::uint32_t id, std::int32_t value) {
    // Kept to tell whether this write switched the codec: capture_.codecIndex() equals the value
    // afterwards only when the capture side took it.
    const int codecBefore = capture_.codecIndex();
    const HRESULT hr = capture_.ControlPut(id, value);
    // A codec the capture side switched to is the camera's next start codec too, even when its graph
    // failed to run again.
    if (id == 0x01000000u && capture_.codecIndex() == value && codecBefore != value)
        tw::RegistrySettings().WriteCameraValue(capture_.friendlyName(), tw::kCodecValue, value);
    if (SUCCEEDED(hr)) {
        // The capture side has checked the exposure region after a flip; the picture and its size may
        // have changed with a codec.
        if (id == 2 || id == 3 || id == 0x01000000u) {
            // A codec change may change the picture size, so the scroll ranges are recomputed.
            if (id == 0x01000000u) updateScrollBars();
            if (preview_) InvalidateRect(preview_, nullptr, FALSE);
        }
        // Control 16 decides whether the region is drawn.
        if (id == 16) regionModeChanged();
    }
    return hr;
}

// The region is shown only while a camera runs, the white-balance page is expanded and control 16
// reads 2. The capture's region is then copied as doubles into region_, so drags can move it by
// fractions of a pixel. When hidden, region_ keeps its last values.
void CDevice::regionModeChanged() {
    std::int32_t mode = 0;
    regionShown_ = captureRuns() && pageExpanded(kPageWb) && SUCCEEDED(capture_.ControlGet(16, &mode)) && mode == 2;
    if (regionShown_) {
        const Region& r = capture_.region();
        region_ = {double(r.left), double(r.top), double(r.right), double(r.bottom)};
    }
    if (preview_) InvalidateRect(preview_, nullptr, FALSE);
}

bool CDevice::pageExpanded(const wchar_t* identifier) const { return pane_ && pane_->expanded(identifier); }

void CDevice::postToPages(UINT message, WPARAM wParam) const {
    if (pane_) pane_->postToPages(message, wParam);
}

// --- The window ------------------------------------------------------------------------------------

bool CDevice::initDialog(HWND dialog) {
    // Runs once for the dialog and returns TRUE, so the dialog manager sets the default focus.
    // Pens and font are owned by the unique holders and replaced if it ran again.
    dialog_ = dialog;
    menuFont_.reset(menuFont());
    redPen_.reset(CreatePen(PS_SOLID, 0, RGB(255, 0, 0)));
    greenPen_.reset(CreatePen(PS_SOLID, 0, RGB(0, 255, 0)));
    MuiTranslateWindow(dialog);

    HWND placeholder = GetDlgItem(dialog, kPanePlaceholder);
    preview_ = GetDlgItem(dialog, kPreviewControl);
    // Without the placeholder or the preview nothing more is set up; layoutDialog then returns
    // early because pane_ is null (or has no window).
    if (!placeholder || !preview_) return TRUE;
    const RECT paneRect = childRect(placeholder, dialog);
    const RECT previewRect = childRect(preview_, dialog);
    // Gap between pane and preview and the outer border are taken from the template's positions,
    // negative values clamped to 0.
    gap_ = std::max<int>(previewRect.left - paneRect.right, 0);
    border_ = std::max<int>(paneRect.left, 0);

    pane_ = std::make_unique<CTskctrl>();
    if (!pane_->create(tw::Module().instance, dialog, paneRect)) return TRUE;

    tw::Settings& settings = tw::RegistrySettings();
    bool zoomFocusPresent = false;
    bool first = true;
    // Pages are made in table order; the Camera page is kept as cameraPage_ for ImageSize,
    // graphEvents and startCamera's callers.
    for (const PageRow& row : pageTable()) {
        std::unique_ptr<CBasePage> page;
        if (row.identifier == kPageCamera) {
            auto camera = std::make_unique<CCameraPage>(*this);
            cameraPage_ = camera.get();
            page = std::move(camera);
        } else {
            page = makeTablePage(row, *this);
        }
        bool present = true;
        if (row.presence == PagePresence::saved) present = settings.ReadFlag(row.identifier, true);
        // A savedUnlessAfdm page is present only when the Afdm page was not; that holds only for
        // rows after the Afdm row, since zoomFocusPresent is set when that row is reached.
        if (row.presence == PagePresence::savedUnlessAfdm) present = !zoomFocusPresent && settings.ReadFlag(row.identifier, true);
        if (row.identifier == kPageAfdm) zoomFocusPresent = present;
        // The first page is always expanded; the others follow their saved show flag, default
        // collapsed.
        const bool expanded = first || settings.ReadFlag(tw::ShowValueName(row.identifier), false);
        // When the pane does not take the Camera page, cameraPage_ is cleared so no later call
        // goes to a page the pane does not hold.
        if (!pane_->addSection(row.title, row.identifier, std::move(page), present, expanded) &&
            row.identifier == kPageCamera)
            cameraPage_ = nullptr;
        first = false;
    }
    paneWidth_ = pane_->sectionWidth();

    // The first size: the pane beside a preview of the default size, the border all round.
    const int paneWidth = paneWidth_ + GetSystemMetrics(SM_CXHSCROLL);
    const int previewWidth = tw::Module().previewWidth > 0 ? tw::Module().previewWidth : 640;
    const int previewHeight = tw::Module().previewHeight > 0 ? tw::Module().previewHeight : 480;
    // For example border 7, pane 220, gap 7 and the default 640 × 480 give a client of 881 × 494,
    // which AdjustWindowRectEx grows to the window size for the dialog's styles.
    RECT client{0, 0, border_ + paneWidth + gap_ + previewWidth + border_, border_ + previewHeight + border_};
    AdjustWindowRectEx(&client, GetWindowLongW(dialog, GWL_STYLE), FALSE, GetWindowLongW(dialog, GWL_EXSTYLE));
    SetWindowPos(dialog, nullptr, 0, 0, client.right - client.left, client.bottom - client.top,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);

    // The property is set before the subclass so previewThunk finds this object from the very
    // first message.
    SetPropW(preview_, kPreviewProperty, this);
    previewPrevious_ = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(preview_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&CDevice::previewThunk)));
    layoutDialog();
    pane_->updateScrollBar();
    SetTimer(preview_, kFocusTimer, 1000, nullptr);
    return TRUE;
}

// The pane fills the left at full height, widened by its scroll bar when shown, and the preview
// takes the rest; its right edge is clamped to its left so the width never goes negative.
void CDevice::layoutDialog() {
    if (!dialog_ || !pane_ || !pane_->hwnd()) return;
    RECT client{};
    GetClientRect(dialog_, &client);
    const int paneWidth = paneWidth_ + (pane_->scrollBarShown() ? GetSystemMetrics(SM_CXHSCROLL) : 0);
    const int height = std::max<int>(client.bottom - 2 * border_, 0);
    MoveWindow(pane_->hwnd(), border_, border_, paneWidth, height, TRUE);
    const int previewLeft = border_ + paneWidth + gap_;
    const RECT previewRect{previewLeft, border_, std::max<int>(client.right - border_, previewLeft), border_ + height};
    // In full screen the preview is a popup over the monitor: only the rectangle that
    // LeaveFullScreen restores is updated.
    if (fullScreen_) {
        savedPreviewRect_ = previewRect;
    } else if (preview_) {
        MoveWindow(preview_, previewRect.left, previewRect.top, previewRect.right - previewRect.left,
                   previewRect.bottom - previewRect.top, TRUE);
        updateScrollBars();
    }
    pane_->layout();
}

// Handles the capture graph's notification message; any event other than none means the capture
// side has closed the camera.
void CDevice::graphEvents() {
    const GraphEvents events = capture_.HandleGraphEvents();
    if (events == GraphEvents::none) return;
    // The capture side has closed the camera.
    resetView();
    postToPages(kPageRefreshMessage, kRefreshCapture);
    if (preview_) InvalidateRect(preview_, nullptr, FALSE);
    // A camera gone is a device change: the Camera page lists what is left (also where the system sends
    // no device notification).
    if (cameraPage_ && cameraPage_->hwnd()) PostMessageW(cameraPage_->hwnd(), WM_DEVICECHANGE, DBT_DEVNODES_CHANGED, 0);
    // A hidden window has nobody to read a box, and a modal one would stop the application's loop: an
    // application that enabled the source without it hears of the loss through the protocol.
    if (tw::CDataSource* source = tw::DataSource(); source && source->OnCaptureLost()) return;
    // Shown only when the data source did not tell the application itself; the text tells a
    // pulled-out camera from any other failure.
    MuiMessageBox(0, dialog_, events == GraphEvents::lost ? L"The camera was pulled out." : L"Failed to preview.",
                  nullptr, MB_ICONEXCLAMATION);
}

// Expanding the focus page that matches the camera's focus kind reads the status at once (after a
// 5 ms pause) instead of waiting for the timer. Toggling the white-balance page re-decides the
// region overlay. Identifiers are compared as pointers, so the pane must pass the table's own
// constants.
void CDevice::pageToggled(const wchar_t* identifier) {
    if ((identifier == kPageAf && focusKind_ == FocusKind::focus) ||
        (identifier == kPageAfdm && focusKind_ == FocusKind::zoomAndFocus)) {
        if (pageExpanded(identifier) && captureRuns()) {
            Sleep(5);
            readFocusStatus();
        }
    } else if (identifier == kPageWb) {
        regionModeChanged();
    }
    if (preview_) InvalidateRect(preview_, nullptr, FALSE);
}

bool CDevice::startCamera(const CameraEntry& entry, int sizeIndex) {
    tw::Settings& settings = tw::RegistrySettings();
    // A negative sizeIndex means the size saved for this camera; any other is saved as its next
    // start size.
    if (sizeIndex < 0)
        sizeIndex = settings.ReadCameraValue(entry.friendlyName, tw::kSizeValue);
    else
        settings.WriteCameraValue(entry.friendlyName, tw::kSizeValue, sizeIndex);
    // The next kFrameReadyMessage then posts kRefreshFirstFrame to the pages.
    firstFrame_ = true;
    // The previous camera and its view state go before the new graph is built.
    StopCapture();
    postToPages(kPageRefreshMessage, kRefreshCapture);

    // The codec is always the one saved for the camera, which ControlPut keeps current.
    const int codecIndex = settings.ReadCameraValue(entry.friendlyName, tw::kCodecValue);
    capture_.setWindows(dialog_, preview_);
    capture_.setCamera(entry, sizeIndex, codecIndex);
    const bool runs = capture_.BuildGraph();
    // On failure the camera is closed, so graphRuns() reports false and the view stays idle.
    if (runs)
        configureForCamera();
    else
        capture_.CloseCamera();
    if (preview_) InvalidateRect(preview_, nullptr, FALSE);
    return runs;
}

// Sets the view and pages up for a camera that just started. Focus zones exist only when control
// 20 reads above 39 and control 35's maximum gives a zone grid. Below 60 the kind is focus, else
// zoom and focus: 45 gives focus, 60 gives zoomAndFocus.
void CDevice::configureForCamera() {
    resetView();
    focusKind_ = FocusKind::none;
    zoneGrid_ = {};
    std::int32_t firmware = 0;
    if (SUCCEEDED(capture_.ControlGet(20, &firmware)) && firmware > 39) {
        std::int32_t min = 0, max = 0, def = 0;
        if (SUCCEEDED(capture_.ControlRange(35, &min, &max, &def)))
            if (const auto grid = zoneGridFromMaximum(max)) {
                zoneGrid_ = *grid;
                std::int32_t zone = -1;
                // -1 when the current zone cannot be read, which draws no outline.
                zone_ = SUCCEEDED(capture_.ControlGet(35, &zone)) ? zone : -1;
                zoneTime_ = GetTickCount();
                focusKind_ = firmware < 60 ? FocusKind::focus : FocusKind::zoomAndFocus;
            }
    }

    // The starting zoom is a ratio over 100, fitted to the client area counted without its scroll
    // bars.
    windowZoom_ = limitZoom(fitPercent(clientSize(true), pictureSize(), true), 100);

    std::int32_t min = 0, max = 0, def = 0;
    // The bit-rate page appears only when control 50 has a non-empty range.
    const bool bitRate = SUCCEEDED(capture_.ControlRange(50, &min, &max, &def)) && min < max;
    const bool zoomFocus = focusKind_ == FocusKind::zoomAndFocus;
    const bool focus = focusKind_ == FocusKind::focus;
    // The optional pages follow this camera, and the same three flags are saved to the settings.
    if (pane_) {
        pane_->setPresence(kPageBps, bitRate);
        pane_->setPresence(kPageAfdm, zoomFocus);
        pane_->setPresence(kPageAf, focus);
        pane_->checkPresence();
    }
    tw::Settings& settings = tw::RegistrySettings();
    settings.WriteFlag(tw::kBitRatePageValue, bitRate);
    settings.WriteFlag(tw::kZoomFocusPageValue, zoomFocus);
    settings.WriteFlag(tw::kFocusPageValue, focus);

    regionModeChanged();
    updateScrollBars();
    postToPages(kPageRefreshMessage, kRefreshCapture);
    if (preview_) PostMessageW(preview_, kZoomChangedMessage, 0, 0);
}

// Mouse capture is released only when a region drag or pan holds it. focusStatus_ -1 makes the
// next overlay paint read the status again.
void CDevice::resetView() {
    LeaveFullScreen();
    if (panning_ || dragged_ != Handle::none) ReleaseCapture();
    panning_ = false;
    dragged_ = Handle::none;
    regionShown_ = false;
    zone_ = -1;
    focusStatus_ = -1;
    scrollX_ = scrollY_ = 0;
    updateScrollBars();
}

// Ignored without a running camera; a and b are the zoom's numerator and denominator, passed
// through limitZoom.
void CDevice::setZoom(int a, int b) {
    if (!captureRuns()) return;
    windowZoom_ = limitZoom(a, b);
    updateScrollBars();
    if (preview_) {
        InvalidateRect(preview_, nullptr, FALSE);
        PostMessageW(preview_, kZoomChangedMessage, 0, 0);
    }
}

void CDevice::fitToWindow() {
    if (!captureRuns()) return;
    // Fits the picture to the client area counted without its scroll bars.
    setZoom(fitPercent(clientSize(true), pictureSize(), false), 100);
}

// A second call leaves full screen; entering needs a running camera and a preview. The windowed
// rectangle is saved for the way back. The monitor is the dialog's, or the desktop rectangle when
// the dialog is on none.
void CDevice::toggleFullScreen() {
    if (fullScreen_) {
        LeaveFullScreen();
        return;
    }
    if (!captureRuns() || !preview_) return;
    savedPreviewRect_ = childRect(preview_, dialog_);
    RECT monitor{};
    MONITORINFO info{};
    info.cbSize = sizeof info;
    HMONITOR handle = MonitorFromWindow(dialog_, MONITOR_DEFAULTTONULL);
    if (handle && GetMonitorInfoW(handle, &info))
        monitor = info.rcMonitor;
    else
        GetWindowRect(GetDesktopWindow(), &monitor);
    // Set before the zoom below is computed, so clientSize and zoom() use the full-screen view.
    fullScreen_ = true;
    ShowScrollBar(preview_, SB_BOTH, FALSE);
    const LONG_PTR style = GetWindowLongPtrW(preview_, GWL_STYLE);
    // Popup style first, then no parent: the preview becomes a top-level window covering the
    // monitor, topmost.
    SetWindowLongPtrW(preview_, GWL_STYLE, (style & ~WS_CHILD) | WS_POPUP);
    SetParent(preview_, nullptr);
    SetWindowPos(preview_, HWND_TOPMOST, monitor.left, monitor.top, monitor.right - monitor.left,
                 monitor.bottom - monitor.top, SWP_FRAMECHANGED | SWP_SHOWWINDOW);
    // The full-screen zoom comes from the client size after the move, so it fits the whole
    // monitor.
    fullScreenZoom_ = fullScreenRatio(clientSize(false), pictureSize());
    SetFocus(preview_);
    InvalidateRect(preview_, nullptr, FALSE);
    PostMessageW(preview_, kZoomChangedMessage, 0, 0);
}

// --- The preview -----------------------------------------------------------------------------------

Size CDevice::clientSize(bool withBars) const {
    RECT client{};
    if (preview_) GetClientRect(preview_, &client);
    Size size{client.right - client.left, client.bottom - client.top};
    if (withBars && !fullScreen_) {
        if (bars_.vertical.shown) size.width += GetSystemMetrics(SM_CXVSCROLL);
        if (bars_.horizontal.shown) size.height += GetSystemMetrics(SM_CYHSCROLL);
    }
    return size;
}

Placement CDevice::placement() const {
    // The scaled picture's position inside the client area, offset by the scroll positions.
    return placePicture(scaledSize(pictureSize(), zoom()), clientSize(false), scrollX_, scrollY_, fullScreen_);
}

// Bars are cleared in full screen, without a camera or for an empty picture; otherwise they come
// from the windowed zoom and the bar-free client size. The scroll positions are then clamped to
// the new ranges. In full screen the bars themselves are left as toggleFullScreen hid them.
void CDevice::updateScrollBars() {
    if (!preview_ || !IsWindow(preview_)) return;
    const Size picture = pictureSize();
    if (fullScreen_ || !captureRuns() || picture.width <= 0 || picture.height <= 0) {
        bars_ = {};
    } else {
        const Size client = clientSize(true);
        bars_ = scrollBarsFor(scaledSize(picture, windowZoom_), client,
                              {GetSystemMetrics(SM_CXVSCROLL), GetSystemMetrics(SM_CYHSCROLL)});
    }
    scrollX_ = clampScroll(bars_.horizontal, scrollX_);
    scrollY_ = clampScroll(bars_.vertical, scrollY_);
    const auto apply = [&](int bar, const ScrollAxis& axis, int position) {
        if (axis.shown) {
            SCROLLINFO info{};
            info.cbSize = sizeof info;
            info.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
            info.nMax = axis.range;
            info.nPage = static_cast<UINT>(axis.page);
            info.nPos = position;
            SetScrollInfo(preview_, bar, &info, TRUE);
        } else {
            SetScrollPos(preview_, bar, 0, FALSE);
        }
        ShowScrollBar(preview_, bar, axis.shown);
    };
    if (!fullScreen_) {
        apply(SB_HORZ, bars_.horizontal, scrollX_);
        apply(SB_VERT, bars_.vertical, scrollY_);
    }
    InvalidateRect(preview_, nullptr, FALSE);
}

// tracked is used only for thumb requests; nothing changes in full screen, and an unchanged
// position causes no repaint.
void CDevice::scroll(int bar, ScrollRequest request, int tracked) {
    if (request == ScrollRequest::none || fullScreen_) return;
    const ScrollAxis& axis = bar == SB_HORZ ? bars_.horizontal : bars_.vertical;
    int& position = bar == SB_HORZ ? scrollX_ : scrollY_;
    const int next = scrollTo(axis, position, request, tracked);
    if (next == position) return;
    position = next;
    SetScrollPos(preview_, bar, position, TRUE);
    InvalidateRect(preview_, nullptr, FALSE);
}

// Moves both positions by a pan delta, each clamped to its bar's range; a delta clamped to no
// change does nothing.
void CDevice::scrollBy(int dx, int dy) {
    const int x = clampScroll(bars_.horizontal, scrollX_ + dx), y = clampScroll(bars_.vertical, scrollY_ + dy);
    if (x == scrollX_ && y == scrollY_) return;
    scrollX_ = x;
    scrollY_ = y;
    SetScrollPos(preview_, SB_HORZ, x, TRUE);
    SetScrollPos(preview_, SB_VERT, y, TRUE);
    InvalidateRect(preview_, nullptr, FALSE);
}

// Draws background, picture and overlays into the preview's client area.
void CDevice::paint(HDC target) {
    RECT client{};
    GetClientRect(preview_, &client);
    const int width = client.right, height = client.bottom;
    // The newest frame becomes the current image even where nothing can be drawn: it is what a
    // transfer hands over.
    const std::uint8_t* image = capture_.graphRuns() ? capture_.frames().advanceCurrent() : nullptr;
    // Nothing is drawn into an empty client area, but the frame above has already become current.
    if (width <= 0 || height <= 0) return;

    // Drawn off-screen and copied in one go, so overlays never flicker over the picture.
    UniqueMemoryDc memory(CreateCompatibleDC(target));
    UniqueBitmap bitmap(CreateCompatibleBitmap(target, width, height));
    // When the off-screen DC or bitmap cannot be made, everything is drawn straight into the
    // target.
    HDC dc = memory && bitmap ? memory.get() : target;
    HGDIOBJ oldBitmap = dc != target ? SelectObject(dc, bitmap.get()) : nullptr;
    FillRect(dc, &client, GetSysColorBrush(COLOR_APPWORKSPACE));
    const Size picture = pictureSize();
    if (image && picture.width > 0 && picture.height > 0) {
        const Placement where = placement();
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof info.bmiHeader;
        info.bmiHeader.biWidth = picture.width;
        // A positive height describes a bottom-up DIB of 24-bit pixels, matching the frames the
        // capture side holds.
        info.bmiHeader.biHeight = picture.height;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 24;
        info.bmiHeader.biCompression = BI_RGB;
        // COLORONCOLOR drops rows and columns when shrinking instead of blending them.
        SetStretchBltMode(dc, COLORONCOLOR);
        StretchDIBits(dc, where.x, where.y, where.scaled.width, where.scaled.height, 0, 0, picture.width,
                      picture.height, image, &info, DIB_RGB_COLORS, SRCCOPY);
        drawOverlays(dc, where);
    }
    if (dc != target) {
        BitBlt(target, 0, 0, width, height, dc, 0, 0, SRCCOPY);
        SelectObject(dc, oldBitmap);
    }
}

bool CDevice::focusPageExpanded() const {
    return (focusKind_ == FocusKind::focus && pageExpanded(kPageAf)) ||
           (focusKind_ == FocusKind::zoomAndFocus && pageExpanded(kPageAfdm));
}

// -1 when the status cannot be read.
void CDevice::readFocusStatus() {
    std::int32_t status = -1;
    focusStatus_ = SUCCEEDED(capture_.ControlGet(36, &status)) ? status : -1;
}

// Draws the text and outlines over the picture. Sizes scale with dpi_: at 144 dpi unit10 is 15 and
// strip is 768.
void CDevice::drawOverlays(HDC dc, const Placement& where) {
    const Ratio ratio = zoom();
    const int unit10 = 10 * dpi_ / 96, strip = 512 * dpi_ / 96;
    HGDIOBJ oldFont = menuFont_ ? SelectObject(dc, menuFont_.get()) : nullptr;
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, RGB(255, 0, 0));

    if (focusPageExpanded()) {
        // An unknown status is read here, after a 5 ms pause, on each paint until a read succeeds.
        if (focusStatus_ < 0) {
            Sleep(5);
            readFocusStatus();
        }
        static const wchar_t* const kStatus[] = {L"Focused", L"Focusing", L"Defocus", L"Up", L"Down"};
        // Status values 1 to 5 pick their text from kStatus; any other value draws none.
        if (focusStatus_ >= 1 && focusStatus_ <= 5) {
            RECT text{where.x, where.y + unit10, where.x + where.scaled.width - unit10, where.y + unit10 + 200};
            DrawTextW(dc, MuiLookup(kStatus[focusStatus_ - 1], 0), -1, &text, DT_SINGLELINE | DT_RIGHT | DT_NOPREFIX);
        }
    }

    HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(NULL_BRUSH));
    // Red region outline, then its handles drawn with R2_NOT so they invert whatever is under
    // them. half is 3 at 96 dpi, giving 7 × 7 squares. The label sits just above the region.
    if (regionShown_) {
        const RectI r = regionOnScreen(region_, where, ratio);
        HGDIOBJ oldPen = SelectObject(dc, redPen_.get());
        Rectangle(dc, r.left, r.top, r.right, r.bottom);
        const int half = 3 * dpi_ / 96;
        const int oldRop = SetROP2(dc, R2_NOT);
        SelectObject(dc, GetStockObject(BLACK_PEN));
        for (const Point& c : handleCentres(r)) Rectangle(dc, c.x - half, c.y - half, c.x + half + 1, c.y + half + 1);
        SetROP2(dc, oldRop);
        SelectObject(dc, oldPen);
        RECT text{r.left, r.top - 200, r.left + strip, r.top - 1};
        DrawTextW(dc, MuiLookup(L"White Balance", 0), -1, &text, DT_SINGLELINE | DT_BOTTOM | DT_NOPREFIX);
    }
    // The zone is outlined only for kZoneHighlightMs after the last zone change or markZoneTime.
    if (zone_ >= 0 && zoneGrid_.valid() && GetTickCount() - zoneTime_ < kZoneHighlightMs) {
        const RectI z = zoneOnScreen(zoneGrid_, zone_, pictureSize(), where, ratio);
        HGDIOBJ oldPen = SelectObject(dc, greenPen_.get());
        Rectangle(dc, z.left, z.top, z.right, z.bottom);
        SelectObject(dc, oldPen);
        // A zone in the first row has its label inside its top edge; any other has it just above.
        const bool firstRow = zone_ / zoneGrid_.columns == 0;
        RECT text = firstRow ? RECT{z.left, z.top + 1, z.left + strip, z.bottom} : RECT{z.left, z.top - 200, z.left + strip, z.top - 1};
        DrawTextW(dc, MuiLookup(L"Focus Zone", 0), -1, &text,
                  DT_SINGLELINE | DT_NOPREFIX | (firstRow ? DT_TOP : DT_BOTTOM));
    }
    SelectObject(dc, oldBrush);
    if (oldFont) SelectObject(dc, oldFont);
}

// The hand cursors fall back to system cursors when creating them failed.
HCURSOR CDevice::cursorFor(PreviewCursor cursor) const {
    const auto system = [](LPCWSTR id) { return LoadCursorW(nullptr, id); };
    switch (cursor) {
    case PreviewCursor::sizeAll: return system(IDC_SIZEALL);
    case PreviewCursor::sizeNwse: return system(IDC_SIZENWSE);
    case PreviewCursor::sizeNs: return system(IDC_SIZENS);
    case PreviewCursor::sizeNesw: return system(IDC_SIZENESW);
    case PreviewCursor::sizeWe: return system(IDC_SIZEWE);
    case PreviewCursor::closedHand: return closedHand_ ? closedHand_ : system(IDC_SIZEALL);
    case PreviewCursor::openHand: return openHand_ ? openHand_ : system(IDC_HAND);
    case PreviewCursor::arrow: break;
    }
    return system(IDC_ARROW);
}

// While the preview holds the mouse, the point is turned into image coordinates: at zoom 1/2, 100
// client pixels right of the picture's edge is image x 200. Dragging inside moves the region by
// the delta since the last move. Dragging a handle may switch to another handle when the edge
// crosses over, so the cursor follows. Panning scrolls opposite to the mouse. Otherwise only the
// cursor is chosen from what lies under the pointer.
void CDevice::mouseMove(POINT at) {
    const Placement where = placement();
    const Ratio ratio = zoom();
    if (GetCapture() == preview_) {
        const double x = double(at.x - where.x) * ratio.den / ratio.num;
        const double y = double(at.y - where.y) * ratio.den / ratio.num;
        if (dragged_ == Handle::inside) {
            moveRegion(region_, x - dragOriginX_, y - dragOriginY_, pictureSize());
            dragOriginX_ = x;
            dragOriginY_ = y;
        } else if (dragged_ != Handle::none) {
            dragged_ = dragHandle(region_, dragged_, x, y, pictureSize());
            SetCursor(cursorFor(cursorForHandle(dragged_)));
        } else if (panning_) {
            scrollBy(panOrigin_.x - at.x, panOrigin_.y - at.y);
            panOrigin_ = at;
            return;
        }
        InvalidateRect(preview_, nullptr, FALSE);
        return;
    }
    PreviewCursor cursor = PreviewCursor::arrow;
    const Handle hit = regionShown_ ? hitRegion(regionOnScreen(region_, where, ratio), {at.x, at.y}, 3 * dpi_ / 96)
                                    : Handle::none;
    if (hit != Handle::none)
        cursor = cursorForHandle(hit);
    else if (panning_)
        cursor = PreviewCursor::closedHand;
    else if (!fullScreen_ && (bars_.horizontal.shown || bars_.vertical.shown))
        cursor = PreviewCursor::openHand;
    SetCursor(cursorFor(cursor));
}

// The first match wins: a region handle starts a drag, a click with zone selection (control 34
// reading 1) on an expanded focus page picks a zone, and otherwise shown scroll bars start a pan.
void CDevice::buttonDown(POINT at) {
    if (!captureRuns()) return;
    const Placement where = placement();
    const Ratio ratio = zoom();
    const Handle hit = regionShown_ ? hitRegion(regionOnScreen(region_, where, ratio), {at.x, at.y}, 3 * dpi_ / 96)
                                    : Handle::none;
    if (hit != Handle::none) {
        dragged_ = hit;
        dragOriginX_ = double(at.x - where.x) * ratio.den / ratio.num;
        dragOriginY_ = double(at.y - where.y) * ratio.den / ratio.num;
        SetCapture(preview_);
        return;
    }
    std::int32_t zoneSelection = 0;
    if (focusPageExpanded() && zoneGrid_.valid() && SUCCEEDED(capture_.ControlGet(34, &zoneSelection)) &&
        zoneSelection == 1) {
        zone_ = zoneAt(zoneGrid_, pictureSize(), clientToImage({at.x, at.y}, where, ratio));
        zoneTime_ = GetTickCount();
        // Writing the zone through ControlPut also gets its view side effects.
        ControlPut(35, zone_);
        InvalidateRect(preview_, nullptr, FALSE);
        return;
    }
    if (!fullScreen_ && (bars_.horizontal.shown || bars_.vertical.shown)) {
        panning_ = true;
        panOrigin_ = at;
        SetCapture(preview_);
        SetCursor(cursorFor(PreviewCursor::closedHand));
    }
}

// A region drag is written to the camera only here, on release; a pan applies its last movement.
void CDevice::buttonUp(POINT at) {
    if (dragged_ != Handle::none) {
        dragged_ = Handle::none;
        ReleaseCapture();
        writeRegion();
        InvalidateRect(preview_, nullptr, FALSE);
    } else if (panning_) {
        panning_ = false;
        ReleaseCapture();
        SetCursor(cursorFor(PreviewCursor::openHand));
        scrollBy(panOrigin_.x - at.x, panOrigin_.y - at.y);
    }
}

// The flip state read from controls 2 and 3 goes into the conversion, and the result is written as
// left, top, width and height to controls 6, 8, 7 and 10 in that order.
void CDevice::writeRegion() {
    std::int32_t horizontal = 0, vertical = 0;
    capture_.ControlGet(2, &horizontal);
    capture_.ControlGet(3, &vertical);
    const RegionWrite write = regionToWrite(region_, pictureSize(), horizontal != 0, vertical != 0);
    capture_.ControlPut(6, write.left);
    capture_.ControlPut(8, write.top);
    capture_.ControlPut(7, write.width);
    capture_.ControlPut(10, write.height);
}

// Finds the device object through the preview's property; without it, the message goes to the
// default procedure.
LRESULT CALLBACK CDevice::previewThunk(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* self = static_cast<CDevice*>(GetPropW(window, kPreviewProperty));
    if (!self) return DefWindowProcW(window, message, wParam, lParam);
    try {
        return self->previewProc(window, message, wParam, lParam);
    } catch (...) {
        // No exception may cross into the system's dispatcher.
        return 0;
    }
}

// previous is copied first so the final fall-through uses the procedure installed when the message
// arrived.
LRESULT CDevice::previewProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    const WNDPROC previous = previewPrevious_;
    // Only meaningful for the mouse messages.
    const POINT at{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    switch (message) {
    case kFrameReadyMessage: {
        if (firstFrame_) {
            firstFrame_ = false;
            postToPages(kPageRefreshMessage, kRefreshFirstFrame);
        }
        // A hidden window (enabled without its interface) draws nothing but still takes the frames.
        if (!IsWindowVisible(window)) {
            // Advancing keeps the current image the newest, for what a transfer hands over.
            if (capture_.graphRuns()) capture_.frames().advanceCurrent();
            return 0;
        }
        if (HDC dc = GetDC(window)) {
            paint(dc);
            ReleaseDC(window, dc);
        }
        return 0;
    }
    // The pages refresh their zoom display, and the preview takes the keyboard focus so its arrow
    // keys work.
    case kZoomChangedMessage:
        postToPages(kPageRefreshMessage, kRefreshZoom);
        SetFocus(window);
        return 0;
    case WM_PAINT: {
        // Painted here rather than through WM_DRAWITEM: in full screen the preview has no dialog parent.
        PAINTSTRUCT ps;
        if (HDC dc = BeginPaint(window, &ps)) {
            paint(dc);
            EndPaint(window, &ps);
        }
        return 0;
    }
    // Not erased: paint fills the whole client area, so erasing would only flicker.
    case WM_ERASEBKGND:
        return 1;
    case WM_GETDLGCODE:
        // The arrow keys reach the preview instead of moving the dialog's focus.
        return DLGC_WANTARROWS;
    case WM_SETCURSOR:
        if (LOWORD(lParam) == HTCLIENT) return TRUE;  // set by WM_MOUSEMOVE
        break;
    case WM_MOUSEMOVE:
        mouseMove(at);
        return 0;
    case WM_LBUTTONDOWN:
        buttonDown(at);
        return 0;
    case WM_LBUTTONUP:
        buttonUp(at);
        return 0;
    case WM_LBUTTONDBLCLK:
        // A double click leaves full screen even without a running camera; entering it needs one.
        if (fullScreen_ || captureRuns()) toggleFullScreen();
        return 0;
    case WM_MOUSEWHEEL:
        if (!fullScreen_ && captureRuns())
            if (const auto next = wheelZoom(windowZoom_, GET_WHEEL_DELTA_WPARAM(wParam) > 0)) setZoom(next->num, next->den);
        return 0;
    case WM_KEYDOWN:
        switch (wParam) {
        case VK_PRIOR: scroll(SB_VERT, ScrollRequest::pageUp); return 0;
        case VK_NEXT: scroll(SB_VERT, ScrollRequest::pageDown); return 0;
        case VK_HOME: scroll(SB_VERT, ScrollRequest::top); return 0;
        case VK_END: scroll(SB_VERT, ScrollRequest::bottom); return 0;
        case VK_UP: scroll(SB_VERT, ScrollRequest::lineUp); return 0;
        case VK_DOWN: scroll(SB_VERT, ScrollRequest::lineDown); return 0;
        case VK_LEFT: scroll(SB_HORZ, ScrollRequest::lineUp); return 0;
        case VK_RIGHT: scroll(SB_HORZ, ScrollRequest::lineDown); return 0;
        case VK_ESCAPE:
            // In full screen the preview is a window of its own, out of the dialog's key handling.
            if (fullScreen_) {
                LeaveFullScreen();
                return 0;
            }
            break;
        default: break;
        }
        break;
    case WM_HSCROLL:
    case WM_VSCROLL: {
        const int bar = message == WM_HSCROLL ? SB_HORZ : SB_VERT;
        SCROLLINFO info{};
        info.cbSize = sizeof info;
        info.fMask = SIF_TRACKPOS;
        // The thumb's track position is read on every scroll message but used only for thumb
        // requests.
        GetScrollInfo(window, bar, &info);
        scroll(bar, scrollRequestOf(LOWORD(wParam)), info.nTrackPos);
        return 0;
    }
    case WM_TIMER:
        // Only our focus timer is handled here; other timers go on to the previous procedure.
        if (wParam == kFocusTimer) {
            if (captureRuns() && focusPageExpanded()) {
                readFocusStatus();
                InvalidateRect(window, nullptr, FALSE);
            }
            return 0;
        }
        break;
    default:
        break;
    }
    // Everything not handled returns to the preview's own procedure, or to the default one when
    // none was saved.
    return previous ? CallWindowProcW(previous, window, message, wParam, lParam)
                    : DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace ostrel::win::twain
