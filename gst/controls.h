/*
 * controls.h - the camera controls ostrelsrc offers as properties, and the names extra-controls takes.
 */
#ifndef OSTREL_GST_CONTROLS_H
#define OSTREL_GST_CONTROLS_H

#include <glib.h>
#include <stdint.h>

G_BEGIN_DECLS

typedef struct {
    const char* property; /* GObject property name */
    const char* name;     /* the identifier's name in ostrel.h without OSTREL_, as the ostrel tool takes it */
    uint32_t id;
    const char* blurb;
} OstrelControl;

#define OSTREL_CONTROL_COUNT 24

extern const OstrelControl ostrel_controls[OSTREL_CONTROL_COUNT];

/* The identifier for a property name, a header name (any case, with or without OSTREL_) or "idN" /
 * "id0xN"; FALSE for anything else. */
gboolean ostrel_control_lookup(const char* name, uint32_t* id);

G_END_DECLS

#endif
