// CDevice: the device window object of an open data source. It is the TWAIN side's CTWAIN (image size,
// copy, close, the acquisition window's messages, controls), the host of the capture side
// (CaptureState, Host::twain) and of the task pane's pages (PageHost), and it runs the preview: the
// frames posted by the capture graph, zoom, scrolling, full screen and the overlays (focus status,
// white-balance region, focus zone).
//
// Lifetime: made at MSG_OPENDS, it builds the window on the dialog's WM_INITDIALOG; the data source
// destroys it at the dialog's WM_NCDESTROY (the child windows are gone by then) or at MSG_CLOSEDS.
// Threads: the TWAIN application's thread; frames arrive on the graph's thread, which only fills the
// frame pool and posts kFrameReadyMessage to the preview.
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "base/com_ptr.h"
#include "base/handles.h"
#include "common/capture.h"
#include "common/discovery.h"
#include "twain/base_page.h"
#include "twain/preview_geometry.h"
#include "twain/task_pane.h"
#include "twain/twain_device.h"

namespace ostrel::win::twain {

class CCameraPage;

// Controls of dialog 134.
inline constexpr int kPreviewControl = 1103;
inline constexpr int kPanePlaceholder = 1104;
// Posted to the preview: the zoom changed (refresh code 3 to the pages, focus to the preview).
inline constexpr UINT kZoomChangedMessage = 0x8069;

enum class FocusKind { none, focus, zoomAndFocus };

class CDevice final : public ostrel::twain::CTWAIN, public ostrel::twain::PageHost {
public:
    CDevice();
    ~CDevice() override;

    // --- CTWAIN ---
    void ImageSize(std::int32_t* width, std::int32_t* height) override;
    void CloseWindow(bool stopCapture) override;
    void StopCapture() override;
    int CopyImage(const ostrel::twain::ImageDestination& destination) override;
    std::intptr_t WindowMessage(HWND window, unsigned message, std::uintptr_t wParam, std::intptr_t lParam) override;
    int LeaveFullScreen() override;
    long ControlRange(std::uint32_t id, std::int32_t* min, std::int32_t* max, std::int32_t* def) override;
    long ControlWrite(std::uint32_t id, std::int32_t value) override;
    long ControlRead(std::uint32_t id, std::int32_t* value) override;

    // --- PageHost (ControlRange serves both) ---
    HRESULT ControlGet(std::uint32_t id, std::int32_t* value) override;
    HRESULT ControlPut(std::uint32_t id, std::int32_t value) override;
    bool captureRuns() const override { return capture_.graphRuns(); }
    CFrameCount::Snapshot frameStatistics() const override;
    void markZoneTime() override;
    void setBgrOrder(bool bgr) override;

    // --- For the pages of this window ---
    CaptureState& capture() { return capture_; }
    HWND dialogWindow() const { return dialog_; }
    // The White Balance page is shown or its mode changed: show or hide the region again.
    void regionModeChanged();
    bool pageExpanded(const wchar_t* identifier) const;

    // --- The Camera page's requests ---
    // Starts the camera with a size index (-1: the stored one); false when it does not run.
    bool startCamera(const CameraEntry& entry, int sizeIndex);
    // Zoom a / b, only while capture runs.
    void setZoom(int a, int b);
    void fitToWindow();
    void toggleFullScreen();
    bool fullScreen() const { return fullScreen_; }
    Ratio zoom() const { return fullScreen_ ? fullScreenZoom_ : windowZoom_; }
    void postToPages(UINT message, WPARAM wParam) const;

    HWND preview() const { return preview_; }
    CTskctrl* taskPane() { return pane_.get(); }

private:
    static LRESULT CALLBACK previewThunk(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT previewProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

    bool initDialog(HWND dialog);
    void layoutDialog();
    void graphEvents();
    void pageToggled(const wchar_t* identifier);
    void configureForCamera();
    void resetView();

    // Painting and the preview's geometry.
    void paint(HDC target);
    Size pictureSize() const { return {capture_.width(), capture_.height()}; }
    Size clientSize(bool withBars) const;
    Placement placement() const;
    void updateScrollBars();
    void scroll(int bar, ScrollRequest request, int tracked = 0);
    void scrollBy(int dx, int dy);
    void drawOverlays(HDC dc, const Placement& where);
    bool focusPageExpanded() const;
    void readFocusStatus();

    // Mouse.
    void mouseMove(POINT at);
    void buttonDown(POINT at);
    void buttonUp(POINT at);
    HCURSOR cursorFor(PreviewCursor cursor) const;
    void writeRegion();

    // A TWAIN application need not run COM on its thread; the capture side needs it, first and last.
    ComScope com_;
    CaptureState capture_{CaptureState::Host::twain};

    HWND dialog_ = nullptr;
    HWND preview_ = nullptr;
    WNDPROC previewPrevious_ = nullptr;
    std::unique_ptr<CTskctrl> pane_;
    CCameraPage* cameraPage_ = nullptr;  // owned by the pane
    UniqueFont menuFont_;
    UniquePen redPen_, greenPen_;
    HCURSOR closedHand_ = nullptr, openHand_ = nullptr;  // made by us, destroyed with the object

    int paneWidth_ = 0;
    int gap_ = 0;
    int border_ = 0;
    int dpi_ = 96;

    Ratio windowZoom_{1, 1};
    Ratio fullScreenZoom_{1, 1};
    bool fullScreen_ = false;
    RECT savedPreviewRect_{};
    ScrollBars bars_;
    int scrollX_ = 0, scrollY_ = 0;
    bool panning_ = false;
    POINT panOrigin_{};
    bool firstFrame_ = false;

    // The white-balance region in picture pixels, and its editing.
    RegionF region_;
    bool regionShown_ = false;
    Handle dragged_ = Handle::none;
    double dragOriginX_ = 0, dragOriginY_ = 0;  // picture pixels under the pointer when a move started

    FocusKind focusKind_ = FocusKind::none;
    ZoneGrid zoneGrid_;
    int zone_ = -1;
    DWORD zoneTime_ = 0;
    int focusStatus_ = -1;
};

}  // namespace ostrel::win::twain
