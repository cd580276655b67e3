// The process-wide values of the loaded data source beside its CDataSource: what the acquisition
// window, its pages and dialogs need from the module. Set at DLL attach and by the TWAIN calls.
// Threads: read and written on the TWAIN application's thread only.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

namespace ostrel::twain {

// The acquisition window's dialog resource and caption.
inline constexpr int kAcquisitionDialogId = 134;
// Posted to the acquisition window by "Snap": the data source offers a transfer (MSG_XFERREADY); with
// wParam IDCANCEL it then also handles the cancel command.
inline constexpr UINT kSnapMessage = 0x8067;

struct SourceModule {
    HINSTANCE instance = nullptr;
    HWND window = nullptr;  // the acquisition window, null while there is none
    HWND parent = nullptr;  // hParent of the last MSG_ENABLEDS
    std::uint8_t bgrOrder = 0;  // the host's channel order flag: 1 swaps red and blue in transfers
    std::wstring hostFileName;  // of the process that loaded the source, without its folder
    // From the primary screen at attach: the default preview size and the horizontal pixels per inch.
    int previewWidth = 0;
    int previewHeight = 0;
    int logPixelsX = 96;
};

SourceModule& Module();

// Sets the BGR order flag of this host and stores it for the next load (the Misc page's box).
void SetBgrOrder(bool on);

}  // namespace ostrel::twain
