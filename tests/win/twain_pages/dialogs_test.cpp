// The four small dialogs, driven through their real controls: what they start with, the input they
// accept and refuse, the translated box with the focus back in the edit field, and nothing written to
// the camera on a refusal.
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>

#include <string>
#include <vector>

#include "common/mui.h"
#include "fake_host.h"
#include "twain/page_ids.h"
#include "twain/small_dialogs.h"
#include "ui_driver.h"

namespace ostrel::twain::test {

using namespace ostrel::win;
namespace {

// One refused input: the text typed into the edit field, and the English message the box must show
// after OK is pressed.
struct Refusal {
    std::wstring typed;
    const wchar_t* message;  // English; the box shows its translation
};

// Types each refused text, presses OK and checks the box, the focus and that the dialog stayed open.
void expectRefusals(HWND dialog, DWORD windowThread, const std::vector<Refusal>& refusals) {
    // The edit field is looked up once. Each refusal types its own text into it, so each case
    // starts from what it types.
    const HWND edit = GetDlgItem(dialog, IDC_VALUE_EDIT);
    for (const Refusal& r : refusals) {
        SCOPED_TRACE("typed \"" + utf8(r.typed) + "\"");
        typeInto(edit, r.typed);
        click(GetDlgItem(dialog, IDOK));
        // A failing ASSERT here returns only from this helper. The calling lambda goes on with its
        // later steps.
        const HWND box = waitForMessageBox(dialog);
        ASSERT_NE(box, nullptr) << "no box";
        // Both the message and the caption are compared as UTF-8, so a mismatch in a localized run
        // prints readable text.
        EXPECT_EQ(utf8(messageBoxText(box)), utf8(MuiLookup(r.message, 0)));
        EXPECT_EQ(utf8(textOf(box)), utf8(MuiLookup(L"Error", 0)));
        dismissMessageBox(box);
        EXPECT_TRUE(IsWindow(dialog)) << "the dialog stays open";
        // The focus is asked of the thread the fixture recorded, which is the thread that created
        // the dialog.
        EXPECT_EQ(focusOf(windowThread), edit) << "the focus is back in the edit field";
    }
}

class SmallDialogs : public ::testing::Test {
protected:
    // Control 17 reads 120, which differs from the page's 80 given to the dialog. This shows
    // whether the dialog starts from the camera or from the page.
    void SetUp() override {
        host.values[17] = 120;
        host.ranges[17] = {1, 1000, 100};
    }
    FakeHost host;
    // Captured when the fixture is built, so it is the test's own thread, on which driveModal runs
    // the dialog.
    const DWORD thread = GetCurrentThreadId();
};

TEST_F(SmallDialogs, ExposureTimeStartsFromTheCameraAndRefusesBadInputWritingNothing) {
    int refreshed = 0;
    // The arguments are the range shown in the label (1 to 1000 ms), the page's older time (80)
    // and a callback that counts the page refreshes.
    CExposureTimeDlg dialog(host, 1, 1000, 80, [&] { ++refreshed; });
    const INT_PTR result = driveModal([&] { return dialog.run(nullptr); }, [&](HWND window) {
        EXPECT_EQ(utf8(textOf(window)), utf8(MuiLookup(L"Exposure Time", 0)));
        const HWND edit = GetDlgItem(window, IDC_VALUE_EDIT);
        const HWND arrows = GetDlgItem(window, IDC_VALUE_ARROWS);
        EXPECT_EQ(utf8(textOf(edit)), "120") << "the camera's time, not the page's older one";
        EXPECT_EQ(SendMessageW(arrows, UDM_GETPOS32, 0, 0), 120);
        EXPECT_EQ(utf8(textOf(GetDlgItem(window, IDC_RANGE_LABEL))),
                  utf8(std::wstring(MuiLookup(L"Range", 0)) + L": [1, 1000] ms"));
        // The arrows follow what is typed while it is a value in range, and stay otherwise.
        typeInto(edit, L" 250");
        EXPECT_EQ(SendMessageW(arrows, UDM_GETPOS32, 0, 0), 250);
        typeInto(edit, L"2500");
        EXPECT_EQ(SendMessageW(arrows, UDM_GETPOS32, 0, 0), 250);
        expectRefusals(window, thread,
                       {{L"250ms", L"The exposure time is invalid."},
                        {L"0.5", L"The exposure time is out of range."},
                        {L"", L"The exposure time must not be empty."},
                        {L"1e999", L"The exposure time is invalid."}});
        // takePuts drains the recorded writes, so the check after OK sees only the write that OK
        // makes.
        EXPECT_TRUE(host.takePuts().empty()) << "nothing written on a refusal";
        typeInto(edit, L"1000.9");
        click(GetDlgItem(window, IDOK));
    });
    EXPECT_EQ(result, IDOK);
    // "1000.9" is accepted as 1000, so the fraction is dropped rather than rounded: rounding would
    // give 1001, which lies above the range of 1 to 1000 and would be refused. The write is
    // recorded as "put 17=1000".
    EXPECT_EQ(host.takePuts(), std::vector<std::string>{"put 17=1000"});
    EXPECT_EQ(refreshed, 1) << "the page's display is refreshed";
}

TEST_F(SmallDialogs, ExposureTimeArrowsWriteTheEditAndCancelWritesNothing) {
    // With control 17 failing to read, the dialog falls back to the page's 80.
    host.failing.insert(17);  // a camera that cannot be read: the page's time is shown
    CExposureTimeDlg dialog(host, 10, 2000, 80, [] {});
    const INT_PTR result = driveModal([&] { return dialog.run(nullptr); }, [&](HWND window) {
        const HWND edit = GetDlgItem(window, IDC_VALUE_EDIT);
        EXPECT_EQ(utf8(textOf(edit)), "80");
        // A click on the upper arrow, as the mouse sends it.
        const HWND arrows = GetDlgItem(window, IDC_VALUE_ARROWS);
        RECT r;
        GetClientRect(arrows, &r);
        // The point is the middle of the width and a quarter of the height, which lands on the
        // upper arrow. One click takes 80 to 81.
        const LPARAM upper = MAKELPARAM((r.right) / 2, r.bottom / 4);
        SendMessageW(arrows, WM_LBUTTONDOWN, MK_LBUTTON, upper);
        SendMessageW(arrows, WM_LBUTTONUP, 0, upper);
        EXPECT_EQ(utf8(textOf(edit)), "81");
        PostMessageW(window, WM_COMMAND, IDCANCEL, 0);
    });
    EXPECT_EQ(result, IDCANCEL);
    EXPECT_TRUE(host.takePuts().empty());
}

TEST_F(SmallDialogs, MillimetrePosition) {
    // The values are in micrometres: 10000 shows as "10.00" and the upper bound is 20000. So "25"
    // (25000) is out of range, and " 12.5 " is trimmed to 12500, shown back as "12.50mm".
    CAf1Dlg dialog(0, 20000, 10000, L"10.00mm");
    const INT_PTR result = driveModal([&] { return dialog.run(nullptr); }, [&](HWND window) {
        EXPECT_EQ(utf8(textOf(window)), utf8(MuiLookup(L"Position", 0)));
        const HWND edit = GetDlgItem(window, IDC_VALUE_EDIT);
        EXPECT_EQ(utf8(textOf(edit)), "10.00");
        expectRefusals(window, thread,
                       {{L"25", L"The input value is out of range."},
                        {L"12.5mm", L"The input value is invalid."},
                        {L"", L"The input value is invalid."}});
        typeInto(edit, L" 12.5 ");
        click(GetDlgItem(window, IDOK));
    });
    EXPECT_EQ(result, IDOK);
    EXPECT_EQ(dialog.micrometres(), 12500);
    EXPECT_EQ(utf8(dialog.resultText()), "12.50mm");
}

TEST_F(SmallDialogs, RawPositionTakesFourCharacters) {
    CAf2Dlg dialog(0, 1000, 500);
    const INT_PTR result = driveModal([&] { return dialog.run(nullptr); }, [&](HWND window) {
        const HWND edit = GetDlgItem(window, IDC_VALUE_EDIT);
        EXPECT_EQ(utf8(textOf(edit)), "500");
        EXPECT_EQ(SendMessageW(GetDlgItem(window, IDC_VALUE_ARROWS), UDM_GETPOS32, 0, 0), 500);
        // The edit field holds at most four characters, so "12345" keeps "1234". Then "1200" fails
        // only on the upper bound of 1000.
        typeInto(edit, L"12345");
        EXPECT_EQ(utf8(textOf(edit)), "1234") << "a fifth character is refused";
        expectRefusals(window, thread,
                       {{L"1200", L"The input value is out of range."}, {L"12a", L"The input value is invalid."}});
        typeInto(edit, L"700");
        click(GetDlgItem(window, IDOK));
    });
    EXPECT_EQ(result, IDOK);
    EXPECT_EQ(dialog.position(), 700);
}

TEST_F(SmallDialogs, Zoom) {
    // Zoom is held in tenths: 25 shows as "2.5". "0.5" is 5, below the lower bound of 10, and
    // "7.5" comes back as 75.
    CZoomDlg dialog(10, 100, 25);
    const INT_PTR result = driveModal([&] { return dialog.run(nullptr); }, [&](HWND window) {
        EXPECT_EQ(utf8(textOf(window)), utf8(MuiLookup(L"Zoom", 0)));
        const HWND edit = GetDlgItem(window, IDC_VALUE_EDIT);
        EXPECT_EQ(utf8(textOf(edit)), "2.5");
        expectRefusals(window, thread,
                       {{L"0.5", L"The input value is out of range."}, {L"2.5X", L"The input value is invalid."}});
        typeInto(edit, L"7.5");
        click(GetDlgItem(window, IDOK));
    });
    EXPECT_EQ(result, IDOK);
    EXPECT_EQ(dialog.zoom(), 75);
}

// In a localized run the texts checked above must really be translations, not English left over.
TEST(SmallDialogsLanguage, RefusalsAreTranslated) {
    // 0x409 is the English (US) language identifier. In that run each lookup returns the English
    // text, so this test has nothing to prove.
    if (testLanguage() == 0x409) GTEST_SKIP() << "English run";
    EXPECT_TRUE(muiLocalized());
    for (const wchar_t* text : {L"Error", L"The exposure time is invalid.", L"The input value is out of range.",
                                L"Exposure Time", L"Range"}) {
        // Each text must come back changed, which shows that its translation was found.
        EXPECT_NE(utf8(MuiLookup(text, 0)), utf8(text));
    }
}

}  // namespace
}  // namespace ostrel::twain::test
