// The module's two entries: DllMain, which makes and ends the process-wide data source, and DS_Entry,
// through which the data source manager hands every TWAIN call.
#include <windows.h>

#include "common/trace.h"
#include "twain/twain_types.h"
#include "twain/win_platform.h"

using namespace ostrel::twain;

extern "C" __declspec(dllexport) TW_UINT16 DS_Entry(TW_IDENTITY* origin, TW_UINT32 group, TW_UINT16 dataType,
                                                    TW_UINT16 message, TW_MEMREF data) noexcept {
    try {
        CDataSource* source = DataSource();
        if (!source) return TWRC_FAILURE;
        const TW_UINT16 result = source->Entry(origin, group, dataType, message, data);
        if (message != MSG_PROCESSEVENT)
            trace_printf("DS_Entry dg %u dat 0x%04x msg 0x%04x rc %u cc %u state %d", group, dataType, message, result,
                         source->conditionCode(), static_cast<int>(source->state()));
        return result;
    } catch (...) {
        return TWRC_FAILURE;
    }
}

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
    try {
        if (reason == DLL_PROCESS_ATTACH) AttachSource(instance);
        // The module is pinned, so a detach means the process is ending: its other threads (the capture
        // graph's among them) are gone already, and stopping a graph then could wait for ever. Only an
        // unload while the process goes on would tear the source down.
        if (reason == DLL_PROCESS_DETACH) reserved ? AbandonSource() : DetachSource();
    } catch (...) {
        return reason == DLL_PROCESS_ATTACH ? FALSE : TRUE;
    }
    return TRUE;
}
