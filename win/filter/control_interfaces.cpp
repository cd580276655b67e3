/*
 * Builds the filter's property-page list: FilterControls names the page entries, entryClassId maps
 * each to a class id, and the ids go in a CoTaskMemAlloc block the caller frees.
 */
#include "filter/control_interfaces.h"

#include <new>

namespace ostrel::win {

HRESULT filterPages(FilterControls& controls, CAUUID* pages, const CLSID& (*entryClassId)(int entry)) noexcept {
    if (!pages) return E_POINTER;
    try {
        std::vector<int> entries;
        // On every failure path pages is left untouched.
        if (const Result r = controls.pageEntries(entries); FAILED(r)) return r;
        auto* ids = static_cast<GUID*>(CoTaskMemAlloc(entries.size() * sizeof(GUID)));
        if (!ids) return E_OUTOFMEMORY;
        for (std::size_t i = 0; i < entries.size(); ++i) ids[i] = entryClassId(entries[i]);
        pages->cElems = static_cast<ULONG>(entries.size());
        pages->pElems = ids;
        return S_OK;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (...) {
        return E_FAIL;
    }
}

}  // namespace ostrel::win
