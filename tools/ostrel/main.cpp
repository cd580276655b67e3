// ostrel: list, inspect, control, snap, stream and record the cameras of the Ostrel family.
#include <ostrel.h>

#include <cstdio>
#include <exception>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/log.h>
}

#include "cli.h"
#include "commands.h"

int main(int argc, char** argv) {
    using namespace cli;
    const std::vector<std::string> args(argv + 1, argv + argc);
    try {
        const Options options = parseArguments(args);
        if (options.version) {
            std::printf("ostrel %s\n", Ostrel_version());
            return 0;
        }
        if (options.help) {
            std::fputs(usageText(options.command).c_str(), stdout);
            return 0;
        }
        // FFmpeg's notes (also those of the library's decoders, which share its log) would break
        // the status line; its errors still come through.
        av_log_set_level(AV_LOG_ERROR);
        return runCommand(options);
    } catch (const UsageError& e) {
        const std::string command = e.command() == Command::none ? "" : std::string(" ") + commandName(e.command());
        std::fprintf(stderr, "ostrel%s: %s\nRun `ostrel%s --help` for usage.\n", command.c_str(), e.what(),
                     command.c_str());
        return 2;
    } catch (const Failure& e) {
        std::fprintf(stderr, "ostrel: %s\n", e.what());
        return 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "ostrel: %s\n", e.what());
        return 1;
    }
}
