// A stand-in deliverable: switches the trace on from DllMain exactly as ostrel.ds and ostrel.ax do, so
// tests can copy it under their names beside trace files and see where it writes.
#include <windows.h>

#include "common/trace.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) ostrel::win::traceSwitchOn("9.99999.20260101, 01:02:03");
    return TRUE;
}

extern "C" __declspec(dllexport) void ProbeTrace(const char* message) {
    trace_printf("%s", message);
}
