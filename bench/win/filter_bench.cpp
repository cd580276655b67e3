// ostrel.ax's frame path under Wine: a virtual g2 streaming MJPEG 1920 x 1080 at 30 frames/s, the
// filter's pin delivering RGB24 through Wine's Sample Grabber into its Null Renderer for a while. The
// grabber's callback runs on the pin's streaming thread, so that thread's CPU time between the first
// and the last frame, per frame, is what the filter spends on a frame: taking the camera's sample,
// decoding and converting it, delivering it. Prints one line of key=value pairs, as stream_e2e does.
//
// usage: ostrel_filter_bench [SECONDS]   (default 10); run from the build's bin folder (it loads
// ostrel.ax and plugs the virtual camera through ostrel-vcam.dll beside it).
#include <dshow.h>
#include <qedit.h>
#include <windows.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/com_ptr.h"
#include "filter/guids.h"
#include "plug.h"

namespace {

using ostrel::win::ComPtr;

constexpr CLSID kSampleGrabber = {0xc1f400a0, 0x3f08, 0x11d3, {0x9f, 0x0b, 0x00, 0x60, 0x08, 0x03, 0x9e, 0x37}};
constexpr CLSID kNullRenderer = {0xc1f400a4, 0x3f08, 0x11d3, {0x9f, 0x0b, 0x00, 0x60, 0x08, 0x03, 0x9e, 0x37}};

// Folder of the running executable: the module path up to its last backslash, which is where
// createFilter and main look for ostrel.ax and ostrel-vcam.dll. The string is built from the n
// characters GetModuleFileNameW reported, so a zero return gives an empty folder.
std::wstring binaryDir() {
    wchar_t path[MAX_PATH];
    const DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring dir(path, n);
    return dir.substr(0, dir.rfind(L'\\'));
}

// Kernel plus user CPU time of the calling thread, in seconds. FILETIME counts 100-nanosecond
// ticks, so 25,000,000 ticks become 2.5 s. Returns 0 when GetThreadTimes fails.
double threadCpuSeconds() {
    FILETIME created, exited, kernel, user;
    if (!GetThreadTimes(GetCurrentThread(), &created, &exited, &kernel, &user)) return 0;
    const auto ticks = [](FILETIME t) { return (ULONGLONG(t.dwHighDateTime) << 32) | t.dwLowDateTime; };
    return double(ticks(kernel) + ticks(user)) * 1e-7;
}

// Same sum over every thread of the process, so it holds more than the streaming thread's work.
double processCpuSeconds() {
    FILETIME created, exited, kernel, user;
    if (!GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user)) return 0;
    const auto ticks = [](FILETIME t) { return (ULONGLONG(t.dwHighDateTime) << 32) | t.dwLowDateTime; };
    return double(ticks(kernel) + ticks(user)) * 1e-7;
}

// Counts frames and reads the delivering thread's CPU time at each.
class Counter : public ISampleGrabberCB {
public:
    // Hands out this object only for IUnknown and ISampleGrabberCB, and takes no reference.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (iid != IID_IUnknown && iid != IID_ISampleGrabberCB) return E_NOINTERFACE;
        *out = this;
        return S_OK;
    }
    // Reference counts are fixed values because the Counter lives on main's stack and outlives the
    // graph, which is released at the end of main's inner block before the counts are read.
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    // Runs on the pin's streaming thread for each sample, since main registers with mode 0. The
    // first call stores that thread's CPU time as the baseline, and every call overwrites last. So
    // last - first covers the work of frames - 1 frames.
    HRESULT STDMETHODCALLTYPE SampleCB(double, IMediaSample*) override {
        const double now = threadCpuSeconds();
        if (frames.load() == 0) first = now;
        last = now;
        ++frames;
        return S_OK;
    }
    // Returns S_OK without doing anything: with mode 0 the grabber calls SampleCB instead.
    HRESULT STDMETHODCALLTYPE BufferCB(double, BYTE*, long) override { return S_OK; }

    // Atomic because the streaming thread writes these while main reads frames after Stop.
    std::atomic<unsigned> frames{0};
    std::atomic<double> first{0}, last{0};
};

// Prints the failed step with its HRESULT in hex, then unplugs the virtual camera before main
// returns 1. The default E_FAIL serves steps that have no HRESULT of their own.
int fail(const char* what, HRESULT hr = E_FAIL) {
    std::fprintf(stderr, "ostrel_filter_bench: %s (0x%08lx)\n", what, static_cast<unsigned long>(hr));
    vcam::dshow::unplugAll();
    return 1;
}

// Loads ostrel.ax from the executable's folder and asks its DllGetClassObject for the Ostrel class
// factory directly, so no registration is involved. Returns an empty pointer when the module, the
// entry point or the factory cannot be had.
ComPtr<IBaseFilter> createFilter() {
    const HMODULE module = LoadLibraryW((binaryDir() + L"\\ostrel.ax").c_str());
    if (!module) return {};
    using GetClassObject = HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, void**);
    const auto get = reinterpret_cast<GetClassObject>(reinterpret_cast<void*>(GetProcAddress(module, "DllGetClassObject")));
    ComPtr<IClassFactory> factory;
    if (!get || FAILED(get(ostrel::filter::CLSID_Ostrel, IID_IClassFactory, reinterpret_cast<void**>(factory.put()))))
        return {};
    ComPtr<IBaseFilter> filter;
    factory->CreateInstance(nullptr, IID_IBaseFilter, reinterpret_cast<void**>(filter.put()));
    return filter;
}

// Gives the pin the 1920 x 1080 capability.
HRESULT chooseFullHd(IBaseFilter* filter) {
    ComPtr<IPin> pin;
    if (FAILED(filter->FindPin(L"Preview", pin.put()))) return E_FAIL;
    const auto config = pin.as<IAMStreamConfig>(IID_IAMStreamConfig);
    int count = 0, size = 0;
    if (!config || FAILED(config->GetNumberOfCapabilities(&count, &size))) return E_FAIL;
    for (int i = 0; i < count; ++i) {
        AM_MEDIA_TYPE* type = nullptr;
        VIDEO_STREAM_CONFIG_CAPS caps{};
        // Entries whose caps cannot be read, or that come without a media type, are skipped.
        if (FAILED(config->GetStreamCaps(i, &type, reinterpret_cast<BYTE*>(&caps))) || !type) continue;
        const auto* info = reinterpret_cast<const VIDEOINFOHEADER*>(type->pbFormat);
        HRESULT hr = E_FAIL;
        // Only an entry whose VIDEOINFOHEADER says exactly 1920 wide and 1080 high is passed to
        // SetFormat.
        if (info && info->bmiHeader.biWidth == 1920 && info->bmiHeader.biHeight == 1080) hr = config->SetFormat(type);
        // GetStreamCaps allocates both the media type and its format block, so both are freed for
        // every entry, matched or not.
        CoTaskMemFree(type->pbFormat);
        CoTaskMemFree(type);
        if (SUCCEEDED(hr)) return hr;
    }
    return E_FAIL;
}

}  // namespace

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::atof(argv[1]) : 10.0;
    ostrel::win::ComScope com;
    // Clears any virtual camera left plugged in before plugging the g2 at MJPEG 1920x1080, 30
    // frames/s.
    vcam::dshow::unplugAll();
    try {
        vcam::dshow::plug("g2:format=MJPG:1920x1080,fps=30", binaryDir() + L"\\ostrel-vcam.dll");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "ostrel_filter_bench: plug: %s\n", e.what());
        return 1;
    }
    // Declared outside the block so it outlives the graph that calls it.
    Counter counter;
    double wall = 0, cpu = 0;
    {
        const ComPtr<IBaseFilter> source = createFilter();
        if (!source) return fail("no ostrel.ax filter");
        if (const HRESULT hr = chooseFullHd(source.get()); FAILED(hr)) return fail("no 1920 x 1080 capability", hr);
        ComPtr<IGraphBuilder> graph;
        ComPtr<IBaseFilter> grabberFilter, renderer;
        CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder, reinterpret_cast<void**>(graph.put()));
        CoCreateInstance(kSampleGrabber, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, reinterpret_cast<void**>(grabberFilter.put()));
        CoCreateInstance(kNullRenderer, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, reinterpret_cast<void**>(renderer.put()));
        const auto grabber = grabberFilter.as<ISampleGrabber>(IID_ISampleGrabber);
        if (!graph || !grabber || !renderer) return fail("Wine's graph, Sample Grabber or Null Renderer missing");
        grabber->SetCallback(&counter, 0);
        graph->AddFilter(source.get(), L"Ostrel");
        graph->AddFilter(grabberFilter.get(), L"Grabber");
        graph->AddFilter(renderer.get(), L"Null");
        ComPtr<IPin> out, grabberIn, grabberOut, rendererIn;
        // The grabber's first enumerated pin is used as its input and its second as its output.
        // The renderer's first pin is used as its input.
        source->FindPin(L"Preview", out.put());
        ComPtr<IEnumPins> pins;
        grabberFilter->EnumPins(pins.put());
        pins->Next(1, grabberIn.put(), nullptr);
        pins->Next(1, grabberOut.put(), nullptr);
        pins.reset();
        renderer->EnumPins(pins.put());
        pins->Next(1, rendererIn.put(), nullptr);
        if (const HRESULT hr = graph->ConnectDirect(out.get(), grabberIn.get(), nullptr); FAILED(hr))
            return fail("connecting the grabber", hr);
        if (const HRESULT hr = graph->ConnectDirect(grabberOut.get(), rendererIn.get(), nullptr); FAILED(hr))
            return fail("connecting the renderer", hr);
        const auto control = graph.as<IMediaControl>(IID_IMediaControl);
        // Both start marks are taken before Run, so the process figure includes the stream's
        // start-up.
        const ULONGLONG start = GetTickCount64();
        const double cpuStart = processCpuSeconds();
        if (const HRESULT hr = control->Run(); FAILED(hr)) return fail("run", hr);
        while (GetTickCount64() - start < ULONGLONG(seconds * 1000)) Sleep(20);
        control->Stop();
        wall = double(GetTickCount64() - start) / 1000;
        cpu = processCpuSeconds() - cpuStart;
    }
    vcam::dshow::unplugAll();
    const unsigned frames = counter.frames;
    // Between the first and the last frame: the stream's set-up and first decode stay out.
    const double perFrame = frames > 1 ? (counter.last - counter.first) * 1e3 / (frames - 1) : 0.0;
    std::printf("size=1920x1080 format=MJPG seconds=%.2f delivered=%u process_cpu_ms_per_frame=%.3f "
                "delivery_thread_cpu_ms_per_frame=%.3f\n",
                wall, frames, frames ? cpu * 1e3 / frames : 0.0, perFrame);
    // A run fails unless at least two frames arrived, because the per-frame figure needs a span
    // between two callbacks.
    return frames > 1 ? 0 : 1;
}
