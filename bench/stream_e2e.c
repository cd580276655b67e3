/* Streams from the first camera in callback mode for a while and reports what arrived; meant to run
 * under ostrel-vcam, so that the camera is the virtual one.
 *
 * usage: stream_e2e [SECONDS] [WIDTH HEIGHT [FOURCC]]   (default 10 s, 1920 1080 MJPG)
 * Prints one line of key=value pairs. Process CPU time includes whatever else runs in the process (under
 * ostrel-vcam: the emulated camera and USB); the frame-delivery thread's own time, read in the callback,
 * is the library's decoding and conversion. */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "ostrel.h"

static double seconds(clockid_t clock) {
    struct timespec t;
    clock_gettime(clock, &t);
    return (double)t.tv_sec + (double)t.tv_nsec * 1e-9;
}

/* Written only by the callback, which the library never runs concurrently; read after Ostrel_stop. */
static uint32_t delivered;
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
    while (seconds(CLOCK_MONOTONIC) - wallStart < duration) nanosleep(&step, NULL);
    Ostrel_stop(h);
    const double wall = seconds(CLOCK_MONOTONIC) - wallStart, cpu = seconds(CLOCK_PROCESS_CPUTIME_ID) - cpuStart;
    const uint32_t frames = delivered;
    /* Between the first and the last callback: the stream's set-up and first decode stay out. */
    const double deliveryMs = frames > 1 ? (deliveryCpuLast - deliveryCpuFirst) * 1e3 / (frames - 1) : 0.0;

    printf("size=%dx%d format=%s seconds=%.2f delivered=%u process_cpu_ms_per_frame=%.3f "
           "delivery_thread_cpu_ms_per_frame=%.3f\n",
           width, height, code, wall, frames, frames ? cpu * 1e3 / frames : 0.0, deliveryMs);
    free(frame);
    Ostrel_close(h);
    return 0;
}
