// The process-wide hot-plug monitor: a libudev netlink monitor on a thread of its own.
#pragma once

#include <atomic>
#include <memory>
#include <thread>

#include "ostrel.h"

struct udev;
struct udev_monitor;

namespace ostrel {

struct UdevFree {
    void operator()(udev* u) const noexcept;
};
struct UdevMonitorFree {
    void operator()(udev_monitor* m) const noexcept;
};

class UdevLinux {
public:
    static UdevLinux& instance();
    ~UdevLinux();

    // Stops a running monitor, then monitors again calling fun(ctx) (nobody for a null fun).
    void restart(OstrelHotplugCallback fun, void* ctx);
    void Stop();

private:
    UdevLinux() = default;
    void run();

    std::unique_ptr<udev, UdevFree> udev_;
    std::unique_ptr<udev_monitor, UdevMonitorFree> monitor_;
    OstrelHotplugCallback callback_ = nullptr;  // written only while the thread is stopped
    void* context_ = nullptr;
    int descriptor_ = -1;
    std::thread thread_;
    std::atomic<bool> running_{false};
    bool used_ = false;  // the first call finds no earlier monitor to stop
};

}  // namespace ostrel
