// A small TWAIN application: it speaks only the public protocol through Wine's own data source manager
// (twain_32.dll) and never calls the data source's code. One per test; every test ends in state 1.
//
// Wine's 64-bit manager loads only C:\windows\twain_64\sane.ds, so installSource() copies ostrel.ds
// there once per process, before the manager first loads it.
#pragma once

#include <windows.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/handles.h"
#include "twain/twain_types.h"

namespace ostrel::test {

using namespace ostrel::twain;

class TwainApp {
public:
    // An application identity: the manufacturer and product name decide the host adjustments.
    explicit TwainApp(const char* manufacturer = "Ostrel Tests", const char* productName = "TWAIN App");
    ~TwainApp();
    TwainApp(const TwainApp&) = delete;
    TwainApp& operator=(const TwainApp&) = delete;

    static void installSource();

    // The manager's entry, with the application's identity as origin.
    TW_UINT16 toManager(TW_UINT32 group, TW_UINT16 dat, TW_UINT16 msg, void* data);
    TW_UINT16 toSource(TW_UINT32 group, TW_UINT16 dat, TW_UINT16 msg, void* data);
    // The source's own DS_Entry, as the manager loaded it, with this application as origin: what a
    // careless application or a manager of another kind may send.
    TW_UINT16 direct(TW_UINT32 group, TW_UINT16 dat, TW_UINT16 msg, void* data);

    TW_UINT16 openManager();
    // MSG_GETFIRST / MSG_GETNEXT until the end of the list: every source's identity.
    std::vector<TW_IDENTITY> sources();
    // Opens the source whose ProductName is "Ostrel".
    TW_UINT16 openSource();
    TW_UINT16 enable(bool showUi);
    TW_UINT16 disable();
    TW_UINT16 closeSource();
    TW_UINT16 closeManager();
    // Disables, closes the source and the manager as far as they are open.
    void shutDown();

    // The source's condition code (DAT_STATUS through the manager).
    TW_UINT16 status();
    // DAT_SETUPFILEXFER: sets a name (any bytes, up to the whole field) or reads one back.
    TW_UINT16 setFileName(const std::string& name);
    std::string fileName(TW_UINT16 msg);

    // Runs the message loop, passing every message through MSG_PROCESSEVENT, until the source sends
    // `wanted` (MSG_XFERREADY or MSG_CLOSEDSREQ); false on timeout.
    bool waitFor(TW_UINT16 wanted, std::chrono::milliseconds timeout = std::chrono::seconds(20));
    // Runs the message loop for a while, for windows to paint and frames to arrive.
    void pump(std::chrono::milliseconds duration);
    // Messages the source sent so far, in order.
    const std::vector<TW_UINT16>& received() const { return received_; }

    // Capability helpers: the container of a request (freed by the caller with GlobalFree).
    TW_UINT16 capability(TW_UINT16 msg, TW_UINT16 cap, TW_CAPABILITY& out);
    TW_UINT16 setOneValue(TW_UINT16 cap, TW_UINT16 itemType, TW_UINT32 value);

    HWND window() const { return window_; }
    TW_IDENTITY& identity() { return app_; }
    TW_IDENTITY& source() { return source_; }

private:
    using Entry = TW_UINT16(WINAPI*)(TW_IDENTITY*, TW_IDENTITY*, TW_UINT32, TW_UINT16, TW_UINT16, TW_MEMREF);
    void handle(MSG& message);

    win::UniqueModule manager_;
    Entry entry_ = nullptr;
    HWND window_ = nullptr;
    TW_IDENTITY app_{};
    TW_IDENTITY source_{};
    bool managerOpen_ = false, sourceOpen_ = false, enabled_ = false;
    std::vector<TW_UINT16> received_;
};

// The acquisition window of this process (caption "TWAIN", any visibility), or null.
HWND findAcquisitionWindow();

// While it lives, cancels every dialog box of this process other than the acquisition window and
// counts them: an application running unattended must never meet one, and a test must not hang on one.
class DialogWatcher {
public:
    DialogWatcher();
    ~DialogWatcher();
    int dismissed() const { return dismissed_; }

private:
    std::atomic<bool> stop_{false};
    std::atomic<int> dismissed_{0};
    std::thread thread_;
};

}  // namespace ostrel::test
