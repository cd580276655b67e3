/* IOstrel: the family's own control interface of the video filter (ostrel.ax), answered by the filter
 * and by its output pin alike.
 *
 * put, get and range take the same numeric control identifiers as the camera library's Ostrel_put,
 * Ostrel_get and Ostrel_range, plus a few the filter answers itself (resolution 0x10000000 or 147, codec
 * 0x01000000, the list forms 0x02/0x40/0x80 << 24 | index, negative 133, region marker 144, streamed
 * width 145 and height 146). Registers of the camera are reachable only while the filter's pin is
 * active; before that and after a stop they answer E_POINTER.
 *
 * The slot order below is an ABI shared with applications built elsewhere: never reorder, insert or
 * remove a method. This header is plain C as well as C++: a C client calls
 * IOstrel_get(ostrel, id, &value), a C++ client ostrel->get(id, &value). */
#ifndef OSTREL_IOSTREL_H
#define OSTREL_IOSTREL_H

#include <objbase.h>

/* {2FD6EEB6-D109-4393-BA9D-BD4869BC82CC} */
static const IID IID_IOstrel = {0x2fd6eeb6, 0xd109, 0x4393, {0xba, 0x9d, 0xbd, 0x48, 0x69, 0xbc, 0x82, 0xcc}};

#ifdef __cplusplus

struct IOstrel : public IUnknown {
    /* Sets a control or setting. */
    virtual HRESULT STDMETHODCALLTYPE put(LONG id, LONG value) = 0;
    /* Reads a control or setting. */
    virtual HRESULT STDMETHODCALLTYPE get(LONG id, LONG* value) = 0;
    /* Reads a control's limits and default. */
    virtual HRESULT STDMETHODCALLTYPE range(LONG id, LONG* min, LONG* max, LONG* def) = 0;
};

#else

typedef struct IOstrel IOstrel;

typedef struct IOstrelVtbl {
    HRESULT(STDMETHODCALLTYPE* QueryInterface)(IOstrel* self, REFIID iid, void** out);
    ULONG(STDMETHODCALLTYPE* AddRef)(IOstrel* self);
    ULONG(STDMETHODCALLTYPE* Release)(IOstrel* self);
    HRESULT(STDMETHODCALLTYPE* put)(IOstrel* self, LONG id, LONG value);
    HRESULT(STDMETHODCALLTYPE* get)(IOstrel* self, LONG id, LONG* value);
    HRESULT(STDMETHODCALLTYPE* range)(IOstrel* self, LONG id, LONG* min, LONG* max, LONG* def);
} IOstrelVtbl;

struct IOstrel {
    const IOstrelVtbl* lpVtbl;
};

#define IOstrel_QueryInterface(self, iid, out) ((self)->lpVtbl->QueryInterface((self), (iid), (out)))
#define IOstrel_AddRef(self) ((self)->lpVtbl->AddRef(self))
#define IOstrel_Release(self) ((self)->lpVtbl->Release(self))
#define IOstrel_put(self, id, value) ((self)->lpVtbl->put((self), (id), (value)))
#define IOstrel_get(self, id, value) ((self)->lpVtbl->get((self), (id), (value)))
#define IOstrel_range(self, id, min, max, def) ((self)->lpVtbl->range((self), (id), (min), (max), (def)))

#endif

#endif
