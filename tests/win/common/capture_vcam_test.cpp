// The capture state on the project's virtual cameras, plugged in this process: the camera is found by
// the discovery code, and what the routing did is read from the camera's own request trace, so the
// sequences, waits and clamps are checked where a driver would see them.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <regex>

#include "common/capture.h"
#include "common/discovery.h"
#include "common/lost_camera.h"
#include "common/trace_tail.h"
#include "plug.h"
#include "support/test_support.h"
#include "test_pattern.h"

namespace ostrel::win {
namespace {

using namespace ostrel::test;
using namespace std::chrono_literals;

constexpr DWORD kMjpg = MAKEFOURCC('M', 'J', 'P', 'G');
constexpr DWORD kH264 = MAKEFOURCC('H', '2', '6', '4');

template <typename Condition>
bool waitUntil(Condition&& condition, std::chrono::milliseconds timeout = 60s) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) return false;
        Sleep(10);
    }
    return true;
}

// The picture row y counts from the top of a bottom-up 24-bit buffer.
vcam::Rgb pixel(const BYTE* picture, LONG width, LONG height, int x, int y) {
    const BYTE* p = picture + (height - 1 - y) * CDecoder::Stride(width) + 3 * x;
    return {p[2], p[1], p[0]};
}

void expectColourBarsOnTop(const BYTE* picture, LONG width, LONG height, const std::string& what) {
    for (int bar = 0; bar < 8; ++bar) {
        const int x = (2 * bar + 1) * width / 16;
        for (const int y : {2, int(height / 4)}) {
            const vcam::Rgb got = pixel(picture, width, height, x, y), want = vcam::kBarColours[bar];
            const int error = std::max({std::abs(got.r - want.r), std::abs(got.g - want.g), std::abs(got.b - want.b)});
            EXPECT_LE(error, 40) << what << ": bar " << bar << " at (" << x << "," << y << ")";
        }
    }
}

struct Request {
    double ms;
    std::string text;
};

// The camera's request trace (OSTREL_VCAM_TRACE) of this test; requests() gives what came after the
// last mark().
class CameraTrace {
public:
    explicit CameraTrace(ScratchDir& dir) : path_(dir / L"requests.txt") {
        SetEnvironmentVariableW(L"OSTREL_VCAM_TRACE", path_.c_str());
    }
    ~CameraTrace() { SetEnvironmentVariableW(L"OSTREL_VCAM_TRACE", nullptr); }
    void mark() { from_ = all().size(); }
    std::vector<Request> requests() const {
        auto lines = all();
        return std::vector<Request>(lines.begin() + std::min(from_, lines.size()), lines.end());
    }
    std::vector<std::string> texts() const {
        std::vector<std::string> out;
        for (const auto& r : requests()) out.push_back(r.text);
        return out;
    }

private:
    std::vector<Request> all() const {
        std::vector<Request> out;
        static const std::regex stamped(R"(^(\d+\.\d{3}) (.*)$)");
        for (const auto& line : splitLines(readFile(path_), "\n")) {
            std::smatch match;
            if (line.empty() || !std::regex_match(line, match, stamped)) continue;
            out.push_back({std::atof(match[1].str().c_str()), match[2].str()});
        }
        return out;
    }
    std::wstring path_;
    std::size_t from_ = 0;
};

std::string dump(const std::vector<std::string>& lines) {
    std::string out;
    for (const auto& line : lines) out += "\n  " + line;
    return out;
}

// Every test starts and ends with no virtual camera plugged, also when it fails.
struct VirtualCamera : ::testing::Test {
    void SetUp() override { vcam::dshow::unplugAll(); }
    void TearDown() override { vcam::dshow::unplugAll(); }

    // Plugs a camera and returns its device path.
    std::wstring plug(const std::string& spec) {
        const unsigned number = vcam::dshow::plug(spec, binaryDir() + L"\\ostrel-vcam.dll");
        numbers.push_back(number);
        return vcam::dshow::pluggedCamera(number)->devicePath();
    }
    // The video filter's way in: the camera chosen by its path, its lists read by the capture state.
    bool open(CaptureState& state, const std::wstring& path) {
        SelectedCamera chosen = selectCamera(path);
        if (!chosen.filter || chosen.devicePath != path) return false;
        state.setCameraFilter(chosen.filter, path);
        return true;
    }

    ComScope com;
    ScratchDir dir{L"capture-vcam"};
    CameraTrace trace{dir};
    std::vector<unsigned> numbers;
};

TEST_F(VirtualCamera, FirstGenerationSizesAreTheMjpgOnesAndLogged) {
    const std::wstring path = plug("g1");
    const SelectedCamera chosen = selectCamera(path);
    ASSERT_TRUE(chosen.filter);
    EXPECT_FALSE(chosen.secondGeneration);
    const TraceTail log;
    const FormatLists lists = CaptureState::EnumSize(chosen.filter.get());
    EXPECT_EQ(lists.sizes, (std::vector<FrameSize>{{1920, 1080}, {1280, 720}, {640, 480}})) << "YUY2 is left out";
    EXPECT_TRUE(lists.codecs.empty());
    EXPECT_EQ(log.messages(), (std::vector<std::string>{"EnumSize: 1920 x 1080, MJPG", "EnumSize: 1280 x 720, MJPG",
                                                        "EnumSize: 640 x 480, MJPG"}));
}

// A put of identifier 16 selects the register, writes it, and then rewrites register 10 with what it
// read back, 2 ms before every step.
TEST_F(VirtualCamera, RegisterPutSequenceAndWaitsOnTheCamera) {
    CaptureState state(CaptureState::Host::filter);
    ASSERT_TRUE(open(state, plug("g1")));
    ASSERT_TRUE(state.BuildGraph());
    trace.mark();
    EXPECT_EQ(state.ControlPut(16, 2), S_OK);
    const auto requests = trace.requests();
    const auto texts = trace.texts();
    ASSERT_EQ(texts.size(), 6u) << dump(texts);
    const std::string readPrefix = "GET_CUR camera zoom_absolute ";
    ASSERT_EQ(texts[3].rfind(readPrefix, 0), 0u) << dump(texts);
    const std::string read = texts[3].substr(readPrefix.size());
    EXPECT_EQ(texts, (std::vector<std::string>{"SET_CUR camera roll_absolute 16", "SET_CUR camera zoom_absolute 2",
                                               "SET_CUR camera roll_absolute 10", readPrefix + read,
                                               "SET_CUR camera roll_absolute 10", "SET_CUR camera zoom_absolute " + read}));
    for (std::size_t i = 1; i < requests.size(); ++i)
        EXPECT_GE(requests[i].ms - requests[i - 1].ms, 1.9) << "before " << requests[i].text;
}

// A register's range comes from three reads after selecting it; register 20 is the constant version.
TEST_F(VirtualCamera, TunnelRangeReadsTheSelectedRegister) {
    CaptureState state(CaptureState::Host::filter);
    ASSERT_TRUE(open(state, plug("g1")));
    ASSERT_TRUE(state.BuildGraph());
    trace.mark();
    std::int32_t min = 0, max = 0, def = 0;
    EXPECT_EQ(state.ControlRange(20, &min, &max, &def), S_OK);
    const auto requests = trace.requests();
    const auto texts = trace.texts();
    EXPECT_EQ(texts, (std::vector<std::string>{"SET_CUR camera roll_absolute 20", "GET_CUR processing hue 30",
                                               "GET_CUR processing digital_multiplier 30",
                                               "GET_CUR processing white_balance_component 30"}))
        << dump(texts);
    for (std::size_t i = 1; i < requests.size(); ++i) EXPECT_GE(requests[i].ms - requests[i - 1].ms, 1.9);
    EXPECT_EQ(std::vector<std::int32_t>({min, max, def}), std::vector<std::int32_t>({30, 30, 30}));
}

// The gain reaches the camera the same way whether the filter has IVideoProcAmp or only
// IAMVideoProcAmp.
TEST_F(VirtualCamera, GainReachesTheCameraThroughEitherInterface) {
    for (const char* spec : {"g1", "g1:ivideoprocamp=0"}) {
        SCOPED_TRACE(spec);
        CaptureState state(CaptureState::Host::filter);
        ASSERT_TRUE(open(state, plug(spec)));
        const std::string prefix = numbers.size() > 1 ? "[" + std::to_string(numbers.back()) + "] " : "";
        trace.mark();
        std::int32_t value = 0, min = 0, max = 0, def = 0;
        EXPECT_EQ(state.ControlPut(132, 7), S_OK);
        EXPECT_EQ(state.ControlGet(132, &value), S_OK);
        EXPECT_EQ(value, 7);
        EXPECT_EQ(state.ControlRange(132, &min, &max, &def), S_OK);
        EXPECT_EQ(std::vector<std::int32_t>({min, max, def}), std::vector<std::int32_t>({1, 64, 1}));
        const auto texts = trace.texts();
        EXPECT_EQ(texts, (std::vector<std::string>{prefix + "SET_CUR processing gain 7", prefix + "GET_CUR processing gain 7",
                                                   prefix + "GET_MIN processing gain 1", prefix + "GET_MAX processing gain 64",
                                                   prefix + "GET_RES processing gain 1", prefix + "GET_DEF processing gain 1"}))
            << dump(texts);
    }
}

std::vector<CameraEntry>::const_iterator entryFor(const std::vector<CameraEntry>& list, const std::wstring& path) {
    return std::find_if(list.begin(), list.end(), [&](const CameraEntry& e) { return e.devicePath == path; });
}

// The TWAIN side's graph on a second-generation camera in both compressed codes: decoded frames that
// show the test picture the right way up.
TEST_F(VirtualCamera, TwainGraphDecodesMjpgAndH264) {
    const std::wstring path = plug("g2");
    const SelectedCamera chosen = selectCamera(path);
    ASSERT_TRUE(chosen.filter);
    ASSERT_TRUE(chosen.secondGeneration);
    const FormatLists lists = CaptureState::EnumFormats(chosen.filter.get());
    const auto size = std::find(lists.sizes.begin(), lists.sizes.end(), FrameSize{640, 480});
    ASSERT_NE(size, lists.sizes.end());
    std::vector<CameraEntry> list;
    listCameras(list);
    const auto entry = entryFor(list, path);
    ASSERT_NE(entry, list.end());

    for (const DWORD code : {kMjpg, kH264}) {
        const std::string name(reinterpret_cast<const char*>(&code), 4);
        const auto codec = std::find(lists.codecs.begin(), lists.codecs.end(), code);
        ASSERT_NE(codec, lists.codecs.end()) << name;
        CaptureState state(CaptureState::Host::twain);
        state.setCamera(*entry, int(size - lists.sizes.begin()), int(codec - lists.codecs.begin()));
        ASSERT_TRUE(state.BuildGraph()) << name;
        EXPECT_EQ(state.width(), 640);
        EXPECT_EQ(state.height(), 480);
        ASSERT_TRUE(waitUntil([&] { return state.frames().readyCount() >= 1; })) << name << ": no decoded frame";
        const BYTE* picture = state.frames().advanceCurrent();
        ASSERT_NE(picture, nullptr);
        expectColourBarsOnTop(picture, 640, 480, name);
        state.CloseCamera();
        EXPECT_FALSE(state.graphRuns());
    }
}

// The camera pulled out while the TWAIN side previews: one lost-camera report, nothing left open.
TEST_F(VirtualCamera, UnplugWhileRunningClosesTheCameraOnce) {
    const std::wstring path = plug("g1");
    std::vector<CameraEntry> list;
    listCameras(list);
    const auto entry = entryFor(list, path);
    ASSERT_NE(entry, list.end());

    HWND window = CreateWindowExW(0, L"STATIC", L"events", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    struct Destroy {
        HWND h;
        ~Destroy() { DestroyWindow(h); }
    } destroy{window};
    CaptureState state(CaptureState::Host::twain);
    state.setWindows(window, nullptr);
    state.setCamera(*entry, 2, -1);
    ASSERT_TRUE(state.BuildGraph());
    ASSERT_TRUE(waitUntil([&] { return state.frameCount().frameCountSnapshot().counter1 >= 2; }));

    ASSERT_TRUE(vcam::dshow::unplug(numbers.back()));
    expectOneLostCameraReportAndTornDownState(state, window);
}

}  // namespace
}  // namespace ostrel::win
