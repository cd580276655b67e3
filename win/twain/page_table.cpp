/*
 * Holds the task pane's page list in display order and turns a row into a page object. CreatePage
 * is asked first; a row it does not make gets a page with no controls. The identifier strings are
 * defined once here because rows are compared by pointer.
 */
#include "twain/page_table.h"

#include <array>

namespace ostrel::win::twain {

// kPages stores these very pointers, so a pointer comparison against them matches a row, while a
// separate string with the same text would not.
const wchar_t* const kPageCamera = L"IDD_CAMERA";
const wchar_t* const kPageAfdm = L"IDD_AFDM";
const wchar_t* const kPageAf = L"IDD_AF";
const wchar_t* const kPageWb = L"IDD_WB";
const wchar_t* const kPageBps = L"IDD_BPS";

namespace {

// The array order is the pane's order. CreatePage makes no page for IDD_CAMERA, so makeTablePage
// gives that row a placeholder.
const std::array<PageRow, 13> kPages = {{
    {kPageCamera, 144, L"Camera", PagePresence::always},
    {L"IDD_EXPOSURE", 125, L"Exposure", PagePresence::always},
    {kPageAfdm, 139, L"Auto Focus", PagePresence::saved},
    {kPageAf, 126, L"Auto Focus", PagePresence::savedUnlessAfdm},
    {kPageWb, 1091, L"White Balance", PagePresence::always},
    {L"IDD_COLOR", 124, L"Color", PagePresence::always},
    {L"IDD_MODE", 1094, L"Mode", PagePresence::always},
    {L"IDD_FLIP", 1093, L"Flip", PagePresence::always},
    {L"IDD_HZ", 1092, L"Anti-flicker (Power Frequency)", PagePresence::always},
    {kPageBps, 137, L"Bitrate (Mbps)", PagePresence::saved},
    {L"IDD_CODEC", 1095, L"Codec", PagePresence::always},
    {L"IDD_MISC", 1090, L"Misc", PagePresence::always},
    {L"IDD_STATUS", 138, L"Status", PagePresence::always},
}};

// A page of no controls: DS_CONTROL child dialog from an in-memory template, 180 dialog units wide in the
// pages' font.
class CPlaceholderPage final : public CBasePage {
public:
    explicit CPlaceholderPage(PageHost& host) : CBasePage(host, 0) {}
    HWND create(HINSTANCE instance, HWND parent) override {
        // The layout is DLGTEMPLATE, then the empty menu, class and title entries, then the point
        // size and face that DS_SETFONT requires; alignas(4) keeps the header on a DWORD boundary.
        struct alignas(4) Template {
            DLGTEMPLATE header;
            WORD menu = 0, windowClass = 0, title = 0;
            WORD pointSize = 8;
            wchar_t face[13] = L"MS Shell Dlg";
        } dialogTemplate{};
        dialogTemplate.header.style = DS_CONTROL | DS_SETFONT | WS_CHILD;
        dialogTemplate.header.cx = 180;
        dialogTemplate.header.cy = 24;
        return createModeless(instance, &dialogTemplate.header, parent);
    }
};

}  // namespace

std::span<const PageRow> pageTable() { return kPages; }

std::unique_ptr<CBasePage> makeTablePage(const PageRow& row, PageHost& host) {
    if (auto page = ostrel::twain::CreatePage(row.identifier, host)) return page;
    return std::make_unique<CPlaceholderPage>(host);
}

}  // namespace ostrel::win::twain
