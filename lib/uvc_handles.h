// Owners of libuvc handles.
#pragma once

#include <libuvc/libuvc.h>

#include <memory>

namespace ostrel {

// Deleter for the libuvc context: a UvcContext calls uvc_exit when its owner is destroyed or
// reset.
struct UvcContextFree {
    void operator()(uvc_context_t* p) const noexcept { uvc_exit(p); }
};
struct DeviceListFree {
    // Passing 1 to uvc_free_device_list also drops one reference from each listed device. A device
    // that must outlive the list therefore needs its own reference before the list goes.
    void operator()(uvc_device_t** p) const noexcept { uvc_free_device_list(p, 1); }
};
struct DeviceDescriptorFree {
    void operator()(uvc_device_descriptor_t* p) const noexcept { uvc_free_device_descriptor(p); }
};
// Drops one reference rather than freeing outright, so a UvcDevice leaves the device to any other
// holder of a reference.
struct DeviceUnref {
    void operator()(uvc_device_t* p) const noexcept { uvc_unref_device(p); }
};
// A UvcDeviceHandle closes the opened device on destruction.
struct DeviceHandleClose {
    void operator()(uvc_device_handle_t* p) const noexcept { uvc_close(p); }
};

using UvcContext = std::unique_ptr<uvc_context_t, UvcContextFree>;
using DeviceList = std::unique_ptr<uvc_device_t*, DeviceListFree>;
using DeviceDescriptor = std::unique_ptr<uvc_device_descriptor_t, DeviceDescriptorFree>;
using UvcDevice = std::unique_ptr<uvc_device_t, DeviceUnref>;
using UvcDeviceHandle = std::unique_ptr<uvc_device_handle_t, DeviceHandleClose>;

}  // namespace ostrel
