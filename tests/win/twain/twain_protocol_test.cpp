// ostrel.ds as a TWAIN application meets it: through Wine's data source manager, from finding the
// source to closing the manager.
#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "plug.h"
#include "support/test_support.h"
#include "twain_app.h"

namespace ostrel::test {
namespace {

// Messages the acquisition window takes from "Snap" (wParam IDCANCEL: then cancel).
constexpr UINT kSnap = 0x8067;

class TwainProtocolTest : public ::testing::Test {
protected:
    // A camera to open, as a user would have one; the protocol does not depend on its pictures.
    static void SetUpTestSuite() {
        TwainApp::installSource();
        vcam::dshow::unplugAll();
        vcam::dshow::plug("g2", binaryDir() + L"\\ostrel-vcam.dll");
    }
    static void TearDownTestSuite() { vcam::dshow::unplugAll(); }

    void openAll() {
        ASSERT_EQ(app.openManager(), TWRC_SUCCESS);
        ASSERT_EQ(app.openSource(), TWRC_SUCCESS);
    }

    TwainApp app;
};

TEST_F(TwainProtocolTest, TheManagerFindsAndOpensTheSource) {
    ASSERT_EQ(app.openManager(), TWRC_SUCCESS);
    const std::vector<TW_IDENTITY> sources = app.sources();
    ASSERT_FALSE(sources.empty());
    const auto ours = std::find_if(sources.begin(), sources.end(),
                                   [](const TW_IDENTITY& s) { return std::strcmp(s.ProductName, "Ostrel") == 0; });
    ASSERT_NE(ours, sources.end());
    EXPECT_STREQ(ours->Manufacturer, "Ostrel");
    EXPECT_STREQ(ours->Version.Info, "Ostrel");
    EXPECT_EQ(ours->ProtocolMajor, 1);
    EXPECT_EQ(ours->ProtocolMinor, 8);
    EXPECT_EQ(ours->SupportedGroups & 3u, 3u);

    ASSERT_EQ(app.openSource(), TWRC_SUCCESS);
    TW_IDENTITY identity{};
    ASSERT_EQ(app.toSource(DG_CONTROL, DAT_IDENTITY, MSG_GET, &identity), TWRC_SUCCESS);
    EXPECT_STREQ(identity.ProductName, "Ostrel");
    EXPECT_EQ(identity.Id, app.source().Id);  // the manager's identity, with its Id, replaced ours
    EXPECT_EQ(app.closeSource(), TWRC_SUCCESS);
    EXPECT_EQ(app.closeManager(), TWRC_SUCCESS);
}

TEST_F(TwainProtocolTest, NegotiatesCapabilities) {
    openAll();
    TW_CAPABILITY cap{};
    ASSERT_EQ(app.capability(MSG_GET, ICAP_XFERMECH, cap), TWRC_SUCCESS);
    ASSERT_EQ(cap.ConType, TWON_ENUMERATION);
    {
        auto* list = static_cast<TW_ENUMERATION*>(GlobalLock(cap.hContainer));
        EXPECT_EQ(list->ItemType, TWTY_UINT16);
        EXPECT_EQ(list->NumItems, 3u);
        EXPECT_EQ(list->CurrentIndex, 0u);
        GlobalUnlock(cap.hContainer);
        GlobalFree(cap.hContainer);
    }
    ASSERT_EQ(app.setOneValue(ICAP_XFERMECH, TWTY_UINT16, TWSX_MEMORY), TWRC_SUCCESS);
    ASSERT_EQ(app.capability(MSG_GETCURRENT, ICAP_XFERMECH, cap), TWRC_SUCCESS);
    ASSERT_EQ(cap.ConType, TWON_ONEVALUE);
    {
        auto* one = static_cast<TW_ONEVALUE*>(GlobalLock(cap.hContainer));
        EXPECT_EQ(one->Item, TWSX_MEMORY);
        GlobalUnlock(cap.hContainer);
        GlobalFree(cap.hContainer);
    }

    // A range accepts only its minimum, maximum and step; a refusal leaves TWCC_BADVALUE.
    EXPECT_EQ(app.setOneValue(ICAP_BRIGHTNESS, TWTY_FIX32, 0), TWRC_FAILURE);
    EXPECT_EQ(app.status(), TWCC_BADVALUE);
    EXPECT_EQ(app.status(), TWCC_SUCCESS);  // read once, then cleared
    EXPECT_EQ(app.setOneValue(ICAP_BRIGHTNESS, TWTY_FIX32, 1000), TWRC_SUCCESS);  // Whole 1000, Frac 0

    ASSERT_EQ(app.capability(MSG_QUERYSUPPORT, CAP_SUPPORTEDCAPS, cap), TWRC_SUCCESS);
    {
        auto* one = static_cast<TW_ONEVALUE*>(GlobalLock(cap.hContainer));
        EXPECT_EQ(one->Item, 0x0Du);
        GlobalUnlock(cap.hContainer);
        GlobalFree(cap.hContainer);
    }
    EXPECT_EQ(app.capability(MSG_GET, ICAP_XRESOLUTION, cap), TWRC_FAILURE);
    EXPECT_EQ(app.status(), TWCC_CAPUNSUPPORTED);
    EXPECT_EQ(app.setOneValue(CAP_FEEDERLOADED, TWTY_BOOL, 1), TWRC_FAILURE);
    EXPECT_EQ(app.status(), TWCC_CAPBADOPERATION);
    // Set back for the tests that follow in this process: the table lives as long as the source.
    ASSERT_EQ(app.capability(MSG_RESET, ICAP_XFERMECH, cap), TWRC_SUCCESS);
    GlobalFree(cap.hContainer);
    ASSERT_EQ(app.capability(MSG_RESET, ICAP_BRIGHTNESS, cap), TWRC_SUCCESS);
    GlobalFree(cap.hContainer);
}

TEST_F(TwainProtocolTest, WrongSequencesAndBadArgumentsGetTheirConditionCodes) {
    openAll();
    TW_PENDINGXFERS pending{7, 0};
    TW_IMAGEINFO info{};
    TW_HANDLE native = nullptr;
    TW_USERINTERFACE ui{};
    struct Case {
        const char* what;
        TW_UINT32 group;
        TW_UINT16 dat, msg;
        void* data;
        TW_UINT16 cc;
    };
    const Case cases[] = {
        {"end transfer in state 4", DG_CONTROL, DAT_PENDINGXFERS, MSG_ENDXFER, &pending, TWCC_SEQERROR},
        {"image info in state 4", DG_IMAGE, DAT_IMAGEINFO, MSG_GET, &info, TWCC_SEQERROR},
        {"native transfer in state 4", DG_IMAGE, DAT_IMAGENATIVEXFER, MSG_GET, &native, TWCC_SEQERROR},
        {"disable in state 4", DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, &ui, TWCC_SEQERROR},
        {"enable for the interface only", DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDSUIONLY, &ui, TWCC_BADPROTOCOL},
        {"an unknown data argument type", DG_CONTROL, 0x00FF, MSG_GET, &info, TWCC_BADPROTOCOL},
        {"image info without data", DG_IMAGE, DAT_IMAGELAYOUT, MSG_GET, nullptr, TWCC_BADVALUE},
        {"capability without data", DG_CONTROL, DAT_CAPABILITY, MSG_GET, nullptr, TWCC_BADVALUE},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(app.toSource(c.group, c.dat, c.msg, c.data), TWRC_FAILURE) << c.what;
        EXPECT_EQ(app.status(), c.cc) << c.what;
    }
    EXPECT_EQ(pending.Count, 0);  // written even when refused
    // The opening application opening again: the source is not in state 3 any more.
    TW_IDENTITY again = app.source();
    EXPECT_EQ(app.toSource(DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, &again), TWRC_FAILURE);
    EXPECT_EQ(app.status(), TWCC_SEQERROR);
    // Still open and usable.
    EXPECT_EQ(app.enable(false), TWRC_SUCCESS);
    EXPECT_TRUE(app.waitFor(MSG_XFERREADY));
    EXPECT_EQ(app.toSource(DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDS, &ui), TWRC_FAILURE);
    EXPECT_EQ(app.status(), TWCC_SEQERROR);
}

TEST_F(TwainProtocolTest, EnabledWithoutInterfaceTheSourceOffersATransferAtOnce) {
    openAll();
    ASSERT_EQ(app.enable(false), TWRC_SUCCESS);
    ASSERT_TRUE(app.waitFor(MSG_XFERREADY));
    const HWND window = findAcquisitionWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_FALSE(IsWindowVisible(window));
    // State 6: image information is given, a reset goes back to 5, disabling to 4.
    TW_IMAGEINFO info{};
    EXPECT_EQ(app.toSource(DG_IMAGE, DAT_IMAGEINFO, MSG_GET, &info), TWRC_SUCCESS);
    EXPECT_EQ(info.BitsPerPixel, 24);
    EXPECT_EQ(info.PixelType, TWPT_RGB);
    TW_PENDINGXFERS pending{};
    EXPECT_EQ(app.toSource(DG_CONTROL, DAT_PENDINGXFERS, MSG_RESET, &pending), TWRC_SUCCESS);
    EXPECT_EQ(app.toSource(DG_IMAGE, DAT_IMAGEINFO, MSG_GET, &info), TWRC_FAILURE);
    EXPECT_EQ(app.status(), TWCC_SEQERROR);
    EXPECT_EQ(app.disable(), TWRC_SUCCESS);
    EXPECT_EQ(findAcquisitionWindow(), nullptr);
    EXPECT_EQ(app.closeSource(), TWRC_SUCCESS);
    EXPECT_EQ(app.closeManager(), TWRC_SUCCESS);
}

TEST_F(TwainProtocolTest, TheShownWindowOffersTransfersAndAsksToBeClosed) {
    openAll();
    ASSERT_EQ(app.enable(true), TWRC_SUCCESS);
    app.pump(std::chrono::milliseconds(300));
    const HWND window = findAcquisitionWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(IsWindowVisible(window));
    EXPECT_EQ(GetWindow(window, GW_OWNER), app.window());

    PostMessageW(window, kSnap, 0, 0);
    ASSERT_TRUE(app.waitFor(MSG_XFERREADY));
    TW_IMAGEINFO info{};
    EXPECT_EQ(app.toSource(DG_IMAGE, DAT_IMAGEINFO, MSG_GET, &info), TWRC_SUCCESS);

    PostMessageW(window, WM_COMMAND, IDCANCEL, 0);
    ASSERT_TRUE(app.waitFor(MSG_CLOSEDSREQ));
    // The application decides: it disables and closes, and may enable again in between.
    EXPECT_EQ(app.disable(), TWRC_SUCCESS);
    EXPECT_EQ(app.enable(true), TWRC_SUCCESS);
    EXPECT_NE(findAcquisitionWindow(), nullptr);
    EXPECT_EQ(app.disable(), TWRC_SUCCESS);
    EXPECT_EQ(app.closeSource(), TWRC_SUCCESS);
    EXPECT_EQ(app.closeManager(), TWRC_SUCCESS);
}

TEST_F(TwainProtocolTest, ClosingWithoutDisablingTakesTheWindowAlong) {
    openAll();
    ASSERT_EQ(app.enable(true), TWRC_SUCCESS);
    ASSERT_NE(findAcquisitionWindow(), nullptr);
    EXPECT_EQ(app.closeSource(), TWRC_SUCCESS);
    EXPECT_EQ(findAcquisitionWindow(), nullptr);
    EXPECT_EQ(app.closeManager(), TWRC_SUCCESS);
}

// The top-level window of this process with this caption, waited for up to 20 s.
HWND waitForWindow(const wchar_t* caption) {
    for (int i = 0; i < 400; ++i) {
        struct Search {
            const wchar_t* caption;
            HWND found;
        } search{caption, nullptr};
        EnumWindows(
            [](HWND window, LPARAM context) -> BOOL {
                auto* s = reinterpret_cast<Search*>(context);
                DWORD process = 0;
                GetWindowThreadProcessId(window, &process);
                wchar_t text[64] = {};
                GetWindowTextW(window, text, 64);
                if (process != GetCurrentProcessId() || std::wcscmp(text, s->caption) != 0 || !IsWindowVisible(window))
                    return TRUE;
                s->found = window;
                return FALSE;
            },
            reinterpret_cast<LPARAM>(&search));
        if (search.found) return search.found;
        Sleep(50);
    }
    return nullptr;
}

// The file name box of the system's save dialog (Explorer style or old style).
HWND fileNameBox(HWND dialog) {
    for (int id : {0x47C, 0x480})
        if (HWND box = GetDlgItem(dialog, id)) return box;
    return nullptr;
}

TEST_F(TwainProtocolTest, TheSaveImageFileDialogChoosesAFileForTheApplication) {
    openAll();
    const std::wstring chosen = buildDir() + L"\\twain-chosen.bmp";
    // The dialog is modal on this thread: another thread answers it, once with a name and once cancelled.
    std::thread user([&] {
        HWND dialog = waitForWindow(L"Save Image File");
        if (!dialog) return;
        Sleep(1000);  // for its controls to paint
        saveScreenshot(dialog, L"twain_save_image_file");
        SetWindowTextW(fileNameBox(dialog), chosen.c_str());
        PostMessageW(dialog, WM_COMMAND, IDOK, 0);
        Sleep(500);
        dialog = waitForWindow(L"Save Image File");
        if (dialog) PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
    });
    TW_SETUPFILEXFER setup{};
    std::strcpy(setup.FileName, "unchanged");
    const TW_UINT16 rc = app.toSource(DG_CONTROL, DAT_SETUPFILEXFER, MSG_GET, &setup);
    const TW_UINT16 cancelled = app.toSource(DG_CONTROL, DAT_SETUPFILEXFER, MSG_GETDEFAULT, &setup);
    user.join();
    ASSERT_EQ(rc, TWRC_SUCCESS);
    EXPECT_STRCASEEQ(setup.FileName, narrow(chosen).c_str());
    EXPECT_EQ(setup.Format, TWFF_BMP);
    EXPECT_EQ(cancelled, TWRC_FAILURE);
    EXPECT_EQ(app.status(), TWCC_SUCCESS);  // a cancelled choice is no error
    EXPECT_STRCASEEQ(setup.FileName, narrow(chosen).c_str());
}

}  // namespace
}  // namespace ostrel::test
