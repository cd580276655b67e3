// The virtual camera as Windows programs see it, under Wine: cameras plugged in this process (and by
// the tool) appear in the system device enumerator, describe their streams through IAMStreamConfig,
// stream payloads that decode into the test picture through a real capture graph, carry the register
// tunnel over IAMCameraControl roll/zoom, trace every request, and vanish with EC_DEVICE_LOST.
#include <gtest/gtest.h>

#include <windows.h>
#include <dshow.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <mutex>
#include <regex>
#include <thread>

#include "base/base_filter.h"
#include "base/com_ptr.h"
#include "base/pins.h"
#include "base/sync.h"
#include "common/decoder.h"
#include "common/video_proc_amp.h"
#include "plug.h"
#include "support/test_support.h"
#include "test_pattern.h"

namespace ostrel::test {
namespace {

using win::ComPtr;

// Exercises the virtual camera DLL through DirectShow. Helpers plug cameras by spec, find them
// among the system device enumerator's video inputs by matching device paths, and bind each
// moniker to a filter whose output pin offers IAMStreamConfig. A Sink filter receives the samples
// of a graph that buildGraph assembles: it stores the first eight, counts all of them, and lets a
// test wait for a given count. VcamTest unplugs every camera before and after each test and holds
// a ComScope for the test's lifetime. TraceFile points the trace environment variable at a scratch
// file, and the tests compare the stamped lines it holds against the requests they expect.
constexpr HRESULT kUnsupported = HRESULT(0x80070490);
// Result expected from a control call on a filter whose camera was unplugged while the filter was
// still held, as the unplug test checks.
constexpr HRESULT kGone = HRESULT(0x8007048F);

// Packs four characters into a DWORD with the first in the lowest byte, the layout that
// biCompression and a subtype's Data1 use for FOURCC formats. For "NV12", 'N' fills bits 0-7 and
// '2' fills bits 24-31. The parameter is a reference to a five-element array, so only a
// four-character literal plus its terminator compiles.
constexpr DWORD code(const char (&text)[5]) {
    return DWORD(uint8_t(text[0])) | DWORD(uint8_t(text[1])) << 8 | DWORD(uint8_t(text[2])) << 16 |
           DWORD(uint8_t(text[3])) << 24;
}

// The filter DLL is expected beside the test binary.
std::wstring filterDll() { return binaryDir() + L"\\ostrel-vcam.dll"; }

// Returns the number given to the new camera. The enumeration test checks that numbering starts at
// 1, keeps growing while any camera is plugged, and restarts once none is. A bad spec throws
// std::invalid_argument.
unsigned plugCamera(const std::string& spec) { return vcam::dshow::plug(spec, filterDll()); }

// --- The device enumerator -------------------------------------------------------------------------
struct Device {
    // The moniker's display name, which is the key bindCamera compares with a plugged camera's
    // devicePath; it stays empty if GetDisplayName fails.
    std::wstring path;
    // FriendlyName from the moniker's property bag; it stays empty unless Read returns S_OK with a
    // BSTR.
    std::wstring name;
    // Kept so that a test can bind the filter later, after matching by path or name.
    ComPtr<IMoniker> moniker;
};

// Returns an empty list when the enumerator cannot be created or when CreateClassEnumerator
// returns anything but S_OK. An empty category yields S_FALSE and a null enumerator, so this check
// also covers the case of no cameras at all.
std::vector<Device> videoInputs() {
    std::vector<Device> devices;
    ComPtr<ICreateDevEnum> enumerator;
    if (FAILED(CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER, IID_ICreateDevEnum,
                                reinterpret_cast<void**>(enumerator.put()))))
        return devices;
    ComPtr<IEnumMoniker> monikers;
    if (enumerator->CreateClassEnumerator(CLSID_VideoInputDeviceCategory, monikers.put(), 0) != S_OK) return devices;
    ComPtr<IMoniker> moniker;
    // Fetches one moniker per call; the loop ends on the first result other than S_OK, which is
    // S_FALSE once the list is exhausted.
    while (monikers->Next(1, moniker.put(), nullptr) == S_OK) {
        Device device;
        LPOLESTR path = nullptr;
        if (SUCCEEDED(moniker->GetDisplayName(nullptr, nullptr, &path))) {
            device.path = path;
            CoTaskMemFree(path);
        }
        ComPtr<IPropertyBag> bag;
        if (SUCCEEDED(moniker->BindToStorage(nullptr, nullptr, IID_IPropertyBag, reinterpret_cast<void**>(bag.put())))) {
            win::UniqueVariant name;
            if (bag->Read(L"FriendlyName", &name.get(), nullptr) == S_OK && name.get().vt == VT_BSTR)
                device.name = name.get().bstrVal;
        }
        // The Device keeps its own reference to the moniker, so the device can still be bound
        // after the next call to Next replaces the local one.
        device.moniker = moniker;
        devices.push_back(std::move(device));
    }
    return devices;
}

// Returns null when the number is not plugged, when no enumerated moniker has the camera's device
// path, or when BindToObject leaves the filter empty.
ComPtr<IBaseFilter> bindCamera(unsigned number) {
    auto camera = vcam::dshow::pluggedCamera(number);
    if (!camera) return {};
    for (auto& device : videoInputs()) {
        if (device.path != camera->devicePath()) continue;
        ComPtr<IBaseFilter> filter;
        device.moniker->BindToObject(nullptr, nullptr, IID_IBaseFilter, reinterpret_cast<void**>(filter.put()));
        return filter;
    }
    return {};
}

// Returns the first pin that reports PINDIR_OUTPUT, or null when EnumPins gives no enumerator or
// no such pin exists.
ComPtr<IPin> outputPin(IBaseFilter* filter) {
    ComPtr<IEnumPins> pins;
    filter->EnumPins(pins.put());
    ComPtr<IPin> pin;
    while (pins && pins->Next(1, pin.put(), nullptr) == S_OK) {
        PIN_DIRECTION direction;
        if (SUCCEEDED(pin->QueryDirection(&direction)) && direction == PINDIR_OUTPUT) return pin;
    }
    return {};
}

// One capability as GetStreamCaps returns it. header() assumes the format block carries a bitmap
// header, which both VIDEOINFO and VIDEOINFO2 formats do.
struct Cap {
    win::UniqueMediaTypePtr type;
    VIDEO_STREAM_CONFIG_CAPS caps{};
    const BITMAPINFOHEADER& header() const { return *win::bitmapHeader(*type); }
};

// The size reported by GetNumberOfCapabilities goes unused because the caps buffer is always a
// VIDEO_STREAM_CONFIG_CAPS; the stream-caps test checks that the two sizes agree. The loop stops
// at the first index that does not return S_OK, so the list can be shorter than count.
std::vector<Cap> streamCaps(IAMStreamConfig* config) {
    std::vector<Cap> caps;
    int count = 0, size = 0;
    if (FAILED(config->GetNumberOfCapabilities(&count, &size))) return caps;
    for (int i = 0; i < count; ++i) {
        Cap cap;
        AM_MEDIA_TYPE* type = nullptr;
        if (config->GetStreamCaps(i, &type, reinterpret_cast<BYTE*>(&cap.caps)) != S_OK) break;
        // The Cap takes ownership of the returned media type, so the type is released along with
        // the vector entry.
        cap.type.reset(type);
        caps.push_back(std::move(cap));
    }
    return caps;
}

// Every test starts and ends with no camera plugged.
class VcamTest : public ::testing::Test {
protected:
    // Unplugs at the start too, so that cameras left over from a crashed or aborted run do not
    // show up in the counts.
    void SetUp() override { vcam::dshow::unplugAll(); }
    void TearDown() override { vcam::dshow::unplugAll(); }
    win::ComScope com_;
};

// --- Enumeration and the tool ----------------------------------------------------------------------
TEST_F(VcamTest, PluggedCamerasAreVideoInputsWithTheirIdsAndNames) {
    // Each spec is paired with a fragment its device path must contain and the friendly name the
    // property bag must report. The instance option supplies the path's ID fragment itself, in
    // upper case.
    struct Case {
        const char* spec;
        const wchar_t* id;
        const wchar_t* name;
    };
    const Case cases[] = {
        {"g2", L"vid_a547&pid_0001", L"Ostrel G2"},
        {"g2", L"vid_a547&pid_0001", L"Ostrel G2"},  // the identical twin
        {"g1", L"vid_0547&pid_abcd", L"Ostrel G1"},
        {"uvc", L"vid_046d&pid_0825", L"USB Camera"},
        {"g2-zoom:product=Scope", L"vid_a547&pid_0012", L"Scope"},
        {"g2:instance=USB#VID_A547&PID_0001&MI_00#upper", L"VID_A547&PID_0001", L"Ostrel G2"},
    };
    std::vector<unsigned> numbers;
    // Numbers follow plug order, so the first six are 1 through 6. The twin spec gets a number of
    // its own.
    for (const auto& c : cases) numbers.push_back(plugCamera(c.spec));
    EXPECT_EQ(numbers, (std::vector<unsigned>{1, 2, 3, 4, 5, 6}));

    const auto devices = videoInputs();
    // The enumerator must list exactly the plugged cameras, twin included.
    ASSERT_EQ(devices.size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        auto camera = vcam::dshow::pluggedCamera(numbers[i]);
        ASSERT_TRUE(camera);
        const std::wstring path = camera->devicePath();
        // rfind starting at position 0 can only find the text at the start of the path, so this
        // checks a prefix.
        EXPECT_EQ(path.rfind(L"@device:sw:{860BB310-5D01-11D0-BD3B-00A0C911CE86}\\", 0), 0u) << narrow(path);
        EXPECT_NE(path.find(cases[i].id), std::wstring::npos) << cases[i].spec << ": " << narrow(path);
        // Devices are matched by path rather than by position, because enumeration order is not
        // assumed.
        auto it = std::find_if(devices.begin(), devices.end(), [&](const Device& d) { return d.path == path; });
        ASSERT_NE(it, devices.end()) << cases[i].spec << " not listed: " << narrow(path);
        EXPECT_EQ(it->name, cases[i].name) << cases[i].spec;
        // Every moniker binds to a filter that knows its camera.
        ComPtr<IBaseFilter> filter;
        EXPECT_EQ(it->moniker->BindToObject(nullptr, nullptr, IID_IBaseFilter, reinterpret_cast<void**>(filter.put())), S_OK);
        ASSERT_TRUE(filter);
        ComPtr<IAMStreamConfig> config;
        // outputPin is called twice. The first call only asserts that a pin exists; the second
        // supplies the pin for the query.
        ASSERT_TRUE(outputPin(filter.get()));
        outputPin(filter.get())->QueryInterface(IID_IAMStreamConfig, reinterpret_cast<void**>(config.put()));
        ASSERT_TRUE(config);
        EXPECT_FALSE(streamCaps(config.get()).empty());
    }
    // Two cameras plugged from the same spec must still get different device paths, or the
    // enumerator could not tell them apart.
    EXPECT_NE(vcam::dshow::pluggedCamera(1)->devicePath(), vcam::dshow::pluggedCamera(2)->devicePath());

    EXPECT_TRUE(vcam::dshow::unplug(2));
    // A second unplug of the same number reports false, because the camera is already gone.
    EXPECT_FALSE(vcam::dshow::unplug(2));
    EXPECT_EQ(videoInputs().size(), std::size(cases) - 1);
    // Numbers 1 to 6 have been issued and five cameras are still plugged, so the freed number 2 is
    // not handed out again and the next camera gets 7.
    EXPECT_EQ(plugCamera("g2"), 7u) << "numbers are not reused while cameras are plugged";
    vcam::dshow::unplugAll();
    EXPECT_TRUE(videoInputs().empty());
    EXPECT_EQ(plugCamera("g1"), 1u) << "counting starts again once none is plugged";
}

TEST_F(VcamTest, BadSpecsAreRefusedBeforeAnythingIsPlugged) {
    // Each spec must throw, and the check after the loop shows that a refused spec leaves nothing
    // plugged, not even for a moment visible to the enumerator.
    for (const char* spec : {"nosuch", "g2:frobnicate=1", "g2:ivideoprocamp=2", "missing.cam", "g2:fps=0", ""}) {
        EXPECT_THROW(plugCamera(spec), std::invalid_argument) << spec;
    }
    EXPECT_TRUE(vcam::dshow::pluggedCameras().empty());
    EXPECT_TRUE(videoInputs().empty());
}

TEST_F(VcamTest, ModelFilesAreReadAtPlugTime) {
    ScratchDir dir(L"vcam-model");
    // A model file derived from g2 that overrides the product name, the pid, the format list and
    // the frame rate.
    writeFile(dir / L"scope.cam", "base = g2\nproduct = Scope 4K\npid = 0020\nformat = NV12:1280x720\nfps = 15\n");
    // The option after the file path adds a size to the model read from the file.
    const unsigned number = plugCamera(narrow(dir / L"scope.cam") + ":size=640x480");
    // Deleting the file before binding proves that the filter uses what was read at plug time.
    DeleteFileW((dir / L"scope.cam").c_str());  // the camera keeps what it read
    auto camera = vcam::dshow::pluggedCamera(number);
    ASSERT_TRUE(camera);
    EXPECT_EQ(camera->friendlyName, "Scope 4K");
    EXPECT_NE(camera->devicePath().find(L"vid_a547&pid_0020"), std::wstring::npos);
    auto filter = bindCamera(number);
    ASSERT_TRUE(filter);
    ComPtr<IAMStreamConfig> config;
    outputPin(filter.get())->QueryInterface(IID_IAMStreamConfig, reinterpret_cast<void**>(config.put()));
    auto caps = streamCaps(config.get());
    // The file's NV12 1280x720 format and the added 640x480 size give exactly two capabilities.
    ASSERT_EQ(caps.size(), 2u);
    EXPECT_EQ(caps[0].header().biCompression, code("NV12"));
    EXPECT_EQ(caps[1].header().biWidth, 640);
    // At 15 fps the minimum frame interval is 10,000,000 / 15 ≈ 666666 in 100 ns units.
    EXPECT_EQ(caps[0].caps.MinFrameInterval, 666666);
}

TEST_F(VcamTest, TheToolPlugsListsAndUnplugsAcrossProcesses) {
    const std::wstring tool = quoted(binaryDir() + L"\\ostrel-vcam-win.exe");
    // The tool runs as a child process. Its first output line is the new camera's number, which is
    // 1 here because the fixture left nothing plugged.
    ChildResult plugged = runChild(tool + L" plug g2-af:version=61");
    ASSERT_EQ(plugged.exitCode, 0u) << plugged.output;
    EXPECT_EQ(plugged.output.substr(0, plugged.output.find_first_of("\r\n")), "1") << plugged.output;
    // Still attached once the tool has ended.
    auto devices = videoInputs();
    ASSERT_EQ(devices.size(), 1u);
    EXPECT_EQ(devices[0].name, L"Ostrel G2 AF");
    EXPECT_NE(devices[0].path.find(L"vid_a547&pid_0011"), std::wstring::npos);

    ChildResult listed = runChild(tool + L" list");
    EXPECT_EQ(listed.exitCode, 0u);
    // Each line of the list output is tab-separated: number, spec, friendly name, then the device
    // path.
    EXPECT_NE(listed.output.find("1\tg2-af:version=61\tOstrel G2 AF\t@device:sw:"), std::string::npos) << listed.output;

    ChildResult bad = runChild(tool + L" plug g2:fps=0");
    // A refused spec makes the tool exit with code 2 and a message that names the bad option.
    EXPECT_EQ(bad.exitCode, 2u);
    EXPECT_NE(bad.output.find("fps"), std::string::npos) << bad.output;

    ChildResult unplugged = runChild(tool + L" unplug 1");
    EXPECT_EQ(unplugged.exitCode, 0u) << unplugged.output;
    EXPECT_TRUE(videoInputs().empty());
    // Unplugging a number that is no longer plugged makes the tool exit with code 1.
    EXPECT_EQ(runChild(tool + L" unplug 1").exitCode, 1u);
}

// --- Stream configuration --------------------------------------------------------------------------
TEST_F(VcamTest, StreamCapsListEveryFormatAndSizeOfTheModel) {
    auto filter = bindCamera(plugCamera("g2"));
    ASSERT_TRUE(filter);
    auto pin = outputPin(filter.get());
    ComPtr<IAMStreamConfig> config;
    pin->QueryInterface(IID_IAMStreamConfig, reinterpret_cast<void**>(config.put()));
    ASSERT_TRUE(config);
    int count = 0, size = 0;
    ASSERT_EQ(config->GetNumberOfCapabilities(&count, &size), S_OK);
    // Five formats times three sizes give 15 capabilities, ordered format-major. Index i uses
    // codes[i / 3] and sizes[i % 3], so caps[10] is NV12 at 1280x720.
    EXPECT_EQ(count, 15);
    EXPECT_EQ(size, int(sizeof(VIDEO_STREAM_CONFIG_CAPS)));
    auto caps = streamCaps(config.get());
    ASSERT_EQ(caps.size(), 15u);
    const char* codes[] = {"MJPG", "H264", "H265", "NV12", "YUY2"};
    const SIZE sizes[] = {{1920, 1080}, {1280, 720}, {640, 480}};
    for (std::size_t i = 0; i < caps.size(); ++i) {
        const Cap& cap = caps[i];
        SCOPED_TRACE("capability " + std::to_string(i));
        const char* text = codes[i / 3];
        // Only H264 and H265, at format indices 1 and 2, use FORMAT_VideoInfo2; the others use
        // FORMAT_VideoInfo.
        const bool frameBased = i / 3 == 1 || i / 3 == 2;
        EXPECT_EQ(cap.type->majortype, MEDIATYPE_Video);
        EXPECT_EQ(cap.type->formattype, frameBased ? FORMAT_VideoInfo2 : FORMAT_VideoInfo);
        // The cast gives code() the array reference it requires; every entry in codes is four
        // characters long.
        EXPECT_EQ(cap.type->subtype.Data1, code(*reinterpret_cast<const char(*)[5]>(text)));
        EXPECT_EQ(cap.header().biCompression, cap.type->subtype.Data1);
        EXPECT_EQ(cap.header().biWidth, sizes[i % 3].cx);
        EXPECT_EQ(cap.header().biHeight, sizes[i % 3].cy);
        EXPECT_GT(cap.header().biSizeImage, 0u);
        // 333333 units of 100 ns is one frame at 30 fps, which is also the minimum interval. The
        // maximum interval of 666666 is one frame at 15 fps.
        EXPECT_EQ(win::averageTimePerFrame(*cap.type), 333333);
        EXPECT_EQ(cap.caps.guid, cap.type->formattype);
        EXPECT_EQ(cap.caps.MaxOutputSize.cx, sizes[i % 3].cx);
        EXPECT_EQ(cap.caps.MinOutputSize.cy, sizes[i % 3].cy);
        EXPECT_EQ(cap.caps.MinFrameInterval, 333333);
        EXPECT_EQ(cap.caps.MaxFrameInterval, 666666);
        EXPECT_GT(cap.caps.MaxBitsPerSecond, cap.caps.MinBitsPerSecond);
    }
    // Index 15 is one past the last capability. With null out-pointers the call yields E_POINTER.
    EXPECT_EQ(config->GetStreamCaps(15, nullptr, nullptr), E_POINTER);

    // The pin category the capture graph builder asks for.
    ComPtr<IKsPropertySet> properties;
    pin->QueryInterface(IID_IKsPropertySet, reinterpret_cast<void**>(properties.put()));
    ASSERT_TRUE(properties);
    GUID category{};
    DWORD returned = 0;
    // Property returns from the pin category property set.
    EXPECT_EQ(properties->Get(AMPROPSETID_Pin, AMPROPERTY_PIN_CATEGORY, nullptr, 0, &category, sizeof category, &returned), S_OK);
    EXPECT_EQ(category, PIN_CATEGORY_CAPTURE);
    EXPECT_EQ(returned, sizeof(GUID));

    // SetFormat narrows what the pin offers; GetFormat reports it; a stream the camera lacks is refused.
    AM_MEDIA_TYPE* current = nullptr;
    // Before any SetFormat, the current format is an MJPG type, the format of the first
    // capabilities.
    ASSERT_EQ(config->GetFormat(&current), S_OK);
    win::UniqueMediaTypePtr first(current);
    EXPECT_EQ(win::bitmapHeader(*first)->biCompression, code("MJPG"));
    // caps[10] is NV12 at 1280x720.
    EXPECT_EQ(config->SetFormat(caps[10].type.get()), S_OK);
    ASSERT_EQ(config->GetFormat(&current), S_OK);
    win::UniqueMediaTypePtr chosen(current);
    EXPECT_TRUE(win::mediaTypesEqual(*chosen, *caps[10].type));
    ComPtr<IEnumMediaTypes> types;
    // After SetFormat, the pin offers only the chosen type, so the second Next returns S_FALSE.
    ASSERT_EQ(pin->EnumMediaTypes(types.put()), S_OK);
    AM_MEDIA_TYPE* offered = nullptr;
    ASSERT_EQ(types->Next(1, &offered, nullptr), S_OK);
    win::UniqueMediaTypePtr offeredOwner(offered);
    EXPECT_TRUE(win::mediaTypesEqual(*offered, *caps[10].type));
    EXPECT_EQ(types->Next(1, &offered, nullptr), S_FALSE);
    // A copy of a listed type with its width changed to 800, which is not one of the model's
    // sizes.
    win::MediaType odd(*caps[0].type);
    odd.bitmapHeader()->biWidth = 800;
    EXPECT_EQ(config->SetFormat(&odd.get()), VFW_E_INVALIDMEDIATYPE);
    // A null type is accepted. This test does not check which format is current afterwards.
    EXPECT_EQ(config->SetFormat(nullptr), S_OK);
}

// --- Streaming -------------------------------------------------------------------------------------
const CLSID CLSID_VcamTestSink = {0x3f1c2a90, 0x77d4, 0x4e2b, {0x9a, 0x51, 0x0c, 0x6e, 0x2d, 0x18, 0xb4, 0x07}};

// One received sample: a copy of its payload bytes, its time stamps, and whether it was a sync
// point.
struct Received {
    std::string bytes;
    REFERENCE_TIME start = 0, stop = 0;
    bool sync = false;
};

// A small video sink: keeps the first samples it receives, counts the rest.
class Sink : public win::BaseFilter {
public:
    class Pin : public win::BaseInputPin {
    public:
        explicit Pin(Sink& sink) : BaseInputPin(sink, L"In"), sink_(sink) {}
        // Accepts any video major type, so the builder can connect the sink to the camera's
        // compressed output without a decoder.
        HRESULT CheckMediaType(const AM_MEDIA_TYPE& type) override {
            return type.majortype == MEDIATYPE_Video ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
        }
        // When bringsAllocator is false, GetAllocator fails, and the upstream output pin must
        // supply the allocator itself.
        HRESULT STDMETHODCALLTYPE GetAllocator(IMemAllocator** allocator) override {
            if (!sink_.bringsAllocator) return VFW_E_NO_ALLOCATOR;
            return BaseInputPin::GetAllocator(allocator);
        }
        HRESULT STDMETHODCALLTYPE Receive(IMediaSample* sample) override {
            // A sample is kept only after the base Receive returns S_OK; any other result is
            // handed back to the sender unchanged.
            HRESULT hr = BaseInputPin::Receive(sample);
            if (hr != S_OK) return hr;
            sink_.keep(sample);
            return S_OK;
        }

    private:
        Sink& sink_;
    };

    explicit Sink(bool bringsAllocator) : BaseFilter(L"Sink", nullptr, CLSID_VcamTestSink), bringsAllocator(bringsAllocator), pin(*this) {}
    int GetPinCount() override { return 1; }
    // The sink has a single input pin, at index 0.
    win::BasePin* GetPin(int index) override { return index == 0 ? &pin : nullptr; }

    // Runs on the streaming thread. The payload copy is made before taking the lock, using
    // GetActualDataLength bytes. Every sample is counted but only the first kKept are stored, and
    // the event is set once the count reaches the number a waiter asked for.
    void keep(IMediaSample* sample) {
        Received r;
        BYTE* data = nullptr;
        sample->GetPointer(&data);
        r.bytes.assign(reinterpret_cast<const char*>(data), std::size_t(sample->GetActualDataLength()));
        sample->GetTime(&r.start, &r.stop);
        r.sync = sample->IsSyncPoint() == S_OK;
        std::lock_guard lock(lock_);
        if (samples_.size() < kKept) samples_.push_back(std::move(r));
        if (++count_ >= wanted_) enough_.set();
    }
    // True when `count` samples arrived within the time.
    bool waitFor(std::size_t count, std::chrono::milliseconds timeout) {
        {
            // wanted_ is set and the count is checked under the same lock that keep uses. The
            // event is reset only when the count is still short. A sample that arrives after the
            // lock is released therefore sets the event, and the wait cannot miss it.
            std::lock_guard lock(lock_);
            wanted_ = count;
            if (count_ >= count) return true;
            enough_.reset();
        }
        // The timeout is in milliseconds, truncated to a DWORD.
        return enough_.wait(DWORD(timeout.count()));
    }
    std::size_t count() {
        std::lock_guard lock(lock_);
        return count_;
    }
    std::vector<Received> samples() {
        std::lock_guard lock(lock_);
        // Returns a copy, so the caller can inspect the samples while streaming goes on.
        return samples_;
    }

    const bool bringsAllocator;
    Pin pin;

private:
    // Six samples are checked per stream, so eight stored samples leave a margin.
    static constexpr std::size_t kKept = 8;
    std::mutex lock_;  // guards samples_, count_ and wanted_ (the streaming thread adds, the test reads)
    std::vector<Received> samples_;
    std::size_t count_ = 0;
    // SIZE_MAX keeps keep from setting the event before any waitFor has named a count.
    std::size_t wanted_ = SIZE_MAX;
    // keep sets this event and waitFor resets it.
    win::Event enough_{true, false};
};

struct Graph {
    ComPtr<IGraphBuilder> graph;
    ComPtr<ICaptureGraphBuilder2> builder;
    ComPtr<IBaseFilter> camera;
    // Gives typed access to the sink's pin and counters; sinkFilter holds the COM reference to the
    // same object.
    Sink* sink = nullptr;
    ComPtr<IBaseFilter> sinkFilter;
    ComPtr<IMediaControl> control;
    ComPtr<IMediaEventEx> events;
    // Stops the graph before the members are released, so streaming has ended before the filters
    // go away.
    ~Graph() {
        if (control) control->Stop();
    }
};

// The camera's stream `fourcc` at width x height into a sink, by the capture category (the builder puts
// a Smart Tee in between) or straight to a sink that has no allocator.
std::unique_ptr<Graph> buildGraph(unsigned number, DWORD fourcc, LONG width, LONG height, bool captureCategory) {
    auto g = std::make_unique<Graph>();
    g->camera = bindCamera(number);
    if (!g->camera) return nullptr;
    ComPtr<IAMStreamConfig> config;
    outputPin(g->camera.get())->QueryInterface(IID_IAMStreamConfig, reinterpret_cast<void**>(config.put()));
    bool found = false;
    // Selects the capability whose format and size match, taking the result of SetFormat for the
    // last match. Returns null if nothing matches or SetFormat refuses.
    for (auto& cap : streamCaps(config.get()))
        if (cap.header().biCompression == fourcc && cap.header().biWidth == width && cap.header().biHeight == height)
            found = config->SetFormat(cap.type.get()) == S_OK;
    if (!found) return nullptr;
    CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder, reinterpret_cast<void**>(g->graph.put()));
    CoCreateInstance(CLSID_CaptureGraphBuilder2, nullptr, CLSCTX_INPROC_SERVER, IID_ICaptureGraphBuilder2,
                     reinterpret_cast<void**>(g->builder.put()));
    // Also returns null if either COM object could not be created or SetFiltergraph fails.
    if (!g->graph || !g->builder || FAILED(g->builder->SetFiltergraph(g->graph.get()))) return nullptr;
    g->sink = new Sink(!captureCategory);
    g->sinkFilter = win::createObject<IBaseFilter>(g->sink, IID_IBaseFilter);
    if (FAILED(g->graph->AddFilter(g->camera.get(), L"Source")) || FAILED(g->graph->AddFilter(g->sinkFilter.get(), L"Sink")))
        return nullptr;
    // The capture-category path asks the builder for the pin that reports PIN_CATEGORY_CAPTURE
    // with a video type; the other path names no category or type.
    HRESULT hr = captureCategory
                     ? g->builder->RenderStream(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, g->camera.get(), nullptr, g->sinkFilter.get())
                     : g->builder->RenderStream(nullptr, nullptr, g->camera.get(), nullptr, g->sinkFilter.get());
    // ADD_FAILURE records the HRESULT in hex in the test output before null is returned.
    if (FAILED(hr)) {
        ADD_FAILURE() << "RenderStream: " << std::hex << hr;
        return nullptr;
    }
    // The results of these queries are not checked; the tests call control and events directly.
    g->graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(g->control.put()));
    g->graph->QueryInterface(IID_IMediaEventEx, reinterpret_cast<void**>(g->events.put()));
    return g;
}

// Samples the centre of each of the eight bars at x = (2 * bar + 1) * width / 16, which at width
// 640 gives 40 for bar 0 and 600 for bar 7, on rows 2 and height / 4. Rows are read bottom-up, so
// at height 480 row 2 lies in buffer row 477. Each pixel is 3 bytes in blue, green, red order. The
// check passes when no channel is off by more than 24.
bool barsShow(const std::vector<BYTE>& picture, LONG width, LONG height, std::string& why) {
    const std::size_t stride = win::CDecoder::Stride(width);
    for (int bar = 0; bar < 8; ++bar) {
        const int x = (2 * bar + 1) * width / 16;
        for (const int y : {2, int(height) / 4}) {
            const BYTE* pixel = picture.data() + std::size_t(height - 1 - y) * stride + std::size_t(x) * 3;
            const vcam::Rgb expected = vcam::kBarColours[bar];
            const int error = std::max({std::abs(pixel[2] - expected.r), std::abs(pixel[1] - expected.g),
                                        std::abs(pixel[0] - expected.b)});
            if (error > 24) {
                why = "bar " + std::to_string(bar) + " at row " + std::to_string(y) + " is off by " + std::to_string(error);
                return false;
            }
        }
    }
    return true;
}

struct StreamCase {
    const char* code;
    LONG width, height;
    bool captureCategory;
};

TEST_F(VcamTest, GraphsReceivePayloadsThatShowTheTestPicture) {
    // All five formats are tested at 640x480, plus MJPG at 1280x720. YUY2 and the large MJPG
    // connect directly; the rest go through the capture category.
    const StreamCase cases[] = {
        {"MJPG", 640, 480, true},  {"H264", 640, 480, true},  {"H265", 640, 480, true},
        {"NV12", 640, 480, true},  {"YUY2", 640, 480, false}, {"MJPG", 1280, 720, false},
    };
    const unsigned number = plugCamera("g2");
    for (const auto& c : cases) {
        // The same cast as in the capability test; each case code has four characters.
        const DWORD fourcc = code(*reinterpret_cast<const char(*)[5]>(c.code));
        SCOPED_TRACE(std::string(c.code) + " " + std::to_string(c.width) + "x" + std::to_string(c.height) +
                     (c.captureCategory ? " through the capture category" : " connected directly"));
        auto g = buildGraph(number, fourcc, c.width, c.height, c.captureCategory);
        ASSERT_TRUE(g);
        AM_MEDIA_TYPE connected{};
        ASSERT_EQ(g->sink->pin.ConnectionMediaType(&connected), S_OK);
        // No decoder sits in either path, so the sink's connected type carries the camera's own
        // fourcc.
        EXPECT_EQ(win::bitmapHeader(connected)->biCompression, fourcc);
        win::freeMediaType(connected);

        ASSERT_TRUE(SUCCEEDED(g->control->Run()));
        // Six samples must arrive within 20 seconds; on failure the message shows how many came.
        ASSERT_TRUE(g->sink->waitFor(6, std::chrono::seconds(20))) << "got " << g->sink->count() << " samples";
        g->control->Stop();
        auto samples = g->sink->samples();
        ASSERT_GE(samples.size(), 6u);
        // Start times must rise, and each sample must span 333333, one frame at 30 fps.
        for (std::size_t i = 1; i < samples.size(); ++i) {
            EXPECT_GT(samples[i].start, samples[i - 1].start) << "sample " << i;
            EXPECT_EQ(samples[i].stop - samples[i].start, 333333) << "sample " << i;
        }
        EXPECT_TRUE(samples[0].sync);
        if (fourcc == code("YUY2")) {
            // No decoder takes YUY2: the payload is the pattern's own bytes.
            const auto expected = vcam::renderYuy2(0, c.width, c.height);
            ASSERT_EQ(samples[0].bytes.size(), expected.size());
            EXPECT_EQ(std::memcmp(samples[0].bytes.data(), expected.data(), expected.size()), 0);
            continue;
        }
        win::CDecoder decoder(fourcc, c.width, c.height);
        std::vector<BYTE> picture(win::CDecoder::Stride(c.width) * std::size_t(c.height));
        int decoded = 0;
        for (const auto& sample : samples) {
            HRESULT hr = decoder.Decode(reinterpret_cast<const BYTE*>(sample.bytes.data()), LONG(sample.bytes.size()), picture.data());
            ASSERT_TRUE(SUCCEEDED(hr));
            // A success code other than S_OK means this sample gave no picture, so only decoded
            // pictures are checked for the bars.
            if (hr != S_OK) continue;
            ++decoded;
            std::string why;
            EXPECT_TRUE(barsShow(picture, c.width, c.height, why)) << why;
        }
        EXPECT_GT(decoded, 0);
    }
}

// --- Controls --------------------------------------------------------------------------------------
template <typename Interface>
ComPtr<Interface> as(IUnknown* object, REFIID iid) {
    ComPtr<Interface> out;
    object->QueryInterface(iid, reinterpret_cast<void**>(out.put()));
    return out;
}

TEST_F(VcamTest, RollAndZoomCarryTheRegisterTunnel) {
    auto filter = bindCamera(plugCamera("g2"));
    ASSERT_TRUE(filter);
    // The tunnel works through two controls. Roll with flags 0 selects a register to read through
    // Zoom's Get. Roll with the manual flag selects a register, and Zoom's Set with the manual
    // flag then writes it.
    auto camera = as<IAMCameraControl>(filter.get(), IID_IAMCameraControl);
    ASSERT_TRUE(camera);
    // The video-processing interface is reached from the camera control, as the routing does.
    auto procAmp = as<IAMVideoProcAmp>(camera.get(), IID_IAMVideoProcAmp);
    ASSERT_TRUE(procAmp);
    long value = 0, flags = 0;

    // Register 20, the firmware version: constant, so a write fails as the driver reports a stalled
    // request, and leaves it.
    EXPECT_EQ(camera->Set(CameraControl_Roll, 20, 0), S_OK);
    EXPECT_EQ(camera->Get(CameraControl_Zoom, &value, &flags), S_OK);
    // Register 20 reads 50 both before and after the refused write.
    EXPECT_EQ(value, 50);
    EXPECT_EQ(camera->Set(CameraControl_Roll, 20, CameraControl_Flags_Manual), S_OK);
    EXPECT_EQ(camera->Set(CameraControl_Zoom, 99, CameraControl_Flags_Manual), HRESULT_FROM_WIN32(ERROR_GEN_FAILURE));
    EXPECT_EQ(camera->Set(CameraControl_Roll, 20, 0), S_OK);
    EXPECT_EQ(camera->Get(CameraControl_Zoom, &value, &flags), S_OK);
    EXPECT_EQ(value, 50);

    // Register 4: written and read back; its range through hue, digital multiplier and component.
    EXPECT_EQ(camera->Set(CameraControl_Roll, 4, CameraControl_Flags_Manual), S_OK);
    EXPECT_EQ(camera->Set(CameraControl_Zoom, 77, CameraControl_Flags_Manual), S_OK);
    EXPECT_EQ(camera->Set(CameraControl_Roll, 4, 0), S_OK);
    EXPECT_EQ(camera->Get(CameraControl_Zoom, &value, &flags), S_OK);
    EXPECT_EQ(value, 77);
    struct {
        long property;
        long expected;
    } const rangeReads[] = {{VideoProcAmp_Hue, 0}, {10, 255}, {12, 128}, {11, 128}};
    for (const auto& read : rangeReads) {
        EXPECT_EQ(procAmp->Get(read.property, &value, &flags), S_OK) << read.property;
        EXPECT_EQ(value, read.expected) << read.property;
    }
    // Unknown registers read 0 and ignore writes.
    EXPECT_EQ(camera->Set(CameraControl_Roll, 999, 0), S_OK);
    EXPECT_EQ(camera->Set(CameraControl_Zoom, 5, 0), S_OK);
    EXPECT_EQ(camera->Get(CameraControl_Zoom, &value, &flags), S_OK);
    EXPECT_EQ(value, 0);
}

TEST_F(VcamTest, StandardControlsAndWhatTheModelLacks) {
    // wbstall takes the white-balance component away from this g2 camera; the uvc model has no
    // register tunnel at all.
    auto g2 = bindCamera(plugCamera("g2:wbstall"));
    auto uvc = bindCamera(plugCamera("uvc"));
    ASSERT_TRUE(g2 && uvc);
    auto g2Camera = as<IAMCameraControl>(g2.get(), IID_IAMCameraControl);
    auto g2ProcAmp = as<IAMVideoProcAmp>(g2.get(), IID_IAMVideoProcAmp);
    auto uvcCamera = as<IAMCameraControl>(uvc.get(), IID_IAMCameraControl);
    auto uvcProcAmp = as<IAMVideoProcAmp>(uvc.get(), IID_IAMVideoProcAmp);
    long min = 0, max = 0, step = 0, def = 0, caps = 0, value = 0, flags = 0;

    // The minimum, maximum and default that GetRange must report for each property; step and caps
    // are not checked.
    struct RangeCase {
        IAMVideoProcAmp* procAmp;
        long property;
        long min, max, def;
    } const ranges[] = {
        {g2ProcAmp.get(), VideoProcAmp_Brightness, 1, 1000, 33},
        {g2ProcAmp.get(), VideoProcAmp_Contrast, 0, 4095, 1024},
        {g2ProcAmp.get(), VideoProcAmp_Sharpness, 0, 4095, 1024},
        {g2ProcAmp.get(), VideoProcAmp_BacklightCompensation, 0, 1023, 512},
        {g2ProcAmp.get(), VideoProcAmp_Saturation, 0, 100, 0},
        {g2ProcAmp.get(), VideoProcAmp_Gain, 1, 64, 1},
        {uvcProcAmp.get(), VideoProcAmp_Brightness, 1, 1000, 33},
    };
    for (const auto& r : ranges) {
        EXPECT_EQ(r.procAmp->GetRange(r.property, &min, &max, &step, &def, &caps), S_OK) << r.property;
        EXPECT_EQ(std::vector<long>({min, max, def}), std::vector<long>({r.min, r.max, r.def})) << r.property;
    }
    EXPECT_EQ(g2Camera->GetRange(CameraControl_Focus, &min, &max, &step, &def, &caps), S_OK);
    EXPECT_EQ(max, 4095);
    // Brightness is written and read back through IAMVideoProcAmp, within the 1 to 1000 range
    // checked above.
    EXPECT_EQ(g2ProcAmp->Set(VideoProcAmp_Brightness, 120, 0), S_OK);
    EXPECT_EQ(g2ProcAmp->Get(VideoProcAmp_Brightness, &value, &flags), S_OK);
    EXPECT_EQ(value, 120);

    // Controls the camera lacks fail as the driver refuses them.
    EXPECT_EQ(g2ProcAmp->Get(12, &value, &flags), kUnsupported) << "wbstall: no white-balance component";
    // Under wbstall, property 11 still reads, while property 12 is refused.
    EXPECT_EQ(g2ProcAmp->Get(11, &value, &flags), S_OK);
    EXPECT_EQ(g2Camera->Get(CameraControl_Pan, &value, &flags), kUnsupported);
    EXPECT_EQ(g2ProcAmp->Get(VideoProcAmp_ColorEnable, &value, &flags), kUnsupported);
    // Neither half of the tunnel exists on uvc, so both Roll and Zoom are refused.
    EXPECT_EQ(uvcCamera->Set(CameraControl_Roll, 20, 0), kUnsupported);
    EXPECT_EQ(uvcCamera->Get(CameraControl_Zoom, &value, &flags), kUnsupported);
    EXPECT_EQ(uvcProcAmp->Get(10, &value, &flags), kUnsupported);
    // A null value pointer yields E_POINTER.
    EXPECT_EQ(g2Camera->Get(CameraControl_Zoom, nullptr, &flags), E_POINTER);
}

TEST_F(VcamTest, TheGainInterfaceIsThereUnlessTheModelSaysNo) {
    auto with = bindCamera(plugCamera("g2"));
    auto without = bindCamera(plugCamera("g2:ivideoprocamp=0"));
    ASSERT_TRUE(with && without);
    // With ivideoprocamp=0 the filter does not offer IVideoProcAmp at all.
    EXPECT_FALSE(as<IVideoProcAmp>(without.get(), IID_IVideoProcAmp));
    auto gain = as<IVideoProcAmp>(with.get(), IID_IVideoProcAmp);
    ASSERT_TRUE(gain);
    long min = 0, max = 0, step = 0, def = 0, caps = 0, value = 0, flags = 0;
    EXPECT_EQ(gain->getRange_Gain(&min, &max, &step, &def, &caps), S_OK);
    // The same range as the IAMVideoProcAmp gain in the standard controls test.
    EXPECT_EQ(std::vector<long>({min, max, def}), std::vector<long>({1, 64, 1}));
    // The flags value 2 is the manual flag, as for VideoProcAmp_Flags_Manual.
    EXPECT_EQ(gain->put_Gain(5, 2), S_OK);
    EXPECT_EQ(gain->get_Gain(&value, &flags), S_OK);
    EXPECT_EQ(value, 5);
    // The same control as IAMVideoProcAmp's gain, which the camera without the interface still has.
    auto procAmp = as<IAMVideoProcAmp>(gain.get(), IID_IAMVideoProcAmp);
    EXPECT_EQ(procAmp->Get(VideoProcAmp_Gain, &value, &flags), S_OK);
    EXPECT_EQ(value, 5);
    auto otherProcAmp = as<IAMVideoProcAmp>(without.get(), IID_IAMVideoProcAmp);
    // The camera without IVideoProcAmp still writes and reads gain through IAMVideoProcAmp.
    EXPECT_EQ(otherProcAmp->Set(VideoProcAmp_Gain, 7, 2), S_OK);
    EXPECT_EQ(otherProcAmp->Get(VideoProcAmp_Gain, &value, &flags), S_OK);
    EXPECT_EQ(value, 7);
    EXPECT_EQ(gain->get_Brightness(&value, &flags), S_OK);
    // Brightness has not been written on this camera, so it reads its default of 33.
    EXPECT_EQ(value, 33);
}

// --- Trace -----------------------------------------------------------------------------------------
class TraceFile {
public:
    // The variable is set for the whole process, and tests create the TraceFile before plugging
    // their cameras. The destructor clears the variable, so later tests do not trace.
    explicit TraceFile(ScratchDir& dir) : path_(dir / L"trace.txt") { SetEnvironmentVariableW(L"OSTREL_VCAM_TRACE", path_.c_str()); }
    ~TraceFile() { SetEnvironmentVariableW(L"OSTREL_VCAM_TRACE", nullptr); }
    // The lines without their time stamps; every line must start with one.
    std::vector<std::string> requests() const {
        std::vector<std::string> out;
        // A stamp is whole seconds, a dot, three digits and a space. A line without a stamp fails
        // the expectation but is still returned whole.
        static const std::regex stamped(R"(^\d+\.\d{3} (.*)$)");
        for (const auto& line : splitLines(readFile(path_), "\n")) {
            // Blank lines are skipped, such as the empty piece a trailing newline leaves.
            if (line.empty()) continue;
            std::smatch match;
            EXPECT_TRUE(std::regex_match(line, match, stamped)) << line;
            out.push_back(match.size() > 1 ? match[1].str() : line);
        }
        return out;
    }

private:
    std::wstring path_;
};

TEST_F(VcamTest, TheTraceShowsEveryRequestThatReachedTheCamera) {
    ScratchDir dir(L"vcam-trace");
    TraceFile trace(dir);
    auto first = bindCamera(plugCamera("g2:wbstall"));
    auto second = bindCamera(plugCamera("g2"));
    ASSERT_TRUE(first && second);
    auto camera = as<IAMCameraControl>(first.get(), IID_IAMCameraControl);
    auto procAmp = as<IAMVideoProcAmp>(first.get(), IID_IAMVideoProcAmp);
    auto secondCamera = as<IAMCameraControl>(second.get(), IID_IAMCameraControl);
    long value = 0, flags = 0, min, max, step, def, caps;
    // A register range as the routing reads it, with the fallback the stalling component needs.
    camera->Set(CameraControl_Roll, 16, 0);
    procAmp->Get(VideoProcAmp_Hue, &value, &flags);
    procAmp->Get(10, &value, &flags);
    procAmp->Get(12, &value, &flags);
    procAmp->Get(11, &value, &flags);
    // A single GetRange call shows up as four requests: GET_MIN, GET_MAX, GET_RES and GET_DEF.
    procAmp->GetRange(VideoProcAmp_Gain, &min, &max, &step, &def, &caps);
    // Requests from the second camera carry the prefix [2]; a negative roll value is passed
    // through unchanged.
    secondCamera->Set(CameraControl_Roll, -3, 2);
    secondCamera->Get(CameraControl_Zoom, &value, &flags);
    EXPECT_EQ(trace.requests(), (std::vector<std::string>{
                                    "SET_CUR camera roll_absolute 16",
                                    "GET_CUR processing hue 0",
                                    "GET_CUR processing digital_multiplier 2",
                                    "GET_CUR processing white_balance_component 0 STALL",
                                    "GET_CUR processing digital_multiplier_limit 1",
                                    "GET_MIN processing gain 1",
                                    "GET_MAX processing gain 64",
                                    "GET_RES processing gain 1",
                                    "GET_DEF processing gain 1",
                                    "[2] SET_CUR camera roll_absolute -3",
                                    "[2] GET_CUR camera zoom_absolute 0",
                                }));
}

// --- Unplugging ------------------------------------------------------------------------------------
TEST_F(VcamTest, UnplugWhileStreamingReportsTheCameraLost) {
    ScratchDir dir(L"vcam-unplug");
    TraceFile trace(dir);
    // Tracing is active before the camera is plugged, so the streaming requests made when the
    // graph runs are recorded.
    const unsigned number = plugCamera("g1");
    auto g = buildGraph(number, code("MJPG"), 640, 480, true);
    ASSERT_TRUE(g);
    ASSERT_TRUE(SUCCEEDED(g->control->Run()));
    // The graph must be delivering samples before the camera is unplugged.
    ASSERT_TRUE(g->sink->waitFor(3, std::chrono::seconds(20)));
    ASSERT_TRUE(vcam::dshow::unplug(number));

    int lost = 0;
    bool sameFilter = false;
    LONG_PTR removal = -1;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Polls for events with a 100 ms timeout each time, for up to ten seconds, and stops as soon
    // as the loss is seen.
    while (std::chrono::steady_clock::now() < deadline && lost == 0) {
        long event = 0;
        LONG_PTR p1 = 0, p2 = 0;
        if (g->events->GetEvent(&event, &p1, &p2, 100) != S_OK) continue;
        if (event == EC_DEVICE_LOST) {
            ++lost;
            removal = p2;
            ComPtr<IBaseFilter> reported;
            // The first parameter is the lost device's IUnknown. Querying it for IBaseFilter
            // allows a pointer comparison with the filter the graph bound.
            reinterpret_cast<IUnknown*>(p1)->QueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(reported.put()));
            sameFilter = reported.get() == g->camera.get();
        }
        // Every event that is fetched has its parameters freed, lost or not.
        g->events->FreeEventParams(event, p1, p2);
    }
    EXPECT_EQ(lost, 1);
    EXPECT_TRUE(sameFilter);
    // A second parameter of 0 reports a removal rather than the device becoming available again.
    EXPECT_EQ(removal, 0);
    const std::size_t after = g->sink->count();
    Sleep(300);
    // The count must not grow during 300 ms after the loss, which shows that streaming stopped.
    EXPECT_EQ(g->sink->count(), after) << "samples after the camera was lost";
    EXPECT_TRUE(videoInputs().empty());
    // A second report never comes, and controls of the lost camera fail as a driver's do.
    long event = 0;
    LONG_PTR p1 = 0, p2 = 0;
    // A zero timeout drains only the events already queued.
    while (g->events->GetEvent(&event, &p1, &p2, 0) == S_OK) {
        EXPECT_NE(event, EC_DEVICE_LOST);
        g->events->FreeEventParams(event, p1, p2);
    }
    auto camera = as<IAMCameraControl>(g->camera.get(), IID_IAMCameraControl);
    // The filter object is still alive, but its camera is gone.
    EXPECT_EQ(camera->Set(CameraControl_Roll, 2, 0), kGone);
    EXPECT_EQ(g->control->Stop(), S_OK);
    // Streaming started with the probe and commit a driver sends.
    auto requests = trace.requests();
    ASSERT_GE(requests.size(), 3u);
    // The probe comes first and the commit third; the request between them is not checked.
    EXPECT_EQ(requests[0], "SET_CUR streaming probe format 1 frame 3");
    EXPECT_EQ(requests[2], "SET_CUR streaming commit format 1 frame 3");
}

}  // namespace
}  // namespace ostrel::test
