// The creation functions of the property pages of the class table (entries 9 to 16), in the class
// factory's form: a new page object with no reference, or null with the failure in *result.
#pragma once

#include <objbase.h>

namespace ostrel::win {
class ComObject;
}

namespace ostrel::filter {

win::ComObject* createSizePage(IUnknown* outer, HRESULT* result);
win::ComObject* createFormatPage(IUnknown* outer, HRESULT* result);
win::ComObject* createExposurePage(IUnknown* outer, HRESULT* result);
win::ComObject* createMiscPage(IUnknown* outer, HRESULT* result);
win::ComObject* createColorPage(IUnknown* outer, HRESULT* result);
win::ComObject* createRoiPage(IUnknown* outer, HRESULT* result);
win::ComObject* createWbPage(IUnknown* outer, HRESULT* result);
win::ComObject* createAfdmPage(IUnknown* outer, HRESULT* result);

}  // namespace ostrel::filter
