// The virtual camera's request trace on Windows: the same lines as the Linux `--trace`
// ("12.345 SET_CUR camera roll_absolute 16", "[N] " after the time for camera 2 and later), appended to
// the file named by OSTREL_VCAM_TRACE or, without it, by the registry (plug.h setTraceFile). Times are
// milliseconds since the filter DLL was loaded into the process.
#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

#include "camera.h"

namespace vcam::dshow {

double traceClockMs();

class RequestTrace {
public:
    // The destination chosen now (environment, then registry); none when neither names a file.
    static std::shared_ptr<RequestTrace> open();
    explicit RequestTrace(const std::filesystem::path& file);
    ~RequestTrace();
    RequestTrace(const RequestTrace&) = delete;
    RequestTrace& operator=(const RequestTrace&) = delete;

    void write(unsigned camera, const ControlRequest& request);

private:
    std::mutex lock_;  // guards file_; filters on several threads share one trace
    std::FILE* file_ = nullptr;
};

}  // namespace vcam::dshow
