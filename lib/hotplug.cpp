/*
 * Keeps one process-wide libudev monitor for USB device events. restart stores the callback, opens
 * a netlink monitor filtered to usb_device and starts a thread that polls it; the thread calls the
 * callback for add, remove and change. Stop clears running_, joins the thread and releases the
 * monitor. If any setup step fails, no thread runs and the callback is never called.
 */
#include "hotplug.h"

#include <libudev.h>
#include <poll.h>

#include <cstring>

#include "trace.h"

namespace ostrel {

void UdevFree::operator()(udev* u) const noexcept { udev_unref(u); }
void UdevMonitorFree::operator()(udev_monitor* m) const noexcept { udev_monitor_unref(m); }

UdevLinux& UdevLinux::instance() {
    // Destroyed at process exit, which stops the thread.
    static UdevLinux monitor;
    return monitor;
}

UdevLinux::~UdevLinux() {
    if (used_) Stop();
}

void UdevLinux::restart(OstrelHotplugCallback fun, void* ctx) {
    // The old thread is joined before callback_ and context_ change, so it never reads them while
    // they are being written.
    if (used_) Stop();
    used_ = true;
    callback_ = fun;
    context_ = ctx;
    if (running_) return;
    udev_.reset(udev_new());
    if (!udev_) return;
    monitor_.reset(udev_monitor_new_from_netlink(udev_.get(), "udev"));
    if (!monitor_) {
        udev_.reset();
        return;
    }
    udev_monitor_filter_add_match_subsystem_devtype(monitor_.get(), "usb", "usb_device");
    if (udev_monitor_enable_receiving(monitor_.get()) < 0) {
        monitor_.reset();
        udev_.reset();
        return;
    }
    descriptor_ = udev_monitor_get_fd(monitor_.get());
    running_ = true;
    thread_ = std::thread(&UdevLinux::run, this);
}

void UdevLinux::Stop() {
    trace_printf("%s", "Stop");
    running_ = false;
    if (thread_.joinable()) thread_.join();
    monitor_.reset();
    udev_.reset();
    descriptor_ = -1;
}

void UdevLinux::run() {
    while (running_) {
        pollfd fd{descriptor_, POLLIN, 0};
        // The 500 ms timeout lets the loop notice that running_ was cleared, which bounds how long
        // Stop waits in join.
        if (poll(&fd, 1, 500) <= 0 || !(fd.revents & POLLIN)) continue;
        udev_device* device = udev_monitor_receive_device(monitor_.get());
        if (!device) continue;
        const char* action = udev_device_get_action(device);
        // Arrivals and departures are what applications need to hear about, not only "change".
        const bool relevant = action && (!std::strcmp(action, "change") || !std::strcmp(action, "add") ||
                                         !std::strcmp(action, "remove"));
        if (relevant && callback_) callback_(context_);
        udev_device_unref(device);
    }
}

}  // namespace ostrel
