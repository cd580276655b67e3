// libx265 keeps a few blocks per opened encoder; the virtual camera encodes H.265 clips on a cache miss.
extern "C" const char* __lsan_default_suppressions() { return "leak:libx265.so\n"; }
