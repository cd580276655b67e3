// ostrel.ax: the DirectShow video source filter's COM server. The class table, the module's entry
// points and its registration.
#include <windows.h>
#include <dshow.h>
#include <uuids.h>

#include <clocale>

#include "base/class_factory.h"
#include "base/com_ptr.h"
#include "base/registration.h"
#include "common/render.h"
#include "common/trace.h"
#include "filter/dcm.h"
#include "filter/guids.h"
#include "filter/module.h"
#include "filter/page_factories.h"
#include "filter/video_input_registry.h"

namespace ostrel::filter {

namespace {

using namespace ostrel::win;

// Set on process attach and read back by moduleHandle; registerModule also hands it to
// registerServer, so it is null only before DllMain has seen the attach.
HMODULE thisModule = nullptr;
// Stays at 96 when the screen's device context cannot be obtained on attach.
int logPixelsX = 96;

// One instantiation per camera class binds the camera index at compile time, so each table entry
// can hold a plain function of the class factory's form.
template <int CameraIndex>
ComObject* createCameraDcm(IUnknown* outer, HRESULT* result) {
    return createDcm(CameraIndex, outer, result);
}

// Adapts the renderer's creation function to the class table's entry form for the receiver class.
ComObject* createReceiverObject(IUnknown* outer, HRESULT* result) { return createRenderObject(outer, result); }

// The preview pin offers RGB24 video and the receiver's input pin takes MJPG video; both feed the
// filter registration data below.
const REGPINTYPES kPreviewType = {&MEDIATYPE_Video, &MEDIASUBTYPE_RGB24};
const REGPINTYPES kReceiverType = {&MEDIATYPE_Video, &MEDIASUBTYPE_MJPG};
// In order the fields are name, rendered, output, zero, many, connects-to filter, connects-to pin,
// media type count and types: this one is an output pin.
const REGFILTERPINS kPreviewPin[] = {
    {const_cast<LPWSTR>(L"Preview"), FALSE, TRUE, FALSE, FALSE, &CLSID_NULL, nullptr, 1, &kPreviewType}};
// The receiver's pin is an input marked as rendered.
const REGFILTERPINS kReceiverPin[] = {
    {const_cast<LPWSTR>(L"Input"), TRUE, FALSE, FALSE, FALSE, &CLSID_NULL, nullptr, 1, &kReceiverType}};
// MERIT_DO_NOT_USE keeps automatic graph building from picking either filter; they are only made
// on request.
const FilterSetup kFilterSetup = {&CLSID_Ostrel, L"Ostrel", MERIT_DO_NOT_USE, 1, kPreviewPin};
const FilterSetup kReceiverSetup = {&CLSID_Render, L"CRender", MERIT_DO_NOT_USE, 1, kReceiverPin};

// Entry 0 is the shared filter, entries 1 to 8 the per-camera filters, 9 to 16 the property pages
// and 17 the receiver; only entries carrying a FilterSetup are registered as filters and later
// collected by unregisterModule.
const ClassEntry kClasses[] = {
    {L"Ostrel", &CLSID_Ostrel, createSharedDcm, nullptr, &kFilterSetup},
    {L"Ostrel", &CLSID_OstrelCamera[0], createCameraDcm<0>, nullptr, &kFilterSetup},
    {L"Ostrel", &CLSID_OstrelCamera[1], createCameraDcm<1>, nullptr, &kFilterSetup},
    {L"Ostrel", &CLSID_OstrelCamera[2], createCameraDcm<2>, nullptr, &kFilterSetup},
    {L"Ostrel", &CLSID_OstrelCamera[3], createCameraDcm<3>, nullptr, &kFilterSetup},
    {L"Ostrel", &CLSID_OstrelCamera[4], createCameraDcm<4>, nullptr, &kFilterSetup},
    {L"Ostrel", &CLSID_OstrelCamera[5], createCameraDcm<5>, nullptr, &kFilterSetup},
    {L"Ostrel", &CLSID_OstrelCamera[6], createCameraDcm<6>, nullptr, &kFilterSetup},
    {L"Ostrel", &CLSID_OstrelCamera[7], createCameraDcm<7>, nullptr, &kFilterSetup},
    {L"SizePage", &CLSID_SizePage, createSizePage, nullptr, nullptr},
    {L"FormatPage", &CLSID_FormatPage, createFormatPage, nullptr, nullptr},
    {L"ExposurePage", &CLSID_ExposurePage, createExposurePage, nullptr, nullptr},
    {L"MiscPage", &CLSID_MiscPage, createMiscPage, nullptr, nullptr},
    {L"ColorPage", &CLSID_ColorPage, createColorPage, nullptr, nullptr},
    {L"ROIPage", &CLSID_RoiPage, createRoiPage, nullptr, nullptr},
    {L"WbPage", &CLSID_WbPage, createWbPage, nullptr, nullptr},
    {L"AfdmPage", &CLSID_AfdmPage, createAfdmPage, nullptr, nullptr},
    {L"CRender", &CLSID_Render, createReceiverObject, nullptr, &kReceiverSetup},
};
// The entry count is fixed at 18 because the page indices in page_factories.h and the per-camera
// slots depend on this layout.
static_assert(std::size(kClasses) == 18);

// The HRESULT of CoCreateInstance is dropped: on failure the pointer stays empty, and both callers
// test it before use.
ComPtr<IFilterMapper2> filterMapper() {
    ComPtr<IFilterMapper2> mapper;
    CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_INPROC_SERVER, IID_IFilterMapper2,
                     reinterpret_cast<void**>(mapper.put()));
    return mapper;
}

// Runs once per process, from DllMain, before the class table is initialised.
void processAttach(HINSTANCE instance) {
    thisModule = instance;
    // Never unloaded once loaded: the streaming threads and the shared filter outlive any one client.
    HMODULE pinned = nullptr;
    // Pinning by the address of a function in this module takes the module's own handle without
    // knowing its name.
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                       reinterpret_cast<LPCWSTR>(&processAttach), &pinned);
    // Adopts the user's default locale for the C runtime.
    std::setlocale(LC_ALL, "");
    traceSwitchOn("1.0, " __DATE__ " " __TIME__);
    // FFmpeg 5 registers its decoders statically: the decoders need no table set up here.
    if (HDC screen = GetDC(nullptr)) {
        // Cached once here; screenLogPixelsX returns this value and never queries again.
        logPixelsX = GetDeviceCaps(screen, LOGPIXELSX);
        ReleaseDC(nullptr, screen);
    }
}

}  // namespace

HMODULE moduleHandle() noexcept { return thisModule; }
int screenLogPixelsX() noexcept { return logPixelsX; }

// Goes through the table's class object instead of CoCreateInstance, so the receiver is made
// without any registry lookup.
HRESULT createReceiver(REFIID iid, void** out) {
    ComPtr<IClassFactory> factory;
    const HRESULT hr = getClassObject(kClasses, CLSID_Render, IID_IClassFactory, reinterpret_cast<void**>(factory.put()));
    if (FAILED(hr)) return hr;
    return factory->CreateInstance(nullptr, iid, out);
}

// Only a failure of the class registration is returned; registering the video input may fail or
// throw without changing the S_OK result.
HRESULT registerModule() noexcept {
    const HRESULT hr = registerServer(kClasses, thisModule);
    if (FAILED(hr)) return hr;
    try {
        if (const ComPtr<IFilterMapper2> mapper = filterMapper())
            registerVideoInput(mapper.get(), CLSID_Ostrel, false, L"Ostrel", nullptr, nullptr);
    } catch (...) {
        // The video input is an extra: the classes are registered.
    }
    return S_OK;
}

// Every entry with a setup is collected: the shared filter, the eight camera filters and the
// receiver, ten CLSIDs in all.
HRESULT unregisterModule() noexcept {
    const HRESULT hr = unregisterServer(kClasses);
    if (FAILED(hr)) return hr;
    try {
        if (const ComPtr<IFilterMapper2> mapper = filterMapper()) {
            std::vector<CLSID> filters;
            for (const ClassEntry& entry : kClasses)
                if (entry.setup) filters.push_back(*entry.clsid);
            removeVideoInputs(mapper.get(), filters, false);
        }
    } catch (...) {
    }
    return S_OK;
}

}  // namespace ostrel::filter

using namespace ostrel::filter;

// Only attach and detach are acted on; after DisableThreadLibraryCalls the thread notifications
// are not delivered.
extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, void*) {
    if (reason == DLL_PROCESS_ATTACH) {
        processAttach(instance);
        DisableThreadLibraryCalls(instance);
    }
    // The class table is initialised with true on attach and torn down with false on detach.
    if (reason == DLL_PROCESS_ATTACH || reason == DLL_PROCESS_DETACH)
        ostrel::win::initClasses(kClasses, reason == DLL_PROCESS_ATTACH);
    return TRUE;
}

STDAPI DllGetClassObject(REFCLSID clsid, REFIID iid, void** out) {
    return ostrel::win::getClassObject(kClasses, clsid, iid, out);
}

STDAPI DllCanUnloadNow() { return ostrel::win::module::canUnloadNow(); }

STDAPI DllRegisterServer() { return registerModule(); }

STDAPI DllUnregisterServer() { return unregisterModule(); }

// Called by a device-monitoring program whenever the set of cameras may have changed; `signature` is
// its buffer of at least 2,049 characters carrying the previous call's signature (empty at first), or
// null to put back the single generic registration.
extern "C" void STDAPICALLTYPE DshowMon(wchar_t* signature, int wow64) { dshowMon(signature, wow64 != 0); }
