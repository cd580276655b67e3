// filter_pages_probe.dll: the filter's pages served from a DLL of their own, with the translation
// tables, so the tests can show them in a property frame before and apart from the filter module.
#include <windows.h>

#include "base/class_factory.h"
#include "common/mui.h"
#include "filter/page_factories.h"
#include "filter/guids.h"

namespace {

using namespace ostrel;

constexpr win::ClassEntry kClasses[] = {
    {L"SizePage", &filter::CLSID_SizePage, filter::createSizePage, nullptr, nullptr},
    {L"FormatPage", &filter::CLSID_FormatPage, filter::createFormatPage, nullptr, nullptr},
    {L"ExposurePage", &filter::CLSID_ExposurePage, filter::createExposurePage, nullptr, nullptr},
    {L"MiscPage", &filter::CLSID_MiscPage, filter::createMiscPage, nullptr, nullptr},
    {L"ColorPage", &filter::CLSID_ColorPage, filter::createColorPage, nullptr, nullptr},
    {L"ROIPage", &filter::CLSID_RoiPage, filter::createRoiPage, nullptr, nullptr},
    {L"WbPage", &filter::CLSID_WbPage, filter::createWbPage, nullptr, nullptr},
    {L"AfdmPage", &filter::CLSID_AfdmPage, filter::createAfdmPage, nullptr, nullptr},
};

}  // namespace

STDAPI DllGetClassObject(REFCLSID clsid, REFIID iid, void** out) {
    return win::getClassObject(kClasses, clsid, iid, out);
}

STDAPI DllCanUnloadNow() { return win::module::canUnloadNow(); }

// What the pages of this process show for an English text (the table the first page built).
extern "C" __declspec(dllexport) const wchar_t* probeTranslate(const wchar_t* english) {
    return win::MuiLookup(english, 0);
}
