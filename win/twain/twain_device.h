// CTWAIN: how the data source reaches the acquisition window and the camera. CDevice implements it; the
// data source owns one from MSG_OPENDS until the window is destroyed or the source is closed.
//
// The slot order is fixed (destructor first, then the operations as listed). The signatures use plain
// types of the same size as the Win32 ones (on 64-bit Windows: HWND, UINT, WPARAM, LPARAM, INT_PTR,
// HRESULT), so this header needs no windows.h and the decision code that holds a CTWAIN builds natively.
// Threads: every call comes on the TWAIN application's thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

struct HWND__;

namespace ostrel::twain {

// Where a transfer wants the current image. The copy always uses the image's own width and height and
// 24 bits; the adjustments are the host's (decided by the data source: see transfer_geometry.h).
struct ImageDestination {
    std::int32_t height = 0;
    std::int32_t width = 0;
    std::uint32_t byteCount = 0;
    std::uint16_t bitsPerPixel = 24;
    std::uint8_t* data = nullptr;
    std::size_t size = 0;  // bytes available at data
    bool topDown = false;  // reverse the rows (hosts that read top-down bitmaps)
    bool swapChannels = false;  // exchange the first and third byte of every pixel (the BGR order flag)
};

class CTWAIN {
public:
    virtual ~CTWAIN() = default;
    // The current image format's width and height in pixels; 0 and 0 when there is none.
    virtual void ImageSize(std::int32_t* width, std::int32_t* height) = 0;
    // Leaves full screen, restores the preview's window procedure and, when stopCapture, stops capture.
    virtual void CloseWindow(bool stopCapture) = 0;
    // Stops the capture graph and empties the frame queue.
    virtual void StopCapture() = 0;
    // Copies the current image into the destination with its adjustments (CopyImageForHost does the
    // work); nonzero on success, 0 without an image or when the destination is too small or null.
    virtual int CopyImage(const ImageDestination& destination) = 0;
    // The acquisition window's handler for every message the data source does not handle itself;
    // returns what the dialog procedure returns.
    virtual std::intptr_t WindowMessage(HWND__* window, unsigned message, std::uintptr_t wParam,
                                        std::intptr_t lParam) = 0;
    // 1 when full-screen mode was active and has been left, else 0.
    virtual int LeaveFullScreen() = 0;
    // The camera's controls by identifier (results are HRESULTs, a 32-bit long on Windows).
    virtual long ControlRange(std::uint32_t id, std::int32_t* min, std::int32_t* max, std::int32_t* def) = 0;
    virtual long ControlWrite(std::uint32_t id, std::int32_t value) = 0;
    virtual long ControlRead(std::uint32_t id, std::int32_t* value) = 0;
};

// Makes the device window object of a newly opened source; null when it cannot be made (the source then
// reports "Failed to open."). Defined by the acquisition window's code.
std::unique_ptr<CTWAIN> CreateDevice();

}  // namespace ostrel::twain
