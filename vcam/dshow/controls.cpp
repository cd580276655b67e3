#include "controls.h"

#include <algorithm>

namespace vcam::dshow {

namespace {

constexpr Entity ct = Entity::cameraTerminal;
constexpr Entity pu = Entity::processingUnit;

// As the UVC driver maps them (KSPROPERTY_CAMERACONTROL_* and KSPROPERTY_VIDEOPROCAMP_*). Pan and
// tilt share one control; colour enable has none, so it is refused without a request.
constexpr PropertyRoute kCameraControl[] = {
    {0, ct, 0x0D},  // pan
    {1, ct, 0x0D},  // tilt
    {2, ct, 0x0F},  // roll: selects the tunnel's register
    {3, ct, 0x0B},  // zoom: the tunnel's value
    {4, ct, 0x04},  // exposure (the camera's own units, not the driver's log2 seconds)
    {5, ct, 0x09},  // iris
    {6, ct, 0x06},  // focus
    {7, ct, 0x01},  // scan mode
    {8, ct, 0x11},  // privacy
};

constexpr PropertyRoute kVideoProcAmp[] = {
    {0, pu, 0x02},   // brightness
    {1, pu, 0x03},   // contrast
    {2, pu, 0x06},   // hue: the tunnel's minimum
    {3, pu, 0x07},   // saturation
    {4, pu, 0x08},   // sharpness
    {5, pu, 0x09},   // gamma
    {7, pu, 0x0A},   // white balance (temperature)
    {8, pu, 0x01},   // backlight compensation
    {9, pu, 0x04},   // gain
    {10, pu, 0x0E},  // digital multiplier: the tunnel's maximum
    {11, pu, 0x0F},  // digital multiplier limit: the tunnel's default when the component stalls
    {12, pu, 0x0C},  // white-balance component: the tunnel's default
    {13, pu, 0x05},  // power-line frequency
};

const PropertyRoute* find(std::span<const PropertyRoute> routes, long property) {
    auto it = std::find_if(routes.begin(), routes.end(), [&](const PropertyRoute& r) { return r.property == property; });
    return it == routes.end() ? nullptr : &*it;
}

constexpr long kFlagsManual = 2;  // CameraControl_Flags_Manual == VideoProcAmp_Flags_Manual

}  // namespace

std::span<const PropertyRoute> cameraControlRoutes() { return kCameraControl; }
std::span<const PropertyRoute> videoProcAmpRoutes() { return kVideoProcAmp; }

HRESULT routedGet(const DeviceSlot& slot, std::span<const PropertyRoute> routes, long property, long* value, long* flags) {
    if (!value || !flags) return E_POINTER;
    auto device = slot.get();
    if (!device) return E_UNEXPECTED;
    const PropertyRoute* route = find(routes, property);
    if (!route) return kPropertyUnsupported;
    long answer = 0;
    HRESULT hr = device->get(route->entity, route->selector, answer);
    if (FAILED(hr)) return hr;
    *value = answer;
    *flags = kFlagsManual;
    return S_OK;
}

HRESULT routedSet(const DeviceSlot& slot, std::span<const PropertyRoute> routes, long property, long value) {
    auto device = slot.get();
    if (!device) return E_UNEXPECTED;
    const PropertyRoute* route = find(routes, property);
    if (!route) return kPropertyUnsupported;
    return device->set(route->entity, route->selector, value);
}

HRESULT routedRange(const DeviceSlot& slot, std::span<const PropertyRoute> routes, long property, long* min, long* max,
                    long* step, long* def, long* caps) {
    if (!min || !max || !step || !def || !caps) return E_POINTER;
    auto device = slot.get();
    if (!device) return E_UNEXPECTED;
    const PropertyRoute* route = find(routes, property);
    if (!route) return kPropertyUnsupported;
    ControlRange range;
    HRESULT hr = device->range(route->entity, route->selector, range);
    if (FAILED(hr)) return hr;
    *min = range.min, *max = range.max, *step = range.step, *def = range.def;
    *caps = kFlagsManual;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE VideoProcAmpMethods::get_WhiteBalanceComponent(long* value1, long* value2, long* flags) {
    if (!value1 || !value2 || !flags) return E_POINTER;
    long both = 0;
    HRESULT hr = routedGet(slot_, videoProcAmpRoutes(), 12, &both, flags);
    if (FAILED(hr)) return hr;
    *value1 = both & 0xFFFF;
    *value2 = (unsigned long)(both) >> 16;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE VideoProcAmpMethods::put_WhiteBalanceComponent(long value1, long value2, long) {
    return routedSet(slot_, videoProcAmpRoutes(), 12, long((unsigned long)(value2 & 0xFFFF) << 16 | (value1 & 0xFFFF)));
}

}  // namespace vcam::dshow
