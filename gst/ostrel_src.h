/*
 * ostrel_src.h - ostrelsrc, a live GStreamer source on the library's public interface.
 */
#ifndef OSTREL_GST_SRC_H
#define OSTREL_GST_SRC_H

#include <gst/base/gstpushsrc.h>

G_BEGIN_DECLS

#define GST_TYPE_OSTREL_SRC (gst_ostrel_src_get_type())
G_DECLARE_FINAL_TYPE(GstOstrelSrc, gst_ostrel_src, GST, OSTREL_SRC, GstPushSrc)

/* Registers the element and the device provider with a plugin (the plugin module, or a program that
 * links them in). */
gboolean ostrel_plugin_init(GstPlugin* plugin);

G_END_DECLS

#endif
