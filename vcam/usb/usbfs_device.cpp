/*
 * Emulates one USB camera behind umockdev's ioctl hooks for a usbfs device node. Ioctls arrive on
 * umockdev's handler thread through onIoctl; the camera model answers control transfers at once,
 * while video URBs wait in pendingVideo_ until the streaming thread starts a frame and pumpVideo
 * fills them from the payload writer. Every finished URB goes to the finished_ queue of the open
 * file that submitted it. A reap either takes one at once or is parked in waiting_ and completed
 * later by a GLib source on umockdev's main context. All shared state sits behind mutex_, and
 * disconnect ends pending URBs with -ESHUTDOWN so that later requests fail with ENODEV.
 */
#include "usbfs_device.h"

#include <sys/ioctl.h>  // before linux/usbdevice_fs.h, which uses its macros

#include <linux/usbdevice_fs.h>
#include <umockdev.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <exception>

namespace vcam {

using namespace std::chrono;

// Deleter for GRef; null is ignored, so an empty GRef can be destroyed or reset freely.
void GObjectUnref::operator()(void* object) const {
    if (object) g_object_unref(object);
}

namespace {

// The pointer aliases umockdev's copy of the submitter's URB, so status and lengths written
// through it are what the submitter sees once the URB is reaped.
usbdevfs_urb* urbOf(UMockdevIoctlData* data) { return reinterpret_cast<usbdevfs_urb*>(data->data); }

// Isochronous packet descriptors follow the URB in the submitter's memory, beyond the part umockdev
// copied; the submitter lives in this process, so they are reached through its address.
usbdevfs_iso_packet_desc* isoPackets(UMockdevIoctlData* urb) {
    return reinterpret_cast<usbdevfs_iso_packet_desc*>(urb->client_addr + sizeof(usbdevfs_urb));
}

// As an xHCI host reports them. With scatter-gather libusb submits each bulk transfer as one URB,
// which is what makes one URB carry exactly one UVC payload here.
constexpr uint32_t kCapabilities = USBDEVFS_CAP_ZERO_PACKET | USBDEVFS_CAP_BULK_CONTINUATION |
                                   USBDEVFS_CAP_NO_PACKET_SIZE_LIM | USBDEVFS_CAP_BULK_SCATTER_GATHER |
                                   USBDEVFS_CAP_REAP_AFTER_DISCONNECT;

// The emulated node is a plain file, so libusb's event thread polls it as always ready and asks for
// finished URBs in a loop; holding each empty answer back a little bounds that spin. Right after
// traffic the wait is short, because the application's next request on that file queues behind it.
constexpr auto kIdleReapWait = milliseconds(5);
// Chosen when a URB was submitted within kBusyWindow of the reap; otherwise kIdleReapWait applies.
constexpr auto kBusyReapWait = milliseconds(1);
constexpr auto kBusyWindow = milliseconds(200);

// Device clock of the payload headers (dwClockFrequency of the probe).
constexpr uint64_t kClockHz = 48000000;

}  // namespace

// Members initialise in declaration order, so camera_ is built before writer_ reads
// camera_.model() and handler_ exists before the signals are connected.
UsbfsDevice::UsbfsDevice(CameraModel model, Clock clock, std::function<void(const ControlRequest&)> onRequest)
    : clock_(std::move(clock)),
      handler_(umockdev_ioctl_base_new()),
      camera_(std::move(model)),
      writer_(camera_.model().longHeaders) {
    // Records every control request the camera sees in requests_ before forwarding it to the
    // optional caller hook.
    camera_.onRequest = [this, onRequest = std::move(onRequest)](const ControlRequest& request) {
        requests_.push_back(request);  // mutex_ is held: control() runs inside handleIoctl
        if (onRequest) onRequest(request);
    };
    // The device itself is the signal user data; the destructor disconnects by that same pointer.
    g_signal_connect(handler_.get(), "handle-ioctl", G_CALLBACK(&UsbfsDevice::onIoctl), this);
    g_signal_connect(handler_.get(), "client-vanished", G_CALLBACK(&UsbfsDevice::onClientVanished), this);
    // Started last, so the stream thread only ever sees fully constructed members.
    streamer_ = std::thread([this] { streamLoop(); });
}

// stopping_ and connected_ change under the lock so streamLoop's waits observe them, and the
// thread is joined before the signal handlers are detached.
UsbfsDevice::~UsbfsDevice() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        connected_ = false;
    }
    streamWake_.notify_all();
    streamer_.join();
    g_signal_handlers_disconnect_by_data(handler_.get(), this);
}

// TRUE tells umockdev the ioctl is taken; handleIoctl or a later GLib source completes the client
// itself.
int UsbfsDevice::onIoctl(UMockdevIoctlBase*, UMockdevIoctlClient* client, void* self) {
    static_cast<UsbfsDevice*>(self)->handleIoctl(client);
    return TRUE;
}

// Drops everything tied to the closed file; with its finished_ entry gone, finish() discards any
// URB of this client that still ends later.
void UsbfsDevice::onClientVanished(UMockdevIoctlBase*, UMockdevIoctlClient* client, void* self) {
    auto* device = static_cast<UsbfsDevice*>(self);
    std::lock_guard lock(device->mutex_);
    device->finished_.erase(client);
    device->waiting_.erase(client);
    // Closing the file gives up its interfaces, as the kernel does.
    std::erase_if(device->claims_, [client](const auto& claim) { return claim.second == client; });
    auto drop = [client](std::deque<Urb>& queue) {
        std::erase_if(queue, [client](const Urb& u) { return u.client == client; });
    };
    drop(device->pendingStatus_);
    drop(device->pendingVideo_);
}

// The URB ioctls are dispatched before the connection check because they report disconnection
// themselves, and URBs ended by disconnect must stay reapable.
void UsbfsDevice::handleIoctl(UMockdevIoctlClient* client) {
    unsigned long request = umockdev_ioctl_client_get_request(client);
    UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);
    GError* error = nullptr;
    // Maps the first length bytes of the ioctl argument; on failure it yields null and sets error,
    // which the common exit after the switch frees before answering EFAULT.
    auto resolve = [&](std::size_t length) {
        return GRef<UMockdevIoctlData>(umockdev_ioctl_data_resolve(arg, 0, length, &error));
    };
    switch (request) {
        case USBDEVFS_REAPURB:
        case USBDEVFS_REAPURBNDELAY: reap(client, arg); return;
        case USBDEVFS_SUBMITURB: submit(client, arg); return;
        case USBDEVFS_DISCARDURB: discard(client, arg); return;
        default: break;
    }
    // After disconnect, every other ioctl fails with ENODEV.
    if (!connected()) {
        umockdev_ioctl_client_complete(client, -1, ENODEV);
        return;
    }
    switch (request) {
        case USBDEVFS_GET_CAPABILITIES: {
            auto caps = resolve(sizeof(uint32_t));
            if (!caps) break;
            std::memcpy(caps->data, &kCapabilities, sizeof kCapabilities);
            umockdev_ioctl_client_complete(client, 0, 0);
            return;
        }
        case USBDEVFS_CLAIMINTERFACE:
        case USBDEVFS_RELEASEINTERFACE: {
            auto number = resolve(sizeof(unsigned));
            if (!number) break;
            const unsigned interface = *reinterpret_cast<const unsigned*>(number->data);
            int result = 0;
            {
                std::lock_guard lock(mutex_);
                result = request == USBDEVFS_CLAIMINTERFACE ? claim(client, interface) : release(client, interface);
            }
            umockdev_ioctl_client_complete(client, result ? -1 : 0, result);
            return;
        }
        case USBDEVFS_DISCONNECT_CLAIM: {
            auto claimArg = resolve(sizeof(usbdevfs_disconnect_claim));
            if (!claimArg) break;
            const unsigned interface = reinterpret_cast<const usbdevfs_disconnect_claim*>(claimArg->data)->interface;
            int result = 0;
            {
                std::lock_guard lock(mutex_);
                // Same claim rules as CLAIMINTERFACE, so an interface held by another file still
                // gets EBUSY.
                result = claim(client, interface);  // no kernel driver to disconnect
            }
            umockdev_ioctl_client_complete(client, result ? -1 : 0, result);
            return;
        }
        case USBDEVFS_SETINTERFACE: {
            auto set = resolve(sizeof(usbdevfs_setinterface));
            if (!set) break;
            auto* s = reinterpret_cast<usbdevfs_setinterface*>(set->data);
            int result = 0;
            {
                std::lock_guard lock(mutex_);
                // Only the streaming interface is checked; an isochronous model offers alternates
                // 0 and 1, a bulk model only 0, and any other interface is accepted unchanged.
                if (s->interface == kStreamingInterface) {
                    unsigned alternates = camera_.model().transfer == Transfer::iso ? 2 : 1;
                    if (s->altsetting >= alternates) {
                        result = EINVAL;
                    } else {
                        alternate_ = uint8_t(s->altsetting);
                        // Alternate 0 stops an isochronous stream, so a half-sent frame is dropped
                        // and the next one starts from its first payload.
                        if (alternate_ == 0) writer_ = PayloadWriter(camera_.model().longHeaders);
                    }
                }
            }
            // Wakes the stream thread so it reevaluates streaming() under the new alternate.
            streamWake_.notify_all();
            umockdev_ioctl_client_complete(client, result ? -1 : 0, result);
            return;
        }
        case USBDEVFS_CONNECTINFO: {
            auto info = resolve(sizeof(usbdevfs_connectinfo));
            if (!info) break;
            reinterpret_cast<usbdevfs_connectinfo*>(info->data)->slow = 0;
            umockdev_ioctl_client_complete(client, 0, 0);
            return;
        }
        case USBDEVFS_GET_SPEED: umockdev_ioctl_client_complete(client, 3 /* USB_SPEED_HIGH */, 0); return;
        case USBDEVFS_GETDRIVER:
        case USBDEVFS_IOCTL:
            // No kernel driver is bound to any interface.
            umockdev_ioctl_client_complete(client, -1, ENODATA);
            return;
        case USBDEVFS_CLEAR_HALT: {
            auto endpoint = resolve(sizeof(unsigned));
            if (!endpoint) break;
            // The host's way of telling a bulk camera that it stopped listening: the frame in flight is
            // dropped, so the next stream starts with a frame of its own and not the rest of this one.
            if (*reinterpret_cast<const unsigned*>(endpoint->data) == kVideoEndpoint) {
                std::lock_guard lock(mutex_);
                writer_ = PayloadWriter(camera_.model().longHeaders);
            }
            umockdev_ioctl_client_complete(client, 0, 0);
            return;
        }
        // Accepted without effect on the emulated state.
        case USBDEVFS_SETCONFIGURATION:
        case USBDEVFS_RESETEP:
        case USBDEVFS_RESET:
        case USBDEVFS_DROP_PRIVILEGES:
        case USBDEVFS_FORBID_SUSPEND:
        case USBDEVFS_ALLOW_SUSPEND: umockdev_ioctl_client_complete(client, 0, 0); return;
        default: umockdev_ioctl_client_complete(client, -1, ENOTTY); return;
    }
    // Reached only through a break after a failed resolve.
    if (error) g_error_free(error);
    umockdev_ioctl_client_complete(client, -1, EFAULT);
}

// try_emplace keeps an existing holder: a file reclaiming its own interface gets 0, while file B
// claiming an interface that file A holds gets EBUSY.
int UsbfsDevice::claim(UMockdevIoctlClient* client, unsigned interface) {
    if (interface >= 32) return EINVAL;  // usbfs keeps its claims in one 32-bit word per file
    if (interface != kControlInterface && interface != kStreamingInterface) return ENOENT;
    const auto [holder, added] = claims_.try_emplace(interface, client);
    return added || holder->second == client ? 0 : EBUSY;
}

int UsbfsDevice::release(UMockdevIoctlClient* client, unsigned interface) {
    if (interface >= 32) return EINVAL;
    if (interface != kControlInterface && interface != kStreamingInterface) return ENOENT;
    const auto holder = claims_.find(interface);
    // Releasing an interface that is unclaimed or held by another file fails with EINVAL.
    if (holder == claims_.end() || holder->second != client) return EINVAL;
    claims_.erase(holder);
    return 0;
}

// The URB and its data buffer are resolved before the lock is taken; a zero-length URB carries no
// buffer, which later code checks for.
void UsbfsDevice::submit(UMockdevIoctlClient* client, UMockdevIoctlData* arg) {
    GError* error = nullptr;
    GRef<UMockdevIoctlData> urbData(umockdev_ioctl_data_resolve(arg, 0, sizeof(usbdevfs_urb), &error));
    if (!urbData) {
        g_error_free(error);
        umockdev_ioctl_client_complete(client, -1, EFAULT);
        return;
    }
    usbdevfs_urb* urb = urbOf(urbData.get());
    GRef<UMockdevIoctlData> buffer;
    if (urb->buffer_length > 0) {
        buffer.reset(umockdev_ioctl_data_resolve(urbData.get(), offsetof(usbdevfs_urb, buffer),
                                                 std::size_t(urb->buffer_length), &error));
        if (!buffer) {
            g_error_free(error);
            umockdev_ioctl_client_complete(client, -1, EFAULT);
            return;
        }
    }
    std::unique_lock lock(mutex_);
    if (!connected_) {
        lock.unlock();
        umockdev_ioctl_client_complete(client, -1, ENODEV);
        return;
    }
    // Feeds the busy window that shortens reap waits.
    lastActivity_ = steady_clock::now();
    // Creates this file's finished queue on its first submission, so finish() has somewhere to
    // deliver its URBs.
    finished_.try_emplace(client);
    Urb entry{std::move(urbData), std::move(buffer), client};
    if (urb->type == USBDEVFS_URB_TYPE_CONTROL) {
        // A control URB must hold at least the 8-byte setup packet.
        if (urb->buffer_length < 8) {
            lock.unlock();
            umockdev_ioctl_client_complete(client, -1, EINVAL);
            return;
        }
        const uint8_t* b = entry.buffer->data;
        // Setup fields are little-endian; b[2] 0x00 and b[3] 0x02 give a wValue of 0x0200.
        SetupPacket setup{b[0], b[1], uint16_t(b[2] | b[3] << 8), uint16_t(b[4] | b[5] << 8), uint16_t(b[6] | b[7] << 8)};
        std::size_t room = std::size_t(urb->buffer_length) - 8;
        bool in = setup.requestType & 0x80;
        // OUT data after the setup packet is capped by both the buffer and wLength; IN transfers
        // pass no data.
        std::span<const uint8_t> out(b + 8, in ? 0 : std::min<std::size_t>(room, setup.length));
        ControlReply reply = camera_.control(setup, out, clock_());
        // A committed stream begins anew: what was in flight belonged to the previous one.
        const bool commit = setup.requestType == 0x21 && setup.request == 0x01 && setup.value >> 8 == 0x02 &&
                            (setup.index & 0xFF) == kStreamingInterface;
        if (commit && !reply.stall) writer_ = PayloadWriter(camera_.model().longHeaders);
        if (reply.stall) {
            // A stall surfaces as -EPIPE at reap, with no data.
            finish(std::move(entry), -EPIPE, 0);
        } else if (in) {
            // An IN reply longer than the buffer is cut to fit it.
            std::size_t n = std::min(room, reply.data.size());
            std::memcpy(entry.buffer->data + 8, reply.data.data(), n);
            finish(std::move(entry), 0, int(n));
        } else {
            finish(std::move(entry), 0, int(out.size()));
        }
        // Once a stream is committed, each control transfer also wakes the stream thread to pick
        // up changed settings.
        if (camera_.committed()) streamWake_.notify_all();
    } else if (urb->endpoint == kStatusEndpoint) {
        // Status URBs stay pending until they are discarded or the device disconnects.
        pendingStatus_.push_back(std::move(entry));
    } else if (urb->endpoint == kVideoEndpoint &&
               (urb->type == USBDEVFS_URB_TYPE_BULK || urb->type == USBDEVFS_URB_TYPE_ISO)) {
        pendingVideo_.push_back(std::move(entry));
        // Fills the new URB at once if a frame is already in progress.
        pumpVideo();
    } else {
        // Nothing else listens: an OUT transfer is swallowed, an IN transfer on an unknown endpoint stalls.
        bool in = urb->endpoint & 0x80;
        finish(std::move(entry), in ? -EPIPE : 0, in ? 0 : urb->buffer_length);
    }
    lock.unlock();
    // The SUBMITURB ioctl itself succeeds; the URB's own outcome is reported in its status at
    // reap.
    umockdev_ioctl_client_complete(client, 0, 0);
}

// REAPURB and REAPURBNDELAY share this path; the target is the caller's slot for a URB pointer.
void UsbfsDevice::reap(UMockdevIoctlClient* client, UMockdevIoctlData* arg) {
    GError* error = nullptr;
    GRef<UMockdevIoctlData> target(umockdev_ioctl_data_resolve(arg, 0, sizeof(void*), &error));
    if (!target) {
        g_error_free(error);
        umockdev_ioctl_client_complete(client, -1, EFAULT);
        return;
    }
    std::unique_lock lock(mutex_);
    // operator[] creates an empty queue for a file that never submitted.
    auto& queue = finished_[client];
    if (queue.empty()) {
        // Captured from the handler thread on the first empty reap; scheduleService relies on it,
        // and it is always set before any entry enters waiting_.
        if (!context_) {
            if (!g_main_context_get_thread_default()) g_error("umockdev runs its handler without a main context");
            context_ = g_main_context_ref_thread_default();
        }
        // Only one held reap per file; a second one gets EAGAIN at once.
        if (waiting_.contains(client)) {  // a second reaper on one file: let it poll
            lock.unlock();
            umockdev_ioctl_client_complete(client, -1, EAGAIN);
            return;
        }
        // The reference keeps the client alive while the ioctl stays uncompleted until serviceReap
        // answers it.
        waiting_[client] = {GRef<UMockdevIoctlClient>(static_cast<UMockdevIoctlClient*>(g_object_ref(client))),
                            std::move(target)};
        bool busy = steady_clock::now() - lastActivity_ < kBusyWindow;
        scheduleService(client, true, unsigned((busy ? kBusyReapWait : kIdleReapWait).count()));
        return;
    }
    // URBs are reaped in the order they finished.
    Urb urb = std::move(queue.front());
    queue.pop_front();
    lock.unlock();
    // Points the caller's target at the finished URB, as a usbfs reap returns the URB that
    // completed.
    umockdev_ioctl_data_set_ptr(target.get(), 0, urb.urb.get());
    umockdev_ioctl_client_complete(client, 0, 0);
}

// A timed source ends a held reap after delayMs; an idle source delivers a URB that just finished.
// Call is freed by the destroy notify after its single dispatch.
void UsbfsDevice::scheduleService(UMockdevIoctlClient* client, bool timedOut, unsigned delayMs) {
    struct Call {
        UsbfsDevice* device;
        UMockdevIoctlClient* client;
        bool timedOut;
    };
    GSource* source = timedOut ? g_timeout_source_new(delayMs) : g_idle_source_new();
    g_source_set_callback(
        source,
        [](void* data) -> gboolean {
            auto* call = static_cast<Call*>(data);
            call->device->serviceReap(call->client, call->timedOut);
            return G_SOURCE_REMOVE;
        },
        new Call{this, client, timedOut}, [](void* data) { delete static_cast<Call*>(data); });
    g_source_attach(source, context_);
    g_source_unref(source);
}

// Runs on context_'s thread; a source may fire after the reap was answered, which the lookup below
// ignores.
void UsbfsDevice::serviceReap(UMockdevIoctlClient* client, bool timedOut) {
    std::unique_lock lock(mutex_);
    auto waiting = waiting_.find(client);
    if (waiting == waiting_.end()) return;  // answered already
    auto ready = finished_.find(client);
    if (ready != finished_.end() && !ready->second.empty()) {
        Urb urb = std::move(ready->second.front());
        ready->second.pop_front();
        WaitingReap reap = std::move(waiting->second);
        waiting_.erase(waiting);
        lock.unlock();
        umockdev_ioctl_data_set_ptr(reap.target.get(), 0, urb.urb.get());
        umockdev_ioctl_client_complete(reap.client.get(), 0, 0);
        return;
    }
    // An idle wake with nothing ready leaves the reap held unless the device disconnected; a
    // timeout ends it with EAGAIN, or with ENODEV after disconnect.
    if (!timedOut && connected_) return;
    WaitingReap reap = std::move(waiting->second);
    waiting_.erase(waiting);
    int error = connected_ ? EAGAIN : ENODEV;
    lock.unlock();
    umockdev_ioctl_client_complete(reap.client.get(), -1, error);
}

// The ioctl argument is the URB address itself, so it is copied, not resolved, and matched against
// the submitter's address.
void UsbfsDevice::discard(UMockdevIoctlClient* client, UMockdevIoctlData* arg) {
    // The argument is the URB's address itself.
    unsigned long address = 0;
    std::memcpy(&address, arg->data, std::min<std::size_t>(sizeof address, std::size_t(arg->data_len)));
    std::unique_lock lock(mutex_);
    int result = EINVAL;
    // Video URBs are searched first, and only the first match is cancelled.
    for (auto* queue : {&pendingVideo_, &pendingStatus_}) {
        auto it = std::find_if(queue->begin(), queue->end(),
                               [&](const Urb& u) { return u.client == client && u.urb->client_addr == address; });
        if (it == queue->end()) continue;
        Urb urb = std::move(*it);
        queue->erase(it);
        // A cancelled URB is still reaped, with -ENOENT.
        finish(std::move(urb), -ENOENT, 0);
        result = 0;
        // A host that cancels all its video URBs has stopped listening; the frame in flight is lost.
        if (queue == &pendingVideo_ && pendingVideo_.empty()) writer_ = PayloadWriter(camera_.model().longHeaders);
        break;
    }
    lock.unlock();
    umockdev_ioctl_client_complete(client, result ? -1 : 0, result);
}

// Writes the outcome into the URB copy; pumpVideo passes back the length fillVideoUrb already set.
void UsbfsDevice::finish(Urb urb, int status, int actualLength) {
    usbdevfs_urb* u = urbOf(urb.urb.get());
    u->status = status;
    u->actual_length = actualLength;
    u->error_count = 0;
    auto queue = finished_.find(urb.client);
    // A URB whose file closed is dropped.
    if (queue == finished_.end()) return;  // its file is closed
    UMockdevIoctlClient* client = urb.client;
    queue->second.push_back(std::move(urb));
    // An idle source hands the URB to a reap that is already held.
    if (waiting_.contains(client)) scheduleService(client, false, 0);
}

// Needs a connected, committed stream and a waiting host URB; bulk streams at alternate 0,
// isochronous only above it.
bool UsbfsDevice::streaming() const {
    if (!connected_ || !camera_.committed() || pendingVideo_.empty()) return false;
    return camera_.model().transfer == Transfer::bulk || alternate_ > 0;
}

// Returns true on every path; a URB without a buffer is left as submitted.
bool UsbfsDevice::fillVideoUrb(Urb& urb) {
    usbdevfs_urb* u = urbOf(urb.urb.get());
    double nowMs = clock_();
    auto scr = uint32_t(uint64_t(nowMs * (kClockHz / 1000)));
    // The SOF count keeps 11 bits of milliseconds, e.g. 2050 ms gives 2.
    auto sof = uint16_t(uint64_t(nowMs) & 0x7FF);
    if (!urb.buffer) return true;
    std::span<uint8_t> buffer(urb.buffer->data, std::size_t(urb.buffer->data_len));
    if (u->type == USBDEVFS_URB_TYPE_BULK) {
        // Bulk carries one payload per URB; a frame counts as sent when the writer stops being
        // busy.
        std::size_t n = writer_.next(buffer, scr, sof);
        u->actual_length = int(n);
        if (!writer_.busy()) ++framesSent_;
        return true;
    }
    // Isochronous: one payload per packet; packets after the frame's end stay empty, as on the bus.
    usbdevfs_iso_packet_desc* packets = isoPackets(urb.urb.get());
    std::size_t offset = 0;
    int total = 0;
    for (int i = 0; i < u->number_of_packets; ++i) {
        // Packet i starts at the sum of the earlier declared lengths and is clipped to the buffer;
        // with 3072-byte packets, packet 2 starts at 6144.
        std::size_t length = std::min<std::size_t>(packets[i].length, buffer.size() - std::min(offset, buffer.size()));
        std::size_t n = 0;
        // Once the frame ends, the remaining packets report length 0.
        if (writer_.busy()) {
            n = writer_.next(buffer.subspan(offset, length), scr, sof);
            if (!writer_.busy()) ++framesSent_;
        }
        packets[i].actual_length = unsigned(n);
        packets[i].status = 0;
        total += int(n);
        offset += packets[i].length;
    }
    u->actual_length = total;
    return true;
}

// Consumes waiting URBs only while a frame is in progress; URBs left over wait for the next frame.
void UsbfsDevice::pumpVideo() {
    while (writer_.busy() && streaming()) {
        Urb urb = std::move(pendingVideo_.front());
        pendingVideo_.pop_front();
        fillVideoUrb(urb);
        int actual = urbOf(urb.urb.get())->actual_length;
        finish(std::move(urb), 0, actual);
    }
}

// Holds mutex_ except while building a source and while waiting.
void UsbfsDevice::streamLoop() {
    std::unique_lock lock(mutex_);
    std::unique_ptr<PayloadSource> source;
    std::optional<StreamSettings> sourceFor;  // the committed stream source was made for
    uint64_t frameNumber = 0;
    auto next = steady_clock::now();
    while (!stopping_) {
        auto settings = camera_.committed();
        // With no usable committed stream, the thread sleeps until notified.
        if (!settings || !connected_ || settings->fourcc == 0 || settings->interval == 0) {
            streamWake_.wait(lock);
            continue;
        }
        // The source is rebuilt whenever format, size or interval change.
        if (!sourceFor || sourceFor->fourcc != settings->fourcc || !(sourceFor->size == settings->size) ||
            sourceFor->interval != settings->interval) {
            // Making the content may take a while (encoding); the device keeps answering meanwhile.
            lock.unlock();
            std::unique_ptr<PayloadSource> made;
            // The interval is in 100 ns units: 333333 gives 30 fps.
            int fps = int(10000000 / settings->interval);
            try {
                made = std::make_unique<PayloadSource>(settings->fourcc, settings->size.width, settings->size.height,
                                                       fps, camera_.model().payload);
            } catch (const std::exception& e) {
                // A format the content cannot be made in (an odd H.264 size): the camera stays silent.
                std::fprintf(stderr, "ostrel-vcam: no %s %dx%d frames: %s\n", fourccText(settings->fourcc).c_str(),
                             settings->size.width, settings->size.height, e.what());
            }
            lock.lock();
            source = std::move(made);
            // Recorded even when creation failed, so a failing format is retried only after the
            // settings change; a null source skips every frame.
            sourceFor = settings;
            frameNumber = 0;
            next = steady_clock::now();
            continue;
        }
        // Sleeps until the frame is due; only stopping_ ends the wait early.
        streamWake_.wait_until(lock, next, [&] { return stopping_; });
        if (stopping_) break;
        auto now = steady_clock::now();
        if (now < next) continue;  // woken early by a commit or an alternate setting
        // interval / 10 microseconds: 333333 advances next by 33333 µs.
        next += microseconds(settings->interval / 10);
        if (next < now) next = now;  // fell behind (debugger, loaded machine): do not burst
        // A camera whose host is not reading, or still busy with the previous frame, drops this one.
        if (!source || !streaming() || writer_.busy()) continue;
        // Frame 1 at interval 333333 gives 333333 × 48 / 10 = 1599998 ticks; the value wraps at 32
        // bits.
        auto pts = uint32_t(frameNumber * settings->interval * (kClockHz / 1000000) / 10);
        writer_.startFrame(source->frame(frameNumber++), pts);
        pumpVideo();
    }
}

// Idempotent; a second call returns at once.
void UsbfsDevice::disconnect() {
    std::lock_guard lock(mutex_);
    if (!connected_) return;
    connected_ = false;
    // As the kernel does when a device goes: every URB in flight ends, reapable after the fact.
    for (auto* queue : {&pendingStatus_, &pendingVideo_}) {
        while (!queue->empty()) {
            Urb urb = std::move(queue->front());
            queue->pop_front();
            finish(std::move(urb), -ESHUTDOWN, 0);
        }
    }
    // Held reaps get an idle service that answers with a URB ended here or with ENODEV; context_
    // is set because waiting_ is non-empty.
    for (auto& [client, reap] : waiting_) scheduleService(client, false, 0);
    streamWake_.notify_all();
}

bool UsbfsDevice::connected() const {
    std::lock_guard lock(mutex_);
    return connected_;
}

// Accessors take mutex_ because the handler and stream threads change this state; requests()
// returns a copy.
std::vector<ControlRequest> UsbfsDevice::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

void UsbfsDevice::clearRequests() {
    std::lock_guard lock(mutex_);
    requests_.clear();
}

int32_t UsbfsDevice::reg(uint16_t number) const {
    std::lock_guard lock(mutex_);
    return camera_.reg(number);
}

void UsbfsDevice::setReg(uint16_t number, int32_t value) {
    std::lock_guard lock(mutex_);
    camera_.setReg(number, value);
}

std::string UsbfsDevice::stateText() const {
    std::lock_guard lock(mutex_);
    return camera_.stateText();
}

void UsbfsDevice::applyState(std::string_view text) {
    std::lock_guard lock(mutex_);
    camera_.applyState(text);
}

int64_t UsbfsDevice::controlValue(Entity entity, uint8_t selector) const {
    std::lock_guard lock(mutex_);
    return camera_.controlValue(entity, selector);
}

std::optional<StreamSettings> UsbfsDevice::committed() const {
    std::lock_guard lock(mutex_);
    return camera_.committed();
}

uint64_t UsbfsDevice::framesSent() const {
    std::lock_guard lock(mutex_);
    return framesSent_;
}

}  // namespace vcam
