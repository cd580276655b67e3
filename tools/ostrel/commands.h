// The commands of the `ostrel` tool over the library's C interface.
#pragma once

#include <stdexcept>
#include <string>

#include "cli.h"

namespace cli {

// A failure of the camera, the library or a file: the tool prints it and exits with 1.
class Failure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Runs the parsed command; returns the exit status. Throws Failure or UsageError.
// During snap, stream, record and watch, SIGINT and SIGTERM end the command cleanly (a recording is
// finished, a summary printed); a second signal ends the tool at once.
int runCommand(const Options& options);

}  // namespace cli
