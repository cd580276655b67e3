// The renderer base: a filter with one input pin that hands each sample, at its time on the graph's
// clock, to DoRenderSample.
//
// How to derive: implement CheckMediaType (the types the input pin takes) and DoRenderSample (called
// on the upstream streaming thread, once per sample, outside every lock of the base); optionally
// SetMediaType (told the connection's type), OnReceiveFirstSample (a sample arrived while paused) and
// NonDelegatingQueryInterface for interfaces of your own (call the base for the rest).
//
// What the base does:
// - Scheduling: while running, a sample with a start time is rendered when the clock reaches stream
//   start + sample start (IReferenceClock::AdviseTime); without a clock or times it is rendered at
//   once. Late samples are rendered, not dropped.
// - Pause: the first sample is held (the upstream thread waits in Receive) until Run renders it on time
//   or Stop/flush drops it. GetState reports VFW_S_STATE_INTERMEDIATE while paused with neither a
//   sample nor end of stream, as a renderer does until its pause completes.
// - End of stream: EC_COMPLETE (with this filter as IBaseFilter) once running and the last sample is
//   rendered. Flushing drops the held sample and clears the end of stream.
// - IMediaSeeking / IMediaPosition: passed upstream where the peer has IMediaSeeking, else E_NOTIMPL.
//
// Locks: the state lock (base filter) is taken by state changes; the render lock guards the held
// sample, the renderer's copy of the state, end of stream, flushing and the clock advise. Receive takes
// only the render lock, so a state change never waits for the streaming thread.
#pragma once

#include <dshow.h>

#include "base/base_filter.h"
#include "base/pins.h"

namespace ostrel::win {

class BaseRenderer;

class RendererInputPin : public BaseInputPin {
public:
    RendererInputPin(BaseRenderer& renderer, const wchar_t* name) noexcept;

    HRESULT CheckMediaType(const AM_MEDIA_TYPE& type) override;
    HRESULT SetMediaType(const AM_MEDIA_TYPE& type) override;
    HRESULT BreakConnect() override;
    HRESULT CompleteConnect(IPin* peer) override;

    HRESULT STDMETHODCALLTYPE Receive(IMediaSample* sample) override;
    HRESULT STDMETHODCALLTYPE EndOfStream() override;
    HRESULT STDMETHODCALLTYPE BeginFlush() override;
    HRESULT STDMETHODCALLTYPE EndFlush() override;

private:
    BaseRenderer& renderer_;
};

class BaseRenderer : public BaseFilter {
public:
    BaseRenderer(const wchar_t* name, IUnknown* outer, const CLSID& clsid) noexcept;
    ~BaseRenderer() override;

    // Adds IMediaSeeking and IMediaPosition (the position pass-through).
    HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID iid, void** out) override;

    // Hooks.
    virtual HRESULT CheckMediaType(const AM_MEDIA_TYPE& type) = 0;
    virtual HRESULT DoRenderSample(IMediaSample* sample) = 0;
    virtual HRESULT SetMediaType(const AM_MEDIA_TYPE& type);
    virtual HRESULT BreakConnect();
    virtual HRESULT CompleteConnect(IPin* peer);
    // A sample arrived while paused and is now held (upstream streaming thread).
    virtual void OnReceiveFirstSample(IMediaSample* sample);

    int GetPinCount() override { return 1; }
    BasePin* GetPin(int index) override;
    RendererInputPin& inputPin() noexcept { return pin_; }

    HRESULT STDMETHODCALLTYPE Stop() override;
    HRESULT STDMETHODCALLTYPE Pause() override;
    HRESULT STDMETHODCALLTYPE Run(REFERENCE_TIME start) override;
    HRESULT STDMETHODCALLTYPE GetState(DWORD milliseconds, FILTER_STATE* state) override;
    HRESULT STDMETHODCALLTYPE SetSyncSource(IReferenceClock* clock) override;

    // Called by the input pin (streaming thread, after the pin's own checks).
    HRESULT receive(IMediaSample* sample);
    HRESULT endOfStream();
    HRESULT beginFlush();
    HRESULT endFlush();

    // Whether end of stream has arrived (since the last stop or flush).
    bool endOfStreamReceived();

private:
    void cancelAdvise() noexcept;                // render lock held
    bool takeCompletion() noexcept;              // render lock held: EC_COMPLETE is due now
    void sendCompletion() noexcept;

    RendererInputPin pin_;
    ComPtr<IUnknown> position_;  // the aggregated IMediaSeeking / IMediaPosition object

    CriticalSection renderLock_;
    FILTER_STATE renderState_ = State_Stopped;
    REFERENCE_TIME streamStart_ = 0;
    ComPtr<IReferenceClock> renderClock_;
    ComPtr<IMediaSample> held_;
    bool flushing_ = false;
    bool endOfStream_ = false;
    bool completionSent_ = false;
    DWORD_PTR advise_ = 0;
    Event wake_{true};        // manual: the state, flushing or the held sample changed
    Event clockEvent_{false};  // automatic: the clock reached the held sample's time
    Event cued_{true, true};   // manual: pause has what it waits for
};

}  // namespace ostrel::win
