// Window and dialog classes routing messages to their objects, and the property page in a real
// property frame.
#include <gtest/gtest.h>

#include <ocidl.h>
#include <olectl.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "base/property_page.h"
#include "base/sync.h"
#include "base/window.h"
#include "support/test_support.h"
#include "window_test_ids.h"

namespace ostrel::win {
namespace {

// Tests that drive the Window, Dialog and PropertyPage wrappers through real Win32 messages and
// COM calls. kPing is a private message in the WM_APP range. CountingWindow answers it with its
// own number, so two windows of one class can show that each message reached its own object.
// TextDialog and PingDialog cover the modal and modeless dialog paths. TestPage counts each
// lifecycle callback in a PageLog, first under the hand-made Site and then inside the system
// property frame, which builds it through PageFactory. That frame is modal on the test thread, so
// a second thread waits for the page's activation event, measures the frame and closes it.
constexpr UINT kPing = WM_APP + 1;
// Registered by the window test and registered again in the property page test, so registerClass
// must also succeed for a class that already exists.
const wchar_t kClassName[] = L"OstrelBaseTestWindow";

// The executable's own handle, passed as the instance both to window creation and to the dialog
// templates IDD_TEST_DIALOG and IDD_TEST_PAGE.
HINSTANCE module() { return GetModuleHandleW(nullptr); }

// Records WM_CREATE, kPing and WM_DESTROY in arrival order. It answers kPing with its answer plus
// wParam and passes every other message to defaultProc.
class CountingWindow : public Window {
public:
    explicit CountingWindow(int answer) : answer_(answer) {}
    // Only the three message kinds above are recorded, so the expected lists stay exact whatever
    // other messages the system sends.
    std::vector<UINT> seen;
    // Set by onFinalMessage; the test checks it once destroy() has returned.
    bool finalMessage = false;

protected:
    LRESULT handleMessage(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message == kPing || message == WM_CREATE || message == WM_DESTROY) seen.push_back(message);
        // For example, answer 100 and wParam 1 give 101, and answer 200 and wParam 2 give 202.
        if (message == kPing) return answer_ + static_cast<LRESULT>(wParam);
        // WM_CREATE and WM_DESTROY are only recorded, so they also reach defaultProc.
        return defaultProc(message, wParam, lParam);
    }
    void onFinalMessage() override { finalMessage = true; }

private:
    int answer_;
};

TEST(Window, RoutesEachWindowsMessagesToItsObject) {
    // Registration must report success on the first call and again when the class already exists.
    ASSERT_TRUE(Window::registerClass(module(), kClassName));
    ASSERT_TRUE(Window::registerClass(module(), kClassName)) << "a second registration is harmless";
    CountingWindow first(100), second(200);
    ASSERT_NE(first.create(module(), kClassName, L"first", WS_OVERLAPPEDWINDOW, 0, 0, 0, 100, 100), nullptr);
    ASSERT_NE(second.create(module(), kClassName, L"second", WS_OVERLAPPEDWINDOW, 0, 0, 0, 100, 100), nullptr);
    // An object that already owns a window refuses a second create and returns nullptr.
    EXPECT_EQ(first.create(module(), kClassName, L"again", WS_OVERLAPPEDWINDOW, 0, 0, 0, 10, 10), nullptr)
        << "one window per object";
    EXPECT_EQ(SendMessageW(first.hwnd(), kPing, 1, 0), 101);
    EXPECT_EQ(SendMessageW(second.hwnd(), kPing, 2, 0), 202);
    EXPECT_EQ(Window::fromHandle(second.hwnd()), &second);
    // The desktop window was not created through Window, so no object is found for it.
    EXPECT_EQ(Window::fromHandle(GetDesktopWindow()), nullptr);

    // The handle is kept because hwnd() is cleared by destroy().
    const HWND gone = first.hwnd();
    first.destroy();
    EXPECT_EQ(first.hwnd(), nullptr);
    EXPECT_FALSE(IsWindow(gone));
    EXPECT_TRUE(first.finalMessage);
    // Creation comes first, then the sent ping, then destruction; the final-message hook runs
    // after all of these.
    EXPECT_EQ(first.seen, (std::vector<UINT>{WM_CREATE, kPing, WM_DESTROY}));
    {
        CountingWindow scoped(0);
        scoped.create(module(), kClassName, L"scoped", WS_OVERLAPPEDWINDOW, 0, 0, 0, 10, 10);
        const HWND window = scoped.hwnd();
        ASSERT_TRUE(IsWindow(window));
        // Leaving the scope destroys the window with its object; a message posted to it goes nowhere.
        PostMessageW(window, kPing, 0, 0);
    }
    // Draining the queue dispatches the ping posted to the destroyed window if it still had a
    // target. The check on second shows that it reached no other object either.
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
    EXPECT_EQ(second.seen, (std::vector<UINT>{WM_CREATE, kPing})) << "the other window saw nothing of it";
}

// onInitDialog fills the edit and posts OK, so the modal loop handles OK only after
// initialisation. onOk reads the edit back and ends the dialog with 7, which runModal returns.
class TextDialog : public Dialog {
public:
    std::wstring text;
    // Counts WM_INITDIALOG handling; the test expects exactly one.
    int initialised = 0;

protected:
    BOOL onInitDialog() override {
        ++initialised;
        SetDlgItemTextW(hwnd(), IDC_TEST_EDIT, L"typed");
        // Pressing OK from the dialog's own queue, as a user would.
        PostMessageW(hwnd(), WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
        return TRUE;
    }
    void onOk() override {
        wchar_t buffer[64] = {};
        // At most 63 characters plus the terminator fit into the 64-character buffer; longer text
        // is cut.
        GetDlgItemTextW(hwnd(), IDC_TEST_EDIT, buffer, 64);
        text = buffer;
        end(7);
    }
};

// Answers kPing with 55 through DWLP_MSGRESULT. A dialog procedure's return value only says
// whether a message was handled, so the value that SendMessage returns must be stored there.
class PingDialog : public Dialog {
public:
    bool finalMessage = false;

protected:
    BOOL onInitDialog() override { return TRUE; }
    INT_PTR handleMessage(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message == kPing) {
            SetWindowLongPtrW(hwnd(), DWLP_MSGRESULT, 55);
            return TRUE;
        }
        // Every other message, Cancel among them, keeps the base Dialog handling that the test
        // relies on.
        return Dialog::handleMessage(message, wParam, lParam);
    }
    void onFinalMessage() override { finalMessage = true; }
};

TEST(Dialog, ModalReturnsWhatItEndedWith) {
    TextDialog dialog;
    // The value passed to end() in onOk comes back from runModal.
    EXPECT_EQ(dialog.runModal(module(), IDD_TEST_DIALOG), 7);
    EXPECT_EQ(dialog.initialised, 1);
    EXPECT_EQ(dialog.text, L"typed") << "the dialog's controls were there when OK was pressed";
    EXPECT_EQ(dialog.hwnd(), nullptr);
    // The module has no dialog template 9999, so creation fails and runModal returns -1.
    EXPECT_EQ(dialog.runModal(module(), 9999), -1) << "a missing template";
}

TEST(Dialog, ModelessRoutesMessagesAndEndsOnCancel) {
    PingDialog dialog;
    ASSERT_NE(dialog.createModeless(module(), IDD_TEST_DIALOG), nullptr);
    EXPECT_FALSE(dialog.isModal());
    EXPECT_EQ(Dialog::fromHandle(dialog.hwnd()), &dialog);
    EXPECT_NE(dialog.item(IDC_TEST_EDIT), nullptr);
    EXPECT_EQ(SendMessageW(dialog.hwnd(), kPing, 0, 0), 55);
    // Sent rather than posted, so Cancel is fully handled before the next check looks at hwnd().
    SendMessageW(dialog.hwnd(), WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
    EXPECT_EQ(dialog.hwnd(), nullptr) << "Cancel destroys a modeless dialog";
    EXPECT_TRUE(dialog.finalMessage);
}

// --- Property page --------------------------------------------------------------------------------------

// {2A4F6C1E-7D90-4E3B-A5C8-1B2D3E4F5A60}
const CLSID CLSID_TestPage = {0x2a4f6c1e, 0x7d90, 0x4e3b, {0xa5, 0xc8, 0x1b, 0x2d, 0x3e, 0x4f, 0x5a, 0x60}};

// The counters are atomic because the frame test touches the log from the closer thread as well as
// the test thread. activated is set in OnActivate, and the closer thread waits on it.
struct PageLog {
    std::atomic<int> connects{0}, disconnects{0}, activates{0}, deactivates{0}, applies{0};
    // Only the identity address is kept, for comparison; the reference taken in OnConnect is
    // released when that method returns.
    IUnknown* connectedTo = nullptr;
    HWND window = nullptr;
    Event activated{true};
};

// Each override counts its call in the shared PageLog. OnActivate writes "42" into the edit, and
// the resulting EN_CHANGE reaches OnReceiveMessage, which marks the page dirty.
class TestPage : public PropertyPage {
public:
    TestPage(PageLog& log) noexcept : PropertyPage(nullptr, module(), IDD_TEST_PAGE, L"Test page"), log_(log) {}
    HRESULT OnConnect(IUnknown* object) override {
        ++log_.connects;
        ComPtr<IUnknown> identity;
        // Queries for IUnknown to get the COM identity, which is comparable with the pointer that
        // the test passed to SetObjects.
        object->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(identity.put()));
        log_.connectedTo = identity.get();
        return S_OK;
    }
    HRESULT OnDisconnect() override {
        ++log_.disconnects;
        return S_OK;
    }
    HRESULT OnActivate() override {
        ++log_.activates;
        log_.window = window();
        // Changing the text sends EN_CHANGE, so the page becomes dirty and reports
        // PROPPAGESTATUS_DIRTY to its site during activation itself.
        SetDlgItemTextW(window(), IDC_TEST_EDIT, L"42");
        log_.activated.set();
        return S_OK;
    }
    HRESULT OnDeactivate() override {
        ++log_.deactivates;
        return S_OK;
    }
    HRESULT OnApplyChanges() override {
        ++log_.applies;
        return S_OK;
    }
    INT_PTR OnReceiveMessage(HWND, UINT message, WPARAM wParam, LPARAM) override {
        // Only EN_CHANGE from the test edit marks the page dirty; FALSE leaves every other message
        // unhandled.
        if (message == WM_COMMAND && LOWORD(wParam) == IDC_TEST_EDIT && HIWORD(wParam) == EN_CHANGE) {
            setDirty();
            return TRUE;
        }
        return FALSE;
    }

private:
    PageLog& log_;
};

// Lives on the test's stack. AddRef and Release return fixed counts and never delete it, so
// handing it out as a COM pointer keeps its lifetime bound to the test scope. It also serves as
// the object passed to SetObjects.
class Site : public IPropertyPageSite {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (iid == IID_IUnknown || iid == IID_IPropertyPageSite) {
            *out = this;
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE OnStatusChange(DWORD flags) override {
        statusChanges.push_back(flags);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetLocaleID(LCID* locale) override {
        *locale = 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetPageContainer(IUnknown** container) override {
        *container = nullptr;
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE TranslateAccelerator(MSG*) override { return S_FALSE; }
    // Holds the flags of each OnStatusChange, in order.
    std::vector<DWORD> statusChanges;
};

class ComApartment : public ::testing::Test {
protected:
    // Each test in this fixture runs in a single-threaded apartment; TearDown balances the
    // successful CoInitializeEx.
    void SetUp() override { ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))); }
    void TearDown() override { CoUninitialize(); }
};

TEST_F(ComApartment, PropertyPageLifecycle) {
    PageLog log;
    ComPtr<IPropertyPage> page = createObject<IPropertyPage>(new TestPage(log), IID_IPropertyPage);
    ASSERT_TRUE(page);
    Site site;
    ASSERT_EQ(page->SetPageSite(&site), S_OK);
    // A second non-null site while one is set is refused.
    EXPECT_EQ(page->SetPageSite(&site), E_UNEXPECTED) << "one site at a time";

    PROPPAGEINFO info{};
    ASSERT_EQ(page->GetPageInfo(&info), S_OK);
    EXPECT_STREQ(info.pszTitle, L"Test page");
    // The title is allocated with the COM task allocator, and the caller frees it.
    CoTaskMemFree(info.pszTitle);
    // The size is the template's 200 × 100 dialog units in the font's pixels.
    const SIZE expected = PropertyPage::dialogSize(module(), IDD_TEST_PAGE);
    EXPECT_EQ(info.size.cx, expected.cx);
    EXPECT_EQ(info.size.cy, expected.cy);
    EXPECT_GT(info.size.cx, 200);
    // 200 dialog units come to more than 200 pixels, and the template is wider than it is tall.
    EXPECT_GT(info.size.cx, info.size.cy);

    ComPtr<IUnknown> object = ComPtr<IUnknown>::retain(static_cast<IUnknown*>(&site));
    IUnknown* objects[] = {object.get()};
    // A count of 1 with a null array is rejected before any OnConnect.
    EXPECT_EQ(page->SetObjects(1, nullptr), E_POINTER);
    ASSERT_EQ(page->SetObjects(1, objects), S_OK);
    EXPECT_EQ(log.connectedTo, static_cast<IUnknown*>(&site));
    // The page is not dirty yet, so Apply succeeds without calling OnApplyChanges.
    EXPECT_EQ(page->Apply(), S_OK) << "nothing to apply";
    EXPECT_EQ(log.applies, 0);

    CountingWindow parent(0);
    ASSERT_TRUE(Window::registerClass(module(), kClassName));
    ASSERT_NE(parent.create(module(), kClassName, L"frame", WS_OVERLAPPEDWINDOW, 0, 0, 0, 600, 400), nullptr);
    // The page is placed at (10,10) in the parent, at the size GetPageInfo reported.
    const RECT rect{10, 10, 10 + info.size.cx, 10 + info.size.cy};
    ASSERT_EQ(page->Activate(parent.hwnd(), &rect, TRUE), S_OK);
    ASSERT_NE(log.window, nullptr);
    EXPECT_EQ(GetParent(log.window), parent.hwnd());
    // OnActivate set the edit's text: the page is dirty and told its site.
    EXPECT_EQ(page->IsPageDirty(), S_OK);
    // Exactly one dirty notice: the single EN_CHANGE from OnActivate.
    EXPECT_EQ(site.statusChanges, std::vector<DWORD>{PROPPAGESTATUS_DIRTY});
    ASSERT_EQ(page->Apply(), S_OK);
    EXPECT_EQ(log.applies, 1);
    // Apply clears the dirty state.
    EXPECT_EQ(page->IsPageDirty(), S_FALSE);
    EXPECT_EQ(page->Show(SW_HIDE), S_OK);
    EXPECT_FALSE(IsWindowVisible(log.window));

    ASSERT_EQ(page->Deactivate(), S_OK);
    // Deactivate destroys the page's window; a second Deactivate, with no window, gives
    // E_UNEXPECTED.
    EXPECT_FALSE(IsWindow(log.window));
    EXPECT_EQ(page->Deactivate(), E_UNEXPECTED);
    // Zero objects disconnects the current one, calling OnDisconnect once.
    ASSERT_EQ(page->SetObjects(0, nullptr), S_OK);
    EXPECT_EQ(log.disconnects, 1);
    // With no object connected, Apply is refused even though the page is clean.
    EXPECT_EQ(page->Apply(), E_UNEXPECTED) << "no object";
    ASSERT_EQ(page->SetPageSite(nullptr), S_OK);
    EXPECT_EQ(log.activates, 1);
    EXPECT_EQ(log.deactivates, 1);
}

// An object whose pages are the test page.
class PagedObject : public ComObject, public ISpecifyPropertyPages {
public:
    OSTREL_COM_DELEGATE_IUNKNOWN
    HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID iid, void** out) override {
        // Adds only ISpecifyPropertyPages; a null out pointer and every other interface go to
        // ComObject.
        if (out && iid == IID_ISpecifyPropertyPages) return getInterface(static_cast<ISpecifyPropertyPages*>(this), out);
        return ComObject::NonDelegatingQueryInterface(iid, out);
    }
    // Returns a single CLSID in an array from CoTaskMemAlloc. The caller owns it and frees it with
    // CoTaskMemFree, as the frame test does.
    HRESULT STDMETHODCALLTYPE GetPages(CAUUID* pages) override {
        if (!pages) return E_POINTER;
        pages->cElems = 1;
        pages->pElems = static_cast<GUID*>(CoTaskMemAlloc(sizeof(GUID)));
        if (!pages->pElems) return E_OUTOFMEMORY;
        pages->pElems[0] = CLSID_TestPage;
        return S_OK;
    }
};

// CreateInstance has no parameter through which the log could arrive, so the frame test sets this
// before registering the factory and clears it afterwards.
PageLog* framePageLog = nullptr;

// Registered as the class object for CLSID_TestPage, so that the property frame can create the
// page from the CLSID that GetPages returns.
class PageFactory : public ComObject, public IClassFactory {
public:
    OSTREL_COM_DELEGATE_IUNKNOWN
    HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID iid, void** out) override {
        if (out && iid == IID_IClassFactory) return getInterface(static_cast<IClassFactory*>(this), out);
        return ComObject::NonDelegatingQueryInterface(iid, out);
    }
    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid, void** out) override {
        // Aggregation is refused.
        if (outer) return CLASS_E_NOAGGREGATION;
        return createObject(new TestPage(*framePageLog), iid, out);
    }
    HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }
};

TEST_F(ComApartment, PropertyFrameMakesRoomForTheWholePage) {
    PageLog log;
    framePageLog = &log;
    ComPtr<IClassFactory> factory = createObject<IClassFactory>(new PageFactory, IID_IClassFactory);
    DWORD cookie = 0;
    // The cookie from this in-process, multiple-use registration is used to revoke it after the
    // frame closes.
    ASSERT_EQ(CoRegisterClassObject(CLSID_TestPage, factory.get(), CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie),
              S_OK);
    ComPtr<IUnknown> object = createObject<IUnknown>(new PagedObject, IID_IUnknown);
    CAUUID pages{};
    ComPtr<ISpecifyPropertyPages> specify = object.as<ISpecifyPropertyPages>(IID_ISpecifyPropertyPages);
    ASSERT_EQ(specify->GetPages(&pages), S_OK);

    // The frame is modal: another thread looks at it and closes it.
    SIZE pageSize{};
    // The closer thread waits up to 20 s for OnActivate. It then pauses so the frame can draw,
    // reads the size of the page's holder, saves a screenshot and posts Cancel to the frame.
    std::thread closer([&] {
        if (!log.activated.wait(20000)) return;
        Sleep(500);  // let it draw
        // GA_ROOT walks up from the page to the top-level frame window.
        const HWND frame = GetAncestor(log.window, GA_ROOT);
        // The frame's own page holder, inside which our page is shown.
        RECT rect{};
        // The page's parent is the holder that the frame gives the page, so its client rectangle
        // is the room the page gets.
        GetClientRect(GetParent(log.window), &rect);
        pageSize = SIZE{rect.right - rect.left, rect.bottom - rect.top};
        test::saveScreenshot(frame, L"base_property_page");
        // Posting Cancel ends the frame's modal loop on the test thread, so OleCreatePropertyFrame
        // returns.
        PostMessageW(frame, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
    });
    IUnknown* objects[] = {object.get()};
    const HRESULT shown =
        OleCreatePropertyFrame(nullptr, 0, 0, L"Base", 1, objects, pages.cElems, pages.pElems, 0, 0, nullptr);
    // Joining before reading pageSize makes the closer thread's write visible to the test thread.
    closer.join();
    CoTaskMemFree(pages.pElems);
    CoRevokeClassObject(cookie);
    framePageLog = nullptr;

    EXPECT_EQ(shown, S_OK);
    EXPECT_EQ(log.activates, 1);
    EXPECT_EQ(log.connects, 1);
    // The page queried IUnknown on the object the frame handed it; that must be the same identity
    // the test created.
    EXPECT_EQ(log.connectedTo, object.get()) << "SetObjects handed our object";
    // The frame makes room for the whole template: nothing of the page is cut off.
    const SIZE expected = PropertyPage::dialogSize(module(), IDD_TEST_PAGE);
    EXPECT_GE(pageSize.cx, expected.cx);
    EXPECT_GE(pageSize.cy, expected.cy);
    // For example, an expected width of 300 pixels allows a holder width from 300 up to, but not
    // including, 450.
    EXPECT_LT(pageSize.cx, expected.cx * 3 / 2) << "nor is it far larger";
    EXPECT_EQ(log.applies, 0) << "Cancel applies nothing";
}

}  // namespace
}  // namespace ostrel::win
