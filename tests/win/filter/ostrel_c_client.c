/* A client of IOstrel written in C, as applications built elsewhere call the filter: through the
 * interface's C vtable and its IOstrel_ macros only. */
#include "filter/iostrel.h"

#include "ostrel_c_client.h"

static HRESULT query(IUnknown* object, IOstrel** ostrel) {
    *ostrel = NULL;
    return object->lpVtbl->QueryInterface(object, &IID_IOstrel, (void**)ostrel);
}

HRESULT ostrel_c_put(IUnknown* object, LONG id, LONG value) {
    IOstrel* ostrel;
    HRESULT hr = query(object, &ostrel);
    if (FAILED(hr)) return hr;
    hr = IOstrel_put(ostrel, id, value);
    IOstrel_Release(ostrel);
    return hr;
}

HRESULT ostrel_c_get(IUnknown* object, LONG id, LONG* value) {
    IOstrel* ostrel;
    HRESULT hr = query(object, &ostrel);
    if (FAILED(hr)) return hr;
    hr = IOstrel_get(ostrel, id, value);
    IOstrel_Release(ostrel);
    return hr;
}

HRESULT ostrel_c_range(IUnknown* object, LONG id, LONG* min, LONG* max, LONG* def) {
    IOstrel* ostrel;
    HRESULT hr = query(object, &ostrel);
    if (FAILED(hr)) return hr;
    hr = IOstrel_range(ostrel, id, min, max, def);
    IOstrel_Release(ostrel);
    return hr;
}
