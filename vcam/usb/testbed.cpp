#include "testbed.h"

#include <umockdev.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <ftw.h>
#include <sstream>
#include <stdexcept>

#include "usbfs_device.h"

namespace vcam {

namespace {

std::optional<std::string> readWholeFile(const std::string& path) {
    std::ifstream in(path);
    if (!in) return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string hex(const std::vector<uint8_t>& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (uint8_t b : bytes) out += {digits[b >> 4], digits[b & 15]};
    return out;
}

// A string attribute as sysfs gives it, escaped for a umockdev record.
std::string sysfsText(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\\') out += '\\';
        out += c;
    }
    return out + "\\n";
}

// The sysfs record of a USB device as udev describes it; libusb enumerates through these.
std::string udevRecord(const CameraModel& m, int port, int devnum, const std::string& syspath) {
    char ids[64];
    std::ostringstream r;
    r << "P: " << syspath << "\n";
    std::snprintf(ids, sizeof ids, "bus/usb/001/%03d", devnum);
    r << "N: " << ids << "\n";
    r << "E: DEVNAME=/dev/" << ids << "\n";
    r << "E: SUBSYSTEM=usb\nE: DEVTYPE=usb_device\nE: DRIVER=usb\n";
    std::snprintf(ids, sizeof ids, "%x/%x/100", m.vendorId, m.productId);
    r << "E: PRODUCT=" << ids << "\n";
    r << "E: TYPE=239/2/1\n";
    std::snprintf(ids, sizeof ids, "E: BUSNUM=001\nE: DEVNUM=%03d\n", devnum);
    r << ids;
    std::snprintf(ids, sizeof ids, "E: ID_VENDOR_ID=%04x\nE: ID_MODEL_ID=%04x\n", m.vendorId, m.productId);
    r << ids;
    r << "A: busnum=1\nA: devnum=" << devnum << "\nA: devpath=" << port << "\n";
    r << "A: bConfigurationValue=1\nA: bNumConfigurations=1\nA: bNumInterfaces= 2\nA: speed=480\nA: maxchild=0\n";
    std::snprintf(ids, sizeof ids, "A: idVendor=%04x\nA: idProduct=%04x\n", m.vendorId, m.productId);
    r << ids;
    // sysfs ends these string files with a newline, which lsusb and udev strip; umockdev reads C escapes
    // in attribute values.
    r << "A: bcdDevice=0100\nA: manufacturer=" << sysfsText(m.manufacturer) << "\n";
    if (m.product) r << "A: product=" << sysfsText(*m.product) << "\n";
    auto descriptors = deviceDescriptor(m);
    auto config = configurationDescriptor(m);
    descriptors.insert(descriptors.end(), config.begin(), config.end());
    r << "H: descriptors=" << hex(descriptors) << "\n";
    return r.str();
}

// umockdev removes its directory when the testbed object is finalised, which never happens for the
// process-wide one; clean up at exit instead, without touching GObjects other threads may still use.
// A plain array: the preload library fills it from its constructor, which may run before this
// file's dynamic initialisers would.
char gRootDir[4096];
void removeRootDir() {
    if (!gRootDir[0]) return;
    nftw(gRootDir, [](const char* path, const struct stat*, int, struct FTW*) { return std::remove(path); }, 16,
         FTW_DEPTH | FTW_PHYS);
}

}  // namespace

struct Testbed::Impl {
    UMockdevTestbed* testbed = nullptr;  // never released: see removeRootDir
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    mutable std::mutex mutex;  // guards the members below
    std::vector<std::unique_ptr<VirtualCamera>> all;  // every camera ever plugged, kept for their handlers
    std::vector<VirtualCamera*> plugged;              // in USB list order
    int nextDevnum = 2;                               // 1 is the root hub's, as on a real bus
    // libusb lists devices in descending sysfs path order, so ports count down from the top.
    int nextPort = 99;
    std::mutex traceMutex;  // guards trace
    FILE* trace = nullptr;
};

VirtualCamera::VirtualCamera(std::string spec, CameraModel model, int port, int devnum, std::string devnode,
                             std::string syspath)
    : spec_(std::move(spec)), model_(std::move(model)), port_(port), devnum_(devnum), devnode_(std::move(devnode)),
      syspath_(std::move(syspath)) {}

VirtualCamera::~VirtualCamera() = default;

bool VirtualCamera::plugged() const { return device_->connected(); }
std::vector<ControlRequest> VirtualCamera::requests() const { return device_->requests(); }
void VirtualCamera::clearRequests() { device_->clearRequests(); }
int32_t VirtualCamera::reg(uint16_t number) const { return device_->reg(number); }
void VirtualCamera::setReg(uint16_t number, int32_t value) { device_->setReg(number, value); }
int64_t VirtualCamera::controlValue(Entity entity, uint8_t selector) const {
    return device_->controlValue(entity, selector);
}
std::string VirtualCamera::stateText() const { return device_->stateText(); }
void VirtualCamera::applyState(std::string_view text) { device_->applyState(text); }
std::optional<StreamSettings> VirtualCamera::committed() const { return device_->committed(); }
uint64_t VirtualCamera::framesSent() const { return device_->framesSent(); }

Testbed& Testbed::instance() {
    // Deliberately never destroyed: umockdev's worker threads may still call into the cameras while
    // the process exits.
    static Testbed* testbed = new Testbed;
    return *testbed;
}

Testbed::Testbed() : impl_(std::make_unique<Impl>()) {
    impl_->testbed = umockdev_testbed_new();
    char* root = umockdev_testbed_get_root_dir(impl_->testbed);
    std::snprintf(gRootDir, sizeof gRootDir, "%s", root);
    g_free(root);
    std::atexit(removeRootDir);
}

Testbed::~Testbed() = default;

double Testbed::elapsedMs() const {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - impl_->start).count();
}

VirtualCamera& Testbed::plug(std::string_view spec) { return plugAt(spec, 0); }

VirtualCamera& Testbed::plugAt(std::string_view spec, int port) {
    CameraModel model = parseCameraSpec(spec, &readWholeFile);
    std::lock_guard lock(impl_->mutex);
    int devnum = impl_->nextDevnum++;
    if (impl_->plugged.empty()) impl_->nextPort = 99;  // an empty bus starts over
    if (port == 0) port = impl_->nextPort--;
    if (port < 10) throw std::runtime_error("too many cameras plugged");
    char devnode[32];
    std::snprintf(devnode, sizeof devnode, "/dev/bus/usb/001/%03d", devnum);
    std::string syspath = "/sys/devices/pci0000:00/0000:00:14.0/usb1/1-" + std::to_string(port);
    auto* camera = new VirtualCamera(std::string(spec), model, port, devnum, devnode, syspath);
    impl_->all.emplace_back(camera);
    int index = int(impl_->plugged.size()) + 1;  // its place in the USB list, as the trace names it
    camera->device_ = std::make_unique<UsbfsDevice>(
        model, [this] { return elapsedMs(); },
        [this, index](const ControlRequest& request) {
            std::lock_guard traceLock(impl_->traceMutex);
            if (!impl_->trace) return;
            std::string line = traceLine(request);
            if (index > 1) line.insert(line.find(' ') + 1, "[" + std::to_string(index) + "] ");
            std::fprintf(impl_->trace, "%s\n", line.c_str());
            std::fflush(impl_->trace);
        });

    GError* error = nullptr;
    if (!umockdev_testbed_attach_ioctl(impl_->testbed, devnode, camera->device_->handler(), &error)) {
        std::string what = std::string("umockdev cannot attach ") + devnode + ": " + (error ? error->message : "?");
        if (error) g_error_free(error);
        throw std::runtime_error(what);
    }
    std::string record = udevRecord(model, port, devnum, syspath.substr(4));  // P: is relative to /sys
    if (!umockdev_testbed_add_from_string(impl_->testbed, record.c_str(), &error)) {
        std::string what = std::string("umockdev refuses the device: ") + (error ? error->message : "?");
        if (error) g_error_free(error);
        throw std::runtime_error(what);
    }
    impl_->plugged.push_back(camera);
    return *camera;
}

void Testbed::unplug(VirtualCamera& camera) {
    std::lock_guard lock(impl_->mutex);
    auto it = std::find(impl_->plugged.begin(), impl_->plugged.end(), &camera);
    if (it == impl_->plugged.end()) return;
    impl_->plugged.erase(it);
    camera.device_->disconnect();
    umockdev_testbed_uevent(impl_->testbed, camera.syspath().c_str(), "remove");
    umockdev_testbed_remove_device(impl_->testbed, camera.syspath().c_str());
}

void Testbed::unplugAll() {
    for (VirtualCamera* camera : cameras()) unplug(*camera);
}

VirtualCamera& Testbed::replug(VirtualCamera& camera) {
    // Back into the same port, as a person does; the bus gives it a new address.
    unplug(camera);
    return plugAt(camera.spec(), camera.port_);
}

void Testbed::uevent(VirtualCamera& camera, const char* action) {
    std::lock_guard lock(impl_->mutex);
    umockdev_testbed_uevent(impl_->testbed, camera.syspath().c_str(), action);
}

std::vector<VirtualCamera*> Testbed::cameras() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->plugged;
}

void Testbed::setTrace(const std::string& path) {
    std::lock_guard lock(impl_->traceMutex);
    if (impl_->trace) std::fclose(impl_->trace);
    impl_->trace = nullptr;
    if (path.empty()) return;
    impl_->trace = std::fopen(path.c_str(), "a");
    if (!impl_->trace) throw std::runtime_error("cannot open trace file " + path);
}

}  // namespace vcam
