// mui_host.exe: loads mui_probe.dll from its own folder and runs it with this program's arguments. The
// program itself carries no translation table, so the probe finds its tables only in its own module.
#include <windows.h>

#include <cstdio>

int wmain(int argc, wchar_t** argv) {
    HMODULE probe = LoadLibraryW(L"mui_probe.dll");
    if (!probe) {
        std::fprintf(stderr, "mui_host: cannot load mui_probe.dll (%lu)\n", GetLastError());
        return 90;
    }
    using Probe = int (*)(int, wchar_t**);
    const auto run = reinterpret_cast<Probe>(reinterpret_cast<void*>(GetProcAddress(probe, "muiProbe")));
    return run ? run(argc - 1, argv + 1) : 91;
}
