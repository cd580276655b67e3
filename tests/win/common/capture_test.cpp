// The capture state against a capture filter that answers as the family's cameras do (fake_camera.h),
// in real DirectShow graphs under Wine: the lists and their log lines, the format applied, graphs in
// each accepted code with decoded pictures, both frame paths, the control routing as the camera sees
// it, the auto-exposure region, and a camera pulled out while running.
#include "common/capture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "common/discovery.h"
#include "common/lost_camera.h"
#include "common/fake_camera.h"
#include "common/render.h"
#include "common/trace_tail.h"
#include "common/video_inputs.h"
#include "support/test_support.h"
#include "test_pattern.h"

namespace ostrel::win {
namespace {

using namespace ostrel::test;
using namespace std::chrono_literals;

// Tests CaptureState against fake capture filters described by lists of FakeFormat. Each test
// builds a fake camera, either directly with makeFakeCamera or through a registered class that
// listCameras finds. It then lets CaptureState enumerate the formats, apply one and build and run
// a DirectShow graph. Frames are read back through the frames() ring on the TWAIN host, or through
// the sample queue and DecodeToSample on the filter host. Pictures are judged by sampling the
// colour bars. The Routing fixture clears the fake's call log after building, so each test
// compares only the camera calls its own controls caused, along with the gaps between them.
constexpr DWORD kMjpgCode = MAKEFOURCC('M', 'J', 'P', 'G');
constexpr DWORD kH264Code = MAKEFOURCC('H', '2', '6', '4');
constexpr DWORD kH265Code = MAKEFOURCC('H', '2', '6', '5');
constexpr DWORD kNv12Code = MAKEFOURCC('N', 'V', '1', '2');
constexpr DWORD kYuy2Code = MAKEFOURCC('Y', 'U', 'Y', '2');

// Device paths handed to setCameraFilter when a filter is given to CaptureState directly rather
// than found in the camera list.
const std::wstring kG1Path = videoInputPath(L"usb#vid_0547&pid_abcd&mi_00#8&21&0&0000");
const std::wstring kG2Path = videoInputPath(L"usb#vid_a547&pid_0001&mi_00#8&22&0&0000");

// Polls the condition every 10 ms until it holds or the timeout, 60 s by default, has passed, and
// returns whether it held; callers assert on the result.
template <typename Condition>
bool waitFor(Condition&& condition, std::chrono::milliseconds timeout = 60s) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) return false;
        Sleep(10);
    }
    return true;
}

// Reads the code's four bytes in memory order; on little-endian Windows
// MAKEFOURCC('M','J','P','G') prints as "MJPG".
std::string text(std::uint32_t code) { return std::string(reinterpret_cast<const char*>(&code), 4); }

// A bottom-up 24-bit picture: picture row y counts from the top.
vcam::Rgb pixelAt(const BYTE* picture, LONG width, LONG height, int x, int y) {
    // Rows are stored bottom-up, so picture row y is buffer row height-1-y; for a 480-row picture,
    // y=2 is buffer row 477. Pixels are stored blue, green, red, hence the reversed indices.
    const BYTE* p = picture + (height - 1 - y) * CDecoder::Stride(width) + 3 * x;
    return {p[2], p[1], p[0]};
}

// The colour bars sit on top: the first picture rows, i.e. the last rows of the buffer.
void expectBarsOnTop(const BYTE* picture, LONG width, LONG height, const std::string& what) {
    for (int bar = 0; bar < 8; ++bar) {
        // The middle of each of the eight bars: for width 640 this gives x = 40, 120, 200 and so
        // on up to 600.
        const int x = (2 * bar + 1) * width / 16;
        // One row near the top, and one a quarter of the way down (row 120 of 480).
        for (const int y : {2, int(height / 4)}) {
            const vcam::Rgb got = pixelAt(picture, width, height, x, y), want = vcam::kBarColours[bar];
            // The largest channel difference must stay within 40, which leaves room for the loss
            // of compressed clips.
            const int error = std::max({std::abs(got.r - want.r), std::abs(got.g - want.g), std::abs(got.b - want.b)});
            EXPECT_LE(error, 40) << what << ": bar " << bar << " at (" << x << "," << y << ") is " << int(got.r) << ","
                                 << int(got.g) << "," << int(got.b);
        }
    }
}

FakeFormat format(DWORD code, LONG width, LONG height, const char* clip = nullptr, bool videoInfo2 = false) {
    // Without a clip name the format carries no sample data.
    return {code, width, height, videoInfo2, clip ? readClip(clip) : std::vector<std::string>{}};
}

// Unbuffered, so a test that hangs still shows how far it got.
const int kUnbuffered = (std::setvbuf(stdout, nullptr, _IONBF, 0), 0);

struct Capture : ::testing::Test {
    // Holds COM for the lifetime of each test in this fixture and in the fixtures derived from it.
    ComScope com;
};

TEST_F(Capture, FirstGenerationListsMjpgSizesAndLogsThem) {
    const auto camera = makeFakeCamera(
        {{format(kMjpgCode, 1920, 1080), format(kYuy2Code, 1920, 1080), format(kMjpgCode, 1280, 720)}});
    const TraceTail trace;
    // EnumSize keeps only MJPG sizes, so the YUY2 1920×1080 entry is left out, and it fills no
    // codec list.
    const FormatLists lists = CaptureState::EnumSize(camera.get());
    EXPECT_EQ(lists.sizes, (std::vector<FrameSize>{{1920, 1080}, {1280, 720}}));
    EXPECT_TRUE(lists.codecs.empty());
    EXPECT_EQ(trace.messages(), (std::vector<std::string>{"EnumSize: 1920 x 1080, MJPG", "EnumSize: 1280 x 720, MJPG"}));
}

TEST_F(Capture, SecondGenerationListsEveryCodeAndAppliesTheChosenOne) {
    FakeCamera* fake = nullptr;
    const auto camera = makeFakeCamera({{format(kMjpgCode, 1920, 1080), format(kMjpgCode, 1280, 720),
                                         format(kH264Code, 1920, 1080, nullptr, true), format(kH264Code, 1280, 720)}},
                                       &fake);
    const TraceTail trace;
    const FormatLists lists = CaptureState::EnumFormats(camera.get());
    EXPECT_EQ(lists.sizes, (std::vector<FrameSize>{{1920, 1080}, {1280, 720}}));
    // Codes are listed in first-seen order without repeats: two MJPG and two H264 entries give two
    // codes.
    EXPECT_EQ(lists.codecs, (std::vector<std::uint32_t>{kMjpgCode, kH264Code}));
    EXPECT_TRUE(trace.messages().empty()) << "no log lines for the full enumeration";

    // Configs are 0 MJPG 1920, 1 MJPG 1280, 2 H264 1920 and 3 H264 1280. Size 0 with codec 1
    // selects config 2; size 1 with codec -1 selects config 1, the MJPG one; size 2 is past the
    // two sizes, so it fails and sends no SetFormat.
    EXPECT_TRUE(CaptureState::ApplyFormat(camera.get(), 0, 1, lists));
    EXPECT_TRUE(CaptureState::ApplyFormat(camera.get(), 1, -1, lists));
    EXPECT_FALSE(CaptureState::ApplyFormat(camera.get(), 2, 0, lists));
    std::vector<std::string> applied;
    for (const auto& call : fake->calls()) applied.push_back(call.what);
    EXPECT_EQ(applied, (std::vector<std::string>{"SetFormat config 2", "SetFormat config 1"}));
}

// A camera opened from its moniker as the TWAIN side does, with a stored size index beyond its list.
TEST_F(Capture, TwainGraphClampsTheSizeAndDropsFramesNobodyTakes) {
    FakeCameraClass cameraClass({{format(kMjpgCode, 1280, 960), format(kMjpgCode, 800, 600),
                                  format(kMjpgCode, 640, 480, "mjpg-640x480")}});
    VideoInputs inputs;
    // Registers a video input backed by the fake class and returns its device path; listCameras
    // must then list it.
    const std::wstring path = inputs.add(L"usb#vid_0547&pid_abcd&mi_00#8&21&0&0000", L"Ostrel G1", &CLSID_FakeCamera);
    std::vector<CameraEntry> list;
    listCameras(list);
    const auto entry = std::find_if(list.begin(), list.end(), [&](const CameraEntry& e) { return e.devicePath == path; });
    ASSERT_NE(entry, list.end());

    CaptureState state(CaptureState::Host::twain);
    // The stored size index 7 is past the three sizes this camera offers.
    state.setCamera(*entry, 7, -1);
    ASSERT_TRUE(state.BuildGraph());
    FakeCamera* fake = cameraClass.last();
    ASSERT_NE(fake, nullptr);
    EXPECT_EQ(state.sizeIndex(), 2) << "7 clamped to the last of three sizes";
    EXPECT_EQ(state.width(), 640);
    EXPECT_EQ(state.height(), 480);
    EXPECT_EQ(fake->calls().front().what, "SetFormat config 2");
    std::int32_t value = 0;
    // Controls 147 and 145 answer with the size index and the width seen above.
    EXPECT_EQ(state.ControlGet(147, &value), S_OK);
    EXPECT_EQ(value, 2);
    EXPECT_EQ(state.ControlGet(145, &value), S_OK);
    EXPECT_EQ(value, 640);
    EXPECT_EQ(state.ControlGet(0x01000000, &value), E_NOTIMPL) << "a first-generation camera has no codec list";

    // Nobody takes frames: three are decoded, every later one is dropped.
    ASSERT_TRUE(waitFor([&] { return fake->delivered() >= 12; }));
    EXPECT_EQ(state.frames().readyCount(), 3u);
    EXPECT_EQ(state.frames().freeCount(), 0u);
    EXPECT_EQ(state.frameCount().frameCountSnapshot().counter1, 3u);

    // The window takes the oldest: the test picture, bottom-up.
    const BYTE* picture = state.frames().advanceCurrent();
    ASSERT_NE(picture, nullptr);
    expectBarsOnTop(picture, 640, 480, "MJPG frame of the TWAIN path");

    // Closing the camera also resets the size index to -1 and the frame counter to zero.
    state.CloseCamera();
    EXPECT_FALSE(state.graphRuns());
    EXPECT_EQ(state.sizeIndex(), -1);
    EXPECT_EQ(state.frameCount().frameCountSnapshot().counter1, 0u);
}

// Opens the camera registered as `instance` from the TWAIN list, as the acquisition window does.
std::vector<CameraEntry>::const_iterator findEntry(const std::vector<CameraEntry>& list, const std::wstring& path) {
    // Only searches; the result is list.end() when no entry has that device path.
    return std::find_if(list.begin(), list.end(), [&](const CameraEntry& e) { return e.devicePath == path; });
}

// A message-only window and the count of one message posted to it.
struct MessageWindow {
    MessageWindow() : handle(CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr)) {}
    ~MessageWindow() { DestroyWindow(handle); }
    // Removes every queued copy of the message and returns how many there were, so the next call
    // counts only those posted after this one.
    int count(UINT message) {
        int n = 0;
        MSG msg;
        while (PeekMessageW(&msg, handle, message, message, PM_REMOVE)) ++n;
        return n;
    }
    HWND handle;
};

// The codec index is answered and changed by the host: the same index does nothing, another one
// rebuilds the graph in that code.
TEST_F(Capture, TwainCodecChangeRebuildsTheGraph) {
    FakeCameraClass cameraClass({{format(kMjpgCode, 640, 480, "mjpg-640x480"), format(kH264Code, 640, 480, "h264-640x480")}});
    VideoInputs inputs;
    const std::wstring path = inputs.add(L"usb#vid_a547&pid_0001&mi_00#8&24&0&0000", L"Ostrel G2", &CLSID_FakeCamera);
    std::vector<CameraEntry> list;
    listCameras(list);
    const auto entry = findEntry(list, path);
    ASSERT_NE(entry, list.end());

    MessageWindow preview;
    CaptureState state(CaptureState::Host::twain);
    // The second window is the preview window, which receives kFrameReadyMessage for each decoded
    // frame.
    state.setWindows(nullptr, preview.handle);
    state.setCamera(*entry, 0, 0);
    ASSERT_TRUE(state.BuildGraph());
    std::int32_t value = 0, min = 0, max = 0, def = 0;
    EXPECT_EQ(state.ControlRange(0x01000000, &min, &max, &def), S_OK);
    // Two codes give the codec index a range up to 1.
    EXPECT_EQ(max, 1);
    EXPECT_EQ(state.ControlGet(0x02000001, &value), S_OK);
    EXPECT_EQ(DWORD(value), kH264Code);

    IGraphBuilder* before = state.graph();
    // Putting the codec index already in use returns S_FALSE and keeps the running graph.
    EXPECT_EQ(state.ControlPut(0x01000000, 0), S_FALSE);
    EXPECT_EQ(state.graph(), before) << "the graph was not rebuilt";
    // Index 2 is past the two codes.
    EXPECT_EQ(state.ControlPut(0x01000000, 2), E_INVALIDARG);

    // Clears what the MJPG graph posted, so the count at 565 sees only the new graph's messages.
    preview.count(kFrameReadyMessage);  // what the MJPG graph announced
    EXPECT_EQ(state.ControlPut(0x01000000, 1), S_OK);
    EXPECT_TRUE(state.graphRuns());
    EXPECT_EQ(state.ControlGet(0x01000000, &value), S_OK);
    EXPECT_EQ(value, 1);

    // Every decoded frame is announced to the preview window; the window takes one and sees H.264.
    ASSERT_TRUE(waitFor([&] { return state.frames().readyCount() >= 1; }));
    EXPECT_GE(preview.count(kFrameReadyMessage), 1);
    const BYTE* picture = state.frames().advanceCurrent();
    ASSERT_NE(picture, nullptr);
    expectBarsOnTop(picture, 640, 480, "H264 frame after the codec change");

    // Control 133 reads back the value just put.
    EXPECT_EQ(state.ControlPut(133, 1), S_OK);
    EXPECT_EQ(state.ControlGet(133, &value), S_OK);
    EXPECT_EQ(value, 1);
}

TEST_F(Capture, AbortedStreamClosesTheCamera) {
    FakeCameraClass cameraClass({{format(kMjpgCode, 640, 480, "mjpg-640x480")}});
    VideoInputs inputs;
    const std::wstring path = inputs.add(L"usb#vid_0547&pid_abcd&mi_00#8&25&0&0000", L"Ostrel G1", &CLSID_FakeCamera);
    std::vector<CameraEntry> list;
    listCameras(list);
    const auto entry = findEntry(list, path);
    ASSERT_NE(entry, list.end());
    CaptureState state(CaptureState::Host::twain);
    state.setCamera(*entry, 0, -1);
    ASSERT_TRUE(state.BuildGraph());
    FakeCamera* fake = cameraClass.last();
    ASSERT_TRUE(waitFor([&] { return fake->delivered() >= 2; }));
    // Ends the fake's stream, which the state reports through its graph events.
    fake->abortStream();
    GraphEvents events = GraphEvents::none;
    // Polls until HandleGraphEvents reports something; an aborted stream must close the camera and
    // clear the device path.
    ASSERT_TRUE(waitFor([&] { return (events = state.HandleGraphEvents()) != GraphEvents::none; }));
    EXPECT_EQ(events, GraphEvents::aborted);
    EXPECT_FALSE(state.graphRuns());
    EXPECT_TRUE(state.devicePath().empty());
}

// One accepted code, and the recorded clip its fake camera plays.
struct CodeCase {
    DWORD code;
    const char* clip;
};

class CaptureCodes : public Capture, public ::testing::WithParamInterface<CodeCase> {};

// The filter's path in each accepted code: samples queue raw, the pin decodes them into its buffer.
TEST_P(CaptureCodes, GraphRunsAndDecodesTheTestPicture) {
    const CodeCase& c = GetParam();
    FakeCamera* fake = nullptr;
    // The first entry is always MJPG, with the clip only when MJPG is the code under test; the
    // second entry is the code under test, with its clip.
    auto camera = makeFakeCamera({{format(kMjpgCode, 640, 480, c.code == kMjpgCode ? c.clip : nullptr),
                                   format(c.code, 640, 480, c.clip, true)}},
                                 &fake);
    CaptureState state(CaptureState::Host::filter);
    state.setCameraFilter(camera, kG2Path);
    // In the MJPG case both entries are MJPG, so the codec list has one entry; otherwise the code
    // under test is the second.
    const int codecIndex = c.code == kMjpgCode ? 0 : 1;
    ASSERT_TRUE(CaptureState::ApplyFormat(camera.get(), 0, codecIndex, state.lists()));
    ASSERT_TRUE(state.BuildGraph()) << text(c.code);

    // The 24-bit bottom-up picture that DecodeToSample fills, Stride(640) bytes per row.
    std::vector<BYTE> picture(CDecoder::Stride(640) * 480);
    HRESULT decoded = S_FALSE;
    // Each time the sample event is set, queued samples are decoded in turn until one gives S_OK.
    // decoded starts at S_FALSE so the failure message always has a result to print.
    ASSERT_TRUE(waitFor([&] {
        if (WaitForSingleObject(state.sampleEvent(), 0) != WAIT_OBJECT_0) return false;
        while (const auto sample = state.takeSample()) {
            BYTE* data = nullptr;
            sample->GetPointer(&data);
            decoded = state.DecodeToSample(data, sample->GetActualDataLength(), picture.data());
            if (decoded == S_OK) return true;
        }
        return false;
    })) << text(c.code) << ": no picture, last result " << std::hex << decoded;
    expectBarsOnTop(picture.data(), 640, 480, text(c.code));
    state.StopGraph();
    EXPECT_FALSE(state.graphRuns());
    // StopGraph empties the queue, so nothing remains to take.
    EXPECT_FALSE(state.takeSample()) << "queued samples are released by StopGraph";
}

INSTANTIATE_TEST_SUITE_P(Codes, CaptureCodes,
                         ::testing::Values(CodeCase{kMjpgCode, "mjpg-640x480"}, CodeCase{kH264Code, "h264-640x480"},
                                           CodeCase{kH265Code, "h265-640x480"}, CodeCase{kNv12Code, "nv12-640x480"}),
                         [](const auto& info) { return text(info.param.code); });

TEST_F(Capture, FilterQueueKeepsTheNewestFour) {
    FakeCamera* fake = nullptr;
    auto camera = makeFakeCamera({{format(kMjpgCode, 640, 480, "mjpg-640x480")}}, &fake);
    CaptureState state(CaptureState::Host::filter);
    state.setCameraFilter(camera, kG1Path);
    ASSERT_TRUE(state.BuildGraph());
    // Start times in 100 ns units divided by 333333 give frame numbers at 30 frames a second.
    // After nine frames (0 to 8), only the four newest remain, in consecutive order.
    ASSERT_TRUE(waitFor([&] { return fake->delivered() >= 9; }));
    std::vector<REFERENCE_TIME> times;
    while (const auto sample = state.takeSample()) {
        REFERENCE_TIME start = 0, end = 0;
        sample->GetTime(&start, &end);
        times.push_back(start / 333333);
    }
    ASSERT_EQ(times.size(), 4u);
    EXPECT_GE(times.front(), 4) << "the oldest were given up";
    for (std::size_t i = 1; i < times.size(); ++i) EXPECT_EQ(times[i], times[i - 1] + 1);
}

TEST_F(Capture, ReceiverTakesOnlyTheFourCodesBottomUp) {
    struct Case {
        DWORD code;
        LONG width, height;
        bool videoInfo2;
        HRESULT want;
    } cases[] = {
        {kMjpgCode, 640, 480, false, S_OK}, {kH264Code, 640, 480, true, S_OK}, {kH265Code, 640, 480, false, S_OK},
        {kNv12Code, 640, 480, false, S_OK}, {kYuy2Code, 640, 480, false, E_INVALIDARG},
        {kMjpgCode, 640, -480, false, E_INVALIDARG}, {kMjpgCode, 0, 480, true, E_INVALIDARG},
    };
    for (const auto& c : cases) {
        const FakeFormat f{c.code, c.width, c.height, c.videoInfo2, {}};
        // A fresh fake per case; the first media type of its first pin is checked, and
        // UniqueMediaTypePtr frees it.
        auto camera = makeFakeCamera({{f}});
        ComPtr<IEnumPins> pins;
        camera->EnumPins(pins.put());
        ComPtr<IPin> pin;
        pins->Next(1, pin.put(), nullptr);
        ComPtr<IEnumMediaTypes> types;
        pin->EnumMediaTypes(types.put());
        AM_MEDIA_TYPE* type = nullptr;
        ASSERT_EQ(types->Next(1, &type, nullptr), S_OK);
        const UniqueMediaTypePtr owned(type);
        EXPECT_EQ(checkReceiverMediaType(*type), c.want) << text(c.code) << " " << c.width << "x" << c.height;
    }
    AM_MEDIA_TYPE empty{};
    empty.majortype = MEDIATYPE_Video;
    // A video type with no format block is rejected.
    EXPECT_EQ(checkReceiverMediaType(empty), E_INVALIDARG) << "no format block";

    // A camera that offers only YUY2 cannot be connected to the receiver.
    auto yuy2 = makeFakeCamera({{format(kYuy2Code, 640, 480)}});
    CaptureState state(CaptureState::Host::filter);
    state.setCameraFilter(yuy2, kG2Path);
    // The receiver takes no YUY2, so the graph cannot be built; StopGraph follows the failed
    // build.
    EXPECT_FALSE(state.BuildGraph());
    state.StopGraph();

    ComPtr<IBaseFilter> receiver;
    ASSERT_EQ(createRender(nullptr, IID_IBaseFilter, reinterpret_cast<void**>(receiver.put())), S_OK);
    const auto flags = receiver.as<IAMFilterMiscFlags>(IID_IAMFilterMiscFlags);
    ASSERT_TRUE(flags);
    // The receiver from createRender reports itself as a renderer, exposes IRender and has
    // CLSID_Render as its class.
    EXPECT_EQ(flags->GetMiscFlags(), ULONG(AM_FILTER_MISC_FLAGS_IS_RENDERER));
    EXPECT_TRUE(receiver.as<IRender>(IID_IRender));
    CLSID clsid{};
    receiver->GetClassID(&clsid);
    EXPECT_EQ(clsid, CLSID_Render);
}

// The calls the camera saw since `from`, without their times.
std::vector<std::string> seen(const std::vector<ControlCall>& calls) {
    std::vector<std::string> out;
    // Copies each call's description, in order.
    for (const auto& call : calls) out.push_back(call.what);
    return out;
}

// The gaps before each call, in milliseconds.
std::vector<double> gaps(const std::vector<ControlCall>& calls) {
    std::vector<double> out;
    // n calls give n-1 gaps; calls at 0, 2.1 and 6.3 ms give {2.1, 4.2}.
    for (std::size_t i = 1; i < calls.size(); ++i) out.push_back(calls[i].ms - calls[i - 1].ms);
    return out;
}

struct Routing : Capture {
    // Seeds registers 6, 8, 7 and 10 before building, since building reads and writes them. It
    // clears the call log afterwards, so tests see only what their own controls caused.
    void build(FakeCamera::Options options) {
        camera = makeFakeCamera(std::move(options), &fake);
        fake->registers = {{6, 100}, {8, 50}, {7, 100}, {10, 100}};
        state.setCameraFilter(camera, kG1Path);
        ASSERT_TRUE(state.BuildGraph());
        fake->clearCalls();
    }
    FakeCamera* fake = nullptr;
    ComPtr<IBaseFilter> camera;
    CaptureState state{CaptureState::Host::filter};
};

TEST_F(Routing, RequestSequencesAndWaitsAsTheCameraSeesThem) {
    build({{format(kMjpgCode, 640, 480)}});
    // The value the put sequence reads from register 10 and writes back.
    fake->registers[10] = 192;
    EXPECT_EQ(state.ControlPut(16, 2), S_OK);
    auto calls = fake->calls();
    // One put becomes six camera calls, ending in a read of register 10 and the rewrite of the 192
    // seeded above.
    EXPECT_EQ(seen(calls), (std::vector<std::string>{"set cam 2=16/2", "set cam 3=2/2", "set cam 2=10/0", "get cam 3",
                                                     "set cam 2=10/2", "set cam 3=192/2"}));
    const auto put16 = gaps(calls);
    ASSERT_EQ(put16.size(), 5u);
    for (double gap : put16) EXPECT_GE(gap, 1.9) << "every step waits 2 ms first";
    // A limit of 1.9 ms rather than 2 leaves room for timer rounding.
    EXPECT_GE(put16[1], 3.9) << "2 ms after the put, then 2 ms before the read's register selection";

    fake->clearCalls();
    std::int32_t min = 0, max = 0, def = 0;
    EXPECT_EQ(state.ControlRange(20, &min, &max, &def), S_OK);
    calls = fake->calls();
    EXPECT_EQ(seen(calls), (std::vector<std::string>{"set cam 2=20/0", "get amp 2", "get amp 10", "get amp 12"}));
    for (double gap : gaps(calls)) EXPECT_GE(gap, 1.9);
    // The range read for control 20 comes from the three amp reads above.
    EXPECT_EQ(min, -1000);
    EXPECT_EQ(max, 1000);

    fake->clearCalls();
    std::int32_t value = 0;
    EXPECT_EQ(state.ControlGet(17, &value), S_OK);
    EXPECT_EQ(state.ControlPut(14, 5), S_OK);
    EXPECT_EQ(state.ControlPut(18, 1), S_OK);
    // Each of these three controls maps to a single call.
    EXPECT_EQ(seen(fake->calls()), (std::vector<std::string>{"get amp 0", "set cam 6=5/0", "set cam 8=1/0"}));
}

TEST_F(Routing, GainTakesIVideoProcAmpFirst) {
    build({{format(kMjpgCode, 640, 480)}});
    std::int32_t value = 0, min = 0, max = 0, def = 0;
    EXPECT_EQ(state.ControlPut(132, 7), S_OK);
    EXPECT_EQ(state.ControlGet(132, &value), S_OK);
    EXPECT_EQ(state.ControlRange(132, &min, &max, &def), S_OK);
    // The range query answers with a maximum of 480 here.
    EXPECT_EQ(max, 480);
    EXPECT_EQ(seen(fake->calls()), (std::vector<std::string>{"put_Gain ksamp 9=7/2", "get_Gain ksamp 9", "getRange_Gain ksamp 9"}));
}

TEST_F(Routing, GainFallsBackToIAMVideoProcAmp) {
    // The options' second field is false, so gain goes through the IAMVideoProcAmp calls instead.
    build({{format(kMjpgCode, 640, 480)}, false});
    std::int32_t value = 0, min = 0, max = 0, def = 0;
    EXPECT_EQ(state.ControlPut(132, 7), S_OK);
    EXPECT_EQ(state.ControlGet(132, &value), S_OK);
    EXPECT_EQ(state.ControlRange(132, &min, &max, &def), S_OK);
    EXPECT_EQ(seen(fake->calls()), (std::vector<std::string>{"set amp 9=7/2", "get amp 9", "range amp 9"}));

    // Without a graph there is no register access; the gain still reaches the camera filter.
    state.StopGraph();
    fake->clearCalls();
    // Controls backed by registers fail with E_POINTER once there is no graph.
    EXPECT_EQ(state.ControlPut(16, 2), E_POINTER);
    EXPECT_EQ(state.ControlGet(19, &value), E_POINTER);
    EXPECT_EQ(state.ControlPut(132, 3), S_OK);
    EXPECT_EQ(seen(fake->calls()), (std::vector<std::string>{"set amp 9=3/2"}));
}

TEST_F(Routing, AutoExposureRegionIsClampedOnTheCamera) {
    FakeCamera* fake = nullptr;
    auto camera = makeFakeCamera({{format(kMjpgCode, 1280, 960)}}, &fake);
    fake->registers = {{6, 100}, {8, 100}, {7, 40}, {10, 200}};
    CaptureState state(CaptureState::Host::filter);
    state.setCameraFilter(camera, kG1Path);
    ASSERT_TRUE(state.BuildGraph());
    // On a 1280×960 picture, building rewrites the seeded registers to a region from (512,384) to
    // (768,576); registers 7 and 10 hold its width 256 (768-512) and height 192 (576-384).
    EXPECT_EQ(state.region(), (Region{512, 384, 768, 576}));
    EXPECT_EQ(fake->registers[6], 512);
    EXPECT_EQ(fake->registers[8], 384);
    EXPECT_EQ(fake->registers[7], 256);
    EXPECT_EQ(fake->registers[10], 192);
    const auto calls = seen(fake->calls());
    const std::vector<std::string> writes{"set cam 2=6/2", "set cam 3=512/2", "set cam 2=8/2", "set cam 3=384/2",
                                          "set cam 2=7/2", "set cam 3=256/2", "set cam 2=10/2", "set cam 3=192/2"};
    ASSERT_GE(calls.size(), writes.size());
    // The region writes are the last eight calls the camera saw.
    EXPECT_EQ(std::vector<std::string>(calls.end() - writes.size(), calls.end()), writes);
}

TEST_F(Routing, RegionMarkerOnAFlippedPicture) {
    FakeCamera* fake = nullptr;
    auto camera = makeFakeCamera({{format(kMjpgCode, 640, 480, "mjpg-640x480")}}, &fake);
    // Register 2 set to 1 makes the state report a horizontal flip.
    fake->registers = {{2, 1}, {3, 0}, {6, 100}, {8, 50}, {7, 100}, {10, 100}};
    CaptureState state(CaptureState::Host::filter);
    state.setCameraFilter(camera, kG1Path);
    ASSERT_TRUE(state.BuildGraph());
    EXPECT_TRUE(state.flipHorizontal());
    EXPECT_FALSE(state.flipVertical());
    EXPECT_EQ(state.region(), (Region{100, 50, 200, 150}));

    const std::string payload = readClip("mjpg-640x480").front();
    const auto* bytes = reinterpret_cast<const BYTE*>(payload.data());
    const std::size_t stride = CDecoder::Stride(640);
    std::vector<BYTE> plain(stride * 480), marked(stride * 480);
    // A reference decode before the marker is switched on.
    ASSERT_EQ(state.DecodeToSample(bytes, LONG(payload.size()), plain.data()), S_OK);
    state.setRegionMarker(true);
    std::vector<bool> shown;
    for (int frame = 1; frame <= 4; ++frame) {
        ASSERT_EQ(state.DecodeToSample(bytes, LONG(payload.size()), marked.data()), S_OK);
        shown.push_back(marked != plain);
        if (frame != 2) continue;
        for (int y = 0; y < 480; ++y)
            for (int x = 0; x < 640; ++x) {
                // On the horizontally flipped picture, the region's x range 100..200 is mirrored
                // to 640-200=440 up to 640-100=540; y stays at 50..150.
                const bool inside = x >= 440 && x < 540 && y >= 50 && y < 150;
                const vcam::Rgb a = pixelAt(plain.data(), 640, 480, x, y), b = pixelAt(marked.data(), 640, 480, x, y);
                const vcam::Rgb inverted{BYTE(~a.r), BYTE(~a.g), BYTE(~a.b)};
                ASSERT_EQ(b, inside ? inverted : a) << "pixel " << x << "," << y;
            }
    }
    EXPECT_EQ(shown, (std::vector<bool>{false, true, true, true})) << "the marker blinks: off in one frame of four";
    // Switched on again, it blinks from the first frame again, wherever the counter was.
    ASSERT_EQ(state.DecodeToSample(bytes, LONG(payload.size()), marked.data()), S_OK);
    state.setRegionMarker(true);
    ASSERT_EQ(state.DecodeToSample(bytes, LONG(payload.size()), marked.data()), S_OK);
    // Switching on again restarts the cycle, so this frame is unmarked, like the first of the four
    // above.
    EXPECT_EQ(marked, plain) << "the first frame after switching the marker on";
    (void)stride;
}

// A camera pulled out while the TWAIN side previews: one lost-camera report, and nothing left open.
TEST_F(Capture, UnplugWhileRunningClosesTheCameraOnce) {
    FakeCameraClass cameraClass({{format(kMjpgCode, 640, 480, "mjpg-640x480")}});
    VideoInputs inputs;
    const std::wstring path = inputs.add(L"usb#vid_0547&pid_abcd&mi_00#8&23&0&0000", L"Ostrel G1", &CLSID_FakeCamera);
    std::vector<CameraEntry> list;
    listCameras(list);
    const auto entry = std::find_if(list.begin(), list.end(), [&](const CameraEntry& e) { return e.devicePath == path; });
    ASSERT_NE(entry, list.end());

    HWND window = CreateWindowExW(0, L"STATIC", L"events", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    CaptureState state(CaptureState::Host::twain);
    // The first window receives the lost-camera report.
    state.setWindows(window, nullptr);
    state.setCamera(*entry, -1, -1);
    ASSERT_TRUE(state.BuildGraph());
    // With -1 stored, the size index is taken from the format the graph connected with.
    EXPECT_EQ(state.sizeIndex(), 0) << "an unchosen size follows the connection";
    FakeCamera* fake = cameraClass.last();
    ASSERT_TRUE(waitFor([&] { return fake->delivered() >= 2; }));

    // Simulates pulling the camera out while frames are still arriving.
    fake->unplug();
    expectOneLostCameraReportAndTornDownState(state, window);
    DestroyWindow(window);
}

}  // namespace
}  // namespace ostrel::win
