/* Loads a copy of the library from a path, as an application would, and makes a few calls. */
#include <dlfcn.h>
#include <stdint.h>
#include <stdio.h>

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    void* lib = dlopen(argv[1], RTLD_NOW);
    if (!lib) {
        fprintf(stderr, "%s\n", dlerror());
        return 1;
    }
    int32_t (*put)(void*, uint32_t, int32_t) = (int32_t(*)(void*, uint32_t, int32_t))dlsym(lib, "Ostrel_put");
    const char* (*version)(void) = (const char* (*)(void))dlsym(lib, "Ostrel_version");
    if (!put || !version) return 1;
    printf("%s\n", version());
    return put(0, 17, 5) == (int32_t)0x80070057 ? 0 : 1;
}
