// CDataSource: the one state object of a loaded ostrel.ds. It answers every DS_Entry call: the TWAIN
// states 3 to 7, the condition code, the identities, capability negotiation (CCapabilityTable) and the
// image operations, and it owns the device window object (CTWAIN) while an application has the source
// open. Everything that touches the system (windows, global memory, files, the manager) goes through
// SourcePlatform, so the whole protocol runs in the native tests too.
//
// Threads: every call on the TWAIN application's thread; no locking.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "common/wide_text.h"
#include "twain/capability_table.h"
#include "twain/memory_blocks.h"
#include "twain/twain_device.h"
#include "twain/twain_types.h"

namespace ostrel::twain {

class SourcePlatform : public MemoryBlocks {
public:
    // The device window object of a newly opened source; null when it cannot be made.
    virtual std::unique_ptr<CTWAIN> MakeDevice() = 0;
    // The "Failed to open." box.
    virtual void ShowFailedToOpen() = 0;
    // Creates the acquisition window hidden, owned by `parent` when that window is visible; false when
    // it cannot be made. Its messages come back through the On... calls of CDataSource.
    virtual bool CreateAcquisitionWindow(TW_HANDLE parent) = 0;
    virtual bool HasAcquisitionWindow() = 0;
    // Places the window over its parent (or the work area) and shows it.
    virtual void ShowAcquisitionWindow() = 0;
    // Destroys the window; OnWindowDestroy and OnWindowGone run before it returns.
    virtual void DestroyAcquisitionWindow() = 0;
    // Whether the window's dialog-message routine took the application's event (a MSG).
    virtual bool IsWindowEvent(TW_MEMREF event) = 0;
    // DSM_Entry(source, application, DG_CONTROL, DAT_NULL, message, null) through the manager module;
    // nothing when there is none.
    virtual void SendToApplication(TW_IDENTITY& source, TW_IDENTITY& application, TW_UINT16 message) = 0;
    // Lets the window take a frame that arrives within about 100 ms (its frame messages only, nothing
    // else of the application's queue). For a transfer asked for before the first picture was shown.
    virtual void AwaitFrame() = 0;
    // The host's channel order flag at the moment of a transfer.
    virtual bool BgrOrder() = 0;
    // Whether a transfer could write the file: an existing file that is neither a folder nor read-only,
    // or a new name in an existing folder. Creates nothing.
    virtual bool TransferFileUsable(const std::string& path) = 0;
    // Creates or truncates the file and writes the bytes; false (and no file left) when any of it
    // cannot be written.
    virtual bool WriteTransferFile(const std::string& path, const std::uint8_t* header, std::size_t headerSize,
                                   const std::uint8_t* body, std::size_t bodySize) = 0;
    // Whether a camera of the family is attached, for a source that has not opened one yet.
    virtual bool CameraAttached() = 0;
};

// What exists while an application has the source open.
struct CAcquisition {
    std::unique_ptr<CTWAIN> device;  // gone with the acquisition window, made again by the next enable
    std::string transferFile;  // of file transfers, set by DAT_SETUPFILEXFER / MSG_SET; empty: none
};

class CDataSource {
public:
    // How long a transfer waits for the first picture of a started camera: 50 waits of about 100 ms.
    static constexpr int kFirstPictureWaits = 50;

    CDataSource(SourcePlatform& platform, win::WString hostFileName);
    ~CDataSource();
    CDataSource(const CDataSource&) = delete;
    CDataSource& operator=(const CDataSource&) = delete;

    TW_UINT16 Entry(TW_IDENTITY* origin, TW_UINT32 group, TW_UINT16 dataType, TW_UINT16 message, TW_MEMREF data);

    // From the acquisition window's dialog procedure.
    void OnWindowDestroy();  // WM_DESTROY: close the window's side, stopping capture
    void OnWindowGone();  // WM_NCDESTROY: the device object goes with its window
    void OnSysClose();  // WM_SYSCOMMAND / SC_CLOSE: stop capture before the default handling
    void OnCancel();  // IDCANCEL: leave full screen, or ask the application to close the source
    void OnSnap(bool thenCancel);  // "Snap": offer a transfer, when there is a camera to take it from
    // Capture ended without the user (the camera pulled out, the stream aborted). True when the
    // application was told with MSG_CLOSEDSREQ because nobody watches the window (enabled without it);
    // false when the window's user is to be told.
    bool OnCaptureLost();
    // Every other message, to the device (0 without one).
    std::intptr_t OnWindowMessage(HWND__* window, unsigned message, std::uintptr_t wParam, std::intptr_t lParam);

    TwainState state() const { return state_; }
    TW_UINT16 conditionCode() const { return conditionCode_; }
    const TW_IDENTITY& identity() const { return identity_; }
    const TW_IDENTITY& application() const { return application_; }
    bool eventPassThrough() const { return passThrough_; }
    CTWAIN* device() const { return acquisition_ ? acquisition_->device.get() : nullptr; }

    // The identity as constructed, before any application opens the source.
    static TW_IDENTITY OwnIdentity();

private:
    TW_UINT16 control(TW_IDENTITY* origin, TW_UINT16 dataType, TW_UINT16 message, TW_MEMREF data);
    TW_UINT16 image(TW_UINT16 dataType, TW_UINT16 message, TW_MEMREF data);

    TW_UINT16 identity(TW_IDENTITY* origin, TW_UINT16 message, TW_MEMREF data);
    TW_UINT16 userInterface(TW_UINT16 message, TW_MEMREF data);
    TW_UINT16 pendingTransfers(TW_UINT16 message, TW_MEMREF data);
    TW_UINT16 setupFileTransfer(TW_UINT16 message, TW_MEMREF data);
    TW_UINT16 nativeTransfer(TW_MEMREF data);
    TW_UINT16 memoryTransfer(TW_MEMREF data);
    TW_UINT16 fileTransfer();

    bool ensureDevice();
    void closeSource();
    void sendXferReady();
    // Whether a camera is there: the device's running camera once the window is up, else any attached.
    bool cameraOnline();
    void imageSize(std::int32_t& width, std::int32_t& height) const;
    // The device's copy of its current image; while a camera format is set but no picture has come
    // yet, waits up to kFirstPictureWaits frame waits for one.
    int copyImage(const ImageDestination& destination);
    ImageDestination destination(std::uint8_t* data, std::size_t size) const;
    // The header and image in a new global block, or null.
    void* makeImageBlock();

    TW_UINT16 fail(TW_UINT16 conditionCode);
    bool inState(int low, int high) const;

    SourcePlatform& platform_;
    std::unique_ptr<CAcquisition> acquisition_;
    std::unique_ptr<CCapabilityTable> capabilities_;
    TW_IDENTITY identity_;
    TW_IDENTITY application_;
    TW_UINT16 conditionCode_ = TWCC_SUCCESS;
    TwainState state_ = TwainState::loaded;
    bool passThrough_ = false;
    bool showUi_ = false;  // ShowUI of the last MSG_ENABLEDS
    win::WString hostFileName_;
};

// Where the shown acquisition window goes: centred on the reference rectangle, kept inside the work area.
struct Rect {
    int left = 0, top = 0, right = 0, bottom = 0;
};
struct Point {
    int x = 0, y = 0;
};
Point PlaceWindow(int width, int height, const Rect& reference, const Rect& workArea);

}  // namespace ostrel::twain
