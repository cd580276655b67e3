// libx265 keeps a few blocks per opened encoder; the H.265 reference tests encode their own streams,
// and the virtual camera's payloads encode clips on a cache miss.
extern "C" const char* __lsan_default_suppressions() { return "leak:libx265.so\n"; }
