// A property page over a dialog template (DS_CONTROL | WS_CHILD, no border), for property frames
// (OleCreatePropertyFrame through ISpecifyPropertyPages).
//
// How to derive: construct with the module, the template's id and the title; override
//   OnConnect(object)    SetObjects gave the object (e.g. QI it for its control interface)
//   OnDisconnect()       the object is taken away again (release what OnConnect took)
//   OnActivate()         the page's dialog exists: fill the controls
//   OnDeactivate()       before the dialog goes
//   OnApplyChanges()     write the controls to the object (only called when dirty)
//   OnReceiveMessage()   the dialog's messages (TRUE when handled); call setDirty() when a control
//                        changes what Apply would write.
// A class-table entry creates it like any ComObject. GetPageInfo sizes the page from the template in
// dialog units, converted by the dialog's own font, because frames take that size as pixels.
// Threads: the frame's window thread.
#pragma once

#include <ocidl.h>
#include <olectl.h>

#include <string>

#include "base/com_object.h"

namespace ostrel::win {

class PropertyPage : public ComObject, public IPropertyPage {
public:
    PropertyPage(IUnknown* outer, HINSTANCE instance, int templateId, const wchar_t* title) noexcept;
    ~PropertyPage() override;
    OSTREL_COM_DELEGATE_IUNKNOWN
    HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID iid, void** out) override;

    // Hooks.
    virtual HRESULT OnConnect(IUnknown* object);
    virtual HRESULT OnDisconnect();
    virtual HRESULT OnActivate();
    virtual HRESULT OnDeactivate();
    virtual HRESULT OnApplyChanges();
    virtual INT_PTR OnReceiveMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

    // IPropertyPage
    HRESULT STDMETHODCALLTYPE SetPageSite(IPropertyPageSite* site) override;
    HRESULT STDMETHODCALLTYPE Activate(HWND parent, LPCRECT rect, BOOL modal) override;
    HRESULT STDMETHODCALLTYPE Deactivate() override;
    HRESULT STDMETHODCALLTYPE GetPageInfo(PROPPAGEINFO* info) override;
    HRESULT STDMETHODCALLTYPE SetObjects(ULONG count, IUnknown** objects) override;
    HRESULT STDMETHODCALLTYPE Show(UINT command) override;
    HRESULT STDMETHODCALLTYPE Move(LPCRECT rect) override;
    HRESULT STDMETHODCALLTYPE IsPageDirty() override;
    HRESULT STDMETHODCALLTYPE Apply() override;
    HRESULT STDMETHODCALLTYPE Help(LPCOLESTR helpDir) override;
    HRESULT STDMETHODCALLTYPE TranslateAccelerator(MSG* message) override;

    HWND window() const noexcept { return window_; }
    IPropertyPageSite* site() const noexcept { return site_.get(); }
    bool isDirty() const noexcept { return dirty_; }
    // Marks the page changed (or not) and tells the frame, which enables its Apply button.
    void setDirty(bool dirty = true) noexcept;

    // The template's size in pixels for its own font (zero when the template cannot be made).
    static SIZE dialogSize(HINSTANCE instance, int templateId) noexcept;

private:
    static INT_PTR CALLBACK dialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

    HINSTANCE instance_;
    int templateId_;
    std::wstring title_;
    ComPtr<IPropertyPageSite> site_;
    HWND window_ = nullptr;
    bool connected_ = false;
    bool dirty_ = false;
};

}  // namespace ostrel::win
