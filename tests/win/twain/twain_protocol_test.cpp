// ostrel.ds as a TWAIN application meets it: through Wine's data source manager, from finding the
// source to closing the manager.
#include <gtest/gtest.h>

#include <algorithm>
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

    // A range takes every value on its steps, its default among them; a refusal leaves TWCC_BADVALUE.
    EXPECT_EQ(app.setOneValue(ICAP_BRIGHTNESS, TWTY_FIX32, 0), TWRC_SUCCESS);
    EXPECT_EQ(app.setOneValue(ICAP_THRESHOLD, TWTY_FIX32, 200), TWRC_SUCCESS);  // Whole 200, Frac 0
    EXPECT_EQ(app.setOneValue(ICAP_THRESHOLD, TWTY_FIX32, 256), TWRC_FAILURE);
    EXPECT_EQ(app.status(), TWCC_BADVALUE);
    EXPECT_EQ(app.status(), TWCC_SUCCESS);  // read once, then cleared
    EXPECT_EQ(app.setOneValue(ICAP_BRIGHTNESS, TWTY_FIX32, 1000), TWRC_SUCCESS);

    // Containers are read as what they are, through the manager and directly: an enumeration {2} sets
    // memory transfers (not its item count), an array has no value to set, a range must not be upside
    // down, and an enumeration needs items and indexes inside them.
    struct Container {
        const char* what;
        TW_UINT16 cap, conType;
        std::vector<TW_UINT16> words;  // the container, 16-bit words after the item type
        TW_UINT16 itemType;
        bool accepted;
    };
    const Container containers[] = {
        {"enumeration {2}", ICAP_XFERMECH, TWON_ENUMERATION, {1, 0, 0, 0, 0, 0, 2}, TWTY_UINT16, true},
        {"array {1}", ICAP_XFERMECH, TWON_ARRAY, {1, 0, 1}, TWTY_UINT16, false},
        {"no items", ICAP_XFERMECH, TWON_ENUMERATION, {0, 0, 0, 0, 0, 0}, TWTY_UINT16, false},
        {"current index beyond", ICAP_XFERMECH, TWON_ENUMERATION, {1, 0, 3, 0, 0, 0, 1}, TWTY_UINT16, false},
        {"range upside down", ICAP_THRESHOLD, TWON_RANGE, {200, 0, 10, 0, 1, 0, 128, 0, 100, 0}, TWTY_FIX32, false},
    };
    for (const bool direct : {false, true})
        for (const Container& c : containers) {
            HGLOBAL block = GlobalAlloc(GHND, 2 + 2 * c.words.size());
            auto* words = static_cast<TW_UINT16*>(GlobalLock(block));
            words[0] = c.itemType;
            std::copy(c.words.begin(), c.words.end(), words + 1);
            GlobalUnlock(block);
            ASSERT_EQ(app.setOneValue(ICAP_XFERMECH, TWTY_UINT16, TWSX_FILE), TWRC_SUCCESS);
            TW_CAPABILITY request{c.cap, c.conType, block};
            const TW_UINT16 rc = direct ? app.direct(DG_CONTROL, DAT_CAPABILITY, MSG_SET, &request)
                                        : app.toSource(DG_CONTROL, DAT_CAPABILITY, MSG_SET, &request);
            GlobalFree(block);
            EXPECT_EQ(rc, c.accepted ? TWRC_SUCCESS : TWRC_FAILURE) << c.what << (direct ? ", directly" : "");
            EXPECT_EQ(app.status(), c.accepted ? TWCC_SUCCESS : TWCC_BADVALUE) << c.what;
            ASSERT_EQ(app.capability(MSG_GETCURRENT, ICAP_XFERMECH, cap), TWRC_SUCCESS);
            auto* one = static_cast<TW_ONEVALUE*>(GlobalLock(cap.hContainer));
            if (c.cap == ICAP_XFERMECH) {
                EXPECT_EQ(one->Item, c.accepted ? TWSX_MEMORY : TWSX_FILE) << c.what;
            }
            GlobalUnlock(cap.hContainer);
            GlobalFree(cap.hContainer);
        }
    // No capability operation: a protocol error, and no container.
    for (const TW_UINT16 message : {MSG_GETFIRST, TW_UINT16(0x7777)}) {
        EXPECT_EQ(app.capability(message, ICAP_XFERMECH, cap), TWRC_FAILURE) << std::hex << message;
        EXPECT_EQ(app.status(), TWCC_BADPROTOCOL) << std::hex << message;
        EXPECT_EQ(cap.hContainer, nullptr);
    }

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
    ASSERT_EQ(app.capability(MSG_RESET, ICAP_THRESHOLD, cap), TWRC_SUCCESS);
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

    // Before "Snap" there is no transfer to take, even with a file to take it to.
    const std::wstring file = buildDir() + L"\\twain-state5.bmp";
    DeleteFileW(file.c_str());
    ASSERT_EQ(app.setFileName(narrow(file)), TWRC_SUCCESS);
    EXPECT_EQ(app.toSource(DG_IMAGE, DAT_IMAGEFILEXFER, MSG_GET, nullptr), TWRC_FAILURE);
    EXPECT_EQ(app.status(), TWCC_SEQERROR);
    EXPECT_EQ(GetFileAttributesW(file.c_str()), INVALID_FILE_ATTRIBUTES);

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

// Closing is for a disabled source: in states 5 to 7 it is a sequence error, through the manager and
// directly, and the window stays until the application disables.
TEST_F(TwainProtocolTest, OnlyADisabledSourceCloses) {
    openAll();
    ASSERT_EQ(app.enable(true), TWRC_SUCCESS);
    TW_IDENTITY source = app.source();
    EXPECT_EQ(app.direct(DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, &source), TWRC_FAILURE);
    EXPECT_EQ(app.status(), TWCC_SEQERROR);
    PostMessageW(findAcquisitionWindow(), kSnap, 0, 0);
    ASSERT_TRUE(app.waitFor(MSG_XFERREADY));
    EXPECT_EQ(app.direct(DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, &source), TWRC_FAILURE);
    EXPECT_EQ(app.status(), TWCC_SEQERROR);
    EXPECT_NE(findAcquisitionWindow(), nullptr);
    TW_IMAGEINFO info{};
    EXPECT_EQ(app.toSource(DG_IMAGE, DAT_IMAGEINFO, MSG_GET, &info), TWRC_SUCCESS);  // still in state 6
    TW_PENDINGXFERS pending{};
    EXPECT_EQ(app.toSource(DG_CONTROL, DAT_PENDINGXFERS, MSG_RESET, &pending), TWRC_SUCCESS);
    EXPECT_EQ(app.disable(), TWRC_SUCCESS);
    EXPECT_EQ(findAcquisitionWindow(), nullptr);
    EXPECT_EQ(app.closeSource(), TWRC_SUCCESS);
    EXPECT_EQ(app.closeManager(), TWRC_SUCCESS);
}

// The transfer file as an application running unattended meets it: the name it has is answered with
// no dialog, a name is checked when set and written only by the transfer, and a file that cannot be
// written fails the transfer with a condition code.
TEST_F(TwainProtocolTest, TheTransferFileWithoutAUser) {
    DialogWatcher watcher;
    openAll();
    EXPECT_EQ(app.fileName(MSG_GET), "");
    EXPECT_EQ(app.fileName(MSG_GETDEFAULT), "");
    EXPECT_EQ(app.fileName(MSG_GETCURRENT), "");

    const std::wstring folder = buildDir() + L"\\twain-files";
    CreateDirectoryW(folder.c_str(), nullptr);
    const std::wstring file = folder + L"\\unattended.bmp";
    RemoveDirectoryW(file.c_str());
    DeleteFileW(file.c_str());
    ASSERT_EQ(app.setFileName(narrow(file)), TWRC_SUCCESS);
    EXPECT_EQ(GetFileAttributesW(file.c_str()), INVALID_FILE_ATTRIBUTES) << "created when only named";
    EXPECT_STRCASEEQ(app.fileName(MSG_GET).c_str(), narrow(file).c_str());
    EXPECT_STRCASEEQ(app.fileName(MSG_GETCURRENT).c_str(), narrow(file).c_str());

    // Names that cannot be written are refused at once, and the name set before is kept.
    const std::string refused[] = {std::string(256, 'n'),  // fills the field, no terminator
                                   narrow(folder) + "\\missing\\x.bmp", narrow(folder), narrow(folder) + "\\a?.bmp", ""};
    for (const std::string& name : refused) {
        EXPECT_EQ(app.setFileName(name), TWRC_FAILURE) << name;
        EXPECT_EQ(app.status(), TWCC_BADVALUE) << name;
    }
    EXPECT_STRCASEEQ(app.fileName(MSG_GET).c_str(), narrow(file).c_str());

    ASSERT_EQ(app.enable(false), TWRC_SUCCESS);
    ASSERT_TRUE(app.waitFor(MSG_XFERREADY));
    ASSERT_EQ(app.toSource(DG_IMAGE, DAT_IMAGEFILEXFER, MSG_GET, nullptr), TWRC_XFERDONE);
    EXPECT_GT(readFile(file).size(), 54u);
    TW_PENDINGXFERS pending{};
    ASSERT_EQ(app.toSource(DG_CONTROL, DAT_PENDINGXFERS, MSG_ENDXFER, &pending), TWRC_SUCCESS);

    // The name turned into a folder after it was set (a read-only file would not stop a test run as
    // root): the transfer fails and the offer stands.
    ASSERT_TRUE(DeleteFileW(file.c_str()));
    ASSERT_TRUE(CreateDirectoryW(file.c_str(), nullptr));
    EXPECT_EQ(app.toSource(DG_IMAGE, DAT_IMAGEFILEXFER, MSG_GET, nullptr), TWRC_FAILURE);
    EXPECT_EQ(app.status(), TWCC_OPERATIONERROR);
    RemoveDirectoryW(file.c_str());
    ASSERT_EQ(app.toSource(DG_IMAGE, DAT_IMAGEFILEXFER, MSG_GET, nullptr), TWRC_XFERDONE);
    EXPECT_EQ(app.toSource(DG_CONTROL, DAT_PENDINGXFERS, MSG_ENDXFER, &pending), TWRC_SUCCESS);
    EXPECT_EQ(watcher.dismissed(), 0) << "a dialog met an application running without a user";
}

// Without a camera the source says so, and a camera pulled out of a session without the window
// reaches the application through the protocol, with no box stopping its loop.
TEST_F(TwainProtocolTest, NoCameraAndACameraPulledOut) {
    DialogWatcher watcher;
    vcam::dshow::unplugAll();
    struct Replug {
        ~Replug() { vcam::dshow::plug("g2", binaryDir() + L"\\ostrel-vcam.dll"); }
    } replug;
    auto online = [&] {
        TW_CAPABILITY cap{};
        EXPECT_EQ(app.capability(MSG_GETCURRENT, CAP_DEVICEONLINE, cap), TWRC_SUCCESS);
        auto* one = static_cast<TW_ONEVALUE*>(GlobalLock(cap.hContainer));
        const TW_UINT32 value = one ? one->Item & 0xFFFF : 0xFFFF;
        GlobalUnlock(cap.hContainer);
        GlobalFree(cap.hContainer);
        return value;
    };
    openAll();
    EXPECT_EQ(online(), 0u);
    EXPECT_EQ(app.enable(false), TWRC_FAILURE);
    EXPECT_EQ(app.status(), TWCC_OPERATIONERROR);
    EXPECT_FALSE(app.waitFor(MSG_XFERREADY, std::chrono::seconds(1)));
    EXPECT_EQ(findAcquisitionWindow(), nullptr);

    const unsigned camera = vcam::dshow::plug("g2", binaryDir() + L"\\ostrel-vcam.dll");
    EXPECT_EQ(online(), 1u);
    ASSERT_EQ(app.enable(false), TWRC_SUCCESS);
    ASSERT_TRUE(app.waitFor(MSG_XFERREADY));
    TW_IMAGEINFO info{};
    ASSERT_EQ(app.toSource(DG_IMAGE, DAT_IMAGEINFO, MSG_GET, &info), TWRC_SUCCESS);
    EXPECT_GT(info.ImageWidth, 0);
    app.pump(std::chrono::milliseconds(500));

    ASSERT_TRUE(vcam::dshow::unplug(camera));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(app.waitFor(MSG_CLOSEDSREQ, std::chrono::seconds(30)));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(25)) << "the loop was held up";
    EXPECT_EQ(watcher.dismissed(), 0) << "a box met an application running without a user";
    EXPECT_EQ(online(), 0u);
    EXPECT_EQ(app.toSource(DG_IMAGE, DAT_IMAGEINFO, MSG_GET, &info), TWRC_FAILURE);
    EXPECT_EQ(app.status(), TWCC_OPERATIONERROR);
    TW_HANDLE native = nullptr;
    EXPECT_EQ(app.toSource(DG_IMAGE, DAT_IMAGENATIVEXFER, MSG_GET, &native), TWRC_FAILURE);
    EXPECT_EQ(app.status(), TWCC_OPERATIONERROR);
    EXPECT_EQ(native, nullptr);
    EXPECT_EQ(app.disable(), TWRC_SUCCESS);
    EXPECT_EQ(app.closeSource(), TWRC_SUCCESS);
    EXPECT_EQ(app.closeManager(), TWRC_SUCCESS);
}

}  // namespace
}  // namespace ostrel::test
