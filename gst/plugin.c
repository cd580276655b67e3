/* The plugin module "ostrel": ostrelsrc and its device provider. */
#include "ostrel_src.h"

#ifndef OSTREL_VERSION_TEXT
#define OSTREL_VERSION_TEXT "0"
#endif
#define PACKAGE "ostrel"

static gboolean plugin_init(GstPlugin* plugin) { return ostrel_plugin_init(plugin); }

GST_PLUGIN_DEFINE(GST_VERSION_MAJOR, GST_VERSION_MINOR, ostrel, "Cameras of the Ostrel family", plugin_init, OSTREL_VERSION_TEXT,
                  "Proprietary", "Ostrel host software", "https://ostrel.invalid/")
