// The camera driver's control interfaces of a virtual camera filter: IAMCameraControl,
// IAMVideoProcAmp and the optional IVideoProcAmp. Each call becomes the class requests a UVC driver
// sends for it (camera_device.h), so roll and zoom carry the register tunnel exactly as over USB.
//
// IAMCameraControl and IAMVideoProcAmp have identical method signatures, so one C++ object could not
// tell them apart: each interface is a separate object. They hold no reference of their own; their
// IUnknown is the filter's, so a QueryInterface from one reaches the others.
#pragma once

#include <windows.h>
#include <strmif.h>

#include <memory>
#include <mutex>

#include "camera_device.h"
#include "common/video_proc_amp.h"

namespace vcam::dshow {

// The camera a filter stands for, known once its moniker's property bag was loaded.
class DeviceSlot {
public:
    std::shared_ptr<CameraDevice> get() const {
        std::lock_guard lock(lock_);
        return device_;
    }
    void set(std::shared_ptr<CameraDevice> device) {
        std::lock_guard lock(lock_);
        device_ = std::move(device);
    }

private:
    mutable std::mutex lock_;  // guards device_
    std::shared_ptr<CameraDevice> device_;
};

// Which UVC control a property of the standard interfaces lands on.
struct PropertyRoute {
    long property;
    Entity entity;
    uint8_t selector;
};

// The three answers of a standard property, shared by the interfaces below.
HRESULT routedGet(const DeviceSlot& slot, std::span<const PropertyRoute> routes, long property, long* value, long* flags);
HRESULT routedSet(const DeviceSlot& slot, std::span<const PropertyRoute> routes, long property, long value);
HRESULT routedRange(const DeviceSlot& slot, std::span<const PropertyRoute> routes, long property, long* min, long* max,
                    long* step, long* def, long* caps);

std::span<const PropertyRoute> cameraControlRoutes();
std::span<const PropertyRoute> videoProcAmpRoutes();

// Interface is IAMCameraControl or IAMVideoProcAmp.
template <typename Interface>
class PropertyControl final : public Interface {
public:
    PropertyControl(IUnknown* owner, const DeviceSlot& slot, std::span<const PropertyRoute> routes)
        : owner_(owner), slot_(slot), routes_(routes) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override { return owner_->QueryInterface(iid, out); }
    ULONG STDMETHODCALLTYPE AddRef() override { return owner_->AddRef(); }
    ULONG STDMETHODCALLTYPE Release() override { return owner_->Release(); }

    HRESULT STDMETHODCALLTYPE GetRange(long property, long* min, long* max, long* step, long* def, long* caps) override {
        return routedRange(slot_, routes_, property, min, max, step, def, caps);
    }
    HRESULT STDMETHODCALLTYPE Set(long property, long value, long) override {
        return routedSet(slot_, routes_, property, value);
    }
    HRESULT STDMETHODCALLTYPE Get(long property, long* value, long* flags) override {
        return routedGet(slot_, routes_, property, value, flags);
    }

private:
    IUnknown* owner_;
    const DeviceSlot& slot_;
    std::span<const PropertyRoute> routes_;
};

using CameraControl = PropertyControl<IAMCameraControl>;
using VideoProcAmp = PropertyControl<IAMVideoProcAmp>;

// IVideoProcAmp: the same video-processing controls, one method triple per property.
class VideoProcAmpMethods final : public IVideoProcAmp {
public:
    VideoProcAmpMethods(IUnknown* owner, const DeviceSlot& slot) : owner_(owner), slot_(slot) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override { return owner_->QueryInterface(iid, out); }
    ULONG STDMETHODCALLTYPE AddRef() override { return owner_->AddRef(); }
    ULONG STDMETHODCALLTYPE Release() override { return owner_->Release(); }

#define OSTREL_VCAM_PROPERTY(Name, property)                                                                  \
    HRESULT STDMETHODCALLTYPE get_##Name(long* value, long* flags) override {                                 \
        return routedGet(slot_, videoProcAmpRoutes(), property, value, flags);                                \
    }                                                                                                         \
    HRESULT STDMETHODCALLTYPE put_##Name(long value, long) override {                                         \
        return routedSet(slot_, videoProcAmpRoutes(), property, value);                                       \
    }                                                                                                         \
    HRESULT STDMETHODCALLTYPE getRange_##Name(long* min, long* max, long* step, long* def, long* caps) override { \
        return routedRange(slot_, videoProcAmpRoutes(), property, min, max, step, def, caps);                 \
    }
    OSTREL_VCAM_PROPERTY(BacklightCompensation, VideoProcAmp_BacklightCompensation)
    OSTREL_VCAM_PROPERTY(Brightness, VideoProcAmp_Brightness)
    OSTREL_VCAM_PROPERTY(ColorEnable, VideoProcAmp_ColorEnable)
    OSTREL_VCAM_PROPERTY(Contrast, VideoProcAmp_Contrast)
    OSTREL_VCAM_PROPERTY(Gamma, VideoProcAmp_Gamma)
    OSTREL_VCAM_PROPERTY(Saturation, VideoProcAmp_Saturation)
    OSTREL_VCAM_PROPERTY(Sharpness, VideoProcAmp_Sharpness)
    OSTREL_VCAM_PROPERTY(WhiteBalance, VideoProcAmp_WhiteBalance)
    OSTREL_VCAM_PROPERTY(Gain, VideoProcAmp_Gain)
    OSTREL_VCAM_PROPERTY(Hue, VideoProcAmp_Hue)
    OSTREL_VCAM_PROPERTY(DigitalMultiplier, 10)
    OSTREL_VCAM_PROPERTY(PowerlineFrequency, 13)
#undef OSTREL_VCAM_PROPERTY

    // The component is one 4-byte control: blue in the low half, red in the high half.
    HRESULT STDMETHODCALLTYPE get_WhiteBalanceComponent(long* value1, long* value2, long* flags) override;
    HRESULT STDMETHODCALLTYPE put_WhiteBalanceComponent(long value1, long value2, long flags) override;
    HRESULT STDMETHODCALLTYPE getRange_WhiteBalanceComponent(long* min, long* max, long* step, long* def,
                                                            long* caps) override {
        return routedRange(slot_, videoProcAmpRoutes(), 12, min, max, step, def, caps);
    }

private:
    IUnknown* owner_;
    const DeviceSlot& slot_;
};

}  // namespace vcam::dshow
