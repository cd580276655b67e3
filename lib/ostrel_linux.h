// The device object on Linux: the camera reached through libuvc and libusb.
#pragma once

#include <libuvc/libuvc.h>

#include <memory>
#include <optional>
#include <span>
#include <thread>

#include "control_channel.h"
#include "discovery.h"
#include "ostrel_device.h"
#include "payload_queue.h"
#include "uvc_handles.h"

namespace ostrel {

class OstrelLinux : public Ostrel {
public:
    // Opens the camera with this id, or the first listed camera for null; null when that fails.
    static OstrelLinux* open(const char* id);

    explicit OstrelLinux(std::string id);
    ~OstrelLinux() override;

    bool isOpen() const override { return deviceHandle_ != nullptr; }
    Result stop() override;
    Result start(void* buf, OstrelEventCallback fun, void* ctx) override;
    Result put(std::uint32_t id, std::int32_t val) override;
    Result get(std::uint32_t id, std::int32_t* val) override;
    Result range(std::uint32_t id, std::int32_t* min, std::int32_t* max, std::int32_t* def) override;
    Result preview() override;
    std::int64_t frameTime(const void* frame) override;

    // Replaces the route to the camera; lets the dispatch be exercised without USB.
    void setControlChannel(std::unique_ptr<ControlChannel> channel) { channel_ = std::move(channel); }
    void setVersionsForTest(std::int64_t version, std::int64_t afVersion) {
        version_ = version;
        afVersion_ = afVersion;
    }

private:
    Result openDevice(const std::string& model);
    // Takes the device the id names into device_; a libuvc error number otherwise.
    int findDevice(const CameraId& wanted);
    void buildLists();
    void probeVersions();
    int frameRateOf(int width, int height, std::uint32_t code) const;
    // The format to stream: the chosen codec, nothing when the index is past the list.
    std::optional<std::uint32_t> streamFourcc() const;
    void negotiate();
    static void onFrame(uvc_frame* frame, void* user);
    void handleFrame(const uvc_frame* frame);
    // The picture thread: decodes, converts and delivers the queued payloads.
    void deliverPictures();
    // True when the payload raised an image event.
    bool deliver(std::span<const std::uint8_t> payload);
    void endPictureThread();

    UvcContext context_;  // declared first: destroyed last, after the device and its handle
    UvcDevice device_;
    UvcDeviceHandle deviceHandle_;
    uvc_stream_ctrl_t streamControl_{};
    std::unique_ptr<ControlChannel> channel_;
    // From preview to stop: the frame-delivery thread records every payload and queues it here; the
    // picture thread decodes and delivers, so neither decoding nor the application can hold up the
    // USB side and with it the recording.
    std::unique_ptr<PayloadQueue> pictureQueue_;
    std::thread pictureThread_;
    std::uint32_t lastSequence_ = 0;  // frame-delivery thread: the camera's last frame number seen
};

}  // namespace ostrel
