// What the control pages and the small dialogs need of the device window that holds them: the
// control operations of the capture side and the few window services a page calls on. The device
// window (CDevice) implements it; tests give the pages a camera of their own.
// Threads: everything on the window thread.
#pragma once

#include <windows.h>

#include <cstdint>

#include "common/frame_count.h"

namespace ostrel::twain {

class PageHost {
public:
    // The control operations (range: minimum, maximum, default; read; write) of the capture side, with
    // its rules after a write (a flip sets the exposure region up again and repaints the preview, a
    // white-balance mode change re-evaluates the region display, a codec index restarts capture).
    virtual HRESULT ControlRange(std::uint32_t id, std::int32_t* min, std::int32_t* max, std::int32_t* def) = 0;
    virtual HRESULT ControlGet(std::uint32_t id, std::int32_t* value) = 0;
    virtual HRESULT ControlPut(std::uint32_t id, std::int32_t value) = 0;

    virtual bool captureRuns() const = 0;
    // The frame receiver's statistics, for the status page.
    virtual win::CFrameCount::Snapshot frameStatistics() const = 0;
    // The focus pages' automatic modes: the preview shows the focus zone for a while from now.
    virtual void markZoneTime() = 0;
    // The "RGB/BGR" box of the Misc page: the channel order of transferred images, kept for the host
    // program in the settings.
    virtual void setBgrOrder(bool bgr) = 0;

protected:
    ~PageHost() = default;
};

// The module that carries the page and dialog templates (the data source, or a test program).
HINSTANCE pageModule();

}  // namespace ostrel::twain
