// filter_pages_probe.dll: the filter's pages served from a DLL of their own, with the translation
// tables, so the tests can show them in a property frame before and apart from the filter module.
#include <windows.h>

#include "base/class_factory.h"
#include "common/mui.h"
#include "filter/page_factories.h"
#include "page_guids.h"

namespace {

using namespace ostrel;

constexpr win::ClassEntry kClasses[] = {
    {L"SizePage", &test::kSizePage, filter::createSizePage, nullptr, nullptr},
    {L"FormatPage", &test::kFormatPage, filter::createFormatPage, nullptr, nullptr},
    {L"ExposurePage", &test::kExposurePage, filter::createExposurePage, nullptr, nullptr},
    {L"MiscPage", &test::kMiscPage, filter::createMiscPage, nullptr, nullptr},
    {L"ColorPage", &test::kColorPage, filter::createColorPage, nullptr, nullptr},
    {L"ROIPage", &test::kRoiPage, filter::createRoiPage, nullptr, nullptr},
    {L"WbPage", &test::kWbPage, filter::createWbPage, nullptr, nullptr},
    {L"AfdmPage", &test::kAfdmPage, filter::createAfdmPage, nullptr, nullptr},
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
