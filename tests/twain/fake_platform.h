// A SourcePlatform without Windows: global memory as owned byte blocks (with failure switches), a
// window that is only a flag, recorded messages to the application, files in a map, and a device whose
// image is a plain bottom-up BGR bitmap.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "twain/data_source.h"
#include "twain/transfer_geometry.h"

namespace ostrel::twain::test {

struct DeviceLog {
    int closeWindowStopping = 0;
    int closeWindowKeeping = 0;
    int stopCapture = 0;
    int destroyed = 0;
    int windowMessages = 0;
};

class FakeDevice final : public CTWAIN {
public:
    explicit FakeDevice(DeviceLog& log) : log_(log) {}
    ~FakeDevice() override { ++log_.destroyed; }

    // A camera format without a picture yet.
    void setFormatOnly(std::int32_t width, std::int32_t height) {
        width_ = width;
        height_ = height;
        image_.clear();
    }
    // A bottom-up BGR image whose pixel (x, row) holds bytes (x, row, 100 + x) in B, G, R.
    void setImage(std::int32_t width, std::int32_t height);

    void ImageSize(std::int32_t* width, std::int32_t* height) override {
        *width = width_;
        *height = height_;
    }
    void CloseWindow(bool stopCapture) override { ++(stopCapture ? log_.closeWindowStopping : log_.closeWindowKeeping); }
    void StopCapture() override { ++log_.stopCapture; }
    int CopyImage(const ImageDestination& destination) override {
        return CopyImageForHost(image_.empty() ? nullptr : image_.data(), width_, height_, destination);
    }
    std::intptr_t WindowMessage(HWND__*, unsigned, std::uintptr_t, std::intptr_t) override {
        ++log_.windowMessages;
        return 7;
    }
    int LeaveFullScreen() override { return std::exchange(fullScreen, false) ? 1 : 0; }
    long ControlRange(std::uint32_t, std::int32_t*, std::int32_t*, std::int32_t*) override { return 0; }
    long ControlWrite(std::uint32_t, std::int32_t) override { return 0; }
    long ControlRead(std::uint32_t, std::int32_t*) override { return 0; }

    bool fullScreen = false;

private:
    DeviceLog& log_;
    std::int32_t width_ = 0, height_ = 0;
    std::vector<std::uint8_t> image_;
};

class FakePlatform final : public SourcePlatform {
public:
    // --- global memory ---
    void* Allocate(std::size_t size) override;
    void* Lock(void* handle) override;
    void Unlock(void*) override {}
    void Free(void* handle) override { blocks_.erase(handle); }
    std::size_t Size(void* handle) override;
    void* HandleOf(void* pointer) override;
    void* Reallocate(void* handle, std::size_t size) override;
    std::vector<std::uint8_t>& block(void* handle) { return *blocks_.at(handle); }
    std::size_t liveBlocks() const { return blocks_.size(); }
    bool failAllocation = false;
    bool failReallocation = false;

    // --- device and window ---
    std::unique_ptr<CTWAIN> MakeDevice() override;
    void ShowFailedToOpen() override { ++failedToOpenBoxes; }
    bool CreateAcquisitionWindow(TW_HANDLE parent) override;
    bool HasAcquisitionWindow() override { return windowExists; }
    void ShowAcquisitionWindow() override { windowShown = true; }
    void DestroyAcquisitionWindow() override;
    bool IsWindowEvent(TW_MEMREF event) override { return event == dialogEvent; }
    void SendToApplication(TW_IDENTITY&, TW_IDENTITY&, TW_UINT16 message) override { sent.push_back(message); }
    bool BgrOrder() override { return bgrOrder; }
    // A frame wait: the device's picture arrives at the wait numbered pictureAtWait (never when 0).
    void AwaitFrame() override {
        ++frameWaits;
        if (frameWaits == pictureAtWait && device) device->setImage(imageWidth, imageHeight);
    }
    int frameWaits = 0;
    int pictureAtWait = 0;

    CDataSource* source = nullptr;  // gets the window's destruction messages
    FakeDevice* device = nullptr;  // the last one made
    DeviceLog deviceLog;
    std::int32_t imageWidth = 4, imageHeight = 2;  // of every new device
    bool failDevice = false;
    bool failWindow = false;
    bool windowExists = false;
    bool windowShown = false;
    TW_HANDLE windowParent = nullptr;
    TW_MEMREF dialogEvent = nullptr;
    int failedToOpenBoxes = 0;
    std::vector<TW_UINT16> sent;
    bool bgrOrder = false;

    // --- files ---
    bool TransferFileUsable(const std::string& path) override { return creatable.count(path) != 0; }
    bool WriteTransferFile(const std::string& path, const std::uint8_t* header, std::size_t headerSize,
                           const std::uint8_t* body, std::size_t bodySize) override;
    std::map<std::string, int> creatable;  // names TransferFileUsable and WriteTransferFile accept
    std::map<std::string, std::vector<std::uint8_t>> files;

    bool CameraAttached() override { return cameraAttached; }
    bool cameraAttached = true;

private:
    std::map<void*, std::unique_ptr<std::vector<std::uint8_t>>> blocks_;
    int nextHandle_ = 1;
};

}  // namespace ostrel::twain::test

namespace ostrel::twain::test {
// A copy of a field of a two-byte packed structure, for checks that take their arguments by reference.
template <typename T>
T Unpacked(T value) {
    return value;
}
}  // namespace ostrel::twain::test
