// Stand-ins until the property pages exist: every page class answers that it cannot be made.
#include "filter/page_factories.h"

namespace ostrel::filter {

namespace {
win::ComObject* noPage(HRESULT* result) {
    *result = CLASS_E_CLASSNOTAVAILABLE;
    return nullptr;
}
}  // namespace

win::ComObject* createSizePage(IUnknown*, HRESULT* result) { return noPage(result); }
win::ComObject* createFormatPage(IUnknown*, HRESULT* result) { return noPage(result); }
win::ComObject* createExposurePage(IUnknown*, HRESULT* result) { return noPage(result); }
win::ComObject* createMiscPage(IUnknown*, HRESULT* result) { return noPage(result); }
win::ComObject* createColorPage(IUnknown*, HRESULT* result) { return noPage(result); }
win::ComObject* createRoiPage(IUnknown*, HRESULT* result) { return noPage(result); }
win::ComObject* createWbPage(IUnknown*, HRESULT* result) { return noPage(result); }
win::ComObject* createAfdmPage(IUnknown*, HRESULT* result) { return noPage(result); }

}  // namespace ostrel::filter
