/*
 * Reads a camera's UVC video-streaming descriptors from the kernel's sysfs copy and uses them for
 * frame rates and GStreamer caps. ostrel_frame_descriptors finds the USB nodes whose vendor and
 * product ids match. It picks the nth of them in bus and device-number order and parses that
 * node's descriptors file into OstrelFrameDescriptor entries. The array feeds ostrel_frame_rate
 * and ostrel_frame_offered, and ostrel_camera_caps combines both with the library's own list of
 * sizes. The remaining helpers translate GStreamer format names and fourcc codes.
 */
#include "camera_formats.h"

#include <ostrel.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#define SYSFS_USB "/sys/bus/usb/devices"

typedef struct {
    gchar* path;
    guint bus, dev;
} UsbNode;

/* Parses the sysfs attribute as hexadecimal, and strtoul stops at the trailing newline; *value is
   left untouched when the file cannot be read. */
static gboolean read_hex(const gchar* dir, const gchar* name, guint* value) {
    gchar* path = g_build_filename(dir, name, NULL);
    gchar* text = NULL;
    gboolean ok = g_file_get_contents(path, &text, NULL, NULL);
    if (ok) *value = (guint)strtoul(text, NULL, 16);
    g_free(text);
    g_free(path);
    return ok;
}

static gboolean read_dec(const gchar* dir, const gchar* name, guint* value) {
    gchar* path = g_build_filename(dir, name, NULL);
    gchar* text = NULL;
    gboolean ok = g_file_get_contents(path, &text, NULL, NULL);
    if (ok) *value = (guint)strtoul(text, NULL, 10);
    g_free(text);
    g_free(path);
    return ok;
}

/* Orders nodes by bus number, then by device number; the last comparison gives -1, 0 or 1. */
static gint compare_nodes(gconstpointer a, gconstpointer b) {
    const UsbNode* x = a;
    const UsbNode* y = b;
    if (x->bus != y->bus) return x->bus < y->bus ? -1 : 1;
    return x->dev < y->dev ? -1 : x->dev > y->dev;
}

static guint16 le16(const guint8* p) { return (guint16)(p[0] | p[1] << 8); }
static guint32 le32(const guint8* p) { return (guint32)p[0] | (guint32)p[1] << 8 | (guint32)p[2] << 16 | (guint32)p[3] << 24; }

/* Video streaming class-specific descriptors (USB Video Class 1.1). */
enum {
    kCsInterface = 0x24,
    kFormatUncompressed = 0x04,
    kFrameUncompressed = 0x05,
    kFormatMjpeg = 0x06,
    kFrameMjpeg = 0x07,
    kFormatFrameBased = 0x10,
    kFrameFrameBased = 0x11,
};

static void parse_descriptors(const guint8* bytes, gsize length, GArray* out) {
    uint32_t fourcc = 0;
    gboolean in_format = FALSE;
    /* Steps through the chain by each descriptor's length byte; a length below 2 would never
       advance, and one past the buffer end would overread, so either stops parsing. */
    for (gsize at = 0; at + 2 <= length;) {
        const guint8 size = bytes[at];
        if (size < 2 || at + size > length) break;
        const guint8* d = bytes + at;
        at += size;
        if (d[1] == 0x04) {  /* an interface: formats belong to the streaming interface they follow */
            in_format = FALSE;
            continue;
        }
        if (d[1] != kCsInterface || size < 3) continue;
        switch (d[2]) {
            case kFormatUncompressed:
            case kFormatFrameBased:
                /* The GUID starts at offset 5, so 9 bytes are needed to read its first four. */
                if (size < 9) break;
                fourcc = le32(d + 5);  /* the GUID starts with the four-character code */
                in_format = TRUE;
                break;
            case kFormatMjpeg:
                fourcc = GST_MAKE_FOURCC('M', 'J', 'P', 'G');
                in_format = TRUE;
                break;
            case kFrameUncompressed:
            case kFrameMjpeg:
            case kFrameFrameBased: {
                /* Frame descriptors seen before any format in the current interface are dropped;
                   each frame takes the fourcc of the last format seen. */
                if (!in_format || size < 26) break;
                /* Both frame layouts carry bFrameIntervalType at 25 (21 for frame-based) and the
                 * interval list from 26 on. */
                const guint8 type = d[2] == kFrameFrameBased ? d[21] : d[25];
                /* Width is at offset 5 and height at offset 7; the interval stays 0 unless a
                   discrete list is present. */
                OstrelFrameDescriptor f = {fourcc, le16(d + 5), le16(d + 7), 0};
                /* A continuous range (type 0) lists no intervals: the library then streams at 30/s. */
                if (type > 0 && size >= 30) f.interval = le32(d + 26);
                g_array_append_val(out, f);
                break;
            }
            default: break;
        }
    }
}

GArray* ostrel_frame_descriptors(const char* id) {
    GArray* out = g_array_new(FALSE, FALSE, sizeof(OstrelFrameDescriptor));
    guint vid = 0, pid = 0, nth = 1;
    /* The id must start with vid_ and pid_ in hex; an optional #n picks the nth matching device,
       and without it the first is used. */
    if (!id || sscanf(id, "vid_%4x&pid_%4x", &vid, &pid) != 2) return out;
    const char* hash = strchr(id, '#');
    if (hash) nth = (guint)strtoul(hash + 1, NULL, 10);

    GDir* dir = g_dir_open(SYSFS_USB, 0, NULL);
    if (!dir) return out;
    GArray* nodes = g_array_new(FALSE, FALSE, sizeof(UsbNode));
    for (const gchar* name; (name = g_dir_read_name(dir));) {
        gchar* path = g_build_filename(SYSFS_USB, name, NULL);
        guint v = 0, p = 0;
        UsbNode node = {path, 0, 0};
        if (read_hex(path, "idVendor", &v) && read_hex(path, "idProduct", &p) && v == vid && p == pid) {
            /* A missing busnum or devnum leaves 0, which sorts that node first. */
            read_dec(path, "busnum", &node.bus);
            read_dec(path, "devnum", &node.dev);
            g_array_append_val(nodes, node);
        } else {
            g_free(path);
        }
    }
    g_dir_close(dir);
    /* Twins are numbered in USB order, which for the devices of one bus is the order of plugging. */
    g_array_sort(nodes, compare_nodes);
    /* nth counts from 1, so #0 or a number past the matching devices leaves the array empty. */
    if (nth >= 1 && nth <= nodes->len) {
        gchar* path = g_build_filename(g_array_index(nodes, UsbNode, nth - 1).path, "descriptors", NULL);
        gchar* bytes = NULL;
        gsize length = 0;
        if (g_file_get_contents(path, &bytes, &length, NULL)) parse_descriptors((const guint8*)bytes, length, out);
        g_free(bytes);
        g_free(path);
    }
    for (guint i = 0; i < nodes->len; ++i) g_free(g_array_index(nodes, UsbNode, i).path);
    g_array_free(nodes, TRUE);
    return out;
}

static const OstrelFrameDescriptor* find_frame(const GArray* descriptors, uint32_t fourcc, gint width, gint height) {
    if (!descriptors) return NULL;
    for (guint i = 0; i < descriptors->len; ++i) {
        const OstrelFrameDescriptor* f = &g_array_index(descriptors, OstrelFrameDescriptor, i);
        /* A fourcc of 0 matches any format, so the first descriptor with that size wins. */
        if ((fourcc == 0 || f->fourcc == fourcc) && f->width == width && f->height == height) return f;
    }
    return NULL;
}

void ostrel_frame_rate(const GArray* descriptors, uint32_t fourcc, gint width, gint height, gint* num, gint* den) {
    const OstrelFrameDescriptor* f = find_frame(descriptors, fourcc, width, height);
    *num = 30;
    *den = 1;
    if (!f || f->interval == 0) return;
    /* Cameras list nominal rates in whole 100 ns steps (333333 for 30/s): keep the nominal rate
     * when it is within a thousandth. */
    const guint64 rounded = (10000000u + f->interval / 2) / f->interval;
    /* For 333333: rounded = (10000000 + 166666) / 333333 = 30, and 30 * 333333 = 9999990 is only
       10 away, within 10000, so the result is 30/1. */
    if (rounded > 0 && (rounded * f->interval > 10000000u ? rounded * f->interval - 10000000u
                                                           : 10000000u - rounded * f->interval) <= 10000u) {
        *num = (gint)rounded;
        return;
    }
    /* Otherwise the exact fraction 10000000/interval is reduced by Euclid's gcd; for 3000000,
       rounding to 3 misses by 1000000, and gcd 1000000 gives 10/3. */
    guint64 a = 10000000u, b = f->interval;
    while (b) {
        const guint64 t = a % b;
        a = b;
        b = t;
    }
    *num = (gint)(10000000u / a);
    *den = (gint)(f->interval / a);
}

gboolean ostrel_frame_offered(const GArray* descriptors, uint32_t fourcc, gint width, gint height) {
    /* Unknown or empty descriptors accept every size, so the library's size list passes
       unfiltered. */
    if (!descriptors || descriptors->len == 0) return TRUE;
    return find_frame(descriptors, fourcc, width, height) != NULL;
}

GstCaps* ostrel_camera_caps(void* handle, uint32_t fourcc, const GArray* descriptors) {
    GstCaps* caps = gst_caps_new_empty();
    int32_t count = 0;
    /* A failed resolution count leaves the caps empty; the width and height of entry i are read at
       OSTREL_WIDTH + i and OSTREL_HEIGHT + i. */
    if (OSTREL_FAILED(Ostrel_range(handle, OSTREL_RES, NULL, &count, NULL))) return caps;
    for (int32_t i = 0; i < count; ++i) {
        int32_t width = 0, height = 0;
        if (OSTREL_FAILED(Ostrel_get(handle, OSTREL_WIDTH + (uint32_t)i, &width)) ||
            OSTREL_FAILED(Ostrel_get(handle, OSTREL_HEIGHT + (uint32_t)i, &height)))
            continue;
        if (!ostrel_frame_offered(descriptors, fourcc, width, height)) continue;
        gint num, den;
        ostrel_frame_rate(descriptors, fourcc, width, height, &num, &den);
        /* Each structure offers all six layouts of OSTREL_GST_FORMATS, then fixes size, rate and
           square pixels for this entry. */
        GstStructure* s = gst_structure_from_string("video/x-raw, format=(string)" OSTREL_GST_FORMATS, NULL);
        gst_structure_set(s, "width", G_TYPE_INT, width, "height", G_TYPE_INT, height, "framerate", GST_TYPE_FRACTION,
                          num, den, "pixel-aspect-ratio", GST_TYPE_FRACTION, 1, 1, NULL);
        gst_caps_append_structure(caps, s);
    }
    return caps;
}

gint ostrel_pixel_format_of(const char* format) {
    /* Row i holds the names for library pixel format i, so the x and A variants of a four-byte
       layout give the same index ("RGBA" and "RGBx" both return 3); three-byte rows have no second
       name. */
    static const char* const names[][2] = {{"BGR", NULL}, {"BGRx", "BGRA"}, {"RGB", NULL}, {"RGBx", "RGBA"}};
    if (!format) return -1;
    for (gint i = 0; i < 4; ++i)
        for (gint j = 0; j < 2; ++j)
            if (names[i][j] && strcmp(names[i][j], format) == 0) return i;
    return -1;
}

void ostrel_fourcc_text(uint32_t fourcc, char text[5]) {
    for (int i = 0; i < 4; ++i) {
        /* Byte i holds character i, lowest byte first; unprintable bytes show as '.'. */
        const char c = (char)(fourcc >> (8 * i));
        text[i] = g_ascii_isprint(c) ? c : '.';
    }
    text[4] = 0;
}

gboolean ostrel_fourcc_delivered(uint32_t fourcc) {
    return fourcc == GST_MAKE_FOURCC('M', 'J', 'P', 'G') || fourcc == GST_MAKE_FOURCC('H', '2', '6', '4') ||
           fourcc == GST_MAKE_FOURCC('H', '2', '6', '5') || fourcc == GST_MAKE_FOURCC('N', 'V', '1', '2');
}
