// A device without camera or window, until the acquisition window's CDevice takes its place: it has no
// image, so transfers fail the way they do before the first frame.
#include "twain/twain_device.h"

namespace ostrel::twain {

namespace {

class NoCameraDevice final : public CTWAIN {
public:
    void ImageSize(std::int32_t* width, std::int32_t* height) override {
        *width = 0;
        *height = 0;
    }
    void CloseWindow(bool) override {}
    void StopCapture() override {}
    int CopyImage(const ImageDestination&) override { return 0; }
    std::intptr_t WindowMessage(HWND__*, unsigned, std::uintptr_t, std::intptr_t) override { return 0; }
    int LeaveFullScreen() override { return 0; }
    long ControlRange(std::uint32_t, std::int32_t*, std::int32_t*, std::int32_t*) override { return kNotImplemented; }
    long ControlWrite(std::uint32_t, std::int32_t) override { return kNotImplemented; }
    long ControlRead(std::uint32_t, std::int32_t*) override { return kNotImplemented; }

private:
    static constexpr long kNotImplemented = static_cast<long>(0x80004001);  // E_NOTIMPL
};

}  // namespace

std::unique_ptr<CTWAIN> CreateDevice() { return std::make_unique<NoCameraDevice>(); }

}  // namespace ostrel::twain
