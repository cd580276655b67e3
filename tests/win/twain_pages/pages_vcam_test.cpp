// The pages on the project's virtual cameras, plugged in this process and opened by the TWAIN side's
// capture state: what a user's action sends is read from the camera's own request trace; the codec
// page restarts the stream in the chosen code and frames keep coming; the status page shows the
// camera's frame rate. Pictures of the pages with the camera's values are kept for each language.
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "common/capture.h"
#include "common/discovery.h"
#include "common/mui.h"
#include "plug.h"
#include "support/test_support.h"
#include "twain/focus_pages.h"
#include "twain/page_ids.h"
#include "twain/pages.h"
#include "ui_driver.h"

namespace ostrel::twain::test {

using namespace ostrel::win;
using namespace std::chrono_literals;
using Lines = std::vector<std::string>;

namespace {

const wchar_t kPreviewClass[] = L"OstrelPagesVcamHost";

// The device side the pages see: the capture state of an opened virtual camera.
class CaptureHost : public PageHost {
public:
    CaptureState state{CaptureState::Host::twain};
    int zoneMarks = 0;
    HRESULT ControlRange(std::uint32_t id, std::int32_t* min, std::int32_t* max, std::int32_t* def) override {
        return state.ControlRange(id, min, max, def);
    }
    HRESULT ControlGet(std::uint32_t id, std::int32_t* value) override { return state.ControlGet(id, value); }
    HRESULT ControlPut(std::uint32_t id, std::int32_t value) override { return state.ControlPut(id, value); }
    bool captureRuns() const override { return state.graphRuns(); }
    CFrameCount::Snapshot frameStatistics() const override {
        return const_cast<CaptureState&>(state).frameCount().frameCountSnapshot();
    }
    void markZoneTime() override { ++zoneMarks; }
    void setBgrOrder(bool) override {}
};

// The window that stands for the preview: it takes each decoded frame as the current image, as the
// acquisition window's preview does, so the frame buffers keep turning.
LRESULT CALLBACK previewProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == kFrameReadyMessage) {
        if (auto* state = reinterpret_cast<CaptureState*>(GetWindowLongPtrW(window, GWLP_USERDATA)))
            state->frames().advanceCurrent();
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

// The camera's request trace (OSTREL_VCAM_TRACE): the requests after the last mark(), without their
// time stamps.
class RequestTrace {
public:
    explicit RequestTrace(ostrel::test::ScratchDir& dir) : path_(dir / L"requests.txt") {
        SetEnvironmentVariableW(L"OSTREL_VCAM_TRACE", path_.c_str());
    }
    ~RequestTrace() { SetEnvironmentVariableW(L"OSTREL_VCAM_TRACE", nullptr); }
    void mark() { from_ = all().size(); }
    Lines requests() const {
        const Lines lines = all();
        return Lines(lines.begin() + static_cast<std::ptrdiff_t>(std::min(from_, lines.size())), lines.end());
    }

private:
    Lines all() const {
        Lines out;
        static const std::regex stamped(R"(^\d+\.\d{3} (.*)$)");
        for (const auto& line : ostrel::test::splitLines(ostrel::test::readFile(path_), "\n")) {
            std::smatch match;
            if (std::regex_match(line, match, stamped)) out.push_back(match[1].str());
        }
        return out;
    }
    std::wstring path_;
    std::size_t from_ = 0;
};

std::string dump(const Lines& lines) {
    std::string out;
    for (const auto& line : lines) out += "\n  " + line;
    return out;
}

class PagesOnVirtualCamera : public ::testing::Test {
protected:
    void SetUp() override {
        vcam::dshow::unplugAll();
        WNDCLASSW wc{};
        wc.lpfnWndProc = previewProc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = kPreviewClass;
        wc.hbrBackground = GetSysColorBrush(COLOR_BTNFACE);
        RegisterClassW(&wc);
        window = CreateWindowExW(0, kPreviewClass, L"Pages on a camera", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 460, 20,
                                 420, 360, nullptr, nullptr, wc.hInstance, nullptr);
        ASSERT_NE(window, nullptr);
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&host.state));
    }
    void TearDown() override {
        page.reset();
        host.state.CloseCamera();
        if (window) DestroyWindow(window);
        vcam::dshow::unplugAll();
    }

    // Plugs the camera and starts it as the Camera page does.
    void start(const std::string& spec) {
        // One camera at a time, so the request trace carries no camera numbers.
        host.state.CloseCamera();
        vcam::dshow::unplugAll();
        const unsigned number = vcam::dshow::plug(spec, ostrel::test::binaryDir() + L"\\ostrel-vcam.dll");
        const std::wstring path = vcam::dshow::pluggedCamera(number)->devicePath();
        std::vector<CameraEntry> cameras;
        listCameras(cameras);
        const auto entry = std::find_if(cameras.begin(), cameras.end(),
                                        [&](const CameraEntry& e) { return e.devicePath == path; });
        ASSERT_NE(entry, cameras.end());
        host.state.setWindows(nullptr, window);
        host.state.setCamera(*entry, 2, -1);  // 640 x 480
        ASSERT_TRUE(host.state.BuildGraph());
    }

    template <typename Page>
    Page& open() {
        page.reset();
        auto made = std::make_unique<Page>(host);
        Page& p = *made;
        page = std::move(made);
        EXPECT_NE(page->create(pageModule(), window), nullptr);
        ShowWindow(page->hwnd(), SW_SHOW);
        pump(50ms);
        return p;
    }
    HWND control(int id) const { return GetDlgItem(page->hwnd(), id); }
    std::string text(int id) const { return utf8(textOf(control(id))); }
    void press(int id) {
        SendMessageW(control(id), BM_CLICK, 0, 0);
        pump(20ms);
    }
    void key(int id, UINT vk) {
        SendMessageW(control(id), WM_KEYDOWN, vk, 0);
        SendMessageW(control(id), WM_KEYUP, vk, 0);
    }
    void photograph(const std::string& name) {
        const LANGID language = testLanguage();
        const std::wstring tag = language == 0x409 ? L"en" : language == 0x407 ? L"de" : language == 0x411 ? L"ja" : L"xx";
        RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
        pump(100ms);
        EXPECT_TRUE(ostrel::test::saveScreenshot(window, L"twain_vcam_" + std::wstring(name.begin(), name.end()) + L"_" + tag));
    }

    ComScope com;
    ostrel::test::ScratchDir dir{L"twain-pages-vcam"};
    RequestTrace trace{dir};
    CaptureHost host;
    HWND window = nullptr;
    std::unique_ptr<CBasePage> page;
};

TEST_F(PagesOnVirtualCamera, ExposureFlipCodecAndStatusOnG2) {
    start("g2");
    open<CExposurePage>();
    EXPECT_EQ(text(IDC_TIME_BUTTON), "33ms") << "the camera's exposure time";
    EXPECT_EQ(SendMessageW(control(IDC_AUTO_EXPOSURE), BM_GETCHECK, 0, 0), BST_CHECKED);
    photograph("g2_exposure");
    trace.mark();
    press(IDC_AUTO_EXPOSURE);
    EXPECT_EQ(trace.requests(), (Lines{"SET_CUR camera roll_absolute 19", "SET_CUR camera zoom_absolute 0"}))
        << dump(trace.requests());
    trace.mark();
    key(IDC_TIME_SLIDER, VK_HOME);
    EXPECT_EQ(trace.requests(), Lines{"SET_CUR processing brightness 1"}) << dump(trace.requests());
    EXPECT_EQ(text(IDC_TIME_BUTTON), "1ms");

    // The status page's rate is what arrives: the camera's 30 frames a second, less what a busy machine
    // fails to decode, measured here from the frame counter over the same seconds.
    open<CStatusPage>();
    const auto counted = [&] { return host.state.frameCount().frameCountSnapshot().counter1; };
    pump(1000ms);
    const std::uint32_t c0 = counted();
    const auto t0 = std::chrono::steady_clock::now();
    pump(2600ms);
    const std::uint32_t c1 = counted();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const double arrived = (c1 - c0) / seconds;
    const std::string prefix = utf8(MuiLookup(L"Frame Rate", 0)) + ": ";
    const std::string rate = text(IDC_STATUS_RATE);
    ASSERT_EQ(rate.rfind(prefix, 0), 0u) << rate;
    const double shown = std::stod(rate.substr(prefix.size()));
    EXPECT_NEAR(shown, arrived, 0.3 * arrived + 1.0) << rate << ", arrived " << arrived;
    EXPECT_LE(shown, 32.0) << "never above the camera's";
    EXPECT_GT(shown, 5.0) << "frames keep coming";
    photograph("g2_status");

    // A flip, then the exposure region checked again as after every flip.
    open<CFlipPage>();
    trace.mark();
    press(IDC_FLIP_HORIZONTAL);
    const Lines flip = trace.requests();
    ASSERT_GE(flip.size(), 4u) << dump(flip);
    EXPECT_EQ(Lines(flip.begin(), flip.begin() + 3),
              (Lines{"SET_CUR camera roll_absolute 2", "SET_CUR camera zoom_absolute 1", "SET_CUR camera roll_absolute 6"}))
        << dump(flip);

    // The codec page switches the stream; the frames keep coming in the new code.
    open<CCodecPage>();
    const HWND list = control(IDC_CODEC_LIST);
    ASSERT_GE(SendMessageW(list, LB_GETCOUNT, 0, 0), 3);
    wchar_t entry[16];
    SendMessageW(list, LB_GETTEXT, 1, reinterpret_cast<LPARAM>(entry));
    EXPECT_EQ(utf8(entry), "H264");
    photograph("g2_codec");
    SetFocus(list);
    SendMessageW(list, LB_SETCURSEL, 0, 0);
    SendMessageW(list, WM_KEYDOWN, VK_DOWN, 0);
    EXPECT_EQ(host.state.codecIndex(), 1);
    ASSERT_TRUE(host.state.graphRuns());
    const std::uint32_t before = host.state.frameCount().frameCountSnapshot().counter1;
    EXPECT_TRUE(waitUntil([&] {
        pump(10ms);
        return host.state.frameCount().frameCountSnapshot().counter1 >= before + 10;
    })) << "frames after the switch";


    for (const auto& [name, make] : std::vector<std::pair<std::string, std::function<void()>>>{
             {"g2_white_balance", [&] { open<CWbPage>(); }}, {"g2_color", [&] { open<CColorPage>(); }},
             {"g2_mode", [&] { open<CModePage>(); }},        {"g2_anti_flicker", [&] { open<CHzPage>(); }},
             {"g2_bitrate", [&] { open<CBpsPage>(); }},      {"g2_misc", [&] { open<CMiscPage>(); }}}) {
        make();
        photograph(name);
    }
}

// The writes among a page's requests: its one-second refresh may read a value between a press and the
// look at the trace, however quickly the test looks.
Lines writesOf(const Lines& requests) {
    Lines writes;
    for (const auto& r : requests)
        if (r.rfind("SET_CUR", 0) == 0) writes.push_back(r);
    return writes;
}

TEST_F(PagesOnVirtualCamera, FocusPagesOnG2AfAndG2Zoom) {
    start("g2-af");
    open<CAfPage>();
    EXPECT_EQ(SendMessageW(control(IDC_FOCUS_AUTO), BM_GETCHECK, 0, 0), BST_CHECKED) << "the camera focuses itself";
    EXPECT_EQ(text(IDC_FOCUS_POSITION_BUTTON), "512");
    photograph("g2af_focus");
    trace.mark();
    press(IDC_FOCUS_MANUAL);
    EXPECT_EQ(writesOf(trace.requests()), (Lines{"SET_CUR camera roll_absolute 34", "SET_CUR camera zoom_absolute 0"}))
        << dump(trace.requests());
    trace.mark();
    press(IDC_FOCUS_PLUS);
    EXPECT_EQ(writesOf(trace.requests()), Lines{"SET_CUR processing backlight_compensation 513"}) << dump(trace.requests());
    EXPECT_EQ(text(IDC_FOCUS_POSITION_BUTTON), "513");

    start("g2-zoom");
    open<CAfdmPage>();
    EXPECT_EQ(text(IDC_ZOOM_BUTTON), "0.0X");
    photograph("g2zoom_zoom_focus");
    press(IDC_FOCUS_MANUAL);
    trace.mark();
    press(IDC_ZOOM_PLUS);
    EXPECT_EQ(writesOf(trace.requests()), (Lines{"SET_CUR camera roll_absolute 52", "SET_CUR camera zoom_absolute 1"}))
        << dump(trace.requests());
    EXPECT_EQ(SendMessageW(control(IDC_FOCUS_AUTO), BM_GETCHECK, 0, 0), BST_CHECKED)
        << "a new zoom leaves focusing to the camera";
}

}  // namespace
}  // namespace ostrel::twain::test
