// One camera as the kernel's usbfs presents it: the ioctls of /dev/bus/usb/BBB/DDD answered on
// umockdev's worker thread, URB queues per open file, and a streaming thread that fills the host's
// video URBs with UVC payloads at the frame interval.
#pragma once

#include <condition_variable>
#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "../camera.h"

using UMockdevIoctlBase = struct _UMockdevIoctlBase;
using UMockdevIoctlClient = struct _UMockdevIoctlClient;
using UMockdevIoctlData = struct _UMockdevIoctlData;
using GMainContext = struct _GMainContext;

namespace vcam {

struct GObjectUnref {
    void operator()(void* object) const;
};
template <typename T>
using GRef = std::unique_ptr<T, GObjectUnref>;

class UsbfsDevice {
public:
    using Clock = std::function<double()>;
    UsbfsDevice(CameraModel model, Clock clock, std::function<void(const ControlRequest&)> onRequest);
    ~UsbfsDevice();
    UsbfsDevice(const UsbfsDevice&) = delete;
    UsbfsDevice& operator=(const UsbfsDevice&) = delete;

    // The umockdev handler to attach to the device node; its signals call into this object.
    UMockdevIoctlBase* handler() const { return handler_.get(); }

    // Unplug: pending URBs complete with -ESHUTDOWN, every later request fails with ENODEV.
    void disconnect();
    bool connected() const;

    std::vector<ControlRequest> requests() const;
    void clearRequests();
    int32_t reg(uint16_t number) const;
    void setReg(uint16_t number, int32_t value);
    int64_t controlValue(Entity entity, uint8_t selector) const;
    std::string stateText() const;
    void applyState(std::string_view text);
    std::optional<StreamSettings> committed() const;
    uint64_t framesSent() const;

private:
    struct Urb {
        GRef<UMockdevIoctlData> urb;     // our copy of struct usbdevfs_urb, synced back at reap
        GRef<UMockdevIoctlData> buffer;  // our copy of its data buffer
        UMockdevIoctlClient* client = nullptr;  // the open file that submitted it (not owned)
    };

    // A REAPURBNDELAY that found nothing, held back until a URB finishes or its wait runs out.
    struct WaitingReap {
        GRef<UMockdevIoctlClient> client;
        GRef<UMockdevIoctlData> target;  // the caller's URB pointer, to be set at completion
    };

    static int onIoctl(UMockdevIoctlBase*, UMockdevIoctlClient* client, void* self);
    static void onClientVanished(UMockdevIoctlBase*, UMockdevIoctlClient* client, void* self);
    void handleIoctl(UMockdevIoctlClient* client);
    // usbfs claim rules; an errno, 0 on success. Caller holds mutex_.
    int claim(UMockdevIoctlClient* client, unsigned interface);
    int release(UMockdevIoctlClient* client, unsigned interface);
    void submit(UMockdevIoctlClient* client, UMockdevIoctlData* arg);
    void reap(UMockdevIoctlClient* client, UMockdevIoctlData* arg);
    void discard(UMockdevIoctlClient* client, UMockdevIoctlData* arg);
    void finish(Urb urb, int status, int actualLength);
    void serviceReap(UMockdevIoctlClient* client, bool timedOut);  // on umockdev's thread
    void scheduleService(UMockdevIoctlClient* client, bool timedOut, unsigned delayMs);  // caller holds mutex_
    bool fillVideoUrb(Urb& urb);  // caller holds mutex_; true when the URB is complete
    void pumpVideo();             // caller holds mutex_
    bool streaming() const;       // caller holds mutex_
    void streamLoop();

    Clock clock_;
    GRef<UMockdevIoctlBase> handler_;

    mutable std::mutex mutex_;  // guards everything below
    std::condition_variable streamWake_;   // stream thread: stop requested or stream (re)committed
    Camera camera_;
    std::vector<ControlRequest> requests_;
    bool connected_ = true;
    bool stopping_ = false;
    std::map<UMockdevIoctlClient*, std::deque<Urb>> finished_;
    std::map<UMockdevIoctlClient*, WaitingReap> waiting_;
    std::map<unsigned, UMockdevIoctlClient*> claims_;  // interface -> the open file holding it (not owned)
    // umockdev's handler thread context: held-back reaps complete there, never blocking that thread,
    // which serves every emulated device of the process.
    GMainContext* context_ = nullptr;
    std::deque<Urb> pendingStatus_;  // the status interrupt URB: the camera never reports an event
    std::deque<Urb> pendingVideo_;   // bulk or isochronous IN URBs waiting for payload
    uint8_t alternate_ = 0;          // alternate setting of the streaming interface
    std::chrono::steady_clock::time_point lastActivity_;
    PayloadWriter writer_;
    uint64_t framesSent_ = 0;
    std::thread streamer_;
};

}  // namespace vcam
