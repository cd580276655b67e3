// ostrel-vcam: runs a program with virtual cameras of the family attached through umockdev, so the
// program's own libusb, libuvc and libudev see them as real USB cameras. No root, no kernel module.
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "camera_model.h"

namespace {

// Printed for --help and after every argument error.
const char* kUsage =
    "usage: ostrel-vcam [--camera MODEL[:key=value,...]]... [--trace FILE] [--control FIFO] [--state FILE]\n"
    "                   -- COMMAND [ARGS...]\n"
    "\n"
    "Runs COMMAND with virtual cameras attached, in the given USB list order (default: one g2).\n"
    "  --camera SPEC    a built-in model (g1, g2, g2-af, g2-zoom, uvc) or a model file (*.cam),\n"
    "                   with options, e.g. g1:product=Scope  g2:version=39,transfer=iso\n"
    "  --trace FILE     one line per control request the cameras receive\n"
    "  --control FIFO   create FIFO; write 'unplug N', 'replug N', 'uevent N change' or\n"
    "                   'plug SPEC' lines to it to change the cameras while COMMAND runs\n"
    "  --state FILE     keep the cameras' registers and controls in FILE between runs, so\n"
    "                   `ostrel set hflip 1` is still there for the next `ostrel get hflip`\n"
    "  --list           print the built-in models and exit\n"
    "Options and the model file format are described in vcam/README.md.\n";

// Finds the running executable through /proc and keeps its directory. If the link cannot be read,
// "." is used.
std::string selfDirectory() {
    char path[PATH_MAX];
    // Reads one byte less than the buffer so the terminating zero fits, since readlink does not
    // write one.
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return ".";
    path[n] = 0;
    std::string text(path);
    return text.substr(0, text.rfind('/'));
}

bool exists(const std::string& path) { return access(path.c_str(), R_OK) == 0; }

// The preload library sits beside the wrapper in the build tree and in the library directory once installed.
std::string findPreload() {
    // The environment variable takes precedence over every searched location.
    if (const char* overridden = std::getenv("OSTREL_VCAM_PRELOAD")) return overridden;
    std::string dir = selfDirectory();
    for (const std::string& candidate :
         {dir + "/libostrel-vcam-preload.so", dir + "/../lib/ostrel/libostrel-vcam-preload.so",
          std::string(OSTREL_VCAM_INSTALLED_PRELOAD)})
        if (exists(candidate)) return candidate;
    throw std::runtime_error("libostrel-vcam-preload.so not found (set OSTREL_VCAM_PRELOAD)");
}

// Relative paths are joined to the current directory. If getcwd fails, the path is returned as
// given.
std::string absolute(const std::string& path) {
    if (path.empty() || path[0] == '/') return path;
    char cwd[PATH_MAX];
    return getcwd(cwd, sizeof cwd) ? std::string(cwd) + "/" + path : path;
}

std::optional<std::string> readFile(const std::string& path) {
    FILE* f = std::fopen(path.c_str(), "r");
    if (!f) return std::nullopt;
    std::string text;
    char chunk[4096];
    // Appends 4 KiB chunks until fread returns 0, which happens at end of file or on a read error.
    for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, f)) > 0;) text.append(chunk, n);
    std::fclose(f);
    return text;
}

int run(int argc, char** argv) {
    std::vector<std::string> specs;
    std::string trace, control, state;
    // i is declared outside the loop so that, after "--", it indexes the command to run.
    int i = 1;
    for (; i < argc; ++i) {
        std::string arg = argv[i];
        // Takes the following argument as this option's value and moves i past it. An option at
        // the very end is an argument error.
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) throw std::invalid_argument(arg + " needs a value");
            return argv[++i];
        };
        if (arg == "--") {
            ++i;
            break;
        } else if (arg == "--camera" || arg == "-c") {
            specs.push_back(value());
        } else if (arg == "--trace") {
            trace = absolute(value());
        } else if (arg == "--control") {
            control = absolute(value());
        } else if (arg == "--state") {
            state = absolute(value());
        } else if (arg == "--list") {
            for (const auto& name : vcam::builtinModelNames()) {
                auto m = *vcam::builtinModel(name);
                std::printf("%-8s vid_%04x&pid_%04x  %s\n", name.c_str(), m.vendorId, m.productId,
                            m.product ? m.product->c_str() : "");
            }
            return 0;
        } else if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        } else {
            throw std::invalid_argument("unknown argument " + arg);
        }
    }
    // Without "--" followed by a command, i has reached argc.
    if (i >= argc) throw std::invalid_argument("no command given");
    // With no --camera given, a single g2 camera is attached.
    if (specs.empty()) specs.push_back("g2");

    std::string list;
    for (auto& spec : specs) {
        // Check every spec here, so a typo fails before the program starts; file paths made absolute
        // because the program may change its directory.
        auto colon = spec.find(':');
        std::string base = spec.substr(0, colon);
        // A base that is not a built-in model is treated as a model file path, and any options are
        // kept. For example, "scope.cam:product=X" becomes "<cwd>/scope.cam:product=X".
        if (!vcam::builtinModel(base)) spec = absolute(base) + (colon == std::string::npos ? "" : spec.substr(colon));
        // Parsed here only so that a bad spec or an unreadable model file throws now. The spec
        // text itself is what goes into OSTREL_VCAM_CAMERAS.
        vcam::parseCameraSpec(spec, &readFile);
        // Specs are joined with ';' in the list, so a spec may not contain one.
        if (spec.find(';') != std::string::npos) throw std::invalid_argument("';' is not allowed in a camera spec");
        list += (list.empty() ? "" : ";") + spec;
    }
    // An existing file at the path (EEXIST) is accepted, so a FIFO left from an earlier run is
    // reused.
    if (!control.empty() && mkfifo(control.c_str(), 0600) != 0 && errno != EEXIST)
        throw std::runtime_error("cannot create FIFO " + control + ": " + std::strerror(errno));

    // Preloads in order, space-separated: the system library, this tool's library, then whatever
    // LD_PRELOAD already held.
    std::string preload = std::string(OSTREL_VCAM_SYSTEM_PRELOAD) + " " + findPreload();
    if (const char* existing = std::getenv("LD_PRELOAD"); existing && *existing) preload += std::string(" ") + existing;
    setenv("LD_PRELOAD", preload.c_str(), 1);
    setenv("OSTREL_VCAM_CAMERAS", list.c_str(), 1);
    if (!trace.empty()) setenv("OSTREL_VCAM_TRACE", trace.c_str(), 1);
    if (!control.empty()) setenv("OSTREL_VCAM_CONTROL", control.c_str(), 1);
    if (!state.empty()) setenv("OSTREL_VCAM_STATE", state.c_str(), 1);
    // On success, execvp replaces this process with the command, which inherits the variables set
    // above. Execution continues past it only on failure.
    execvp(argv[i], argv + i);
    throw std::runtime_error(std::string("cannot run ") + argv[i] + ": " + std::strerror(errno));
}

}  // namespace

// Exits with 2 for argument errors (usage is printed too), and 127 for other failures, including a
// command that could not be started.
int main(int argc, char** argv) {
    try {
        return run(argc, argv);
    } catch (const std::invalid_argument& e) {
        std::fprintf(stderr, "ostrel-vcam: %s\n\n%s", e.what(), kUsage);
        return 2;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "ostrel-vcam: %s\n", e.what());
        return 127;
    }
}
