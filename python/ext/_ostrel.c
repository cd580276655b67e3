/*
 * _ostrel: the C side of the Python package, a thin layer over include/ostrel.h.
 *
 * It exists for the frame path: the library's event callback runs on the library's picture thread,
 * and a Python callback there would have to take the interpreter lock for every frame, stalling the
 * decoder whenever the application's thread holds it. Here the callback only counts and signals a
 * condition variable; the application's thread waits with the interpreter lock released and then
 * pulls the frame, the one copy per frame, into a buffer that Python owns.
 *
 * Results are returned as the library's codes; the Python side turns failures into exceptions.
 * Every library call on a handle happens under the handle's call lock, so Python threads sharing a
 * Camera keep the library's rule of one caller per handle at a time; slow calls (USB requests,
 * starting, stopping, the pull's copy) run with the interpreter lock released.
 */
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdint.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <ostrel.h>

#include "constants_check.h"

/* What the picture thread tells the application's threads. Lives as long as its Handle object. */
typedef struct {
    pthread_mutex_t lock;
    pthread_cond_t arrived; /* signalled for every frame and when the stream ends */
    uint64_t events;        /* frames announced since the stream started */
    uint64_t taken;         /* events already answered by a pull */
    int streaming;          /* cleared by stop and close, so waiters return */
} Delivery;

typedef struct {
    PyObject_HEAD
    void* handle;           /* null once closed */
    pthread_mutex_t calls;  /* held around every library call on handle */
    Delivery delivery;
    int started;
    /* Geometry of the running stream, read from the library at start; it cannot change until stop. */
    int32_t width, height;
    int32_t pixelFormat;
    Py_ssize_t stride;
} HandleObject;

static void onEvent(uint32_t event, void* ctx) {
    /* Library's picture thread: no interpreter lock here, ever. */
    Delivery* d = (Delivery*)ctx;
    if (event != OSTREL_EVENT_IMAGE) return;
    pthread_mutex_lock(&d->lock);
    d->events++;
    pthread_cond_broadcast(&d->arrived);
    pthread_mutex_unlock(&d->lock);
}

static void endDelivery(Delivery* d) {
    pthread_mutex_lock(&d->lock);
    d->streaming = 0;
    pthread_cond_broadcast(&d->arrived);
    pthread_mutex_unlock(&d->lock);
}

static struct timespec deadlineAfter(double seconds) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    if (!(seconds > 0)) return t;
    if (seconds > 1e6) seconds = 1e6;
    const time_t whole = (time_t)seconds;
    t.tv_sec += whole;
    t.tv_nsec += (long)((seconds - (double)whole) * 1e9);
    if (t.tv_nsec >= 1000000000L) {
        t.tv_sec += 1;
        t.tv_nsec -= 1000000000L;
    }
    return t;
}

/* Waits until an unanswered frame event arrives (1), the stream ends (-1) or the deadline passes (0). */
static int waitForEvent(Delivery* d, const struct timespec* deadline) {
    int outcome = 0;
    pthread_mutex_lock(&d->lock);
    for (;;) {
        if (!d->streaming) {
            outcome = -1;
            break;
        }
        if (d->events != d->taken) {
            /* Answered before the pull: an event raised while we copy then waits for the next call. */
            d->taken = d->events;
            outcome = 1;
            break;
        }
        if (pthread_cond_timedwait(&d->arrived, &d->lock, deadline) == ETIMEDOUT) {
            /* One last look: the event may have come with the time-out. */
            if (!d->streaming) {
                outcome = -1;
            } else if (d->events != d->taken) {
                d->taken = d->events;
                outcome = 1;
            }
            break;
        }
    }
    pthread_mutex_unlock(&d->lock);
    return outcome;
}

static PyTypeObject HandleType;

static int closedError(HandleObject* self) {
    if (self->handle) return 0;
    PyErr_SetString(PyExc_ValueError, "the camera is closed");
    return 1;
}

static PyObject* Handle_put(HandleObject* self, PyObject* args) {
    unsigned long id;
    long value;
    if (!PyArg_ParseTuple(args, "kl:put", &id, &value)) return NULL;
    if (id > UINT32_MAX || value < INT32_MIN || value > INT32_MAX) {
        PyErr_SetString(PyExc_OverflowError, "control identifiers and values are 32-bit numbers");
        return NULL;
    }
    if (closedError(self)) return NULL;
    OstrelResult r;
    Py_BEGIN_ALLOW_THREADS
    pthread_mutex_lock(&self->calls);
    r = self->handle ? Ostrel_put(self->handle, (uint32_t)id, (int32_t)value) : OSTREL_E_UNEXPECTED;
    pthread_mutex_unlock(&self->calls);
    Py_END_ALLOW_THREADS
    return PyLong_FromLong(r);
}

static PyObject* Handle_get(HandleObject* self, PyObject* args) {
    unsigned long id;
    if (!PyArg_ParseTuple(args, "k:get", &id)) return NULL;
    if (id > UINT32_MAX) {
        PyErr_SetString(PyExc_OverflowError, "control identifiers are 32-bit numbers");
        return NULL;
    }
    if (closedError(self)) return NULL;
    OstrelResult r;
    int32_t value = 0;
    Py_BEGIN_ALLOW_THREADS
    pthread_mutex_lock(&self->calls);
    r = self->handle ? Ostrel_get(self->handle, (uint32_t)id, &value) : OSTREL_E_UNEXPECTED;
    pthread_mutex_unlock(&self->calls);
    Py_END_ALLOW_THREADS
    return Py_BuildValue("(il)", (int)r, (long)value);
}

static PyObject* Handle_range(HandleObject* self, PyObject* args) {
    unsigned long id;
    if (!PyArg_ParseTuple(args, "k:range", &id)) return NULL;
    if (id > UINT32_MAX) {
        PyErr_SetString(PyExc_OverflowError, "control identifiers are 32-bit numbers");
        return NULL;
    }
    if (closedError(self)) return NULL;
    OstrelResult r;
    int32_t min = 0, max = 0, def = 0;
    Py_BEGIN_ALLOW_THREADS
    pthread_mutex_lock(&self->calls);
    r = self->handle ? Ostrel_range(self->handle, (uint32_t)id, &min, &max, &def) : OSTREL_E_UNEXPECTED;
    pthread_mutex_unlock(&self->calls);
    Py_END_ALLOW_THREADS
    return Py_BuildValue("(illl)", (int)r, (long)min, (long)max, (long)def);
}

/* The size and layout the library will write at start, read from the library itself. */
static OstrelResult readGeometry(HandleObject* self) {
    int32_t res = 0, width = 0, height = 0, pixfmt = 0;
    OstrelResult r = Ostrel_get(self->handle, OSTREL_RES, &res);
    if (OSTREL_SUCCEEDED(r)) r = Ostrel_get(self->handle, OSTREL_WIDTH + ((uint32_t)res & 0xffu), &width);
    if (OSTREL_SUCCEEDED(r)) r = Ostrel_get(self->handle, OSTREL_HEIGHT + ((uint32_t)res & 0xffu), &height);
    if (OSTREL_SUCCEEDED(r)) r = Ostrel_get(self->handle, OSTREL_PIXFMT, &pixfmt);
    if (OSTREL_FAILED(r)) return r;
    if (width <= 0 || height <= 0 || pixfmt < 0 || pixfmt > 3) return OSTREL_E_UNEXPECTED;
    self->width = width;
    self->height = height;
    self->pixelFormat = pixfmt;
    self->stride = (Py_ssize_t)((((int64_t)width * ((pixfmt & 1) ? 32 : 24)) + 31) / 32 * 4);
    return OSTREL_S_OK;
}

/* Starts the stream in pull mode: the library keeps the converted frame until it is pulled. */
static PyObject* Handle_start(HandleObject* self, PyObject* Py_UNUSED(ignored)) {
    if (closedError(self)) return NULL;
    OstrelResult r;
    Py_BEGIN_ALLOW_THREADS
    pthread_mutex_lock(&self->calls);
    if (!self->handle || self->started) {
        r = OSTREL_E_UNEXPECTED;
    } else if (OSTREL_SUCCEEDED(r = readGeometry(self))) {
        pthread_mutex_lock(&self->delivery.lock);
        self->delivery.events = self->delivery.taken = 0;
        self->delivery.streaming = 1;
        pthread_mutex_unlock(&self->delivery.lock);
        r = Ostrel_start(self->handle, NULL, onEvent, &self->delivery);
        if (OSTREL_SUCCEEDED(r))
            self->started = 1;
        else
            endDelivery(&self->delivery);
    }
    pthread_mutex_unlock(&self->calls);
    Py_END_ALLOW_THREADS
    return PyLong_FromLong(r);
}

static PyObject* Handle_geometry(HandleObject* self, PyObject* Py_UNUSED(ignored)) {
    return Py_BuildValue("(iiin)", (int)self->width, (int)self->height, (int)self->pixelFormat, self->stride);
}

/* Waits up to timeout seconds for a frame and copies it into buffer (stride x height bytes, rows
 * bottom-up as the library writes them). E_PENDING when none came in time, E_UNEXPECTED when the
 * stream is not running or was stopped meanwhile. */
static PyObject* Handle_pull(HandleObject* self, PyObject* args) {
    Py_buffer view;
    double timeout;
    if (!PyArg_ParseTuple(args, "w*d:pull", &view, &timeout)) return NULL;
    if (closedError(self)) {
        PyBuffer_Release(&view);
        return NULL;
    }
    if (!PyBuffer_IsContiguous(&view, 'C') || (self->started && view.len < self->stride * self->height)) {
        PyBuffer_Release(&view);
        PyErr_SetString(PyExc_ValueError, "the frame buffer must be contiguous and hold stride x height bytes");
        return NULL;
    }
    OstrelResult r = OSTREL_E_UNEXPECTED;
    Py_BEGIN_ALLOW_THREADS
    const struct timespec deadline = deadlineAfter(timeout);
    for (;;) {
        const int waited = waitForEvent(&self->delivery, &deadline);
        if (waited <= 0) {
            r = waited == 0 ? OSTREL_E_PENDING : OSTREL_E_UNEXPECTED;
            break;
        }
        pthread_mutex_lock(&self->calls);
        /* The size check above held for this stream only if it is still the one running. */
        if (!self->handle || !self->started || view.len < self->stride * self->height)
            r = OSTREL_E_UNEXPECTED;
        else
            r = Ostrel_pull(self->handle, view.buf);
        pthread_mutex_unlock(&self->calls);
        /* A frame announced but already taken by a pull of another thread: wait for the next. */
        if (r != OSTREL_E_PENDING) break;
    }
    Py_END_ALLOW_THREADS
    PyBuffer_Release(&view);
    return PyLong_FromLong(r);
}

static OstrelResult stopLocked(HandleObject* self) {
    endDelivery(&self->delivery);
    OstrelResult r = OSTREL_S_OK;
    if (self->handle && self->started) r = Ostrel_stop(self->handle);
    self->started = 0;
    return r;
}

static PyObject* Handle_stop(HandleObject* self, PyObject* Py_UNUSED(ignored)) {
    if (closedError(self)) return NULL;
    OstrelResult r;
    Py_BEGIN_ALLOW_THREADS
    /* Waiters leave before the call lock is taken, so a pull in progress ends first. */
    endDelivery(&self->delivery);
    pthread_mutex_lock(&self->calls);
    r = stopLocked(self);
    pthread_mutex_unlock(&self->calls);
    Py_END_ALLOW_THREADS
    return PyLong_FromLong(r);
}

static PyObject* Handle_record(HandleObject* self, PyObject* args) {
    PyObject* path;
    if (!PyArg_ParseTuple(args, "O:record", &path)) return NULL;
    if (closedError(self)) return NULL;
    PyObject* encoded = NULL;
    if (path != Py_None && !PyUnicode_FSConverter(path, &encoded)) return NULL;
    const char* file = encoded ? PyBytes_AS_STRING(encoded) : NULL;
    OstrelResult r;
    Py_BEGIN_ALLOW_THREADS
    pthread_mutex_lock(&self->calls);
    r = self->handle ? Ostrel_record(self->handle, file) : OSTREL_E_UNEXPECTED;
    pthread_mutex_unlock(&self->calls);
    Py_END_ALLOW_THREADS
    Py_XDECREF(encoded);
    return PyLong_FromLong(r);
}

static void closeHandle(HandleObject* self) {
    endDelivery(&self->delivery);
    pthread_mutex_lock(&self->calls);
    if (self->handle) {
        void* h = self->handle;
        self->handle = NULL;
        self->started = 0;
        Ostrel_close(h);
    }
    pthread_mutex_unlock(&self->calls);
}

static PyObject* Handle_close(HandleObject* self, PyObject* Py_UNUSED(ignored)) {
    Py_BEGIN_ALLOW_THREADS
    closeHandle(self);
    Py_END_ALLOW_THREADS
    Py_RETURN_NONE;
}

static PyObject* Handle_closed(HandleObject* self, void* Py_UNUSED(closure)) { return PyBool_FromLong(!self->handle); }

static PyObject* Handle_streaming(HandleObject* self, void* Py_UNUSED(closure)) {
    return PyBool_FromLong(self->handle && self->started);
}

static void Handle_dealloc(HandleObject* self) {
    Py_BEGIN_ALLOW_THREADS
    closeHandle(self);
    Py_END_ALLOW_THREADS
    pthread_mutex_destroy(&self->calls);
    pthread_mutex_destroy(&self->delivery.lock);
    pthread_cond_destroy(&self->delivery.arrived);
    Py_TYPE(self)->tp_free((PyObject*)self);
}

static PyMethodDef Handle_methods[] = {
    {"put", (PyCFunction)Handle_put, METH_VARARGS, "put(id, value) -> result"},
    {"get", (PyCFunction)Handle_get, METH_VARARGS, "get(id) -> (result, value)"},
    {"range", (PyCFunction)Handle_range, METH_VARARGS, "range(id) -> (result, min, max, default)"},
    {"start", (PyCFunction)Handle_start, METH_NOARGS, "start() -> result; pull mode"},
    {"geometry", (PyCFunction)Handle_geometry, METH_NOARGS,
     "geometry() -> (width, height, pixel format, stride) of the stream started last"},
    {"pull", (PyCFunction)Handle_pull, METH_VARARGS, "pull(buffer, timeout) -> result"},
    {"stop", (PyCFunction)Handle_stop, METH_NOARGS, "stop() -> result"},
    {"record", (PyCFunction)Handle_record, METH_VARARGS, "record(path or None) -> result"},
    {"close", (PyCFunction)Handle_close, METH_NOARGS, "close(); stops and closes the camera"},
    {NULL, NULL, 0, NULL},
};

static PyGetSetDef Handle_getset[] = {
    {"closed", (getter)Handle_closed, NULL, "True once closed", NULL},
    {"streaming", (getter)Handle_streaming, NULL, "True between a successful start and stop", NULL},
    {NULL, NULL, NULL, NULL, NULL},
};

static PyTypeObject HandleType = {
    PyVarObject_HEAD_INIT(NULL, 0).tp_name = "ostrel._ostrel.Handle",
    .tp_basicsize = sizeof(HandleObject),
    .tp_dealloc = (destructor)Handle_dealloc,
    .tp_flags = Py_TPFLAGS_DEFAULT,
    .tp_doc = "An open camera handle of libostrel; made by open().",
    .tp_methods = Handle_methods,
    .tp_getset = Handle_getset,
};

static PyObject* module_open(PyObject* Py_UNUSED(module), PyObject* args) {
    const char* id = NULL;
    if (!PyArg_ParseTuple(args, "z:open", &id)) return NULL;
    HandleObject* self = PyObject_New(HandleObject, &HandleType);
    if (!self) return NULL;
    self->handle = NULL;
    self->started = 0;
    self->width = self->height = self->pixelFormat = 0;
    self->stride = 0;
    self->delivery.events = self->delivery.taken = 0;
    self->delivery.streaming = 0;
    pthread_mutex_init(&self->calls, NULL);
    pthread_mutex_init(&self->delivery.lock, NULL);
    pthread_condattr_t attributes;
    pthread_condattr_init(&attributes);
    pthread_condattr_setclock(&attributes, CLOCK_MONOTONIC);
    pthread_cond_init(&self->delivery.arrived, &attributes);
    pthread_condattr_destroy(&attributes);
    void* h;
    Py_BEGIN_ALLOW_THREADS
    h = Ostrel_open(id);
    Py_END_ALLOW_THREADS
    if (!h) {
        Py_DECREF(self);
        Py_RETURN_NONE;
    }
    self->handle = h;
    return (PyObject*)self;
}

static PyObject* module_enum(PyObject* Py_UNUSED(module), PyObject* Py_UNUSED(ignored)) {
    OstrelDevice devices[OSTREL_MAX];
    uint32_t count;
    memset(devices, 0, sizeof devices);
    Py_BEGIN_ALLOW_THREADS
    count = Ostrel_enum(devices);
    Py_END_ALLOW_THREADS
    if (count > OSTREL_MAX) count = OSTREL_MAX;
    PyObject* list = PyList_New(0);
    if (!list) return NULL;
    for (uint32_t i = 0; i < count; ++i) {
        devices[i].displayname[sizeof devices[i].displayname - 1] = 0;
        devices[i].id[sizeof devices[i].id - 1] = 0;
        PyObject* item = Py_BuildValue("(NN)",
                                       PyUnicode_DecodeUTF8(devices[i].displayname,
                                                            (Py_ssize_t)strlen(devices[i].displayname), "replace"),
                                       PyUnicode_DecodeUTF8(devices[i].id, (Py_ssize_t)strlen(devices[i].id), "replace"));
        if (!item || PyList_Append(list, item) < 0) {
            Py_XDECREF(item);
            Py_DECREF(list);
            return NULL;
        }
        Py_DECREF(item);
    }
    return list;
}

static void onHotplug(void* ctx) {
    /* Hot-plug monitor thread: one byte into the watcher's pipe; a full pipe already says "changed". */
    const int fd = (int)(intptr_t)ctx;
    const char byte = 1;
    ssize_t written = write(fd, &byte, 1);
    (void)written;
}

static PyObject* module_hotplug(PyObject* Py_UNUSED(module), PyObject* args) {
    int fd;
    if (!PyArg_ParseTuple(args, "i:hotplug", &fd)) return NULL;
    /* Ostrel_HotPlug stops the previous monitor thread before it returns, so the caller may close
     * the previous pipe afterwards. */
    Py_BEGIN_ALLOW_THREADS
    if (fd >= 0)
        Ostrel_HotPlug(onHotplug, (void*)(intptr_t)fd);
    else
        Ostrel_HotPlug(NULL, NULL);
    Py_END_ALLOW_THREADS
    Py_RETURN_NONE;
}

static PyObject* module_version(PyObject* Py_UNUSED(module), PyObject* Py_UNUSED(ignored)) {
    const char* text = Ostrel_version();
    return PyUnicode_FromString(text ? text : "");
}

static PyMethodDef module_methods[] = {
    {"open", module_open, METH_VARARGS, "open(id or None) -> Handle, or None when the library refuses"},
    {"enum", module_enum, METH_NOARGS, "enum() -> [(display name, id), ...]"},
    {"hotplug", module_hotplug, METH_VARARGS,
     "hotplug(fd): a byte is written to fd at each hot-plug event; a negative fd stops that"},
    {"version", module_version, METH_NOARGS, "version() -> the library's version text"},
    {NULL, NULL, 0, NULL},
};

static struct PyModuleDef module = {
    PyModuleDef_HEAD_INIT, "_ostrel", "The C side of the ostrel package (libostrel.so.1).", -1, module_methods,
    NULL, NULL, NULL, NULL,
};

PyMODINIT_FUNC PyInit__ostrel(void) {
    if (PyType_Ready(&HandleType) < 0) return NULL;
    PyObject* m = PyModule_Create(&module);
    if (!m) return NULL;
    Py_INCREF(&HandleType);
    if (PyModule_AddObject(m, "Handle", (PyObject*)&HandleType) < 0) {
        Py_DECREF(&HandleType);
        Py_DECREF(m);
        return NULL;
    }
    return m;
}
