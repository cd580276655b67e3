// A stand-in for the filter as the pages see it: IOstrel over a table of values and ranges, the filter's
// own region (IOstrelRegion), and a log of every write, in order. The pages call it on the property
// frame's thread while the test reads and changes it from its own, so everything is under one lock.
#pragma once

#include <windows.h>

#include <map>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "base/com_object.h"
#include "filter/iostrel.h"
#include "filter/region_access.h"

namespace ostrel::test {

struct Range {
    LONG minimum, maximum, defaultValue;
};

struct Write {
    LONG id;
    LONG value;
    friend bool operator==(const Write&, const Write&) = default;
};

class FakeFilter : public win::ComObject, public IOstrel, public IOstrelRegion {
public:
    FakeFilter();
    OSTREL_COM_DELEGATE_IUNKNOWN
    HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID iid, void** out) override;

    HRESULT STDMETHODCALLTYPE put(LONG id, LONG value) override;
    HRESULT STDMETHODCALLTYPE get(LONG id, LONG* value) override;
    HRESULT STDMETHODCALLTYPE range(LONG id, LONG* minimum, LONG* maximum, LONG* defaultValue) override;
    HRESULT STDMETHODCALLTYPE getRegion(LONG* left, LONG* top, LONG* right, LONG* bottom) override;
    HRESULT STDMETHODCALLTYPE setRegion(LONG left, LONG top, LONG right, LONG bottom) override;

    void set(LONG id, LONG value);
    std::optional<LONG> value(LONG id);
    void setRange(LONG id, Range range);
    void removeRange(LONG id);
    // The pin has a peer: size and codec changes are refused, as the filter's size rule does.
    void setConnected(bool connected);
    // The writes since the last call, in order.
    std::vector<Write> takeWrites();
    int regionMoves();
    // The region the marker shows: the camera's, or where a drag put it (left, top, right, bottom).
    std::vector<LONG> shownRegion();

private:
    std::mutex lock_;
    std::map<LONG, LONG> values_;
    std::map<LONG, Range> ranges_;
    std::vector<std::pair<LONG, LONG>> sizes_;
    std::vector<LONG> codecs_;
    std::vector<Write> writes_;
    bool connected_ = false;
    int regionMoves_ = 0;
    std::optional<std::vector<LONG>> movedRegion_;  // set by a drag, dropped when the height is written
};

}  // namespace ostrel::test
