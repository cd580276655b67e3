// The acquisition window on virtual cameras, driven as a TWAIN application drives the source: DS_Entry
// for the session and the event loop, the window's own controls for the rest. The program carries the
// data source's parts, templates and translation tables, and runs once per language
// (OSTREL_TEST_LANGID); screenshots go to <build>/screenshots.
#include <windows.h>

#include <commctrl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cwctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/com_ptr.h"
#include "common/mui.h"
#include "plug.h"
#include "support/test_support.h"
#include "twain/camera_page.h"
#include "twain/device.h"
#include "twain/page_table.h"
#include "twain/settings.h"
#include "twain/source_module.h"
#include "twain/twain_types.h"
#include "twain/win_platform.h"

extern "C" ostrel::twain::TW_UINT16 DS_Entry(ostrel::twain::TW_IDENTITY* origin, ostrel::twain::TW_UINT32 group,
                                             ostrel::twain::TW_UINT16 dataType, ostrel::twain::TW_UINT16 message,
                                             ostrel::twain::TW_MEMREF data) noexcept;

namespace ostrel::twain {
namespace {

using namespace std::chrono_literals;
using test::binaryDir;
using test::saveScreenshot;
using win::twain::CDevice;

// Progress reaches the log as it happens, also when a hang ends the program.
const int unbufferedOutput = [] {
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    return 0;
}();

LANGID testLanguage() {
    const char* text = std::getenv("OSTREL_TEST_LANGID");
    return text ? static_cast<LANGID>(std::strtoul(text, nullptr, 16)) : 0x409;
}

std::wstring languageTag() {
    switch (PRIMARYLANGID(testLanguage())) {
    case LANG_GERMAN: return L"de";
    case LANG_JAPANESE: return L"ja";
    default: return L"en";
    }
}

std::wstring textOf(HWND window) {
    wchar_t buffer[512] = {};
    GetWindowTextW(window, buffer, 512);
    return buffer;
}

std::string utf8(const std::wstring& text) { return test::narrow(text); }

// The first descendant of `root` with the control id.
HWND findControl(HWND root, int id) {
    struct Search {
        int id;
        HWND found = nullptr;
    } search{id};
    EnumChildWindows(
        root,
        [](HWND window, LPARAM context) -> BOOL {
            auto* s = reinterpret_cast<Search*>(context);
            if (GetDlgCtrlID(window) != s->id) return TRUE;
            s->found = window;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

std::vector<std::wstring> comboItems(HWND combo) {
    std::vector<std::wstring> items;
    const auto count = SendMessageW(combo, CB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < count; ++i) {
        wchar_t text[256] = {};
        SendMessageW(combo, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
        items.emplace_back(text);
    }
    return items;
}

// Chooses an item as a user would: the selection, then the notification to the page.
void choose(HWND combo, int index) {
    SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
    SendMessageW(GetParent(combo), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(combo), CBN_SELCHANGE),
                 reinterpret_cast<LPARAM>(combo));
}

// Top-level message boxes of this process whose text contains `text`, as a watcher thread sees them.
std::vector<HWND> messageBoxes(const std::wstring& text) {
    struct Search {
        std::wstring text;
        std::vector<HWND> found;
    } search{text, {}};
    EnumWindows(
        [](HWND window, LPARAM context) -> BOOL {
            DWORD process = 0;
            GetWindowThreadProcessId(window, &process);
            wchar_t cls[32] = {};
            GetClassNameW(window, cls, 32);
            if (process != GetCurrentProcessId() || std::wcscmp(cls, L"#32770") != 0 || !IsWindowVisible(window))
                return TRUE;
            EnumChildWindows(
                window,
                [](HWND child, LPARAM inner) -> BOOL {
                    auto* s2 = reinterpret_cast<Search*>(inner);
                    // Read without a message: the windows' thread may be waiting for this one.
                    wchar_t text[512] = {};
                    InternalGetWindowText(child, text, 512);
                    if (std::wstring(text).find(s2->text) != std::wstring::npos) {
                        s2->found.push_back(GetAncestor(child, GA_ROOT));
                        return FALSE;
                    }
                    return TRUE;
                },
                context);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

class AcquisitionWindow : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        win::MuiInit(testLanguage());
        AttachSource(GetModuleHandleW(nullptr));
    }
    static void TearDownTestSuite() { DetachSource(); }

    void SetUp() override {
        vcam::dshow::unplugAll();
        WNDCLASSW windowClass{};
        windowClass.lpfnWndProc = DefWindowProcW;
        windowClass.hInstance = GetModuleHandleW(nullptr);
        windowClass.lpszClassName = L"TwainWindowTestApp";
        RegisterClassW(&windowClass);
        application_ = CreateWindowW(L"TwainWindowTestApp", L"TWAIN test application", WS_OVERLAPPEDWINDOW, 0, 0,
                                     200, 100, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
        ShowWindow(application_, SW_SHOWMINNOACTIVE);
        std::strcpy(app_.ProductName, "Window test");
        std::strcpy(app_.Manufacturer, "Ostrel tests");
        app_.Id = 7;
        source_.Id = 8;
        std::strcpy(source_.ProductName, "Ostrel");
    }

    void TearDown() override {
        if (DataSource() && DataSource()->state() >= TwainState::enabled) userInterface(MSG_DISABLEDS, false);
        if (DataSource() && DataSource()->state() >= TwainState::open) entry(DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, &source_);
        DestroyWindow(application_);
        vcam::dshow::unplugAll();
    }

    // Plugs a camera that starts in its last (smallest) size, so that Wine decodes it quickly on a loaded
    // machine: the stored size index is kept inside the camera's list.
    unsigned plug(const std::string& spec) {
        const unsigned number = vcam::dshow::plug(spec, binaryDir() + L"\\ostrel-vcam.dll");
        const std::string name = vcam::dshow::pluggedCamera(number)->friendlyName;
        RegistrySettings().WriteCameraValue(std::wstring(name.begin(), name.end()), kSizeValue, 99);
        return number;
    }

    TW_UINT16 entry(TW_UINT32 group, TW_UINT16 dataType, TW_UINT16 message, TW_MEMREF data) {
        return DS_Entry(&app_, group, dataType, message, data);
    }
    TW_UINT16 userInterface(TW_UINT16 message, bool show) {
        TW_USERINTERFACE ui{};
        ui.ShowUI = show ? 1 : 0;
        ui.hParent = application_;
        return entry(DG_CONTROL, DAT_USERINTERFACE, message, &ui);
    }

    // The application's event loop: every message is offered to the source first.
    bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
        const auto end = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < end) {
            if (done()) return true;
            MSG msg;
            while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
                TW_EVENT event{&msg, MSG_NULL};
                if (entry(DG_CONTROL, DAT_EVENT, MSG_PROCESSEVENT, &event) == TWRC_DSEVENT) continue;
                TranslateMessage(&msg);
                DispatchMessageW(&msg);
            }
            MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
        }
        return done();
    }
    void pumpFor(std::chrono::milliseconds time) {
        pumpUntil([] { return false; }, time);
    }

    // A picture of the running graph is on screen (counted frames start again with every camera start).
    bool livePicture() { return device() && device()->captureRuns() && device()->frameStatistics().counter1 > 0 && pictureShown(); }

    CDevice* device() const { return DataSource() ? static_cast<CDevice*>(DataSource()->device()) : nullptr; }
    HWND dialog() const { return Module().window; }
    HWND control(int id) const { return dialog() ? findControl(dialog(), id) : nullptr; }

    // Opens and enables the source with its window and waits for the camera's first pictures.
    void openWithWindow() {
        ASSERT_EQ(entry(DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, &source_), TWRC_SUCCESS);
        ASSERT_EQ(userInterface(MSG_ENABLEDS, true), TWRC_SUCCESS);
        ASSERT_TRUE(dialog());
        ASSERT_TRUE(IsWindowVisible(dialog()));
        ASSERT_TRUE(pumpUntil([&] { return livePicture(); }, 90s)) << "no picture in the preview";
    }

    // The preview shows the virtual camera's picture: bars in the upper half, white on the left.
    bool pictureShown() {
        // The device's own handle: in full screen the preview is no longer among the dialog's children.
        HWND preview = device() ? device()->preview() : nullptr;
        if (!preview || device()->capture().width() <= 0) return false;
        RECT client{};
        GetClientRect(preview, &client);
        // Read off the screen: in full screen the preview is a window of its own.
        POINT origin{0, 0};
        ClientToScreen(preview, &origin);
        HDC dc = GetDC(nullptr);
        // The picture is centred or fills the client; its top-left eighth is the white bar, and the
        // sixth bar (red) lies right of the middle.
        const win::twain::Placement where = win::twain::placePicture(
            win::twain::scaledSize({device()->capture().width(), device()->capture().height()}, device()->zoom()),
            {client.right, client.bottom}, 0, 0, device()->fullScreen());
        const int y = where.y + where.scaled.height / 4;
        const COLORREF white = GetPixel(dc, origin.x + where.x + where.scaled.width / 16, origin.y + y);
        const COLORREF red = GetPixel(dc, origin.x + where.x + where.scaled.width * 11 / 16, origin.y + y);
        ReleaseDC(nullptr, dc);
        auto close = [](COLORREF c, int r, int g, int b) {
            return std::abs(GetRValue(c) - r) < 40 && std::abs(GetGValue(c) - g) < 40 && std::abs(GetBValue(c) - b) < 40;
        };
        lastCheck_ = "white " + std::to_string(white) + " red " + std::to_string(red) + " at " +
                     std::to_string(origin.x + where.x) + "," + std::to_string(origin.y + y) + " size " +
                     std::to_string(where.scaled.width) + "x" + std::to_string(where.scaled.height) + " full " +
                     std::to_string(device()->fullScreen()) + " zoom " + std::to_string(device()->zoom().num) + "/" +
                     std::to_string(device()->zoom().den) + " client " + std::to_string(client.right) + "x" +
                     std::to_string(client.bottom) + " origin " + std::to_string(origin.x) + "," + std::to_string(origin.y);
        return close(white, 255, 255, 255) && close(red, 255, 0, 0);
    }

    void screenshot(HWND window, const std::wstring& name) {
        pumpFor(300ms);
        EXPECT_TRUE(saveScreenshot(window, name + L"_" + languageTag())) << utf8(name);
    }

    // The client row of a section's header, from the pane's order: present sections' headers, the open
    // ones' pages beneath them, less the scroll position.
    static int headerTop(win::twain::CTskctrl* pane, const wchar_t* identifier) {
        int y = -GetScrollPos(pane->hwnd(), SB_VERT);
        for (const auto& row : win::twain::pageTable()) {
            if (!pane->present(row.identifier)) continue;
            if (row.identifier == identifier) break;
            y += pane->headerHeight();
            if (pane->expanded(row.identifier)) {
                RECT page{};
                GetWindowRect(pane->page(row.identifier)->hwnd(), &page);
                y += page.bottom - page.top;
            }
        }
        return y;
    }

    // A click on the section's header, as a user gives it: scrolled into sight first.
    void clickHeader(win::twain::CTskctrl* pane, const wchar_t* identifier) {
        RECT client{};
        GetClientRect(pane->hwnd(), &client);
        for (int i = 0; i < 200 && headerTop(pane, identifier) + pane->headerHeight() > client.bottom; ++i)
            SendMessageW(pane->hwnd(), WM_VSCROLL, SB_LINEDOWN, 0);
        for (int i = 0; i < 200 && headerTop(pane, identifier) < 0; ++i) SendMessageW(pane->hwnd(), WM_VSCROLL, SB_LINEUP, 0);
        const int y = headerTop(pane, identifier) + pane->headerHeight() / 2;
        SendMessageW(pane->hwnd(), WM_LBUTTONUP, 0, MAKELPARAM(20, y));
        pumpFor(300ms);
    }

    static bool bottomBelowPane(win::twain::CTskctrl* pane, HWND page) {
        RECT rect{}, client{};
        GetWindowRect(page, &rect);
        GetClientRect(pane->hwnd(), &client);
        MapWindowPoints(pane->hwnd(), nullptr, reinterpret_cast<POINT*>(&client), 2);
        return rect.bottom > client.bottom;
    }

    win::ComScope com_;
    std::string lastCheck_;  // what pictureShown saw last, for failure messages
    HWND application_ = nullptr;
    TW_IDENTITY app_{};
    TW_IDENTITY source_{};
};

// The window as the user first sees it: the live picture beside the task pane, every text translated.
TEST_F(AcquisitionWindow, ShowsTheLivePictureBesideTheTaskPane) {
    plug("g1");
    ASSERT_NO_FATAL_FAILURE(openWithWindow());

    win::twain::CTskctrl* pane = device()->taskPane();
    ASSERT_TRUE(pane && pane->hwnd());
    EXPECT_TRUE(IsWindowVisible(pane->hwnd()));
    EXPECT_TRUE(pane->expanded(win::twain::kPageCamera)) << "the Camera page is always open";
    RECT paneRect{}, previewRect{};
    GetWindowRect(pane->hwnd(), &paneRect);
    GetWindowRect(control(win::twain::kPreviewControl), &previewRect);
    EXPECT_LT(paneRect.right, previewRect.left) << "the preview lies right of the pane";

    const auto zoomItems = comboItems(control(win::twain::kZoomBox));
    ASSERT_EQ(zoomItems.size(), 12u);
    EXPECT_EQ(zoomItems[0], L"10%");
    EXPECT_EQ(zoomItems[10], win::MuiLookup(L"Fit to Window", 0));
    EXPECT_EQ(zoomItems[11], win::MuiLookup(L"Full Screen", 0));
    EXPECT_EQ(textOf(control(win::twain::kSnapButton)), win::MuiLookup(L"Snap", 0));
    if (testLanguage() != 0x409) {
        EXPECT_NE(zoomItems[10], L"Fit to Window") << "the table of the language is used";
    }

    const auto cameras = comboItems(control(win::twain::kCameraList));
    ASSERT_EQ(cameras.size(), 1u);
    EXPECT_EQ(SendMessageW(control(win::twain::kCameraList), CB_GETCURSEL, 0, 0), 0);
    EXPECT_TRUE(IsWindowEnabled(control(win::twain::kSnapButton)));
    screenshot(dialog(), L"acquisition_window");
}

// Choosing a camera starts it and lists its sizes; choosing a size restarts it in that size, which the
// application then receives.
TEST_F(AcquisitionWindow, CameraPageSwitchesCamerasAndSizes) {
    plug("g1");
    plug("g2");
    ASSERT_NO_FATAL_FAILURE(openWithWindow());
    HWND cameraList = control(win::twain::kCameraList);
    HWND sizeList = control(win::twain::kSizeList);
    const auto cameras = comboItems(cameraList);
    ASSERT_EQ(cameras.size(), 2u);
    ASSERT_NE(cameras[0], cameras[1]);
    EXPECT_EQ(device()->capture().friendlyName(), cameras[0]);

    choose(cameraList, 1);
    ASSERT_TRUE(pumpUntil([&] { return livePicture(); }, 90s));
    EXPECT_EQ(device()->capture().friendlyName(), cameras[1]);
    const auto& sizes = device()->capture().lists().sizes;
    const auto sizeItems = comboItems(sizeList);
    ASSERT_EQ(sizeItems.size(), sizes.size());
    ASSERT_GE(sizes.size(), 2u);
    for (std::size_t i = 0; i < sizes.size(); ++i)
        EXPECT_EQ(sizeItems[i], std::to_wstring(sizes[i].width) + L" * " + std::to_wstring(sizes[i].height));

    // Another size, the smallest of the others, chosen in the list.
    const int current = device()->capture().sizeIndex();
    int smallest = -1;
    for (std::size_t i = 0; i < sizes.size(); ++i)
        if (int(i) != current &&
            (smallest < 0 || sizes[i].width * sizes[i].height < sizes[smallest].width * sizes[smallest].height))
            smallest = int(i);
    ASSERT_GE(smallest, 0);
    const win::FrameSize wanted = sizes[smallest];
    choose(sizeList, smallest);
    ASSERT_TRUE(pumpUntil([&] { return livePicture(); }, 90s));
    EXPECT_EQ(device()->capture().width(), wanted.width);
    EXPECT_EQ(device()->capture().height(), wanted.height);
    EXPECT_EQ(SendMessageW(sizeList, CB_GETCURSEL, 0, 0), smallest);

    // "Snap" offers the picture: the source is ready to transfer, in the chosen size.
    SendMessageW(control(win::twain::kSnapButton), BM_CLICK, 0, 0);
    ASSERT_TRUE(pumpUntil([&] { return DataSource()->state() == TwainState::transferReady; }, 60s));
    TW_IMAGEINFO info{};
    ASSERT_EQ(DS_Entry(&app_, DG_IMAGE, DAT_IMAGEINFO, MSG_GET, &info), TWRC_SUCCESS);
    EXPECT_EQ(info.ImageWidth, wanted.width);
    EXPECT_EQ(info.ImageLength, wanted.height);
    TW_HANDLE bitmap = nullptr;
    ASSERT_EQ(DS_Entry(&app_, DG_IMAGE, DAT_IMAGENATIVEXFER, MSG_GET, &bitmap), TWRC_XFERDONE);
    ASSERT_TRUE(bitmap);
    const auto* header = static_cast<const BITMAPINFOHEADER*>(GlobalLock(bitmap));
    ASSERT_TRUE(header);
    EXPECT_EQ(header->biWidth, wanted.width);
    EXPECT_EQ(header->biHeight, wanted.height);
    // Bottom-up BGR rows: the top row's first pixel is the white bar, its last the black one.
    const int stride = (wanted.width * 3 + 3) & ~3;
    const auto* top = reinterpret_cast<const std::uint8_t*>(header + 1) + std::size_t(stride) * (wanted.height - 1);
    EXPECT_GT(top[0] + top[1] + top[2], 3 * 200);
    const std::uint8_t* last = top + 3 * (wanted.width - 1);
    EXPECT_LT(last[0] + last[1] + last[2], 3 * 60);
    GlobalUnlock(bitmap);
    GlobalFree(bitmap);
    TW_PENDINGXFERS pending{};
    EXPECT_EQ(entry(DG_CONTROL, DAT_PENDINGXFERS, MSG_ENDXFER, &pending), TWRC_SUCCESS);

    // The chosen size outlives the session: closed and opened again, the camera starts in it.
    EXPECT_EQ(RegistrySettings().ReadCameraValue(cameras[1], kSizeValue), smallest);
    ASSERT_EQ(userInterface(MSG_DISABLEDS, false), TWRC_SUCCESS);
    ASSERT_EQ(entry(DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, &source_), TWRC_SUCCESS);
    ASSERT_NO_FATAL_FAILURE(openWithWindow());
    cameraList = control(win::twain::kCameraList);
    sizeList = control(win::twain::kSizeList);
    if (device()->capture().friendlyName() != cameras[1]) {
        choose(cameraList, 1);
        ASSERT_TRUE(pumpUntil([&] { return livePicture() && device()->capture().friendlyName() == cameras[1]; }, 90s));
    }
    EXPECT_EQ(device()->capture().sizeIndex(), smallest);
    EXPECT_EQ(device()->capture().width(), wanted.width);
    EXPECT_EQ(SendMessageW(sizeList, CB_GETCURSEL, 0, 0), smallest);

    // So is a codec chosen for the camera, and the choice of the first one again.
    ASSERT_EQ(device()->ControlPut(0x01000000u, 1), S_OK);
    EXPECT_EQ(RegistrySettings().ReadCameraValue(cameras[1], kCodecValue), 1);
    ASSERT_EQ(device()->ControlPut(0x01000000u, 0), S_OK);
    EXPECT_EQ(RegistrySettings().ReadCameraValue(cameras[1], kCodecValue), 0);
}

// Zoom from the box (a step, a typed value), the wheel, and full screen over the whole screen and back.
TEST_F(AcquisitionWindow, ZoomAndFullScreen) {
    plug("g1");
    ASSERT_NO_FATAL_FAILURE(openWithWindow());
    HWND zoomBox = control(win::twain::kZoomBox);
    HWND preview = control(win::twain::kPreviewControl);

    choose(zoomBox, 8);  // 200 %
    pumpFor(200ms);
    EXPECT_EQ(device()->zoom(), (win::twain::Ratio{200, 100}));
    EXPECT_TRUE(GetWindowLongW(preview, GWL_STYLE) & (WS_HSCROLL | WS_VSCROLL)) << "a doubled picture needs a bar";
    EXPECT_EQ(SendMessageW(zoomBox, CB_GETCURSEL, 0, 0), 8);

    SendMessageW(preview, WM_MOUSEWHEEL, MAKEWPARAM(0, WHEEL_DELTA), 0);
    pumpFor(200ms);
    EXPECT_EQ(device()->zoom(), (win::twain::Ratio{400, 100}));
    SendMessageW(preview, WM_MOUSEWHEEL, MAKEWPARAM(0, -WHEEL_DELTA), 0);
    SendMessageW(preview, WM_MOUSEWHEEL, MAKEWPARAM(0, -WHEEL_DELTA), 0);
    pumpFor(200ms);
    EXPECT_EQ(device()->zoom(), (win::twain::Ratio{150, 100}));

    // Typed into the box's edit field and confirmed with Enter.
    COMBOBOXINFO info{};
    info.cbSize = sizeof info;
    ASSERT_TRUE(GetComboBoxInfo(zoomBox, &info));
    SetWindowTextW(info.hwndItem, L"12.34");
    SendMessageW(info.hwndItem, WM_KEYDOWN, VK_RETURN, 0);
    pumpFor(300ms);
    EXPECT_EQ(device()->zoom(), (win::twain::Ratio{123, 1000}));
    EXPECT_EQ(textOf(zoomBox), L"12.3%");
    EXPECT_FALSE(GetWindowLongW(preview, GWL_STYLE) & (WS_HSCROLL | WS_VSCROLL));
    ASSERT_TRUE(pumpUntil([&] { return pictureShown(); }, 60s)) << "the small picture is centred";
    screenshot(dialog(), L"zoom_12_3");

    // Full screen (the box's last item): the preview leaves the dialog and covers the screen.
    RECT inDialog{};
    GetWindowRect(preview, &inDialog);
    choose(zoomBox, 11);
    pumpFor(500ms);
    ASSERT_TRUE(device()->fullScreen());
    EXPECT_EQ(GetAncestor(preview, GA_PARENT), GetDesktopWindow());
    RECT full{}, desktop{};
    GetWindowRect(preview, &full);
    GetWindowRect(GetDesktopWindow(), &desktop);
    EXPECT_EQ(full.right - full.left, desktop.right - desktop.left);
    EXPECT_EQ(full.bottom - full.top, desktop.bottom - desktop.top);
    screenshot(preview, L"full_screen");
    EXPECT_TRUE(pumpUntil([&] { return pictureShown(); }, 60s)) << lastCheck_;

    // Escape brings it back where it was, and the cancel command then asks to close only once it is back.
    SendMessageW(preview, WM_KEYDOWN, VK_ESCAPE, 0);
    pumpFor(300ms);
    EXPECT_FALSE(device()->fullScreen());
    EXPECT_EQ(GetParent(preview), dialog());
    RECT back{};
    GetWindowRect(preview, &back);
    EXPECT_EQ(back.right - back.left, inDialog.right - inDialog.left);
    EXPECT_EQ(back.bottom - back.top, inDialog.bottom - inDialog.top);

    // A double click on the picture toggles it too.
    SendMessageW(preview, WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(20, 20));
    EXPECT_TRUE(device()->fullScreen());
    SendMessageW(preview, WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(20, 20));
    EXPECT_FALSE(device()->fullScreen());
}

std::optional<DWORD> windowValue(const wchar_t* name) {
    DWORD value = 0, size = sizeof value;
    if (RegGetValueW(HKEY_CURRENT_USER, L"Software\\Ostrel\\Twain", name, RRF_RT_REG_DWORD, nullptr, &value, &size) !=
        ERROR_SUCCESS)
        return std::nullopt;
    return value;
}

// A section toggled by its header keeps its state to the next opening of the window; a click on a page's
// body toggles nothing; the Camera page and absent sections are never stored.
TEST_F(AcquisitionWindow, TaskPaneSectionsKeepTheirStateToTheNextOpening) {
    plug("g1");
    for (const wchar_t* name : {L"IDD_EXPOSURESHOW", L"IDD_CAMERASHOW", L"IDD_AFSHOW", L"IDD_AFDMSHOW"})
        RegDeleteKeyValueW(HKEY_CURRENT_USER, L"Software\\Ostrel\\Twain", name);
    ASSERT_NO_FATAL_FAILURE(openWithWindow());
    const auto rows = win::twain::pageTable();
    const wchar_t* exposure = rows[1].identifier;
    win::twain::CTskctrl* pane = device()->taskPane();
    ASSERT_TRUE(pane);
    EXPECT_FALSE(pane->expanded(exposure)) << "collapsed when nothing is stored";
    EXPECT_FALSE(pane->present(win::twain::kPageAf)) << "a camera without focus has no focus page";

    RECT cameraPage{};
    GetWindowRect(pane->page(win::twain::kPageCamera)->hwnd(), &cameraPage);
    const int header = pane->headerHeight();
    const int exposureHeader = header + (cameraPage.bottom - cameraPage.top) + header / 2;
    SendMessageW(pane->hwnd(), WM_LBUTTONUP, 0, MAKELPARAM(20, header + 5));  // on the Camera page's body
    EXPECT_TRUE(pane->expanded(win::twain::kPageCamera));
    EXPECT_FALSE(pane->expanded(exposure));
    SendMessageW(pane->hwnd(), WM_LBUTTONUP, 0, MAKELPARAM(20, exposureHeader));
    pumpFor(300ms);
    EXPECT_TRUE(pane->expanded(exposure));
    EXPECT_TRUE(IsWindowVisible(pane->page(exposure)->hwnd()));
    screenshot(dialog(), L"task_pane_exposure");

    ASSERT_EQ(userInterface(MSG_DISABLEDS, false), TWRC_SUCCESS);
    EXPECT_EQ(windowValue(L"IDD_EXPOSURESHOW"), 1u);
    EXPECT_EQ(windowValue(L"IDD_WBSHOW"), 0u);
    EXPECT_EQ(windowValue(L"IDD_CAMERASHOW"), std::nullopt);
    EXPECT_EQ(windowValue(L"IDD_AFSHOW"), std::nullopt) << "absent: not stored";

    // The device goes with the window: the application closes and opens the source again.
    ASSERT_EQ(entry(DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, &source_), TWRC_SUCCESS);
    ASSERT_NO_FATAL_FAILURE(openWithWindow());
    EXPECT_TRUE(device()->taskPane()->expanded(exposure)) << "opened as it was left";
}

// Pulling the camera out while it previews: one translated warning, capture closed, the list refreshed.
TEST_F(AcquisitionWindow, UnpluggedCameraGivesOneTranslatedWarning) {
    const unsigned number = plug("g1");
    ASSERT_NO_FATAL_FAILURE(openWithWindow());
    const std::wstring warning = win::MuiLookup(L"The camera was pulled out.", 0);

    // The warning is modal on this thread: a watcher counts the boxes, photographs and closes them.
    std::atomic<int> boxes = 0;
    std::atomic<bool> stop = false;
    std::atomic<HWND> owner = nullptr;
    std::thread watcher([&] {
        std::vector<HWND> seen;
        while (!stop) {
            for (HWND box : messageBoxes(warning)) {
                if (std::find(seen.begin(), seen.end(), box) != seen.end()) continue;
                seen.push_back(box);
                ++boxes;
                owner = GetWindow(box, GW_OWNER);
                std::this_thread::sleep_for(300ms);
                saveScreenshot(box, L"camera_pulled_out_" + languageTag());
                PostMessageW(box, WM_COMMAND, IDOK, 0);
            }
            std::this_thread::sleep_for(50ms);
        }
    });
    ASSERT_TRUE(vcam::dshow::unplug(number));
    const bool closed = pumpUntil([&] { return boxes > 0 && !device()->captureRuns(); }, 30s);
    pumpFor(3s);  // time for a second box, which must not come
    stop = true;
    watcher.join();
    ASSERT_TRUE(closed) << "no warning or capture still running";
    EXPECT_EQ(boxes, 1);
    EXPECT_EQ(owner.load(), dialog()) << "owned by the acquisition window";
    EXPECT_FALSE(device()->captureRuns());
    EXPECT_TRUE(IsWindow(dialog())) << "the window stays open without a picture";
    EXPECT_EQ(comboItems(control(win::twain::kCameraList)).size(), 0u) << "the list no longer names the camera";
    EXPECT_FALSE(IsWindowEnabled(control(win::twain::kSnapButton)));

    // A camera plugged in again is listed and started once the system reports the change.
    plug("g1");
    PostMessageW(GetParent(control(win::twain::kCameraList)), WM_DEVICECHANGE, 0x0007 /* DBT_DEVNODES_CHANGED */, 0);
    ASSERT_TRUE(pumpUntil([&] { return livePicture(); }, 90s));
    EXPECT_EQ(comboItems(control(win::twain::kCameraList)).size(), 1u);
}

// What a page's controls show, for the checks on every expanded section.
struct PageReading {
    std::vector<std::wstring> values;   // a slider's position in its range, a chosen item, a checked option, a figure
    std::vector<std::wstring> clipped;  // texts wider than their control, controls outside the page
};

bool hasDigit(const std::wstring& text) {
    return std::any_of(text.begin(), text.end(), [](wchar_t c) { return c >= L'0' && c <= L'9'; });
}

// Whether the control's text fits in it with its own font: labels wrap within their height, buttons and
// options keep one line (an option's box and gap taken off).
bool textFits(HWND control, const std::wstring& cls, LONG style) {
    const std::wstring text = textOf(control);
    if (text.empty()) return true;
    RECT client{};
    GetClientRect(control, &client);
    HDC dc = GetDC(control);
    HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0)));
    const UINT prefix = (cls == L"Static" && (style & SS_NOPREFIX)) ? DT_NOPREFIX : 0;
    RECT need{0, 0, client.right, 0};
    bool fits = true;
    if (cls == L"Static") {
        const UINT wrap = (style & SS_TYPEMASK) == SS_LEFTNOWORDWRAP || (style & SS_TYPEMASK) == SS_SIMPLE
                              ? DT_SINGLELINE
                              : DT_WORDBREAK;
        DrawTextW(dc, text.c_str(), -1, &need, DT_CALCRECT | wrap | prefix);
        fits = need.right <= client.right && need.bottom <= client.bottom;
    } else {
        DrawTextW(dc, text.c_str(), -1, &need, DT_CALCRECT | DT_SINGLELINE);
        const LONG kind = style & BS_TYPEMASK;
        const bool option = kind == BS_CHECKBOX || kind == BS_AUTOCHECKBOX || kind == BS_RADIOBUTTON ||
                            kind == BS_AUTORADIOBUTTON || kind == BS_3STATE || kind == BS_AUTO3STATE;
        const int room = client.right - (option ? GetSystemMetrics(SM_CXMENUCHECK) + 4 : kind == BS_OWNERDRAW ? 0 : 4);
        fits = (style & BS_MULTILINE) || need.right <= room;
    }
    SelectObject(dc, old);
    ReleaseDC(control, dc);
    return fits;
}

PageReading readPage(HWND page) {
    struct Walk {
        HWND page;
        RECT pageRect;
        PageReading reading;
    } walk{page, {}, {}};
    GetWindowRect(page, &walk.pageRect);
    EnumChildWindows(
        page,
        [](HWND control, LPARAM context) -> BOOL {
            auto* w = reinterpret_cast<Walk*>(context);
            if (!IsWindowVisible(control) || GetParent(control) != w->page) return TRUE;
            wchar_t name[64] = {};
            GetClassNameW(control, name, 64);
            const std::wstring cls = name;
            const LONG style = GetWindowLongW(control, GWL_STYLE);
            const std::wstring label = std::to_wstring(GetDlgCtrlID(control)) + L" " + cls + L" \"" + textOf(control) + L"\"";
            RECT rect{};
            GetWindowRect(control, &rect);
            if (rect.left < w->pageRect.left || rect.right > w->pageRect.right || rect.top < w->pageRect.top ||
                rect.bottom > w->pageRect.bottom)
                w->reading.clipped.push_back(label + L" outside the page");
            if (_wcsicmp(name, L"msctls_trackbar32") == 0) {
                const auto low = SendMessageW(control, TBM_GETRANGEMIN, 0, 0);
                const auto high = SendMessageW(control, TBM_GETRANGEMAX, 0, 0);
                const auto at = SendMessageW(control, TBM_GETPOS, 0, 0);
                if (low < high && at >= low && at <= high)
                    w->reading.values.push_back(label + L" " + std::to_wstring(at) + L" in " + std::to_wstring(low) +
                                                L".." + std::to_wstring(high));
            } else if (_wcsicmp(name, L"ComboBox") == 0) {
                if (SendMessageW(control, CB_GETCURSEL, 0, 0) >= 0 || !textOf(control).empty())
                    w->reading.values.push_back(label);
            } else if (_wcsicmp(name, L"ListBox") == 0) {
                if (SendMessageW(control, LB_GETCURSEL, 0, 0) >= 0) w->reading.values.push_back(label);
            } else if (_wcsicmp(name, L"Button") == 0) {
                // A check box shows a state either way; of options, one is chosen.
                const LONG kind = style & BS_TYPEMASK;
                const bool option = kind == BS_AUTORADIOBUTTON || kind == BS_RADIOBUTTON;
                const bool check = kind == BS_AUTOCHECKBOX || kind == BS_CHECKBOX;
                if (kind == BS_OWNERDRAW ? hasDigit(textOf(control))
                                         : check || (option && SendMessageW(control, BM_GETCHECK, 0, 0) == BST_CHECKED))
                    w->reading.values.push_back(label);
                if (!textFits(control, L"Button", style))
                    w->reading.clipped.push_back(label + L" text wider than its button");
            } else if (_wcsicmp(name, L"Static") == 0 || _wcsicmp(name, L"Edit") == 0) {
                if (hasDigit(textOf(control))) w->reading.values.push_back(label);
                if (_wcsicmp(name, L"Static") == 0 && !textFits(control, L"Static", style))
                    w->reading.clipped.push_back(label + L" text wider than its label");
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&walk));
    return walk.reading;
}

// Every section of the pane opened in turn by a click on its header, on a camera without focus, one with
// zoom and focus and one with focus alone: each open page lies whole inside the pane, its texts fit,
// it shows what it read from the camera, and a screenshot of the window records it. The pages a camera
// lacks are hidden.
TEST_F(AcquisitionWindow, EverySectionOpensWholeWithTheCamerasValues) {
    struct Case {
        const char* camera;
        std::vector<const wchar_t*> absent;
    };
    const std::vector<Case> cases = {
        {"g2", {win::twain::kPageAfdm, win::twain::kPageAf}},
        {"g2-zoom", {win::twain::kPageAf}},
        {"g2-af", {win::twain::kPageAfdm}},
    };
    const auto rows = win::twain::pageTable();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.camera);
        // Every optional page may show; the camera decides. All sections start closed but the first.
        const DWORD one = 1;
        for (const auto& row : rows) {
            if (row.presence != win::twain::PagePresence::always)
                RegSetKeyValueW(HKEY_CURRENT_USER, L"Software\\Ostrel\\Twain", row.identifier, REG_DWORD, &one,
                                sizeof one);
            RegDeleteKeyValueW(HKEY_CURRENT_USER, L"Software\\Ostrel\\Twain", (std::wstring(row.identifier) + L"SHOW").c_str());
        }
        plug(c.camera);
        ASSERT_NO_FATAL_FAILURE(openWithWindow());
        pumpFor(1500ms);  // the pages' first reading and their one-second timers
        win::twain::CTskctrl* pane = device()->taskPane();
        ASSERT_TRUE(pane && pane->hwnd());
        for (const wchar_t* identifier : c.absent) {
            EXPECT_FALSE(pane->present(identifier)) << utf8(identifier);
            if (auto* page = pane->page(identifier); page && page->hwnd()) {
                EXPECT_FALSE(IsWindowVisible(page->hwnd())) << utf8(identifier);
            }
        }

        for (const auto& row : rows) {
            if (!pane->present(row.identifier)) continue;
            SCOPED_TRACE(utf8(row.identifier));
            HWND page = pane->page(row.identifier) ? pane->page(row.identifier)->hwnd() : nullptr;
            ASSERT_TRUE(page);
            if (row.identifier != win::twain::kPageCamera) {
                ASSERT_FALSE(pane->expanded(row.identifier));
                clickHeader(pane, row.identifier);
                ASSERT_TRUE(pane->expanded(row.identifier)) << "its header opens it";
            }
            // Scrolled as a user scrolls until the page's bottom is in sight.
            for (int i = 0; i < 100 && bottomBelowPane(pane, page); ++i) {
                const int before = GetScrollPos(pane->hwnd(), SB_VERT);
                SendMessageW(pane->hwnd(), WM_VSCROLL, SB_LINEDOWN, 0);
                if (GetScrollPos(pane->hwnd(), SB_VERT) == before) break;
            }
            pumpFor(1200ms);  // a timer's round for the pages that read on a timer
            EXPECT_TRUE(IsWindowVisible(page));
            RECT pageRect{}, paneClient{};
            GetWindowRect(page, &pageRect);
            GetClientRect(pane->hwnd(), &paneClient);
            MapWindowPoints(pane->hwnd(), nullptr, reinterpret_cast<POINT*>(&paneClient), 2);
            EXPECT_GE(pageRect.left, paneClient.left);
            EXPECT_LE(pageRect.right, paneClient.right) << "clipped by the pane's width";
            EXPECT_GE(pageRect.top, paneClient.top) << "above the pane";
            EXPECT_LE(pageRect.bottom, paneClient.bottom) << "below the pane";
            const PageReading reading = readPage(page);
            EXPECT_FALSE(reading.values.empty()) << "no value read from the camera";
            for (const auto& fault : reading.clipped) ADD_FAILURE() << utf8(fault);
            std::wstring name = std::wstring(row.identifier).substr(4);
            for (auto& ch : name) ch = static_cast<wchar_t>(std::towlower(ch));
            const std::string camera = c.camera;
            pumpFor(300ms);
            EXPECT_TRUE(saveScreenshot(dialog(), L"twain_window_" + languageTag() + L"_" +
                                                     std::wstring(camera.begin(), camera.end()) + L"_" + name));

            if (row.identifier != win::twain::kPageCamera) {
                clickHeader(pane, row.identifier);
                EXPECT_FALSE(pane->expanded(row.identifier)) << "its header closes it again";
            }
            SendMessageW(pane->hwnd(), WM_VSCROLL, SB_TOP, 0);
        }
        ASSERT_EQ(userInterface(MSG_DISABLEDS, false), TWRC_SUCCESS);
        ASSERT_EQ(entry(DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, &source_), TWRC_SUCCESS);
        vcam::dshow::unplugAll();
    }
}

}  // namespace
}  // namespace ostrel::twain
