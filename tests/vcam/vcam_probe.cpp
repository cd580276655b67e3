// A small libuvc client for the wrapper tests: it knows nothing of the virtual camera and sees
// whatever ostrel-vcam attached.
//   vcam_probe list             one line per UVC device: "vvvv:pppp product"
//   vcam_probe reg N            read register N of the first device through the tunnel
//   vcam_probe wait-count K     wait (up to 10 s) until K devices are listed; prints "count K"
//   vcam_probe idle MS          open the first device, stay idle MS ms, print the CPU ms used
#include <libuvc/libuvc.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace {

int countDevices() {
    uvc_context_t* ctx = nullptr;
    if (uvc_init(&ctx, nullptr) != UVC_SUCCESS) return -1;
    uvc_device_t** list = nullptr;
    int n = 0;
    if (uvc_get_device_list(ctx, &list) == UVC_SUCCESS) {
        while (list[n]) ++n;
        uvc_free_device_list(list, 1);
    }
    uvc_exit(ctx);
    return n;
}

double cpuMs() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    std::string command = argv[1];
    if (command == "wait-count" && argc > 2) {
        int want = std::atoi(argv[2]);
        // Only a count that never comes reaches the limit; an emulated, loaded machine is slow to get there.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        int n = countDevices();
        while (n != want && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            n = countDevices();
        }
        std::printf("count %d\n", n);
        return n == want ? 0 : 1;
    }
    uvc_context_t* ctx = nullptr;
    if (uvc_init(&ctx, nullptr) != UVC_SUCCESS) return 3;
    uvc_device_t** list = nullptr;
    if (uvc_get_device_list(ctx, &list) != UVC_SUCCESS) return 3;
    int result = 0;
    if (command == "list") {
        for (int i = 0; list[i]; ++i) {
            uvc_device_descriptor_t* d = nullptr;
            if (uvc_get_device_descriptor(list[i], &d) != UVC_SUCCESS) continue;
            std::printf("%04x:%04x %s\n", d->idVendor, d->idProduct, d->product ? d->product : "");
            uvc_free_device_descriptor(d);
        }
    } else if ((command == "reg" || command == "idle") && argc > 2 && list[0]) {
        uvc_device_handle_t* h = nullptr;
        if (uvc_open(list[0], &h) != UVC_SUCCESS) return 4;
        if (command == "reg") {
            uint16_t value = 0;
            if (uvc_set_roll_abs(h, int16_t(std::atoi(argv[2]))) != UVC_SUCCESS ||
                uvc_get_zoom_abs(h, &value, UVC_GET_CUR) != UVC_SUCCESS)
                result = 5;
            std::printf("%u\n", value);
        } else {
            double before = cpuMs();
            std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(argv[2])));
            std::printf("%.0f\n", cpuMs() - before);
        }
        uvc_close(h);
    } else {
        result = 2;
    }
    uvc_free_device_list(list, 1);
    uvc_exit(ctx);
    return result;
}
