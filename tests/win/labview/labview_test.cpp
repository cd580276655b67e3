// tamrix_labview.dll in real processes under Wine: each case runs bridge_client (or one of its LabVIEW
// host builds) with a list of steps and compares everything the client, the Tamrix stand-in and the
// run-time stand-ins printed.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>

#include "labview/sibling_path.h"
#include "support/test_support.h"

namespace ostrel::test {
namespace {

using labview::siblingLibraryFor;

// The cases pin down the rule siblingLibraryFor keeps: only the last path component counts, and
// its exact, case-sensitive suffix "_labview.dll" is replaced by ".dll" in the same folder, so
// C:\lv\cam_labview.dll gives C:\lv\cam.dll. A folder that happens to contain "_labview.dll", a
// bare file name without a folder, a name lacking the suffix and an empty string behave as the
// table shows.
TEST(SiblingPath, NamesTheLibraryBesideTheBridge) {
    struct Case {
        const wchar_t* own;
        const wchar_t* path;  // nullptr: none
        const wchar_t* fileName;
    };
    const Case cases[] = {
        {L"C:\\Program Files\\Tamrix\\tamrix_labview.dll", L"C:\\Program Files\\Tamrix\\tamrix.dll", L"tamrix.dll"},
        {L"Z:\\a\\x_labview.dll\\tamrix_labview.dll", L"Z:\\a\\x_labview.dll\\tamrix.dll", L"tamrix.dll"},
        {L"C:\\lv\\cam_labview.dll", L"C:\\lv\\cam.dll", L"cam.dll"},
        {L"C:\\lv\\tamrix_bridge.dll", nullptr, nullptr},
        {L"C:\\lv\\TAMRIX_LABVIEW.DLL", nullptr, nullptr},  // the match is case-sensitive
        {L"tamrix_labview.dll", nullptr, nullptr},          // no folder
        {L"", nullptr, nullptr},
    };
    for (const auto& c : cases) {
        const auto sibling = siblingLibraryFor(c.own);
        // Every failure below is labelled with the bridge path of the case being checked.
        SCOPED_TRACE(narrow(c.own));
        if (!c.path) {
            // The streamed message is evaluated only when the expectation fails, that is when a
            // sibling was returned, so the dereference never touches an empty result.
            EXPECT_FALSE(sibling) << narrow(sibling->path);
            continue;
        }
        // ASSERT ends the whole test, not just this iteration, so the dereferences below only run
        // on a present sibling.
        ASSERT_TRUE(sibling);
        EXPECT_EQ(narrow(sibling->path), narrow(c.path));
        EXPECT_EQ(narrow(sibling->fileName), narrow(c.fileName));
    }
}

// One scratch tree for the whole suite. Each case runs in its own process, so the bridge's remembered
// addresses never leak between cases; only the cases that change a folder get one of their own.
class LabviewBridge : public ::testing::Test {
protected:
    // Builds one folder per situation: "bridge" holds the bridge with its sibling, "other" a
    // second sibling elsewhere, "misnamed" a bridge whose name lacks the suffix, "retry" a bridge
    // that has no sibling until a case copies one in, "nostart" a sibling that is really the
    // run-time library, and "rt" the run-time library under three names.
    static void SetUpTestSuite() {
        root_ = std::make_unique<ScratchDir>(L"labview");
        const auto bin = binaryDir();
        // Creates the named folder under the scratch root and returns its path for the copies
        // below.
        auto folder = [](const wchar_t* name) {
            const std::wstring path = *root_ / name;
            CreateDirectoryW(path.c_str(), nullptr);
            return path;
        };
        const std::wstring bridge = bin + L"\\tamrix_labview.dll";
        const std::wstring tamrix = bin + L"\\tamrix_stand_in.dll";
        const std::wstring runtime = bin + L"\\lvrt_stand_in.dll";
        copyFileOrThrow(bridge, folder(L"bridge") + L"\\tamrix_labview.dll");
        copyFileOrThrow(tamrix, folder(L"bridge") + L"\\tamrix.dll");
        copyFileOrThrow(tamrix, folder(L"other") + L"\\tamrix.dll");
        copyFileOrThrow(bridge, folder(L"misnamed") + L"\\tamrix_bridge.dll");
        // The misnamed folder already exists from the previous line, so the plain joined path is
        // enough here; the same holds for nostart in the copy after next.
        copyFileOrThrow(tamrix, *root_ / L"misnamed\\tamrix.dll");
        copyFileOrThrow(bridge, folder(L"retry") + L"\\tamrix_labview.dll");
        copyFileOrThrow(bridge, folder(L"nostart") + L"\\tamrix_labview.dll");
        // The run-time library exports PostLVUserEvent but no Tamrix_start, which makes this
        // folder the case of a sibling that cannot be started.
        copyFileOrThrow(runtime, *root_ / L"nostart\\tamrix.dll");
        // The same run-time library under three file names lets a transcript show which name the
        // bridge chose, because reportPostedEvent prints the file name of its own module.
        for (const wchar_t* name : {L"lvrt.dll", L"lvffrt.dll", L"custom_rt.dll"})
            copyFileOrThrow(runtime, folder(L"rt") + L"\\" + name);
    }
    // Releases the scratch tree once every case of the suite has run.
    static void TearDownTestSuite() { root_.reset(); }

    // Runs `program` with `steps`, where {R} stands for the scratch root.
    static ChildResult run(const std::wstring& program, const std::wstring& steps) {
        std::wstring line = steps;
        // Each pass searches again from the start, so every {R} in the step list is replaced, not
        // just the first.
        for (std::size_t at; (at = line.find(L"{R}")) != std::wstring::npos;) line.replace(at, 3, root_->path());
        // Only the program path is quoted; the steps go on the command line exactly as given after
        // substitution.
        return runChild(quoted(binaryDir() + L"\\" + program) + L" " + line);
    }

    // Shared by every case of the suite; created in SetUpTestSuite, so run() must not be called
    // before it.
    static std::unique_ptr<ScratchDir> root_;
};

std::unique_ptr<ScratchDir> LabviewBridge::root_;

TEST_F(LabviewBridge, StartsTheSiblingAndForwardsEachEvent) {
    struct Case {
        const char* what;
        const wchar_t* program;
        const wchar_t* steps;
        const char* transcript;
    };
    // Worked example of the first case: the client passes first=2, second=0x1234 and a pointer to
    // event 7; the sibling raises codes 100 and 101, each forwarded to PostLVUserEvent(7, &code),
    // which answers 7*1000+100 = 7100 and 7101; Start then returns second unchanged as 0x00001234.
    // The start-null case passes no user-event reference, and the transcript requires the answer 1
    // with no run-time line at all.
    const Case cases[] = {
        {"SetLVRTModule names the run time; arguments and result pass through", L"bridge_client.exe",
         L"bridge {R}\\bridge\\tamrix_labview.dll rt {R}\\rt\\custom_rt.dll start 2 0x1234 7",
         "tamrix: start in bridge, 2 events\n"
         "runtime custom_rt.dll: event 7, code 100\n"
         "tamrix: event 100 answered 7100\n"
         "runtime custom_rt.dll: event 7, code 101\n"
         "tamrix: event 101 answered 7101\n"
         "client: Start = 0x00001234\n"},
        {"a failing result of the sibling is returned unchanged", L"bridge_client.exe",
         L"bridge {R}\\bridge\\tamrix_labview.dll start 0 0x80004005 7",
         "tamrix: start in bridge, 0 events\n"
         "client: Start = 0x80004005\n"},
        {"lvrt.dll loaded by the program", L"bridge_client.exe",
         L"load {R}\\rt\\lvrt.dll bridge {R}\\bridge\\tamrix_labview.dll start 1 0 5",
         "tamrix: start in bridge, 1 events\n"
         "runtime lvrt.dll: event 5, code 100\n"
         "tamrix: event 100 answered 5100\n"
         "client: Start = 0x00000000\n"},
        {"lvffrt.dll when there is no lvrt.dll", L"bridge_client.exe",
         L"load {R}\\rt\\lvffrt.dll bridge {R}\\bridge\\tamrix_labview.dll start 1 0 5",
         "tamrix: start in bridge, 1 events\n"
         "runtime lvffrt.dll: event 5, code 100\n"
         "tamrix: event 100 answered 5100\n"
         "client: Start = 0x00000000\n"},
        {"lvrt.dll before lvffrt.dll", L"bridge_client.exe",
         L"load {R}\\rt\\lvffrt.dll load {R}\\rt\\lvrt.dll bridge {R}\\bridge\\tamrix_labview.dll start 1 0 5",
         "tamrix: start in bridge, 1 events\n"
         "runtime lvrt.dll: event 5, code 100\n"
         "tamrix: event 100 answered 5100\n"
         "client: Start = 0x00000000\n"},
        {"a host exporting gLVRTVersion is the run time, before a loaded lvrt.dll", L"lv_version_host.exe",
         L"load {R}\\rt\\lvrt.dll bridge {R}\\bridge\\tamrix_labview.dll start 1 0 3",
         "tamrix: start in bridge, 1 events\n"
         "host lv_version_host.exe: event 3, code 100\n"
         "tamrix: event 100 answered 3100\n"
         "client: Start = 0x00000000\n"},
        {"a host exporting AZNewHandle is the run time", L"lv_handle_host.exe",
         L"bridge {R}\\bridge\\tamrix_labview.dll start 1 0 3",
         "tamrix: start in bridge, 1 events\n"
         "host lv_handle_host.exe: event 3, code 100\n"
         "tamrix: event 100 answered 3100\n"
         "client: Start = 0x00000000\n"},
        {"SetLVRTModule wins over a LabVIEW host", L"lv_version_host.exe",
         L"bridge {R}\\bridge\\tamrix_labview.dll rt {R}\\rt\\custom_rt.dll start 1 0 3",
         "tamrix: start in bridge, 1 events\n"
         "runtime custom_rt.dll: event 3, code 100\n"
         "tamrix: event 100 answered 3100\n"
         "client: Start = 0x00000000\n"},
        {"the run time is resolved once: a later SetLVRTModule has no effect", L"bridge_client.exe",
         L"load {R}\\rt\\lvrt.dll bridge {R}\\bridge\\tamrix_labview.dll start 1 0 4 "
         L"rt {R}\\rt\\custom_rt.dll start 1 0 4",
         "tamrix: start in bridge, 1 events\n"
         "runtime lvrt.dll: event 4, code 100\n"
         "tamrix: event 100 answered 4100\n"
         "client: Start = 0x00000000\n"
         "tamrix: start in bridge, 1 events\n"
         "runtime lvrt.dll: event 4, code 100\n"
         "tamrix: event 100 answered 4100\n"
         "client: Start = 0x00000000\n"},
        {"an event without a user-event reference is refused, not dereferenced", L"bridge_client.exe",
         L"bridge {R}\\bridge\\tamrix_labview.dll start-null 1 0",
         "tamrix: start in bridge, 1 events\n"
         "tamrix: event 100 answered 1\n"
         "client: Start = 0x00000000\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto result = run(c.program, c.steps);
        // The client exits with 0 only after all its steps; it returns 3 when the bridge lacks an
        // export and 2 on an unknown step.
        EXPECT_EQ(result.exitCode, 0u);
        // The transcript must match byte for byte, so lines from the client, the sibling and the
        // run time must also arrive in this exact order.
        EXPECT_EQ(result.output, c.transcript);
    }
}

TEST_F(LabviewBridge, FindsTheSiblingOrReportsEPointer) {
    struct Case {
        const char* what;
        const wchar_t* steps;
        const char* transcript;
    };
    // 0x80004003 is E_POINTER. The misnamed case prints no modules line because tamrix.dll was
    // never loaded, and the retry case shows that a failed search is not remembered: once the
    // sibling is copied in, the second Start finds it and returns 0x10.
    const Case cases[] = {
        {"loaded by full path from the bridge's folder",
         L"bridge {R}\\bridge\\tamrix_labview.dll start 0 0 1 modules tamrix.dll",
         "tamrix: start in bridge, 0 events\n"
         "client: Start = 0x00000000\n"
         "client: tamrix.dll loaded from bridge\n"},
        {"a copy the program loaded from elsewhere is used, and no second one is loaded",
         L"load {R}\\other\\tamrix.dll bridge {R}\\bridge\\tamrix_labview.dll start 0 0 1 modules tamrix.dll",
         "tamrix: start in other, 0 events\n"
         "client: Start = 0x00000000\n"
         "client: tamrix.dll loaded from other\n"},
        {"a bridge whose name lacks _labview.dll", L"bridge {R}\\misnamed\\tamrix_bridge.dll start 0 0 1 modules tamrix.dll",
         "client: Start = 0x80004003\n"},
        {"a sibling without Tamrix_start", L"bridge {R}\\nostart\\tamrix_labview.dll start 0 0 1",
         "client: Start = 0x80004003\n"},
        {"no sibling yet; a later Start finds it",
         L"bridge {R}\\retry\\tamrix_labview.dll start 0 0 1 "
         L"copy {R}\\bridge\\tamrix.dll {R}\\retry\\tamrix.dll start 0 0x10 1",
         "client: Start = 0x80004003\n"
         "tamrix: start in retry, 0 events\n"
         "client: Start = 0x00000010\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto result = run(L"bridge_client.exe", c.steps);
        EXPECT_EQ(result.exitCode, 0u);
        EXPECT_EQ(result.output, c.transcript);
    }
}

// The texts of a message box's static controls, in window order.
std::vector<std::string> staticTexts(HWND box) {
    std::vector<std::string> texts;
    // EnumChildWindows visits every descendant of the box; the capture-less lambda converts to the
    // callback type, and the vector reaches it through the LPARAM.
    EnumChildWindows(
        box,
        [](HWND child, LPARAM param) -> BOOL {
            wchar_t className[32];
            wchar_t text[512];
            GetClassNameW(child, className, 32);
            // Only controls of class Static with non-empty text are kept; longer texts are cut at
            // 511 characters.
            if (_wcsicmp(className, L"Static") == 0 && GetWindowTextW(child, text, 512) > 0)
                reinterpret_cast<std::vector<std::string>*>(param)->push_back(narrow(text));
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&texts));
    return texts;
}

// Polls every 100 ms until the timeout, so 20 seconds gives at most 200 rounds; returns the first
// visible top-level window of that process whose title equals the caption exactly, or nullptr.
HWND waitForWindow(DWORD processId, const wchar_t* caption, std::chrono::milliseconds timeout) {
    struct Search {
        DWORD processId;
        const wchar_t* caption;
        HWND found;
    } search{processId, caption, nullptr};
    for (auto waited = std::chrono::milliseconds(0); waited < timeout; waited += std::chrono::milliseconds(100)) {
        EnumWindows(
            [](HWND window, LPARAM param) -> BOOL {
                auto& s = *reinterpret_cast<Search*>(param);
                DWORD owner = 0;
                GetWindowThreadProcessId(window, &owner);
                wchar_t text[128];
                // Titles are read into 128 characters, so a caption must fit that buffer to match.
                if (owner == s.processId && IsWindowVisible(window) && GetWindowTextW(window, text, 128) > 0 &&
                    wcscmp(text, s.caption) == 0) {
                    s.found = window;
                    // Returning FALSE stops EnumWindows at the first match.
                    return FALSE;
                }
                return TRUE;
            },
            reinterpret_cast<LPARAM>(&search));
        if (search.found) return search.found;
        Sleep(100);
    }
    return nullptr;
}

// Both cases need a run time the bridge cannot use: none at all, or kernel32.dll named as the run
// time, which has no PostLVUserEvent export.
TEST_F(LabviewBridge, WithoutARunTimeTheFirstEventShowsAFatalErrorAndExits) {
    struct Case {
        const char* what;
        const wchar_t* steps;
        const char* message;
        const wchar_t* screenshot;
    };
    const Case cases[] = {
        {"no LabVIEW run time in the process", L"bridge {R}\\bridge\\tamrix_labview.dll start 1 0 9",
         "LABVIEW.LIB was not called from a LabVIEW process.", L"labview_fatal_no_runtime"},
        {"a run time without PostLVUserEvent",
         L"bridge {R}\\bridge\\tamrix_labview.dll rt C:\\windows\\system32\\kernel32.dll start 1 0 9",
         "LABVIEW.LIB could not locate \"PostLVUserEvent\".", L"labview_fatal_no_post"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::wstring line = c.steps;
        // Only the first {R} is replaced, which is enough because each step list here holds
        // exactly one.
        line.replace(line.find(L"{R}"), 3, root_->path());
        // The child runs alongside the test, so the test can find and close the modal box while
        // Start is still inside the callback.
        ChildProcess child(quoted(binaryDir() + L"\\bridge_client.exe") + L" " + line);
        const HWND box = waitForWindow(child.id(), L"Fatal Error", std::chrono::seconds(20));
        ASSERT_NE(box, nullptr) << "no \"Fatal Error\" box appeared";
        const auto texts = staticTexts(box);
        // The expected message must be one of the box's static texts; the full list is printed on
        // failure.
        EXPECT_NE(std::find(texts.begin(), texts.end(), c.message), texts.end())
            << "texts: " << ::testing::PrintToString(texts);
        EXPECT_TRUE(saveScreenshot(box, c.screenshot));
        // Pressing OK dismisses the box, after which the child is expected to end by itself with
        // exit code 1.
        PostMessageW(box, WM_COMMAND, IDOK, 0);

        const auto result = child.finish();
        EXPECT_FALSE(result.timedOut);
        EXPECT_EQ(result.exitCode, 1u);
        // The process ends inside the callback: Start never returns to the program.
        EXPECT_EQ(result.output, "tamrix: start in bridge, 1 events\n");
    }
}

}  // namespace
}  // namespace ostrel::test
