/*
 * ostrel-view: the live picture of a camera in a window, through ostrelsrc and the desktop's video
 * sink. `ostrel view` checks its options against the camera and runs this program, so the ostrel
 * tool itself does not depend on GStreamer.
 *
 *   ostrel-view [--camera ID] [--res WxH] [--codec C]
 *
 * The window's title shows the camera, size, frame rate and the skipped and lost counts; `s` writes a
 * snapshot (PNG, in the current directory), `q` or closing the window ends it.
 */
#include <gst/gst.h>
#include <gst/video/navigation.h>
#include <gst/video/video.h>
#include <stdio.h>
#include <string.h>

#include "ostrel_src.h"

/* Shared by the main loop's callbacks and the streaming thread's buffer probe: the fields under
   lock are written by on_buffer and read by update_title and snapshot, while frames_at_last_title
   and last_title_us are touched only by update_title on the main loop. */
typedef struct {
    GMainLoop* loop;
    GstElement* pipeline;
    GstElement* source;
    GstPad* convert_sink;  /* the title goes in here as a tag */
    int status;

    GMutex lock;           /* guards what the streaming thread updates */
    /* Holds one reference, replaced on every buffer and released in main after the pipeline is
       stopped. */
    GstSample* last;       /* the newest frame, for a snapshot */
    /* Counts every buffer since start; update_title takes the difference against
       frames_at_last_title to get the rate. */
    guint64 frames;
    gint width, height;
    gchar* camera;         /* the camera's name, once open */

    guint64 frames_at_last_title;
    /* Zero until the first title is shown, which makes that first rate 0 instead of a rate
       measured from time zero. */
    gint64 last_title_us;
} View;

/* The streaming thread: remember the newest frame and count frames for the rate. */
static GstPadProbeReturn on_buffer(GstPad* pad, GstPadProbeInfo* info, gpointer data) {
    View* view = data;
    /* Takes a new reference to the caps, or NULL before caps are set; the sample keeps its own
       references, so the probe drops its caps reference at the end. */
    GstCaps* caps = gst_pad_get_current_caps(pad);
    GstSample* sample = gst_sample_new(GST_PAD_PROBE_INFO_BUFFER(info), caps, NULL, NULL);
    g_mutex_lock(&view->lock);
    /* Dropping the old sample under the lock is what lets snapshot take its own reference under
       the same lock without the sample being freed under it. */
    if (view->last) gst_sample_unref(view->last);
    view->last = sample;
    view->frames++;
    if (caps) {
        GstStructure* s = gst_caps_get_structure(caps, 0);
        /* A missing field leaves the previous width or height in place. */
        gst_structure_get_int(s, "width", &view->width);
        gst_structure_get_int(s, "height", &view->height);
    }
    g_mutex_unlock(&view->lock);
    if (caps) gst_caps_unref(caps);
    return GST_PAD_PROBE_OK;
}

static void snapshot(View* view) {
    g_mutex_lock(&view->lock);
    /* Only the reference is taken under the lock; the conversion below can take up to 10 seconds
       and must not hold up the streaming thread. */
    GstSample* sample = view->last ? gst_sample_ref(view->last) : NULL;
    g_mutex_unlock(&view->lock);
    if (!sample) {
        fprintf(stderr, "ostrel view: no frame yet to write\n");
        return;
    }
    GError* error = NULL;
    GstCaps* png = gst_caps_new_empty_simple("image/png");
    GstSample* converted = gst_video_convert_sample(sample, png, 10 * GST_SECOND, &error);
    gst_caps_unref(png);
    gst_sample_unref(sample);
    if (!converted) {
        fprintf(stderr, "ostrel view: cannot encode the snapshot: %s\n", error ? error->message : "unknown error");
        g_clear_error(&error);
        return;
    }
    GDateTime* now = g_date_time_new_now_local();
    gchar* stamp = g_date_time_format(now, "%Y%m%d-%H%M%S");
    /* Milliseconds are appended so snapshots within one second get different names: a microsecond
       value of 45678 gives "045". */
    gchar* name = g_strdup_printf("ostrel-%s-%03d.png", stamp, g_date_time_get_microsecond(now) / 1000);
    GstMapInfo map;
    GstBuffer* buffer = gst_sample_get_buffer(converted);
    /* If the buffer cannot be mapped, nothing is written and no message is printed. */
    if (gst_buffer_map(buffer, &map, GST_MAP_READ)) {
        if (g_file_set_contents(name, (const gchar*)map.data, (gssize)map.size, &error)) {
            printf("snapshot written to %s\n", name);
            fflush(stdout);
        } else {
            fprintf(stderr, "ostrel view: %s\n", error->message);
            g_clear_error(&error);
        }
        gst_buffer_unmap(buffer, &map);
    }
    g_free(name);
    g_free(stamp);
    g_date_time_unref(now);
    gst_sample_unref(converted);
}

/* Runs once on the main loop thread; returning G_SOURCE_REMOVE makes each key press one call. */
static gboolean snapshot_idle(gpointer data) {
    snapshot(data);
    return G_SOURCE_REMOVE;
}

static gboolean quit_idle(gpointer data) {
    g_main_loop_quit(((View*)data)->loop);
    return G_SOURCE_REMOVE;
}

/* Key presses travel upstream from the sink as navigation events; this runs on the sink's thread. */
static GstPadProbeReturn on_upstream(GstPad* pad, GstPadProbeInfo* info, gpointer data) {
    (void)pad;
    GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
    const gchar* key = NULL;
    if (gst_navigation_event_get_type(event) == GST_NAVIGATION_EVENT_KEY_PRESS && gst_navigation_event_parse_key_event(event, &key) &&
        key) {
        /* Keys are compared without case, so "S" works too; the snapshot is deferred to the main
           loop instead of running on the sink's thread. */
        if (g_ascii_strcasecmp(key, "s") == 0) g_idle_add(snapshot_idle, data);
        if (g_ascii_strcasecmp(key, "q") == 0 || g_ascii_strcasecmp(key, "Escape") == 0) g_idle_add(quit_idle, data);
    }
    /* The event continues upstream after being looked at. */
    return GST_PAD_PROBE_OK;
}

static gboolean update_title(gpointer data) {
    View* view = data;
    const gint64 now = g_get_monotonic_time();
    g_mutex_lock(&view->lock);
    const guint64 frames = view->frames;
    const gint width = view->width, height = view->height;
    g_mutex_unlock(&view->lock);
    /* Before the first frame the title is left as it is and last_title_us stays 0. */
    if (frames == 0) return G_SOURCE_CONTINUE;
    const double seconds = (double)(now - view->last_title_us) / G_USEC_PER_SEC;
    /* Example: 31 frames since the previous title over 1.03 seconds gives 30.1 frames/s. */
    const double rate = view->last_title_us && seconds > 0 ? (double)(frames - view->frames_at_last_title) / seconds : 0;
    view->last_title_us = now;
    view->frames_at_last_title = frames;
    /* Read only until it is non-null; the copied string is freed in main. */
    if (!view->camera) g_object_get(view->source, "device-name", &view->camera, NULL);
    guint64 skipped = 0, lost = 0;
    /* Read on every title because both counts grow while streaming. */
    g_object_get(view->source, "frames-skipped", &skipped, "frames-lost", &lost, NULL);
    gchar* title = g_strdup_printf("%s  %dx%d  %.1f frames/s  skipped %" G_GUINT64_FORMAT "  lost %" G_GUINT64_FORMAT,
                                   view->camera ? view->camera : "Ostrel", width, height, rate, skipped, lost);
    /* Video sinks name their window after the stream's title tag. */
    gst_pad_send_event(view->convert_sink, gst_event_new_tag(gst_tag_list_new(GST_TAG_TITLE, title, NULL)));
    g_free(title);
    return G_SOURCE_CONTINUE;
}

/* Returning TRUE keeps the bus watch installed for the whole run. */
static gboolean on_message(GstBus* bus, GstMessage* message, gpointer data) {
    (void)bus;
    View* view = data;
    switch (GST_MESSAGE_TYPE(message)) {
        case GST_MESSAGE_ERROR: {
            GError* error = NULL;
            gchar* debug = NULL;
            gst_message_parse_error(message, &error, &debug);
            /* A video sink reports its window being closed as a resource it lost: that is the user
             * ending the preview. */
            const gboolean closed = error->domain == GST_RESOURCE_ERROR && error->code == GST_RESOURCE_ERROR_NOT_FOUND &&
                                    GST_MESSAGE_SRC(message) != GST_OBJECT(view->source);
            /* A closed window leaves the exit status at 0; an error posted by the camera source
               itself never counts as a closed window. */
            if (!closed) {
                fprintf(stderr, "ostrel view: %s\n", error->message);
                view->status = 1;
            }
            g_clear_error(&error);
            g_free(debug);
            /* Every error ends the main loop, whether it was reported or not. */
            g_main_loop_quit(view->loop);
            break;
        }
        case GST_MESSAGE_EOS: g_main_loop_quit(view->loop); break;
        default: break;
    }
    return TRUE;
}

/* Parses the options, registers the element, builds ostrelsrc, capsfilter, videoconvert and
   autovideosink in a pipeline, attaches the probes, bus watch and title timer, and runs the loop;
   it exits with 2 for bad options, 1 for setup or stream failures, and view.status otherwise. */
int main(int argc, char** argv) {
    gchar* camera = NULL;
    gchar* res = NULL;
    gchar* codec = NULL;
    GOptionEntry entries[] = {
        {"camera", 0, 0, G_OPTION_ARG_STRING, &camera, "Camera id (default: the first camera)", "ID"},
        {"res", 0, 0, G_OPTION_ARG_STRING, &res, "Frame size (default: the camera's first)", "WxH"},
        {"codec", 0, 0, G_OPTION_ARG_STRING, &codec, "Stream format: mjpg, h264, h265 or nv12", "C"},
        {NULL, 0, 0, 0, NULL, NULL, NULL},
    };
    GOptionContext* context = g_option_context_new("- the live picture of an Ostrel camera");
    g_option_context_add_main_entries(context, entries, NULL);
    g_option_context_add_group(context, gst_init_get_option_group());
    GError* error = NULL;
    if (!g_option_context_parse(context, &argc, &argv, &error)) {
        fprintf(stderr, "ostrel view: %s\n", error->message);
        return 2;
    }
    g_option_context_free(context);
    gint width = 0, height = 0;
    /* Example: "1280x720" gives 1280 by 720; "1280" alone, or a zero or negative side, is refused
       with exit status 2. */
    if (res && (sscanf(res, "%dx%d", &width, &height) != 2 || width <= 0 || height <= 0)) {
        fprintf(stderr, "ostrel view: --res takes WIDTHxHEIGHT, not '%s'\n", res);
        return 2;
    }
    /* The element is linked in: the preview works whether or not the plugin is on GStreamer's path. */
    gst_plugin_register_static(GST_VERSION_MAJOR, GST_VERSION_MINOR, "ostrelview", "ostrelsrc for ostrel view", ostrel_plugin_init,
                               OSTREL_VERSION_TEXT, "Proprietary", "ostrel", "ostrel", "https://ostrel.invalid/");

    /* Zeroed so status starts at success, last is NULL and last_title_us is 0, which update_title
       depends on. */
    View view = {0};
    g_mutex_init(&view.lock);
    view.loop = g_main_loop_new(NULL, FALSE);
    view.pipeline = gst_pipeline_new("view");
    view.source = gst_element_factory_make("ostrelsrc", "camera");
    GstElement* filter = gst_element_factory_make("capsfilter", NULL);
    GstElement* convert = gst_element_factory_make("videoconvert", NULL);
    GstElement* sink = gst_element_factory_make("autovideosink", "sink");
    if (!view.source || !filter || !convert || !sink) {
        fprintf(stderr, "ostrel view: GStreamer's videoconvert and autovideosink are needed (gstreamer1.0-plugins-base/-good)\n");
        return 1;
    }
    /* Options not given are passed as NULL. */
    g_object_set(view.source, "device", camera, "codec", codec, NULL);
    /* Only with --res is the link restricted to raw video of that size. */
    if (width) {
        GstCaps* caps = gst_caps_new_simple("video/x-raw", "width", G_TYPE_INT, width, "height", G_TYPE_INT, height, NULL);
        g_object_set(filter, "caps", caps, NULL);
        gst_caps_unref(caps);
    }
    gst_bin_add_many(GST_BIN(view.pipeline), view.source, filter, convert, sink, NULL);
    if (!gst_element_link_many(view.source, filter, convert, sink, NULL)) {
        fprintf(stderr, "ostrel view: cannot link the pipeline\n");
        return 1;
    }
    /* This reference is kept so update_title can send tag events into videoconvert; it is released
       after the loop. */
    view.convert_sink = gst_element_get_static_pad(convert, "sink");
    GstPad* pad = gst_element_get_static_pad(view.source, "src");
    /* The buffer probe runs on the streaming thread; the upstream event probe sees navigation
       events on their way back to the source. The pad reference can be dropped because the element
       keeps the pad. */
    gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_BUFFER, on_buffer, &view, NULL);
    gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_EVENT_UPSTREAM, on_upstream, &view, NULL);
    gst_object_unref(pad);
    GstBus* bus = gst_element_get_bus(view.pipeline);
    gst_bus_add_watch(bus, on_message, &view);
    gst_object_unref(bus);
    /* Refreshes the title once per second. */
    g_timeout_add(1000, update_title, &view);
    g_idle_add(update_title, &view);

    /* On failure the loop never runs, so the bus watch never sees the error and it is taken from
       the bus here instead. */
    if (gst_element_set_state(view.pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
        /* The element posted the reason. */
        view.status = 1;
        GstBus* b = gst_element_get_bus(view.pipeline);
        /* Takes the first pending error message without waiting. */
        GstMessage* m = gst_bus_pop_filtered(b, GST_MESSAGE_ERROR);
        if (m) {
            GError* e = NULL;
            gst_message_parse_error(m, &e, NULL);
            fprintf(stderr, "ostrel view: %s\n", e->message);
            g_clear_error(&e);
            gst_message_unref(m);
        }
        gst_object_unref(b);
    } else {
        g_main_loop_run(view.loop);
    }
    /* Stopping the pipeline first ends the streaming thread, so on_buffer no longer touches
       view.last when it is released below. */
    gst_element_set_state(view.pipeline, GST_STATE_NULL);
    gst_object_unref(view.convert_sink);
    gst_object_unref(view.pipeline);
    if (view.last) gst_sample_unref(view.last);
    g_main_loop_unref(view.loop);
    g_free(view.camera);
    g_free(camera);
    g_free(res);
    g_free(codec);
    g_mutex_clear(&view.lock);
    /* Called last, after every GStreamer object has been released. */
    gst_deinit();
    return view.status;
}
