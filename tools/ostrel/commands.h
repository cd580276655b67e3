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
int runCommand(const Options& options);

// SIGINT and SIGTERM end stream, record and watch cleanly; a second one ends the tool at once.
void installStopSignals();

}  // namespace cli
