/*
 * camera_formats.h - what GStreamer needs to know about a camera beyond the library's size and codec
 * lists: the frame rate the library streams each (format, size) at, and the caps that follow.
 */
#ifndef OSTREL_GST_CAMERA_FORMATS_H
#define OSTREL_GST_CAMERA_FORMATS_H

#include <gst/gst.h>
#include <stdint.h>

G_BEGIN_DECLS

/* The pixel layouts the library writes, in GStreamer's names; the index is the library's pixel format. */
#define OSTREL_GST_FORMATS "{ BGR, BGRx, BGRA, RGB, RGBx, RGBA }"

/* One frame descriptor of the camera: the library streams it at its first listed interval. */
typedef struct {
    uint32_t fourcc;   /* first character in the lowest byte */
    gint width, height;
    uint32_t interval; /* first listed frame interval in 100 ns units; 0 when the descriptor lists none */
} OstrelFrameDescriptor;

/* Reads the frame descriptors of the camera with this id ("vid_xxxx&pid_xxxx[#n]") from the kernel's
 * copy of its USB descriptors. Empty when the camera is not found or the descriptors cannot be read. */
GArray* ostrel_frame_descriptors(const char* id);

/* The frame rate the library streams (fourcc, width, height) at: 10,000,000 / first interval, or 30
 * when the descriptors do not say. fourcc 0 matches the first format with that size. Nominal rates
 * such as 333333 come out as 30/1. */
void ostrel_frame_rate(const GArray* descriptors, uint32_t fourcc, gint width, gint height, gint* num, gint* den);

/* Is (fourcc, width, height) among the descriptors? TRUE when the descriptors are unknown. */
gboolean ostrel_frame_offered(const GArray* descriptors, uint32_t fourcc, gint width, gint height);

/* The caps of an open camera streaming fourcc (0: its only format), one structure per size in the
 * camera's order, so fixation picks the size the library would stream by default. */
GstCaps* ostrel_camera_caps(void* handle, uint32_t fourcc, const GArray* descriptors);

/* Library pixel format (0..3) of a GStreamer format name, -1 for others. */
gint ostrel_pixel_format_of(const char* format);

/* "MJPG" from its code; text must hold 5 bytes. */
void ostrel_fourcc_text(uint32_t fourcc, char text[5]);

/* Is this a format the library decodes into frames (MJPG, H264, H265, NV12)? */
gboolean ostrel_fourcc_delivered(uint32_t fourcc);

G_END_DECLS

#endif
