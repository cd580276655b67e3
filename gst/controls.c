/*
 * Maps control names used by the GStreamer element to the library's control identifiers. It holds
 * a fixed table of 24 controls, each with a property name, a header name, an identifier and a
 * description. A lookup checks a name against that table and also accepts raw numeric ids.
 */
#include "controls.h"

#include <ostrel.h>
#include <stdlib.h>
#include <string.h>

/* The array bound is OSTREL_CONTROL_COUNT, so adding a row needs that count raised to match. */
const OstrelControl ostrel_controls[OSTREL_CONTROL_COUNT] = {
    {"brightness", "BRIGHTNESS", OSTREL_BRIGHTNESS, "Brightness"},
    {"contrast", "CONTRAST", OSTREL_CONTRAST, "Contrast"},
    {"saturation", "SATURATION", OSTREL_SATURATION, "Saturation"},
    {"hue", "HUE", OSTREL_HUE, "Hue"},
    {"gamma", "GAMMA", OSTREL_GAMMA, "Gamma"},
    {"sharpness", "SHARPNESS", OSTREL_SHARPNESS, "Sharpening strength"},
    {"denoise", "DENOISE", OSTREL_DENOISE, "Noise reduction strength"},
    {"exposure-time", "EXPOTIME", OSTREL_EXPOTIME, "Exposure time in milliseconds"},
    {"auto-exposure", "AEXPO", OSTREL_AEXPO, "Automatic exposure: 0 off, 1 on"},
    {"exposure-target", "AETARGET", OSTREL_AETARGET, "Target brightness of the automatic exposure"},
    {"gain", "GAIN", OSTREL_GAIN, "Analogue gain"},
    {"white-balance-mode", "WBMODE", OSTREL_WBMODE, "White balance: 0 manual, 1 global auto, 2 region"},
    {"white-balance-red", "WBGAIN_RED", OSTREL_WBGAIN_RED, "Red gain of the manual white balance"},
    {"white-balance-green", "WBGAIN_GREEN", OSTREL_WBGAIN_GREEN, "Green gain of the manual white balance"},
    {"white-balance-blue", "WBGAIN_BLUE", OSTREL_WBGAIN_BLUE, "Blue gain of the manual white balance"},
    {"hflip", "HFLIP", OSTREL_HFLIP, "Mirror the picture horizontally: 0 or 1"},
    {"vflip", "VFLIP", OSTREL_VFLIP, "Mirror the picture vertically: 0 or 1"},
    {"negative", "NEGATIVE", OSTREL_NEGATIVE, "Invert the colours of the frames: 0 or 1"},
    {"monochrome", "CHROME", OSTREL_CHROME, "0 colour, 1 monochrome"},
    {"anti-flicker", "FLICKER", OSTREL_FLICKER, "Anti-flicker: 0 mains 60 Hz, 1 mains 50 Hz, 2 direct current"},
    {"focus-mode", "FOCUS_MODE", OSTREL_FOCUS_MODE, "Focus: 0 manual, 1 auto, 2 once, 3 reset (focus module only)"},
    {"focus-position", "FOCUS_POS", OSTREL_FOCUS_POS, "Focus position (focus module only)"},
    {"zoom", "ZOOM", OSTREL_ZOOM, "Zoom (zoom module only)"},
    {"bitrate", "BITRATE", OSTREL_BITRATE, "Bit rate of compressed streams in Mbit/s"},
};

gboolean ostrel_control_lookup(const char* name, uint32_t* id) {
    if (!name) return FALSE;
    /* The OSTREL_ prefix is stripped in any case: "ostrel_gain" then matches the property "gain",
       and "OSTREL_GAIN" matches the header name "GAIN". */
    if (g_ascii_strncasecmp(name, "OSTREL_", 7) == 0) name += 7;
    for (guint i = 0; i < OSTREL_CONTROL_COUNT; ++i) {
        const OstrelControl* c = &ostrel_controls[i];
        /* Property names must match exactly and header names in any case, so "Gain" is found only
           through its header name GAIN. */
        if (strcmp(name, c->property) == 0 || g_ascii_strcasecmp(name, c->name) == 0) {
            *id = c->id;
            return TRUE;
        }
    }
    /* Field names of a GstStructure start with a letter, so numbers come as id26 or id0x1a. */
    if (g_ascii_strncasecmp(name, "id", 2) == 0 && g_ascii_isdigit(name[2])) {
        char* end = NULL;
        /* Base 0 lets strtoull read decimal, 0x hex or leading-zero octal, so "id26" and "id0x1a"
           both give 26. */
        const unsigned long long value = strtoull(name + 2, &end, 0);
        /* Trailing characters, or a value that does not fit in 32 bits, reject the name. */
        if (*end == 0 && value <= 0xffffffffull) {
            *id = (uint32_t)value;
            return TRUE;
        }
    }
    return FALSE;
}
