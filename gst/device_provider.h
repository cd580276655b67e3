/*
 * device_provider.h - lists the family's cameras for GstDeviceMonitor, with hot plug.
 */
#ifndef OSTREL_GST_DEVICE_PROVIDER_H
#define OSTREL_GST_DEVICE_PROVIDER_H

#include <gst/gst.h>

/* Declares two final GObject types, a GstDeviceProvider subclass and a GstDevice subclass;
   G_DECLARE_FINAL_TYPE keeps their structs private, so other files use only these type and cast
   macros. */
G_BEGIN_DECLS

#define GST_TYPE_OSTREL_DEVICE_PROVIDER (gst_ostrel_device_provider_get_type())
G_DECLARE_FINAL_TYPE(GstOstrelDeviceProvider, gst_ostrel_device_provider, GST, OSTREL_DEVICE_PROVIDER, GstDeviceProvider)

#define GST_TYPE_OSTREL_DEVICE (gst_ostrel_device_get_type())
G_DECLARE_FINAL_TYPE(GstOstrelDevice, gst_ostrel_device, GST, OSTREL_DEVICE, GstDevice)

G_END_DECLS

#endif
