// The filter as a DirectShow application meets it on a virtual camera: the pin's media types and
// stream configuration, and real graphs of Wine's own filters (Sample Grabber and Null Renderer, AVI
// mux and File Writer) with pause, run, stop and an unplug while running.
#include <gtest/gtest.h>

#include <dshow.h>
#include <qedit.h>
#include <uuids.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "base/media_type.h"
#include "filter/guids.h"
#include "filter/iostrel.h"
#include "filter_fixture.h"
#include "plug.h"
#include "stream_file_sink.h"
#include "test_pattern.h"

namespace ostrel::test {
namespace {

using namespace std::chrono_literals;
using win::ComPtr;
using win::MediaType;
using win::UniqueMediaTypePtr;

// Wine's qedit filters; mingw-w64's qedit.h names their interfaces only.
constexpr CLSID kSampleGrabber = {0xc1f400a0, 0x3f08, 0x11d3, {0x9f, 0x0b, 0x00, 0x60, 0x08, 0x03, 0x9e, 0x37}};
constexpr CLSID kNullRenderer = {0xc1f400a4, 0x3f08, 0x11d3, {0x9f, 0x0b, 0x00, 0x60, 0x08, 0x03, 0x9e, 0x37}};
constexpr REFERENCE_TIME kInterval30 = 333333;

template <typename Interface>
ComPtr<Interface> create(const CLSID& clsid, REFIID iid) {
    ComPtr<Interface> object;
    CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, iid, reinterpret_cast<void**>(object.put()));
    return object;
}

ComPtr<IPin> previewPin(IBaseFilter* filter) {
    ComPtr<IPin> pin;
    filter->FindPin(L"Preview", pin.put());
    return pin;
}

std::vector<MediaType> enumeratedTypes(IPin* pin) {
    std::vector<MediaType> types;
    ComPtr<IEnumMediaTypes> e;
    if (FAILED(pin->EnumMediaTypes(e.put()))) return types;
    for (;;) {
        AM_MEDIA_TYPE* raw = nullptr;
        if (e->Next(1, &raw, nullptr) != S_OK) break;
        UniqueMediaTypePtr type(raw);
        types.emplace_back(*type);
    }
    return types;
}

// The size, interval and layout a delivered RGB24 type must have.
void expectRgb24Type(const AM_MEDIA_TYPE& type, LONG width, LONG height, REFERENCE_TIME interval) {
    EXPECT_EQ(type.majortype, MEDIATYPE_Video);
    EXPECT_EQ(type.subtype, MEDIASUBTYPE_RGB24);
    EXPECT_EQ(type.formattype, FORMAT_VideoInfo);
    EXPECT_EQ(type.cbFormat, 88u);
    EXPECT_TRUE(type.bFixedSizeSamples);
    EXPECT_FALSE(type.bTemporalCompression);
    const ULONG imageSize = ((24 * width + 31) / 32) * 4 * height;
    EXPECT_EQ(type.lSampleSize, imageSize);
    const auto* info = win::videoInfo(type);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->AvgTimePerFrame, interval);
    EXPECT_EQ(info->dwBitRate, interval ? imageSize * (10'000'000 / interval) * 8 : 0);
    EXPECT_EQ(info->bmiHeader.biSize, 40u);
    EXPECT_EQ(info->bmiHeader.biWidth, width);
    EXPECT_EQ(info->bmiHeader.biHeight, height) << "positive: rows bottom-up";
    EXPECT_EQ(info->bmiHeader.biPlanes, 1);
    EXPECT_EQ(info->bmiHeader.biBitCount, 24);
    EXPECT_EQ(info->bmiHeader.biCompression, static_cast<DWORD>(BI_RGB));
    EXPECT_EQ(info->bmiHeader.biSizeImage, imageSize);
}

struct Size {
    LONG width, height;
};
const Size kG1Sizes[] = {{1920, 1080}, {1280, 720}, {640, 480}};

using PinTypes = FilterTest;

// One RGB24 type per camera size in the camera's order with the MJPG frame interval, the stream
// capabilities indexing exactly those, and the current format rewritten as RGB24.
TEST_F(PinTypes, OfferedTypesAndStreamCapabilities) {
    plug("g1");
    const auto filter = create<IBaseFilter>(filter::CLSID_Ostrel, IID_IBaseFilter);
    ASSERT_TRUE(filter);
    const ComPtr<IPin> pin = previewPin(filter.get());
    ASSERT_TRUE(pin);
    const auto types = enumeratedTypes(pin.get());
    ASSERT_EQ(types.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        expectRgb24Type(types[i].get(), kG1Sizes[i].width, kG1Sizes[i].height, kInterval30);
    }

    const auto config = pin.as<IAMStreamConfig>(IID_IAMStreamConfig);
    ASSERT_TRUE(config);
    int count = 0, size = 0;
    ASSERT_EQ(config->GetNumberOfCapabilities(&count, &size), S_OK);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(size, 128);
    EXPECT_EQ(config->GetNumberOfCapabilities(nullptr, nullptr), S_OK);
    for (int i = 0; i < count; ++i) {
        SCOPED_TRACE(i);
        AM_MEDIA_TYPE* raw = nullptr;
        VIDEO_STREAM_CONFIG_CAPS caps{};
        ASSERT_EQ(config->GetStreamCaps(i, &raw, reinterpret_cast<BYTE*>(&caps)), S_OK);
        UniqueMediaTypePtr type(raw);
        EXPECT_TRUE(types[i] == *type);
        EXPECT_EQ(caps.guid, FORMAT_VideoInfo);
        EXPECT_EQ(caps.InputSize.cx, kG1Sizes[i].width);
        EXPECT_EQ(caps.MinOutputSize.cy, kG1Sizes[i].height);
        EXPECT_EQ(caps.MaxOutputSize.cx, 0);
        EXPECT_EQ(caps.MinFrameInterval, 1);
        EXPECT_EQ(caps.MaxFrameInterval, 30);
        EXPECT_EQ(caps.MinBitsPerSecond, static_cast<LONG>(type->lSampleSize * 8));
        EXPECT_EQ(caps.MaxBitsPerSecond, static_cast<LONG>(type->lSampleSize * 200));
    }
    AM_MEDIA_TYPE* raw = nullptr;
    VIDEO_STREAM_CONFIG_CAPS caps{};
    EXPECT_EQ(config->GetStreamCaps(count, &raw, reinterpret_cast<BYTE*>(&caps)), E_UNEXPECTED);
    EXPECT_EQ(config->GetStreamCaps(-1, &raw, reinterpret_cast<BYTE*>(&caps)), E_INVALIDARG);
    EXPECT_EQ(config->GetStreamCaps(0, nullptr, nullptr), S_OK);

    EXPECT_EQ(config->GetFormat(nullptr), E_POINTER);
    ASSERT_EQ(config->GetFormat(&raw), S_OK);
    UniqueMediaTypePtr current(raw);
    expectRgb24Type(*current, 1920, 1080, kInterval30);
}

// What the pin accepts: RGB24 in a video-info or video-info-2 block of the camera's current size, and
// after SetFormat the new size; a size the camera lacks or a type that is not 24-bit RGB is refused.
TEST_F(PinTypes, AcceptedTypesFollowTheCameraFormat) {
    plug("g1");
    const auto filter = create<IBaseFilter>(filter::CLSID_Ostrel, IID_IBaseFilter);
    ASSERT_TRUE(filter);
    const ComPtr<IPin> pin = previewPin(filter.get());
    const auto config = pin.as<IAMStreamConfig>(IID_IAMStreamConfig);
    const auto types = enumeratedTypes(pin.get());
    ASSERT_EQ(types.size(), 3u);

    const auto variant = [&](std::size_t index, auto change) {
        MediaType type = types[index];
        change(type);
        return type;
    };
    const auto asVideoInfo2 = [](MediaType& type) {
        const VIDEOINFOHEADER info = *win::videoInfo(type.get());
        auto* info2 = reinterpret_cast<VIDEOINFOHEADER2*>(type.allocFormat(sizeof(VIDEOINFOHEADER2)));
        info2->AvgTimePerFrame = info.AvgTimePerFrame;
        info2->bmiHeader = info.bmiHeader;
        type.get().formattype = FORMAT_VideoInfo2;
    };
    struct Case {
        const char* what;
        MediaType type;
        HRESULT accept;  // QueryAccept: S_OK or S_FALSE
    };
    const Case cases[] = {
        {"current size", types[0], S_OK},
        {"current size, video-info-2", variant(0, asVideoInfo2), S_OK},
        {"another size of the camera", types[2], S_FALSE},
        {"RGB32 subtype", variant(0, [](MediaType& t) { t.get().subtype = MEDIASUBTYPE_RGB32; }), S_FALSE},
        {"32 bits", variant(0, [](MediaType& t) { t.bitmapHeader()->biBitCount = 32; }), S_FALSE},
        {"compressed", variant(0, [](MediaType& t) { t.bitmapHeader()->biCompression = MAKEFOURCC('M', 'J', 'P', 'G'); }),
         S_FALSE},
        {"variable-size samples", variant(0, [](MediaType& t) { t.get().bFixedSizeSamples = FALSE; }), S_FALSE},
        {"no format block", variant(0, [](MediaType& t) { t.get().formattype = FORMAT_None; }), S_FALSE},
    };
    for (const Case& c : cases) EXPECT_EQ(pin->QueryAccept(&c.type.get()), c.accept) << c.what;

    // The application's way to another size.
    MediaType small = types[2];
    EXPECT_EQ(config->SetFormat(&small.get()), S_OK);
    AM_MEDIA_TYPE* raw = nullptr;
    ASSERT_EQ(config->GetFormat(&raw), S_OK);
    UniqueMediaTypePtr current(raw);
    expectRgb24Type(*current, 640, 480, kInterval30);
    EXPECT_EQ(pin->QueryAccept(&small.get()), S_OK);
    EXPECT_EQ(pin->QueryAccept(&types[0].get()), S_FALSE);

    MediaType odd = variant(2, [](MediaType& t) { t.bitmapHeader()->biWidth = 100; });
    EXPECT_EQ(config->SetFormat(&odd.get()), E_INVALIDARG) << "no camera capability of that size";
    MediaType rgb32 = variant(2, [](MediaType& t) { t.get().subtype = MEDIASUBTYPE_RGB32; });
    EXPECT_EQ(config->SetFormat(&rgb32.get()), E_INVALIDARG);
}

// The pin category through IKsPropertySet, as RenderStream with the capture category needs it.
TEST_F(PinTypes, PinCategoryThroughKsPropertySet) {
    plug("g1");
    const auto filter = create<IBaseFilter>(filter::CLSID_Ostrel, IID_IBaseFilter);
    ASSERT_TRUE(filter);
    const auto properties = previewPin(filter.get()).as<IKsPropertySet>(IID_IKsPropertySet);
    ASSERT_TRUE(properties);
    GUID category{};
    DWORD returned = 0;
    EXPECT_EQ(properties->Get(AMPROPSETID_Pin, AMPROPERTY_PIN_CATEGORY, nullptr, 0, &category, sizeof category, &returned),
              S_OK);
    EXPECT_EQ(category, PIN_CATEGORY_CAPTURE);
    EXPECT_EQ(returned, 16u);
    returned = 0;
    EXPECT_EQ(properties->Get(AMPROPSETID_Pin, AMPROPERTY_PIN_CATEGORY, nullptr, 0, nullptr, 0, &returned), S_OK);
    EXPECT_EQ(returned, 16u);
    EXPECT_EQ(properties->Get(AMPROPSETID_Pin, AMPROPERTY_PIN_CATEGORY, nullptr, 0, nullptr, 0, nullptr), E_POINTER);
    EXPECT_EQ(properties->Get(AMPROPSETID_Pin, AMPROPERTY_PIN_CATEGORY, nullptr, 0, &category, 8, &returned),
              E_UNEXPECTED);
    EXPECT_EQ(properties->Get(AMPROPSETID_Pin, AMPROPERTY_PIN_MEDIUM, nullptr, 0, &category, 16, &returned),
              E_PROP_ID_UNSUPPORTED);
    EXPECT_EQ(properties->Get(PIN_CATEGORY_CAPTURE, 0, nullptr, 0, &category, 16, &returned), E_PROP_SET_UNSUPPORTED);
    DWORD support = 0;
    EXPECT_EQ(properties->QuerySupported(AMPROPSETID_Pin, AMPROPERTY_PIN_CATEGORY, &support), S_OK);
    EXPECT_EQ(support, static_cast<DWORD>(KSPROPERTY_SUPPORT_GET));
    EXPECT_EQ(properties->Set(AMPROPSETID_Pin, AMPROPERTY_PIN_CATEGORY, nullptr, 0, &category, 16), E_NOTIMPL);
    const auto flags = filter.as<IAMFilterMiscFlags>(IID_IAMFilterMiscFlags);
    ASSERT_TRUE(flags);
    EXPECT_EQ(flags->GetMiscFlags(), static_cast<ULONG>(AM_FILTER_MISC_FLAGS_IS_SOURCE));
}

// --- Real graphs ----------------------------------------------------------------------------------------

// Counts the samples reaching the Sample Grabber and keeps the newest picture.
class GrabberCallback : public ISampleGrabberCB {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (iid != IID_IUnknown && iid != IID_ISampleGrabberCB) return E_NOINTERFACE;
        *out = this;
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE SampleCB(double, IMediaSample* sample) override {
        BYTE* data = nullptr;
        sample->GetPointer(&data);
        REFERENCE_TIME start = 0, stop = 0;
        const bool timed = SUCCEEDED(sample->GetTime(&start, &stop));
        std::lock_guard lock(mutex_);
        latest_.assign(data, data + sample->GetActualDataLength());
        if (!timed) ++untimed_;
        ++count_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE BufferCB(double, BYTE*, long) override { return S_OK; }

    int count() const { return count_; }
    int untimed() const { return untimed_; }
    std::vector<BYTE> latest() {
        std::lock_guard lock(mutex_);
        return latest_;
    }

private:
    std::mutex mutex_;  // guards latest_
    std::vector<BYTE> latest_;
    std::atomic<int> count_{0};
    std::atomic<int> untimed_{0};
};

// A capture application's graph: the filter bound from its video input, a size chosen through
// IAMStreamConfig, RenderStream with the capture category into `sink` (through `middle` if given).
struct CaptureGraph {
    ComPtr<IGraphBuilder> graph = create<IGraphBuilder>(CLSID_FilterGraph, IID_IGraphBuilder);
    ComPtr<ICaptureGraphBuilder2> builder = create<ICaptureGraphBuilder2>(CLSID_CaptureGraphBuilder2, IID_ICaptureGraphBuilder2);
    ComPtr<IBaseFilter> source;
    ComPtr<IMediaControl> control;

    HRESULT build(const std::wstring& input, int capability, IBaseFilter* middle, IBaseFilter* sink) {
        if (!graph || !builder) return E_FAIL;
        builder->SetFiltergraph(graph.get());
        source = bindVideoInput(input);
        if (!source) return E_FAIL;
        graph->AddFilter(source.get(), L"Ostrel");
        const auto config = previewPin(source.get()).as<IAMStreamConfig>(IID_IAMStreamConfig);
        AM_MEDIA_TYPE* raw = nullptr;
        VIDEO_STREAM_CONFIG_CAPS caps{};
        HRESULT hr = config->GetStreamCaps(capability, &raw, reinterpret_cast<BYTE*>(&caps));
        if (FAILED(hr)) return hr;
        UniqueMediaTypePtr type(raw);
        hr = config->SetFormat(type.get());
        if (FAILED(hr)) return hr;
        if (middle) graph->AddFilter(middle, L"Middle");
        if (sink && !isInGraph(sink)) graph->AddFilter(sink, L"Sink");
        hr = builder->RenderStream(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, source.get(), middle, sink);
        control = graph.as<IMediaControl>(IID_IMediaControl);
        return hr;
    }
    bool isInGraph(IBaseFilter* filter) {
        FILTER_INFO info{};
        filter->QueryFilterInfo(&info);
        if (info.pGraph) info.pGraph->Release();
        return info.pGraph != nullptr;
    }
    // The graph's state change, waited for.
    HRESULT run() { return settle(control->Run()); }
    HRESULT pause() { return settle(control->Pause()); }
    HRESULT settle(HRESULT hr) {
        if (hr != S_FALSE) return hr;
        OAFilterState state;
        return control->GetState(5000, &state);
    }
    ~CaptureGraph() {
        if (control) control->Stop();
        // After a failed Run Wine's graph leaves paused filters as they are and cannot let them go.
        ComPtr<IEnumFilters> filters;
        if (graph && SUCCEEDED(graph->EnumFilters(filters.put())) && filters)
            for (ComPtr<IBaseFilter> filter; filters->Next(1, filter.put(), nullptr) == S_OK && filter;) filter->Stop();
    }
};

// The picture row y counts from the top of a bottom-up 24-bit BGR buffer.
vcam::Rgb pixel(const std::vector<BYTE>& picture, int width, int height, int x, int y) {
    const std::size_t stride = ((24 * width + 31) / 32) * 4;
    const BYTE* p = picture.data() + (height - 1 - y) * stride + 3 * x;
    return {p[2], p[1], p[0]};
}

// The test picture, or its negative.
void expectTestPicture(const std::vector<BYTE>& picture, int width, int height, bool negative = false) {
    ASSERT_EQ(picture.size(), static_cast<std::size_t>(((24 * width + 31) / 32) * 4 * height));
    const auto shown = [&](vcam::Rgb c) {
        return negative ? vcam::Rgb{std::uint8_t(255 - c.r), std::uint8_t(255 - c.g), std::uint8_t(255 - c.b)} : c;
    };
    for (int bar = 0; bar < 8; ++bar) {
        const int x = (2 * bar + 1) * width / 16;
        const vcam::Rgb got = pixel(picture, width, height, x, 2), want = shown(vcam::kBarColours[bar]);
        const int error = std::max({std::abs(got.r - want.r), std::abs(got.g - want.g), std::abs(got.b - want.b)});
        EXPECT_LE(error, 40) << "bar " << bar;
    }
    // The grey ramp's ends in the lower half: the rows are bottom-up, not flipped.
    EXPECT_LE(shown(pixel(picture, width, height, 1, height * 3 / 4)).g, 40);
    EXPECT_GE(shown(pixel(picture, width, height, width - 2, height * 3 / 4)).g, 215);
}

struct GrabberGraph : CaptureGraph {
    ComPtr<IBaseFilter> grabberFilter = create<IBaseFilter>(kSampleGrabber, IID_IBaseFilter);
    ComPtr<IBaseFilter> renderer = create<IBaseFilter>(kNullRenderer, IID_IBaseFilter);
    GrabberCallback callback;

    HRESULT build(const std::wstring& input, int capability) {
        const auto grabber = grabberFilter.as<ISampleGrabber>(IID_ISampleGrabber);
        if (!grabber || !renderer) return E_FAIL;
        AM_MEDIA_TYPE type{};
        type.majortype = MEDIATYPE_Video;
        type.subtype = MEDIASUBTYPE_RGB24;
        grabber->SetMediaType(&type);
        grabber->SetCallback(&callback, 0);
        return CaptureGraph::build(input, capability, grabberFilter.get(), renderer.get());
    }
    bool waitForFrames(int more, std::chrono::milliseconds timeout = 30s) {
        const int target = callback.count() + more;
        return waitUntil([&] { return callback.count() >= target; }, timeout);
    }
};

using Graphs = FilterTest;

// Wine's Sample Grabber and Null Renderer: the test picture arrives bottom-up as RGB24, with times;
// pause stops delivery, run resumes it, a stop and a second run show every camera sample was let go.
TEST_F(Graphs, SampleGrabberGetsThePictureAndFollowsPauseRunStop) {
    plug("g1");
    GrabberGraph g;
    ASSERT_EQ(g.build(L"Ostrel", 2), S_OK);
    ASSERT_EQ(g.run(), S_OK);
    ASSERT_TRUE(g.waitForFrames(5)) << g.callback.count() << " frames";
    expectTestPicture(g.callback.latest(), 640, 480);
    EXPECT_EQ(g.callback.untimed(), 0) << "samples carry the capture times";
    // The negative through IOstrel reaches the pictures delivered from then on.
    const auto ostrel = g.source.as<IOstrel>(IID_IOstrel);
    ASSERT_TRUE(ostrel);
    ASSERT_EQ(ostrel->put(133, 1), S_OK);
    ASSERT_TRUE(g.waitForFrames(3));
    expectTestPicture(g.callback.latest(), 640, 480, true);
    ASSERT_EQ(ostrel->put(133, 0), S_OK);

    EXPECT_EQ(g.control->Pause(), S_OK);
    FILTER_STATE state;
    EXPECT_EQ(g.source->GetState(0, &state), VFW_S_CANT_CUE);
    EXPECT_EQ(state, State_Paused);
    Sleep(300);  // a frame on its way when the pause came may still land
    const int paused = g.callback.count();
    Sleep(700);
    EXPECT_EQ(g.callback.count(), paused) << "delivery goes on while paused";

    ASSERT_EQ(g.run(), S_OK);
    EXPECT_TRUE(g.waitForFrames(5)) << "delivery resumes";
    EXPECT_EQ(g.source->GetState(0, &state), S_OK);

    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        const auto before = std::chrono::steady_clock::now();
        EXPECT_EQ(g.control->Stop(), S_OK);
        EXPECT_LT(std::chrono::steady_clock::now() - before, 3s);
        const int stopped = g.callback.count();
        Sleep(300);
        EXPECT_EQ(g.callback.count(), stopped);
        // A camera sample still held would starve the camera's allocator on the next run.
        ASSERT_EQ(g.run(), S_OK);
        EXPECT_TRUE(g.waitForFrames(5));
    }
}

// Every second payload damaged: those give no picture and are skipped, the stream goes on with the
// others and each delivered picture is whole.
TEST_F(Graphs, PayloadsWithoutAPictureAreSkipped) {
    plug("g1:damage=2");
    GrabberGraph g;
    ASSERT_EQ(g.build(L"Ostrel", 2), S_OK);
    ASSERT_EQ(g.run(), S_OK);
    ASSERT_TRUE(g.waitForFrames(8)) << g.callback.count() << " frames";
    expectTestPicture(g.callback.latest(), 640, 480);
    long code = 0;
    LONG_PTR p1 = 0, p2 = 0;
    const auto events = g.graph.as<IMediaEventEx>(IID_IMediaEventEx);
    while (events && events->GetEvent(&code, &p1, &p2, 0) == S_OK) {
        EXPECT_NE(code, EC_ERRORABORT);
        EXPECT_NE(code, EC_COMPLETE);
        events->FreeEventParams(code, p1, p2);
    }
}

// Wine's AVI mux into a file: about two seconds of the stream, which the native check reads back with
// FFmpeg (filter_avi_check): frame count within what the camera can have sent, size and picture. Wine
// 8's mux writes through the next pin's IStream, which its own File Writer lacks (the graph then refuses
// to run), so the file is written by a sink of this test; and it cannot run behind a Sample Grabber
// (VFW_E_BADALIGN), so the frames are counted against the time instead.
TEST_F(Graphs, AviMuxRecordsTheStream) {
    plug("g1");
    const std::wstring folder = buildDir() + L"\\filter-avi";
    CreateDirectoryW(folder.c_str(), nullptr);
    const std::wstring path = folder + L"\\capture.avi";
    DeleteFileW(path.c_str());
    auto* sink = new StreamFileSink(path);
    const ComPtr<IBaseFilter> writer = win::createObject<IBaseFilter>(sink, IID_IBaseFilter);
    {
        CaptureGraph g;
        // Wine's capture graph builder has no SetOutputFileName: the mux and the writer are put
        // together by hand, as that call would.
        const auto mux = create<IBaseFilter>(CLSID_AviDest, IID_IBaseFilter);
        ASSERT_TRUE(mux && writer && g.builder);
        // Wine's mux writes interleaved files only.
        ASSERT_EQ(mux.as<IConfigInterleaving>(IID_IConfigInterleaving)->put_Mode(INTERLEAVE_FULL), S_OK);
        g.graph->AddFilter(mux.get(), L"AVI Mux");
        g.graph->AddFilter(writer.get(), L"File Writer");
        g.builder->SetFiltergraph(g.graph.get());
        ASSERT_EQ(g.builder->RenderStream(nullptr, nullptr, mux.get(), nullptr, writer.get()), S_OK);
        ASSERT_EQ(g.build(L"Ostrel", 2, nullptr, mux.get()), S_OK);
        const auto start = std::chrono::steady_clock::now();
        ASSERT_EQ(g.run(), S_OK);
        Sleep(2000);
        ASSERT_EQ(g.control->Stop(), S_OK);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // At most one frame per 1/30 s, and a few on their way; at least a third of that.
        const int most = static_cast<int>(seconds * 30) + 3;
        writeFile(folder + L"\\capture.count", std::to_string(most / 3) + " " + std::to_string(most));
    }
    sink->close();
    EXPECT_TRUE(fileExists(path));
}

// Waits for an event of `code` on the graph, passing over the others; its first parameter.
std::optional<LONG_PTR> waitForEvent(IGraphBuilder* graph, long wanted, std::chrono::milliseconds timeout = 10s) {
    const auto events = ComPtr<IGraphBuilder>::retain(graph).as<IMediaEventEx>(IID_IMediaEventEx);
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (events && std::chrono::steady_clock::now() < end) {
        long code = 0;
        LONG_PTR p1 = 0, p2 = 0;
        if (events->GetEvent(&code, &p1, &p2, 100) != S_OK) continue;
        events->FreeEventParams(code, p1, p2);
        if (code == wanted) return p1;
    }
    return std::nullopt;
}

// The camera pulled out while the graph runs: the application's graph hears EC_DEVICE_LOST from our
// filter, nothing more arrives, stop is prompt; with the camera back, running the graph again streams
// again. Before, no event came and the second run delivered nothing.
TEST_F(Graphs, UnplugIsReportedAndTheReturningCameraStreamsAgain) {
    const std::wstring path = plug("g1");
    const std::wstring instance = path.substr(path.rfind(L'\\') + 1);
    GrabberGraph g;
    ASSERT_EQ(g.build(L"Ostrel", 2), S_OK);
    ASSERT_EQ(g.run(), S_OK);
    ASSERT_TRUE(g.waitForFrames(3));
    vcam::dshow::unplugAll();
    const auto lost = waitForEvent(g.graph.get(), EC_DEVICE_LOST);
    ASSERT_TRUE(lost) << "no EC_DEVICE_LOST";
    EXPECT_EQ(reinterpret_cast<IUnknown*>(*lost), static_cast<IUnknown*>(g.source.get())) << "from our filter";
    const int after = g.callback.count();
    Sleep(500);
    EXPECT_EQ(g.callback.count(), after);
    const auto before = std::chrono::steady_clock::now();
    EXPECT_EQ(g.control->Stop(), S_OK);
    EXPECT_LT(std::chrono::steady_clock::now() - before, 3s);

    // Still gone: running fails, and neither it nor the stop after it may hang (tearing down a
    // half-run private graph used to).
    const auto again = std::chrono::steady_clock::now();
    EXPECT_TRUE(FAILED(g.run()));
    g.control->Stop();
    EXPECT_LT(std::chrono::steady_clock::now() - again, 10s);

    // Back at the same device path: the same graph streams the picture again.
    plug("g1:instance=" + std::string(instance.begin(), instance.end()));
    ASSERT_EQ(g.run(), S_OK);
    ASSERT_TRUE(g.waitForFrames(5)) << g.callback.count() << " frames";
    expectTestPicture(g.callback.latest(), 640, 480);
    EXPECT_EQ(g.control->Stop(), S_OK);
}

// Graphs holding the filter built, run to a frame, stopped and released, again and again: a release
// once in a few hundred used to hang inside Wine's system clock (the application's clock waiting for its
// advise thread) while our private graph ran a clock of its own. OSTREL_RELEASE_CYCLES sets the count
// and OSTREL_RELEASE_LOAD a number of busy threads beside it; the slow set runs 1,800 under load. A
// cycle that does not end within a minute is a hang: reported, and the program ends there.
TEST_F(Graphs, GraphsAreBuiltRunAndReleasedAgainAndAgain) {
    const auto setting = [](const char* name, int fallback) {
        const char* text = std::getenv(name);
        return text && *text ? std::atoi(text) : fallback;
    };
    const int cycles = setting("OSTREL_RELEASE_CYCLES", 12);
    const int busy = setting("OSTREL_RELEASE_LOAD", 0);
    plug("g1");
    std::atomic<bool> loaded = true;
    std::vector<std::thread> load;
    for (int i = 0; i < busy; ++i)
        load.emplace_back([&] {
            volatile unsigned spin = 0;
            while (loaded) ++spin;
        });
    int framesless = 0;
    for (int cycle = 0; cycle < cycles; ++cycle) {
        std::atomic<bool> released = false;
        std::atomic<int> failure = 0;
        std::thread worker([&] {
            win::ComScope threadCom;
            {
                GrabberGraph g;
                if (g.build(L"Ostrel", 2) != S_OK) failure = 1;
                else if (g.run() != S_OK) failure = 2;
                else if (!g.waitForFrames(1, 20s)) ++framesless;
                // The graph goes as an application lets it go: stopped by the destructor, then released.
            }
            released = true;
        });
        const auto end = std::chrono::steady_clock::now() + 120s;
        while (!released && std::chrono::steady_clock::now() < end) Sleep(10);
        if (!released) {
            std::fprintf(stderr, "cycle %d of %d never ended: a graph hangs in its build, run or release\n", cycle, cycles);
            std::fflush(stderr);
            TerminateProcess(GetCurrentProcess(), 3);
        }
        worker.join();
        ASSERT_EQ(failure, 0) << "cycle " << cycle;
    }
    loaded = false;
    for (auto& t : load) t.join();
    EXPECT_EQ(framesless, 0) << "cycles without a frame";
}

}  // namespace
}  // namespace ostrel::test
