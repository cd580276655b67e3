// The push source: a filter whose output pins each run a streaming thread that fills samples from the
// pin's allocator and delivers them downstream.
//
// How to derive: a PushSource that makes its pins in its constructor (addPin), and a PushPin with
//   FillBuffer(sample)      fill one delivery buffer: S_OK deliver it, S_FALSE end of stream, failure
//                           ends the stream with EC_ERRORABORT (the default loop)
//   GetMediaType / CheckMediaType / DecideBufferSize   as for any output pin (pins.h)
//   OnThreadCreate / OnThreadDestroy   on the streaming thread when it starts (under Init, before the
//                           first delivery; a failure fails the filter's Pause) and before it ends
//   DoBufferProcessingLoop  replace the whole loop (e.g. to wait for frames of a capture graph)
//
// Thread protocol: Stopped → Paused makes the thread (Init, then Pause); Paused → Running posts Run;
// Running → Paused posts Pause; → Stopped decommits the allocator (which releases a thread waiting in
// GetDeliveryBuffer), then sends Stop and Exit and waits for the thread to end. Init, Stop and Exit wait
// for the thread's Reply; Run and Pause are posted (the thread may be held downstream by a paused
// renderer, which a state change must not wait for). The command event is manual-reset and stays set
// until the thread replies, so a loop can wait on it together with events of its own (commandEvent()).
// Init runs while the filter's Pause waits for it under the state lock: OnThreadCreate must not take the
// state lock. Like every DirectShow graph, stop downstream filters before upstream ones; stop the filter
// before its last release.
#pragma once

#include <dshow.h>

#include <condition_variable>
#include <memory>
#include <vector>

#include "base/base_filter.h"
#include "base/handles.h"
#include "base/pins.h"
#include "base/sync.h"

namespace ostrel::win {

class PushSource;

class PushPin : public BaseOutputPin {
public:
    enum class Command { None, Init, Pause, Run, Stop, Exit };

    PushPin(PushSource& filter, const wchar_t* name) noexcept;
    ~PushPin() override;

    // Hooks (streaming thread).
    virtual HRESULT FillBuffer(IMediaSample* sample) = 0;
    virtual HRESULT OnThreadCreate();
    virtual HRESULT OnThreadDestroy();
    // Delivers until a Stop or Exit command arrives (returns S_FALSE, the command left for the thread
    // procedure), until downstream refuses or the stream ends (S_OK) or fails (the failure).
    virtual HRESULT DoBufferProcessingLoop();

    HRESULT Active() override;
    HRESULT Inactive() override;
    HRESULT Run(REFERENCE_TIME start) override;
    // Running → Paused (the filter calls it).
    HRESULT pauseThread();

    // The command channel, for loops of derived pins (streaming thread).
    // A command is waiting (it stays waiting until Reply): its value, else false.
    bool CheckRequest(Command* command);
    // Waits for a command.
    Command GetRequest();
    // Acknowledges the command last taken.
    void Reply(HRESULT result);
    // Set while a command waits for its Reply.
    HANDLE commandEvent() const noexcept { return commandEvent_.get(); }
    bool threadExists() const noexcept { return static_cast<bool>(thread_); }

    // Called by the filter before its last release when a thread still runs.
    void stopThread() noexcept;

private:
    static DWORD WINAPI threadStart(void* pin);
    DWORD threadProc();
    unsigned post(Command command);
    HRESULT callWorker(Command command);

    UniqueHandle thread_;
    CriticalSection callLock_;     // one command caller at a time
    std::mutex channelLock_;       // guards the fields below
    std::condition_variable replied_;
    Command command_ = Command::None;
    unsigned posted_ = 0;          // number of the newest command
    unsigned taken_ = 0;           // number of the command the thread took last
    unsigned answered_ = 0;        // number of the command the thread replied to last
    HRESULT result_ = S_OK;
    Event commandEvent_{true};
};

class PushSource : public BaseFilter {
public:
    PushSource(const wchar_t* name, IUnknown* outer, const CLSID& clsid) noexcept;
    ~PushSource() override;

    int GetPinCount() override;
    BasePin* GetPin(int index) override;
    // Takes a pin made on this filter; false when out of memory (the pin is then destroyed).
    bool addPin(std::unique_ptr<PushPin> pin) noexcept;

    HRESULT STDMETHODCALLTYPE Pause() override;

protected:
    std::vector<std::unique_ptr<PushPin>> pins_;
};

}  // namespace ostrel::win
