/*
 * Registers entries in the video input category through the filter mapper and unregisters each of
 * them, by instance name and class, when the VideoInputs object is destroyed. Errors during that
 * cleanup are swallowed, so the destructor never throws.
 */
#include "common/video_inputs.h"

#include <dshow.h>
#include <uuids.h>

#include <stdexcept>

namespace ostrel::test {

namespace {

win::ComPtr<IFilterMapper2> mapper() {
    win::ComPtr<IFilterMapper2> m;
    if (FAILED(CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_INPROC_SERVER, IID_IFilterMapper2,
                                reinterpret_cast<void**>(m.put()))))
        throw std::runtime_error("no filter mapper");
    return m;
}

}  // namespace

std::wstring videoInputPath(const std::wstring& instance) {
    return L"@device:sw:{860BB310-5D01-11D0-BD3B-00A0C911CE86}\\" + instance;
}

VideoInputs::~VideoInputs() {
    try {
        const auto m = mapper();
        for (const auto& [instance, clsid] : instances_)
            m->UnregisterFilter(&CLSID_VideoInputDeviceCategory, instance.c_str(), clsid);
    } catch (...) {
    }
}

std::wstring VideoInputs::add(const std::wstring& instance, const std::wstring& friendlyName, const CLSID* clsid) {
    const CLSID bound = clsid ? *clsid : CLSID_SmartTee;
    REGFILTER2 filter{};
    filter.dwVersion = 1;
    // MERIT_DO_NOT_USE keeps intelligent connect from picking the entry, so it is reached only
    // through its moniker.
    filter.dwMerit = MERIT_DO_NOT_USE;
    filter.cPins = 0;
    win::ComPtr<IMoniker> moniker;
    const HRESULT hr = mapper()->RegisterFilter(bound, friendlyName.c_str(), moniker.put(),
                                                &CLSID_VideoInputDeviceCategory, instance.c_str(), &filter);
    if (FAILED(hr)) throw std::runtime_error("RegisterFilter failed");
    // The entry is recorded only after registration succeeds, so the destructor unregisters just
    // the entries that exist.
    instances_.emplace_back(instance, bound);
    return videoInputPath(instance);
}

}  // namespace ostrel::test
