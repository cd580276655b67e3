/*
 * Implements a single-input renderer: RendererInputPin forwards connection and streaming calls to
 * BaseRenderer. BaseRenderer holds at most one sample in held_ and waits for the reference clock
 * before calling DoRenderSample. State changes take stateLock_ and then renderLock_, which guards
 * the fields shared with the streaming thread. cued_ tells GetState that a pause has completed,
 * and wake_ makes a sample waiting in receive re-check state after Stop, Pause, Run, a flush or a
 * clock change. EC_COMPLETE is sent once per stream, outside the locks, and seeking interfaces
 * come from a lazily created aggregated object that forwards to the upstream pin.
 */
#include "base/renderer.h"

#include <new>
#include <utility>

namespace ostrel::win {

namespace {

// IMediaSeeking and IMediaPosition of a renderer, aggregated into it: seeking goes to the upstream pin
// where it answers IMediaSeeking; IMediaPosition is present for callers that ask, without automation.
class PositionPassThrough : public ComObject, public IMediaSeeking, public IMediaPosition {
public:
    PositionPassThrough(IUnknown* outer, BasePin& pin) noexcept : ComObject(outer), pin_(pin) {}
    OSTREL_COM_DELEGATE_IUNKNOWN

    HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID iid, void** out) override {
        if (out && iid == IID_IMediaSeeking) return getInterface(static_cast<IMediaSeeking*>(this), out);
        if (out && iid == IID_IMediaPosition) return getInterface(static_cast<IMediaPosition*>(this), out);
        return ComObject::NonDelegatingQueryInterface(iid, out);
    }

    // IMediaSeeking
    HRESULT STDMETHODCALLTYPE GetCapabilities(DWORD* capabilities) override {
        if (!capabilities) return E_POINTER;
        ComPtr<IMediaSeeking> up = upstream();
        // With no connection, or a peer that lacks IMediaSeeking, the renderer reports no seeking
        // capabilities.
        if (up) return up->GetCapabilities(capabilities);
        *capabilities = 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE CheckCapabilities(DWORD* capabilities) override {
        ComPtr<IMediaSeeking> up = upstream();
        return up ? up->CheckCapabilities(capabilities) : E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE IsFormatSupported(const GUID* format) override {
        if (!format) return E_POINTER;
        ComPtr<IMediaSeeking> up = upstream();
        if (up) return up->IsFormatSupported(format);
        // Without an upstream seeker, only media time (100-ns units) is claimed.
        return *format == TIME_FORMAT_MEDIA_TIME ? S_OK : S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE QueryPreferredFormat(GUID* format) override {
        if (!format) return E_POINTER;
        ComPtr<IMediaSeeking> up = upstream();
        if (up) return up->QueryPreferredFormat(format);
        *format = TIME_FORMAT_MEDIA_TIME;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetTimeFormat(GUID* format) override {
        if (!format) return E_POINTER;
        ComPtr<IMediaSeeking> up = upstream();
        if (up) return up->GetTimeFormat(format);
        *format = TIME_FORMAT_MEDIA_TIME;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE IsUsingTimeFormat(const GUID* format) override {
        if (!format) return E_POINTER;
        ComPtr<IMediaSeeking> up = upstream();
        if (up) return up->IsUsingTimeFormat(format);
        return *format == TIME_FORMAT_MEDIA_TIME ? S_OK : S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE SetTimeFormat(const GUID* format) override {
        ComPtr<IMediaSeeking> up = upstream();
        return up ? up->SetTimeFormat(format) : E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE GetDuration(LONGLONG* duration) override {
        ComPtr<IMediaSeeking> up = upstream();
        return up ? up->GetDuration(duration) : E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE GetStopPosition(LONGLONG* stop) override {
        ComPtr<IMediaSeeking> up = upstream();
        return up ? up->GetStopPosition(stop) : E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE GetCurrentPosition(LONGLONG* current) override {
        ComPtr<IMediaSeeking> up = upstream();
        return up ? up->GetCurrentPosition(current) : E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE ConvertTimeFormat(LONGLONG* target, const GUID* targetFormat, LONGLONG source,
                                                const GUID* sourceFormat) override {
        ComPtr<IMediaSeeking> up = upstream();
        return up ? up->ConvertTimeFormat(target, targetFormat, source, sourceFormat) : E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE SetPositions(LONGLONG* current, DWORD currentFlags, LONGLONG* stop,
                                           DWORD stopFlags) override {
        ComPtr<IMediaSeeking> up = upstream();
        return up ? up->SetPositions(current, currentFlags, stop, stopFlags) : E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE GetPositions(LONGLONG* current, LONGLONG* stop) override {
        ComPtr<IMediaSeeking> up = upstream();
        return up ? up->GetPositions(current, stop) : E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE GetAvailable(LONGLONG* earliest, LONGLONG* latest) override {
        ComPtr<IMediaSeeking> up = upstream();
        return up ? up->GetAvailable(earliest, latest) : E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE SetRate(double rate) override {
        ComPtr<IMediaSeeking> up = upstream();
        return up ? up->SetRate(rate) : E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE GetRate(double* rate) override {
        if (!rate) return E_POINTER;
        ComPtr<IMediaSeeking> up = upstream();
        // Normal rate 1.0 is reported when nothing upstream answers.
        if (up) return up->GetRate(rate);
        *rate = 1.0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetPreroll(LONGLONG* preroll) override {
        ComPtr<IMediaSeeking> up = upstream();
        return up ? up->GetPreroll(preroll) : E_NOTIMPL;
    }

    // IDispatch: no type information; IMediaPosition: not provided beyond its presence.
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
        if (!count) return E_POINTER;
        *count = 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
        return E_NOTIMPL;
    }
    // Each IMediaPosition method answers E_NOTIMPL; only a query for the interface succeeds.
    HRESULT STDMETHODCALLTYPE get_Duration(REFTIME*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_CurrentPosition(REFTIME) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_CurrentPosition(REFTIME*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_StopTime(REFTIME*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_StopTime(REFTIME) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_PrerollTime(REFTIME*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_PrerollTime(REFTIME) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_Rate(double) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_Rate(double*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE CanSeekForward(LONG*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE CanSeekBackward(LONG*) override { return E_NOTIMPL; }

private:
    ComPtr<IMediaSeeking> upstream() {
        ComPtr<IPin> peer;
        // Only an S_OK with a peer counts; the peer is then queried for IMediaSeeking.
        if (pin_.ConnectedTo(peer.put()) != S_OK || !peer) return {};
        return peer.as<IMediaSeeking>(IID_IMediaSeeking);
    }

    BasePin& pin_;
};

}  // namespace

// --- RendererInputPin ---------------------------------------------------------------------------------

RendererInputPin::RendererInputPin(BaseRenderer& renderer, const wchar_t* name) noexcept
    : BaseInputPin(renderer, name), renderer_(renderer) {}

HRESULT RendererInputPin::CheckMediaType(const AM_MEDIA_TYPE& type) { return renderer_.CheckMediaType(type); }

HRESULT RendererInputPin::SetMediaType(const AM_MEDIA_TYPE& type) {
    const HRESULT result = BaseInputPin::SetMediaType(type);
    // The renderer sees the type only after the base pin has accepted it.
    return FAILED(result) ? result : renderer_.SetMediaType(type);
}

HRESULT RendererInputPin::BreakConnect() {
    renderer_.BreakConnect();
    return BaseInputPin::BreakConnect();
}

HRESULT RendererInputPin::CompleteConnect(IPin* peer) {
    const HRESULT result = BaseInputPin::CompleteConnect(peer);
    return FAILED(result) ? result : renderer_.CompleteConnect(peer);
}

HRESULT STDMETHODCALLTYPE RendererInputPin::Receive(IMediaSample* sample) {
    const HRESULT result = BaseInputPin::Receive(sample);
    // Only samples the base pin accepts with S_OK reach the renderer; its other results pass back
    // unchanged.
    return result == S_OK ? renderer_.receive(sample) : result;
}

HRESULT STDMETHODCALLTYPE RendererInputPin::EndOfStream() { return renderer_.endOfStream(); }

HRESULT STDMETHODCALLTYPE RendererInputPin::BeginFlush() {
    // The base pin goes first, then the renderer drops its held sample and wakes its waiting
    // receive; EndFlush reverses the order.
    BaseInputPin::BeginFlush();
    return renderer_.beginFlush();
}

HRESULT STDMETHODCALLTYPE RendererInputPin::EndFlush() {
    renderer_.endFlush();
    return BaseInputPin::EndFlush();
}

// --- BaseRenderer -------------------------------------------------------------------------------------

BaseRenderer::BaseRenderer(const wchar_t* name, IUnknown* outer, const CLSID& clsid) noexcept
    : BaseFilter(name, outer, clsid), pin_(*this, L"In") {}

BaseRenderer::~BaseRenderer() = default;

HRESULT STDMETHODCALLTYPE BaseRenderer::NonDelegatingQueryInterface(REFIID iid, void** out) {
    if (out && (iid == IID_IMediaSeeking || iid == IID_IMediaPosition)) {
        *out = nullptr;
        {
            // Created once under the state lock, so two threads asking at the same time share one
            // object.
            Lock lock(stateLock_);
            if (!position_) {
                // The filter's owner is passed as the outer unknown of the aggregated object.
                auto* position = new (std::nothrow) PositionPassThrough(owner(), pin_);
                if (!position) return E_OUTOFMEMORY;
                // This reference is the one position_ keeps.
                position->NonDelegatingAddRef();
                position_ = ComPtr<IUnknown>(position->nonDelegatingUnknown());
            }
        }
        // Queried outside the lock: position_ is set once and never cleared here.
        return position_->QueryInterface(iid, out);
    }
    return BaseFilter::NonDelegatingQueryInterface(iid, out);
}

HRESULT BaseRenderer::SetMediaType(const AM_MEDIA_TYPE&) { return S_OK; }
HRESULT BaseRenderer::BreakConnect() { return S_OK; }
HRESULT BaseRenderer::CompleteConnect(IPin*) { return S_OK; }
void BaseRenderer::OnReceiveFirstSample(IMediaSample*) {}

// The renderer has exactly one pin, at index 0.
BasePin* BaseRenderer::GetPin(int index) { return index == 0 ? &pin_ : nullptr; }

void BaseRenderer::cancelAdvise() noexcept {
    // Without a clock the advise is just forgotten; clockEvent_ is reset so an old signal cannot
    // mark a later sample due.
    if (advise_ && renderClock_) renderClock_->Unadvise(advise_);
    advise_ = 0;
    clockEvent_.reset();
}

bool BaseRenderer::takeCompletion() noexcept {
    // Completion needs running state, an end of stream, no sample still held and no earlier
    // EC_COMPLETE. For example, an end of stream that arrives while a sample waits returns false
    // here, and the receive that finishes the sample then takes the completion.
    if (renderState_ != State_Running || !endOfStream_ || completionSent_ || held_) return false;
    completionSent_ = true;
    return true;
}

void BaseRenderer::sendCompletion() noexcept {
    notifyEvent(EC_COMPLETE, S_OK, reinterpret_cast<LONG_PTR>(static_cast<IBaseFilter*>(this)));
}

HRESULT STDMETHODCALLTYPE BaseRenderer::Stop() {
    Lock lock(stateLock_);
    {
        Lock render(renderLock_);
        renderState_ = State_Stopped;
        cancelAdvise();
        held_.reset();
        endOfStream_ = false;
        completionSent_ = false;
        // cued_ is set so GetState does not wait on a stopped renderer, and wake_ releases a
        // waiting receive, which finds held_ gone and returns S_FALSE.
        cued_.set();
        wake_.set();
    }
    return BaseFilter::Stop();
}

HRESULT STDMETHODCALLTYPE BaseRenderer::Pause() {
    Lock lock(stateLock_);
    {
        Lock render(renderLock_);
        // Leaving Running cancels the clock advise; a waiting receive then idles until Run wakes
        // it.
        if (renderState_ == State_Running) cancelAdvise();
        // Only a start from Stopped begins a new stream; Running → Paused keeps the end-of-stream
        // and completion state.
        if (renderState_ == State_Stopped) {
            endOfStream_ = false;
            completionSent_ = false;
            flushing_ = false;
        }
        renderState_ = State_Paused;
        // Pause completes with a held sample or end of stream; an unconnected renderer waits for nothing.
        if (held_ || endOfStream_ || !pin_.isConnected())
            cued_.set();
        else
            cued_.reset();
        wake_.set();
    }
    return BaseFilter::Pause();
}

HRESULT STDMETHODCALLTYPE BaseRenderer::Run(REFERENCE_TIME start) {
    bool complete = false;
    HRESULT result;
    {
        Lock lock(stateLock_);
        // The base state change comes first; if it fails, the render state is left alone.
        result = BaseFilter::Run(start);
        if (FAILED(result)) return result;
        Lock render(renderLock_);
        // Sample times are relative to this start: a sample stamped 5,000,000 with start
        // 10,000,000 is due at clock time 15,000,000 (100-ns units).
        streamStart_ = start;
        renderState_ = State_Running;
        cued_.set();
        wake_.set();
        // An end of stream that arrived while paused produces EC_COMPLETE here.
        complete = takeCompletion();
    }
    if (complete) sendCompletion();
    return result;
}

HRESULT STDMETHODCALLTYPE BaseRenderer::GetState(DWORD milliseconds, FILTER_STATE* state) {
    if (!state) return E_POINTER;
    *state = state_;
    // Only Paused can be intermediate: it waits up to the given milliseconds for a held sample or
    // end of stream.
    if (*state == State_Paused && !cued_.wait(milliseconds)) return VFW_S_STATE_INTERMEDIATE;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE BaseRenderer::SetSyncSource(IReferenceClock* clock) {
    Lock lock(stateLock_);
    const HRESULT result = BaseFilter::SetSyncSource(clock);
    Lock render(renderLock_);
    // The advise belongs to the old clock. Waking receive makes it advise again on the new clock,
    // or render at once when there is none.
    cancelAdvise();
    renderClock_ = ComPtr<IReferenceClock>::retain(clock);
    wake_.set();
    return result;
}

HRESULT BaseRenderer::receive(IMediaSample* sample) {
    bool firstWhilePaused = false;
    {
        Lock render(renderLock_);
        if (renderState_ == State_Stopped) return VFW_E_WRONG_STATE;
        if (flushing_) return S_FALSE;
        if (endOfStream_) return VFW_E_SAMPLE_REJECTED_EOS;
        if (held_) return VFW_E_WRONG_STATE;  // one streaming thread at a time
        held_ = ComPtr<IMediaSample>::retain(sample);
        firstWhilePaused = renderState_ == State_Paused;
        // A held sample completes a pending Pause.
        cued_.set();
    }
    // Called outside the lock, and only when the sample arrived while paused.
    if (firstWhilePaused) OnReceiveFirstSample(sample);

    bool due = false;
    // Each pass re-checks state under the lock, then waits for wake_ or the clock advise; the loop
    // ends by breaking to render or by returning when the sample was dropped.
    for (;;) {
        {
            Lock render(renderLock_);
            // Reset before the checks, so a state change that sets wake_ after them still ends the
            // wait below.
            wake_.reset();
            // Stop and flush drop the held sample: it is not rendered.
            if (held_.get() != sample) return S_FALSE;
            if (renderState_ != State_Running) {
                // Paused: any earlier due is forgotten and the sample waits for Run.
                due = false;
            } else if (due) {
                break;
            } else if (!advise_) {
                REFERENCE_TIME start = 0, stop = 0;
                const bool timed = SUCCEEDED(sample->GetTime(&start, &stop));
                clockEvent_.reset();
                // An untimed sample, a missing clock or a refused advise renders at once.
                if (!timed || !renderClock_ ||
                    FAILED(renderClock_->AdviseTime(streamStart_, start, reinterpret_cast<HEVENT>(clockEvent_.get()),
                                                    &advise_))) {
                    advise_ = 0;
                    break;
                }
            }
        }
        const HANDLE events[] = {wake_.get(), clockEvent_.get()};
        const DWORD woken = WaitForMultipleObjects(2, events, FALSE, INFINITE);
        // The advise fired: the next pass renders if still running.
        if (woken == WAIT_OBJECT_0 + 1) {
            Lock render(renderLock_);
            advise_ = 0;  // a fired advise is gone from the clock
            due = true;
        } else if (woken != WAIT_OBJECT_0) {
            // A failed wait drops the sample and fails the Receive.
            Lock render(renderLock_);
            cancelAdvise();
            held_.reset();
            return E_FAIL;
        }
    }

    // Rendered outside the lock, so state changes are not blocked while the derived class renders.
    const HRESULT result = DoRenderSample(sample);
    bool complete = false;
    {
        Lock render(renderLock_);
        // A Stop or flush during rendering may already have dropped it.
        if (held_.get() == sample) held_.reset();
        complete = takeCompletion();
        wake_.set();
    }
    if (complete) sendCompletion();
    // Any success code from DoRenderSample is reported as S_OK.
    return FAILED(result) ? result : S_OK;
}

HRESULT BaseRenderer::endOfStream() {
    bool complete = false;
    {
        Lock render(renderLock_);
        // End of stream while stopped or flushing is ignored but still succeeds.
        if (renderState_ == State_Stopped || flushing_) return S_OK;
        endOfStream_ = true;
        // End of stream completes a pending Pause without any sample.
        cued_.set();
        complete = takeCompletion();
    }
    if (complete) sendCompletion();
    return S_OK;
}

HRESULT BaseRenderer::beginFlush() {
    Lock render(renderLock_);
    // While flushing_ is set, receive drops samples and endOfStream ignores end of stream until
    // endFlush.
    flushing_ = true;
    cancelAdvise();
    held_.reset();
    endOfStream_ = false;
    completionSent_ = false;
    // After a flush a paused renderer waits for the next sample again.
    if (renderState_ == State_Paused && pin_.isConnected()) cued_.reset();
    wake_.set();
    return S_OK;
}

HRESULT BaseRenderer::endFlush() {
    Lock render(renderLock_);
    flushing_ = false;
    return S_OK;
}

bool BaseRenderer::endOfStreamReceived() {
    Lock render(renderLock_);
    return endOfStream_;
}

}  // namespace ostrel::win
