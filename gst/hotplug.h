/*
 * hotplug.h - one hot-plug monitor for every part of the plugin. The library keeps a single
 * process-wide callback (Ostrel_HotPlug replaces the previous one), so the device provider and every
 * ostrelsrc share it through this list.
 */
#ifndef OSTREL_GST_HOTPLUG_H
#define OSTREL_GST_HOTPLUG_H

#include <glib.h>

G_BEGIN_DECLS

typedef void (*OstrelHotplugListener)(gpointer data);

/* The listener runs on the library's hot-plug thread. */
void ostrel_hotplug_add(OstrelHotplugListener listener, gpointer data);
/* After it returns the listener is not running and will not be called again. */
void ostrel_hotplug_remove(OstrelHotplugListener listener, gpointer data);

G_END_DECLS

#endif
