// The filter's property pages in the system's property frame, driven through their real controls, in
// German (the frame's locale 0x0407): what each page writes to the filter, what it shows, and the
// translated messages of its dialogs. The same program, started with "--shots LCID", shows every page
// in another language for the screenshots (translation is chosen once per process).
#include <windows.h>
#include <ocidl.h>
#include <olectl.h>

#include <commctrl.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cwchar>
#include <string>

#include <vfwmsgs.h>

#include "fake_filter.h"
#include "filter/pages/page_resources.h"
#include "filter/guids.h"
#include "page_server.h"
#include "property_frame.h"
#include "support/test_support.h"

namespace ostrel::test {
namespace {

using namespace std::chrono_literals;

constexpr LCID kGerman = 0x0407;

const CLSID* const kAllPages[] = {&filter::CLSID_SizePage, &filter::CLSID_FormatPage, &filter::CLSID_ExposurePage, &filter::CLSID_MiscPage,
                                  &filter::CLSID_ColorPage, &filter::CLSID_RoiPage,   &filter::CLSID_WbPage,       &filter::CLSID_AfdmPage};
const wchar_t* const kPageNames[] = {L"size", L"format", L"exposure", L"misc", L"color", L"roi", L"wb", L"focus"};

// What the pages of this process show for an English text.
std::wstring translated(const wchar_t* english) {
    using Translate = const wchar_t* (*)(const wchar_t*);
    const HMODULE probe = GetModuleHandleW(L"filter_pages_probe.dll");
    const auto translate = probe ? reinterpret_cast<Translate>(reinterpret_cast<void*>(GetProcAddress(probe, "probeTranslate"))) : nullptr;
    return translate ? translate(english) : english;
}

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

LONG sliderPos(HWND slider) { return LONG(send(slider, TBM_GETPOS)); }

class Pages : public ::testing::Test {
protected:
    void SetUp() override { filter_ = win::createObject<IUnknown>(new FakeFilter, IID_IUnknown); }
    FakeFilter& fake() { return *static_cast<FakeFilter*>(reinterpret_cast<win::ComObject*>(filter_.get())); }

    std::unique_ptr<PropertyFrame> open(const CLSID& page) {
        auto frame = std::make_unique<PropertyFrame>(filter_.get(), std::vector<CLSID>{page}, kGerman);
        EXPECT_TRUE(waitUntil([&] { return frame->page() != nullptr; }, 30s)) << "no page shown";
        Sleep(300);  // let the page paint before it is looked at
        return frame;
    }

    // Waits for the writes a control sends (they come on the frame's thread).
    std::vector<Write> writesAfter(const std::function<void()>& action, size_t expected) {
        fake().takeWrites();
        action();
        std::vector<Write> writes;
        waitUntil([&] {
            for (const Write& w : fake().takeWrites()) writes.push_back(w);
            return writes.size() >= expected;
        });
        Sleep(100);
        for (const Write& w : fake().takeWrites()) writes.push_back(w);
        return writes;
    }

    // The dialog a value button opens, given text, confirmed; the message box it answers with, if any,
    // is read and closed. Returns the message (empty when the dialog closed without one).
    std::wstring enterValue(PropertyFrame& frame, int button, const wchar_t* caption, const std::wstring& text) {
        click(frame.control(button));
        const HWND dialog = frame.waitForWindow(translated(caption));
        if (!dialog) return L"<no dialog>";
        type(GetDlgItem(dialog, IDC_VALUE_EDIT), text);
        PostMessageW(dialog, WM_COMMAND, IDOK, 0);
        const HWND box = frame.waitForWindow(translated(L"Error"), 3s);
        if (!box) {
            waitUntil([&] { return !IsWindow(dialog); });
            return L"";
        }
        std::wstring message;
        for (const std::wstring& t : PropertyFrame::childTexts(box)) {
            if (t.size() > message.size()) message = t;
        }
        PostMessageW(box, WM_COMMAND, IDOK, 0);
        waitUntil([&] { return !IsWindow(box); });
        PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
        waitUntil([&] { return !IsWindow(dialog); });
        return message;
    }

    win::ComPtr<IUnknown> filter_;
};

TEST_F(Pages, ExposureSliderScaleDefaultsAndDialog) {
    auto frame = open(filter::CLSID_ExposurePage);
    const HWND slider = frame->control(IDC_EXPOSURE_TIME);
    ASSERT_TRUE(slider);
    // 1 ms … 1000 ms: the slider runs from 100 to 1000, and 8 ms stands at 200.
    EXPECT_EQ(send(slider, TBM_GETRANGEMIN), 100);
    EXPECT_EQ(send(slider, TBM_GETRANGEMAX), 1000);
    EXPECT_EQ(sliderPos(slider), 200);
    EXPECT_EQ(windowText(frame->control(IDC_EXPOSURE_TIME_BUTTON)), L"8ms");
    EXPECT_EQ(windowText(frame->control(IDC_GAIN_LABEL)), L"200");
    // Auto exposure is off: the time and gain are the user's, the compensation is not.
    EXPECT_TRUE(IsWindowEnabled(slider));
    EXPECT_FALSE(IsWindowEnabled(frame->control(IDC_COMPENSATION)));

    // The thumb moved by the keyboard to 500 writes 125 ms.
    send(slider, TBM_SETPOS, TRUE, 499);
    auto writes = writesAfter([&] { key(slider, VK_RIGHT); }, 1);
    ASSERT_FALSE(writes.empty());
    EXPECT_EQ(writes.front(), (Write{17, 125})) << show(writes);
    EXPECT_EQ(windowText(frame->control(IDC_EXPOSURE_TIME_BUTTON)), L"125ms");

    // Defaults: compensation, time and gain, and the button shows the default time at once.
    writes = writesAfter([&] { click(frame->control(IDC_EXPOSURE_DEFAULTS)); }, 3);
    EXPECT_EQ(writes, (std::vector<Write>{{4, 120}, {17, 10}, {132, 100}})) << show(writes);
    EXPECT_EQ(windowText(frame->control(IDC_EXPOSURE_TIME_BUTTON)), L"10ms");
    EXPECT_EQ(windowText(frame->control(IDC_GAIN_LABEL)), L"100");

    // Typed times: "12.7" writes 12; bad input writes nothing and says why, in the frame's language.
    struct Case {
        const wchar_t* text;
        const wchar_t* message;  // English, or null for success
    };
    const Case cases[] = {
        {L"12a", L"The exposure time is invalid."},
        {L"", L"The exposure time must not be empty."},
        {L"1001", L"The exposure time is out of range."},
        {L"12.7", nullptr},
    };
    for (const Case& c : cases) {
        fake().takeWrites();
        const std::wstring message = enterValue(*frame, IDC_EXPOSURE_TIME_BUTTON, L"Exposure Time", c.text);
        const auto written = fake().takeWrites();
        if (c.message) {
            EXPECT_EQ(message, translated(c.message)) << narrow(c.text);
            EXPECT_TRUE(written.empty()) << narrow(c.text) << show(written);
        } else {
            EXPECT_EQ(message, L"");
            EXPECT_EQ(written, (std::vector<Write>{{17, 12}})) << show(written);
            EXPECT_EQ(windowText(frame->control(IDC_EXPOSURE_TIME_BUTTON)), L"12ms");
        }
    }
    EXPECT_NE(translated(L"The exposure time is invalid."), L"The exposure time is invalid.")
        << "the German table was not loaded";
    saveScreenshot(frame->frame(), L"filter_pages_de_exposure");
}

TEST_F(Pages, ExposureFollowsTheCameraUnderAutoExposure) {
    auto frame = open(filter::CLSID_ExposurePage);
    auto writes = writesAfter([&] { click(frame->control(IDC_AUTO_EXPOSURE)); }, 1);
    EXPECT_EQ(writes, (std::vector<Write>{{19, 1}})) << show(writes);
    EXPECT_FALSE(IsWindowEnabled(frame->control(IDC_EXPOSURE_TIME)));
    EXPECT_FALSE(IsWindowEnabled(frame->control(IDC_EXPOSURE_TIME_BUTTON)));
    EXPECT_FALSE(IsWindowEnabled(frame->control(IDC_GAIN)));
    EXPECT_TRUE(IsWindowEnabled(frame->control(IDC_COMPENSATION)));
    // The camera changes both; the page follows within its one-second refresh.
    fake().set(17, 40);
    fake().set(132, 321);
    EXPECT_TRUE(waitUntil([&] { return windowText(frame->control(IDC_EXPOSURE_TIME_BUTTON)) == L"40ms"; }, 60s));
    EXPECT_TRUE(waitUntil([&] { return windowText(frame->control(IDC_GAIN_LABEL)) == L"321"; }, 60s));
    EXPECT_EQ(sliderPos(frame->control(IDC_GAIN)), 321);
}

TEST_F(Pages, ExposurePageNeedsTheExposureRange) {
    // Without register access the filter cannot give the exposure time's range: no page.
    fake().removeRange(17);
    PropertyFrame frame(filter_.get(), {filter::CLSID_ExposurePage}, kGerman);
    Sleep(1500);
    EXPECT_EQ(frame.control(IDC_EXPOSURE_TIME), nullptr);
}

TEST_F(Pages, ObjectWithoutIOstrelGetsNoPage) {
    win::ComPtr<IUnknown> plain;
    CreateStreamOnHGlobal(nullptr, TRUE, reinterpret_cast<IStream**>(plain.put()));
    ASSERT_TRUE(plain);
    PropertyFrame frame(plain.get(), {filter::CLSID_ColorPage}, kGerman);
    Sleep(1500);
    EXPECT_EQ(frame.control(IDC_HUE), nullptr);
}

TEST_F(Pages, SizeAndFormatListsInTheFrame) {
    {
        auto frame = open(filter::CLSID_SizePage);
        const HWND list = frame->control(IDC_SIZE_LIST);
        ASSERT_EQ(send(list, CB_GETCOUNT), 3);
        wchar_t text[64] = {};
        send(list, CB_GETLBTEXT, 1, reinterpret_cast<LPARAM>(text));
        EXPECT_STREQ(text, L"1280 * 720");
        EXPECT_EQ(send(list, CB_GETCURSEL), 0);
        key(list, VK_DOWN);
        key(list, VK_DOWN);
        EXPECT_EQ(send(list, CB_GETCURSEL), 2);
        EXPECT_TRUE(fake().takeWrites().empty()) << "a size waits for Apply";
    }
    auto frame = open(filter::CLSID_FormatPage);
    const HWND codecs = frame->control(IDC_CODEC_LIST);
    ASSERT_EQ(send(codecs, CB_GETCOUNT), 2);
    wchar_t text[64] = {};
    send(codecs, CB_GETLBTEXT, 1, reinterpret_cast<LPARAM>(text));
    EXPECT_STREQ(text, L"NV12");
    EXPECT_EQ(send(codecs, CB_GETCURSEL), 0);
    saveScreenshot(frame->frame(), L"filter_pages_de_format");
}

// Wine's property frame never calls a page's Apply (its OK and Apply buttons only close or do
// nothing), so the size and format pages' Apply is driven here through a page site of the test's own,
// as a frame that applies calls it.
class TestSite : public win::ComObject, public IPropertyPageSite {
public:
    TestSite() = default;
    OSTREL_COM_DELEGATE_IUNKNOWN
    HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID iid, void** out) override {
        if (iid == IID_IPropertyPageSite) return win::getInterface(static_cast<IPropertyPageSite*>(this), out);
        return ComObject::NonDelegatingQueryInterface(iid, out);
    }
    HRESULT STDMETHODCALLTYPE OnStatusChange(DWORD flags) override {
        statusChanges += (flags & PROPPAGESTATUS_DIRTY) ? 1 : 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetLocaleID(LCID* locale) override {
        *locale = kGerman;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetPageContainer(IUnknown**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE TranslateAccelerator(MSG*) override { return E_NOTIMPL; }
    int statusChanges = 0;
};

TEST_F(Pages, SizeAndFormatApplyThroughTheirSite) {
    auto* site = new TestSite;
    const auto siteRef = win::createObject<IPropertyPageSite>(site, IID_IPropertyPageSite);
    HWND parent = CreateWindowExW(0, L"Static", L"", WS_OVERLAPPEDWINDOW, 0, 0, 500, 400, nullptr, nullptr, nullptr,
                                  nullptr);
    ASSERT_TRUE(parent);
    const RECT rect{0, 0, 450, 300};
    for (const bool format : {false, true}) {
        SCOPED_TRACE(format ? "format page" : "size page");
        win::ComPtr<IPropertyPage> page;
        ASSERT_EQ(CoCreateInstance(format ? filter::CLSID_FormatPage : filter::CLSID_SizePage, nullptr,
                                   CLSCTX_INPROC_SERVER, IID_IPropertyPage, reinterpret_cast<void**>(page.put())),
                  S_OK);
        IUnknown* objects[] = {filter_.get()};
        ASSERT_EQ(page->SetObjects(1, objects), S_OK);
        EXPECT_EQ(page->Apply(), E_UNEXPECTED) << "no site yet";
        ASSERT_EQ(page->SetPageSite(siteRef.get()), S_OK);
        // The title in the site's language.
        PROPPAGEINFO info{};
        ASSERT_EQ(page->GetPageInfo(&info), S_OK);
        EXPECT_EQ(std::wstring(info.pszTitle), translated(format ? L"Format" : L"Size"));
        EXPECT_GT(info.size.cx, 0);
        CoTaskMemFree(info.pszTitle);
        ASSERT_EQ(page->Activate(parent, &rect, TRUE), S_OK);
        HWND dialog = FindWindowExW(parent, nullptr, L"#32770", nullptr);
        ASSERT_TRUE(dialog);
        // The user picks another size (and codec): the page tells its site, and Apply writes them.
        const int before = site->statusChanges;
        SendMessageW(GetDlgItem(dialog, IDC_SIZE_LIST), CB_SETCURSEL, 2, 0);
        SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDC_SIZE_LIST, CBN_SELCHANGE),
                     LPARAM(GetDlgItem(dialog, IDC_SIZE_LIST)));
        EXPECT_GT(site->statusChanges, before);
        if (format) SendMessageW(GetDlgItem(dialog, IDC_CODEC_LIST), CB_SETCURSEL, 1, 0);
        fake().takeWrites();
        EXPECT_EQ(page->Apply(), S_OK);
        EXPECT_EQ(fake().takeWrites(),
                  format ? (std::vector<Write>{{147, 2}, {0x01000000, 1}}) : (std::vector<Write>{{147, 2}}));
        // While the pin is connected the filter refuses, and Apply says so.
        fake().setConnected(true);
        SendMessageW(GetDlgItem(dialog, IDC_SIZE_LIST), CB_SETCURSEL, 0, 0);
        EXPECT_EQ(page->Apply(), VFW_E_WRONG_STATE);
        EXPECT_EQ(fake().value(147), 2);
        fake().setConnected(false);
        fake().set(147, 0);
        fake().set(0x01000000, 0);
        EXPECT_EQ(page->Deactivate(), S_OK);
        EXPECT_EQ(page->SetObjects(0, nullptr), S_OK);
        EXPECT_EQ(page->Apply(), E_POINTER) << "no filter any more";
        page->SetPageSite(nullptr);
    }
    DestroyWindow(parent);
}

TEST_F(Pages, ColorSlidersDefaultsAndEmptyHue) {
    {
        auto frame = open(filter::CLSID_ColorPage);
        const HWND hue = frame->control(IDC_HUE);
        EXPECT_TRUE(IsWindowEnabled(hue));
        // A range below zero keeps its sign (a packed 16-bit range would not).
        EXPECT_EQ(LONG(send(hue, TBM_GETRANGEMIN)), -180);
        EXPECT_EQ(LONG(send(hue, TBM_GETRANGEMAX)), 180);
        EXPECT_EQ(sliderPos(hue), 0);
        EXPECT_EQ(windowText(frame->control(IDC_SATURATION_LABEL)), L"64");
        const HWND gamma = frame->control(IDC_GAMMA);
        auto writes = writesAfter([&] { key(gamma, VK_RIGHT); }, 1);
        ASSERT_FALSE(writes.empty());
        EXPECT_EQ(writes.front(), (Write{24, 101})) << show(writes);
        EXPECT_EQ(windowText(frame->control(IDC_GAMMA_LABEL)), L"101");
        writes = writesAfter([&] { click(frame->control(IDC_HSB_DEFAULTS)); }, 3);
        EXPECT_EQ(writes, (std::vector<Write>{{31, 0}, {23, 64}, {26, 0}})) << show(writes);
        writes = writesAfter([&] { click(frame->control(IDC_CG_DEFAULTS)); }, 2);
        EXPECT_EQ(writes, (std::vector<Write>{{25, 32}, {24, 100}})) << show(writes);
        saveScreenshot(frame->frame(), L"filter_pages_de_color");
    }
    // A camera whose hue has no room: the slider is off and "Defaults" leaves the hue alone.
    fake().setRange(31, {0, 0, 0});
    auto frame = open(filter::CLSID_ColorPage);
    EXPECT_FALSE(IsWindowEnabled(frame->control(IDC_HUE)));
    const auto writes = writesAfter([&] { click(frame->control(IDC_HSB_DEFAULTS)); }, 2);
    EXPECT_EQ(writes, (std::vector<Write>{{23, 64}, {26, 0}})) << show(writes);
}

TEST_F(Pages, WhiteBalanceModes) {
    auto frame = open(filter::CLSID_WbPage);
    EXPECT_EQ(send(frame->control(IDC_WB_MANUAL), BM_GETCHECK), BST_CHECKED);
    EXPECT_TRUE(IsWindowEnabled(frame->control(IDC_WB_RED)));
    // "Global Auto": the sliders are the camera's, and follow it once a second.
    auto writes = writesAfter([&] { click(frame->control(IDC_WB_GLOBAL_AUTO)); }, 1);
    EXPECT_EQ(writes, (std::vector<Write>{{16, 1}})) << show(writes);
    for (const int slider : {IDC_WB_RED, IDC_WB_GREEN, IDC_WB_BLUE}) EXPECT_FALSE(IsWindowEnabled(frame->control(slider)));
    fake().set(28, 90);
    EXPECT_TRUE(waitUntil([&] { return windowText(frame->control(IDC_WB_RED_LABEL)) == L"90"; }, 60s));
    EXPECT_EQ(sliderPos(frame->control(IDC_WB_RED)), 90);
    // "Manual" stops following.
    writes = writesAfter([&] { click(frame->control(IDC_WB_MANUAL)); }, 1);
    EXPECT_EQ(writes, (std::vector<Write>{{16, 0}})) << show(writes);
    EXPECT_TRUE(IsWindowEnabled(frame->control(IDC_WB_BLUE)));
    fake().set(30, 7);
    Sleep(2500);
    EXPECT_EQ(windowText(frame->control(IDC_WB_BLUE_LABEL)), L"128");
    writes = writesAfter([&] { click(frame->control(IDC_WB_DEFAULTS)); }, 3);
    EXPECT_EQ(writes, (std::vector<Write>{{28, 128}, {29, 128}, {30, 128}})) << show(writes);
}

TEST_F(Pages, MiscellaneousControls) {
    fake().set(27, 2);
    fake().set(3, 1);
    fake().set(32, 5);
    auto frame = open(filter::CLSID_MiscPage);
    EXPECT_EQ(send(frame->control(IDC_FLICKER_DC), BM_GETCHECK), BST_CHECKED);
    EXPECT_EQ(send(frame->control(IDC_FLIP_VERTICAL), BM_GETCHECK), BST_CHECKED);
    EXPECT_EQ(send(frame->control(IDC_FLIP_HORIZONTAL), BM_GETCHECK), BST_UNCHECKED);
    EXPECT_EQ(send(frame->control(IDC_MODE_GRAY), BM_GETCHECK), BST_CHECKED);
    EXPECT_EQ(windowText(frame->control(IDC_SHARPNESS_LABEL)), L"10");
    struct Case {
        int control;
        Write write;
    };
    const Case cases[] = {
        {IDC_FLICKER_50, {27, 1}},     {IDC_FLICKER_60, {27, 0}}, {IDC_FLIP_HORIZONTAL, {2, 1}},
        {IDC_FLIP_VERTICAL, {3, 0}},   {IDC_MODE_COLOR, {32, 0}}, {IDC_MODE_GRAY, {32, 1}},
    };
    for (const Case& c : cases) {
        const auto writes = writesAfter([&] { click(frame->control(c.control)); }, 1);
        EXPECT_EQ(writes, (std::vector<Write>{c.write})) << c.control << show(writes);
    }
    EXPECT_EQ(send(frame->control(IDC_FLICKER_50), BM_GETCHECK), BST_UNCHECKED);
    EXPECT_EQ(send(frame->control(IDC_FLICKER_60), BM_GETCHECK), BST_CHECKED);
    saveScreenshot(frame->frame(), L"filter_pages_de_misc");
}

TEST_F(Pages, RegionDragsArrowKeysAndMarker) {
    auto frame = open(filter::CLSID_RoiPage);
    EXPECT_EQ(fake().value(144), 1) << "the marker is on while the page is shown";
    const HWND surface = frame->control(IDC_ROI_SURFACE);
    ASSERT_TRUE(surface);
    RECT client{};
    GetClientRect(surface, &client);
    // The 1920 × 1080 picture, shrunk to the surface and centred.
    const double scale = std::min(double(client.right) / 1920, double(client.bottom) / 1080);
    const int left = int((client.right - 1920 * scale) / 2);
    const int top = int((client.bottom - 1080 * scale) / 2);
    const auto at = [&](int x, int y) { return MAKELPARAM(left + int(x * scale), top + int(y * scale)); };

    // Press inside the region (800, 400, 320 × 240) and drag far to the right: the marker follows
    // while dragging, and on release the region is written once, stopped at W − 1 with its width.
    fake().takeWrites();
    send(surface, WM_LBUTTONDOWN, MK_LBUTTON, at(900, 500));
    send(surface, WM_MOUSEMOVE, MK_LBUTTON, at(1000, 520));
    EXPECT_GT(fake().regionMoves(), 0);
    EXPECT_TRUE(fake().takeWrites().empty()) << "the camera is written only when the drag ends";
    send(surface, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(client.right + 50, top + int(520 * scale)));
    send(surface, WM_LBUTTONUP, 0, MAKELPARAM(client.right + 50, top + int(520 * scale)));
    auto writes = fake().takeWrites();
    ASSERT_EQ(writes.size(), 4u) << show(writes);
    EXPECT_EQ(writes[0].id, 6);
    EXPECT_EQ(writes[1].id, 8);
    EXPECT_EQ(writes[2], (Write{7, 320})) << show(writes);
    EXPECT_EQ(writes[3].id, 10);
    EXPECT_EQ(writes[0].value + 320, 1919) << show(writes);
    EXPECT_EQ(writes[3].value, 240);
    const LONG movedTop = writes[1].value;
    EXPECT_NEAR(movedTop, 420, 1.0 / scale + 1);

    // A drag that ends where nothing can be made (a flat line drawn outside the region) writes nothing
    // and puts the marker back on the camera's region.
    const std::vector<LONG> before = fake().shownRegion();
    send(surface, WM_LBUTTONDOWN, MK_LBUTTON, at(100, 100));
    send(surface, WM_MOUSEMOVE, MK_LBUTTON, at(300, 200));
    EXPECT_NE(fake().shownRegion(), before) << "the marker shows the region being drawn";
    send(surface, WM_LBUTTONUP, 0, at(300, 100));
    EXPECT_TRUE(fake().takeWrites().empty());
    EXPECT_EQ(fake().shownRegion(), before);

    // The arrow keys move it one camera pixel; with the picture flipped upside down "up" is the
    // camera's down.
    writes = writesAfter([&] { key(surface, VK_LEFT); }, 4);
    EXPECT_EQ(writes, (std::vector<Write>{{6, 1598}, {8, movedTop}, {7, 320}, {10, 240}})) << show(writes);
    fake().set(3, 1);
    writes = writesAfter([&] { key(surface, VK_UP); }, 4);
    EXPECT_EQ(writes, (std::vector<Write>{{6, 1598}, {8, movedTop + 1}, {7, 320}, {10, 240}})) << show(writes);

    // Its top edge on screen is then the camera's bottom edge: dragging it moves the bottom.
    fake().set(6, 800);
    fake().set(8, 400);
    const int screenTop = 1080 - 640;  // bottom edge 640 mirrored
    send(surface, WM_LBUTTONDOWN, MK_LBUTTON, at(900, screenTop));
    send(surface, WM_LBUTTONUP, 0, at(900, screenTop - 100));
    writes = fake().takeWrites();
    ASSERT_EQ(writes.size(), 4u) << show(writes);
    EXPECT_EQ(writes[1], (Write{8, 400})) << show(writes);
    EXPECT_NEAR(writes[3].value, 340, 1.0 / scale + 1) << show(writes);
    saveScreenshot(frame->frame(), L"filter_pages_de_roi");

    frame->close();
    EXPECT_EQ(fake().value(144), 0) << "the marker goes with the page";
}

TEST_F(Pages, FocusAndZoom) {
    auto frame = open(filter::CLSID_AfdmPage);
    const HWND focus = frame->control(IDC_FOCUS);
    const HWND zoom = frame->control(IDC_ZOOM);
    // Largest value at the top: focus 300 of 0 … 1000 stands at 700, zoom 25 of 10 … 100 at 85.
    EXPECT_EQ(sliderPos(focus), 700);
    EXPECT_EQ(sliderPos(zoom), 85);
    EXPECT_EQ(windowText(frame->control(IDC_FOCUS_VALUE)), L"300");
    EXPECT_EQ(windowText(frame->control(IDC_ZOOM_VALUE)), L"2.5X");
    EXPECT_EQ(send(frame->control(IDC_FOCUS_MANUAL), BM_GETCHECK), BST_CHECKED);

    // Focus "+" one step; the focus slider written when its thumb is let go.
    auto writes = writesAfter([&] { click(frame->control(IDC_FOCUS_PLUS)); }, 1);
    EXPECT_EQ(writes, (std::vector<Write>{{33, 301}})) << show(writes);
    EXPECT_EQ(sliderPos(focus), 699);
    send(focus, TBM_SETPOS, TRUE, 600);
    NMHDR released{focus, UINT_PTR(IDC_FOCUS), UINT(NM_RELEASEDCAPTURE)};
    writes = writesAfter([&] { send(frame->page(), WM_NOTIFY, IDC_FOCUS, reinterpret_cast<LPARAM>(&released)); }, 1);
    EXPECT_EQ(writes, (std::vector<Write>{{33, 400}})) << show(writes);

    // A zoom change switches the page to following the lens.
    writes = writesAfter([&] { click(frame->control(IDC_ZOOM_PLUS)); }, 1);
    EXPECT_EQ(writes, (std::vector<Write>{{52, 26}})) << show(writes);
    EXPECT_EQ(windowText(frame->control(IDC_ZOOM_VALUE)), L"2.6X");
    EXPECT_EQ(send(frame->control(IDC_FOCUS_AUTO), BM_GETCHECK), BST_CHECKED);
    EXPECT_FALSE(IsWindowEnabled(focus));
    fake().set(33, 555);
    EXPECT_TRUE(waitUntil([&] { return windowText(frame->control(IDC_FOCUS_VALUE)) == L"555"; }, 60s));

    // The zoom dialog: "1.25" is 12 tenths; "2x" is refused with the translated message.
    fake().takeWrites();
    EXPECT_EQ(enterValue(*frame, IDC_ZOOM_VALUE, L"Zoom", L"2x"), translated(L"The input value is invalid."));
    EXPECT_EQ(enterValue(*frame, IDC_ZOOM_VALUE, L"Zoom", L"20"), translated(L"The input value is out of range."));
    EXPECT_TRUE(fake().takeWrites().empty());
    EXPECT_EQ(enterValue(*frame, IDC_ZOOM_VALUE, L"Zoom", L"1.25"), L"");
    EXPECT_EQ(fake().takeWrites(), (std::vector<Write>{{52, 12}}));
    EXPECT_EQ(windowText(frame->control(IDC_ZOOM_VALUE)), L"1.2X");

    // Manual, then the position dialog.
    writes = writesAfter([&] { click(frame->control(IDC_FOCUS_MANUAL)); }, 1);
    EXPECT_EQ(writes, (std::vector<Write>{{34, 0}})) << show(writes);
    EXPECT_TRUE(IsWindowEnabled(focus));
    EXPECT_EQ(enterValue(*frame, IDC_FOCUS_VALUE, L"Position", L"1.5"), translated(L"The input value is invalid."));
    EXPECT_EQ(enterValue(*frame, IDC_FOCUS_VALUE, L"Position", L" 250 "), L"");
    EXPECT_EQ(fake().takeWrites(), (std::vector<Write>{{33, 250}}));
    EXPECT_EQ(sliderPos(focus), 750);

    // Reset: everything waits for the lens to reach its default, then the page is manual.
    fake().set(33, 250);
    writes = writesAfter([&] { click(frame->control(IDC_FOCUS_RESET)); }, 1);
    EXPECT_EQ(writes, (std::vector<Write>{{34, 3}})) << show(writes);
    EXPECT_EQ(windowText(frame->control(IDC_ZOOM_VALUE)), L"1.0X");
    EXPECT_TRUE(waitUntil([&] { return IsWindowEnabled(frame->control(IDC_FOCUS_RESET)) != FALSE; }, 60s));
    EXPECT_EQ(windowText(frame->control(IDC_FOCUS_VALUE)), L"500");
    EXPECT_EQ(send(frame->control(IDC_FOCUS_MANUAL), BM_GETCHECK), BST_CHECKED);
    EXPECT_TRUE(IsWindowEnabled(focus));
    saveScreenshot(frame->frame(), L"filter_pages_de_focus");

    // Held down, "+" repeats (from the zoom's default, where the reset left the slider): nothing for the
    // first second, then at the keyboard's rate until let go.
    const HWND plus = frame->control(IDC_ZOOM_PLUS);
    fake().takeWrites();
    send(plus, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(3, 3));
    Sleep(700);
    EXPECT_TRUE(fake().takeWrites().empty()) << "no repeat within the first second";
    Sleep(1000);
    send(plus, WM_LBUTTONUP, 0, MAKELPARAM(3, 3));
    const auto repeated = fake().takeWrites();
    ASSERT_GE(repeated.size(), 3u) << show(repeated);
    EXPECT_EQ(repeated.front(), (Write{52, 11})) << show(repeated);
    for (size_t i = 1; i < repeated.size(); ++i) {
        EXPECT_EQ(repeated[i], (Write{52, repeated[i - 1].value + 1})) << show(repeated);
    }
    Sleep(600);
    EXPECT_TRUE(fake().takeWrites().empty()) << "let go, it stops";
}

TEST_F(Pages, ValueButtonLooksLikeALabelUntilPointedAt) {
    auto frame = open(filter::CLSID_ExposurePage);
    const HWND button = frame->control(IDC_EXPOSURE_TIME_BUTTON);
    const auto type = [&] { return GetWindowLongPtrW(button, GWL_STYLE) & BS_TYPEMASK; };
    EXPECT_EQ(type(), BS_OWNERDRAW);
    send(button, WM_MOUSEMOVE, 0, MAKELPARAM(5, 5));
    EXPECT_EQ(type(), BS_PUSHBUTTON);
    send(button, WM_MOUSELEAVE);
    EXPECT_EQ(type(), BS_OWNERDRAW);
}

TEST_F(Pages, ScreenshotsInGerman) {
    for (size_t i = 0; i < std::size(kAllPages); ++i) {
        auto frame = open(*kAllPages[i]);
        EXPECT_TRUE(saveScreenshot(frame->frame(), L"filter_pages_de_all_" + std::wstring(kPageNames[i])));
    }
}

TEST(PageScreenshots, EnglishAndJapanese) {
    for (const wchar_t* locale : {L"0409", L"0411"}) {
        const auto result =
            runChild(quoted(binaryDir() + L"\\filter_pages_test.exe") + L" --shots " + locale, std::chrono::seconds(240));
        EXPECT_EQ(result.exitCode, 0u) << narrow(locale) << "\n" << result.output;
    }
}

// Every page in one language, screenshots only.
int takeScreenshots(const wchar_t* localeText) {
    const LCID locale = LCID(std::wcstoul(localeText, nullptr, 16));
    const std::wstring tag = locale == 0x0411 ? L"ja" : locale == 0x0409 ? L"en" : localeText;
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    int failures = 0;
    {
        auto filter = win::createObject<IUnknown>(new FakeFilter, IID_IUnknown);
        for (size_t i = 0; i < std::size(kAllPages); ++i) {
            PropertyFrame frame(filter.get(), {*kAllPages[i]}, locale);
            if (!waitUntil([&] { return frame.page() != nullptr; }, 30s)) {
                std::printf("no page %ls\n", kPageNames[i]);
                ++failures;
                continue;
            }
            Sleep(400);
            if (!saveScreenshot(frame.frame(), L"filter_pages_" + tag + L"_" + kPageNames[i])) ++failures;
        }
    }
    CoUninitialize();
    return failures;
}

class Registration : public ::testing::Environment {
public:
    void SetUp() override { ASSERT_TRUE(registerPageServer(binaryDir() + L"\\filter_pages_probe.dll", true)); }
    void TearDown() override { registerPageServer({}, false); }
};

}  // namespace
}  // namespace ostrel::test

int wmain(int argc, wchar_t** argv) {
    if (argc == 3 && std::wstring(argv[1]) == L"--shots") return ostrel::test::takeScreenshots(argv[2]);
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new ostrel::test::Registration);
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    const int result = RUN_ALL_TESTS();
    CoUninitialize();
    return result;
}
