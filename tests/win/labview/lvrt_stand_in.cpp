// Stand-in for a LabVIEW run time: PostLVUserEvent reports on stdout what it received and on which
// thread, and answers with a value derived from both so the test can see it come back.
#include <windows.h>

#include <cstdint>
#include <cstdio>

#include "post_event_report.h"

extern "C" __declspec(dllexport) std::int32_t PostLVUserEvent(std::uint32_t event, void* data) {
    return reportPostedEvent("runtime", event, data);
}
