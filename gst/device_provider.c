/*
 * The device provider: each listed camera becomes a GstDevice with its caps (read by opening it
 * briefly; a camera another program holds is listed with the element's general caps) and creates an
 * ostrelsrc bound to its id. Hot plug re-lists on the library's hot-plug thread and announces the
 * difference.
 */
#include "device_provider.h"

#include <ostrel.h>
#include <stdio.h>
#include <string.h>

#include "camera_formats.h"
#include "hotplug.h"

/* A GstDevice that keeps the camera id, set once at construction, so every element it creates or
   reconfigures opens the same camera. */
struct _GstOstrelDevice {
    GstDevice parent;
    gchar* id;
};

G_DEFINE_TYPE(GstOstrelDevice, gst_ostrel_device, GST_TYPE_DEVICE)

enum { PROP_DEVICE_0, PROP_DEVICE_ID };

/* Creates an ostrelsrc and points its device property at this camera; if the element cannot be
   made, NULL is returned. */
static GstElement* gst_ostrel_device_create_element(GstDevice* device, const gchar* name) {
    GstElement* element = gst_element_factory_make("ostrelsrc", name);
    if (element) g_object_set(element, "device", GST_OSTREL_DEVICE(device)->id, NULL);
    return element;
}

/* Rebinds an existing element to this camera through its device property and always reports
   success. */
static gboolean gst_ostrel_device_reconfigure_element(GstDevice* device, GstElement* element) {
    g_object_set(element, "device", GST_OSTREL_DEVICE(device)->id, NULL);
    return TRUE;
}

/* The old string is freed before the new one is duplicated, so the device owns exactly one copy. */
static void gst_ostrel_device_set_property(GObject* object, guint id, const GValue* value, GParamSpec* spec) {
    if (id == PROP_DEVICE_ID) {
        g_free(GST_OSTREL_DEVICE(object)->id);
        GST_OSTREL_DEVICE(object)->id = g_value_dup_string(value);
    } else {
        G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, spec);
    }
}

static void gst_ostrel_device_get_property(GObject* object, guint id, GValue* value, GParamSpec* spec) {
    if (id == PROP_DEVICE_ID)
        g_value_set_string(value, GST_OSTREL_DEVICE(object)->id);
    else
        G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, spec);
}

static void gst_ostrel_device_finalize(GObject* object) {
    g_free(GST_OSTREL_DEVICE(object)->id);
    G_OBJECT_CLASS(gst_ostrel_device_parent_class)->finalize(object);
}

static void gst_ostrel_device_init(GstOstrelDevice* self) { (void)self; }

static void gst_ostrel_device_class_init(GstOstrelDeviceClass* klass) {
    GObjectClass* object_class = G_OBJECT_CLASS(klass);
    GstDeviceClass* device_class = GST_DEVICE_CLASS(klass);
    object_class->set_property = gst_ostrel_device_set_property;
    object_class->get_property = gst_ostrel_device_get_property;
    object_class->finalize = gst_ostrel_device_finalize;
    device_class->create_element = gst_ostrel_device_create_element;
    device_class->reconfigure_element = gst_ostrel_device_reconfigure_element;
    /* The id is construct-only, so make_device must pass it to g_object_new. */
    g_object_class_install_property(object_class, PROP_DEVICE_ID,
                                    g_param_spec_string("id", "Id", "Camera id", NULL,
                                                        G_PARAM_READWRITE | G_PARAM_CONSTRUCT_ONLY | G_PARAM_STATIC_STRINGS));
}

/* Every delivered codec's caps, so the monitor shows what ostrelsrc can give with any codec setting. */
static GstCaps* probe_caps(const OstrelDevice* camera) {
    /* A failed open returns NULL, and make_device answers that with the general caps. */
    void* handle = Ostrel_open(camera->id);
    if (!handle) return NULL;
    GArray* descriptors = ostrel_frame_descriptors(camera->id);
    GstCaps* caps = gst_caps_new_empty();
    int32_t count = 0;
    /* count stays 0 when the codec range cannot be read, and the camera's single-format caps
       (fourcc 0) are used instead. */
    Ostrel_range(handle, OSTREL_CODEC, NULL, &count, NULL);
    if (count == 0) caps = gst_caps_merge(caps, ostrel_camera_caps(handle, 0, descriptors));
    for (int32_t i = 0; i < count; ++i) {
        int32_t code = 0;
        /* Codec i's fourcc is read at OSTREL_FOURCC + i; codecs not decoded into frames add no
           caps. */
        if (OSTREL_SUCCEEDED(Ostrel_get(handle, OSTREL_FOURCC + (uint32_t)i, &code)) && ostrel_fourcc_delivered((uint32_t)code))
            caps = gst_caps_merge(caps, ostrel_camera_caps(handle, (uint32_t)code, descriptors));
    }
    g_array_free(descriptors, TRUE);
    Ostrel_close(handle);
    /* Merging per codec repeats the same sizes, so simplifying folds the duplicates before the
       caps are stored on the device. */
    return gst_caps_simplify(caps);
}

static GstDevice* make_device(const OstrelDevice* camera) {
    GstCaps* caps = probe_caps(camera);
    /* The fallback caps span every size up to 65535 and every rate up to 1000/1. */
    if (!caps)
        caps = gst_caps_from_string("video/x-raw, format=(string)" OSTREL_GST_FORMATS
                                    ", width=(int)[1, 65535], height=(int)[1, 65535], framerate=(fraction)[0/1, 1000/1]");
    guint vid = 0, pid = 0;
    /* The vendor and product ids are parsed from the id as hex; an id without that form leaves
       both at 0. */
    sscanf(camera->id, "vid_%4x&pid_%4x", &vid, &pid);
    GstStructure* props = gst_structure_new("ostrel-proplist", "device.api", G_TYPE_STRING, "ostrel", "device.id", G_TYPE_STRING,
                                            camera->id, "device.vendor.id", G_TYPE_UINT, vid, "device.product.id", G_TYPE_UINT, pid,
                                            "device.product.name", G_TYPE_STRING, camera->displayname, NULL);
    GstDevice* device = g_object_new(GST_TYPE_OSTREL_DEVICE, "display-name", camera->displayname, "device-class", "Video/Source",
                                     "caps", caps, "properties", props, "id", camera->id, NULL);
    gst_caps_unref(caps);
    gst_structure_free(props);
    /* The device comes back with its floating reference; probe sinks it, and device_add takes it
       in on_hotplug. */
    return device;
}

static GList* gst_ostrel_device_provider_probe(GstDeviceProvider* provider) {
    (void)provider;
    /* Ostrel_enum's count is clamped to OSTREL_MAX so the loop stays within the stack array. */
    OstrelDevice cameras[OSTREL_MAX];
    const uint32_t count = MIN(Ostrel_enum(cameras), OSTREL_MAX);
    GList* devices = NULL;
    /* Each floating device is sunk so the list holds one full reference per device. */
    for (uint32_t i = 0; i < count; ++i) devices = g_list_append(devices, gst_object_ref_sink(make_device(&cameras[i])));
    return devices;
}

struct _GstOstrelDeviceProvider {
    GstDeviceProvider parent;
    GMutex lock; /* one re-listing at a time */
};

G_DEFINE_TYPE(GstOstrelDeviceProvider, gst_ostrel_device_provider, GST_TYPE_DEVICE_PROVIDER)

static gboolean listed(const OstrelDevice* cameras, uint32_t count, const char* id) {
    for (uint32_t i = 0; i < count; ++i)
        if (strcmp(cameras[i].id, id) == 0) return TRUE;
    return FALSE;
}

/* The hot-plug thread: announce cameras that left, then those that came. */
static void on_hotplug(gpointer data) {
    GstDeviceProvider* provider = data;
    GstOstrelDeviceProvider* self = GST_OSTREL_DEVICE_PROVIDER(provider);
    /* The lock keeps two overlapping hot-plug runs from both adding the same new camera. */
    g_mutex_lock(&self->lock);
    OstrelDevice cameras[OSTREL_MAX];
    const uint32_t count = MIN(Ostrel_enum(cameras), OSTREL_MAX);
    /* get_devices returns a list with its own references, so the removals below do not disturb the
       walk; the list is unreffed at the end. */
    GList* known = gst_device_provider_get_devices(provider);
    for (GList* l = known; l; l = l->next)
        if (!listed(cameras, count, GST_OSTREL_DEVICE(l->data)->id)) gst_device_provider_device_remove(provider, l->data);
    for (uint32_t i = 0; i < count; ++i) {
        gboolean present = FALSE;
        /* Devices removed above cannot match here, because their ids are absent from cameras. */
        for (GList* l = known; l && !present; l = l->next) present = strcmp(GST_OSTREL_DEVICE(l->data)->id, cameras[i].id) == 0;
        /* Only newly seen cameras are opened for caps; cameras already known are not probed again. */
        if (!present) gst_device_provider_device_add(provider, make_device(&cameras[i]));
    }
    g_list_free_full(known, gst_object_unref);
    g_mutex_unlock(&self->lock);
}

static gboolean gst_ostrel_device_provider_start(GstDeviceProvider* provider) {
    /* The current cameras are announced before the hot-plug callback is registered, so the first
       callback already finds them known. */
    GList* devices = gst_ostrel_device_provider_probe(provider);
    for (GList* l = devices; l; l = l->next) gst_device_provider_device_add(provider, l->data);
    g_list_free_full(devices, gst_object_unref);
    /* The provider is the callback data, so stop must unregister the same callback and provider
       pair. */
    ostrel_hotplug_add(on_hotplug, provider);
    return TRUE;
}

static void gst_ostrel_device_provider_stop(GstDeviceProvider* provider) { ostrel_hotplug_remove(on_hotplug, provider); }

static void gst_ostrel_device_provider_finalize(GObject* object) {
    /* The mutex lasts for the provider's whole life: it is initialised at instance init and
       cleared only at finalize. */
    g_mutex_clear(&GST_OSTREL_DEVICE_PROVIDER(object)->lock);
    G_OBJECT_CLASS(gst_ostrel_device_provider_parent_class)->finalize(object);
}

static void gst_ostrel_device_provider_init(GstOstrelDeviceProvider* self) { g_mutex_init(&self->lock); }

static void gst_ostrel_device_provider_class_init(GstOstrelDeviceProviderClass* klass) {
    GstDeviceProviderClass* provider_class = GST_DEVICE_PROVIDER_CLASS(klass);
    G_OBJECT_CLASS(klass)->finalize = gst_ostrel_device_provider_finalize;
    /* probe answers a one-time listing, while start and stop run the monitored mode that follows
       hot plug. */
    provider_class->probe = gst_ostrel_device_provider_probe;
    provider_class->start = gst_ostrel_device_provider_start;
    provider_class->stop = gst_ostrel_device_provider_stop;
    gst_device_provider_class_set_static_metadata(provider_class, "Ostrel camera provider", "Source/Video",
                                                  "Lists the cameras of the Ostrel family and their hot plug", "Ostrel host software");
}
