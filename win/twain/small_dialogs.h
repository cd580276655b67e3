// The four small modal dialogs in which the user types a value instead of dragging a slider: the
// exposure time, a focus position in millimetres or as a raw position, and the zoom factor. Each ends
// with IDOK (1) when the value was accepted and IDCANCEL (2) otherwise; a refused input is reported in
// a translated box and the dialog stays open with the focus in its edit field, having written nothing.
// Threads: the window thread of the page that opens them.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "base/window.h"
#include "twain/page_rules.h"

namespace ostrel::twain {

class PageHost;

// Ensures the common controls (arrows, sliders) are registered before a template uses them.
void initPageControls();

// What a dialog does on WM_INITDIALOG: its caption and every control's text in the user's language.
void translateDialog(HWND dialog);

// Shows a refusal: the focus goes to the edit field first, so the user can type again at once.
void refuseInput(HWND dialog, HWND edit, InputError error, bool exposure);

// Writes control 17 itself when the value is accepted; `onWritten` then refreshes the page's display.
class CExposureTimeDlg : public win::Dialog {
public:
    CExposureTimeDlg(PageHost& host, std::int32_t minMs, std::int32_t maxMs, std::int32_t shownMs,
                     std::function<void()> onWritten);
    INT_PTR run(HWND owner);

protected:
    BOOL onInitDialog() override;
    BOOL onCommand(WORD id, WORD code, HWND control) override;
    INT_PTR handleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
    void onOk() override;

private:
    PageHost& host_;
    std::int32_t min_, max_, shown_;
    std::function<void()> onWritten_;
};

// A focus position as millimetres of the lens range (limits and result in micrometres).
class CAf1Dlg : public win::Dialog {
public:
    CAf1Dlg(std::int32_t lowerUm, std::int32_t upperUm, std::int32_t currentUm, std::wstring buttonText);
    INT_PTR run(HWND owner);
    std::int32_t micrometres() const { return resultUm_; }
    const std::wstring& resultText() const { return resultText_; }

protected:
    BOOL onInitDialog() override;
    void onOk() override;

private:
    std::int32_t lower_, upper_, resultUm_;
    std::wstring buttonText_, resultText_;
};

// A raw focus position.
class CAf2Dlg : public win::Dialog {
public:
    CAf2Dlg(std::int32_t minimum, std::int32_t maximum, std::int32_t current);
    INT_PTR run(HWND owner);
    std::int32_t position() const { return result_; }

protected:
    BOOL onInitDialog() override;
    INT_PTR handleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
    void onOk() override;

private:
    std::int32_t min_, max_, result_;
};

// The zoom factor, in tenths (25 is 2.5X).
class CZoomDlg : public win::Dialog {
public:
    CZoomDlg(std::int32_t minimum, std::int32_t maximum, std::int32_t current);
    INT_PTR run(HWND owner);
    std::int32_t zoom() const { return result_; }

protected:
    BOOL onInitDialog() override;
    void onOk() override;

private:
    std::int32_t min_, max_, result_;
};

}  // namespace ostrel::twain
