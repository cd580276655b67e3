/* Streams from the first camera in callback mode for a while and reports what arrived; meant to run
 * under ostrel-vcam, so that the camera is the virtual one.
 *
 * usage: stream_e2e [SECONDS] [WIDTH HEIGHT [FOURCC]]   (default 10 s, 1920 1080 MJPG)
 * Prints one line of key=value pairs. Process CPU time includes whatever else runs in the process (under
 * ostrel-vcam: the emulated camera and USB); the frame-delivery thread's own time, read in the callback,
 * is the library's decoding and conversion.
 *
 * Heap allocations are counted per thread by this program's own malloc family, which interposes the C
 * library's for the whole process (libostrel, libuvc and FFmpeg included); the library names its two
 * threads of the frame path, so their counts per frame in steady state can be told apart from the
 * emulated camera's. */
#define _GNU_SOURCE
#include <dirent.h>
#include <errno.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include "ostrel.h"

void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void __libc_free(void*);
void* __libc_memalign(size_t, size_t);

#define MAX_THREADS 256
/* Counts stay in this table after a thread ends; a thread's slot is claimed at its first allocation. */
static struct {
    long tid;
    uint64_t count;
} threadAllocs[MAX_THREADS];
static int threadsSeen;
static __thread int threadSlot = -1;

static void countAllocation(void) {
    if (threadSlot < 0) {
        int slot = __atomic_fetch_add(&threadsSeen, 1, __ATOMIC_RELAXED);
        if (slot >= MAX_THREADS) slot = MAX_THREADS - 1; /* shared overflow slot: named by nobody */
        threadSlot = slot;
        __atomic_store_n(&threadAllocs[slot].tid, syscall(SYS_gettid), __ATOMIC_RELAXED);
    }
    __atomic_fetch_add(&threadAllocs[threadSlot].count, 1, __ATOMIC_RELAXED);
}

void* malloc(size_t size) {
    countAllocation();
    return __libc_malloc(size);
}
void* calloc(size_t count, size_t size) {
    countAllocation();
    return __libc_calloc(count, size);
}
void* realloc(void* p, size_t size) {
    countAllocation();
    return __libc_realloc(p, size);
}
void free(void* p) { __libc_free(p); }
void* memalign(size_t alignment, size_t size) {
    countAllocation();
    return __libc_memalign(alignment, size);
}
void* aligned_alloc(size_t alignment, size_t size) {
    countAllocation();
    return __libc_memalign(alignment, size);
}
void* valloc(size_t size) {
    countAllocation();
    return __libc_memalign(4096, size);
}
int posix_memalign(void** out, size_t alignment, size_t size) {
    if (alignment < sizeof(void*) || (alignment & (alignment - 1)) != 0) return EINVAL;
    countAllocation();
    void* p = __libc_memalign(alignment, size);
    if (!p) return ENOMEM;
    *out = p;
    return 0;
}

/* Allocations so far of the live thread called name: 0 when it never allocated, -1 when there is no
 * such thread. */
static int64_t allocationsOf(const char* name) {
    long tid = -1;
    DIR* tasks = opendir("/proc/self/task");
    if (!tasks) return -1;
    for (struct dirent* e; tid < 0 && (e = readdir(tasks)) != NULL;) {
        if (e->d_name[0] == '.') continue;
        char path[300], comm[32] = "";
        snprintf(path, sizeof path, "/proc/self/task/%s/comm", e->d_name);
        FILE* f = fopen(path, "r");
        if (!f) continue;
        if (fgets(comm, sizeof comm, f)) {
            comm[strcspn(comm, "\n")] = 0;
            if (strcmp(comm, name) == 0) tid = atol(e->d_name);
        }
        fclose(f);
    }
    closedir(tasks);
    if (tid < 0) return -1;
    const int seen = __atomic_load_n(&threadsSeen, __ATOMIC_RELAXED);
    for (int i = 0; i < seen && i < MAX_THREADS; ++i)
        if (__atomic_load_n(&threadAllocs[i].tid, __ATOMIC_RELAXED) == tid)
            return (int64_t)__atomic_load_n(&threadAllocs[i].count, __ATOMIC_RELAXED);
    return 0;
}

static double seconds(clockid_t clock) {
    struct timespec t;
    clock_gettime(clock, &t);
    return (double)t.tv_sec + (double)t.tv_nsec * 1e-9;
}

/* Written only by the callback, which the library never runs concurrently; read while streaming and
 * after Ostrel_stop. */
static volatile uint32_t delivered;
static double deliveryCpuFirst, deliveryCpuLast;

static void onEvent(uint32_t event, void* ctx) {
    (void)ctx;
    if (event != OSTREL_EVENT_IMAGE) return;
    deliveryCpuLast = seconds(CLOCK_THREAD_CPUTIME_ID);
    if (delivered++ == 0) deliveryCpuFirst = deliveryCpuLast;
}

static int32_t findIndex(void* h, uint32_t base, int32_t wanted, int32_t wanted2, uint32_t base2) {
    for (int32_t i = 0; i < 64; ++i) {
        int32_t a = 0, b = 0;
        if (OSTREL_FAILED(Ostrel_get(h, base + (uint32_t)i, &a))) break;
        if (base2 && OSTREL_FAILED(Ostrel_get(h, base2 + (uint32_t)i, &b))) break;
        if (a == wanted && (!base2 || b == wanted2)) return i;
    }
    return -1;
}

int main(int argc, char** argv) {
    const double duration = argc > 1 ? atof(argv[1]) : 10.0;
    const int32_t width = argc > 3 ? atoi(argv[2]) : 1920, height = argc > 3 ? atoi(argv[3]) : 1080;
    const char* code = argc > 4 ? argv[4] : "MJPG";
    const int32_t fourcc = (int32_t)((uint32_t)(unsigned char)code[0] | (uint32_t)(unsigned char)code[1] << 8 |
                                     (uint32_t)(unsigned char)code[2] << 16 | (uint32_t)(unsigned char)code[3] << 24);

    void* h = Ostrel_open(NULL);
    if (!h) {
        fprintf(stderr, "stream_e2e: no camera\n");
        return 1;
    }
    const int32_t res = findIndex(h, OSTREL_WIDTH, width, height, OSTREL_HEIGHT);
    const int32_t codec = findIndex(h, OSTREL_FOURCC, fourcc, 0, 0);
    if (res < 0 || codec < 0 || OSTREL_FAILED(Ostrel_put(h, OSTREL_RES, res)) ||
        OSTREL_FAILED(Ostrel_put(h, OSTREL_CODEC, codec))) {
        fprintf(stderr, "stream_e2e: the camera offers no %dx%d %s\n", width, height, code);
        Ostrel_close(h);
        return 1;
    }
    const size_t stride = (((size_t)width * 24 + 31) / 32) * 4;
    uint8_t* frame = malloc(stride * (size_t)height);
    if (!frame) return 1;

    const double cpuStart = seconds(CLOCK_PROCESS_CPUTIME_ID), wallStart = seconds(CLOCK_MONOTONIC);
    const OstrelResult started = Ostrel_start(h, frame, onEvent, NULL);
    if (OSTREL_FAILED(started)) {
        fprintf(stderr, "stream_e2e: start failed, %08x\n", (unsigned)started);
        free(frame);
        Ostrel_close(h);
        return 1;
    }
    const struct timespec step = {0, 10 * 1000 * 1000};
    /* Steady state: from a second in (the stream set up, its buffers made) to just before stop. */
    const double warmUp = duration > 2 ? 1.0 : duration / 2;
    while (seconds(CLOCK_MONOTONIC) - wallStart < warmUp) nanosleep(&step, NULL);
    const uint32_t framesBefore = delivered;
    const int64_t payloadBefore = allocationsOf("ostrel-payload"), pictureBefore = allocationsOf("ostrel-picture");
    while (seconds(CLOCK_MONOTONIC) - wallStart < duration) nanosleep(&step, NULL);
    const uint32_t steadyFrames = delivered - framesBefore;
    const int64_t payloadAfter = allocationsOf("ostrel-payload"), pictureAfter = allocationsOf("ostrel-picture");
    Ostrel_stop(h);
    const double wall = seconds(CLOCK_MONOTONIC) - wallStart, cpu = seconds(CLOCK_PROCESS_CPUTIME_ID) - cpuStart;
    const uint32_t frames = delivered;
    /* Between the first and the last callback: the stream's set-up and first decode stay out. */
    const double deliveryMs = frames > 1 ? (deliveryCpuLast - deliveryCpuFirst) * 1e3 / (frames - 1) : 0.0;

    int32_t lost = 0, skipped = 0;
    Ostrel_get(h, OSTREL_LOST, &lost);
    Ostrel_get(h, OSTREL_SKIPPED, &skipped);
    char payloadAllocs[32] = "n/a", pictureAllocs[32] = "n/a";
    if (steadyFrames && payloadBefore >= 0 && payloadAfter >= 0)
        snprintf(payloadAllocs, sizeof payloadAllocs, "%.3f", (double)(payloadAfter - payloadBefore) / steadyFrames);
    if (steadyFrames && pictureBefore >= 0 && pictureAfter >= 0)
        snprintf(pictureAllocs, sizeof pictureAllocs, "%.3f", (double)(pictureAfter - pictureBefore) / steadyFrames);

    printf("size=%dx%d format=%s seconds=%.2f delivered=%u process_cpu_ms_per_frame=%.3f "
           "delivery_thread_cpu_ms_per_frame=%.3f lost=%d skipped=%d payload_thread_allocs_per_frame=%s "
           "picture_thread_allocs_per_frame=%s\n",
           width, height, code, wall, frames, frames ? cpu * 1e3 / frames : 0.0, deliveryMs, lost, skipped,
           payloadAllocs, pictureAllocs);
    free(frame);
    Ostrel_close(h);
    return 0;
}
