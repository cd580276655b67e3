/*
 * Implements the streaming test filters. The source's single capture pin fills 32×16 RGB24 frames,
 * puts a running frame number in the first byte and stamps each frame number × kFrameTime. The
 * renderer records each sample it is given: its number, start time, stream time and thread. The
 * source's public settings steer the pin: buffer count, frame limit, thread-start result and live
 * mode. Its atomic counters record what the streaming thread did. The renderer guards its record
 * with a mutex and sets an event after each sample, which waitForRendered waits on while it
 * re-checks the count.
 */
#include "stream_filters.h"

#include <ks.h>
#include <ksproxy.h>

#include <algorithm>

namespace ostrel::test {

// addPin takes ownership of the pin; `pin` keeps a non-owning pointer so tests can reach the pin
// directly.
TestPushSource::TestPushSource() : PushSource(L"TestPushSource", nullptr, CLSID_TestPushSource) {
    auto owned = std::make_unique<Pin>(*this);
    pin = owned.get();
    addPin(std::move(owned));
}

HRESULT STDMETHODCALLTYPE TestPushSource::GetState(DWORD milliseconds, FILTER_STATE* state) {
    const HRESULT result = PushSource::GetState(milliseconds, state);
    // The result is replaced only when the base call succeeded, the source is live and the state
    // is paused. Running and stopped states, and failures, pass through unchanged.
    return SUCCEEDED(result) && live && *state == State_Paused ? VFW_S_CANT_CUE : result;
}

HRESULT TestPushSource::Pin::DoBufferProcessingLoop() {
    // A non-live source uses the base loop unchanged. The live loop below delivers only while
    // running and answers thread commands between frames.
    if (!source_.live) return PushPin::DoBufferProcessingLoop();
    for (;;) {
        Command command;
        if (CheckRequest(&command)) {
            // Stop and Exit end the loop with S_FALSE. Any other command is acknowledged with S_OK
            // and the loop goes on.
            if (command == Command::Stop || command == Command::Exit) return S_FALSE;
            Reply(S_OK);
            continue;
        }
        // Paused or stopped, the thread waits on the command event for at most 10 ms per pass, so
        // it delivers nothing and still reacts quickly to a new command.
        if (filter().state() != State_Running) {
            WaitForSingleObject(commandEvent(), 10);
            continue;
        }
        win::ComPtr<IMediaSample> sample;
        // A failed buffer request is retried after 1 ms instead of ending the loop.
        if (FAILED(GetDeliveryBuffer(sample.put(), nullptr, nullptr, 0))) {
            Sleep(1);
            continue;
        }
        const HRESULT result = FillBuffer(sample.get());
        // S_FALSE from FillBuffer (frame limit reached) or any delivery result other than S_OK
        // ends the loop with S_OK.
        if (result != S_OK || Deliver(sample.get()) != S_OK) return S_OK;
        Sleep(10);  // a camera's pace, roughly
    }
}

HRESULT STDMETHODCALLTYPE TestPushSource::Pin::NonDelegatingQueryInterface(REFIID iid, void** out) {
    // Only the pin exposes IKsPropertySet. A null `out` goes to the base unchanged.
    if (out && iid == IID_IKsPropertySet) return win::getInterface(static_cast<IKsPropertySet*>(this), out);
    return PushPin::NonDelegatingQueryInterface(iid, out);
}

HRESULT TestPushSource::Pin::CheckMediaType(const AM_MEDIA_TYPE& type) {
    return type.majortype == MEDIATYPE_Video && type.subtype == MEDIASUBTYPE_RGB24 && win::bitmapHeader(type)
               ? S_OK
               : VFW_E_TYPE_NOT_ACCEPTED;
}

// One type is offered, at position 0. Position 1 and above ends the enumeration.
HRESULT TestPushSource::Pin::GetMediaType(int position, win::MediaType& type) {
    if (position < 0) return E_INVALIDARG;
    if (position > 0) return VFW_S_NO_MORE_ITEMS;
    type = videoType(MEDIASUBTYPE_RGB24, 32, 16, kFrameTime);
    return S_OK;
}

HRESULT TestPushSource::Pin::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) {
    // The downstream request is overwritten, not merged: bufferCount buffers of 32 × 16 × 3 = 1536
    // bytes, one 24-bit frame each. An allocator that grants less than 1536 bytes makes this
    // return E_FAIL.
    request->cBuffers = source_.bufferCount;
    request->cbBuffer = 32 * 16 * 3;
    ALLOCATOR_PROPERTIES actual{};
    const HRESULT result = allocator->SetProperties(request, &actual);
    if (FAILED(result)) return result;
    return actual.cbBuffer < request->cbBuffer ? E_FAIL : S_OK;
}

HRESULT TestPushSource::Pin::FillBuffer(IMediaSample* sample) {
    const int number = source_.filled.load();
    // With frameLimit 4, frames 0 to 3 are filled and the fifth call sees 4 ≥ 4 and returns
    // S_FALSE. A negative limit never stops.
    if (source_.frameLimit >= 0 && number >= source_.frameLimit) return S_FALSE;
    BYTE* data = nullptr;
    sample->GetPointer(&data);
    std::fill(data, data + sample->GetSize(), static_cast<BYTE>(0));
    // Only the low byte of the number is stored, so frame 256 reads as 0.
    data[0] = static_cast<BYTE>(number);
    sample->SetActualDataLength(sample->GetSize());
    // Frame 3, for example, gets start 300000 and stop 400000, i.e. 30 to 40 ms.
    REFERENCE_TIME start = number * kFrameTime, stop = start + kFrameTime;
    sample->SetTime(&start, &stop);
    sample->SetSyncPoint(TRUE);
    ++source_.filled;
    return S_OK;
}

HRESULT TestPushSource::Pin::OnThreadCreate() {
    ++source_.threadCreates;
    source_.createThread = GetCurrentThreadId();
    // The stored result is returned, so a test can make the thread start fail with any HRESULT.
    return source_.threadCreateResult;
}

HRESULT TestPushSource::Pin::OnThreadDestroy() {
    ++source_.threadDestroys;
    source_.destroyThread = GetCurrentThreadId();
    return S_OK;
}

HRESULT STDMETHODCALLTYPE TestPushSource::Pin::Get(REFGUID set, DWORD id, void*, DWORD, void* data, DWORD size,
                                                   DWORD* returned) {
    if (set != AMPROPSETID_Pin) return E_PROP_SET_UNSUPPORTED;
    if (id != AMPROPERTY_PIN_CATEGORY) return E_PROP_ID_UNSUPPORTED;
    // The size is reported before data is checked. A null `data` with a non-null `returned` is a
    // size query and succeeds. A null `data` with a null `returned` gives E_POINTER.
    if (returned) *returned = sizeof(GUID);
    if (!data) return returned ? S_OK : E_POINTER;
    if (size < sizeof(GUID)) return E_UNEXPECTED;
    *static_cast<GUID*>(data) = PIN_CATEGORY_CAPTURE;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE TestPushSource::Pin::QuerySupported(REFGUID set, DWORD id, DWORD* support) {
    if (set != AMPROPSETID_Pin) return E_PROP_SET_UNSUPPORTED;
    if (id != AMPROPERTY_PIN_CATEGORY) return E_PROP_ID_UNSUPPORTED;
    // Only reading the category is reported as supported, matching Set's E_NOTIMPL.
    if (support) *support = KSPROPERTY_SUPPORT_GET;
    return S_OK;
}

HRESULT TestRenderer::CheckMediaType(const AM_MEDIA_TYPE& type) {
    // Any video subtype with a bitmap header is accepted. Other types are rejected with
    // E_INVALIDARG, not VFW_E_TYPE_NOT_ACCEPTED.
    return type.majortype == MEDIATYPE_Video && win::bitmapHeader(type) ? S_OK : E_INVALIDARG;
}

HRESULT TestRenderer::DoRenderSample(IMediaSample* sample) {
    RenderedSample seen{};
    BYTE* data = nullptr;
    sample->GetPointer(&data);
    // -1 marks a sample with no data pointer. -1 for start and renderedAt likewise marks a missing
    // time or clock.
    seen.number = data ? data[0] : -1;
    REFERENCE_TIME stop = 0;
    if (FAILED(sample->GetTime(&seen.start, &stop))) seen.start = -1;
    seen.renderedAt = -1;
    if (win::ComPtr<IReferenceClock> clock = this->clock()) {
        REFERENCE_TIME now = 0;
        clock->GetTime(&now);
        // Stream time is clock time minus the run's start time. A sample started at 300000 and
        // rendered on time therefore shows renderedAt of about 300000.
        seen.renderedAt = now - startTime();
    }
    seen.thread = GetCurrentThreadId();
    {
        std::lock_guard<std::mutex> lock(lock_);
        rendered_.push_back(seen);
        // Holding a reference keeps the sample from returning to the upstream allocator until
        // `kept` is cleared.
        if (keepSamples) kept.push_back(win::ComPtr<IMediaSample>::retain(sample));
    }
    // The event is set after the lock is released. Waiters re-check the count themselves, so one
    // set can serve several samples.
    renderedEvent_.set();
    return S_OK;
}

std::vector<RenderedSample> TestRenderer::rendered() {
    std::lock_guard<std::mutex> lock(lock_);
    // A copy is returned so tests can iterate it while the streaming thread keeps appending.
    return rendered_;
}

size_t TestRenderer::renderedCount() {
    std::lock_guard<std::mutex> lock(lock_);
    return rendered_.size();
}

bool TestRenderer::waitForRendered(size_t count, DWORD milliseconds) {
    // The deadline may wrap past zero. The signed difference below still comes out right: with
    // until 0x10 and now 0xFFFFFFF0, until − now is 0x20, 32 ms left.
    const DWORD until = GetTickCount() + milliseconds;
    while (renderedCount() < count) {
        const DWORD now = GetTickCount();
        if (static_cast<LONG>(until - now) <= 0) return false;
        // Each wait ends on a render or at the deadline, and the loop re-checks the count. A count
        // already reached returns true without waiting.
        renderedEvent_.wait(until - now);
    }
    return true;
}

}  // namespace ostrel::test
