// The filter's controls over CDcm: its resolution and codec indices and its pin, and the capture state
// with the camera, the routing, the negative, the region marker, the flips and the region.
#pragma once

#include <guiddef.h>

#include "filter/filter_controls.h"

namespace ostrel::filter {

class CDcm;

class DcmTarget final : public win::FilterTarget {
public:
    explicit DcmTarget(CDcm& dcm) noexcept : dcm_(dcm) {}

    std::recursive_mutex& controlLock() override;
    Result routePut(std::uint32_t id, std::int32_t value) override;
    Result routeGet(std::uint32_t id, std::int32_t* value) override;
    Result routeRange(std::uint32_t id, std::int32_t* min, std::int32_t* max, std::int32_t* def) override;
    bool cameraBound() const override;
    bool pinConnected() const override;
    const win::FormatLists& lists() const override;
    std::int32_t resolutionIndex() const override;
    std::int32_t codecIndex() const override;
    void selectFormat(std::int32_t resolutionIndex, std::int32_t codecIndex) override;
    bool negative() const override;
    void setNegative(bool on) override;
    bool regionMarker() const override;
    void setRegionMarker(bool on) override;
    std::int32_t streamWidth() const override;
    std::int32_t streamHeight() const override;
    void setFlips(bool vertical, bool horizontal) override;
    bool flipVertical() const override;
    bool flipHorizontal() const override;
    void checkAeRegion() override;

private:
    CDcm& dcm_;
};

// The class id of a class table entry of the filter's pages (9 … 16).
const CLSID& pageClassId(int entry);

}  // namespace ostrel::filter
