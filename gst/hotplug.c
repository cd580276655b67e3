#include "hotplug.h"

#include <ostrel.h>

typedef struct {
    OstrelHotplugListener listener;
    gpointer data;
} Entry;

/* Held while listeners run, so removal waits for a running call to end. */
static GRecMutex lock;
static GArray* entries;
static gboolean started;

static void dispatch(void* ctx) {
    (void)ctx;
    g_rec_mutex_lock(&lock);
    for (guint i = 0; entries && i < entries->len; ++i) {
        const Entry e = g_array_index(entries, Entry, i);
        e.listener(e.data);
    }
    g_rec_mutex_unlock(&lock);
}

void ostrel_hotplug_add(OstrelHotplugListener listener, gpointer data) {
    g_rec_mutex_lock(&lock);
    if (!entries) entries = g_array_new(FALSE, FALSE, sizeof(Entry));
    const Entry e = {listener, data};
    g_array_append_val(entries, e);
    const gboolean start = !started;
    started = TRUE;
    g_rec_mutex_unlock(&lock);
    /* Started once and left running: restarting it would wait for its thread. */
    if (start) Ostrel_HotPlug(dispatch, NULL);
}

void ostrel_hotplug_remove(OstrelHotplugListener listener, gpointer data) {
    g_rec_mutex_lock(&lock);
    for (guint i = 0; entries && i < entries->len; ++i) {
        const Entry e = g_array_index(entries, Entry, i);
        if (e.listener == listener && e.data == data) {
            g_array_remove_index(entries, i);
            break;
        }
    }
    g_rec_mutex_unlock(&lock);
}
