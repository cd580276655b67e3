/*
 * Adapts CDcm to the FilterTarget interface that FilterControls drives, with each method
 * forwarding a single call. Most calls go to the capture state returned by dcm_.capture(): the
 * control lock, the routed controls, the format lists, the picture flags, the flips and the region
 * check. The pin state and the selected resolution and codec indices come from CDcm itself.
 * pageClassId maps the filter's property page table entries to their class ids.
 */
#include "filter/dcm_target.h"

#include "filter/dcm.h"
#include "filter/guids.h"

namespace ostrel::filter {

// The lock belongs to the capture state rather than to CDcm, so it is the same object the routing
// calls below run against.
std::recursive_mutex& DcmTarget::controlLock() { return dcm_.capture().controlLock(); }
Result DcmTarget::routePut(std::uint32_t id, std::int32_t value) { return dcm_.capture().ControlPut(id, value); }
Result DcmTarget::routeGet(std::uint32_t id, std::int32_t* value) { return dcm_.capture().ControlGet(id, value); }
Result DcmTarget::routeRange(std::uint32_t id, std::int32_t* min, std::int32_t* max, std::int32_t* def) {
    return dcm_.capture().ControlRange(id, min, max, def);
}
// Bound here means only that the capture state holds a camera filter; it says nothing about
// whether the pin is active.
bool DcmTarget::cameraBound() const { return dcm_.capture().cameraFilter() != nullptr; }
bool DcmTarget::pinConnected() const { return dcm_.pinConnected(); }
const win::FormatLists& DcmTarget::lists() const { return dcm_.capture().lists(); }
// The selected indices are kept on CDcm, while the lists they index come from the capture state
// through lists().
std::int32_t DcmTarget::resolutionIndex() const { return dcm_.sizeIndex(); }
std::int32_t DcmTarget::codecIndex() const { return dcm_.codecIndex(); }
// A camera without the matching capability keeps its format; the index is taken all the same, as
// the camera's own lists name it.
void DcmTarget::selectFormat(std::int32_t resolutionIndex, std::int32_t codecIndex) {
    dcm_.switchFormat(resolutionIndex, codecIndex);
}
bool DcmTarget::negative() const { return dcm_.capture().negative(); }
void DcmTarget::setNegative(bool on) { dcm_.capture().setNegative(on); }
bool DcmTarget::regionMarker() const { return dcm_.capture().regionMarker(); }
void DcmTarget::setRegionMarker(bool on) { dcm_.capture().setRegionMarker(on); }
std::int32_t DcmTarget::streamWidth() const { return dcm_.capture().width(); }
std::int32_t DcmTarget::streamHeight() const { return dcm_.capture().height(); }
void DcmTarget::setFlips(bool vertical, bool horizontal) { dcm_.capture().setFlips(vertical, horizontal); }
bool DcmTarget::flipVertical() const { return dcm_.capture().flipVertical(); }
bool DcmTarget::flipHorizontal() const { return dcm_.capture().flipHorizontal(); }
void DcmTarget::checkAeRegion() { dcm_.capture().CheckAeRegion(); }

// Each page_entry constant from 9 to 16 maps to its page's class id.
const CLSID& pageClassId(int entry) {
    switch (entry) {
        case win::page_entry::size: return CLSID_SizePage;
        case win::page_entry::format: return CLSID_FormatPage;
        case win::page_entry::exposure: return CLSID_ExposurePage;
        case win::page_entry::misc: return CLSID_MiscPage;
        case win::page_entry::colour: return CLSID_ColorPage;
        case win::page_entry::region: return CLSID_RoiPage;
        case win::page_entry::whiteBalance: return CLSID_WbPage;
        case win::page_entry::focus: return CLSID_AfdmPage;
    }
    // Any other entry gets a function-local static, so the returned reference stays valid for the
    // program's lifetime.
    static const CLSID none{};
    return none;
}

}  // namespace ostrel::filter
