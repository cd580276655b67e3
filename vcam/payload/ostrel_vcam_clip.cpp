// ostrel-vcam-clip: writes the virtual camera's payloads of the first frames to DIR/000.bin,
// DIR/001.bin, ... so programs without the virtual camera (decoder tests on other platforms) get
// real payloads made by this machine's FFmpeg.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <string>

#include "payload_source.h"

namespace {

// Printed after the message of any std::invalid_argument that reaches main, which then exits with
// status 2.
constexpr const char* kUsage =
    "usage: ostrel-vcam-clip --format MJPG|H264|H265|NV12|YUY2 --size WxH [--frames N] [--fps N]\n"
    "                        [--damage N] [--midgop] [--short-nv12] --out DIR\n";

// Omitted options keep these defaults: one frame at 30 frames per second, with PayloadOptions as
// default-constructed.
struct Arguments {
    std::string format;
    int width = 0;
    int height = 0;
    int frames = 1;
    int fps = 30;
    vcam::PayloadOptions options;
    std::filesystem::path out;
};

// Whole-string conversion: "12abc" uses 2 of 5 characters and is rejected; text with no digits
// makes stoi throw std::invalid_argument, while a value beyond int throws std::out_of_range, which
// main reports with status 1 and no usage text.
int toInt(const std::string& text) {
    std::size_t used = 0;
    const int value = std::stoi(text, &used);
    if (used != text.size()) {
        throw std::invalid_argument("not a number: " + text);
    }
    return value;
}

Arguments parse(int argc, char** argv) {
    Arguments arguments;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        // Consumes the next argument by advancing i, so the outer loop resumes after the option's
        // value.
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) {
                throw std::invalid_argument(option + " needs a value");
            }
            return argv[++i];
        };
        if (option == "--format") {
            arguments.format = value();
        } else if (option == "--size") {
            const std::string size = value();
            // "640x480" splits at the first x into 640 and 480; "640x" leaves an empty height,
            // which toInt rejects.
            const std::size_t x = size.find('x');
            if (x == std::string::npos) {
                throw std::invalid_argument("size must be WxH: " + size);
            }
            arguments.width = toInt(size.substr(0, x));
            arguments.height = toInt(size.substr(x + 1));
        } else if (option == "--frames") {
            arguments.frames = toInt(value());
        } else if (option == "--fps") {
            arguments.fps = toInt(value());
        } else if (option == "--damage") {
            arguments.options.damageEvery = toInt(value());
        } else if (option == "--midgop") {
            arguments.options.midGop = true;
        } else if (option == "--short-nv12") {
            arguments.options.shortNv12 = true;
        } else if (option == "--out") {
            arguments.out = value();
        } else {
            throw std::invalid_argument("unknown option " + option);
        }
    }
    // Only the length of the format is checked here; an unknown four-character code passes and is
    // rejected by PayloadSource's constructor, also as std::invalid_argument.
    if (arguments.format.size() != 4 || arguments.width <= 0 || arguments.out.empty() || arguments.frames < 1) {
        throw std::invalid_argument("--format, --size and --out are required");
    }
    return arguments;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        const Arguments arguments = parse(argc, argv);
        const std::string& f = arguments.format;
        // Packs the characters low byte first, the same layout as makeFourcc, so "H264" yields the
        // code formatFromFourcc looks up.
        const uint32_t fourcc = static_cast<uint32_t>(static_cast<uint8_t>(f[0])) |
                                static_cast<uint32_t>(static_cast<uint8_t>(f[1])) << 8 |
                                static_cast<uint32_t>(static_cast<uint8_t>(f[2])) << 16 |
                                static_cast<uint32_t>(static_cast<uint8_t>(f[3])) << 24;
        const vcam::PayloadSource source(fourcc, arguments.width, arguments.height, arguments.fps,
                                         arguments.options);
        std::filesystem::create_directories(arguments.out);
        // Names are zero-padded to at least three digits, or to the width of the last frame
        // number: 1500 frames give 0000.bin to 1499.bin.
        const int digits = std::max(3, static_cast<int>(std::to_string(arguments.frames - 1).size()));
        for (int n = 0; n < arguments.frames; ++n) {
            std::string name = std::to_string(n);
            name = std::string(static_cast<std::size_t>(digits) - std::min<std::size_t>(name.size(), digits), '0') +
                   name + ".bin";
            // The span refers to storage inside source, which stays alive for the whole loop.
            const auto payload = source.frame(static_cast<uint64_t>(n));
            std::ofstream out(arguments.out / name, std::ios::binary | std::ios::trunc);
            out.write(reinterpret_cast<const char*>(payload.data()), static_cast<std::streamsize>(payload.size()));
            // Also true when the file could not be opened, since write on a failed stream does
            // nothing.
            if (!out) {
                throw std::runtime_error("cannot write " + (arguments.out / name).string());
            }
        }
        return 0;
    } catch (const std::invalid_argument& error) {
        std::fprintf(stderr, "ostrel-vcam-clip: %s\n%s", error.what(), kUsage);
        return 2;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "ostrel-vcam-clip: %s\n", error.what());
        return 1;
    }
}
