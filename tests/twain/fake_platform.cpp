/*
 * Implements the out-of-line parts of the fake platform: a synthetic device image, handle-keyed
 * byte blocks modelling movable global memory, a window that is only flags, and a map of written
 * files. MakeDevice fills each new device with an image of the configured size and remembers it.
 * DestroyAcquisitionWindow sends the data source its destruction calls and then forgets that
 * device.
 */
#include "fake_platform.h"

#include <algorithm>

namespace ostrel::twain::test {

// Each pixel's bytes record its own column and row, so any output byte shows where it came from.
// At width 4 the stride is 12, so pixel (2, 1) starts at 12 + 6 = 18 and holds 2, 1, 102. Values
// past 255 wrap in the byte cast.
void FakeDevice::setImage(std::int32_t width, std::int32_t height) {
    width_ = width;
    height_ = height;
    image_.assign(ImageBytes(width, height), 0);
    const std::size_t stride = Stride(width);
    for (std::int32_t row = 0; row < height; ++row)
        for (std::int32_t x = 0; x < width; ++x) {
            std::uint8_t* pixel = image_.data() + row * stride + x * 3;
            pixel[0] = static_cast<std::uint8_t>(x);
            pixel[1] = static_cast<std::uint8_t>(row);
            pixel[2] = static_cast<std::uint8_t>(100 + x);
        }
    // The row padding carries a marker, so whole-row moves can be told from pixel moves.
    for (std::int32_t row = 0; row < height; ++row)
        for (std::size_t i = static_cast<std::size_t>(width) * 3; i < stride; ++i)
            image_[row * stride + i] = static_cast<std::uint8_t>(0xE0 + row);
}

void* FakePlatform::Allocate(std::size_t size) {
    // Nothing is recorded on this failure path.
    if (failAllocation) return nullptr;
    // Handles are not pointers to the data, as with movable global blocks.
    void* handle = reinterpret_cast<void*>(static_cast<std::uintptr_t>(0x10000 + 16 * nextHandle_++));
    // Each handle owns its own vector, and nextHandle_ only grows, so handles are never reused
    // within one platform.
    blocks_[handle] = std::make_unique<std::vector<std::uint8_t>>(size, 0);
    return handle;
}

void* FakePlatform::Lock(void* handle) {
    auto found = blocks_.find(handle);
    // An unknown or freed handle locks to null. Unlock does nothing, so the pointer stays valid
    // until Free or Reallocate replaces the vector.
    return found == blocks_.end() ? nullptr : found->second->data();
}

std::size_t FakePlatform::Size(void* handle) {
    auto found = blocks_.find(handle);
    return found == blocks_.end() ? 0 : found->second->size();
}

// Linear reverse lookup: only the start of a block matches, and any other pointer gives null.
void* FakePlatform::HandleOf(void* pointer) {
    for (auto& [handle, data] : blocks_)
        if (data->data() == pointer) return handle;
    return nullptr;
}

void* FakePlatform::Reallocate(void* handle, std::size_t size) {
    auto found = blocks_.find(handle);
    // On failure the old block is left as it was, so the caller keeps its data.
    if (failReallocation || found == blocks_.end()) return nullptr;
    // A fresh vector, so the data moves as a movable block may.
    auto grown = std::make_unique<std::vector<std::uint8_t>>(size, 0);
    // Copies the shorter length: growing 10 bytes to 16 keeps 10 and zeros the rest. The handle is
    // unchanged, but pointers from earlier Lock calls no longer refer to the block.
    std::copy_n(found->second->begin(), std::min(size, found->second->size()), grown->begin());
    found->second = std::move(grown);
    return handle;
}

std::unique_ptr<CTWAIN> FakePlatform::MakeDevice() {
    if (failDevice) return nullptr;
    // The device counts into the platform's deviceLog, so its counters outlive it, including the
    // destroyed count.
    auto made = std::make_unique<FakeDevice>(deviceLog);
    made->setImage(imageWidth, imageHeight);
    // This pointer does not own the device; the caller does. DestroyAcquisitionWindow clears it.
    device = made.get();
    return made;
}

bool FakePlatform::CreateAcquisitionWindow(TW_HANDLE parent) {
    if (failWindow) return false;
    windowParent = parent;
    windowExists = true;
    windowShown = false;
    return true;
}

void FakePlatform::DestroyAcquisitionWindow() {
    // Destroying twice, or with no window, does nothing and sends no calls.
    if (!windowExists) return;
    // What the dialog procedure does on the way out.
    if (source) {
        source->OnWindowDestroy();
        source->OnWindowGone();
    }
    windowExists = false;
    windowShown = false;
    // Cleared after the window goes, so a later AwaitFrame leaves that device alone.
    device = nullptr;
}

bool FakePlatform::WriteTransferFile(const std::string& path, const std::uint8_t* header, std::size_t headerSize,
                                     const std::uint8_t* body, std::size_t bodySize) {
    // Only paths listed in creatable are written. A second write to the same path replaces the
    // earlier contents, header first, then body.
    if (!creatable.count(path)) return false;
    std::vector<std::uint8_t>& file = files[path];
    file.assign(header, header + headerSize);
    file.insert(file.end(), body, body + bodySize);
    return true;
}

}  // namespace ostrel::twain::test
