/*
 * Answers IOstrel and IOstrelRegion from in-memory maps, so the page tests can script what the
 * filter reports and check what the pages send it. put logs every call in writes_ before any
 * check, so takeWrites also shows refused writes. The region has two sources: it is worked out
 * from ids 6, 7, 8 and 10 until setRegion stores a moved rectangle, and a later put of id 10 drops
 * that rectangle again. Every member takes lock_, because the pages and the test call in from
 * different threads.
 */
#include "fake_filter.h"

#include <vfwmsgs.h>

#include <algorithm>

namespace ostrel::test {

namespace {

constexpr LONG kResolution = 147;
constexpr LONG kCodec = 0x01000000;

}  // namespace

// A 1920 × 1080 camera of the family with a focus and zoom module, at plausible settings.
FakeFilter::FakeFilter() {
    // As put's range check and get's lookups show, the kResolution and kCodec values are indices
    // into these two lists.
    sizes_ = {{1920, 1080}, {1280, 720}, {640, 480}};
    codecs_ = {0x47504A4D /* MJPG */, 0x3231564E /* NV12 */};
    values_ = {
        {kResolution, 0}, {kCodec, 0},  {145, 1920},  {146, 1080}, {144, 0},   // filter's own
        {17, 8},          {19, 0},      {4, 120},     {132, 200},                // exposure
        {31, 0},          {23, 64},     {26, 0},      {25, 32},    {24, 100},  // colour
        {16, 0},          {28, 128},    {29, 128},    {30, 128},                // white balance
        {27, 1},          {2, 0},       {3, 0},       {32, 0},     {5, 3},     {22, 10},  // misc
        {6, 800},         {8, 400},     {7, 320},     {10, 240},                // region
        {33, 300},        {34, 0},      {52, 25},                               // focus, zoom
    };
    // Each entry holds {minimum, maximum, default}. An id without an entry makes range return
    // E_FAIL.
    ranges_ = {
        {17, {1, 1000, 10}},  {132, {100, 500, 100}}, {4, {16, 220, 120}},  {31, {-180, 180, 0}},
        {23, {0, 128, 64}},   {26, {-64, 64, 0}},      {25, {0, 64, 32}},    {24, {20, 180, 100}},
        {28, {1, 255, 128}},  {29, {1, 255, 128}},     {30, {1, 255, 128}},  {5, {0, 10, 3}},
        {22, {0, 30, 10}},    {33, {0, 1000, 500}},    {52, {10, 100, 10}},
    };
}

HRESULT STDMETHODCALLTYPE FakeFilter::NonDelegatingQueryInterface(REFIID iid, void** out) {
    if (iid == IID_IOstrel) return win::getInterface(static_cast<IOstrel*>(this), out);
    if (iid == IID_IOstrelRegion) return win::getInterface(static_cast<IOstrelRegion*>(this), out);
    return ComObject::NonDelegatingQueryInterface(iid, out);
}

HRESULT STDMETHODCALLTYPE FakeFilter::put(LONG id, LONG value) {
    std::lock_guard guard(lock_);
    writes_.push_back({id, value});
    // The two ids are checked in this order. An unchanged value, or a list with fewer than two
    // choices, returns S_FALSE even while connected. Next, a connection refuses the write. Only
    // after that is the index checked: with two codecs, put(kCodec, 2) gives E_INVALIDARG and
    // put(kCodec, 1) gives S_OK.
    if (id == kResolution || id == kCodec) {
        const size_t count = id == kCodec ? codecs_.size() : sizes_.size();
        if (values_[id] == value || count < 2) return S_FALSE;
        if (connected_) return VFW_E_WRONG_STATE;
        if (value < 0 || size_t(value) >= count) return E_INVALIDARG;
    }
    // With the table above, put(34, 3) sets id 33 to its range default of 500 and then stores 3
    // under id 34.
    if (id == 34 && value == 3) {
        // A reset drives the lens back to its default; this lens is there at once.
        values_[33] = ranges_[33].defaultValue;
    }
    // operator[] adds any id that is not in the table yet, so a later get of that id succeeds.
    values_[id] = value;
    // Writing the height makes the filter read the whole region back from the camera.
    if (id == 10) movedRegion_.reset();
    return S_OK;
}

HRESULT STDMETHODCALLTYPE FakeFilter::get(LONG id, LONG* value) {
    if (!value) return E_POINTER;
    std::lock_guard guard(lock_);
    // The top byte picks a list and only the low byte indexes it. For example, 0x40000001 reads
    // sizes_[1].first = 1280 and 0x80000001 reads its .second = 720, while 0x02000002 returns
    // E_INVALIDARG because there are only two codecs.
    const ULONG top = ULONG(id) >> 24;
    const size_t index = ULONG(id) & 0xFF;
    if (top == 0x02 || top == 0x40 || top == 0x80) {
        if (top == 0x02) {
            if (index >= codecs_.size()) return E_INVALIDARG;
            *value = codecs_[index];
        } else {
            if (index >= sizes_.size()) return E_INVALIDARG;
            *value = top == 0x40 ? sizes_[index].first : sizes_[index].second;
        }
        return S_OK;
    }
    const auto found = values_.find(id);
    if (found == values_.end()) return E_FAIL;
    *value = found->second;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE FakeFilter::range(LONG id, LONG* minimum, LONG* maximum, LONG* defaultValue) {
    if (!minimum || !maximum || !defaultValue) return E_POINTER;
    std::lock_guard guard(lock_);
    const auto found = ranges_.find(id);
    if (found == ranges_.end()) return E_FAIL;
    *minimum = found->second.minimum;
    *maximum = found->second.maximum;
    *defaultValue = found->second.defaultValue;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE FakeFilter::getRegion(LONG* left, LONG* top, LONG* right, LONG* bottom) {
    // shownRegion takes lock_ itself, so this method holds no lock of its own while it copies the
    // result out.
    const std::vector<LONG> region = shownRegion();
    *left = region[0];
    *top = region[1];
    *right = region[2];
    *bottom = region[3];
    return S_OK;
}

HRESULT STDMETHODCALLTYPE FakeFilter::setRegion(LONG left, LONG top, LONG right, LONG bottom) {
    std::lock_guard guard(lock_);
    // Every call is counted, even one that repeats the same rectangle.
    ++regionMoves_;
    movedRegion_ = std::vector<LONG>{left, top, right, bottom};
    return S_OK;
}

std::vector<LONG> FakeFilter::shownRegion() {
    std::lock_guard guard(lock_);
    if (movedRegion_) return *movedRegion_;
    // Built from ids 6, 8, 7 and 10 as left, top, width and height. With the defaults 800, 400,
    // 320 and 240 this gives {800, 400, 1120, 640}.
    return {values_[6], values_[8], values_[6] + values_[7], values_[8] + values_[10]};
}

// Changes the table without logging a write, so the test can simulate a change on the camera side.
void FakeFilter::set(LONG id, LONG value) {
    std::lock_guard guard(lock_);
    values_[id] = value;
}

std::optional<LONG> FakeFilter::value(LONG id) {
    std::lock_guard guard(lock_);
    const auto found = values_.find(id);
    return found == values_.end() ? std::nullopt : std::optional<LONG>(found->second);
}

void FakeFilter::setRange(LONG id, Range range) {
    std::lock_guard guard(lock_);
    ranges_[id] = range;
}

void FakeFilter::removeRange(LONG id) {
    std::lock_guard guard(lock_);
    ranges_.erase(id);
}

void FakeFilter::setConnected(bool connected) {
    std::lock_guard guard(lock_);
    connected_ = connected;
}

std::vector<Write> FakeFilter::takeWrites() {
    std::lock_guard guard(lock_);
    // Leaves the log empty, so each call returns only the writes made since the previous call.
    return std::exchange(writes_, {});
}

int FakeFilter::regionMoves() {
    std::lock_guard guard(lock_);
    return regionMoves_;
}

}  // namespace ostrel::test
