// libostrel-vcam-preload.so: loaded with umockdev's preload library into any program (ostrel-vcam
// sets this up), it attaches the cameras named in the environment before main() runs.
//
//   OSTREL_VCAM_CAMERAS   camera specs separated by ';', in USB list order ("g1;g2:version=39")
//   OSTREL_VCAM_TRACE     file that receives one line per class request
//   OSTREL_VCAM_CONTROL   a FIFO; each line written to it is a command:
//                           unplug N | replug N | uevent N ACTION | plug SPEC
//                         with N the 1-based position among the cameras plugged so far (in the
//                         order of plugging, unplugged ones included).
//   OSTREL_VCAM_STATE     file that keeps the cameras' registers and control values between runs:
//                         read when the cameras are plugged, written when the program exits.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "testbed.h"

namespace {

// Every camera plugged in this process, in plugging order. Made on first use (the constructor below
// may run before this file's other initialisers) and never destroyed, so the exit report can read it.
std::vector<vcam::VirtualCamera*>& plugged() {
    static auto* cameras = new std::vector<vcam::VirtualCamera*>;
    return *cameras;
}

void report(const std::string& message) { std::fprintf(stderr, "ostrel-vcam: %s\n", message.c_str()); }

vcam::VirtualCamera* cameraAt(const std::string& position) {
    try {
        std::size_t n = std::stoul(position);
        if (n >= 1 && n <= plugged().size()) return plugged()[n - 1];
    } catch (const std::exception&) {
    }
    report("no camera " + position);
    return nullptr;
}

void runCommand(const std::string& line) {
    std::istringstream words(line);
    std::string verb, argument;
    words >> verb >> argument;
    auto& testbed = vcam::Testbed::instance();
    try {
        if (verb == "plug") {
            plugged().push_back(&testbed.plug(line.substr(line.find("plug") + 4)));
        } else if (verb == "unplug") {
            if (auto* camera = cameraAt(argument)) testbed.unplug(*camera);
        } else if (verb == "replug") {
            if (auto* camera = cameraAt(argument)) plugged().push_back(&testbed.replug(*camera));
        } else if (verb == "uevent") {
            std::string action;
            words >> action;
            if (auto* camera = cameraAt(argument)) testbed.uevent(*camera, action.empty() ? "change" : action.c_str());
        } else if (!verb.empty()) {
            report("unknown command '" + verb + "'");
        }
    } catch (const std::exception& e) {
        report(e.what());
    }
}

void serveControl(std::string path) {
    // Opened for writing too, so the FIFO never reports end of file between two writers.
    int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        report("cannot open control FIFO " + path);
        return;
    }
    std::string pending;
    char chunk[256];
    for (;;) {
        ssize_t n = read(fd, chunk, sizeof chunk);
        if (n <= 0) break;
        pending.append(chunk, std::size_t(n));
        for (auto end = pending.find('\n'); end != std::string::npos; end = pending.find('\n')) {
            runCommand(pending.substr(0, end));
            pending.erase(0, end + 1);
        }
    }
    close(fd);
}

// The state file: a "camera N SPEC" line before the values of the N-th plugged camera. Values are
// taken back only by a camera at the same place with the same spec, so changing the camera line of
// ostrel-vcam starts that camera afresh.
std::string cameraHeader(std::size_t position, const std::string& spec) {
    return "camera " + std::to_string(position) + " " + spec;
}

std::string stateOf(const std::string& file, const std::string& header) {
    FILE* f = std::fopen(file.c_str(), "r");
    if (!f) return {};
    std::string text, line, found;
    bool inside = false;
    char chunk[512];
    while (std::fgets(chunk, sizeof chunk, f)) {
        line = chunk;
        if (!line.empty() && line.back() == '\n') line.pop_back();
        if (line.rfind("camera ", 0) == 0) {
            inside = line == header;
            continue;
        }
        if (inside) found += line + "\n";
    }
    std::fclose(f);
    return found;
}

__attribute__((destructor)) void saveState() {
    const char* file = std::getenv("OSTREL_VCAM_STATE");
    if (!file || !*file || plugged().empty()) return;
    std::string text;
    for (std::size_t i = 0; i < plugged().size(); ++i)
        text += cameraHeader(i + 1, plugged()[i]->spec()) + "\n" + plugged()[i]->stateText();
    // Written beside and renamed, so a program killed while writing leaves the previous state whole.
    const std::string temporary = std::string(file) + ".tmp";
    FILE* f = std::fopen(temporary.c_str(), "w");
    if (!f) {
        report("cannot write state file " + temporary);
        return;
    }
    const bool written = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    if (std::fclose(f) != 0 || !written || std::rename(temporary.c_str(), file) != 0) {
        report(std::string("cannot write state file ") + file);
        std::remove(temporary.c_str());
    }
}

__attribute__((constructor)) void attachCameras() {
    const char* specs = std::getenv("OSTREL_VCAM_CAMERAS");
    const char* trace = std::getenv("OSTREL_VCAM_TRACE");
    const char* control = std::getenv("OSTREL_VCAM_CONTROL");
    const char* state = std::getenv("OSTREL_VCAM_STATE");
    try {
        auto& testbed = vcam::Testbed::instance();
        if (trace && *trace) testbed.setTrace(trace);
        std::string list = specs ? specs : "";
        std::size_t start = 0;
        while (start <= list.size()) {
            std::size_t end = list.find(';', start);
            if (end == std::string::npos) end = list.size();
            std::string spec = list.substr(start, end - start);
            if (spec.find_first_not_of(' ') != std::string::npos) {
                auto& camera = testbed.plug(spec);
                plugged().push_back(&camera);
                if (state && *state) camera.applyState(stateOf(state, cameraHeader(plugged().size(), spec)));
            }
            start = end + 1;
        }
    } catch (const std::exception& e) {
        report(e.what());
        std::_Exit(125);
    }
    if (control && *control) std::thread(serveControl, std::string(control)).detach();
}

// OSTREL_VCAM_REPORT=1: at exit, tell how many whole frames each camera sent, so a measurement can set
// the frames a program received against them.
__attribute__((destructor)) void reportFramesSent() {
    const char* wanted = std::getenv("OSTREL_VCAM_REPORT");
    if (!wanted || !*wanted || std::string(wanted) == "0") return;
    for (std::size_t i = 0; i < plugged().size(); ++i)
        std::fprintf(stderr, "ostrel-vcam: camera %zu frames sent %llu\n", i + 1,
                     static_cast<unsigned long long>(plugged()[i]->framesSent()));
}

}  // namespace
