// trace_host DLL: loads a trace probe copy and logs one line through it; copied under other names to
// see how the program's name reaches the "exe:" line.
#include <windows.h>

int wmain(int argc, wchar_t** argv) {
    if (argc < 2) return 2;
    HMODULE probe = LoadLibraryW(argv[1]);
    if (!probe) return 3;
    using ProbeTrace = void (*)(const char*);
    const auto trace = reinterpret_cast<ProbeTrace>(reinterpret_cast<void*>(GetProcAddress(probe, "ProbeTrace")));
    if (!trace) return 4;
    trace("hello from the host");
    return 0;
}
