// The filter's controls over its capture state: CDcm holds one of these beside its CaptureState and
// hands it to its FilterControls.
//
//     CaptureState capture_{CaptureState::Host::filter, ...};
//     CaptureTarget controlTarget_{capture_, [this] { return pinIsConnected(); }};
//     FilterControls controls_{controlTarget_};
#pragma once

#include <functional>

#include "common/capture.h"
#include "filter/filter_controls.h"

namespace ostrel::win {

// Adapts one CaptureState to the FilterTarget calls of FilterControls. It keeps a reference, so
// the CaptureState must outlive it, which the member order in the example above ensures.
class CaptureTarget final : public FilterTarget {
public:
    CaptureTarget(CaptureState& capture, std::function<bool()> pinConnected)
        : capture_(capture), pinConnected_(std::move(pinConnected)) {}

    // Control calls pass through unchanged, so the result codes are CaptureState's own.
    Result routePut(std::uint32_t id, std::int32_t value) override { return capture_.ControlPut(id, value); }
    Result routeGet(std::uint32_t id, std::int32_t* value) override { return capture_.ControlGet(id, value); }
    Result routeRange(std::uint32_t id, std::int32_t* min, std::int32_t* max, std::int32_t* def) override {
        return capture_.ControlRange(id, min, max, def);
    }
    // A camera counts as bound once CaptureState holds a camera filter.
    bool cameraBound() const override { return capture_.cameraFilter() != nullptr; }
    // An empty function reads as not connected instead of being called.
    bool pinConnected() const override { return pinConnected_ && pinConnected_(); }
    const FormatLists& lists() const override { return capture_.lists(); }
    std::int32_t resolutionIndex() const override { return capture_.sizeIndex(); }
    std::int32_t codecIndex() const override { return capture_.codecIndex(); }
    // Defined out of line; it hands both indices to CaptureState's SelectFormat.
    void selectFormat(std::int32_t resolutionIndex, std::int32_t codecIndex) override;
    bool negative() const override { return capture_.negative(); }
    void setNegative(bool on) override { capture_.setNegative(on); }
    bool regionMarker() const override { return capture_.regionMarker(); }
    void setRegionMarker(bool on) override { capture_.setRegionMarker(on); }
    // The stream size as CaptureState reports it, not taken from the format lists.
    std::int32_t streamWidth() const override { return capture_.width(); }
    std::int32_t streamHeight() const override { return capture_.height(); }
    void setFlips(bool vertical, bool horizontal) override { capture_.setFlips(vertical, horizontal); }
    bool flipVertical() const override { return capture_.flipVertical(); }
    bool flipHorizontal() const override { return capture_.flipHorizontal(); }
    void checkAeRegion() override { capture_.CheckAeRegion(); }

private:
    CaptureState& capture_;
    // Supplied by the filter, which knows its pin; CaptureTarget only calls it.
    std::function<bool()> pinConnected_;
};

}  // namespace ostrel::win
