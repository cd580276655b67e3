/*
 * ostrel.h - C interface of libostrel.so, the host library of the Ostrel family of USB Video Class
 * cameras.
 *
 * Lifetime of a handle: Ostrel_open() returns it; it stays valid until Ostrel_close(). A null handle
 * is the only invalid handle the library detects; passing a closed handle is undefined.
 *
 * Threads: calls on one handle (other than Ostrel_pull) must come from one application thread at a
 * time. OstrelEventCallback runs on the library's frame-delivery thread, one frame after another, never
 * re-entered; do not call Ostrel_stop() or Ostrel_close() from inside it. A slow callback costs
 * pictures, never payloads of a recording: the thread that receives them hands them to the recording
 * before the picture is made, and a thread of the recording's own writes them to the file.
 * OstrelHotplugCallback runs on the hot-plug monitor thread.
 *
 * Every function that can fail returns an HRESULT-style 32-bit result: negative means failure. The
 * codes are listed below as OSTREL_S_OK, OSTREL_E_*.
 */
#ifndef OSTREL_H
#define OSTREL_H

#include <stdint.h>

#if defined(__GNUC__)
#define OSTREL_API __attribute__((visibility("default")))
#else
#define OSTREL_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef int32_t OstrelResult;

/* Result codes. */
#define OSTREL_S_OK ((OstrelResult)0x00000000)
#define OSTREL_E_NOTIMPL ((OstrelResult)0x80004001)        /* not supported by this camera or mode */
#define OSTREL_E_POINTER ((OstrelResult)0x80004003)        /* a required output pointer is null */
#define OSTREL_E_FAIL ((OstrelResult)0x80004005)           /* unspecific failure, USB I/O or stall */
#define OSTREL_E_PENDING ((OstrelResult)0x8000000A)        /* Ostrel_pull: no new frame yet */
#define OSTREL_E_UNEXPECTED ((OstrelResult)0x8000FFFF)     /* wrong state */
#define OSTREL_RPC_E_TIMEOUT ((OstrelResult)0x8001011F)    /* a USB transfer timed out */
#define OSTREL_E_NOT_FOUND ((OstrelResult)0x80070002)      /* no such camera, or it was unplugged; no such directory */
#define OSTREL_E_ACCESSDENIED ((OstrelResult)0x80070005)   /* no permission for the USB device or the file */
#define OSTREL_E_OUTOFMEMORY ((OstrelResult)0x8007000E)    /* memory exhausted */
#define OSTREL_E_INVALIDARG ((OstrelResult)0x80070057)     /* null handle/buffer, bad value or index */
#define OSTREL_E_BUSY ((OstrelResult)0x800700AA)           /* stream or recording already active */
#define OSTREL_E_DISK_FULL ((OstrelResult)0x80070070)      /* a recording ran out of disk space */

#define OSTREL_SUCCEEDED(hr) ((OstrelResult)(hr) >= 0)
#define OSTREL_FAILED(hr) ((OstrelResult)(hr) < 0)

/* Capacity of the array passed to Ostrel_enum(). */
#define OSTREL_MAX 16

/* The one event code of OstrelEventCallback: a frame has been written to the frame buffer. */
#define OSTREL_EVENT_IMAGE 1u

/*
 * One attached camera, as listed by Ostrel_enum(): 256 bytes.
 *
 * Identical cameras (same vendor and product) would share "vid_xxxx&pid_xxxx", so only the first of
 * them in USB order carries that plain id; the n-th of them (n >= 2) is listed as
 * "vid_xxxx&pid_xxxx#n", and Ostrel_open() opens exactly that camera with it. The number is the
 * camera's place among the attached devices of that vendor and product at the time of listing
 * (unlisted ones, such as a camera without a product string, count too); unplugging an earlier twin
 * moves the later ones up, so list again after a change (Ostrel_HotPlug()).
 */
typedef struct OstrelDevice {
    char displayname[128]; /* USB product string, with " #n" when several cameras share it */
    char id[128];          /* "vid_xxxx&pid_xxxx" in lower-case hexadecimal, "#n" appended for a twin */
} OstrelDevice;

#if defined(__cplusplus)
static_assert(sizeof(OstrelDevice) == 256, "OstrelDevice is 256 bytes");
#else
typedef char ostrel_device_size_check[(sizeof(OstrelDevice) == 256) ? 1 : -1];
#endif

typedef void (*OstrelEventCallback)(uint32_t event, void* ctx);
typedef void (*OstrelHotplugCallback)(void* ctx);

/*
 * Control identifiers for Ostrel_put(), Ostrel_get() and Ostrel_range().
 * Library settings (answered without talking to the camera):
 */
#define OSTREL_RES 0x10000000u       /* resolution index into the size list; before start */
#define OSTREL_CODEC 0x01000000u     /* codec index into the codec list; before start */
#define OSTREL_FOURCC 0x02000000u    /* + i: four-character code of codec i (get only) */
#define OSTREL_WIDTH 0x40000000u     /* + i: width of size i (get only) */
#define OSTREL_HEIGHT 0x80000000u    /* + i: height of size i (get only) */
#define OSTREL_PIXFMT 254u           /* output pixel format: 0 BGR, 1 BGRA, 2 RGB, 3 RGBA */
#define OSTREL_NEGATIVE 133u         /* invert the colours of delivered frames */
#define OSTREL_NOWAIT 134u           /* pull mode: drop frames instead of waiting for a pull */
#define OSTREL_CONJUGATE 37u         /* conjugate calibration of the focus module (range only) */

/*
 * Stream figures (Ostrel_get only; Ostrel_put and Ostrel_range return OSTREL_E_NOTIMPL). Counted from
 * Ostrel_start, readable while streaming from any thread and after Ostrel_stop until the next start.
 * OSTREL_LOST: payloads the camera sent that the library never received, because the USB side fell
 *   behind (gaps in the camera's frame numbers); a recording misses them as well.
 * OSTREL_SKIPPED: payloads received (and recorded) that raised no OSTREL_EVENT_IMAGE: left out
 *   because decoding or the application fell behind the camera (in pull mode without OSTREL_NOWAIT:
 *   did not pull); in pull mode with OSTREL_NOWAIT, dropped because the previous picture was not
 *   pulled yet (an H.264/H.265 one is still decoded, so Ostrel_pull gets the newest picture); damaged,
 *   or in a format the library does not decode; still queued when the stream stopped. After a lost,
 *   skipped or damaged H.264/H.265 payload no picture is delivered until the stream's next key
 *   picture (a picture decoded from missing references would be concealed): the payloads in between
 *   are skipped ones too. So every payload of a stream counts once: the image events plus
 *   OSTREL_SKIPPED plus OSTREL_LOST are the payloads the camera sent, but for those still on their way
 *   when the stream stops.
 */
#define OSTREL_LOST 0x20000000u
#define OSTREL_SKIPPED 0x20000001u

/*
 * Recording figures (Ostrel_get only, like the stream figures), of the active recording or, after it
 * ended, of the last one until the next Ostrel_record() with a name; 0 before any recording.
 * OSTREL_RECORDED: payloads taken into the file, from its first usable payload on.
 * OSTREL_UNRECORDED: payloads left out of the file because its storage fell behind. The recording
 *   writes from a buffer of its own that holds about 4 seconds of the stream (at most 128 MiB), so a
 *   stall of the storage shorter than that loses nothing; when the buffer is full, the payloads that
 *   arrive are left out (whole, and for H.264/H.265 up to the next key picture, so the file stays
 *   decodable) and counted here. The file stays readable; its timestamps keep the gap.
 */
#define OSTREL_RECORDED 0x20000010u
#define OSTREL_UNRECORDED 0x20000011u
/* The recording's first failure so far (disk full, a write error, a refused header) as a result code,
 * OSTREL_S_OK while it goes well: lets an application stop at once instead of learning it at the end. */
#define OSTREL_RECORDING_RESULT 0x20000012u

/* Standard UVC controls carrying the family's settings: */
#define OSTREL_EXPOTIME 17u          /* exposure time in milliseconds */
#define OSTREL_PRIVACY 18u           /* privacy switch */
#define OSTREL_WBGAIN_RED 28u
#define OSTREL_WBGAIN_GREEN 29u
#define OSTREL_WBGAIN_BLUE 30u
#define OSTREL_FOCUS_POS 33u         /* focus position */
#define OSTREL_GAIN 132u             /* analogue gain */

/* Camera registers, reached through the register tunnel: */
#define OSTREL_HFLIP 2u
#define OSTREL_VFLIP 3u
#define OSTREL_AETARGET 4u           /* auto-exposure target */
#define OSTREL_DENOISE 5u
#define OSTREL_AEROI_LEFT 6u
#define OSTREL_AEROI_WIDTH 7u
#define OSTREL_AEROI_TOP 8u
#define OSTREL_AEROI_HEIGHT 10u
#define OSTREL_WBMODE 16u            /* 0 manual, 1 global auto, 2 region */
#define OSTREL_AEXPO 19u             /* auto exposure: 0 off, 1 on */
#define OSTREL_VERSION 20u           /* firmware version */
#define OSTREL_SHARPNESS 22u
#define OSTREL_SATURATION 23u
#define OSTREL_GAMMA 24u
#define OSTREL_CONTRAST 25u
#define OSTREL_BRIGHTNESS 26u
#define OSTREL_FLICKER 27u           /* 0 mains 60 Hz, 1 mains 50 Hz, 2 direct current */
#define OSTREL_HUE 31u
#define OSTREL_CHROME 32u            /* 0 colour, non-zero monochrome */
#define OSTREL_FOCUS_MODE 34u        /* 0 manual, 1 auto, 2 once, 3 reset */
#define OSTREL_FOCUS_ZONE 35u        /* column + columns * row; range max: columns | rows << 8 */
#define OSTREL_BITRATE 50u           /* Mbit/s of compressed streams */
#define OSTREL_ZOOM 52u              /* zoom of the focus module */

/* Lists the attached cameras of the family into arr (OSTREL_MAX records); returns the count. */
OSTREL_API uint32_t Ostrel_enum(OstrelDevice arr[OSTREL_MAX]);
/* Opens the camera with that id ("vid_xxxx&pid_xxxx", or "vid_xxxx&pid_xxxx#n" for the n-th of identical
 * cameras; see OstrelDevice), or the first listed camera for null. Null when the camera is missing, in
 * use by another handle or process, or not accessible. */
OSTREL_API void* Ostrel_open(const char* id);
/* Starts streaming into buf (stride x height bytes), or into a library buffer for Ostrel_pull()
 * when buf is null. fun is called with OSTREL_EVENT_IMAGE after every frame. fun is required in both
 * modes, pull mode too: a null fun gives OSTREL_E_INVALIDARG. */
OSTREL_API OstrelResult Ostrel_start(void* h, void* buf, OstrelEventCallback fun, void* ctx);
/* Stops streaming and any recording; S_OK also when not started. A recording that failed is reported
 * here as by Ostrel_record(h, NULL). */
OSTREL_API OstrelResult Ostrel_stop(void* h);
/* Stops, closes the camera and frees the handle. */
OSTREL_API void Ostrel_close(void* h);
/* Sets a control. A camera control's field is 16 bits (one byte for OSTREL_PRIVACY): the low 16 (8)
 * bits of val are sent, so -1 and 65535 both write 0xFFFF, while a val no reading of the field holds
 * (below -32768 or above 65535; outside -128..255 for OSTREL_PRIVACY) is refused with
 * OSTREL_E_INVALIDARG and nothing is sent. A value the field holds but the control's range does not
 * (see Ostrel_range) is sent, and the camera refuses it: OSTREL_E_FAIL, as for any stalled request. */
OSTREL_API OstrelResult Ostrel_put(void* h, uint32_t id, int32_t val);
OSTREL_API OstrelResult Ostrel_get(void* h, uint32_t id, int32_t* val);
/* Minimum, maximum and default; each pointer may be null. */
OSTREL_API OstrelResult Ostrel_range(void* h, uint32_t id, int32_t* min, int32_t* max, int32_t* def);
/* Pull mode: copies the latest frame into buf; OSTREL_E_PENDING when none arrived since the last pull. */
OSTREL_API OstrelResult Ostrel_pull(void* h, void* buf);
/* Starts recording the compressed stream to file (container by extension: asf, wmv, wma, avi, mkv,
 * mov, mp4, and ts for MPEG-TS), or stops recording when file is null. May be called before
 * Ostrel_start(): the recording then begins with the stream's first usable payload. What is wrong
 * already is refused at once: OSTREL_E_INVALIDARG (no container for the extension), OSTREL_E_NOT_FOUND
 * (no such directory), OSTREL_E_ACCESSDENIED (not writable, or a directory), and while streaming
 * OSTREL_E_NOTIMPL (an uncompressed stream, or a container that cannot hold the codec). Otherwise the
 * file is made at the first usable payload and describes the stream as it is then; an existing file,
 * FIFO or link is written as it is (a pipe needs a container written front to back: mkv or ts).
 * Stopping returns once the buffered payloads are written and the file is finished, with the first
 * failure of the recording: the codes above, OSTREL_E_DISK_FULL, OSTREL_E_FAIL (another write error);
 * OSTREL_RECORDING_RESULT tells it while the recording runs. A file that could not be started is
 * removed if the recording created it; anything that was at the path before is kept. MP4 and MOV are
 * written as movie fragments and Matroska in clusters of at most a second, so an interrupted recording
 * stays readable up to about its last second. */
OSTREL_API OstrelResult Ostrel_record(void* h, const char* file);
/* "1.33015.20261024" */
OSTREL_API const char* Ostrel_version(void);
/* (Re)starts the hot-plug monitor: fun(ctx) is called when the attached USB devices change. */
OSTREL_API void Ostrel_HotPlug(OstrelHotplugCallback fun, void* ctx);

#ifdef __cplusplus
}
#endif

#endif /* OSTREL_H */
