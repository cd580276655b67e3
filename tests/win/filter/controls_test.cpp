// The filter's control interfaces on a plugged virtual camera, with ostrel.ax loaded from the build
// folder as COM loads it: what each call sends to the camera is read from the camera's own request
// trace, and the filter and its pin must answer alike.
#include <gtest/gtest.h>

#include <dshow.h>
#include <windows.h>

#include <chrono>
#include <functional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "base/com_ptr.h"
#include "common/video_proc_amp.h"
#include "filter/camera_control.h"
#include "filter/guids.h"
#include "filter/iostrel.h"
#include "ostrel_c_client.h"
#include "plug.h"
#include "support/test_support.h"

namespace ostrel::filter {
namespace {

using namespace ostrel::test;
using win::ComPtr;
using Lines = std::vector<std::string>;

constexpr CLSID kNullRenderer = {0xc1f400a4, 0x3f08, 0x11d3, {0x9f, 0x0b, 0x00, 0x60, 0x08, 0x03, 0x9e, 0x37}};
constexpr HRESULT kUnsupported = static_cast<HRESULT>(0x80070490);  // E_PROP_ID_UNSUPPORTED
constexpr HRESULT kStalled = HRESULT_FROM_WIN32(ERROR_GEN_FAILURE);    // a request the camera refused
constexpr LONG kRes = 0x10000000;
constexpr LONG kManual = 2, kAuto = 1;
constexpr long kPowerline = 13;  // VideoProcAmp_PowerlineFrequency, newer than mingw-w64's enum

std::string dump(const Lines& lines) {
    std::string out;
    for (const auto& line : lines) out.append("\n  ").append(line);
    return out;
}

// The request trace of the cameras this program plugs (OSTREL_VCAM_TRACE), without the times.
class CameraTrace {
public:
    explicit CameraTrace(const ScratchDir& dir) : path_(dir / L"requests.txt") {
        SetEnvironmentVariableW(L"OSTREL_VCAM_TRACE", path_.c_str());
    }
    ~CameraTrace() { SetEnvironmentVariableW(L"OSTREL_VCAM_TRACE", nullptr); }
    // What came since the last call.
    Lines take() {
        static const std::regex stamped(R"(^\d+\.\d{3} (.*)$)");
        Lines all;
        for (const auto& line : splitLines(readFile(path_), "\n")) {
            std::smatch match;
            if (std::regex_match(line, match, stamped)) all.push_back(match[1].str());
        }
        Lines fresh(all.begin() + std::min(seen_, all.size()), all.end());
        seen_ = all.size();
        return fresh;
    }

private:
    std::wstring path_;
    std::size_t seen_ = 0;
};

// ostrel.ax as COM has it: loaded once from the build folder and never unloaded by this program.
ComPtr<IBaseFilter> createFilter() {
    static HMODULE module = LoadLibraryW((binaryDir() + L"\\ostrel.ax").c_str());
    if (!module) return {};
    using GetClassObject = HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, void**);
    const auto get = reinterpret_cast<GetClassObject>(reinterpret_cast<void*>(GetProcAddress(module, "DllGetClassObject")));
    ComPtr<IClassFactory> factory;
    if (!get || FAILED(get(CLSID_Ostrel, IID_IClassFactory, reinterpret_cast<void**>(factory.put())))) return {};
    ComPtr<IBaseFilter> filter;
    factory->CreateInstance(nullptr, IID_IBaseFilter, reinterpret_cast<void**>(filter.put()));
    return filter;
}

ComPtr<IPin> outputPin(IBaseFilter* filter) {
    ComPtr<IEnumPins> pins;
    if (FAILED(filter->EnumPins(pins.put()))) return {};
    ComPtr<IPin> pin;
    pins->Next(1, pin.put(), nullptr);
    return pin;
}

// The control interfaces of one object, the filter or its pin.
struct Controls {
    explicit Controls(IUnknown* object) : unknown(ComPtr<IUnknown>::retain(object)) {
        object->QueryInterface(IID_IOstrel, reinterpret_cast<void**>(ostrel.put()));
        object->QueryInterface(IID_IAMCameraControl, reinterpret_cast<void**>(camera.put()));
        object->QueryInterface(IID_ICameraControl, reinterpret_cast<void**>(cameraControl.put()));
        object->QueryInterface(IID_IAMVideoProcAmp, reinterpret_cast<void**>(procAmp.put()));
        object->QueryInterface(IID_IVideoProcAmp, reinterpret_cast<void**>(videoProcAmp.put()));
    }
    bool complete() const { return ostrel && camera && cameraControl && procAmp && videoProcAmp; }
    ComPtr<IUnknown> unknown;
    ComPtr<IOstrel> ostrel;
    ComPtr<IAMCameraControl> camera;
    ComPtr<ICameraControl> cameraControl;
    ComPtr<IAMVideoProcAmp> procAmp;
    ComPtr<IVideoProcAmp> videoProcAmp;
};

// One call on an object's interfaces: its result and the values it gave back.
struct Outcome {
    Outcome(HRESULT r, std::vector<long> v = {}) : result(r), values(std::move(v)) {}
    HRESULT result;
    std::vector<long> values;
    friend bool operator==(const Outcome&, const Outcome&) = default;
};

std::string describe(const Outcome& o) {
    char text[32];
    snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(o.result));
    std::string out = text;
    for (long v : o.values) out.append(" ").append(std::to_string(v));
    return out;
}

struct Case {
    const char* what;
    std::function<Outcome(Controls&)> call;
    Outcome expected;
    Lines requests;  // what the camera receives
};

Outcome ostrelGet(Controls& c, LONG id) {
    LONG value = 0;
    const HRESULT hr = c.ostrel->get(id, &value);
    return {hr, {value}};
}

// Runs each case on the filter and then on the pin: both must give the expected outcome and send the
// camera the same requests.
void runOnBoth(Controls& filter, Controls& pin, CameraTrace& trace, const std::vector<Case>& cases) {
    for (const auto& c : cases) {
        for (Controls* object : {&filter, &pin}) {
            const char* who = object == &filter ? "filter" : "pin";
            trace.take();
            const Outcome got = c.call(*object);
            EXPECT_EQ(got, c.expected) << who << ": " << c.what << ": got " << describe(got) << ", expected "
                                       << describe(c.expected);
            const Lines requests = trace.take();
            EXPECT_EQ(requests, c.requests) << who << ": " << c.what << dump(requests);
        }
    }
}

// A graph that runs the filter's pin into Wine's Null Renderer; while it runs, the filter has its
// private capture graph and with it the camera's registers.
struct RunningGraph {
    explicit RunningGraph(IBaseFilter* filter) {
        CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                         reinterpret_cast<void**>(graph.put()));
        CoCreateInstance(CLSID_CaptureGraphBuilder2, nullptr, CLSCTX_INPROC_SERVER, IID_ICaptureGraphBuilder2,
                         reinterpret_cast<void**>(builder.put()));
        CoCreateInstance(kNullRenderer, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, reinterpret_cast<void**>(sink.put()));
        if (!graph || !builder || !sink) return;
        builder->SetFiltergraph(graph.get());
        graph->AddFilter(filter, L"Ostrel");
        graph->AddFilter(sink.get(), L"Null");
        connected = builder->RenderStream(nullptr, nullptr, filter, nullptr, sink.get());
        control = graph.as<IMediaControl>(IID_IMediaControl);
        if (SUCCEEDED(connected) && control) running = control->Run();
    }
    ~RunningGraph() {
        if (control) control->Stop();
    }
    ComPtr<IGraphBuilder> graph;
    ComPtr<ICaptureGraphBuilder2> builder;
    ComPtr<IBaseFilter> sink;
    ComPtr<IMediaControl> control;
    HRESULT connected = E_FAIL;
    HRESULT running = E_FAIL;
};

struct FilterControlsOnCamera : ::testing::Test {
    void SetUp() override { vcam::dshow::unplugAll(); }
    void TearDown() override { vcam::dshow::unplugAll(); }
    void plug(const std::string& spec) { vcam::dshow::plug(spec, binaryDir() + L"\\ostrel-vcam.dll"); }

    win::ComScope com;
    ScratchDir dir{L"filter-controls"};
    CameraTrace trace{dir};
};

// Before the pin is active the filter holds no register access: everything that goes through the
// register tunnel or the standard exposure property answers E_POINTER and reaches nothing; the filter's
// own settings and the gain work.
TEST_F(FilterControlsOnCamera, BeforeActivationOnlyTheFilterSettingsAndTheGainWork) {
    plug("g1");
    const ComPtr<IBaseFilter> filter = createFilter();
    ASSERT_TRUE(filter);
    const ComPtr<IPin> pinObject = outputPin(filter.get());
    ASSERT_TRUE(pinObject);
    Controls onFilter(filter.get()), onPin(pinObject.get());
    ASSERT_TRUE(onFilter.complete());
    ASSERT_TRUE(onPin.complete());

    const std::vector<Case> cases = {
        {"register read", [](Controls& c) { return ostrelGet(c, 26); }, {E_POINTER, {0}}, {}},
        {"register write", [](Controls& c) { return Outcome{c.ostrel->put(26, 1)}; }, {E_POINTER}, {}},
        {"register range",
         [](Controls& c) {
             LONG min = 0, max = 0, def = 0;
             return Outcome{c.ostrel->range(26, &min, &max, &def)};
         },
         {E_POINTER},
         {}},
        {"exposure time", [](Controls& c) { return ostrelGet(c, 17); }, {E_POINTER, {0}}, {}},
        {"exposure",
         [](Controls& c) {
             long value = 0, flags = 0;
             return Outcome{c.camera->Get(CameraControl_Exposure, &value, &flags)};
         },
         {E_POINTER},
         {}},
        {"exposure set", [](Controls& c) { return Outcome{c.camera->Set(CameraControl_Exposure, -6, kManual)}; },
         {E_POINTER},
         {}},
        {"relative exposure",
         [](Controls& c) {
             long value = 0, flags = 0;
             return Outcome{c.cameraControl->get_ExposureRelative(&value, &flags)};
         },
         {E_POINTER},
         {}},
        {"brightness",
         [](Controls& c) {
             long value = 0, flags = 0;
             return Outcome{c.procAmp->Get(VideoProcAmp_Brightness, &value, &flags)};
         },
         {E_POINTER},
         {}},
        {"width of size 0", [](Controls& c) { return ostrelGet(c, 0x40000000); }, {S_OK, {1920}}, {}},
        {"height of size 2", [](Controls& c) { return ostrelGet(c, static_cast<LONG>(0x80000002)); }, {S_OK, {480}}, {}},
        {"size range",
         [](Controls& c) {
             LONG min = 9, max = 9, def = 9;
             const HRESULT hr = c.ostrel->range(kRes, &min, &max, &def);
             return Outcome{hr, {min, max, def}};
         },
         {S_OK, {0, 2, 0}},
         {}},
        {"negative", [](Controls& c) { return Outcome{c.ostrel->put(133, 1)}; }, {S_OK}, {}},
        {"streamed width without a graph", [](Controls& c) { return ostrelGet(c, 145); }, {S_OK, {0}}, {}},
        {"gain", [](Controls& c) { return Outcome{c.procAmp->Set(VideoProcAmp_Gain, 7, kManual)}; }, {S_OK},
         {"SET_CUR processing gain 7"}},
        {"gain read",
         [](Controls& c) {
             long value = 0, flags = 0;
             const HRESULT hr = c.videoProcAmp->get_Gain(&value, &flags);
             return Outcome{hr, {value, flags}};
         },
         {S_OK, {7, kManual}},
         {"GET_CUR processing gain 7"}},
    };
    runOnBoth(onFilter, onPin, trace, cases);

    // Without register access the focus module cannot be asked for: five pages.
    ComPtr<ISpecifyPropertyPages> pages = filter.as<ISpecifyPropertyPages>(IID_ISpecifyPropertyPages);
    ASSERT_TRUE(pages);
    CAUUID ids{};
    ASSERT_EQ(pages->GetPages(&ids), S_OK);
    EXPECT_EQ(ids.cElems, 5u);
    CoTaskMemFree(ids.pElems);
    EXPECT_EQ(pages->GetPages(nullptr), E_POINTER);
}

// While the graph runs, each interface reaches the camera exactly as the routing says, from the filter
// and from the pin alike.
TEST_F(FilterControlsOnCamera, RoutesOnTheCameraFromFilterAndPin) {
    plug("g1");
    const ComPtr<IBaseFilter> filter = createFilter();
    ASSERT_TRUE(filter);
    const ComPtr<IPin> pinObject = outputPin(filter.get());
    ASSERT_TRUE(pinObject);
    Controls onFilter(filter.get()), onPin(pinObject.get());
    ASSERT_TRUE(onFilter.complete());
    ASSERT_TRUE(onPin.complete());
    RunningGraph graph(filter.get());
    ASSERT_EQ(graph.connected, S_OK);
    ASSERT_TRUE(SUCCEEDED(graph.running)) << std::hex << graph.running;

    const std::vector<Case> cases = {
        {"exposure set to 2^-10 s by hand",
         [](Controls& c) { return Outcome{c.camera->Set(CameraControl_Exposure, -10, kManual)}; },
         {S_OK},
         {"SET_CUR processing brightness 976", "SET_CUR camera roll_absolute 19", "SET_CUR camera zoom_absolute 0"}},
        {"exposure read back as a logarithm",
         [](Controls& c) {
             long value = 0, flags = 0;
             const HRESULT hr = c.camera->Get(CameraControl_Exposure, &value, &flags);
             return Outcome{hr, {value, flags}};
         },
         {S_OK, {-10, kManual}},
         {"GET_CUR processing brightness 976", "SET_CUR camera roll_absolute 19", "GET_CUR camera zoom_absolute 0"}},
        // The camera refuses a time outside its range (15,625 of 1 ... 1000) as a real one does behind
        // the driver; the mode stays as it was.
        {"exposure outside the camera's range",
         [](Controls& c) { return Outcome{c.camera->Set(CameraControl_Exposure, -6, kAuto)}; },
         {kStalled},
         {"SET_CUR processing brightness 15625 STALL"}},
        {"exposure off the scale", [](Controls& c) { return Outcome{c.camera->Set(CameraControl_Exposure, -30, kManual)}; },
         {E_INVALIDARG},
         {}},
        {"exposure no field holds", [](Controls& c) { return Outcome{c.camera->Set(CameraControl_Exposure, 0, kManual)}; },
         {E_INVALIDARG},
         {}},
        {"brightness outside its range",
         [](Controls& c) { return Outcome{c.procAmp->Set(VideoProcAmp_Brightness, 1255, kManual)}; },
         {kStalled},
         {"SET_CUR camera roll_absolute 26", "SET_CUR camera zoom_absolute 1255 STALL"}},
        {"brightness no field holds", [](Controls& c) { return Outcome{c.procAmp->Set(VideoProcAmp_Brightness, 99999, kManual)}; },
         {E_INVALIDARG},
         {}},
        {"register write through IOstrel outside its range", [](Controls& c) { return Outcome{c.ostrel->put(22, 101)}; },
         {kStalled},
         {"SET_CUR camera roll_absolute 22", "SET_CUR camera zoom_absolute 101 STALL"}},
        // Above 65535 an identifier would select the register of its low 16 bits: the flip, the version.
        {"identifier above 65535 written", [](Controls& c) { return Outcome{c.ostrel->put(0x10002, 1)}; },
         {E_INVALIDARG},
         {}},
        {"identifier above 65535 read", [](Controls& c) { return ostrelGet(c, 0x10014); }, {E_INVALIDARG, {0}}, {}},
        // The camera's exposure time spans 1 ... 1000 with 33 as its default.
        {"exposure range in logarithms",
         [](Controls& c) {
             long min = 0, max = 0, step = 0, def = 0, caps = 0;
             const HRESULT hr = c.camera->GetRange(CameraControl_Exposure, &min, &max, &step, &def, &caps);
             return Outcome{hr, {min, max, step, def, caps}};
         },
         {S_OK, {-19, -9, 1, -14, 3}},
         {"GET_MIN processing brightness 1", "GET_MAX processing brightness 1000", "GET_RES processing brightness 1",
          "GET_DEF processing brightness 33"}},
        {"automatic exposure through ICameraControl",
         [](Controls& c) { return Outcome{c.cameraControl->put_Exposure(-10, kAuto)}; },
         {S_OK},
         {"SET_CUR processing brightness 976", "SET_CUR camera roll_absolute 19",
          "SET_CUR camera zoom_absolute 1"}},
        {"relative exposure with the auto flag keeps the time",
         [](Controls& c) { return Outcome{c.cameraControl->put_ExposureRelative(0, kAuto)}; },
         {S_OK},
         {"SET_CUR camera roll_absolute 19", "SET_CUR camera zoom_absolute 1"}},
        {"pan is not there",
         [](Controls& c) {
             long value = 0, flags = 0;
             return Outcome{c.camera->Get(CameraControl_Pan, &value, &flags)};
         },
         {kUnsupported},
         {}},
        {"brightness register",
         [](Controls& c) { return Outcome{c.procAmp->Set(VideoProcAmp_Brightness, 100, kAuto)}; },
         {S_OK},
         {"SET_CUR camera roll_absolute 26", "SET_CUR camera zoom_absolute 100"}},
        {"brightness through IVideoProcAmp",
         [](Controls& c) {
             long value = 0, flags = 0;
             const HRESULT hr = c.videoProcAmp->get_Brightness(&value, &flags);
             return Outcome{hr, {value, flags}};
         },
         {S_OK, {100, kManual}},
         {"SET_CUR camera roll_absolute 26", "GET_CUR camera zoom_absolute 100"}},
        {"the same through IAMVideoProcAmp",
         [](Controls& c) {
             long value = 0, flags = 0;
             const HRESULT hr = c.procAmp->Get(VideoProcAmp_Brightness, &value, &flags);
             return Outcome{hr, {value, flags}};
         },
         {S_OK, {100, kManual}},
         {"SET_CUR camera roll_absolute 26", "GET_CUR camera zoom_absolute 100"}},
        {"gray picture", [](Controls& c) { return Outcome{c.procAmp->Set(VideoProcAmp_ColorEnable, 0, kManual)}; },
         {S_OK},
         {"SET_CUR camera roll_absolute 32", "SET_CUR camera zoom_absolute 1"}},
        // DirectShow's 0 is 60 Hz, the camera's 2; the register is read before it is written.
        {"60 Hz mains after 50 Hz",
         [](Controls& c) {
             c.ostrel->put(27, 1);
             return Outcome{c.procAmp->Set(kPowerline, 0, kManual)};
         },
         {S_OK},
         {"SET_CUR camera roll_absolute 27", "SET_CUR camera zoom_absolute 1", "SET_CUR camera roll_absolute 27",
          "GET_CUR camera zoom_absolute 1", "SET_CUR camera roll_absolute 27", "SET_CUR camera zoom_absolute 2"}},
        {"60 Hz mains read back",
         [](Controls& c) {
             long value = 0, flags = 0;
             const HRESULT hr = c.videoProcAmp->get_PowerlineFrequency(&value, &flags);
             return Outcome{hr, {value, flags}};
         },
         {S_OK, {0, kManual}},
         {"SET_CUR camera roll_absolute 27", "GET_CUR camera zoom_absolute 2"}},
        {"power line 3", [](Controls& c) { return Outcome{c.procAmp->Set(kPowerline, 3, kManual)}; },
         {E_INVALIDARG},
         {}},
        {"automatic power line",
         [](Controls& c) { return Outcome{c.videoProcAmp->put_PowerlineFrequency(1, kAuto)}; },
         {kUnsupported},
         {}},
        {"sharpness is not mapped",
         [](Controls& c) {
             long value = 0, flags = 0;
             return Outcome{c.videoProcAmp->get_Sharpness(&value, &flags)};
         },
         {kUnsupported},
         {}},
        {"same size again", [](Controls& c) { return Outcome{c.ostrel->put(kRes, 0)}; }, {S_FALSE}, {}},
        {"another size while connected", [](Controls& c) { return Outcome{c.ostrel->put(147, 1)}; },
         {VFW_E_WRONG_STATE},
         {}},
        {"streamed size", [](Controls& c) { return ostrelGet(c, 146); }, {S_OK, {1080}}, {}},
        {"register 254 is read as any register", [](Controls& c) { return ostrelGet(c, 254); }, {S_OK, {0}},
         {"SET_CUR camera roll_absolute 254", "GET_CUR camera zoom_absolute 0"}},
        {"nor written", [](Controls& c) { return Outcome{c.ostrel->put(254, 1)}; }, {E_NOTIMPL}, {}},
    };
    runOnBoth(onFilter, onPin, trace, cases);

    // A C client sees the same interface through its vtable.
    LONG value = 0, min = 0, max = 0, def = 0;
    EXPECT_EQ(ostrel_c_get(pinObject.get(), 0x40000001, &value), S_OK);
    EXPECT_EQ(value, 1280);
    EXPECT_EQ(ostrel_c_range(filter.get(), 26, &min, &max, &def), S_OK);
    EXPECT_EQ((std::vector<LONG>{min, max, def}), (std::vector<LONG>{0, 255, 128}));
    EXPECT_EQ(ostrel_c_put(filter.get(), 26, 42), S_OK);
    EXPECT_EQ(ostrel_c_get(filter.get(), 26, &value), S_OK);
    EXPECT_EQ(value, 42);

    // After a stop the registers are out of reach again.
    graph.control->Stop();
    trace.take();
    EXPECT_EQ(onPin.ostrel->get(26, &value), E_POINTER);
    EXPECT_EQ(trace.take(), Lines{});
}

// Writing the region's height re-reads the whole region; writing a flip changes nothing else.
TEST_F(FilterControlsOnCamera, RegionHeightRereadsTheRegion) {
    plug("g1");
    const ComPtr<IBaseFilter> filter = createFilter();
    ASSERT_TRUE(filter);
    Controls onFilter(filter.get());
    RunningGraph graph(filter.get());
    ASSERT_TRUE(SUCCEEDED(graph.running));
    // Starting the graph put the region in the picture's centre: 768, 432 and 384 x 216 of 1920 x 1080.
    trace.take();
    EXPECT_EQ(onFilter.ostrel->put(10, 300), S_OK);
    EXPECT_EQ(trace.take(), (Lines{"SET_CUR camera roll_absolute 10", "SET_CUR camera zoom_absolute 300",
                                   "SET_CUR camera roll_absolute 6", "GET_CUR camera zoom_absolute 768",
                                   "SET_CUR camera roll_absolute 8", "GET_CUR camera zoom_absolute 432",
                                   "SET_CUR camera roll_absolute 7", "GET_CUR camera zoom_absolute 384",
                                   "SET_CUR camera roll_absolute 10", "GET_CUR camera zoom_absolute 300"}));
    EXPECT_EQ(onFilter.ostrel->put(3, 1), S_OK);
    EXPECT_EQ(trace.take(), (Lines{"SET_CUR camera roll_absolute 3", "SET_CUR camera zoom_absolute 1"}));
}

// The focus page is named only for a camera whose focus module the registers show, and comes first.
TEST_F(FilterControlsOnCamera, FocusPageForAFocusModule) {
    const struct {
        const char* spec;
        ULONG count;
    } cameras[] = {{"g1", 5}, {"g2-af", 5}, {"g2-zoom", 6}};
    for (const auto& camera : cameras) {
        SCOPED_TRACE(camera.spec);
        vcam::dshow::unplugAll();
        plug(camera.spec);
        const ComPtr<IBaseFilter> filter = createFilter();
        ASSERT_TRUE(filter);
        const auto pages = filter.as<ISpecifyPropertyPages>(IID_ISpecifyPropertyPages);
        ASSERT_TRUE(pages);
        CAUUID ids{};
        // Before the pin is active the module cannot be asked for.
        ASSERT_EQ(pages->GetPages(&ids), S_OK);
        EXPECT_EQ(ids.cElems, 5u);
        CoTaskMemFree(ids.pElems);
        RunningGraph graph(filter.get());
        ASSERT_TRUE(SUCCEEDED(graph.running));
        ASSERT_EQ(pages->GetPages(&ids), S_OK);
        std::vector<CLSID> got(ids.pElems, ids.pElems + ids.cElems);
        CoTaskMemFree(ids.pElems);
        std::vector<CLSID> expected{CLSID_ExposurePage, CLSID_RoiPage, CLSID_WbPage, CLSID_ColorPage, CLSID_MiscPage};
        if (camera.count == 6) expected.insert(expected.begin(), CLSID_AfdmPage);
        EXPECT_TRUE(got == expected) << got.size() << " pages";
    }
}

// A camera pulled out while the graph runs: the controls report the camera's failure, nothing hangs,
// and the graph still stops.
TEST_F(FilterControlsOnCamera, ControlsOfAnUnpluggedCameraFail) {
    plug("g1");
    const ComPtr<IBaseFilter> filter = createFilter();
    ASSERT_TRUE(filter);
    Controls onFilter(filter.get());
    RunningGraph graph(filter.get());
    ASSERT_TRUE(SUCCEEDED(graph.running));
    vcam::dshow::unplugAll();
    constexpr HRESULT kGone = static_cast<HRESULT>(0x8007048F);  // ERROR_DEVICE_NOT_CONNECTED
    LONG value = 0;
    EXPECT_EQ(onFilter.ostrel->get(26, &value), kGone);
    EXPECT_EQ(onFilter.ostrel->put(26, 1), kGone);
    EXPECT_EQ(onFilter.ostrel->get(132, &value), kGone);
    long exposure = 0, flags = 0;
    EXPECT_EQ(onFilter.camera->Get(CameraControl_Exposure, &exposure, &flags), kGone);
    EXPECT_EQ(onFilter.ostrel->get(0x40000000, &value), S_OK) << "the filter's own lists stay";
    EXPECT_EQ(graph.control->Stop(), S_OK);
}

// The module is registered for any thread: one thread reading a register and another writing a second
// one (through the pin, so two objects) must not mix their register accesses, which are two driver
// calls each. Interleaved, a read selects its register and reads the other's value, and a write lands
// in the register the other thread selected.
TEST_F(FilterControlsOnCamera, ControlsFromTwoThreadsKeepTheirRegisters) {
    plug("g1");
    const ComPtr<IBaseFilter> filter = createFilter();
    ASSERT_TRUE(filter);
    const ComPtr<IPin> pinObject = outputPin(filter.get());
    ASSERT_TRUE(pinObject);
    Controls onFilter(filter.get()), onPin(pinObject.get());
    RunningGraph graph(filter.get());
    ASSERT_TRUE(SUCCEEDED(graph.running));
    LONG saturation = 0, version = 0;
    ASSERT_EQ(onFilter.ostrel->get(22, &saturation), S_OK);
    ASSERT_EQ(onFilter.ostrel->get(20, &version), S_OK);
    ASSERT_NE(saturation, 77);

    constexpr int kRounds = 150;
    int wrongReads = 0, wrongVersions = 0, failed = 0;
    std::thread reader([&] {
        for (int i = 0; i < kRounds; ++i) {
            LONG value = -1;
            if (FAILED(onFilter.ostrel->get(22, &value))) ++failed;
            else if (value != saturation) ++wrongReads;
        }
    });
    for (int i = 0; i < kRounds; ++i) {
        if (FAILED(onPin.ostrel->put(26, 77))) ++failed;
        LONG value = -1;
        if (FAILED(onPin.ostrel->get(20, &value))) ++failed;
        else if (value != version) ++wrongVersions;
    }
    reader.join();
    EXPECT_EQ(failed, 0);
    EXPECT_EQ(wrongReads, 0) << "of " << kRounds << " reads of register 22";
    EXPECT_EQ(wrongVersions, 0) << "of " << kRounds << " reads of register 20";
    LONG value = -1;
    EXPECT_EQ(onFilter.ostrel->get(22, &value), S_OK);
    EXPECT_EQ(value, saturation) << "register 22 after the writes to 26";
}

}  // namespace
}  // namespace ostrel::filter
