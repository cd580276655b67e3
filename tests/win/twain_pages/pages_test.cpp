// The control pages on a camera of the test's own, driven through their real controls (keys to the
// sliders, clicks on buttons, typed values in the small dialogs): what they read at a refresh, exactly
// which writes a user's action makes, the timers, the focus pages' modes, tracking and auto-repeat.
// Each page is also photographed in the run's language.
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>

#include <atomic>
#include <memory>
#include <thread>
#include <string>
#include <vector>

#include "common/mui.h"
#include "fake_host.h"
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

const wchar_t kHostClass[] = L"OstrelPageTestHost";

// A top-level window holding one page, as the task pane does.
class PageFixture : public ::testing::Test {
protected:
    // The class is registered on every SetUp and the result is not checked; once the first test
    // has registered it, later calls fail and the existing class is used.
    void SetUp() override {
        WNDCLASSW wc{};
        wc.lpfnWndProc = DefWindowProcW;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = kHostClass;
        wc.hbrBackground = GetSysColorBrush(COLOR_BTNFACE);
        RegisterClassW(&wc);
        // A plain top-level window, 420 by 360 pixels, that the pages are created in and that
        // photograph captures.
        window = CreateWindowExW(0, kHostClass, L"Pages", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 20, 20, 420, 360, nullptr,
                                 nullptr, wc.hInstance, nullptr);
        ASSERT_NE(window, nullptr);
        // A camera of the family with sensible answers; tests change what they need before open().
        host.ranges = {{4, {-8, 8, 0}},       {5, {0, 10, 3}},       {17, {10, 2000, 40}},  {132, {100, 1600, 100}},
                       {16, {0, 2, 1}},       {28, {0, 255, 128}},   {29, {0, 255, 130}},   {30, {0, 255, 132}},
                       {31, {-180, 180, 0}},  {23, {0, 200, 100}},   {26, {-64, 64, 0}},    {25, {0, 100, 50}},
                       {24, {20, 250, 100}},  {22, {0, 7, 2}},       {50, {2, 40, 16}},     {33, {0, 1000, 0}},
                       {37, {0, 20000, 0}},   {52, {10, 100, 10}},   {0x01000000, {0, 2, 0}}};
        // The expected texts and slider positions below are worked out from these values and the
        // ranges above, e.g. 17=250 ms, 132=400 gain, 33=500 focus, 52=25 zoom.
        host.values = {{4, 2},    {5, 4},    {17, 250}, {19, 1},  {132, 400}, {16, 1},  {28, 100}, {29, 110},
                       {30, 120}, {31, 10},  {23, 90},  {26, -5}, {25, 40},   {24, 80}, {22, 3},   {27, 0},
                       {32, 0},   {2, 0},    {3, 1},    {50, 20}, {33, 500},  {34, 0},  {52, 25},  {10, 192},
                       {0x01000000, 1}, {0x02000000, 0x47504A4D}, {0x02000001, 0x34363248}, {0x02000002, 0}};
    }
    void TearDown() override {
        page.reset();
        if (window) DestroyWindow(window);
    }

    template <typename Page>
    Page& open() {
        // The page keeps a reference to host, which is why host is declared before page and so
        // outlives it.
        auto made = std::make_unique<Page>(host);
        Page& p = *made;
        // Assigning over page destroys any page an earlier open made, so one test can move through
        // several pages.
        page = std::move(made);
        const HWND child = page->create(pageModule(), window);
        EXPECT_NE(child, nullptr);
        ShowWindow(child, SW_SHOW);
        // Gives the new page 50 ms of message handling so its first reads are done before the test
        // looks at controls.
        pump(50ms);
        return p;
    }
    HWND control(int id) const { return GetDlgItem(page->hwnd(), id); }
    std::string text(int id) const { return utf8(textOf(control(id))); }
    bool enabled(int id) const { return IsWindowEnabled(control(id)) != FALSE; }
    bool isChecked(int id) const { return SendMessageW(control(id), BM_GETCHECK, 0, 0) == BST_CHECKED; }
    LRESULT sliderPos(int id) const { return SendMessageW(control(id), TBM_GETPOS, 0, 0); }
    // A key pressed and released on a slider, as the keyboard moves it.
    void key(int id, UINT vk) {
        // Sent, not posted: the slider and the page handle both before key returns, so writes are
        // logged without a pump; the key-up matters because a slider reports the end of a move on
        // it.
        SendMessageW(control(id), WM_KEYDOWN, vk, 0);
        SendMessageW(control(id), WM_KEYUP, vk, 0);
    }
    void press(int id) {
        // BM_CLICK makes the button report a click as a user's would; the 20 ms pump lets whatever
        // the page posts in response run too.
        SendMessageW(control(id), BM_CLICK, 0, 0);
        pump(20ms);
    }
    void refresh(int code = kRefreshCapture) { SendMessageW(page->hwnd(), kPageRefreshMessage, code, 0); }
    void photograph(const char* name) {
        const LANGID language = testLanguage();
        // Maps the run's LANGID to a file tag: 0x409 English, 0x407 German, 0x411 Japanese,
        // anything else xx.
        const std::wstring tag = language == 0x409 ? L"en" : language == 0x407 ? L"de" : language == 0x411 ? L"ja" : L"xx";
        // Repaints the window and every child at once, then pumps 100 ms so the picture shows the
        // finished drawing.
        RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
        pump(100ms);
        std::wstring file = L"twain_page_";
        // Widens each char on its own, which holds only for ASCII names like the ones the tests
        // pass.
        for (const char* c = name; *c; ++c) file += static_cast<wchar_t>(*c);
        EXPECT_TRUE(ostrel::test::saveScreenshot(window, file + L"_" + tag));
    }

    FakeHost host;
    HWND window = nullptr;
    std::unique_ptr<CBasePage> page;
};

// --- Exposure ------------------------------------------------------------------------------------------------------

TEST_F(PageFixture, ExposureShowsTheCameraOnTheCubeRootScale) {
    open<CExposurePage>();
    // Exposure 17 runs 10 to 2000 ms and the slider works in cube roots of the time: 2000 *
    // cbrt(10 / 2000) gives 342.
    EXPECT_EQ(SendMessageW(control(IDC_TIME_SLIDER), TBM_GETRANGEMIN, 0, 0), 342);
    EXPECT_EQ(SendMessageW(control(IDC_TIME_SLIDER), TBM_GETRANGEMAX, 0, 0), 2000);
    // cbrt(250 / 2000) = 0.5, and 0.5 * 2000 = 1000.
    EXPECT_EQ(sliderPos(IDC_TIME_SLIDER), 1000) << "250 ms of 2000";
    EXPECT_EQ(text(IDC_TIME_BUTTON), "250ms");
    EXPECT_EQ(text(IDC_COMPENSATION_LABEL), "2");
    EXPECT_EQ(text(IDC_GAIN_LABEL), "400");
    EXPECT_TRUE(isChecked(IDC_AUTO_EXPOSURE));
    EXPECT_TRUE(enabled(IDC_COMPENSATION_SLIDER));
    // values[19] is 1, so auto exposure is on: compensation stays usable while time and gain,
    // which the camera picks, are off.
    EXPECT_FALSE(enabled(IDC_TIME_SLIDER) || enabled(IDC_TIME_BUTTON) || enabled(IDC_GAIN_SLIDER));
    photograph("exposure");

    // Clears the reads made while opening, so the checks below see only what the press causes.
    host.take();
    press(IDC_AUTO_EXPOSURE);
    EXPECT_EQ(host.takePuts(), Lines{"put 19=0"});
    EXPECT_FALSE(enabled(IDC_COMPENSATION_SLIDER));
    EXPECT_TRUE(enabled(IDC_TIME_SLIDER) && enabled(IDC_TIME_BUTTON) && enabled(IDC_GAIN_SLIDER));

    // The slider's ends and a step in between, by keys; letting go of the key writes nothing more.
    key(IDC_TIME_SLIDER, VK_HOME);
    // Home puts the slider at its minimum, 342, which maps back to exactly 10 ms.
    EXPECT_EQ(host.takePuts(), Lines{"put 17=10"});
    EXPECT_EQ(text(IDC_TIME_BUTTON), "10ms");
    // TBM_SETPOS moves the thumb without notifying the page, so nothing is written; one step right
    // from 999 reaches 1000, that is 0.5 cubed times 2000 = 250 ms.
    SendMessageW(control(IDC_TIME_SLIDER), TBM_SETPOS, TRUE, 999);
    key(IDC_TIME_SLIDER, VK_RIGHT);
    EXPECT_EQ(host.takePuts(), Lines{"put 17=250"});
    key(IDC_TIME_SLIDER, VK_END);
    EXPECT_EQ(host.takePuts(), Lines{"put 17=2000"});
    key(IDC_GAIN_SLIDER, VK_HOME);
    // Home writes the gain range's minimum, 100, and the label follows.
    EXPECT_EQ(host.takePuts(), Lines{"put 132=100"});
    EXPECT_EQ(text(IDC_GAIN_LABEL), "100");
    key(IDC_COMPENSATION_SLIDER, VK_HOME);  // disabled controls still take messages; the camera does not mind
    host.take();

    press(IDC_EXPOSURE_DEFAULTS);
    // Defaults are the ranges' def values written in the order compensation 4, time 17, gain 132;
    // 19 is not among them.
    EXPECT_EQ(host.takePuts(), (Lines{"put 4=0", "put 17=40", "put 132=100"})) << "auto exposure is left alone";
    EXPECT_EQ(text(IDC_TIME_BUTTON), "40ms");
}

// A value button reads as text until the pointer is over it, then is a push button until it leaves.
TEST_F(PageFixture, ValueButtonsLookLikeButtonsOnlyUnderThePointer) {
    open<CAfPage>();
    // Only the button-type bits of the style, which the page swaps between owner-draw and push
    // button.
    const auto type = [&](int id) { return GetWindowLongPtrW(control(id), GWL_STYLE) & BS_TYPEMASK; };
    for (int id : {IDC_FOCUS_MM_BUTTON, IDC_FOCUS_POSITION_BUTTON}) {
        EXPECT_EQ(type(id), BS_OWNERDRAW) << id;
        SendMessageW(control(id), WM_MOUSEMOVE, 0, MAKELPARAM(2, 2));
        EXPECT_EQ(type(id), BS_PUSHBUTTON) << id;
        SendMessageW(control(id), WM_MOUSEMOVE, 0, MAKELPARAM(3, 3));
        EXPECT_EQ(type(id), BS_PUSHBUTTON) << id;
        SendMessageW(control(id), WM_MOUSELEAVE, 0, 0);
        EXPECT_EQ(type(id), BS_OWNERDRAW) << id;
    }
    EXPECT_EQ(text(IDC_FOCUS_POSITION_BUTTON), "500") << "the text stays what it was";
}

TEST_F(PageFixture, ExposureFollowsTheCameraUnderAutomaticExposure) {
    open<CExposurePage>();
    host.values[17] = 33;
    host.values[132] = 800;
    // Longer than one refresh interval, so the page's timer re-reads 17 and 132 at least once.
    pump(1300ms);
    EXPECT_EQ(text(IDC_TIME_BUTTON), "33ms");
    EXPECT_EQ(text(IDC_GAIN_LABEL), "800");
    EXPECT_TRUE(host.takePuts().empty()) << "watching writes nothing";
}

TEST_F(PageFixture, ExposureTimeButtonOpensTheDialogAndShowsWhatWasWritten) {
    // Auto exposure off, so the time button is enabled and a click opens its dialog.
    host.values[19] = 0;
    open<CExposurePage>();
    host.take();
    // The first function opens the dialog with a click; the second is given the dialog to fill in
    // and confirm.
    driveModal([&] { return SendMessageW(control(IDC_TIME_BUTTON), BM_CLICK, 0, 0); },
               [&](HWND dialog) {
                   EXPECT_EQ(utf8(textOf(GetDlgItem(dialog, IDC_VALUE_EDIT))), "250");
                   typeInto(GetDlgItem(dialog, IDC_VALUE_EDIT), L"500");
                   click(GetDlgItem(dialog, IDOK));
               });
    EXPECT_EQ(host.takePuts(), Lines{"put 17=500"});
    EXPECT_EQ(text(IDC_TIME_BUTTON), "500ms");
    // 2000 * cbrt(500 / 2000) = 1259.92 and the slider shows 1259, so the position is cut, not
    // rounded.
    EXPECT_EQ(sliderPos(IDC_TIME_SLIDER), 1259);
}

TEST_F(PageFixture, WithoutCaptureEveryCameraControlIsOffAndNothingIsRead) {
    host.running = false;
    open<CExposurePage>();
    for (int id : {IDC_AUTO_EXPOSURE, IDC_COMPENSATION_SLIDER, IDC_TIME_SLIDER, IDC_TIME_BUTTON, IDC_GAIN_SLIDER,
                   IDC_EXPOSURE_DEFAULTS})
        EXPECT_FALSE(enabled(id)) << id;
    // With capture stopped the page asks the camera nothing, not even its ranges.
    EXPECT_TRUE(host.take().empty());
    host.running = true;
    // The default refresh code makes the page read everything again now that capture runs.
    refresh();
    EXPECT_TRUE(enabled(IDC_AUTO_EXPOSURE));
    EXPECT_EQ(text(IDC_TIME_BUTTON), "250ms");
}

TEST_F(PageFixture, ExposureRangeThatCannotBeReadKeepsTheSliderAndCountsAsAuto) {
    // Range and value of 17 and the value of 19 all fail.
    host.failing = {17, 19};
    open<CExposurePage>();
    EXPECT_TRUE(isChecked(IDC_AUTO_EXPOSURE)) << "a failed read counts as on";
    EXPECT_EQ(text(IDC_TIME_BUTTON), "");
}

// --- White balance, colour, mode, flip, anti-flicker, bit rate -------------------------------------------------------

TEST_F(PageFixture, WhiteBalanceModesAndGains) {
    open<CWbPage>();
    // Mode 16 is 1, shown as the global mode, with the gain sliders off.
    EXPECT_TRUE(isChecked(IDC_WB_GLOBAL));
    EXPECT_FALSE(enabled(IDC_WB_RED_SLIDER));
    EXPECT_EQ(text(IDC_WB_GREEN_LABEL), "110");
    photograph("white_balance");
    host.take();

    press(IDC_WB_MANUAL);
    // Manual white balance is mode 0.
    EXPECT_EQ(host.takePuts(), Lines{"put 16=0"});
    EXPECT_TRUE(enabled(IDC_WB_RED_SLIDER) && enabled(IDC_WB_GREEN_SLIDER) && enabled(IDC_WB_BLUE_SLIDER));
    key(IDC_WB_BLUE_SLIDER, VK_PRIOR);  // a page toward the maximum... or the minimum, by the control's rules
    const Lines blue = host.takePuts();
    ASSERT_EQ(blue.size(), 1u);
    // Whichever way PageUp moves it, exactly one write follows, carrying the value the blue label
    // now shows.
    EXPECT_EQ(blue[0], "put 30=" + text(IDC_WB_BLUE_LABEL));
    press(IDC_WB_DEFAULTS);
    // The def values of 28, 29 and 30, red, green then blue.
    EXPECT_EQ(host.takePuts(), (Lines{"put 28=128", "put 29=130", "put 30=132"}));

    press(IDC_WB_ROI);
    // Region mode writes 16=2, then reads 10 and writes back what it read; take rather than
    // takePuts, so the read's place between the writes is checked.
    EXPECT_EQ(host.take(), (Lines{"put 16=2", "get 10", "put 10=192"}));
    EXPECT_FALSE(enabled(IDC_WB_RED_SLIDER));
    // Outside manual mode the page shows the gains the camera chose.
    host.values[28] = 77;
    // One refresh tick later the label shows the camera's new red gain.
    pump(1300ms);
    EXPECT_EQ(text(IDC_WB_RED_LABEL), "77");
}

TEST_F(PageFixture, ColourDefaultsInOrderAndHueOnlyWhenTheCameraHasOne) {
    open<CColorPage>();
    // Hue 31 has a real range, -180 to 180, so its slider is on.
    EXPECT_TRUE(enabled(IDC_HUE_SLIDER));
    EXPECT_EQ(text(IDC_BRIGHTNESS_LABEL), "-5");
    photograph("color");
    host.take();
    press(IDC_COLOR_DEFAULTS);
    // Each slider's def in the page's fixed order, hue first when the camera has one.
    EXPECT_EQ(host.takePuts(), (Lines{"put 31=0", "put 23=100", "put 26=0", "put 25=50", "put 24=100"}));

    // A range of 0 to 0 counts as no hue: after a refresh the slider is off and the defaults skip
    // 31.
    host.ranges[31] = {0, 0, 0};
    refresh();
    EXPECT_FALSE(enabled(IDC_HUE_SLIDER));
    host.take();
    press(IDC_COLOR_DEFAULTS);
    EXPECT_EQ(host.takePuts(), (Lines{"put 23=100", "put 26=0", "put 25=50", "put 24=100"}));
}

TEST_F(PageFixture, ModeFlipAndFrequencyWriteTheirRegisters) {
    open<CModePage>();
    // Value 32 is 0, shown as colour; grey writes 1.
    EXPECT_TRUE(isChecked(IDC_MODE_COLOR));
    photograph("mode");
    host.take();
    press(IDC_MODE_GRAY);
    EXPECT_EQ(host.takePuts(), Lines{"put 32=1"});

    open<CFlipPage>();
    // Flip 2 is 0 and flip 3 is 1, so each press toggles and writes the opposite value.
    EXPECT_FALSE(isChecked(IDC_FLIP_HORIZONTAL));
    EXPECT_TRUE(isChecked(IDC_FLIP_VERTICAL));
    photograph("flip");
    host.take();
    press(IDC_FLIP_HORIZONTAL);
    press(IDC_FLIP_VERTICAL);
    EXPECT_EQ(host.takePuts(), (Lines{"put 2=1", "put 3=0"}));

    host.failing = {27};
    open<CHzPage>();
    EXPECT_TRUE(isChecked(IDC_HZ_DC)) << "an unreadable frequency shows DC";
    host.failing.clear();
    refresh();
    // With reading restored 27 is 0, shown as 60 Hz; the writes below show 50 Hz is 1 and DC is 2.
    EXPECT_TRUE(isChecked(IDC_HZ_60));
    EXPECT_FALSE(isChecked(IDC_HZ_DC));
    photograph("anti_flicker");
    host.take();
    press(IDC_HZ_50);
    press(IDC_HZ_DC);
    EXPECT_EQ(host.takePuts(), (Lines{"put 27=1", "put 27=2"}));
}

TEST_F(PageFixture, BitRate) {
    open<CBpsPage>();
    // The labels show the ends of range 50, 2 and 40, and its current value 20.
    EXPECT_EQ(text(IDC_BPS_MIN_LABEL), "2");
    EXPECT_EQ(text(IDC_BPS_MAX_LABEL), "40");
    EXPECT_EQ(text(IDC_BPS_VALUE_LABEL), "20");
    photograph("bitrate");
    host.take();
    key(IDC_BPS_SLIDER, VK_END);
    // End writes the maximum; Defaults then writes def 16 and the label follows.
    EXPECT_EQ(host.takePuts(), Lines{"put 50=40"});
    press(IDC_BPS_DEFAULTS);
    EXPECT_EQ(host.takePuts(), Lines{"put 50=16"});
    EXPECT_EQ(text(IDC_BPS_VALUE_LABEL), "16");
}

// --- Codec, misc, status ------------------------------------------------------------------------------------------------------

TEST_F(PageFixture, CodecListAndChoice) {
    open<CCodecPage>();
    const HWND list = control(IDC_CODEC_LIST);
    // Range 0x01000000 runs 0 to 2, so the list has three entries, and value 1 selects the second.
    ASSERT_EQ(SendMessageW(list, LB_GETCOUNT, 0, 0), 3);
    wchar_t entry[16];
    const char* expected[] = {"MJPG", "H264", "RGB"};
    for (int i = 0; i < 3; ++i) {
        SendMessageW(list, LB_GETTEXT, i, reinterpret_cast<LPARAM>(entry));
        EXPECT_EQ(utf8(entry), expected[i]);
    }
    EXPECT_EQ(SendMessageW(list, LB_GETCURSEL, 0, 0), 1);
    photograph("codec");
    host.take();
    // Focus first, then a Down key as a user would press it; the selection moves from entry 1 to 2
    // and the page writes the new index.
    SetFocus(list);
    SendMessageW(list, WM_KEYDOWN, VK_DOWN, 0);
    // The log prints ids in decimal: 16777216 is 0x01000000.
    EXPECT_EQ(host.takePuts(), Lines{"put 16777216=2"});
    press(IDC_CODEC_DEFAULT);
    // Default selects entry 0, the range's def, and writes it.
    EXPECT_EQ(SendMessageW(list, LB_GETCURSEL, 0, 0), 0);
    EXPECT_EQ(host.takePuts(), Lines{"put 16777216=0"});

    // A camera without a codec list streams MJPEG; "Default" has nothing to write.
    host.failing = {0x01000000};
    refresh();
    ASSERT_EQ(SendMessageW(list, LB_GETCOUNT, 0, 0), 1);
    SendMessageW(list, LB_GETTEXT, 0, reinterpret_cast<LPARAM>(entry));
    EXPECT_EQ(utf8(entry), "MJPG");
    host.take();
    press(IDC_CODEC_DEFAULT);
    EXPECT_TRUE(host.takePuts().empty());
}

TEST_F(PageFixture, MiscSlidersAndTheTwoFlags) {
    host.values[133] = 1;
    open<CMiscPage>();
    // Denoise 5 is 4 and sharpness 22 is 3 in the values table.
    EXPECT_EQ(text(IDC_DENOISE_LABEL), "4");
    EXPECT_EQ(text(IDC_SHARPNESS_LABEL), "3");
    EXPECT_FALSE(isChecked(IDC_MISC_NEGATIVE)) << "the boxes start unchecked";
    EXPECT_FALSE(isChecked(IDC_MISC_BGR));
    photograph("misc");
    host.take();
    key(IDC_SHARPNESS_SLIDER, VK_END);
    press(IDC_MISC_NEGATIVE);
    press(IDC_MISC_BGR);
    press(IDC_MISC_BGR);
    // End writes sharpness max 7; Negative writes 133=1 although the camera already held 1, as the
    // box started unchecked.
    EXPECT_EQ(host.takePuts(), (Lines{"put 22=7", "put 133=1"}));
    // The BGR box writes no control: each press goes to setBgrOrder, checked then unchecked.
    EXPECT_EQ(host.bgrOrders, (std::vector<bool>{true, false}));
}

TEST_F(PageFixture, StatusShowsTheFrameRateOfTheRing) {
    // A camera at 30 frames a second, counted on a thread of its own as the frame receiver counts.
    std::atomic<bool> streaming = true;
    std::atomic<std::uint32_t> counted = 0;
    // Each frame is due at start + n/30 s, so sleeping until that time keeps 30 a second without
    // drift piling up.
    std::thread camera([&] {
        const auto start = std::chrono::steady_clock::now();
        for (int n = 0; streaming; ++n) {
            std::this_thread::sleep_until(start + n * 1000ms / 30);
            host.frames.countFrame(static_cast<std::uint32_t>(GetTickCount64()));
            ++counted;
        }
    });
    open<CStatusPage>();
    EXPECT_EQ(text(IDC_STATUS_TOTAL), "");
    // 2.7 s leaves room for a few refreshes and about 80 frames.
    pump(2700ms);
    const std::string total = text(IDC_STATUS_TOTAL), rate = text(IDC_STATUS_RATE);
    streaming = false;
    camera.join();
    // Prefixes come from the MUI table so the check holds in every language of the run.
    const std::string totalPrefix = utf8(MuiLookup(L"Total Frames", 0)) + ": ";
    ASSERT_EQ(total.rfind(totalPrefix, 0), 0u) << total;
    // Within 40 frames of the count, since the page took its figure at a refresh, not at this
    // instant.
    EXPECT_NEAR(std::stod(total.substr(totalPrefix.size())), counted.load(), 40);
    const std::string prefix = utf8(MuiLookup(L"Frame Rate", 0)) + ": ";
    ASSERT_EQ(rate.rfind(prefix, 0), 0u) << rate;
    EXPECT_NEAR(std::stod(rate.substr(prefix.size())), 30.0, 3.0) << "the camera's rate";
    photograph("status");
    refresh();
    EXPECT_EQ(text(IDC_STATUS_RATE), "") << "a camera start empties the figures";
}

// --- Focus pages ---------------------------------------------------------------------------------------------------------------

TEST_F(PageFixture, FocusPageShowsPositionAndMillimetres) {
    open<CAfPage>();
    // Focus 33 runs 0 to 1000 and the slider is upside down, position = 1000 - value; 500 sits in
    // the middle either way.
    EXPECT_EQ(sliderPos(IDC_FOCUS_SLIDER), 500);
    EXPECT_EQ(text(IDC_FOCUS_POSITION_BUTTON), "500");
    // Millimetres follow the position linearly over 0 to 20 mm: 500 of 1000 is 10.00 mm.
    EXPECT_EQ(text(IDC_FOCUS_MM_BUTTON), "10.00mm");
    EXPECT_EQ(text(IDC_FOCUS_MM_LOW_LABEL), "0.00mm");
    EXPECT_EQ(text(IDC_FOCUS_MM_HIGH_LABEL), "20.00mm");
    EXPECT_EQ(text(IDC_FOCUS_MAX_LABEL), "1000");
    EXPECT_TRUE(isChecked(IDC_FOCUS_MANUAL));
    EXPECT_TRUE(enabled(IDC_FOCUS_SLIDER) && enabled(IDC_FOCUS_ONCE));
    photograph("focus");
    host.take();

    // "+" goes toward the maximum, the top of the slider.
    press(IDC_FOCUS_PLUS);
    // Plus steps the value by 1 to 501, and the slider shows 1000 - 501 = 499.
    EXPECT_EQ(host.takePuts(), Lines{"put 33=501"});
    EXPECT_EQ(sliderPos(IDC_FOCUS_SLIDER), 499);
    press(IDC_FOCUS_MINUS);
    press(IDC_FOCUS_MINUS);
    EXPECT_EQ(host.takePuts(), (Lines{"put 33=500", "put 33=499"}));
    key(IDC_FOCUS_SLIDER, VK_HOME);  // the top
    EXPECT_EQ(host.takePuts(), Lines{"put 33=1000"});
    press(IDC_FOCUS_PLUS);
    EXPECT_TRUE(host.takePuts().empty()) << "nothing above the top";
    EXPECT_EQ(text(IDC_FOCUS_MM_BUTTON), "20.00mm");

    // Typed millimetres become a position.
    driveModal([&] { return SendMessageW(control(IDC_FOCUS_MM_BUTTON), BM_CLICK, 0, 0); },
               [&](HWND dialog) {
                   // The dialog starts from the shown millimetres, with two decimals.
                   EXPECT_EQ(utf8(textOf(GetDlgItem(dialog, IDC_VALUE_EDIT))), "20.00");
                   typeInto(GetDlgItem(dialog, IDC_VALUE_EDIT), L"12.5");
                   click(GetDlgItem(dialog, IDOK));
               });
    // 12.5 mm of 20 is 0.625 of 1000, so 625 is written.
    EXPECT_EQ(host.takePuts(), Lines{"put 33=625"});
    EXPECT_EQ(text(IDC_FOCUS_MM_BUTTON), "12.50mm");
    EXPECT_EQ(text(IDC_FOCUS_POSITION_BUTTON), "625");
    driveModal([&] { return SendMessageW(control(IDC_FOCUS_POSITION_BUTTON), BM_CLICK, 0, 0); },
               [&](HWND dialog) {
                   typeInto(GetDlgItem(dialog, IDC_VALUE_EDIT), L"250");
                   click(GetDlgItem(dialog, IDOK));
               });
    EXPECT_EQ(host.takePuts(), Lines{"put 33=250"});
    // 250 of 1000 is a quarter of 20 mm, 5.00 mm.
    EXPECT_EQ(text(IDC_FOCUS_MM_BUTTON), "5.00mm");
}

TEST_F(PageFixture, FocusModesAndTracking) {
    open<CAfPage>();
    host.take();
    // The fixture holds a base pointer; the cast holds because open just made a CAfPage.
    auto& af = static_cast<CAfPage&>(*page);
    press(IDC_FOCUS_AUTO);
    EXPECT_EQ(host.takePuts(), Lines{"put 34=1"});
    EXPECT_TRUE(af.tracking());
    // Auto and once each mark the zone time; manual does not, as the count is 2 after once.
    EXPECT_EQ(host.zoneMarks, 1);
    EXPECT_FALSE(enabled(IDC_FOCUS_SLIDER) || enabled(IDC_FOCUS_PLUS) || enabled(IDC_FOCUS_MM_BUTTON) ||
                 enabled(IDC_FOCUS_ONCE));
    // The camera focuses: the page follows.
    host.values[33] = 700;
    // Tracking re-reads 33: 700 shows in the button and the inverted slider, 1000 - 700 = 300.
    pump(1700ms);
    EXPECT_EQ(text(IDC_FOCUS_POSITION_BUTTON), "700");
    EXPECT_EQ(sliderPos(IDC_FOCUS_SLIDER), 300);
    EXPECT_TRUE(host.takePuts().empty());

    press(IDC_FOCUS_MANUAL);
    EXPECT_EQ(host.takePuts(), Lines{"put 34=0"});
    EXPECT_FALSE(af.tracking());
    press(IDC_FOCUS_ONCE);
    EXPECT_EQ(host.takePuts(), Lines{"put 34=2"});
    EXPECT_TRUE(af.tracking());
    EXPECT_EQ(host.zoneMarks, 2);
    press(IDC_FOCUS_CONJUGATE);
    EXPECT_EQ(host.takePuts(), Lines{"put 34=3"});
    // Conjugate, mode 3, is written but the page shows it as manual with the slider usable.
    EXPECT_TRUE(isChecked(IDC_FOCUS_MANUAL));
    EXPECT_TRUE(enabled(IDC_FOCUS_SLIDER));

    // Refresh with the camera focusing automatically.
    host.values[34] = 1;
    refresh();
    EXPECT_TRUE(isChecked(IDC_FOCUS_AUTO));
    EXPECT_FALSE(enabled(IDC_FOCUS_SLIDER));
    // And with the camera stopped.
    host.running = false;
    refresh();
    EXPECT_EQ(text(IDC_FOCUS_POSITION_BUTTON), "");
    // Stopped, the low label loses its millimetre form and shows a bare 0.
    EXPECT_EQ(text(IDC_FOCUS_MM_LOW_LABEL), "0");
    EXPECT_FALSE(enabled(IDC_FOCUS_AUTO) || enabled(IDC_FOCUS_CONJUGATE));
}

TEST_F(PageFixture, HeldPlusRepeatsUntilReleased) {
    open<CAfPage>();
    host.take();
    const HWND plus = control(IDC_FOCUS_PLUS);
    SendMessageW(plus, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(3, 3));
    pump(1900ms);
    SendMessageW(plus, WM_LBUTTONUP, 0, MAKELPARAM(3, 3));
    pump(400ms);
    const Lines puts = host.takePuts();
    // One step after a second, then at the keyboard's rate, then the click of the release itself.
    ASSERT_GE(puts.size(), 3u);
    // Each write is the previous plus one from 501: no step is skipped or repeated.
    for (std::size_t i = 0; i < puts.size(); ++i) EXPECT_EQ(puts[i], "put 33=" + std::to_string(501 + i));
    pump(600ms);
    EXPECT_TRUE(host.takePuts().empty()) << "released: no more steps";
}

TEST_F(PageFixture, ZoomAndFocusPage) {
    open<CAfdmPage>();
    auto& afdm = static_cast<CAfdmPage&>(*page);
    // Zoom 52 is 25 tenths, shown as 2.5X.
    EXPECT_EQ(text(IDC_ZOOM_BUTTON), "2.5X");
    // The zoom slider is inverted too: 100 + 10 - 25 = 85.
    EXPECT_EQ(sliderPos(IDC_ZOOM_SLIDER), 85) << "max + min - zoom";
    EXPECT_EQ(text(IDC_AFDM_POSITION_BUTTON), "500");
    EXPECT_TRUE(isChecked(IDC_FOCUS_MANUAL));
    photograph("zoom_focus");
    host.take();

    // A zoom change in manual mode hands focusing to the camera without writing the mode.
    press(IDC_ZOOM_PLUS);
    // Plus adds one tenth, 26 shown as 2.6X, and only 52 is written: the page turns to automatic
    // focusing without writing 34.
    EXPECT_EQ(host.takePuts(), Lines{"put 52=26"});
    EXPECT_EQ(text(IDC_ZOOM_BUTTON), "2.6X");
    EXPECT_TRUE(isChecked(IDC_FOCUS_AUTO));
    EXPECT_TRUE(afdm.tracking());
    EXPECT_FALSE(enabled(IDC_FOCUS_SLIDER));
    driveModal([&] { return SendMessageW(control(IDC_ZOOM_BUTTON), BM_CLICK, 0, 0); },
               [&](HWND dialog) {
                   // The dialog shows tenths as a decimal; typing 4 writes 40.
                   EXPECT_EQ(utf8(textOf(GetDlgItem(dialog, IDC_VALUE_EDIT))), "2.6");
                   typeInto(GetDlgItem(dialog, IDC_VALUE_EDIT), L"4");
                   click(GetDlgItem(dialog, IDOK));
               });
    EXPECT_EQ(host.takePuts(), Lines{"put 52=40"});
    press(IDC_FOCUS_MANUAL);
    EXPECT_EQ(host.takePuts(), Lines{"put 34=0"});
    EXPECT_TRUE(enabled(IDC_FOCUS_SLIDER));

    // Reset: everything waits until the lens is back at its default position.
    press(IDC_FOCUS_RESET);
    // Reset writes mode 3 and shows zoom 1.0X, the range's def 10, without writing 52.
    EXPECT_EQ(host.takePuts(), Lines{"put 34=3"});
    EXPECT_EQ(text(IDC_ZOOM_BUTTON), "1.0X");
    EXPECT_TRUE(afdm.resetting());
    // While 33 stays at 500, each tick finds the lens away from its default 0 and keeps every
    // control off.
    pump(1300ms);
    for (int id : {IDC_ZOOM_SLIDER, IDC_FOCUS_RESET, IDC_FOCUS_AUTO, IDC_FOCUS_MANUAL, IDC_FOCUS_SLIDER})
        EXPECT_FALSE(enabled(id)) << id;
    // The lens reaches def 0; the next tick ends the reset, enables the controls again and writes
    // manual mode 34=0.
    host.values[33] = 0;
    pump(1300ms);
    EXPECT_FALSE(afdm.resetting());
    EXPECT_TRUE(enabled(IDC_ZOOM_SLIDER) && enabled(IDC_FOCUS_RESET) && enabled(IDC_FOCUS_SLIDER));
    EXPECT_TRUE(isChecked(IDC_FOCUS_MANUAL));
    EXPECT_EQ(host.takePuts(), Lines{"put 34=0"});
    EXPECT_EQ(text(IDC_AFDM_POSITION_BUTTON), "0");
}

}  // namespace
}  // namespace ostrel::twain::test
