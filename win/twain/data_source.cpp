#include "twain/data_source.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "twain/transfer_geometry.h"

namespace ostrel::twain {

namespace {

void setText(char (&field)[34], std::string_view text) {
    std::memset(field, 0, sizeof(field));
    std::memcpy(field, text.data(), std::min<std::size_t>(text.size(), sizeof(field) - 1));
}

std::string_view text(const char (&field)[34]) { return {field, strnlen(field, sizeof(field))}; }

bool equalsIgnoringCase(win::WStringView a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](unsigned c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; };
        if (lower(static_cast<unsigned>(a[i])) != lower(static_cast<unsigned char>(b[i]))) return false;
    }
    return true;
}

// A MICSS "Generic" host wants its own message loop to see every event.
bool wantsEventPassThrough(const TW_IDENTITY& application, win::WStringView hostFileName) {
    return text(application.Manufacturer).find("MICSS") != std::string_view::npos &&
           text(application.ProductFamily).find("Generic") != std::string_view::npos &&
           equalsIgnoringCase(hostFileName, "TWAIN-image.exe");
}

TW_FIX32 fix32(std::int32_t pixels) { return ToFix32(static_cast<float>(pixels)); }

}  // namespace

TW_IDENTITY CDataSource::OwnIdentity() {
    TW_IDENTITY identity;
    std::memset(&identity, 0, sizeof(identity));
    identity.Version.MajorNum = 1;
    identity.Version.MinorNum = 0;
    identity.Version.Language = 1;
    identity.Version.Country = 1;
    setText(identity.Version.Info, "Ostrel");
    identity.ProtocolMajor = 1;
    identity.ProtocolMinor = 8;
    identity.SupportedGroups = DG_CONTROL | DG_IMAGE;
    setText(identity.Manufacturer, "Ostrel");
    setText(identity.ProductFamily, "Ostrel");
    setText(identity.ProductName, "Ostrel");
    return identity;
}

CDataSource::CDataSource(SourcePlatform& platform, win::WString hostFileName)
    : platform_(platform), capabilities_(std::make_unique<CCapabilityTable>()), identity_(OwnIdentity()),
      hostFileName_(std::move(hostFileName)) {
    std::memset(&application_, 0, sizeof(application_));
}

CDataSource::~CDataSource() {
    // The device goes first, then the capability table (member order does the rest).
    acquisition_.reset();
}

TW_UINT16 CDataSource::fail(TW_UINT16 conditionCode) {
    conditionCode_ = conditionCode;
    return TWRC_FAILURE;
}

bool CDataSource::inState(int low, int high) const {
    const int state = static_cast<int>(state_);
    return state >= low && state <= high;
}

TW_UINT16 CDataSource::Entry(TW_IDENTITY* origin, TW_UINT32 group, TW_UINT16 dataType, TW_UINT16 message,
                             TW_MEMREF data) {
    // Only the application that opened the source may talk to it; the refusal leaves no trace.
    if (application_.Id != 0 && (!origin || origin->Id != application_.Id)) return TWRC_FAILURE;

    if (message == MSG_PROCESSEVENT) {
        if (passThrough_ || !data) return TWRC_NOTDSEVENT;
        auto* event = static_cast<TW_EVENT*>(data);
        if (platform_.HasAcquisitionWindow() && platform_.IsWindowEvent(event->pEvent)) {
            event->TWMessage = MSG_NULL;
            return TWRC_DSEVENT;
        }
        return TWRC_NOTDSEVENT;
    }

    // Image-group calls start from a clean condition; control-group calls set it only when they fail.
    if (group != DG_CONTROL && dataType != DAT_STATUS) conditionCode_ = TWCC_SUCCESS;

    if (group == DG_CONTROL) return control(origin, dataType, message, data);
    if (group == DG_IMAGE) return image(dataType, message, data);
    return fail(TWCC_BADPROTOCOL);
}

TW_UINT16 CDataSource::control(TW_IDENTITY* origin, TW_UINT16 dataType, TW_UINT16 message, TW_MEMREF data) {
    switch (dataType) {
    case DAT_CAPABILITY: {
        if (!data) return fail(TWCC_BADVALUE);
        auto& capability = *static_cast<TW_CAPABILITY*>(data);
        if (capability.Cap == CAP_DEVICEONLINE) capabilities_->SetDeviceOnline(cameraOnline());
        const bool oldProtocol = application_.ProtocolMajor <= 1 && application_.ProtocolMinor <= 5;
        return capabilities_->Handle(message, capability, platform_, conditionCode_, oldProtocol);
    }
    case DAT_IDENTITY: return identity(origin, message, data);
    case DAT_PENDINGXFERS: return pendingTransfers(message, data);
    case DAT_SETUPMEMXFER: {
        if (message != MSG_GET) return fail(TWCC_BADPROTOCOL);
        if (!inState(4, 6)) return fail(TWCC_SEQERROR);
        if (!data) return fail(TWCC_BADVALUE);
        std::int32_t width, height;
        imageSize(width, height);
        auto* setup = static_cast<TW_SETUPMEMXFER*>(data);
        const auto bytes = static_cast<TW_UINT32>(static_cast<std::int64_t>(width) * height * 3);
        setup->MinBufSize = bytes ? bytes : 16384;
        setup->MaxBufSize = bytes ? bytes : 65535;
        setup->Preferred = bytes ? bytes : 65535;
        return TWRC_SUCCESS;
    }
    case DAT_SETUPFILEXFER: return setupFileTransfer(message, data);
    case DAT_STATUS: {
        if (message != MSG_GET) return fail(TWCC_BADPROTOCOL);
        if (!data) return fail(TWCC_BADVALUE);
        auto* status = static_cast<TW_STATUS*>(data);
        status->ConditionCode = conditionCode_;
        status->Data = 0;
        conditionCode_ = TWCC_SUCCESS;
        return TWRC_SUCCESS;
    }
    case DAT_USERINTERFACE: return userInterface(message, data);
    case DAT_XFERGROUP:
        switch (message) {
        case MSG_GET:
        case MSG_GETCURRENT:
        case MSG_GETDEFAULT:
        case MSG_RESET:
            if (!data) return fail(TWCC_BADVALUE);
            *static_cast<TW_UINT32*>(data) = DG_IMAGE;
            return TWRC_SUCCESS;
        case MSG_SET: return TWRC_SUCCESS;
        default: return fail(TWCC_BADPROTOCOL);
        }
    default: return fail(TWCC_BADPROTOCOL);
    }
}

TW_UINT16 CDataSource::identity(TW_IDENTITY* origin, TW_UINT16 message, TW_MEMREF data) {
    switch (message) {
    case MSG_GET:
        if (!data) return fail(TWCC_BADVALUE);
        std::memcpy(data, &identity_, sizeof(identity_));
        return TWRC_SUCCESS;
    case MSG_OPENDS:
        if (state_ != TwainState::loaded) return fail(TWCC_SEQERROR);
        if (!data) return fail(TWCC_BADVALUE);
        if (!acquisition_) {
            auto acquisition = std::make_unique<CAcquisition>();
            acquisition->device = platform_.MakeDevice();
            if (!acquisition->device) {
                platform_.ShowFailedToOpen();
                return fail(TWCC_SEQERROR);
            }
            acquisition_ = std::move(acquisition);
        }
        if (origin)
            std::memcpy(&application_, origin, sizeof(application_));
        else
            std::memset(&application_, 0, sizeof(application_));
        std::memcpy(&identity_, data, sizeof(identity_));
        state_ = TwainState::open;
        passThrough_ = wantsEventPassThrough(application_, hostFileName_);
        return TWRC_SUCCESS;
    case MSG_CLOSEDS:
        // Only a disabled source closes: an application still transferring or showing the window
        // disables first.
        if (state_ != TwainState::open) return fail(TWCC_SEQERROR);
        closeSource();
        return TWRC_SUCCESS;
    default: return fail(TWCC_BADPROTOCOL);
    }
}

void CDataSource::closeSource() {
    // Closed only when disabled, so the window and its device are gone already or never were.
    acquisition_.reset();
    application_.Id = 0;
    state_ = TwainState::loaded;
}

bool CDataSource::ensureDevice() {
    if (!acquisition_) acquisition_ = std::make_unique<CAcquisition>();
    if (acquisition_->device) return true;
    acquisition_->device = platform_.MakeDevice();
    if (acquisition_->device) return true;
    platform_.ShowFailedToOpen();
    return false;
}

TW_UINT16 CDataSource::userInterface(TW_UINT16 message, TW_MEMREF data) {
    switch (message) {
    case MSG_ENABLEDS: {
        if (state_ != TwainState::open) return fail(TWCC_SEQERROR);
        if (!data) return fail(TWCC_BADVALUE);
        const auto* ui = static_cast<const TW_USERINTERFACE*>(data);
        // A disabled source lost its device with its window: enabling it again makes a new one.
        if (!ensureDevice()) return fail(TWCC_SEQERROR);
        if (!platform_.CreateAcquisitionWindow(ui->hParent)) return fail(TWCC_LOWMEMORY);
        showUi_ = ui->ShowUI != 0;
        if (!showUi_) {
            // Nobody can pick or plug a camera in a hidden window: without one there is nothing to offer.
            std::int32_t width, height;
            imageSize(width, height);
            if (width == 0) {
                platform_.DestroyAcquisitionWindow();
                return fail(TWCC_OPERATIONERROR);
            }
            sendXferReady();
            return TWRC_SUCCESS;
        }
        platform_.ShowAcquisitionWindow();
        state_ = TwainState::enabled;
        return TWRC_SUCCESS;
    }
    case MSG_DISABLEDS:
        if (!inState(5, 7)) return fail(TWCC_SEQERROR);
        if (platform_.HasAcquisitionWindow()) {
            if (CTWAIN* d = device()) d->CloseWindow(false);
            platform_.DestroyAcquisitionWindow();
        }
        state_ = TwainState::open;
        return TWRC_SUCCESS;
    default: return fail(TWCC_BADPROTOCOL);
    }
}

TW_UINT16 CDataSource::pendingTransfers(TW_UINT16 message, TW_MEMREF data) {
    auto* pending = static_cast<TW_PENDINGXFERS*>(data);
    switch (message) {
    case MSG_GET:
        if (!inState(4, 7)) return fail(TWCC_SEQERROR);
        if (!pending) return fail(TWCC_BADVALUE);
        pending->Count = 0;
        return TWRC_SUCCESS;
    case MSG_RESET:
        if (!inState(6, 7)) return fail(TWCC_SEQERROR);
        if (!pending) return fail(TWCC_BADVALUE);
        state_ = TwainState::enabled;
        pending->Count = 0;
        return TWRC_SUCCESS;
    case MSG_ENDXFER:
        // One transfer per MSG_XFERREADY: none is ever left pending, whatever the state.
        if (pending) pending->Count = 0;
        if (state_ != TwainState::transferring) return fail(TWCC_SEQERROR);
        state_ = TwainState::transferReady;
        return TWRC_SUCCESS;
    default: return fail(TWCC_BADPROTOCOL);
    }
}

TW_UINT16 CDataSource::setupFileTransfer(TW_UINT16 message, TW_MEMREF data) {
    if (message != MSG_SET && message != MSG_GET && message != MSG_GETCURRENT && message != MSG_GETDEFAULT)
        return fail(TWCC_BADPROTOCOL);
    if (!inState(4, 6)) return fail(TWCC_SEQERROR);
    if (!data) return fail(TWCC_BADVALUE);
    auto* setup = static_cast<TW_SETUPFILEXFER*>(data);
    if (message == MSG_SET) {
        // A name that fills the whole field has no end: refused rather than cut into another name.
        const std::size_t length = strnlen(setup->FileName, sizeof(setup->FileName));
        if (length == 0 || length == sizeof(setup->FileName)) return fail(TWCC_BADVALUE);
        const std::string name(setup->FileName, length);
        // Checked now, written only by the transfer: setting a name leaves no file behind.
        if (!platform_.TransferFileUsable(name)) return fail(TWCC_BADVALUE);
        if (!acquisition_) acquisition_ = std::make_unique<CAcquisition>();
        acquisition_->transferFile = name;
        return TWRC_SUCCESS;
    }
    // The name the source has, asked by applications that may run unattended: answered, never asked of
    // a user. There is no default file: a file transfer needs a name set first.
    const std::string name = message != MSG_GETDEFAULT && acquisition_ ? acquisition_->transferFile : std::string();
    std::memset(setup->FileName, 0, sizeof(setup->FileName));
    std::memcpy(setup->FileName, name.data(), std::min<std::size_t>(name.size(), sizeof(setup->FileName) - 1));
    setup->Format = TWFF_BMP;
    setup->VRefNum = 0;
    return TWRC_SUCCESS;
}

TW_UINT16 CDataSource::image(TW_UINT16 dataType, TW_UINT16 message, TW_MEMREF data) {
    switch (dataType) {
    case DAT_IMAGEINFO: {
        if (message != MSG_GET) return fail(TWCC_BADPROTOCOL);
        if (state_ != TwainState::transferReady) return fail(TWCC_SEQERROR);
        if (!data) return fail(TWCC_BADVALUE);
        std::int32_t width, height;
        imageSize(width, height);
        // The camera went away after the offer: there is no image to describe.
        if (width == 0) return fail(TWCC_OPERATIONERROR);
        auto* info = static_cast<TW_IMAGEINFO*>(data);
        std::memset(info, 0, sizeof(*info));
        info->ImageWidth = static_cast<TW_UINT16>(width);
        info->ImageLength = height;
        info->SamplesPerPixel = 3;
        for (int i = 0; i < 4; ++i) info->BitsPerSample[i] = 8;
        info->BitsPerPixel = 24;
        info->Planar = 0;
        info->PixelType = TWPT_RGB;
        info->Compression = TWCP_NONE;
        return TWRC_SUCCESS;
    }
    case DAT_IMAGELAYOUT:
        switch (message) {
        case MSG_GET:
        case MSG_GETCURRENT:
        case MSG_GETDEFAULT: {
            if (!data) return fail(TWCC_BADVALUE);
            std::int32_t width, height;
            imageSize(width, height);
            auto* layout = static_cast<TW_IMAGELAYOUT*>(data);
            layout->Frame.Left = fix32(0);
            layout->Frame.Top = fix32(0);
            layout->Frame.Right = fix32(width);
            layout->Frame.Bottom = fix32(height);
            layout->DocumentNumber = layout->PageNumber = layout->FrameNumber = 0;
            return TWRC_SUCCESS;
        }
        case MSG_SET:
        case MSG_RESET: return TWRC_SUCCESS;
        default: return fail(TWCC_BADPROTOCOL);
        }
    case DAT_IMAGEMEMXFER:
        // Any message is a transfer; outside state 6 it is a protocol error rather than a sequence one.
        if (state_ != TwainState::transferReady) return fail(TWCC_BADPROTOCOL);
        if (!data) return fail(TWCC_BADVALUE);
        return memoryTransfer(data);
    case DAT_IMAGENATIVEXFER:
        if (message != MSG_GET) return fail(TWCC_BADPROTOCOL);
        if (state_ != TwainState::transferReady) return fail(TWCC_SEQERROR);
        if (!data) return fail(TWCC_BADVALUE);
        return nativeTransfer(data);
    case DAT_IMAGEFILEXFER:
        if (message != MSG_GET) return fail(TWCC_BADPROTOCOL);
        if (state_ != TwainState::transferReady) return fail(TWCC_SEQERROR);
        return fileTransfer();
    case DAT_PALETTE8: {
        if (message != MSG_GET) return fail(TWCC_BADPROTOCOL);
        if (!inState(4, 6)) return fail(TWCC_SEQERROR);
        if (!data) return fail(TWCC_BADVALUE);
        auto* palette = static_cast<TW_PALETTE8*>(data);
        palette->NumColors = 0;
        palette->PaletteType = TWPA_CMY;
        return TWRC_SUCCESS;
    }
    default: return fail(TWCC_BADPROTOCOL);
    }
}

void CDataSource::imageSize(std::int32_t& width, std::int32_t& height) const {
    width = height = 0;
    if (CTWAIN* d = device()) d->ImageSize(&width, &height);
    if (width <= 0 || height <= 0) width = height = 0;
}

ImageDestination CDataSource::destination(std::uint8_t* data, std::size_t size) const {
    std::int32_t width, height;
    imageSize(width, height);
    const HostAdjustments adjustments = AdjustmentsFor(application_, platform_.BgrOrder());
    ImageDestination d;
    d.height = height;
    d.width = width;
    d.byteCount = static_cast<std::uint32_t>(ImageBytes(width, height));
    d.bitsPerPixel = 24;
    d.data = data;
    d.size = size;
    d.topDown = adjustments.topDown;
    d.swapChannels = adjustments.swapChannels;
    return d;
}

int CDataSource::copyImage(const ImageDestination& destination) {
    CTWAIN* d = device();
    if (!d) return 0;
    int copied = d->CopyImage(destination);
    // An application that enables without the window transfers at once, before the camera's first
    // frame: wait for it rather than hand out nothing. Without a camera format there is nothing to wait for.
    for (int wait = 0; !copied && destination.width > 0 && destination.height > 0 && destination.data &&
                       destination.size >= ImageBytes(destination.width, destination.height) && wait < kFirstPictureWaits;
         ++wait) {
        platform_.AwaitFrame();
        std::int32_t width = 0, height = 0;
        d = device();
        if (!d) return 0;
        d->ImageSize(&width, &height);
        if (width != destination.width || height != destination.height) return 0;  // the format changed meanwhile
        copied = d->CopyImage(destination);
    }
    return copied;
}

void* CDataSource::makeImageBlock() {
    std::int32_t width, height;
    imageSize(width, height);
    CTWAIN* d = device();
    const std::size_t bytes = ImageBytes(width, height);
    if (!d || bytes == 0) return nullptr;
    void* block = platform_.Allocate(kBitmapInfoHeaderSize + bytes);
    if (!block) return nullptr;
    auto* data = static_cast<std::uint8_t*>(platform_.Lock(block));
    if (!data) {
        platform_.Free(block);
        return nullptr;
    }
    WriteBitmapInfoHeader(data, width, height);
    const int copied = copyImage(destination(data + kBitmapInfoHeaderSize, bytes));
    platform_.Unlock(block);
    if (!copied) {
        platform_.Free(block);
        return nullptr;
    }
    return block;
}

TW_UINT16 CDataSource::nativeTransfer(TW_MEMREF data) {
    void* block = makeImageBlock();
    *static_cast<TW_HANDLE*>(data) = block;
    // A null handle with TWRC_XFERDONE would be a failure reported as success: nothing was handed over,
    // so the source stays ready for another try (or a reset).
    if (!block) return fail(TWCC_OPERATIONERROR);
    state_ = TwainState::transferring;
    conditionCode_ = TWCC_SUCCESS;
    return TWRC_XFERDONE;
}

TW_UINT16 CDataSource::memoryTransfer(TW_MEMREF data) {
    auto* transfer = static_cast<TW_IMAGEMEMXFER*>(data);
    std::int32_t width, height;
    imageSize(width, height);
    const std::size_t bytes = ImageBytes(width, height);
    if (bytes == 0) return fail(TWCC_OPERATIONERROR);

    // The application lends a block it owns, as a pointer (also without flags, as older applications
    // pass it) or as a global memory handle. A block the source or the manager would own is not one an
    // application hands to a transfer.
    TW_MEMORY& memory = transfer->Memory;
    const TW_UINT32 flags = memory.Flags;
    const bool byHandle = (flags & TWMF_HANDLE) != 0;
    if ((flags & ~(TWMF_APPOWNS | TWMF_POINTER | TWMF_HANDLE)) != 0 || (byHandle && (flags & TWMF_POINTER)) ||
        !memory.TheMem)
        return fail(TWCC_BADVALUE);
    // What the block really holds: a global block tells its size, which caps what the application claims.
    void* handle = byHandle ? memory.TheMem : platform_.HandleOf(memory.TheMem);
    std::size_t available = memory.Length;
    if (handle) {
        const std::size_t blockSize = platform_.Size(handle);
        if (byHandle && blockSize == 0) return fail(TWCC_BADVALUE);  // not a handle at all
        if (blockSize) available = std::min(available, blockSize);
    }

    if (available < bytes) {
        // The whole image goes in one buffer: grow the application's block to fit. Memory that is no
        // global block cannot grow.
        if (!handle) return fail(TWCC_BADVALUE);
        if (!byHandle) platform_.Unlock(handle);
        void* grown = platform_.Reallocate(handle, bytes);
        if (!grown) {
            // The application keeps its block, locked again as it handed it over.
            if (!byHandle) memory.TheMem = platform_.Lock(handle);
            return fail(TWCC_LOWMEMORY);
        }
        handle = grown;
        memory.TheMem = byHandle ? grown : platform_.Lock(grown);
        memory.Length = static_cast<TW_UINT32>(bytes);
        available = bytes;
        if (!memory.TheMem) return fail(TWCC_LOWMEMORY);
    }
    // A handle is written through its lock, never as if it were the data.
    auto* target = static_cast<std::uint8_t*>(byHandle ? platform_.Lock(handle) : memory.TheMem);
    if (!target) return fail(TWCC_BADVALUE);
    const int copied = copyImage(destination(target, available));
    if (byHandle) platform_.Unlock(handle);
    // A failed transfer reports nothing as written and leaves the offer standing.
    if (!copied) return fail(TWCC_OPERATIONERROR);
    transfer->Compression = TWCP_NONE;
    transfer->BytesPerRow = static_cast<TW_UINT32>(Stride(width));
    transfer->Columns = static_cast<TW_UINT32>(width);
    transfer->Rows = static_cast<TW_UINT32>(height);
    transfer->XOffset = transfer->YOffset = 0;
    transfer->BytesWritten = static_cast<TW_UINT32>(bytes);
    state_ = TwainState::transferring;
    conditionCode_ = TWCC_SUCCESS;
    return TWRC_XFERDONE;
}

TW_UINT16 CDataSource::fileTransfer() {
    const std::string path = acquisition_ ? acquisition_->transferFile : std::string();
    if (path.empty()) return fail(TWCC_OPERATIONERROR);
    void* block = makeImageBlock();
    if (!block) return fail(TWCC_OPERATIONERROR);
    auto* data = static_cast<std::uint8_t*>(platform_.Lock(block));
    if (!data) {
        platform_.Free(block);
        return fail(TWCC_OPERATIONERROR);
    }
    std::int32_t width, height;
    std::memcpy(&width, data + 4, 4);
    std::memcpy(&height, data + 8, 4);
    std::uint8_t fileHeader[kBitmapFileHeaderSize];
    const std::uint32_t fileSize = WriteBitmapFileHeader(fileHeader, width, height);
    const bool written =
        platform_.WriteTransferFile(path, fileHeader, sizeof(fileHeader), data, fileSize - kBitmapFileHeaderSize);
    platform_.Unlock(block);
    platform_.Free(block);
    if (!written) return fail(TWCC_OPERATIONERROR);
    state_ = TwainState::transferring;
    conditionCode_ = TWCC_SUCCESS;
    return TWRC_XFERDONE;
}

void CDataSource::sendXferReady() {
    state_ = TwainState::transferReady;
    platform_.SendToApplication(identity_, application_, MSG_XFERREADY);
}

bool CDataSource::cameraOnline() {
    if (device() && platform_.HasAcquisitionWindow()) {
        std::int32_t width, height;
        imageSize(width, height);
        return width > 0;
    }
    return platform_.CameraAttached();
}

bool CDataSource::OnCaptureLost() {
    if (showUi_ || !inState(5, 7)) return false;
    platform_.SendToApplication(identity_, application_, MSG_CLOSEDSREQ);
    return true;
}

void CDataSource::OnWindowDestroy() {
    if (CTWAIN* d = device()) d->CloseWindow(true);
}

void CDataSource::OnWindowGone() {
    if (acquisition_) acquisition_->device.reset();
}

void CDataSource::OnSysClose() {
    if (CTWAIN* d = device()) d->StopCapture();
}

void CDataSource::OnCancel() {
    if (!acquisition_) return;
    CTWAIN* d = device();
    if (!d || d->LeaveFullScreen() == 0) platform_.SendToApplication(identity_, application_, MSG_CLOSEDSREQ);
}

void CDataSource::OnSnap(bool thenCancel) {
    // Without a camera (none chosen, or pulled out) there is nothing to transfer.
    std::int32_t width, height;
    imageSize(width, height);
    if (width > 0) sendXferReady();
    if (thenCancel) OnCancel();
}

std::intptr_t CDataSource::OnWindowMessage(HWND__* window, unsigned message, std::uintptr_t wParam,
                                           std::intptr_t lParam) {
    CTWAIN* d = device();
    return d ? d->WindowMessage(window, message, wParam, lParam) : 0;
}

Point PlaceWindow(int width, int height, const Rect& reference, const Rect& workArea) {
    Point p;
    p.x = (reference.left + reference.right) / 2 - width / 2;
    if (p.x < workArea.left)
        p.x = workArea.left;
    else if (p.x + width > workArea.right)
        p.x = workArea.right - width;
    p.y = (reference.top + reference.bottom) / 2 - height / 2;
    if (p.y < workArea.top)
        p.y = workArea.top;
    else if (p.y + height > workArea.bottom)
        p.y = workArea.bottom - height;
    return p;
}

}  // namespace ostrel::twain
