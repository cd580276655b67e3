/*
 * Enumerates a filter's pins and a pin's media types by index, reading each item live from
 * GetPinCount/GetPin or GetMediaType. Each enumerator holds a reference that keeps its filter or
 * pin alive while it runs. It remembers the version seen at construction or Reset, and Next, Skip
 * and Clone answer VFW_E_ENUM_OUT_OF_SYNC once that differs. Clone checks the version first, so a
 * clone starts at the same position with the same version.
 */
#include "base/enumerators.h"

#include <algorithm>
#include <new>
#include <utility>

#include "base/base_filter.h"
#include "base/pins.h"

namespace ostrel::win {

// keepAlive_ retains filter.owner(), which is the outer object when the filter is aggregated, so
// filter_ stays valid for the enumerator's whole life.
PinEnumerator::PinEnumerator(BaseFilter& filter, ULONG position) noexcept
    : filter_(filter), keepAlive_(ComPtr<IUnknown>::retain(filter.owner())), position_(position),
      version_(filter.pinVersion()) {}

HRESULT STDMETHODCALLTYPE PinEnumerator::NonDelegatingQueryInterface(REFIID iid, void** out) {
    if (out && iid == IID_IEnumPins) return getInterface(static_cast<IEnumPins*>(this), out);
    return ComObject::NonDelegatingQueryInterface(iid, out);
}

HRESULT STDMETHODCALLTYPE PinEnumerator::Next(ULONG count, IPin** pins, ULONG* fetched) {
    // Without a fetched count only one item may be requested, as COM enumerators require.
    if (!pins || (!fetched && count != 1)) return E_POINTER;
    if (fetched) *fetched = 0;
    if (version_ != filter_.pinVersion()) return VFW_E_ENUM_OUT_OF_SYNC;
    ULONG done = 0;
    const int pinCount = filter_.GetPinCount();
    // Example: 3 pins, position 1, count 5 fills pins[0] and pins[1], leaves position 3 and
    // returns S_FALSE with fetched 2. A null pin also ends the batch early.
    while (done < count && position_ < static_cast<ULONG>(pinCount)) {
        BasePin* pin = filter_.GetPin(static_cast<int>(position_));
        if (!pin) break;
        pins[done] = pin;
        pin->AddRef();
        ++done;
        ++position_;
    }
    if (fetched) *fetched = done;
    return done == count ? S_OK : S_FALSE;
}

HRESULT STDMETHODCALLTYPE PinEnumerator::Skip(ULONG count) {
    if (version_ != filter_.pinVersion()) return VFW_E_ENUM_OUT_OF_SYNC;
    const ULONG pinCount = static_cast<ULONG>(filter_.GetPinCount());
    // min keeps the subtraction from wrapping when position_ is past the end. Example: 4 pins,
    // position 3, Skip(2): 2 > 1, so position becomes 4 and the result is S_FALSE.
    if (count > pinCount - std::min(position_, pinCount)) {
        position_ = pinCount;
        return S_FALSE;
    }
    position_ += count;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE PinEnumerator::Reset() {
    // Only Reset adopts the current version, so it is the way back from VFW_E_ENUM_OUT_OF_SYNC.
    version_ = filter_.pinVersion();
    position_ = 0;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE PinEnumerator::Clone(IEnumPins** clone) {
    if (!clone) return E_POINTER;
    *clone = nullptr;
    if (version_ != filter_.pinVersion()) return VFW_E_ENUM_OUT_OF_SYNC;
    // createObject takes the clone's first reference; a failed allocation gives E_OUTOFMEMORY with
    // *clone left null.
    return createObject(new (std::nothrow) PinEnumerator(filter_, position_), IID_IEnumPins,
                        reinterpret_cast<void**>(clone));
}

MediaTypeEnumerator::MediaTypeEnumerator(BasePin& pin, ULONG position) noexcept
    : pin_(pin), keepAlive_(ComPtr<IPin>::retain(&pin)), position_(position), version_(pin.typesVersion()) {}

HRESULT STDMETHODCALLTYPE MediaTypeEnumerator::NonDelegatingQueryInterface(REFIID iid, void** out) {
    if (out && iid == IID_IEnumMediaTypes) return getInterface(static_cast<IEnumMediaTypes*>(this), out);
    return ComObject::NonDelegatingQueryInterface(iid, out);
}

HRESULT STDMETHODCALLTYPE MediaTypeEnumerator::Next(ULONG count, AM_MEDIA_TYPE** types, ULONG* fetched) {
    if (!types || (!fetched && count != 1)) return E_POINTER;
    if (fetched) *fetched = 0;
    if (version_ != pin_.typesVersion()) return VFW_E_ENUM_OUT_OF_SYNC;
    ULONG done = 0;
    // Any answer from GetMediaType other than S_OK counts as the end of the list.
    while (done < count) {
        MediaType type;
        if (pin_.GetMediaType(static_cast<int>(position_), type) != S_OK) break;
        AM_MEDIA_TYPE* copy = static_cast<AM_MEDIA_TYPE*>(CoTaskMemAlloc(sizeof(AM_MEDIA_TYPE)));
        if (!copy) {
            // Give back what was handed out so far: the caller sees a failure and owns nothing.
            for (ULONG i = 0; i < done; ++i) deleteMediaType(std::exchange(types[i], nullptr));
            // Rewinds over the types just freed, so a retry starts where this call began: position
            // 2 with two types handed out goes from 4 back to 2.
            position_ -= done;
            if (fetched) *fetched = 0;
            return E_OUTOFMEMORY;
        }
        // The type's contents move into the task-memory block, which the caller owns and frees,
        // for example with deleteMediaType.
        type.moveTo(*copy);
        types[done++] = copy;
        ++position_;
    }
    if (fetched) *fetched = done;
    return done == count ? S_OK : S_FALSE;
}

HRESULT STDMETHODCALLTYPE MediaTypeEnumerator::Skip(ULONG count) {
    if (version_ != pin_.typesVersion()) return VFW_E_ENUM_OUT_OF_SYNC;
    // The list has no count of its own: step over the types one by one.
    for (; count > 0; --count) {
        MediaType type;
        // A short list ends Skip with S_FALSE, keeping the position reached: 3 types, position 1,
        // Skip(5) stops at 3.
        if (pin_.GetMediaType(static_cast<int>(position_), type) != S_OK) return S_FALSE;
        ++position_;
    }
    return S_OK;
}

HRESULT STDMETHODCALLTYPE MediaTypeEnumerator::Reset() {
    version_ = pin_.typesVersion();
    position_ = 0;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE MediaTypeEnumerator::Clone(IEnumMediaTypes** clone) {
    if (!clone) return E_POINTER;
    *clone = nullptr;
    if (version_ != pin_.typesVersion()) return VFW_E_ENUM_OUT_OF_SYNC;
    return createObject(new (std::nothrow) MediaTypeEnumerator(pin_, position_), IID_IEnumMediaTypes,
                        reinterpret_cast<void**>(clone));
}

}  // namespace ostrel::win
