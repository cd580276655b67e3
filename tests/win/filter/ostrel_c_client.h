/* IOstrel called from C (ostrel_c_client.c): each call asks `object` for IOstrel first. */
#pragma once

#include <objbase.h>

#ifdef __cplusplus
extern "C" {
#endif

HRESULT ostrel_c_put(IUnknown* object, LONG id, LONG value);
HRESULT ostrel_c_get(IUnknown* object, LONG id, LONG* value);
HRESULT ostrel_c_range(IUnknown* object, LONG id, LONG* min, LONG* max, LONG* def);

#ifdef __cplusplus
}
#endif
