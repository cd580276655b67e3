/*
 * ostrelsrc: the camera's frames as a live source. The camera is opened at READY -> PAUSED (so a
 * missing or busy camera fails that state change), the stream starts when caps are set, and every
 * frame the library delivers is copied once, turned top-down, into a buffer of our pool on the
 * library's frame thread, stamped there with the pipeline's running time.
 */
#include "ostrel_src.h"

#include <gst/video/video.h>
#include <ostrel.h>
#include <string.h>

#include "camera_formats.h"
#include "controls.h"
#include "hotplug.h"

/* Debug output of this element goes to the "ostrelsrc" category, which class_init sets up. */
GST_DEBUG_CATEGORY_STATIC(ostrel_src_debug);
#define GST_CAT_DEFAULT ostrel_src_debug

/* Frames waiting for create(): enough to ride out a slow downstream moment, few enough to keep the
 * latency at a frame or two. The oldest is dropped (and shows as a gap) when it is full. */
#define QUEUE_DEPTH 2
/* Without frames for this long, or after a hot-plug event, check that the camera is still there. */
#define PRESENCE_CHECK_US (G_USEC_PER_SEC)
/* Marks a control the user has not set: apply_settings and set_property skip it, so the camera
   keeps its own value. It is also the low end of every control property's range, so no other
   negative value can be set. */
#define CONTROL_UNSET (-1)

/* Property ids; the control properties take the ids from PROP_CONTROL_FIRST upward, one per entry
   of ostrel_controls, so PROP_CONTROL_FIRST must stay the last entry. */
enum {
    PROP_0,
    PROP_DEVICE,
    PROP_DEVICE_NAME,
    PROP_CODEC,
    PROP_EXTRA_CONTROLS,
    PROP_RECORD_LOCATION,
    PROP_FRAMES_LOST,
    PROP_FRAMES_SKIPPED,
    PROP_FRAMES_DROPPED,
    PROP_CONTROL_FIRST,
};

/* Where two locks are held at once, handle_lock is always the outer one: apply_settings takes the
   object lock and stop_stream and set_caps take queue_lock while holding it, and nothing takes
   handle_lock inside either of them. */
struct _GstOstrelSrc {
    GstPushSrc parent;

    /* Properties, under the object lock. */
    gchar* device;
    /* NULL picks the camera's first codec in choose_codec. */
    gchar* codec;
    /* Read when a stream starts or when the property is set while streaming. */
    gchar* record_location;
    /* Owned copy; applied in start() and at once when set while the camera is open. */
    GstStructure* extra_controls;
    /* One value per ostrel_controls entry, CONTROL_UNSET until the user sets it. */
    gint controls[OSTREL_CONTROL_COUNT];

    /* The camera: every call on the handle goes through handle_lock, since properties are set from
     * the application's thread while caps are set on the streaming thread. */
    GMutex handle_lock;
    /* NULL while closed; set in start() and cleared in stop(), or in start() when the codec cannot
       be chosen. */
    void* handle;
    /* Copy of the enumerated entry: its id drives the presence checks, its displayname the
       messages. */
    OstrelDevice camera;
    /* From ostrel_frame_descriptors in start(); used to build caps and freed in stop(). */
    GArray* descriptors;
    /* The chosen codec's code, or 0 when the camera offers no choice of codec. */
    uint32_t fourcc;
    GstCaps* caps;       /* of the open camera in its codec */
    gboolean streaming;  /* Ostrel_start succeeded */
    gboolean recording;
    /* The negotiated format; on_frame maps each pool buffer with it. */
    GstVideoInfo info;
    /* Allocated in set_caps as library_stride times height bytes, and freed only after
       Ostrel_stop, since the library writes into it until then. */
    guint8* staging;     /* the library writes each frame here, bottom-up */
    /* Bytes per row in staging: whole pixels rounded up to a multiple of 4. */
    gsize library_stride;
    /* A new pool per stream, made in set_caps and dropped in stop_stream. */
    GstBufferPool* pool;
    /* GST_CLOCK_TIME_NONE for a variable framerate (0/1). */
    GstClockTime frame_duration;

    /* Between the frame thread and create(), under queue_lock. The handle is stable while streaming,
     * so the frame thread reads the loss counters without handle_lock. */
    GMutex queue_lock;
    /* Signalled for each queued frame and each hot-plug event; broadcast by unlock(). */
    GCond queue_cond;
    /* Owns at most QUEUE_DEPTH buffer references. */
    GQueue queue;
    /* Set by unlock() until unlock_stop(); while set the frame thread discards frames and create()
       returns. */
    gboolean flushing;
    /* Set by on_hotplug, cleared by create() when it runs the presence check. */
    gboolean hotplug_event;
    guint64 delivered;       /* frames the library delivered in this stream */
    guint64 dropped;         /* frames we could not hand on (queue full, no buffer) */
    gint64 last_frame_us;    /* monotonic time of the last frame, or of the stream start */
    /* When create() last enumerated the cameras, so a stalled stream is checked at most once per
       PRESENCE_CHECK_US. */
    gint64 last_check_us;

    /* create() only. */
    guint64 next_offset;
    /* End time of the last buffer handed out, where a gap event starts. */
    GstClockTime last_end;
};

/* Also defines gst_ostrel_src_parent_class, through which the vfuncs below chain up. */
G_DEFINE_TYPE(GstOstrelSrc, gst_ostrel_src, GST_TYPE_PUSH_SRC)

static GstStaticPadTemplate src_template = GST_STATIC_PAD_TEMPLATE(
    "src", GST_PAD_SRC, GST_PAD_ALWAYS,
    GST_STATIC_CAPS("video/x-raw, format=(string)" OSTREL_GST_FORMATS ", width=(int)[1, 65535], "
                    "height=(int)[1, 65535], framerate=(fraction)[0/1, 1000/1]"));

/* Returns a new string the caller must g_free: a known code gives its name and hex value, any
   other code only the hex value. */
static gchar* result_text(OstrelResult hr) {
    static const struct {
        OstrelResult code;
        const char* name;
    } names[] = {{OSTREL_E_NOTIMPL, "not supported"},     {OSTREL_E_FAIL, "USB failure"},
                 {OSTREL_E_UNEXPECTED, "wrong state"},    {OSTREL_RPC_E_TIMEOUT, "USB timeout"},
                 {OSTREL_E_NOT_FOUND, "not found"},       {OSTREL_E_ACCESSDENIED, "access denied"},
                 {OSTREL_E_OUTOFMEMORY, "out of memory"}, {OSTREL_E_INVALIDARG, "invalid argument"},
                 {OSTREL_E_BUSY, "busy"},                 {OSTREL_E_DISK_FULL, "disk full"}};
    /* Linear search; the table is small and only read on failures. */
    for (guint i = 0; i < G_N_ELEMENTS(names); ++i)
        if (names[i].code == hr) return g_strdup_printf("%s, 0x%08x", names[i].name, (guint32)hr);
    return g_strdup_printf("0x%08x", (guint32)hr);
}

/* ---------------------------------------------------------------- frames */

static GstClockTime running_time_now(GstOstrelSrc* self) {
    /* Result is the clock's time minus base_time, or GST_CLOCK_TIME_NONE without a clock, outside
       PLAYING, or when the clock is still behind base_time. */
    GstClockTime now = GST_CLOCK_TIME_NONE;
    GST_OBJECT_LOCK(self);
    /* The clock is referenced under the object lock so it stays valid while it is read after
       unlocking. */
    GstClock* clock = GST_ELEMENT_CLOCK(self) ? gst_object_ref(GST_ELEMENT_CLOCK(self)) : NULL;
    const GstClockTime base = GST_ELEMENT_CAST(self)->base_time;
    const gboolean playing = GST_STATE(self) == GST_STATE_PLAYING;
    GST_OBJECT_UNLOCK(self);
    if (clock) {
        const GstClockTime t = gst_clock_get_time(clock);
        /* The comparison keeps the unsigned subtraction from wrapping round to a huge time. */
        if (playing && t >= base) now = t - base;
        gst_object_unref(clock);
    }
    return now;
}

/* A failed read or a non-positive value gives 0, so callers can add counters without checking
   each. */
static guint64 library_count(void* handle, uint32_t id) {
    int32_t value = 0;
    return OSTREL_SUCCEEDED(Ostrel_get(handle, id, &value)) && value > 0 ? (guint64)value : 0;
}

/* The library's frame thread: one frame is in the staging buffer until we return. */
static void on_frame(uint32_t event, void* ctx) {
    GstOstrelSrc* self = ctx;
    /* Only image events carry a frame in staging; any other event is ignored. */
    if (event != OSTREL_EVENT_IMAGE) return;
    /* Taken first: the copy below is not part of the capture. */
    const GstClockTime pts = running_time_now(self);
    /* Lost and skipped frames never reach this callback, but they took a place in the sequence, so
       they are added to the offset. */
    const guint64 missed = library_count(self->handle, OSTREL_LOST) + library_count(self->handle, OSTREL_SKIPPED);

    g_mutex_lock(&self->queue_lock);
    /* Example: frames at offsets 0 and 1 arrive, then one is lost; the next has delivered 2 and
       missed 1, so offset 3, and create(), expecting 2, sees a gap of one. */
    const guint64 offset = self->delivered++ + missed;
    /* Updated even for unwanted frames, so a PAUSED element that still gets frames does not run
       presence checks. */
    self->last_frame_us = g_get_monotonic_time();
    const gboolean wanted = !self->flushing && GST_CLOCK_TIME_IS_VALID(pts);
    g_mutex_unlock(&self->queue_lock);
    /* Before PLAYING there is no running time to give a frame, and a live source sends nothing. */
    if (!wanted) return;

    GstBuffer* buffer = NULL;
    /* A failed acquire counts the frame as dropped; the frame thread never waits for a buffer. */
    if (gst_buffer_pool_acquire_buffer(self->pool, &buffer, NULL) != GST_FLOW_OK) {
        g_mutex_lock(&self->queue_lock);
        self->dropped++;
        g_mutex_unlock(&self->queue_lock);
        return;
    }
    GstVideoFrame frame;
    /* The map adds the stride and plane layout of info to the buffer's memory. */
    if (gst_video_frame_map(&frame, &self->info, buffer, GST_MAP_WRITE)) {
        /* The library's rows are bottom-up, GStreamer's top-down: this flip is the frame's one copy. */
        const gint height = GST_VIDEO_FRAME_HEIGHT(&frame);
        const gint stride = GST_VIDEO_FRAME_PLANE_STRIDE(&frame, 0);
        /* Copying the shorter of the two strides keeps each row within both buffers. */
        const gsize row = MIN((gsize)stride, self->library_stride);
        guint8* out = GST_VIDEO_FRAME_PLANE_DATA(&frame, 0);
        for (gint y = 0; y < height; ++y)
            memcpy(out + (gsize)y * stride, self->staging + (gsize)(height - 1 - y) * self->library_stride, row);
        gst_video_frame_unmap(&frame);
    }
    GST_BUFFER_PTS(buffer) = pts;
    /* A raw live frame has no decode time, only its capture time. */
    GST_BUFFER_DTS(buffer) = GST_CLOCK_TIME_NONE;
    GST_BUFFER_DURATION(buffer) = self->frame_duration;
    /* Offsets number frames in the camera's sequence, holes included, which is how create() finds
       gaps. */
    GST_BUFFER_OFFSET(buffer) = offset;
    GST_BUFFER_OFFSET_END(buffer) = offset + 1;

    g_mutex_lock(&self->queue_lock);
    /* Checked again: unlock() may have come while the frame was copied without the lock. */
    if (self->flushing) {
        gst_buffer_unref(buffer);
    } else {
        /* The oldest frame goes, so create() always gets the newest ones. */
        if (g_queue_get_length(&self->queue) >= QUEUE_DEPTH) {
            gst_buffer_unref(g_queue_pop_head(&self->queue));
            self->dropped++;
        }
        g_queue_push_tail(&self->queue, buffer);
        /* Wakes create() if it is waiting for a frame. */
        g_cond_signal(&self->queue_cond);
    }
    g_mutex_unlock(&self->queue_lock);
}

/* Runs on the library's hot-plug thread, so it only sets a flag; create() does the enumeration on
   the streaming thread. */
static void on_hotplug(gpointer data) {
    GstOstrelSrc* self = data;
    g_mutex_lock(&self->queue_lock);
    self->hotplug_event = TRUE;
    g_cond_signal(&self->queue_cond);
    g_mutex_unlock(&self->queue_lock);
}

/* Enumerates the cameras afresh; the loop is bounded by OSTREL_MAX as well as the count so it
   never reads past the array. */
static gboolean camera_attached(const char* id) {
    OstrelDevice cameras[OSTREL_MAX];
    const uint32_t count = Ostrel_enum(cameras);
    for (uint32_t i = 0; i < count && i < OSTREL_MAX; ++i)
        if (strcmp(cameras[i].id, id) == 0) return TRUE;
    return FALSE;
}

/* Caller holds queue_lock. */
static void clear_queue(GstOstrelSrc* self) {
    GstBuffer* b;
    while ((b = g_queue_pop_head(&self->queue))) gst_buffer_unref(b);
}

/* ---------------------------------------------------------------- camera */

static void apply_control(GstOstrelSrc* self, const char* name, uint32_t id, gint value) {
    /* A refusal is only a warning, so a control the camera rejects does not stop the pipeline. */
    const OstrelResult hr = Ostrel_put(self->handle, id, value);
    if (OSTREL_FAILED(hr)) {
        gchar* why = result_text(hr);
        GST_ELEMENT_WARNING(self, RESOURCE, SETTINGS, ("Camera \"%s\" refused %s = %d (%s).", self->camera.displayname, name, value, why),
                            (NULL));
        g_free(why);
    }
}

/* Carries the element through gst_structure_foreach's user-data pointer. */
typedef struct {
    GstOstrelSrc* self;
} ExtraContext;

/* Takes int, boolean (as 1 or 0) and uint fields; every path returns TRUE so one bad field only
   warns and the remaining fields are still applied. */
static gboolean apply_extra(GQuark field, const GValue* value, gpointer data) {
    GstOstrelSrc* self = ((ExtraContext*)data)->self;
    const char* name = g_quark_to_string(field);
    uint32_t id;
    gint v;
    if (G_VALUE_HOLDS_INT(value)) {
        v = g_value_get_int(value);
    } else if (G_VALUE_HOLDS_BOOLEAN(value)) {
        v = g_value_get_boolean(value) ? 1 : 0;
    } else if (G_VALUE_HOLDS_UINT(value)) {
        v = (gint)g_value_get_uint(value);
    } else {
        GST_ELEMENT_WARNING(self, RESOURCE, SETTINGS, ("extra-controls: %s needs a whole number.", name), (NULL));
        return TRUE;
    }
    /* Maps a property name, a tool name or idN to the library's control id. */
    if (!ostrel_control_lookup(name, &id)) {
        GST_ELEMENT_WARNING(self, RESOURCE, SETTINGS, ("extra-controls: unknown control \"%s\".", name),
                            ("names are the element's control properties, the ostrel tool's names, or idN"));
        return TRUE;
    }
    apply_control(self, name, id, v);
    return TRUE;
}

/* Called with handle_lock held and the camera open. */
static void apply_settings(GstOstrelSrc* self) {
    /* Values are copied under the object lock so no camera call is made while it is held. */
    gint values[OSTREL_CONTROL_COUNT];
    GST_OBJECT_LOCK(self);
    memcpy(values, self->controls, sizeof values);
    GstStructure* extra = self->extra_controls ? gst_structure_copy(self->extra_controls) : NULL;
    GST_OBJECT_UNLOCK(self);
    for (guint i = 0; i < OSTREL_CONTROL_COUNT; ++i)
        if (values[i] != CONTROL_UNSET) apply_control(self, ostrel_controls[i].property, ostrel_controls[i].id, values[i]);
    /* Extra controls are applied after the control properties, so a control set both ways ends
       with its extra-controls value. */
    if (extra) {
        ExtraContext c = {self};
        gst_structure_foreach(extra, apply_extra, &c);
        gst_structure_free(extra);
    }
}

/* Returns a new string of the camera's codec names joined by ", ", empty when it offers none; the
   caller frees it. */
static gchar* codec_list_text(void* handle) {
    GString* text = g_string_new(NULL);
    int32_t count = 0;
    /* Reads the number of codecs; the FOURCC id plus an index then gives each codec's code. */
    Ostrel_range(handle, OSTREL_CODEC, NULL, &count, NULL);
    for (int32_t i = 0; i < count; ++i) {
        int32_t code = 0;
        char name[5];
        Ostrel_get(handle, OSTREL_FOURCC + (uint32_t)i, &code);
        ostrel_fourcc_text((uint32_t)code, name);
        g_string_append_printf(text, "%s%s", i ? ", " : "", name);
    }
    return g_string_free(text, FALSE);
}

/* Chooses the codec property's format; with handle_lock held. */
static gboolean choose_codec(GstOstrelSrc* self, const char* codec) {
    /* Matching is case-insensitive; if several codecs match, the last one wins, and with no codec
       property the loop does not run. */
    int32_t count = 0;
    Ostrel_range(self->handle, OSTREL_CODEC, NULL, &count, NULL);
    int32_t chosen = -1;
    for (int32_t i = 0; i < count && codec; ++i) {
        int32_t code = 0;
        char name[5];
        Ostrel_get(self->handle, OSTREL_FOURCC + (uint32_t)i, &code);
        ostrel_fourcc_text((uint32_t)code, name);
        if (g_ascii_strcasecmp(name, codec) == 0) chosen = i;
    }
    /* With a codec asked for but absent, the error lists what the camera does offer. */
    if (codec && chosen < 0) {
        gchar* list = codec_list_text(self->handle);
        GST_ELEMENT_ERROR(self, RESOURCE, SETTINGS, ("Camera \"%s\" has no codec \"%s\".", self->camera.displayname, codec),
                          ("it offers: %s", count ? list : "no choice of codec"));
        g_free(list);
        return FALSE;
    }
    /* No codec property: index 0, the camera's first codec. */
    if (chosen < 0) chosen = 0;
    self->fourcc = 0;
    /* A camera with no codec choice keeps fourcc 0 and gets no codec put. */
    if (count > 0) {
        Ostrel_put(self->handle, OSTREL_CODEC, chosen);
        int32_t code = 0;
        Ostrel_get(self->handle, OSTREL_FOURCC + (uint32_t)chosen, &code);
        self->fourcc = (uint32_t)code;
        /* A codec the library cannot deliver fails here, at start, rather than later at set_caps. */
        if (!ostrel_fourcc_delivered(self->fourcc)) {
            char name[5];
            ostrel_fourcc_text(self->fourcc, name);
            GST_ELEMENT_ERROR(self, RESOURCE, SETTINGS,
                              ("Camera \"%s\" streams %s, which the library does not decode.", self->camera.displayname, name),
                              ("choose codec mjpg, h264, h265 or nv12"));
            return FALSE;
        }
    }
    return TRUE;
}

/* Runs on READY to PAUSED; returning FALSE fails that state change, after an element error that
   names the reason. */
static gboolean gst_ostrel_src_start(GstBaseSrc* base) {
    GstOstrelSrc* self = GST_OSTREL_SRC(base);
    /* Property strings are copied so the camera work below runs without the object lock. */
    GST_OBJECT_LOCK(self);
    gchar* device = g_strdup(self->device);
    gchar* codec = g_strdup(self->codec);
    GST_OBJECT_UNLOCK(self);

    OstrelDevice cameras[OSTREL_MAX];
    /* Clamped so a count above OSTREL_MAX cannot index past the array. */
    const uint32_t count = MIN(Ostrel_enum(cameras), OSTREL_MAX);
    const OstrelDevice* wanted = NULL;
    for (uint32_t i = 0; i < count; ++i)
        if (!device || strcmp(cameras[i].id, device) == 0) {
            wanted = &cameras[i];
            break;
        }
    gboolean ok = FALSE;
    if (!wanted) {
        if (device)
            GST_ELEMENT_ERROR(self, RESOURCE, NOT_FOUND, ("No camera \"%s\" is attached.", device),
                              ("%u cameras of the family are attached", count));
        else
            GST_ELEMENT_ERROR(self, RESOURCE, NOT_FOUND, ("No camera of the Ostrel family is attached."), (NULL));
        goto done;
    }
    g_mutex_lock(&self->handle_lock);
    /* Stored before opening so error messages can use the display name. */
    self->camera = *wanted;
    self->handle = Ostrel_open(wanted->id);
    if (!self->handle) {
        g_mutex_unlock(&self->handle_lock);
        /* The library tells no reason; a listed camera that does not open is held by someone else
         * (or not accessible to us). */
        GST_ELEMENT_ERROR(self, RESOURCE, BUSY, ("Camera \"%s\" (%s) is busy or not accessible.", wanted->displayname, wanted->id),
                          ("another program or element has it open, or the USB device is not writable for this user"));
        goto done;
    }
    /* Fetched before choose_codec because ostrel_camera_caps needs them for the chosen codec. */
    self->descriptors = ostrel_frame_descriptors(wanted->id);
    ok = choose_codec(self, codec);
    if (ok) {
        self->caps = ostrel_camera_caps(self->handle, self->fourcc, self->descriptors);
        apply_settings(self);
    } else {
        /* A camera that fails the codec choice is closed again, so stop() finds no handle. */
        Ostrel_close(self->handle);
        self->handle = NULL;
    }
    g_mutex_unlock(&self->handle_lock);
    if (ok) {
        GST_INFO_OBJECT(self, "opened %s (%s), caps %" GST_PTR_FORMAT, self->camera.displayname, self->camera.id, self->caps);
        /* Added only on success; stop() removes it, and removing a listener that was never added
           does nothing. */
        ostrel_hotplug_add(on_hotplug, self);
    }
done:
    g_free(device);
    g_free(codec);
    return ok;
}

/* Stops the stream and any recording; handle_lock held. */
static void stop_stream(GstOstrelSrc* self) {
    /* Nothing to undo when no stream runs: pool and staging exist only while streaming. */
    if (!self->streaming) return;
    if (self->recording) {
        /* A NULL path ends the running recording. */
        const OstrelResult hr = Ostrel_record(self->handle, NULL);
        self->recording = FALSE;
        if (OSTREL_FAILED(hr)) {
            gchar* why = result_text(hr);
            GST_ELEMENT_WARNING(self, RESOURCE, WRITE, ("The recording of camera \"%s\" failed (%s).", self->camera.displayname, why),
                                (NULL));
            g_free(why);
        }
    }
    Ostrel_stop(self->handle);  /* waits for the frame thread: no frame arrives after this */
    self->streaming = FALSE;
    /* Deactivated before release so the pool frees its buffers. */
    if (self->pool) {
        gst_buffer_pool_set_active(self->pool, FALSE);
        gst_clear_object(&self->pool);
    }
    /* Freed only here, after Ostrel_stop, since the library writes frames into it until then. */
    g_free(self->staging);
    self->staging = NULL;
    /* Frames still queued belong to the stream that just ended. */
    g_mutex_lock(&self->queue_lock);
    clear_queue(self);
    g_mutex_unlock(&self->queue_lock);
}

static gboolean gst_ostrel_src_stop(GstBaseSrc* base) {
    GstOstrelSrc* self = GST_OSTREL_SRC(base);
    /* Removed first: after it returns on_hotplug can no longer touch this element. */
    ostrel_hotplug_remove(on_hotplug, self);
    g_mutex_lock(&self->handle_lock);
    stop_stream(self);
    if (self->handle) Ostrel_close(self->handle);
    self->handle = NULL;
    /* With the caps cleared, get_caps answers with the template caps again. */
    gst_clear_caps(&self->caps);
    if (self->descriptors) g_array_free(self->descriptors, TRUE);
    self->descriptors = NULL;
    g_mutex_unlock(&self->handle_lock);
    return TRUE;
}

static void start_recording(GstOstrelSrc* self, const char* path) {
    /* A NULL or empty path means no recording. */
    if (!path || !*path) return;
    char name[5];
    ostrel_fourcc_text(self->fourcc, name);
    const OstrelResult hr = Ostrel_record(self->handle, path);
    if (OSTREL_FAILED(hr)) {
        gchar* why = result_text(hr);
        GST_ELEMENT_WARNING(self, RESOURCE, OPEN_WRITE, ("Cannot record camera \"%s\" to %s (%s).", self->camera.displayname, path, why),
                            (NULL));
        g_free(why);
        return;
    }
    /* Set only on success, so stop_stream and set_property end only recordings that started. */
    self->recording = TRUE;
}

static GstCaps* gst_ostrel_src_get_caps(GstBaseSrc* base, GstCaps* filter) {
    GstOstrelSrc* self = GST_OSTREL_SRC(base);
    g_mutex_lock(&self->handle_lock);
    /* Before start() or after stop() the template caps; while open the camera's caps for its
       codec. */
    GstCaps* caps = self->caps ? gst_caps_ref(self->caps) : gst_pad_get_pad_template_caps(GST_BASE_SRC_PAD(base));
    g_mutex_unlock(&self->handle_lock);
    if (filter) {
        /* INTERSECT_FIRST keeps the filter's order of preference. */
        GstCaps* both = gst_caps_intersect_full(filter, caps, GST_CAPS_INTERSECT_FIRST);
        gst_caps_unref(caps);
        caps = both;
    }
    return caps;
}

static gboolean gst_ostrel_src_negotiate(GstBaseSrc* base) {
    GstOstrelSrc* self = GST_OSTREL_SRC(base);
    /* Only the base class's failure is reported here; success passes straight through. */
    if (GST_BASE_SRC_CLASS(gst_ostrel_src_parent_class)->negotiate(base)) return TRUE;
    /* The base class would only say "not-negotiated": name what the camera has. */
    GstCaps* ours = gst_ostrel_src_get_caps(base, NULL);
    GstCaps* theirs = gst_pad_peer_query_caps(GST_BASE_SRC_PAD(base), NULL);
    gchar* have = gst_caps_to_string(ours);
    gchar* want = gst_caps_to_string(theirs);
    GST_ELEMENT_ERROR(self, CORE, NEGOTIATION,
                      ("Camera \"%s\" cannot give the size or format asked for downstream.", self->camera.displayname),
                      ("camera: %s; downstream: %s", have, want));
    g_free(have);
    g_free(want);
    gst_caps_unref(ours);
    gst_caps_unref(theirs);
    return FALSE;
}

static GstCaps* gst_ostrel_src_fixate(GstBaseSrc* base, GstCaps* caps) {
    /* The first structure is the camera's first size, the library's own default. */
    caps = gst_caps_truncate(caps);
    return GST_BASE_SRC_CLASS(gst_ostrel_src_parent_class)->fixate(base, caps);
}

static gboolean gst_ostrel_src_set_caps(GstBaseSrc* base, GstCaps* caps) {
    GstOstrelSrc* self = GST_OSTREL_SRC(base);
    GstVideoInfo info;
    /* Caps that are not a valid raw video format are refused without touching the camera. */
    if (!gst_video_info_from_caps(&info, caps)) return FALSE;
    /* A negative result means the library cannot deliver this format. */
    const gint pixfmt = ostrel_pixel_format_of(gst_video_format_to_string(GST_VIDEO_INFO_FORMAT(&info)));
    if (pixfmt < 0) return FALSE;

    g_mutex_lock(&self->handle_lock);
    /* No handle: start() has not run or has failed. */
    if (!self->handle) {
        g_mutex_unlock(&self->handle_lock);
        return FALSE;
    }
    /* New caps restart the stream: the old stream, recording and pool end before the new size is
       set. */
    stop_stream(self);
    int32_t count = 0, index = -1;
    Ostrel_range(self->handle, OSTREL_RES, NULL, &count, NULL);
    /* The first resolution whose width and height equal the caps wins. */
    for (int32_t i = 0; i < count && index < 0; ++i) {
        int32_t w = 0, h = 0;
        Ostrel_get(self->handle, OSTREL_WIDTH + (uint32_t)i, &w);
        Ostrel_get(self->handle, OSTREL_HEIGHT + (uint32_t)i, &h);
        if (w == GST_VIDEO_INFO_WIDTH(&info) && h == GST_VIDEO_INFO_HEIGHT(&info)) index = i;
    }
    gboolean ok = FALSE;
    /* INVALIDARG is what the error reports when no resolution matches. */
    OstrelResult hr = OSTREL_E_INVALIDARG;
    if (index >= 0 && OSTREL_SUCCEEDED(hr = Ostrel_put(self->handle, OSTREL_RES, index)) &&
        OSTREL_SUCCEEDED(hr = Ostrel_put(self->handle, OSTREL_PIXFMT, pixfmt))) {
        /* Odd pixel-format codes are 32 bits per pixel, even ones 24. */
        const gsize bits = (pixfmt & 1) ? 32 : 24;
        self->info = info;
        /* Rows rounded up to 4 bytes: width 641 at 24 bits gives (15384 + 31) / 32 = 481 words, so
           1924 bytes. */
        self->library_stride = ((gsize)info.width * bits + 31) / 32 * 4;
        self->staging = g_malloc(self->library_stride * (gsize)info.height);
        /* Example: 30/1 gives GST_SECOND * 1 / 30, about 33.3 ms. */
        self->frame_duration = info.fps_n > 0 ? gst_util_uint64_scale(GST_SECOND, info.fps_d, info.fps_n) : GST_CLOCK_TIME_NONE;

        self->pool = gst_video_buffer_pool_new();
        GstStructure* config = gst_buffer_pool_get_config(self->pool);
        /* No upper bound: the frame thread must never wait for downstream; the queue bounds it. */
        gst_buffer_pool_config_set_params(config, caps, (guint)info.size, QUEUE_DEPTH, 0);
        gst_buffer_pool_set_config(self->pool, config);
        gst_buffer_pool_set_active(self->pool, TRUE);

        /* Counters and timestamps start afresh under queue_lock, before the frame thread can run. */
        g_mutex_lock(&self->queue_lock);
        self->delivered = 0;
        self->dropped = 0;
        self->last_frame_us = self->last_check_us = g_get_monotonic_time();
        self->hotplug_event = FALSE;
        g_mutex_unlock(&self->queue_lock);
        /* create() alone uses these, and it does not run during set_caps. */
        self->next_offset = GST_BUFFER_OFFSET_NONE;
        self->last_end = GST_CLOCK_TIME_NONE;

        /* From here on on_frame may run on the library's thread and fill staging. */
        hr = Ostrel_start(self->handle, self->staging, on_frame, self);
        ok = OSTREL_SUCCEEDED(hr);
        if (ok) {
            self->streaming = TRUE;
            GST_OBJECT_LOCK(self);
            gchar* path = g_strdup(self->record_location);
            GST_OBJECT_UNLOCK(self);
            /* Only compressed codecs are recorded; for another codec a set location only warns. */
            if (path && !(self->fourcc == GST_MAKE_FOURCC('M', 'J', 'P', 'G') || self->fourcc == GST_MAKE_FOURCC('H', '2', '6', '4') ||
                          self->fourcc == GST_MAKE_FOURCC('H', '2', '6', '5'))) {
                GST_ELEMENT_WARNING(self, RESOURCE, SETTINGS, ("Only MJPG, H264 and H265 streams are recorded; nothing is written to %s.", path),
                                    ("choose a compressed codec"));
            } else {
                start_recording(self, path);
            }
            g_free(path);
        } else {
            /* A failed start undoes the pool and staging set up for it, so stop_stream has nothing
               to free. */
            gst_buffer_pool_set_active(self->pool, FALSE);
            gst_clear_object(&self->pool);
            g_free(self->staging);
            self->staging = NULL;
        }
    }
    g_mutex_unlock(&self->handle_lock);
    /* The error is posted after handle_lock is released. */
    if (!ok) {
        gchar* why = result_text(hr);
        GST_ELEMENT_ERROR(self, RESOURCE, SETTINGS,
                          ("Camera \"%s\" refused to stream %dx%d.", self->camera.displayname, info.width, info.height), ("%s", why));
        g_free(why);
    }
    return ok;
}

/* Waits for a queued frame, and meanwhile watches for an unplugged camera; it returns an error
   once the camera is gone and FLUSHING on unlock. */
static GstFlowReturn gst_ostrel_src_create(GstPushSrc* push, GstBuffer** out) {
    GstOstrelSrc* self = GST_OSTREL_SRC(push);
    GstBuffer* buffer = NULL;
    gboolean gone = FALSE;
    g_mutex_lock(&self->queue_lock);
    /* The loop ends with a buffer, on flushing, or when the camera is gone; a queued frame is
       taken even while flushing. */
    while (!(buffer = g_queue_pop_head(&self->queue)) && !self->flushing && !gone) {
        const gint64 now = g_get_monotonic_time();
        /* A check runs after a hot-plug event, or once frames have stalled for PRESENCE_CHECK_US,
           and then at most once per PRESENCE_CHECK_US. */
        if (self->hotplug_event ||
            (now - self->last_frame_us >= PRESENCE_CHECK_US && now - self->last_check_us >= PRESENCE_CHECK_US)) {
            self->hotplug_event = FALSE;
            self->last_check_us = now;
            /* Enumeration runs unlocked so the frame thread is not held up meanwhile. */
            g_mutex_unlock(&self->queue_lock);
            gone = !camera_attached(self->camera.id);
            g_mutex_lock(&self->queue_lock);
            /* Goes round again so a frame queued during the check is taken first. */
            continue;
        }
        /* Wakes after at most a quarter of PRESENCE_CHECK_US, 250 ms, so a stall is noticed
           without any signal. */
        g_cond_wait_until(&self->queue_cond, &self->queue_lock, now + PRESENCE_CHECK_US / 4);
    }
    /* Read under the lock so the message below has a consistent count. */
    const guint64 dropped = self->dropped;
    g_mutex_unlock(&self->queue_lock);

    if (!buffer) {
        if (gone) {
            GST_ELEMENT_ERROR(self, RESOURCE, NOT_FOUND,
                              ("Camera \"%s\" (%s) was unplugged.", self->camera.displayname, self->camera.id), (NULL));
            return GST_FLOW_ERROR;
        }
        /* No buffer and no unplug means unlock() set flushing. */
        return GST_FLOW_FLUSHING;
    }

    const guint64 offset = GST_BUFFER_OFFSET(buffer);
    const GstClockTime pts = GST_BUFFER_PTS(buffer);
    /* Example: next_offset 2 and offset 5 give missed 3: the buffer is marked DISCONT and the
       stretch from last_end to its pts is sent as a gap event. */
    if (self->next_offset != GST_BUFFER_OFFSET_NONE && offset > self->next_offset) {
        const guint64 missed = offset - self->next_offset;
        GST_BUFFER_FLAG_SET(buffer, GST_BUFFER_FLAG_DISCONT);
        if (GST_CLOCK_TIME_IS_VALID(self->last_end) && pts > self->last_end)
            gst_pad_push_event(GST_BASE_SRC_PAD(self), gst_event_new_gap(self->last_end, pts - self->last_end));
        /* Library counters are read without handle_lock, as in on_frame, since the handle stays
           open while streaming. */
        const guint64 lost = library_count(self->handle, OSTREL_LOST);
        const guint64 skipped = library_count(self->handle, OSTREL_SKIPPED);
        GST_DEBUG_OBJECT(self, "%" G_GUINT64_FORMAT " frames missing before offset %" G_GUINT64_FORMAT, missed, offset);
        gst_element_post_message(
            GST_ELEMENT_CAST(self),
            gst_message_new_element(GST_OBJECT_CAST(self),
                                    gst_structure_new("ostrel-frames-missing", "missing", G_TYPE_UINT64, missed, "offset", G_TYPE_UINT64,
                                                      offset, "lost", G_TYPE_UINT64, lost, "skipped", G_TYPE_UINT64, skipped,
                                                      "dropped", G_TYPE_UINT64, dropped, NULL)));
        GstMessage* qos = gst_message_new_qos(GST_OBJECT_CAST(self), TRUE, pts, GST_CLOCK_TIME_NONE, pts, GST_BUFFER_DURATION(buffer));
        /* Processed is the offset minus every frame lost, skipped or dropped, and the dropped
           figure is their sum. */
        gst_message_set_qos_stats(qos, GST_FORMAT_BUFFERS, offset - (lost + skipped + dropped), lost + skipped + dropped);
        gst_element_post_message(GST_ELEMENT_CAST(self), qos);
    }
    self->next_offset = offset + 1;
    /* Without a fixed frame duration the next gap starts at this buffer's pts. */
    self->last_end = GST_CLOCK_TIME_IS_VALID(self->frame_duration) ? pts + self->frame_duration : pts;
    *out = buffer;
    return GST_FLOW_OK;
}

/* Wakes a waiting create() and makes the frame thread discard frames until unlock_stop(). */
static gboolean gst_ostrel_src_unlock(GstBaseSrc* base) {
    GstOstrelSrc* self = GST_OSTREL_SRC(base);
    g_mutex_lock(&self->queue_lock);
    self->flushing = TRUE;
    g_cond_broadcast(&self->queue_cond);
    g_mutex_unlock(&self->queue_lock);
    return TRUE;
}

static gboolean gst_ostrel_src_unlock_stop(GstBaseSrc* base) {
    GstOstrelSrc* self = GST_OSTREL_SRC(base);
    g_mutex_lock(&self->queue_lock);
    self->flushing = FALSE;
    /* Frames queued before the flush are stale and are discarded. */
    clear_queue(self);
    g_mutex_unlock(&self->queue_lock);
    return TRUE;
}

static gboolean gst_ostrel_src_query(GstBaseSrc* base, GstQuery* query) {
    GstOstrelSrc* self = GST_OSTREL_SRC(base);
    /* The latency is known only while streaming at a fixed framerate; otherwise the query fails. */
    if (GST_QUERY_TYPE(query) == GST_QUERY_LATENCY) {
        g_mutex_lock(&self->handle_lock);
        const gboolean known = self->streaming && GST_CLOCK_TIME_IS_VALID(self->frame_duration);
        const GstClockTime frame = self->frame_duration;
        g_mutex_unlock(&self->handle_lock);
        if (!known) return FALSE;
        /* A frame is stamped when the library has it decoded, at the earliest one frame time after
         * the exposure began; it may wait in the queue for as many frames as the queue holds. */
        gst_query_set_latency(query, TRUE, frame, frame * (QUEUE_DEPTH + 1));
        return TRUE;
    }
    /* All other queries go to the base class. */
    return GST_BASE_SRC_CLASS(gst_ostrel_src_parent_class)->query(base, query);
}

/* ---------------------------------------------------------------- properties */

static void gst_ostrel_src_set_property(GObject* object, guint id, const GValue* value, GParamSpec* spec) {
    GstOstrelSrc* self = GST_OSTREL_SRC(object);
    switch (id) {
        case PROP_DEVICE:
            GST_OBJECT_LOCK(self);
            g_free(self->device);
            self->device = g_value_dup_string(value);
            GST_OBJECT_UNLOCK(self);
            break;
        case PROP_CODEC:
            GST_OBJECT_LOCK(self);
            g_free(self->codec);
            self->codec = g_value_dup_string(value);
            GST_OBJECT_UNLOCK(self);
            break;
        /* The new structure is applied at once while the camera is open, and in every later
           start(). */
        case PROP_EXTRA_CONTROLS: {
            GST_OBJECT_LOCK(self);
            if (self->extra_controls) gst_structure_free(self->extra_controls);
            const GstStructure* s = gst_value_get_structure(value);
            self->extra_controls = s ? gst_structure_copy(s) : NULL;
            GST_OBJECT_UNLOCK(self);
            g_mutex_lock(&self->handle_lock);
            /* Clearing the property, with s NULL, does not reset controls already applied. */
            if (self->handle && s) {
                ExtraContext c = {self};
                gst_structure_foreach(s, apply_extra, &c);
            }
            g_mutex_unlock(&self->handle_lock);
            break;
        }
        /* Outside streaming only the location is stored; set_caps uses it when the next stream
           starts. */
        case PROP_RECORD_LOCATION: {
            GST_OBJECT_LOCK(self);
            g_free(self->record_location);
            self->record_location = g_value_dup_string(value);
            gchar* path = g_strdup(self->record_location);
            GST_OBJECT_UNLOCK(self);
            /* While streaming a new location ends the running recording and starts the next. */
            g_mutex_lock(&self->handle_lock);
            if (self->streaming) {
                if (self->recording) Ostrel_record(self->handle, NULL);
                self->recording = FALSE;
                start_recording(self, path);
            }
            g_mutex_unlock(&self->handle_lock);
            g_free(path);
            break;
        }
        default:
            /* Control property ids map one-to-one onto ostrel_controls entries. */
            if (id >= PROP_CONTROL_FIRST && id < PROP_CONTROL_FIRST + OSTREL_CONTROL_COUNT) {
                const OstrelControl* c = &ostrel_controls[id - PROP_CONTROL_FIRST];
                const gint v = g_value_get_int(value);
                GST_OBJECT_LOCK(self);
                self->controls[id - PROP_CONTROL_FIRST] = v;
                GST_OBJECT_UNLOCK(self);
                g_mutex_lock(&self->handle_lock);
                /* -1 is stored but not sent, so the camera keeps its current value. */
                if (self->handle && v != CONTROL_UNSET) apply_control(self, c->property, c->id, v);
                g_mutex_unlock(&self->handle_lock);
                break;
            }
            G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, spec);
    }
}

/* Returns 0 while no camera is open. */
static guint64 stream_count(GstOstrelSrc* self, uint32_t what) {
    g_mutex_lock(&self->handle_lock);
    const guint64 n = self->handle ? library_count(self->handle, what) : 0;
    g_mutex_unlock(&self->handle_lock);
    return n;
}

static void gst_ostrel_src_get_property(GObject* object, guint id, GValue* value, GParamSpec* spec) {
    GstOstrelSrc* self = GST_OSTREL_SRC(object);
    switch (id) {
        case PROP_DEVICE:
            GST_OBJECT_LOCK(self);
            g_value_set_string(value, self->device);
            GST_OBJECT_UNLOCK(self);
            break;
        case PROP_DEVICE_NAME:
            g_mutex_lock(&self->handle_lock);
            /* NULL while no camera is open. */
            g_value_set_string(value, self->handle ? self->camera.displayname : NULL);
            g_mutex_unlock(&self->handle_lock);
            break;
        case PROP_CODEC:
            GST_OBJECT_LOCK(self);
            g_value_set_string(value, self->codec);
            GST_OBJECT_UNLOCK(self);
            break;
        case PROP_EXTRA_CONTROLS:
            GST_OBJECT_LOCK(self);
            gst_value_set_structure(value, self->extra_controls);
            GST_OBJECT_UNLOCK(self);
            break;
        case PROP_RECORD_LOCATION:
            GST_OBJECT_LOCK(self);
            g_value_set_string(value, self->record_location);
            GST_OBJECT_UNLOCK(self);
            break;
        case PROP_FRAMES_LOST: g_value_set_uint64(value, stream_count(self, OSTREL_LOST)); break;
        case PROP_FRAMES_SKIPPED: g_value_set_uint64(value, stream_count(self, OSTREL_SKIPPED)); break;
        case PROP_FRAMES_DROPPED:
            g_mutex_lock(&self->queue_lock);
            g_value_set_uint64(value, self->dropped);
            g_mutex_unlock(&self->queue_lock);
            break;
        default:
            if (id >= PROP_CONTROL_FIRST && id < PROP_CONTROL_FIRST + OSTREL_CONTROL_COUNT) {
                /* The camera's own value while it is open; the value to apply otherwise. */
                const guint i = id - PROP_CONTROL_FIRST;
                gint v;
                GST_OBJECT_LOCK(self);
                v = self->controls[i];
                GST_OBJECT_UNLOCK(self);
                g_mutex_lock(&self->handle_lock);
                int32_t current;
                /* If the read fails the stored value is returned. */
                if (self->handle && OSTREL_SUCCEEDED(Ostrel_get(self->handle, ostrel_controls[i].id, &current))) v = current;
                g_mutex_unlock(&self->handle_lock);
                g_value_set_int(value, v);
                break;
            }
            G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, spec);
    }
}

/* Camera resources are released in stop(), which runs on PAUSED to READY, so finalize frees only
   properties and locks. */
static void gst_ostrel_src_finalize(GObject* object) {
    GstOstrelSrc* self = GST_OSTREL_SRC(object);
    g_free(self->device);
    g_free(self->codec);
    g_free(self->record_location);
    if (self->extra_controls) gst_structure_free(self->extra_controls);
    g_mutex_clear(&self->handle_lock);
    g_mutex_clear(&self->queue_lock);
    g_cond_clear(&self->queue_cond);
    G_OBJECT_CLASS(gst_ostrel_src_parent_class)->finalize(object);
}

static void gst_ostrel_src_init(GstOstrelSrc* self) {
    g_mutex_init(&self->handle_lock);
    g_mutex_init(&self->queue_lock);
    g_cond_init(&self->queue_cond);
    g_queue_init(&self->queue);
    /* Every control starts unset, so a camera's own values are left alone unless set. */
    for (guint i = 0; i < OSTREL_CONTROL_COUNT; ++i) self->controls[i] = CONTROL_UNSET;
    self->next_offset = GST_BUFFER_OFFSET_NONE;
    /* Live: base_src does not call create() before PLAYING, and the latency query applies. */
    gst_base_src_set_live(GST_BASE_SRC(self), TRUE);
    /* Buffers carry running-time timestamps, so segments are in time. */
    gst_base_src_set_format(GST_BASE_SRC(self), GST_FORMAT_TIME);
}

static void gst_ostrel_src_class_init(GstOstrelSrcClass* klass) {
    GObjectClass* object_class = G_OBJECT_CLASS(klass);
    GstElementClass* element_class = GST_ELEMENT_CLASS(klass);
    GstBaseSrcClass* base_class = GST_BASE_SRC_CLASS(klass);
    GstPushSrcClass* push_class = GST_PUSH_SRC_CLASS(klass);

    object_class->set_property = gst_ostrel_src_set_property;
    object_class->get_property = gst_ostrel_src_get_property;
    object_class->finalize = gst_ostrel_src_finalize;

    /* STATIC_STRINGS needs every name and blurb to outlive the class. */
    const GParamFlags rw = G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS;
    const GParamFlags ro = G_PARAM_READABLE | G_PARAM_STATIC_STRINGS;
    /* MUTABLE_READY: the device is read in start(), so a change takes effect only from READY on. */
    g_object_class_install_property(object_class, PROP_DEVICE,
                                    g_param_spec_string("device", "Device", "Camera id as 'ostrel list' shows it (default: the first camera)",
                                                        NULL, rw | GST_PARAM_MUTABLE_READY));
    g_object_class_install_property(object_class, PROP_DEVICE_NAME,
                                    g_param_spec_string("device-name", "Device name", "Name of the open camera", NULL, ro));
    g_object_class_install_property(
        object_class, PROP_CODEC,
        g_param_spec_string("codec", "Codec", "The camera's stream format: mjpg, h264, h265 or nv12 (default: the camera's first)", NULL,
                            rw | GST_PARAM_MUTABLE_READY));
    g_object_class_install_property(
        object_class, PROP_EXTRA_CONTROLS,
        g_param_spec_boxed("extra-controls", "Extra controls",
                           "Further controls as name=value: property names, the ostrel tool's names or idN (e.g. c,hflip=1,id26=40)",
                           GST_TYPE_STRUCTURE, rw));
    g_object_class_install_property(
        object_class, PROP_RECORD_LOCATION,
        g_param_spec_string("record-location", "Record location",
                            "Record the camera's compressed stream to this file (asf, avi, mkv, mov, mp4) while frames flow", NULL, rw));
    g_object_class_install_property(object_class, PROP_FRAMES_LOST,
                                    g_param_spec_uint64("frames-lost", "Frames lost", "Frames the camera sent that never arrived",
                                                        0, G_MAXUINT64, 0, ro));
    g_object_class_install_property(
        object_class, PROP_FRAMES_SKIPPED,
        g_param_spec_uint64("frames-skipped", "Frames skipped", "Frames received but not decoded because decoding fell behind", 0,
                            G_MAXUINT64, 0, ro));
    g_object_class_install_property(
        object_class, PROP_FRAMES_DROPPED,
        g_param_spec_uint64("frames-dropped", "Frames dropped", "Decoded frames not pushed because downstream fell behind", 0,
                            G_MAXUINT64, 0, ro));
    /* One int property per control, each ranging from -1 to 65535 and controllable. */
    for (guint i = 0; i < OSTREL_CONTROL_COUNT; ++i) {
        const OstrelControl* c = &ostrel_controls[i];
        /* The blurb is interned because STATIC_STRINGS keeps the pointer; the temporary string can
           then be freed. */
        gchar* blurb = g_strdup_printf("%s (-1: leave the camera's value)", c->blurb);
        g_object_class_install_property(object_class, PROP_CONTROL_FIRST + i,
                                        g_param_spec_int(c->property, c->property, g_intern_string(blurb), CONTROL_UNSET, 65535,
                                                         CONTROL_UNSET, rw | GST_PARAM_CONTROLLABLE));
        g_free(blurb);
    }

    gst_element_class_set_static_metadata(element_class, "Ostrel camera source", "Source/Video",
                                          "Live video from a camera of the Ostrel family", "Ostrel host software");
    gst_element_class_add_static_pad_template(element_class, &src_template);

    /* BaseSrc runs start, get_caps, negotiate, fixate and set_caps before create is called. */
    base_class->start = gst_ostrel_src_start;
    base_class->stop = gst_ostrel_src_stop;
    base_class->get_caps = gst_ostrel_src_get_caps;
    base_class->negotiate = gst_ostrel_src_negotiate;
    base_class->fixate = gst_ostrel_src_fixate;
    base_class->set_caps = gst_ostrel_src_set_caps;
    base_class->unlock = gst_ostrel_src_unlock;
    base_class->unlock_stop = gst_ostrel_src_unlock_stop;
    base_class->query = gst_ostrel_src_query;
    push_class->create = gst_ostrel_src_create;

    GST_DEBUG_CATEGORY_INIT(ostrel_src_debug, "ostrelsrc", 0, "Ostrel camera source");
}

/* ---------------------------------------------------------------- registration */

#include "device_provider.h"

/* Registers the element and the device provider; the && means the provider is not registered when
   the element's registration fails, and the plugin then fails to load. */
gboolean ostrel_plugin_init(GstPlugin* plugin) {
    /* Rank none, as for other sources of special hardware: autovideosrc should not pick it unasked. */
    return gst_element_register(plugin, "ostrelsrc", GST_RANK_NONE, GST_TYPE_OSTREL_SRC) &&
           gst_device_provider_register(plugin, "ostreldeviceprovider", GST_RANK_PRIMARY, GST_TYPE_OSTREL_DEVICE_PROVIDER);
}
