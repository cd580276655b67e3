// Virtual cameras of the family attached at the kernel's USB interface through umockdev, so the
// real libusb, libuvc and libudev run unchanged on top of them.
//
// The process must run with umockdev's preload library (LD_PRELOAD=libumockdev-preload.so.0; under
// AddressSanitizer the ASan runtime first); ostrel_vcam_test() in cmake/vcam_test.cmake sets that up
// for a test executable, and `ostrel-vcam -- PROGRAM` for any program.
//
// Threads: the emulated device answers its ioctls on umockdev's worker thread and streams from a
// thread of its own; every method here may be called from any thread. Requests are logged and
// traced on those threads.
//
// Lifetime: one Testbed per process, created on first use, before anything reads /sys or /dev
// (the mock environment is decided then). A VirtualCamera lives until the process ends, unplugged
// or not, so references stay valid; an unplugged camera answers every later request with ENODEV.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "../camera.h"
#include "../camera_model.h"

namespace vcam {

class UsbfsDevice;

class VirtualCamera {
public:
    ~VirtualCamera();
    VirtualCamera(const VirtualCamera&) = delete;
    VirtualCamera& operator=(const VirtualCamera&) = delete;

    const CameraModel& model() const { return model_; }
    const std::string& spec() const { return spec_; }
    // Where the camera sits: "/dev/bus/usb/001/002", its sysfs path, bus and device number.
    const std::string& devnode() const { return devnode_; }
    const std::string& syspath() const { return syspath_; }
    int busNumber() const { return 1; }
    int deviceNumber() const { return devnum_; }
    bool plugged() const;

    // Class requests (UVC controls, probe/commit) in the order they arrived.
    std::vector<ControlRequest> requests() const;
    void clearRequests();

    // The register file as the tunnel reaches it.
    int32_t reg(uint16_t number) const;
    void setReg(uint16_t number, int32_t value);
    // Current value of a standard control, e.g. (Entity::cameraTerminal, 0x11) after a privacy SET_CUR.
    int64_t controlValue(Entity entity, uint8_t selector) const;
    // The values a host changed, as text, and taking them back (Camera::stateText).
    std::string stateText() const;
    void applyState(std::string_view text);

    std::optional<StreamSettings> committed() const;
    uint64_t framesSent() const;  // complete frames handed to the host since plug

private:
    friend class Testbed;
    VirtualCamera(std::string spec, CameraModel model, int port, int devnum, std::string devnode, std::string syspath);

    std::string spec_;
    CameraModel model_;
    int port_;
    int devnum_;
    std::string devnode_;
    std::string syspath_;
    std::unique_ptr<UsbfsDevice> device_;
};

class Testbed {
public:
    static Testbed& instance();

    // Attaches a camera after those already plugged (an "add" uevent goes out); spec as in
    // vcam/README.md ("g2:version=39", "path/to/file.cam"). Throws std::invalid_argument on a bad
    // spec, std::runtime_error when umockdev refuses the device. A fresh libusb context lists the
    // cameras in plugging order; one already running lists a newly plugged camera first.
    VirtualCamera& plug(std::string_view spec);
    // Pulls the camera out: pending transfers end with ESHUTDOWN, later requests fail with ENODEV,
    // a "remove" uevent goes out and the device leaves sysfs and /dev.
    void unplug(VirtualCamera& camera);
    void unplugAll();
    // Unplugs the camera if needed and plugs its spec into the same port again, as a new device
    // (new device number, same place in the USB list); returns the new camera.
    VirtualCamera& replug(VirtualCamera& camera);
    // Sends a uevent ("add", "remove", "change") for the camera without changing it.
    void uevent(VirtualCamera& camera, const char* action);

    // Plugged cameras in USB list order (the order they were plugged).
    std::vector<VirtualCamera*> cameras() const;

    // Appends one line per class request to path (empty: stop tracing). Throws std::runtime_error.
    void setTrace(const std::string& path);
    double elapsedMs() const;

    Testbed(const Testbed&) = delete;
    Testbed& operator=(const Testbed&) = delete;

private:
    Testbed();
    ~Testbed();
    VirtualCamera& plugAt(std::string_view spec, int port);  // port 0: the next free one
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace vcam
