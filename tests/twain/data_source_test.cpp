/*
 * Drives CDataSource through its TWAIN entry point against a FakePlatform, checking return codes,
 * the condition codes read back through DAT_STATUS, the session state from 3 to 7, and what the
 * fake records: windows, messages sent to the application, memory blocks, files and device calls.
 * The DataSourceTest fixture sends triplets through its call helper as the application held in
 * app, and the tests keep the order open, then enable, then OnSnap, which the state table also
 * checks. TransferTest reaches state 6 with an image of a chosen size and gives a formula for each
 * pixel the fake device produces, against which native, memory and file transfers are compared
 * byte by byte. Tests that need another host identity or a fresh failure build their own platform
 * and source for each case.
 */
#include "twain/data_source.h"

#include <gtest/gtest.h>

#include <cstring>

#include "fake_platform.h"
#include "twain/transfer_geometry.h"

namespace ostrel::twain {
using test::Unpacked;
namespace {

// Builds the identity a test application presents; the id lets tests tell two applications apart,
// as OnlyTheOpeningApplicationIsServed does with 7 and 8. Copying at most 33 bytes into the
// value-initialized structure leaves the following byte zero, so each name stays terminated even
// at full length.
TW_IDENTITY application(const char* manufacturer = "Test", const char* productName = "Test App",
                        TW_UINT16 minor = 8, TW_UINT32 id = 0) {
    TW_IDENTITY identity{};
    identity.Id = id;
    identity.ProtocolMajor = 1;
    identity.ProtocolMinor = minor;
    std::strncpy(identity.Manufacturer, manufacturer, 33);
    std::strncpy(identity.ProductFamily, "Test", 33);
    std::strncpy(identity.ProductName, productName, 33);
    return identity;
}

// Each test gets a fresh platform and source. The constructor hands the platform a pointer to the
// source before any call. platform is declared before source, so it is already constructed when it
// is passed to source's constructor.
class DataSourceTest : public ::testing::Test {
protected:
    DataSourceTest() { platform.source = &source; }

    // Every triplet goes through Entry with app as the origin, so a test that replaces app before
    // open changes which application the source serves.
    TW_UINT16 call(TW_UINT32 group, TW_UINT16 dat, TW_UINT16 msg, void* data) {
        return source.Entry(&app, group, dat, msg, data);
    }
    // Both fields start at 0xFFFF, so a reply that leaves them unwritten fails the checks. A
    // status read also resets the condition: SnapTransferEndAndReset reads SEQERROR and then
    // SUCCESS from two reads in a row.
    TW_UINT16 status() {
        TW_STATUS s{0xFFFF, 0xFFFF};
        EXPECT_EQ(call(DG_CONTROL, DAT_STATUS, MSG_GET, &s), TWRC_SUCCESS);
        EXPECT_EQ(Unpacked(s.Data), 0);
        return s.ConditionCode;
    }
    // Opens from state 3 with the source's own identity, stamped with id 5 as a manager would
    // assign it, and must reach state 4. IdentityBeforeAndAfterOpening checks that this id then
    // replaces the source's own.
    void open() {
        TW_IDENTITY managed = CDataSource::OwnIdentity();
        managed.Id = 5;
        ASSERT_EQ(call(DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, &managed), TWRC_SUCCESS);
    }
    // The parent handle 0x1234 is only a recognisable value, found again as the window's parent in
    // SnapTransferEndAndReset. With showUi true the source stops in state 5; with false it offers
    // a transfer at once and lands in 6.
    void enable(bool showUi) {
        TW_USERINTERFACE ui{static_cast<TW_BOOL>(showUi), 0, reinterpret_cast<TW_HANDLE>(0x1234)};
        ASSERT_EQ(call(DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDS, &ui), TWRC_SUCCESS);
    }
    int state() const { return static_cast<int>(source.state()); }

    test::FakePlatform platform;
    CDataSource source{platform, win::WString(u"app.exe")};
    TW_IDENTITY app = application();
};

TEST_F(DataSourceTest, IdentityBeforeAndAfterOpening) {
    TW_IDENTITY got;
    // Filling with 0xAA makes any byte the source leaves unwritten break the memcmp against
    // OwnIdentity.
    std::memset(&got, 0xAA, sizeof(got));
    ASSERT_EQ(call(DG_CONTROL, DAT_IDENTITY, MSG_GET, &got), TWRC_SUCCESS);
    const TW_IDENTITY own = CDataSource::OwnIdentity();
    EXPECT_EQ(std::memcmp(&got, &own, sizeof(got)), 0);
    EXPECT_STREQ(got.ProductName, "Ostrel");
    EXPECT_STREQ(got.Version.Info, "Ostrel");
    EXPECT_EQ(Unpacked(got.ProtocolMinor), 8);
    EXPECT_EQ(Unpacked(got.SupportedGroups), 3u);
    // Info[6] is the terminator after the six letters of the name, and Info[33] is the last byte
    // of the string field.
    EXPECT_EQ(Unpacked(got.Version.Info[6]), 0);
    EXPECT_EQ(Unpacked(got.Version.Info[33]), 0);  // every byte beyond the text is zero

    open();
    ASSERT_EQ(call(DG_CONTROL, DAT_IDENTITY, MSG_GET, &got), TWRC_SUCCESS);
    EXPECT_EQ(Unpacked(got.Id), 5u);  // the manager's identity replaced ours
    // Opening also records the calling application, here the fixture's default application() with
    // the name "Test App".
    EXPECT_STREQ(source.application().ProductName, "Test App");
}

// The whole life of a session as a table: each step's triplet, result, condition code and state.
TEST_F(DataSourceTest, StatesThreeToSevenAndBack) {
    // The same identity serves both open attempts; the second is refused only because the source
    // is already in state 4.
    TW_IDENTITY managed = CDataSource::OwnIdentity();
    TW_USERINTERFACE ui{1, 0, nullptr};
    TW_PENDINGXFERS pending{};
    TW_HANDLE native = nullptr;
    struct Step {
        const char* what;
        TW_UINT32 group;
        TW_UINT16 dat, msg;
        void* data;
        TW_UINT16 rc, cc;
        int state;
    };
    // Every refused step leaves the state where it was; only open, enable, disable and close move
    // it, one state each. Because status() clears the condition after each step, a success that
    // follows a failure reads TWCC_SUCCESS. The memory step in 5 expects TWCC_BADPROTOCOL, not
    // TWCC_SEQERROR.
    const Step steps[] = {
        {"enable before open", DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDS, &ui, TWRC_FAILURE, TWCC_SEQERROR, 3},
        {"close before open", DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, nullptr, TWRC_FAILURE, TWCC_SEQERROR, 3},
        {"open", DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, &managed, TWRC_SUCCESS, TWCC_SUCCESS, 4},
        {"open twice", DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, &managed, TWRC_FAILURE, TWCC_SEQERROR, 4},
        {"pending in 4", DG_CONTROL, DAT_PENDINGXFERS, MSG_GET, &pending, TWRC_SUCCESS, TWCC_SUCCESS, 4},
        {"reset in 4", DG_CONTROL, DAT_PENDINGXFERS, MSG_RESET, &pending, TWRC_FAILURE, TWCC_SEQERROR, 4},
        {"disable in 4", DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, &ui, TWRC_FAILURE, TWCC_SEQERROR, 4},
        {"file transfer in 4", DG_IMAGE, DAT_IMAGEFILEXFER, MSG_GET, nullptr, TWRC_FAILURE, TWCC_SEQERROR, 4},
        {"enable", DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDS, &ui, TWRC_SUCCESS, TWCC_SUCCESS, 5},
        {"native in 5", DG_IMAGE, DAT_IMAGENATIVEXFER, MSG_GET, &native, TWRC_FAILURE, TWCC_SEQERROR, 5},
        {"file transfer in 5", DG_IMAGE, DAT_IMAGEFILEXFER, MSG_GET, nullptr, TWRC_FAILURE, TWCC_SEQERROR, 5},
        {"close in 5", DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, nullptr, TWRC_FAILURE, TWCC_SEQERROR, 5},
        {"memory in 5", DG_IMAGE, DAT_IMAGEMEMXFER, MSG_GET, &pending, TWRC_FAILURE, TWCC_BADPROTOCOL, 5},
        {"end in 5", DG_CONTROL, DAT_PENDINGXFERS, MSG_ENDXFER, &pending, TWRC_FAILURE, TWCC_SEQERROR, 5},
        {"disable", DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, &ui, TWRC_SUCCESS, TWCC_SUCCESS, 4},
        {"close", DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, nullptr, TWRC_SUCCESS, TWCC_SUCCESS, 3},
    };
    // The step's name is streamed into each failure so a broken row of the table can be found.
    for (const Step& s : steps) {
        EXPECT_EQ(call(s.group, s.dat, s.msg, s.data), s.rc) << s.what;
        EXPECT_EQ(status(), s.cc) << s.what;
        EXPECT_EQ(state(), s.state) << s.what;
    }
}

TEST_F(DataSourceTest, SnapTransferEndAndReset) {
    open();
    enable(true);
    // Enabling with the interface shows the window, parented to the handle that enable() passed.
    EXPECT_TRUE(platform.windowShown);
    EXPECT_EQ(platform.windowParent, reinterpret_cast<TW_HANDLE>(0x1234));
    // Snap without cancel moves the source from 5 to 6 and posts exactly one MSG_XFERREADY to the
    // application.
    source.OnSnap(false);
    EXPECT_EQ(state(), 6);
    ASSERT_EQ(platform.sent.size(), 1u);
    EXPECT_EQ(platform.sent[0], MSG_XFERREADY);

    // Count starts at 5 so that the refusal's write of 0 can be seen.
    TW_PENDINGXFERS pending{5, 0};
    // Not transferring yet: refused, and still no pending transfer reported.
    EXPECT_EQ(call(DG_CONTROL, DAT_PENDINGXFERS, MSG_ENDXFER, &pending), TWRC_FAILURE);
    EXPECT_EQ(Unpacked(pending.Count), 0);
    // A later successful control call does not clear the condition; an image call does.
    EXPECT_EQ(call(DG_CONTROL, DAT_PENDINGXFERS, MSG_GET, &pending), TWRC_SUCCESS);
    EXPECT_EQ(status(), TWCC_SEQERROR);
    EXPECT_EQ(status(), TWCC_SUCCESS);
    EXPECT_EQ(call(DG_CONTROL, DAT_PENDINGXFERS, MSG_ENDXFER, &pending), TWRC_FAILURE);
    TW_IMAGELAYOUT layout{};
    EXPECT_EQ(call(DG_IMAGE, DAT_IMAGELAYOUT, MSG_GET, &layout), TWRC_SUCCESS);
    EXPECT_EQ(status(), TWCC_SUCCESS);

    TW_HANDLE native = nullptr;
    // A native transfer from state 6 answers TWRC_XFERDONE and moves the source to 7.
    EXPECT_EQ(call(DG_IMAGE, DAT_IMAGENATIVEXFER, MSG_GET, &native), TWRC_XFERDONE);
    EXPECT_EQ(state(), 7);
    // Count is set to 3 again to prove that ENDXFER writes 0 and does not count down from what the
    // application sent.
    pending.Count = 3;
    EXPECT_EQ(call(DG_CONTROL, DAT_PENDINGXFERS, MSG_ENDXFER, &pending), TWRC_SUCCESS);
    EXPECT_EQ(Unpacked(pending.Count), 0);
    EXPECT_EQ(state(), 6);  // one transfer per offer, but the source stays ready, not enabled
    // RESET from 6 withdraws the offer without a transfer and returns the source to 5.
    EXPECT_EQ(call(DG_CONTROL, DAT_PENDINGXFERS, MSG_RESET, &pending), TWRC_SUCCESS);
    EXPECT_EQ(state(), 5);
    // The DIB handed out belongs to the application, so the test releases it.
    platform.Free(native);
}

TEST_F(DataSourceTest, EnableWithoutInterfaceOffersATransferAtOnce) {
    open();
    enable(false);
    // Without the interface the window is still made but stays hidden, and the transfer is offered
    // at once.
    EXPECT_TRUE(platform.windowExists);
    EXPECT_FALSE(platform.windowShown);
    EXPECT_EQ(state(), 6);
    EXPECT_EQ(platform.sent, std::vector<TW_UINT16>{MSG_XFERREADY});
}

TEST_F(DataSourceTest, DisableDestroysWindowAndDeviceAndEnablingAgainMakesANewDevice) {
    open();
    enable(true);
    TW_USERINTERFACE ui{};
    // An all-zero TW_USERINTERFACE is enough to disable; the fields are not checked here.
    ASSERT_EQ(call(DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, &ui), TWRC_SUCCESS);
    EXPECT_FALSE(platform.windowExists);
    EXPECT_EQ(platform.deviceLog.closeWindowKeeping, 1);  // before the window goes
    EXPECT_EQ(platform.deviceLog.closeWindowStopping, 1);  // its WM_DESTROY
    EXPECT_EQ(platform.deviceLog.destroyed, 1);  // its WM_NCDESTROY
    // The device goes with the window, so a second enable has to build a new one.
    EXPECT_EQ(source.device(), nullptr);
    EXPECT_EQ(state(), 4);

    enable(true);
    EXPECT_NE(source.device(), nullptr);
    EXPECT_EQ(state(), 5);
}

TEST_F(DataSourceTest, OnlyADisabledSourceCloses) {
    open();
    enable(true);
    TW_HANDLE native = nullptr;
    TW_PENDINGXFERS pending{};
    TW_USERINTERFACE ui{};
    // In 5, 6 and 7 the application must disable first; the window and its device stay.
    for (int step = 5; step <= 7; ++step) {
        if (step == 6) source.OnSnap(false);
        if (step == 7) {
            ASSERT_EQ(call(DG_IMAGE, DAT_IMAGENATIVEXFER, MSG_GET, &native), TWRC_XFERDONE);
        }
        ASSERT_EQ(state(), step);
        EXPECT_EQ(call(DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, nullptr), TWRC_FAILURE) << step;
        EXPECT_EQ(status(), TWCC_SEQERROR) << step;
        EXPECT_EQ(state(), step);
        EXPECT_TRUE(platform.windowExists);
        EXPECT_EQ(platform.deviceLog.destroyed, 0);
    }
    // Closing from 7 needs this order: ENDXFER takes 7 to 6, DISABLEDS from 6 takes the source
    // straight to 4, and only then does CLOSEDS reach 3 and destroy the window and device.
    platform.Free(native);
    ASSERT_EQ(call(DG_CONTROL, DAT_PENDINGXFERS, MSG_ENDXFER, &pending), TWRC_SUCCESS);
    ASSERT_EQ(call(DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, &ui), TWRC_SUCCESS);
    ASSERT_EQ(call(DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, nullptr), TWRC_SUCCESS);
    EXPECT_FALSE(platform.windowExists);
    EXPECT_EQ(platform.deviceLog.destroyed, 1);
    EXPECT_EQ(state(), 3);
    // Opened again from scratch.
    open();
    // After a full close, opening again builds a new device.
    EXPECT_NE(source.device(), nullptr);
}

TEST_F(DataSourceTest, FailuresToMakeTheDeviceOrTheWindow) {
    // With the device failing, OPENDS fails, one failure box is counted, the condition reads
    // SEQERROR and the source stays in 3.
    platform.failDevice = true;
    TW_IDENTITY managed = CDataSource::OwnIdentity();
    EXPECT_EQ(call(DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, &managed), TWRC_FAILURE);
    EXPECT_EQ(platform.failedToOpenBoxes, 1);
    EXPECT_EQ(status(), TWCC_SEQERROR);
    EXPECT_EQ(state(), 3);

    platform.failDevice = false;
    open();
    // A window that cannot be made fails ENABLEDS with TWCC_LOWMEMORY and leaves the source open
    // in 4.
    platform.failWindow = true;
    TW_USERINTERFACE ui{1, 0, nullptr};
    EXPECT_EQ(call(DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDS, &ui), TWRC_FAILURE);
    EXPECT_EQ(status(), TWCC_LOWMEMORY);
    EXPECT_EQ(state(), 4);
}

TEST_F(DataSourceTest, OnlyTheOpeningApplicationIsServed) {
    // The served application gets id 7; the other one below has id 8, and a null origin is tried
    // as well.
    app = application("Test", "Test App", 8, 7);
    open();
    TW_IDENTITY other = application("Other", "Other", 8, 8);
    TW_STATUS s{};
    TW_PENDINGXFERS pending{};
    EXPECT_EQ(call(DG_CONTROL, DAT_PENDINGXFERS, MSG_RESET, &pending), TWRC_FAILURE);  // leaves SEQERROR
    // Status, a second open and a close from anyone but the opening application are refused
    // without touching the condition left by the RESET above.
    EXPECT_EQ(source.Entry(&other, DG_CONTROL, DAT_STATUS, MSG_GET, &s), TWRC_FAILURE);
    EXPECT_EQ(source.Entry(&other, DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, &other), TWRC_FAILURE);
    EXPECT_EQ(source.Entry(nullptr, DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, nullptr), TWRC_FAILURE);
    EXPECT_EQ(state(), 4);
    EXPECT_EQ(status(), TWCC_SEQERROR);  // untouched by the refusals
}

TEST_F(DataSourceTest, ProcessEventInEveryState) {
    int marker = 0;
    // The event's message field starts at 0x1234 so a test can see whether the source rewrote it.
    TW_EVENT event{&marker, 0x1234};
    EXPECT_EQ(call(DG_CONTROL, DAT_EVENT, MSG_PROCESSEVENT, &event), TWRC_NOTDSEVENT);
    // Before open even a null event is answered TWRC_NOTDSEVENT rather than refused.
    EXPECT_EQ(call(DG_CONTROL, DAT_EVENT, MSG_PROCESSEVENT, nullptr), TWRC_NOTDSEVENT);
    open();
    enable(true);
    // The fake now treats the event that points at marker as belonging to the source's dialog.
    platform.dialogEvent = &marker;
    EXPECT_EQ(call(DG_CONTROL, DAT_EVENT, MSG_PROCESSEVENT, &event), TWRC_DSEVENT);
    // A consumed event has its message set to MSG_NULL; an event the dialog does not own keeps
    // 0x1234.
    EXPECT_EQ(Unpacked(event.TWMessage), MSG_NULL);
    int otherEvent = 0;
    TW_EVENT notOurs{&otherEvent, 0x1234};
    EXPECT_EQ(call(DG_CONTROL, DAT_EVENT, MSG_PROCESSEVENT, &notOurs), TWRC_NOTDSEVENT);
    EXPECT_EQ(Unpacked(notOurs.TWMessage), 0x1234);
}

TEST_F(DataSourceTest, MicssGenericHostKeepsItsEvents) {
    struct Case {
        const char* manufacturer;
        const char* family;
        const char16_t* host;
        bool passThrough;
    };
    // Only the first case, with manufacturer "MICSS Ltd", family "Generic TWAIN" and host
    // twain-IMAGE.exe, passes events through; each other case changes the host, the family or the
    // manufacturer.
    const Case cases[] = {{"MICSS Ltd", "Generic TWAIN", u"twain-IMAGE.exe", true},
                          {"MICSS Ltd", "Generic TWAIN", u"other.exe", false},
                          {"MICSS Ltd", "Special", u"TWAIN-image.exe", false},
                          {"Someone", "Generic", u"TWAIN-image.exe", false}};
    for (const Case& c : cases) {
        test::FakePlatform p;
        // The UTF-16 literal is reinterpreted as the platform's wide character type to build the
        // host name.
        CDataSource ds(p, win::WString(reinterpret_cast<const win::WChar*>(c.host)));
        p.source = &ds;
        TW_IDENTITY micss = application(c.manufacturer);
        std::strncpy(micss.ProductFamily, c.family, 33);
        TW_IDENTITY managed = CDataSource::OwnIdentity();
        ASSERT_EQ(ds.Entry(&micss, DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, &managed), TWRC_SUCCESS);
        EXPECT_EQ(ds.eventPassThrough(), c.passThrough) << c.manufacturer << " " << c.family;
        TW_USERINTERFACE ui{1, 0, nullptr};
        ASSERT_EQ(ds.Entry(&micss, DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDS, &ui), TWRC_SUCCESS);
        int marker = 0;
        p.dialogEvent = &marker;
        TW_EVENT event{&marker, 0};
        // With pass-through the dialog's own event is reported as not the source's, so the host
        // handles it itself.
        EXPECT_EQ(ds.Entry(&micss, DG_CONTROL, DAT_EVENT, MSG_PROCESSEVENT, &event),
                  c.passThrough ? TWRC_NOTDSEVENT : TWRC_DSEVENT);
    }
}

TEST_F(DataSourceTest, UnsupportedTripletsAndMissingDataAreRefused) {
    open();
    // The zeroed buffer gives every unsupported triplet real data to point at, so only the
    // null-data cases below can fail for missing data.
    char buffer[2048] = {};
    struct Case {
        TW_UINT32 group;
        TW_UINT16 dat, msg;
        void* data;
        TW_UINT16 cc;
    };
    // Triplets the source does not handle fail with TWCC_BADPROTOCOL, including a group that is
    // neither DG_CONTROL nor DG_IMAGE; handled triplets with null data fail with TWCC_BADVALUE.
    const Case cases[] = {
        {DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDSUIONLY, buffer, TWCC_BADPROTOCOL},
        {DG_CONTROL, DAT_CUSTOMDSDATA, MSG_GET, buffer, TWCC_BADPROTOCOL},
        {DG_CONTROL, DAT_EVENT, MSG_GET, buffer, TWCC_BADPROTOCOL},
        {DG_CONTROL, DAT_IDENTITY, MSG_USERSELECT, buffer, TWCC_BADPROTOCOL},
        {DG_CONTROL, DAT_STATUS, MSG_SET, buffer, TWCC_BADPROTOCOL},
        {DG_CONTROL, DAT_XFERGROUP, MSG_QUERYSUPPORT, buffer, TWCC_BADPROTOCOL},
        {DG_IMAGE, DAT_STATUS, MSG_GET, buffer, TWCC_BADPROTOCOL},
        {DG_IMAGE, DAT_IMAGEINFO, MSG_SET, buffer, TWCC_BADPROTOCOL},
        {0x0004, DAT_CAPABILITY, MSG_GET, buffer, TWCC_BADPROTOCOL},
        {DG_CONTROL, DAT_IDENTITY, MSG_GET, nullptr, TWCC_BADVALUE},
        {DG_CONTROL, DAT_CAPABILITY, MSG_GET, nullptr, TWCC_BADVALUE},
        {DG_CONTROL, DAT_STATUS, MSG_GET, nullptr, TWCC_BADVALUE},
        {DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDS, nullptr, TWCC_BADVALUE},
        {DG_CONTROL, DAT_SETUPMEMXFER, MSG_GET, nullptr, TWCC_BADVALUE},
        {DG_CONTROL, DAT_SETUPFILEXFER, MSG_SET, nullptr, TWCC_BADVALUE},
        {DG_CONTROL, DAT_PENDINGXFERS, MSG_GET, nullptr, TWCC_BADVALUE},
        {DG_IMAGE, DAT_IMAGELAYOUT, MSG_GET, nullptr, TWCC_BADVALUE},
        {DG_IMAGE, DAT_PALETTE8, MSG_GET, nullptr, TWCC_BADVALUE},
    };
    for (const Case& c : cases) {
        // Group, DAT and MSG are printed in hex so a failing case can be matched to its constants.
        EXPECT_EQ(call(c.group, c.dat, c.msg, c.data), TWRC_FAILURE) << std::hex << c.group << " " << c.dat << " " << c.msg;
        EXPECT_EQ(status(), c.cc) << std::hex << c.group << " " << c.dat << " " << c.msg;
    }
    // None of the refusals moves the source out of state 4.
    EXPECT_EQ(state(), 4);
}

TEST_F(DataSourceTest, ReportsAndRequestsAroundTheImage) {
    // An odd width of 641 gives rows of 1923 pixel bytes, so padded and unpadded sizes differ.
    platform.imageWidth = 641;
    platform.imageHeight = 3;
    open();
    TW_IMAGELAYOUT layout{};
    ASSERT_EQ(call(DG_IMAGE, DAT_IMAGELAYOUT, MSG_GETDEFAULT, &layout), TWRC_SUCCESS);  // any state
    EXPECT_EQ(Unpacked(layout.Frame.Right.Whole), 641);
    EXPECT_EQ(Unpacked(layout.Frame.Bottom.Whole), 3);
    TW_SETUPMEMXFER setup{};
    ASSERT_EQ(call(DG_CONTROL, DAT_SETUPMEMXFER, MSG_GET, &setup), TWRC_SUCCESS);
    // The preferred size is width times three bytes times height: 641 by 3 by 3 is 5769, with no
    // row padding.
    EXPECT_EQ(Unpacked(setup.Preferred), 641u * 3 * 3);
    TW_PALETTE8 palette{};
    // NumColors starts at 9 so the answer of 0 colours is seen to be written.
    palette.NumColors = 9;
    ASSERT_EQ(call(DG_IMAGE, DAT_PALETTE8, MSG_GET, &palette), TWRC_SUCCESS);
    EXPECT_EQ(Unpacked(palette.NumColors), 0);
    EXPECT_EQ(Unpacked(palette.PaletteType), 2);
    TW_UINT32 group = 0;
    ASSERT_EQ(call(DG_CONTROL, DAT_XFERGROUP, MSG_GET, &group), TWRC_SUCCESS);
    EXPECT_EQ(group, DG_IMAGE);

    enable(true);
    TW_IMAGEINFO info{};
    // Image information is refused in 5 with SEQERROR; after Snap moves the source to 6 it
    // describes the 641 by 3 RGB image.
    EXPECT_EQ(call(DG_IMAGE, DAT_IMAGEINFO, MSG_GET, &info), TWRC_FAILURE);
    EXPECT_EQ(status(), TWCC_SEQERROR);
    source.OnSnap(false);
    ASSERT_EQ(call(DG_IMAGE, DAT_IMAGEINFO, MSG_GET, &info), TWRC_SUCCESS);
    EXPECT_EQ(Unpacked(info.ImageWidth), 641);
    EXPECT_EQ(Unpacked(info.ImageLength), 3);
    EXPECT_EQ(Unpacked(info.SamplesPerPixel), 3);
    EXPECT_EQ(Unpacked(info.BitsPerPixel), 24);
    EXPECT_EQ(Unpacked(info.BitsPerSample[3]), 8);
    EXPECT_EQ(Unpacked(info.BitsPerSample[4]), 0);
    EXPECT_EQ(Unpacked(info.PixelType), TWPT_RGB);

    // Without a camera format the memory sizes fall back to fixed ones.
    platform.device->setImage(0, 0);
    // With no format known, the buffer limits come back as 16384 and 65535 bytes.
    ASSERT_EQ(call(DG_CONTROL, DAT_SETUPMEMXFER, MSG_GET, &setup), TWRC_SUCCESS);
    EXPECT_EQ(Unpacked(setup.MinBufSize), 16384u);
    EXPECT_EQ(Unpacked(setup.MaxBufSize), 65535u);
}

class TransferTest : public DataSourceTest {
protected:
    // Opens, enables and offers a transfer of an image of this size for this application.
    void ready(std::int32_t width, std::int32_t height, TW_IDENTITY who = application()) {
        // app is replaced before open, so the identity given becomes the application the source
        // serves and whose adjustments apply.
        app = who;
        platform.imageWidth = width;
        platform.imageHeight = height;
        open();
        enable(true);
        source.OnSnap(false);
        ASSERT_EQ(state(), 6);
    }
    // The pixel the fake device put at (x, row of the bottom-up image).
    static std::uint8_t expected(int x, int row, int channel) {
        return static_cast<std::uint8_t>(channel == 0 ? x : channel == 1 ? row : 100 + x);
    }
};

TEST_F(TransferTest, NativeTransferHandsOutAHeaderedBottomUpBitmap) {
    // Five pixels of three bytes make 15, padded to a 16-byte row, so three rows after the 40-byte
    // header give 88 bytes.
    ready(5, 3);
    TW_HANDLE handle = nullptr;
    ASSERT_EQ(call(DG_IMAGE, DAT_IMAGENATIVEXFER, MSG_GET, &handle), TWRC_XFERDONE);
    ASSERT_NE(handle, nullptr);
    const auto& dib = platform.block(handle);
    ASSERT_EQ(dib.size(), 40u + 16 * 3);
    // The first three 32-bit fields are the header size, width and height; a positive height of 3
    // is how a DIB marks bottom-up rows.
    std::int32_t header[5];
    std::memcpy(header, dib.data(), sizeof(header));
    EXPECT_EQ(header[0], 40);
    EXPECT_EQ(header[1], 5);
    EXPECT_EQ(header[2], 3);
    // A pixel lies at 40 plus row times 16 plus x times 3 plus channel; row 2, x 4, channel 1 is
    // byte 85.
    for (int row = 0; row < 3; ++row)
        for (int x = 0; x < 5; ++x)
            for (int c = 0; c < 3; ++c) ASSERT_EQ(dib[40 + row * 16 + x * 3 + c], expected(x, row, c)) << x << "," << row;
}

TEST_F(TransferTest, NativeTransferWithoutImageFailsAndStaysReady) {
    ready(2, 2);
    platform.device->setImage(0, 0);
    // The handle starts at 1 so the test can see the failed transfer write nullptr.
    TW_HANDLE handle = reinterpret_cast<TW_HANDLE>(1);
    EXPECT_EQ(call(DG_IMAGE, DAT_IMAGENATIVEXFER, MSG_GET, &handle), TWRC_FAILURE);
    EXPECT_EQ(status(), TWCC_OPERATIONERROR);
    EXPECT_EQ(handle, nullptr);
    EXPECT_EQ(state(), 6);
    // No block stays allocated after the failed transfer.
    EXPECT_EQ(platform.liveBlocks(), 0u);

    // Once the camera has a picture the same offer hands it over.
    platform.device->setImage(2, 2);
    ASSERT_EQ(call(DG_IMAGE, DAT_IMAGENATIVEXFER, MSG_GET, &handle), TWRC_XFERDONE);
    EXPECT_NE(handle, nullptr);
    EXPECT_EQ(state(), 7);
    platform.Free(handle);
}

TEST_F(TransferTest, ATransferBeforeTheFirstPictureWaitsForIt) {
    ready(4, 2);
    // The device knows the 4 by 2 format but has no picture yet, and the fake delivers one at the
    // third wait.
    platform.device->setFormatOnly(4, 2);
    platform.pictureAtWait = 3;
    TW_HANDLE handle = nullptr;
    ASSERT_EQ(call(DG_IMAGE, DAT_IMAGENATIVEXFER, MSG_GET, &handle), TWRC_XFERDONE);
    EXPECT_NE(handle, nullptr);
    // The source waited three times and then transferred the picture that arrived.
    EXPECT_EQ(platform.frameWaits, 3);
    platform.Free(handle);

    // A picture that never comes: the wait ends, the transfer hands out nothing.
    TW_PENDINGXFERS pending{};
    // ENDXFER returns the source to 6 so the same fixture can try a second transfer.
    ASSERT_EQ(call(DG_CONTROL, DAT_PENDINGXFERS, MSG_ENDXFER, &pending), TWRC_SUCCESS);
    platform.device->setFormatOnly(4, 2);
    platform.frameWaits = 0;
    platform.pictureAtWait = 0;
    EXPECT_EQ(call(DG_IMAGE, DAT_IMAGENATIVEXFER, MSG_GET, &handle), TWRC_FAILURE);
    EXPECT_EQ(status(), TWCC_OPERATIONERROR);
    EXPECT_EQ(handle, nullptr);
    // When no picture ever comes the source stops after kFirstPictureWaits waits and allocates
    // nothing.
    EXPECT_EQ(platform.frameWaits, CDataSource::kFirstPictureWaits);
    EXPECT_EQ(platform.liveBlocks(), 0u);
}

TEST_F(TransferTest, MemoryTransferGrowsTheApplicationsBlock) {
    ready(1920, 1080);
    // 65536 bytes is far below the 5760 by 1080 bytes, 6220800, that the image needs, so the
    // source must grow the block.
    void* block = platform.Allocate(65536);
    TW_IMAGEMEMXFER transfer{};
    transfer.Memory.Length = 65536;
    transfer.Memory.TheMem = platform.Lock(block);
    ASSERT_EQ(call(DG_IMAGE, DAT_IMAGEMEMXFER, MSG_GET, &transfer), TWRC_XFERDONE);
    // 1920 pixels of three bytes give 5760 bytes, already a multiple of 4, so no padding is added.
    EXPECT_EQ(Unpacked(transfer.BytesPerRow), 5760u);
    EXPECT_EQ(Unpacked(transfer.Columns), 1920u);
    EXPECT_EQ(Unpacked(transfer.Rows), 1080u);
    EXPECT_EQ(Unpacked(transfer.BytesWritten), 5760u * 1080);
    EXPECT_EQ(Unpacked(transfer.Memory.Length), 5760u * 1080);
    ASSERT_EQ(platform.block(block).size(), 5760u * 1080);
    // Growing may move the block, so TheMem must point at the block's current data.
    EXPECT_EQ(Unpacked(transfer.Memory.TheMem), platform.block(block).data());
    // Offset 5760 times 1079 plus 23 is 6215063: the last row, pixel 7, channel 2, whose expected
    // value is 107.
    EXPECT_EQ(platform.block(block)[5760 * 1079 + 3 * 7 + 2], expected(7, 1079, 2));
    EXPECT_EQ(state(), 7);
}

// A refused memory transfer writes nothing into the application's structure, keeps the offer (state 6)
// and leaves the application's block as it was; the same offer then takes a good block.
TEST_F(TransferTest, MemoryTransferFailuresLeaveStateAndCounts) {
    // globalPointer is a locked pointer into a platform block, ownArray a stack array the platform
    // did not allocate, handle the platform block itself, and notAHandle the stack array offered
    // as a handle.
    enum class Memory { globalPointer, ownArray, null, handle, notAHandle };
    struct Case {
        const char* what;
        bool image;
        Memory memory;
        TW_UINT32 flags;
        bool failGrow;
        TW_UINT16 cc;
    };
    const TW_UINT32 appOwns = TWMF_APPOWNS;
    // Only the missing image yields TWCC_OPERATIONERROR and only failed growth TWCC_LOWMEMORY;
    // every flag, ownership or memory problem yields TWCC_BADVALUE.
    const Case cases[] = {
        {"no image", false, Memory::globalPointer, appOwns | TWMF_POINTER, false, TWCC_OPERATIONERROR},
        {"too small and no global block", true, Memory::ownArray, appOwns | TWMF_POINTER, false, TWCC_BADVALUE},
        {"too small, no flags", true, Memory::ownArray, 0, false, TWCC_BADVALUE},
        {"no memory", true, Memory::null, appOwns | TWMF_POINTER, false, TWCC_BADVALUE},
        {"cannot grow", true, Memory::globalPointer, appOwns | TWMF_POINTER, true, TWCC_LOWMEMORY},
        {"handle cannot grow", true, Memory::handle, appOwns | TWMF_HANDLE, true, TWCC_LOWMEMORY},
        {"a handle that is none", true, Memory::notAHandle, appOwns | TWMF_HANDLE, false, TWCC_BADVALUE},
        {"owned by the source", true, Memory::globalPointer, TWMF_DSOWNS | TWMF_POINTER, false, TWCC_BADVALUE},
        {"owned by the manager", true, Memory::globalPointer, TWMF_DSMOWNS | TWMF_POINTER, false, TWCC_BADVALUE},
        {"pointer and handle", true, Memory::handle, appOwns | TWMF_POINTER | TWMF_HANDLE, false, TWCC_BADVALUE},
        {"unknown flags", true, Memory::globalPointer, appOwns | TWMF_POINTER | 0x100, false, TWCC_BADVALUE},
    };
    for (const Case& c : cases) {
        test::FakePlatform p;
        CDataSource ds(p, win::WString(u"app.exe"));
        p.source = &ds;
        p.imageWidth = 4;
        p.imageHeight = 4;
        TW_IDENTITY managed = CDataSource::OwnIdentity();
        TW_USERINTERFACE ui{1, 0, nullptr};
        ASSERT_EQ(ds.Entry(&app, DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, &managed), TWRC_SUCCESS);
        ASSERT_EQ(ds.Entry(&app, DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDS, &ui), TWRC_SUCCESS);
        ds.OnSnap(false);
        ASSERT_EQ(static_cast<int>(ds.state()), 6);
        // The no-image case removes the picture while the offer stays open in 6.
        if (!c.image) p.device->setImage(0, 0);
        std::uint8_t own[16] = {};
        void* block = p.Allocate(16);
        void* mem = nullptr;
        switch (c.memory) {
        case Memory::globalPointer: mem = p.Lock(block); break;
        case Memory::ownArray: mem = own; break;
        case Memory::null: break;
        case Memory::handle: mem = block; break;
        case Memory::notAHandle: mem = own; break;
        }
        TW_IMAGEMEMXFER transfer;
        // Filling with 0x5A makes any byte the source writes into the structure break the memcmp
        // below.
        std::memset(&transfer, 0x5A, sizeof(transfer));
        transfer.Memory.Flags = c.flags;
        // 16 bytes is less than the 4 by 4 by 3, 48 bytes, that the image needs, so every case
        // with an image asks for memory it does not have.
        transfer.Memory.Length = 16;
        transfer.Memory.TheMem = mem;
        const TW_IMAGEMEMXFER before = transfer;
        p.failReallocation = c.failGrow;
        EXPECT_EQ(ds.Entry(&app, DG_IMAGE, DAT_IMAGEMEMXFER, MSG_GET, &transfer), TWRC_FAILURE) << c.what;
        EXPECT_EQ(static_cast<int>(ds.state()), 6) << c.what;
        TW_STATUS status{};
        ASSERT_EQ(ds.Entry(&app, DG_CONTROL, DAT_STATUS, MSG_GET, &status), TWRC_SUCCESS);
        EXPECT_EQ(Unpacked(status.ConditionCode), c.cc) << c.what;
        EXPECT_EQ(std::memcmp(&transfer, &before, sizeof(transfer)), 0) << c.what << ": the structure was written";
        EXPECT_EQ(p.block(block).size(), 16u) << c.what;
        EXPECT_EQ(own[0], 0) << c.what;

        // The retry with a good block is served.
        if (!c.image) p.device->setImage(4, 4);
        p.failReallocation = false;
        std::vector<std::uint8_t> good(48);
        // 48 bytes is exactly four rows of 12, so the source needs no growth and writes all of it.
        transfer.Memory = {TWMF_APPOWNS | TWMF_POINTER, 48, good.data()};
        EXPECT_EQ(ds.Entry(&app, DG_IMAGE, DAT_IMAGEMEMXFER, MSG_GET, &transfer), TWRC_XFERDONE) << c.what;
        EXPECT_EQ(Unpacked(transfer.BytesWritten), 48u) << c.what;
        EXPECT_EQ(static_cast<int>(ds.state()), 7) << c.what;
    }
}

// A handle is locked and written through its lock, grown when too small, and handed back unlocked as
// a handle; a pointer into a global block is limited by the block's real size, not by the Length
// the application claims.
TEST_F(TransferTest, MemoryTransferThroughAHandle) {
    ready(4, 2);  // 12-byte rows: 24 bytes
    struct Case {
        const char* what;
        std::size_t blockSize;
        TW_UINT32 flags;
        bool asHandle;
        TW_UINT32 claimed;
        TW_UINT32 length;  // Memory.Length after the transfer
    };
    // A large enough handle keeps its Length of 64 though only 24 bytes are written; an 8-byte
    // handle grows to 24; a handle is accepted without the owner flag; a pointer claiming 4096
    // bytes in an 8-byte block is treated as 8 and grown to 24.
    const Case cases[] = {{"handle large enough", 64, TWMF_APPOWNS | TWMF_HANDLE, true, 64, 64},
                          {"handle grown", 8, TWMF_APPOWNS | TWMF_HANDLE, true, 8, 24},
                          {"handle, no owner flag", 24, TWMF_HANDLE, true, 24, 24},
                          {"pointer claiming more than its block", 8, TWMF_APPOWNS | TWMF_POINTER, false, 4096, 24}};
    for (const Case& c : cases) {
        void* block = platform.Allocate(c.blockSize);
        TW_IMAGEMEMXFER transfer{};
        // Handle cases pass the block itself, and the pointer case passes its locked address.
        transfer.Memory = {c.flags, c.claimed, c.asHandle ? block : platform.Lock(block)};
        ASSERT_EQ(call(DG_IMAGE, DAT_IMAGEMEMXFER, MSG_GET, &transfer), TWRC_XFERDONE) << c.what;
        EXPECT_EQ(Unpacked(transfer.BytesWritten), 24u) << c.what;
        const auto& data = platform.block(block);
        ASSERT_GE(data.size(), 24u) << c.what;
        // Byte 11 is row 0, x 3, channel 2, expected 103; byte 22 is row 1, x 3, channel 1,
        // expected 1.
        EXPECT_EQ(data[3 * 3 + 2], expected(3, 0, 2)) << c.what;
        EXPECT_EQ(data[12 + 3 * 3 + 1], expected(3, 1, 1)) << c.what;
        if (c.asHandle) {
            EXPECT_EQ(Unpacked(transfer.Memory.TheMem), block) << c.what;
        } else {
            EXPECT_EQ(Unpacked(transfer.Memory.TheMem), platform.Lock(block)) << c.what;
        }
        EXPECT_EQ(Unpacked(transfer.Memory.Length), c.length) << c.what;
        TW_PENDINGXFERS pending{};
        // ENDXFER brings the source back to 6, so each case starts from a fresh offer.
        ASSERT_EQ(call(DG_CONTROL, DAT_PENDINGXFERS, MSG_ENDXFER, &pending), TWRC_SUCCESS);
        platform.Free(block);
    }
}

TEST_F(TransferTest, HostAdjustmentsInMemoryTransfers) {
    struct Case {
        const char* manufacturer;
        const char* product;
        bool bgr;
        bool topDown;
    };
    // Exact Adobe names flip rows to top-down, and "Adob" does not; both Cybernetics cases flip
    // too. Channels 0 and 2 swap in the expectation exactly where bgrOrder is set on the fake.
    const Case cases[] = {{"Adobe Systems", "Photoshop", false, true},
                          {"Adob", "Photoshop", false, false},
                          {"Media Cybernetics", "Image-Pro Plus 7", true, true},
                          {"Cybernetics", "Other", false, true},
                          {"Test", "Test", true, false}};
    for (const Case& c : cases) {
        test::FakePlatform p;
        CDataSource ds(p, win::WString(u"app.exe"));
        p.source = &ds;
        p.imageWidth = 641;  // rows of 1924 bytes: one fill byte each
        p.imageHeight = 3;
        p.bgrOrder = c.bgr;
        TW_IDENTITY who = application(c.manufacturer, c.product);
        TW_IDENTITY managed = CDataSource::OwnIdentity();
        TW_USERINTERFACE ui{1, 0, nullptr};
        ASSERT_EQ(ds.Entry(&who, DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, &managed), TWRC_SUCCESS);
        ASSERT_EQ(ds.Entry(&who, DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDS, &ui), TWRC_SUCCESS);
        ds.OnSnap(false);
        // The buffer holds exactly three padded rows of 1924 bytes, 5772 in all, so no growth is
        // needed.
        std::vector<std::uint8_t> buffer(1924 * 3);
        TW_IMAGEMEMXFER transfer{};
        transfer.Memory.Length = static_cast<TW_UINT32>(buffer.size());
        transfer.Memory.TheMem = buffer.data();
        ASSERT_EQ(ds.Entry(&who, DG_IMAGE, DAT_IMAGEMEMXFER, MSG_GET, &transfer), TWRC_XFERDONE) << c.manufacturer;
        EXPECT_EQ(Unpacked(transfer.BytesPerRow), 1924u);
        // Top-down output starts with row 2, the last of three in the device's bottom-up order.
        const int firstRow = c.topDown ? 2 : 0;
        EXPECT_EQ(buffer[0], expected(0, firstRow, c.bgr ? 2 : 0)) << c.manufacturer;
        EXPECT_EQ(buffer[2], expected(0, firstRow, c.bgr ? 0 : 2)) << c.manufacturer;
        EXPECT_EQ(buffer[1], firstRow) << c.manufacturer;
        EXPECT_EQ(buffer[1923], 0xE0 + firstRow) << c.manufacturer;  // the fill byte moved with its row
    }
}

TEST_F(TransferTest, FileTransferWritesABmpFile) {
    ready(3, 2);
    // Only names listed in creatable can be created, so the path through the missing folder fails
    // at setup.
    platform.creatable["C:\\out.bmp"] = 1;
    TW_SETUPFILEXFER setup{};
    std::strcpy(setup.FileName, "C:\\missing\\out.bmp");
    EXPECT_EQ(call(DG_CONTROL, DAT_SETUPFILEXFER, MSG_SET, &setup), TWRC_FAILURE);
    EXPECT_EQ(status(), TWCC_BADVALUE);
    EXPECT_TRUE(platform.files.empty());
    std::strcpy(setup.FileName, "C:\\out.bmp");
    ASSERT_EQ(call(DG_CONTROL, DAT_SETUPFILEXFER, MSG_SET, &setup), TWRC_SUCCESS);

    ASSERT_EQ(call(DG_IMAGE, DAT_IMAGEFILEXFER, MSG_GET, nullptr), TWRC_XFERDONE);
    EXPECT_EQ(state(), 7);
    const auto& file = platform.files.at("C:\\out.bmp");
    // A 14-byte file header and a 40-byte info header make 54; two rows of 9 bytes padded to 12
    // add 24, giving 78.
    ASSERT_EQ(file.size(), 78u);
    EXPECT_EQ(file[0], 'B');
    EXPECT_EQ(file[1], 'M');
    std::uint32_t size, offset;
    // The file size sits at byte 2 and the pixel offset at byte 10 of the BMP file header.
    std::memcpy(&size, file.data() + 2, 4);
    std::memcpy(&offset, file.data() + 10, 4);
    EXPECT_EQ(size, 78u);
    EXPECT_EQ(offset, 54u);
    // Byte 71 is the second stored row, x 1, channel 2, expected 101.
    EXPECT_EQ(file[54 + 12 + 3 + 2], expected(1, 1, 2));
}

TEST_F(TransferTest, FileTransferFailures) {
    ready(3, 2);
    // No file chosen yet.
    EXPECT_EQ(call(DG_IMAGE, DAT_IMAGEFILEXFER, MSG_GET, nullptr), TWRC_FAILURE);
    EXPECT_EQ(status(), TWCC_OPERATIONERROR);
    EXPECT_EQ(state(), 6);
    // A file that could be set up but no longer be written.
    platform.creatable["C:\\out.bmp"] = 1;
    TW_SETUPFILEXFER setup{};
    std::strcpy(setup.FileName, "C:\\out.bmp");
    ASSERT_EQ(call(DG_CONTROL, DAT_SETUPFILEXFER, MSG_SET, &setup), TWRC_SUCCESS);
    // The file was accepted at setup but can no longer be created when the transfer runs.
    platform.creatable.clear();
    EXPECT_EQ(call(DG_IMAGE, DAT_IMAGEFILEXFER, MSG_GET, nullptr), TWRC_FAILURE);
    EXPECT_EQ(status(), TWCC_OPERATIONERROR);
    EXPECT_EQ(platform.liveBlocks(), 0u);  // the image block was released
}

// The name is asked for by applications that may run unattended: answered from what the source has,
// checked when set, and never cut into another name.
TEST_F(TransferTest, SetupFileTransferAnswersTheNameItHas) {
    ready(3, 2);
    TW_SETUPFILEXFER setup;
    // Each query first fills the structure with 0x41 so stale bytes show, and strnlen stops at the
    // field's end so an unterminated answer cannot read past it.
    auto get = [&](TW_UINT16 message) {
        std::memset(&setup, 0x41, sizeof(setup));
        EXPECT_EQ(call(DG_CONTROL, DAT_SETUPFILEXFER, message, &setup), TWRC_SUCCESS);
        EXPECT_EQ(Unpacked(setup.Format), TWFF_BMP);
        EXPECT_EQ(Unpacked(setup.VRefNum), 0);
        return std::string(setup.FileName, strnlen(setup.FileName, sizeof(setup.FileName)));
    };
    EXPECT_EQ(get(MSG_GET), "");
    const std::string longest = "C:\\" + std::string(252, 'n');  // 255 characters and its terminator
    platform.creatable[longest] = 1;
    std::memset(&setup, 0, sizeof(setup));
    std::memcpy(setup.FileName, longest.data(), longest.size());
    ASSERT_EQ(call(DG_CONTROL, DAT_SETUPFILEXFER, MSG_SET, &setup), TWRC_SUCCESS);
    EXPECT_EQ(get(MSG_GET), longest);
    EXPECT_EQ(get(MSG_GETCURRENT), longest);
    EXPECT_EQ(get(MSG_GETDEFAULT), "");  // no default file

    // Refused with a condition code, the name set before kept.
    std::memset(setup.FileName, 'n', sizeof(setup.FileName));  // 256 characters, no terminator
    // Both the full 256-character name and its 255-character cut are creatable, so the refusal can
    // only come from the missing terminator, and the source cannot quietly store the cut name.
    platform.creatable[std::string(sizeof(setup.FileName), 'n')] = 1;
    platform.creatable[std::string(sizeof(setup.FileName) - 1, 'n')] = 1;
    EXPECT_EQ(call(DG_CONTROL, DAT_SETUPFILEXFER, MSG_SET, &setup), TWRC_FAILURE);
    EXPECT_EQ(status(), TWCC_BADVALUE);
    // An empty name is refused the same way, and the name set earlier is still answered.
    setup.FileName[0] = 0;
    EXPECT_EQ(call(DG_CONTROL, DAT_SETUPFILEXFER, MSG_SET, &setup), TWRC_FAILURE);
    EXPECT_EQ(status(), TWCC_BADVALUE);
    EXPECT_EQ(get(MSG_GET), longest);
    EXPECT_TRUE(platform.files.empty());  // nothing written before the transfer

    ASSERT_EQ(call(DG_IMAGE, DAT_IMAGEFILEXFER, MSG_GET, nullptr), TWRC_XFERDONE);
    // The file is written under the long name only when the transfer runs.
    EXPECT_EQ(platform.files.count(longest), 1u);
    // In state 7 the setup is refused.
    EXPECT_EQ(call(DG_CONTROL, DAT_SETUPFILEXFER, MSG_SET, &setup), TWRC_FAILURE);
    EXPECT_EQ(status(), TWCC_SEQERROR);
}

// Without a camera the source says so: offline, no transfer offered, no image described; a camera
// lost in a session without the window reaches the application as a close request.
TEST_F(DataSourceTest, WithoutACameraTheSourceSaysSo) {
    // The capability answer is a container handle; the value follows its two-byte item type, and
    // the handle is freed after reading.
    auto online = [&] {
        TW_CAPABILITY cap{CAP_DEVICEONLINE, 0, nullptr};
        EXPECT_EQ(call(DG_CONTROL, DAT_CAPABILITY, MSG_GETCURRENT, &cap), TWRC_SUCCESS);
        TW_UINT16 value = 0xFFFF;
        std::memcpy(&value, platform.block(Unpacked(cap.hContainer)).data() + 2, 2);
        platform.Free(cap.hContainer);
        return value;
    };
    // No camera and no image: the device reports offline from the start.
    platform.cameraAttached = false;
    platform.imageWidth = platform.imageHeight = 0;
    open();
    EXPECT_EQ(online(), 0);
    TW_USERINTERFACE hidden{0, 0, nullptr};
    // Without a camera a hidden enable fails with TWCC_OPERATIONERROR, makes no window and sends
    // no message.
    EXPECT_EQ(call(DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDS, &hidden), TWRC_FAILURE);
    EXPECT_EQ(status(), TWCC_OPERATIONERROR);
    EXPECT_EQ(state(), 4);
    EXPECT_FALSE(platform.windowExists);
    EXPECT_TRUE(platform.sent.empty());

    // With the window a user may still plug one in; "Snap" offers nothing until then.
    enable(true);
    source.OnSnap(false);
    EXPECT_EQ(state(), 5);
    EXPECT_TRUE(platform.sent.empty());
    EXPECT_EQ(online(), 0);
    // Giving the device an image makes it online, and the next Snap offers the transfer.
    platform.device->setImage(4, 2);
    EXPECT_EQ(online(), 1);
    source.OnSnap(false);
    EXPECT_EQ(platform.sent, std::vector<TW_UINT16>{MSG_XFERREADY});
    // Pulled out while the user watches: the window tells the user, not the application.
    platform.device->setImage(0, 0);
    // With the window shown the loss returns false, and image information is refused.
    EXPECT_FALSE(source.OnCaptureLost());
    TW_IMAGEINFO info{};
    EXPECT_EQ(call(DG_IMAGE, DAT_IMAGEINFO, MSG_GET, &info), TWRC_FAILURE);
    EXPECT_EQ(status(), TWCC_OPERATIONERROR);
    TW_USERINTERFACE ui{};
    // Disabling returns the source to 4 for the windowless half of the test.
    ASSERT_EQ(call(DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, &ui), TWRC_SUCCESS);

    // Enabled without the window: the loss is the application's to hear, and the transfer fails.
    platform.cameraAttached = true;
    platform.imageWidth = 4;
    platform.imageHeight = 2;
    EXPECT_EQ(online(), 1);
    // Clearing the record lets the check below see only this enable's messages.
    platform.sent.clear();
    enable(false);
    EXPECT_EQ(state(), 6);
    platform.device->setImage(0, 0);
    platform.cameraAttached = false;
    // Without a window the loss returns true and adds MSG_CLOSEDSREQ after the earlier offer,
    // while the source stays in 6.
    EXPECT_TRUE(source.OnCaptureLost());
    EXPECT_EQ(platform.sent, (std::vector<TW_UINT16>{MSG_XFERREADY, MSG_CLOSEDSREQ}));
    EXPECT_EQ(online(), 0);
    TW_HANDLE native = nullptr;
    EXPECT_EQ(call(DG_IMAGE, DAT_IMAGENATIVEXFER, MSG_GET, &native), TWRC_FAILURE);
    EXPECT_EQ(status(), TWCC_OPERATIONERROR);
    EXPECT_EQ(call(DG_IMAGE, DAT_IMAGEINFO, MSG_GET, &info), TWRC_FAILURE);
    EXPECT_EQ(state(), 6);
}

TEST_F(DataSourceTest, WindowCommandsAndTheCloseRequest) {
    open();
    enable(true);
    // In full screen the first cancel only leaves full screen; the second asks the application to
    // close.
    platform.device->fullScreen = true;
    source.OnCancel();  // leaves full screen only
    EXPECT_TRUE(platform.sent.empty());
    source.OnCancel();
    EXPECT_EQ(platform.sent, std::vector<TW_UINT16>{MSG_CLOSEDSREQ});
    // The system close stops the capture once.
    source.OnSysClose();
    EXPECT_EQ(platform.deviceLog.stopCapture, 1);
    source.OnSnap(true);  // "Snap" with cancel: offer, then ask to close
    EXPECT_EQ(platform.sent, (std::vector<TW_UINT16>{MSG_CLOSEDSREQ, MSG_XFERREADY, MSG_CLOSEDSREQ}));
    // 0x0111 is WM_COMMAND; the test expects the value 7 back from the window procedure.
    EXPECT_EQ(source.OnWindowMessage(nullptr, 0x0111, 0, 0), 7);
}

TEST(PlaceWindow, CentresOnTheReferenceInsideTheWorkArea) {
    // A 400 by 300 window is placed inside a 1024 by 740 work area.
    const Rect work{0, 0, 1024, 740};
    struct Case {
        Rect reference;
        int x, y;
    };
    // Centred on the whole area the window lands at 312, 220; the 201 by 101 reference gives 200,
    // 200; a reference above and left of the area clamps to 0, 0; one centred at 1000, 700 would
    // put the window at 800, 550, which clamps to 624, 440.
    const Case cases[] = {{{0, 0, 1024, 740}, 312, 220},
                          {{300, 300, 501, 401}, 200, 200},
                          {{-500, -500, -100, -100}, 0, 0},
                          {{900, 600, 1100, 800}, 624, 440}};
    for (const Case& c : cases) {
        const Point p = PlaceWindow(400, 300, c.reference, work);
        EXPECT_EQ(p.x, c.x) << c.reference.left;
        EXPECT_EQ(p.y, c.y) << c.reference.left;
    }
}

}  // namespace
}  // namespace ostrel::twain
