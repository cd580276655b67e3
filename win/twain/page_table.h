// The task pane's pages, in order: the identifiers (also the names of the window's registry values,
// "<identifier>SHOW" for the expanded state and, for the optional pages, "<identifier>" for presence),
// the dialog resources, the titles (English, translated at display) and how each page is made.
#pragma once

#include <memory>
#include <span>

#include "twain/base_page.h"

namespace ostrel::win::twain {

enum class PagePresence {
    always,
    saved,            // the registry value named by the identifier, default 1
    savedUnlessAfdm,  // absent whenever the zoom-and-focus page is present, else as `saved`
};

struct PageRow {
    const wchar_t* identifier;  // compared by pointer: use these very strings
    int dialogId;
    const wchar_t* title;
    PagePresence presence;
};

std::span<const PageRow> pageTable();

// The page of a row: CreatePage's, or an empty page of the pages' width for an identifier it does not
// make (the Camera page is the window's own and made there).
std::unique_ptr<CBasePage> makeTablePage(const PageRow& row, PageHost& host);

// The rows by identifier, for the window's own decisions.
extern const wchar_t* const kPageCamera;
extern const wchar_t* const kPageAfdm;
extern const wchar_t* const kPageAf;
extern const wchar_t* const kPageWb;
extern const wchar_t* const kPageBps;

}  // namespace ostrel::win::twain
