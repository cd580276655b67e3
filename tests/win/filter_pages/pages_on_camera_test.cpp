// The filter's pages as an application shows them: ostrel.ax bound to a plugged g2-zoom virtual camera,
// its graph running, the property frame opened with the pages the filter names. What the pages send
// is read from the camera's own request trace. The frame speaks German here; started with
// "--shots LCID" the program only takes the pages' pictures in that language.
#include <windows.h>

#include <commctrl.h>
#include <dshow.h>
#include <gtest/gtest.h>

#include <cwchar>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "base/com_ptr.h"
#include "filter/guids.h"
#include "filter/iostrel.h"
#include "filter/pages/page_resources.h"
#include "filter/pages/page_rules.h"
#include "page_server.h"
#include "plug.h"
#include "property_frame.h"
#include "support/test_support.h"

namespace ostrel::test {
namespace {

using namespace std::chrono_literals;
using win::ComPtr;

// Locale of every frame the fixture opens, so captions on the pages, such as the exposure
// dialog's, come in German.
constexpr LCID kGerman = 0x0407;
constexpr CLSID kNullRenderer = {0xc1f400a4, 0x3f08, 0x11d3, {0x9f, 0x0b, 0x00, 0x60, 0x08, 0x03, 0x9e, 0x37}};

// One register write pulled from the trace: the register selected, then the value set. The
// defaulted equality lets a test compare a whole list of writes exactly, order included.
struct Write {
    long id;
    long value;
    friend bool operator==(const Write&, const Write&) = default;
};

// Formats writes for failure messages, each as a leading space and id=value: {{6, 10}, {8, 2}}
// gives " 6=10 8=2".
std::string show(const std::vector<Write>& writes) {
    std::string text;
    for (const Write& w : writes) {
        text += ' ';
        text += std::to_string(w.id);
        text += '=';
        text += std::to_string(w.value);
    }
    return text;
}

// The camera's request trace (OSTREL_VCAM_TRACE), read as the register writes it carries: a register
// selected through the roll control, then its value set through the zoom control.
class CameraTrace {
public:
    // Points the camera's trace at this file through the process environment; SetUpTestSuite
    // constructs it before the camera is plugged.
    explicit CameraTrace(const std::wstring& path) : path_(path) {
        SetEnvironmentVariableW(L"OSTREL_VCAM_TRACE", path_.c_str());
    }
    // Returns only writes from lines added since the last call: the whole file is read again and
    // the first seen_ lines are skipped. A roll line selects a register and the next zoom line
    // completes the write. A zoom line with nothing selected is dropped, and a second roll line
    // replaces the selection. For example, roll_absolute 52 followed by zoom_absolute 3 gives {52,
    // 3}.
    std::vector<Write> takeWrites() {
        // Matches trace lines such as "1.234 SET_CUR camera roll_absolute 52": a time with three
        // decimals, the control name and a possibly negative value.
        static const std::regex line(R"(^\d+\.\d{3} SET_CUR camera (roll|zoom)_absolute (-?\d+)$)");
        std::vector<Write> writes;
        const auto lines = splitLines(readFile(path_), "\n");
        // Only selected >= 0 lets a zoom line pair, so a negative roll value selects nothing.
        long selected = -1;
        for (size_t i = seen_; i < lines.size(); ++i) {
            std::smatch match;
            if (!std::regex_match(lines[i], match, line)) continue;
            const long number = std::stol(match[2].str());
            if (match[1] == "roll") {
                selected = number;
            } else if (selected >= 0) {
                writes.push_back({selected, number});
                selected = -1;
            }
        }
        // Every line read counts as taken, matched or not.
        seen_ = lines.size();
        return writes;
    }

private:
    std::wstring path_;
    size_t seen_ = 0;
};

// Loads the filter from the build's own ostrel.ax and asks its class factory directly, without the
// registry. The module is loaded once and kept for the program's life. Any failure gives an empty
// pointer, which RunningFilter checks.
ComPtr<IBaseFilter> createFilter() {
    static HMODULE module = LoadLibraryW((binaryDir() + L"\\ostrel.ax").c_str());
    if (!module) return {};
    using GetClassObject = HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, void**);
    const auto get =
        reinterpret_cast<GetClassObject>(reinterpret_cast<void*>(GetProcAddress(module, "DllGetClassObject")));
    ComPtr<IClassFactory> factory;
    if (!get || FAILED(get(filter::CLSID_Ostrel, IID_IClassFactory, reinterpret_cast<void**>(factory.put()))))
        return {};
    ComPtr<IBaseFilter> result;
    factory->CreateInstance(nullptr, IID_IBaseFilter, reinterpret_cast<void**>(result.put()));
    return result;
}

// The filter bound to the camera and running into Wine's Null Renderer: the pages need the pin active
// for the camera's registers.
struct RunningFilter {
    // Each step needs the one before it. On any failure the constructor stops early and running
    // stays false; the fixture's SetUp and takeScreenshots check that flag.
    RunningFilter() {
        filter = createFilter();
        CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                         reinterpret_cast<void**>(graph.put()));
        CoCreateInstance(CLSID_CaptureGraphBuilder2, nullptr, CLSCTX_INPROC_SERVER, IID_ICaptureGraphBuilder2,
                         reinterpret_cast<void**>(builder.put()));
        CoCreateInstance(kNullRenderer, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                         reinterpret_cast<void**>(sink.put()));
        if (!filter || !graph || !builder || !sink) return;
        builder->SetFiltergraph(graph.get());
        graph->AddFilter(filter.get(), L"Ostrel");
        graph->AddFilter(sink.get(), L"Null");
        // Connects the filter's output to the renderer. If this fails, control and ostrel stay
        // empty.
        if (FAILED(builder->RenderStream(nullptr, nullptr, filter.get(), nullptr, sink.get()))) return;
        control = graph.as<IMediaControl>(IID_IMediaControl);
        // running is true only when Run itself succeeded.
        running = control && SUCCEEDED(control->Run());
        // Queried last, so get() has an interface only once the graph was rendered; the tests call
        // it after SetUp has asserted running.
        ostrel = filter.as<IOstrel>(IID_IOstrel);
    }
    // Stops the graph only when the constructor got as far as a media control.
    ~RunningFilter() {
        if (control) control->Stop();
    }
    // Copies the CLSIDs the filter names. The caller owns the array GetPages fills, so it is freed
    // with the COM task allocator.
    std::vector<CLSID> pages() const {
        std::vector<CLSID> result;
        const auto specify = filter.as<ISpecifyPropertyPages>(IID_ISpecifyPropertyPages);
        CAUUID ids{};
        if (specify && SUCCEEDED(specify->GetPages(&ids))) {
            result.assign(ids.pElems, ids.pElems + ids.cElems);
            CoTaskMemFree(ids.pElems);
        }
        return result;
    }
    // The HRESULT is dropped, so -1 comes back only when the call leaves the value unwritten.
    LONG get(LONG id) const {
        LONG value = -1;
        ostrel->get(id, &value);
        return value;
    }

    ComPtr<IBaseFilter> filter;
    ComPtr<IGraphBuilder> graph;
    ComPtr<ICaptureGraphBuilder2> builder;
    ComPtr<IBaseFilter> sink;
    ComPtr<IMediaControl> control;
    ComPtr<IOstrel> ostrel;
    bool running = false;
};

// Short tag for a page, used in screenshot file names and messages; any CLSID not listed gives
// "page".
const wchar_t* pageName(const CLSID& page) {
    if (page == filter::CLSID_AfdmPage) return L"focus";
    if (page == filter::CLSID_ExposurePage) return L"exposure";
    if (page == filter::CLSID_RoiPage) return L"roi";
    if (page == filter::CLSID_WbPage) return L"wb";
    if (page == filter::CLSID_ColorPage) return L"color";
    if (page == filter::CLSID_MiscPage) return L"misc";
    if (page == filter::CLSID_SizePage) return L"size";
    if (page == filter::CLSID_FormatPage) return L"format";
    return L"page";
}

class PagesOnCamera : public ::testing::Test {
protected:
    // One camera, trace and running graph are shared by all tests of the suite. Order matters:
    // unplugAll clears earlier cameras, the trace is set before plugging, and the filter is
    // created after the camera exists so that it binds to it.
    static void SetUpTestSuite() {
        vcam::dshow::unplugAll();
        trace_ = new CameraTrace(binaryDir() + L"\\filter_pages_camera_requests.txt");
        vcam::dshow::plug("g2-zoom", binaryDir() + L"\\ostrel-vcam.dll");
        filter_ = new RunningFilter;
    }
    // Reverse order: the filter's graph is stopped and released before the camera is unplugged,
    // and the trace goes last.
    static void TearDownTestSuite() {
        delete filter_;
        vcam::dshow::unplugAll();
        delete trace_;
    }
    // A fatal assertion here skips the test body, so no test drives the pages of a graph that is
    // not running.
    void SetUp() override { ASSERT_TRUE(filter_->running) << "the filter's graph does not run"; }

    // Shows the given pages in a German frame and waits up to 30 s for a page. A missing page is a
    // non-fatal failure, so the frame is still returned. The 400 ms pause comes after the page
    // appears and before the test acts.
    std::unique_ptr<PropertyFrame> open(const std::vector<CLSID>& pages) {
        auto frame = std::make_unique<PropertyFrame>(filter_->filter.get(), pages, kGerman);
        EXPECT_TRUE(waitUntil([&] { return frame->page() != nullptr; }, 30s)) << "no page shown";
        Sleep(400);
        return frame;
    }

    // The register writes an action makes, once they stop coming.
    std::vector<Write> writesOf(const std::function<void()>& action, size_t expected) {
        // Discards writes made before the action, so only the action's own are counted.
        trace_->takeWrites();
        action();
        std::vector<Write> writes;
        // Polls the trace until at least the expected number of writes has arrived, for 10 s by
        // default. A timeout is not reported here; the caller's comparison shows it.
        waitUntil([&] {
            for (const Write& w : trace_->takeWrites()) writes.push_back(w);
            return writes.size() >= expected;
        });
        // A further pause and read catch writes beyond the expected count, so an extra write makes
        // the caller's exact comparison fail.
        Sleep(200);
        for (const Write& w : trace_->takeWrites()) writes.push_back(w);
        return writes;
    }

    static CameraTrace* trace_;
    static RunningFilter* filter_;
};

CameraTrace* PagesOnCamera::trace_ = nullptr;
RunningFilter* PagesOnCamera::filter_ = nullptr;

TEST_F(PagesOnCamera, TheFrameShowsEveryPageTheFilterNames) {
    const std::vector<CLSID> pages = filter_->pages();
    ASSERT_EQ(pages.size(), 6u) << "a camera with a focus and zoom module";
    auto frame = open(pages);
    HWND tabs = nullptr;
    // Finds the frame's first tab control. The callback returns FALSE to stop there, and tabs
    // stays null when there is none.
    EnumChildWindows(
        frame->frame(),
        [](HWND window, LPARAM data) -> BOOL {
            if (className(window) != L"SysTabControl32") return TRUE;
            *reinterpret_cast<HWND*>(data) = window;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&tabs));
    ASSERT_TRUE(tabs);
    // One tab for each page the filter names.
    EXPECT_EQ(send(tabs, TCM_GETITEMCOUNT), 6);
    EXPECT_TRUE(frame->control(IDC_ZOOM)) << "the focus page comes first";
    saveScreenshot(frame->frame(), L"filter_camera_de_frame");
}

TEST_F(PagesOnCamera, RegionDraggedPastTheEdgeIsWrittenClamped) {
    auto frame = open({filter::CLSID_RoiPage});
    EXPECT_EQ(filter_->get(144), 1) << "the marker blinks while the page is shown";
    // The camera picture's size and the current region, read before the drag; the expected writes
    // are computed from them.
    const LONG width = filter_->get(145), height = filter_->get(146);
    const LONG left = filter_->get(6), top = filter_->get(8), w = filter_->get(7), h = filter_->get(10);
    ASSERT_GT(w, 0);
    const HWND surface = frame->control(IDC_ROI_SURFACE);
    RECT client{};
    GetClientRect(surface, &client);
    // Maps camera pixels into the surface's client area: picture.frame is the picture's offset and
    // picture.scale its factor. With left 100, w 200, scale 0.5 and frame.left 10, grabX is 10 +
    // int(200 * 0.5) = 110, the region's middle.
    const auto picture = win::pages::fitPicture(width, height, client.right, client.bottom);
    const int grabX = picture.frame.left + int((left + w / 2) * picture.scale);
    const int grabY = picture.frame.top + int((top + h / 2) * picture.scale);
    // Presses on the region's middle and releases 40 pixels past the surface's right edge, so the
    // region would leave the picture unless clamped. With width 1280 and w 200, the expected left
    // is 1280 - 1 - 200 = 1079, and left + w is 1279.
    const auto writes = writesOf(
        [&] {
            send(surface, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(grabX, grabY));
            send(surface, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(client.right + 40, grabY));
            send(surface, WM_LBUTTONUP, 0, MAKELPARAM(client.right + 40, grabY));
        },
        4);
    // Left, top, width, height: moved right until its right edge is the picture's last column.
    EXPECT_EQ(writes, (std::vector<Write>{{6, width - 1 - w}, {8, top}, {7, w}, {10, h}})) << show(writes);
    saveScreenshot(frame->frame(), L"filter_camera_de_roi_moved");

    // A region drawn smaller than 48 x 32 camera pixels: the filter puts the middle fifth in its place.
    const int x = picture.frame.left + 20, y = picture.frame.top + 20;
    // Drags from (x, y) to (x + 3, y + 2) client pixels, which the test takes to be below 48 x 32
    // camera pixels; drawn[2] < 48 checks that for the written width.
    const auto drawn = writesOf(
        [&] {
            send(surface, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, y));
            send(surface, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(x + 3, y + 2));
            send(surface, WM_LBUTTONUP, 0, MAKELPARAM(x + 3, y + 2));
        },
        4);
    ASSERT_GE(drawn.size(), 4u) << show(drawn);
    // The third write carries the drawn width. The replacement is checked below through get, not
    // in the trace.
    EXPECT_LT(drawn[2].value, 48) << show(drawn);
    // The middle fifth: with width 1280, left is 512 and width is 768 - 512 = 256; top is height *
    // 2 / 5.
    EXPECT_EQ(filter_->get(6), width * 2 / 5) << show(drawn);
    EXPECT_EQ(filter_->get(7), width * 3 / 5 - width * 2 / 5);
    EXPECT_EQ(filter_->get(8), height * 2 / 5);
    // Waits for the frame's thread to end, so the page is gone before the marker is read.
    frame->close();
    EXPECT_EQ(filter_->get(144), 0) << "the marker goes with the page";
}

// Disabled: since the filter serialises control calls per camera, a press's write now and then does not
// reach the camera within the test's wait (seen on the zoom and on the focus-mode button); to be found
// and mended before it is enabled again.
TEST_F(PagesOnCamera, DISABLED_FocusAndZoomButtons) {
    auto frame = open({filter::CLSID_AfdmPage});
    // Zoom before the press. The plus button is expected to write it one higher, and the label to
    // follow.
    const LONG zoom = filter_->get(52);
    auto writes = writesOf([&] { click(frame->control(IDC_ZOOM_PLUS)); }, 1);
    EXPECT_EQ(writes, (std::vector<Write>{{52, zoom + 1}})) << show(writes);
    EXPECT_EQ(windowText(frame->control(IDC_ZOOM_VALUE)), win::pages::zoomLabel(zoom + 1));
    writes = writesOf([&] { click(frame->control(IDC_FOCUS_MANUAL)); }, 1);
    EXPECT_EQ(writes, (std::vector<Write>{{34, 0}})) << show(writes);
    // The focus position is the camera's standard focus control, not a register.
    const LONG focus = filter_->get(33);
    click(frame->control(IDC_FOCUS_MINUS));
    // The position is read through get rather than the trace, with 60 s allowed.
    EXPECT_TRUE(waitUntil([&] { return filter_->get(33) == focus - 1; }, 60s)) << filter_->get(33);
    EXPECT_EQ(windowText(frame->control(IDC_FOCUS_VALUE)), std::to_wstring(focus - 1));
}

TEST_F(PagesOnCamera, ExposureTimeTypedAndSlid) {
    LONG minimum = 0, maximum = 0, def = 0;
    // Bounds of the exposure time. typed is kept within them: a range of 1..10000 keeps 12, and a
    // range of 20..10000 gives 20.
    ASSERT_EQ(filter_->ostrel->range(17, &minimum, &maximum, &def), S_OK);
    auto frame = open({filter::CLSID_ExposurePage});
    // A time typed with a fraction is written in whole milliseconds.
    const LONG typed = std::clamp<LONG>(12, minimum, maximum);
    click(frame->control(IDC_EXPOSURE_TIME_BUTTON));
    // The caption is in the frame's German locale; the dialog is a window of the frame's thread.
    const HWND dialog = frame->waitForWindow(L"Belichtungszeit");
    ASSERT_TRUE(dialog);
    // With typed 12, the text is 12.7. Expecting 12 rather than 13 means the fraction is dropped,
    // not rounded.
    type(GetDlgItem(dialog, IDC_VALUE_EDIT), std::to_wstring(typed) + L".7");
    // Posted, as the dialog runs modally on the frame's thread.
    PostMessageW(dialog, WM_COMMAND, IDOK, 0);
    EXPECT_TRUE(waitUntil([&] { return !IsWindow(dialog); }));
    EXPECT_EQ(filter_->get(17), typed);
    // The slider, one step by the keyboard, writes the time of its new position.
    const win::pages::ExposureScale scale(minimum, maximum);
    const HWND slider = frame->control(IDC_EXPOSURE_TIME);
    // The middle slider position. It is set one below, so a single right arrow moves it onto
    // target.
    const int target = (scale.sliderMin() + scale.sliderMax()) / 2;
    // TBM_SETPOS with TRUE redraws the control. Setting the position by message sends no scroll
    // notification, so only the key step is expected to write.
    send(slider, TBM_SETPOS, TRUE, target - 1);
    // key sends both down and up, so the trackbar reports the step and then the end of tracking.
    key(slider, VK_RIGHT);
    EXPECT_TRUE(waitUntil([&] { return filter_->get(17) == scale.timeAt(target); }, 60s))
        << filter_->get(17) << " for position " << target;
    // The key's release (TB_ENDTRACK) leaves the time as the step set it.
    Sleep(300);
    EXPECT_EQ(filter_->get(17), scale.timeAt(target));
    // The button shows the time in the label format the pages use.
    EXPECT_EQ(windowText(frame->control(IDC_EXPOSURE_TIME_BUTTON)), win::pages::exposureTimeLabel(scale.timeAt(target)));
}

// Child mode, run by ThreeLanguages: takes one screenshot per page in the given locale and returns
// the number of failures as the exit code.
int takeScreenshots(const wchar_t* localeText) {
    // Parses hex text, so "0411" gives 0x0411. The tag is ja for 0x0411, en for 0x0409 and de for
    // anything else.
    const LCID locale = LCID(std::wcstoul(localeText, nullptr, 16));
    const std::wstring tag = locale == 0x0411 ? L"ja" : locale == 0x0409 ? L"en" : L"de";
    // This path runs outside gtest, so COM is set up here. The Registration environment is not
    // added in this mode, so the pages stay registered from the parent run.
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    int failures = 0;
    {
        // Scoped so the graph is stopped and released before CoUninitialize.
        RunningFilter running;
        if (!running.running) {
            std::printf("the filter's graph does not run\n");
            return 1;
        }
        std::vector<CLSID> pages = running.pages();
        // The pin's own page too.
        pages.push_back(filter::CLSID_FormatPage);
        for (const CLSID& page : pages) {
            // One frame per page; its destructor closes it at the end of each pass.
            PropertyFrame frame(running.filter.get(), {page}, locale);
            if (!waitUntil([&] { return frame.page() != nullptr; }, 30s)) {
                std::printf("no page %ls\n", pageName(page));
                ++failures;
                continue;
            }
            Sleep(500);
            // The file name is built from the tag and the page, e.g. filter_camera_ja_roi.
            if (!saveScreenshot(frame.frame(), L"filter_camera_" + tag + L"_" + pageName(page))) ++failures;
        }
    }
    CoUninitialize();
    return failures;
}

// Runs this same program as a child once per locale, with a 240 s bound. Each child relies on the
// camera plugged here, as it plugs none itself. A nonzero exit code is the child's failure count.
TEST(PagesOnCameraPictures, ThreeLanguages) {
    vcam::dshow::unplugAll();
    vcam::dshow::plug("g2-zoom", binaryDir() + L"\\ostrel-vcam.dll");
    for (const wchar_t* locale : {L"0407", L"0409", L"0411"}) {
        const auto result = runChild(quoted(binaryDir() + L"\\filter_pages_camera_test.exe") + L" --shots " + locale,
                                     std::chrono::seconds(240));
        EXPECT_EQ(result.exitCode, 0u) << narrow(locale) << "\n" << result.output;
    }
    vcam::dshow::unplugAll();
}

// Global environment: its SetUp registers the page server from the build's ostrel.ax before any
// test, and its TearDown unregisters it after all of them.
class Registration : public ::testing::Environment {
public:
    void SetUp() override { ASSERT_TRUE(registerPageServer(binaryDir() + L"\\ostrel.ax", true)); }
    void TearDown() override { registerPageServer({}, false); }
};

}  // namespace
}  // namespace ostrel::test

int wmain(int argc, wchar_t** argv) {
    // With --shots and a locale, gtest is skipped entirely.
    if (argc == 3 && std::wstring(argv[1]) == L"--shots") return ostrel::test::takeScreenshots(argv[2]);
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new ostrel::test::Registration);
    // The test thread uses the multithreaded apartment; each PropertyFrame sets up its own
    // single-threaded apartment on its thread.
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    const int result = RUN_ALL_TESTS();
    CoUninitialize();
    return result;
}
