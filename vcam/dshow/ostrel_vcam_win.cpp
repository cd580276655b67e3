// ostrel-vcam-win: plugs and unplugs Windows virtual cameras. The cameras stay attached after the
// program ends (their state is in the registry), so any DirectShow application can then use them.
#include <windows.h>

#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "camera_model.h"
#include "plug.h"
#include "win_text.h"

namespace {

constexpr const char* kUsage =
    "usage: ostrel-vcam-win plug MODEL[:key=value,...]   attach a camera, print its number\n"
    "       ostrel-vcam-win unplug N|all                  detach camera N (or every camera)\n"
    "       ostrel-vcam-win list                          the attached cameras\n"
    "       ostrel-vcam-win trace FILE|off                request trace of every camera (unless\n"
    "                                                     OSTREL_VCAM_TRACE names another file)\n"
    "       ostrel-vcam-win models                        the built-in models\n"
    "MODEL is g1, g2, g2-af, g2-zoom, uvc or a model file (.cam); options as the Linux ostrel-vcam's,\n"
    "plus instance=NAME (the moniker's instance name) and ivideoprocamp=0 (no IVideoProcAmp).\n";

// Exit code 2 marks a misuse, the same code wmain returns for a bad spec.
int usage() {
    std::fputs(kUsage, stderr);
    return 2;
}

int run(const std::vector<std::string>& args) {
    if (args.empty()) return usage();
    const std::string& command = args[0];
    if (command == "plug" && args.size() == 2) {
        // Only the number goes to stdout, and it is flushed at once for a script reading the
        // output.
        std::printf("%u\n", vcam::dshow::plug(args[1]));
        std::fflush(stdout);
        return 0;
    }
    if (command == "unplug" && args.size() == 2) {
        if (args[1] == "all") {
            vcam::dshow::unplugAll();
            return 0;
        }
        char* end = nullptr;
        unsigned long number = std::strtoul(args[1].c_str(), &end, 10);
        // Rejects 0, an empty argument (strtoul gives 0) and trailing text such as "3x"; camera
        // numbers start at 1.
        if (number == 0 || *end) return usage();
        // A camera that is not plugged is a runtime failure (exit 1), not a usage error.
        if (!vcam::dshow::unplug(unsigned(number))) {
            std::fprintf(stderr, "ostrel-vcam-win: no camera %lu\n", number);
            return 1;
        }
        return 0;
    }
    if (command == "list" && args.size() == 1) {
        // One tab-separated line per camera: number, spec, friendly name and the moniker's display
        // name.
        for (const auto& camera : vcam::dshow::pluggedCameras())
            std::printf("%u\t%s\t%s\t%s\n", camera.number, camera.spec.c_str(), camera.friendlyName.c_str(),
                        vcam::dshow::narrow(camera.devicePath()).c_str());
        return 0;
    }
    if (command == "trace" && args.size() == 2) {
        // "off" becomes an empty path, which deletes the registry value instead of storing one.
        vcam::dshow::setTraceFile(args[1] == "off" ? std::filesystem::path() : std::filesystem::path(vcam::dshow::widen(args[1])));
        return 0;
    }
    if (command == "models" && args.size() == 1) {
        for (const auto& name : vcam::builtinModelNames()) {
            auto model = vcam::builtinModel(name);
            // Prints the name, the vendor and product ids as four hex digits each, and the product
            // string or an empty one.
            std::printf("%s\tvid_%04x&pid_%04x\t%s\n", name.c_str(), unsigned(model->vendorId), unsigned(model->productId),
                        model->product.value_or("").c_str());
        }
        return 0;
    }
    return usage();
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    std::vector<std::string> args;
    // wmain receives UTF-16 arguments, and they are narrowed once so that run() works only on
    // std::string.
    for (int i = 1; i < argc; ++i) args.push_back(vcam::dshow::narrow(argv[i]));
    try {
        return run(args);
    } catch (const std::invalid_argument& e) {
        std::fprintf(stderr, "ostrel-vcam-win: %s\n", e.what());
        return 2;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "ostrel-vcam-win: %s\n", e.what());
        return 1;
    }
}
