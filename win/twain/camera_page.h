// CCameraPage: the task pane's first page. It lists the family's cameras and starts the chosen one,
// lists its sizes, sets the preview's zoom (table steps, "Fit to Window", "Full Screen" or a typed per
// cent) and offers the current picture to the application with "Snap".
// Threads: the acquisition window's thread.
#pragma once

#include <windows.h>

#include <dbt.h>

#include <string>
#include <vector>

#include "common/discovery.h"
#include "twain/base_page.h"

namespace ostrel::win::twain {

class CDevice;

inline constexpr int kCameraPageDialog = 144;
inline constexpr int kSnapButton = 1059;
inline constexpr int kCameraList = 1060;
inline constexpr int kZoomBox = 1061;
inline constexpr int kSizeList = 1062;

class CCameraPage final : public CBasePage {
public:
    explicit CCameraPage(CDevice& device);
    ~CCameraPage() override;

    void refresh(int code) override;
    // Enumerates the cameras again and refills the list; applies the selection unless capture runs.
    void camerasChanged();

    const std::vector<CameraEntry>& cameras() const { return cameras_; }
    // Opens the chosen camera now rather than at the start-up timer; false when that start is past.
    bool startPendingCamera();

protected:
    BOOL onInitDialog() override;
    BOOL onCommand(WORD id, WORD code, HWND control) override;
    INT_PTR handleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    static LRESULT CALLBACK zoomEditProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    void fillCameraList();
    void applyCameraSelection();
    void fillSizeList();
    void zoomChosen();
    void zoomTyped();
    void showZoom();

    CDevice& device_;
    std::vector<CameraEntry> cameras_;
    std::wstring currentName_;  // of the camera started last; empty: none
    bool startPending_ = false;  // the start-up timer has not fired yet
    HDEVNOTIFY notification_ = nullptr;
    HWND zoomEdit_ = nullptr;
    WNDPROC zoomEditPrevious_ = nullptr;
};

}  // namespace ostrel::win::twain
