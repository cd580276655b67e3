/*
 * Runs one streaming thread per connected output pin and drives it through a numbered command
 * channel. Callers post Init, Pause, Run, Stop or Exit under channelLock_, and the thread takes
 * and answers them through CheckRequest, GetRequest and Reply. The counters posted_, taken_ and
 * answered_ let a caller in callWorker see that its own reply has come, and a newer command posted
 * before a reply keeps the manual-reset event set. Active creates the thread and waits for Init;
 * Inactive decommits the allocator, then stopThread sends Stop and Exit and joins the thread. The
 * thread alternates between threadProc, which answers control commands, and
 * DoBufferProcessingLoop, which fills and delivers samples.
 */
#include "base/push_source.h"

#include <chrono>

namespace ostrel::win {

// --- PushPin ------------------------------------------------------------------------------------------

PushPin::PushPin(PushSource& filter, const wchar_t* name) noexcept : BaseOutputPin(filter, name) {}

PushPin::~PushPin() { stopThread(); }

HRESULT PushPin::OnThreadCreate() { return S_OK; }
HRESULT PushPin::OnThreadDestroy() { return S_OK; }

unsigned PushPin::post(Command command) {
    std::lock_guard<std::mutex> lock(channelLock_);
    command_ = command;
    commandEvent_.set();
    // The returned number identifies this command; for example, posting after three commands gives
    // 4, and callWorker waits until answered_ reaches 4.
    return ++posted_;
}

HRESULT PushPin::callWorker(Command command) {
    const unsigned number = post(command);
    std::unique_lock<std::mutex> lock(channelLock_);
    // The loop ends once the thread has answered this command or a later one.
    while (answered_ < number) {
        // A thread that has ended answers nothing more.
        if (replied_.wait_for(lock, std::chrono::milliseconds(50)) == std::cv_status::timeout &&
            answered_ < number && WaitForSingleObject(thread_.get(), 0) != WAIT_TIMEOUT)
            return E_UNEXPECTED;
    }
    return result_;
}

bool PushPin::CheckRequest(Command* command) {
    std::lock_guard<std::mutex> lock(channelLock_);
    if (posted_ == answered_) return false;
    // Taking the newest number means commands posted in a row collapse into the last one, since
    // command_ holds only the newest.
    taken_ = posted_;
    if (command) *command = command_;
    return true;
}

PushPin::Command PushPin::GetRequest() {
    for (;;) {
        // CheckRequest guards against a wake that finds every command already answered; the loop
        // then waits again.
        WaitForSingleObject(commandEvent_.get(), INFINITE);
        Command command;
        if (CheckRequest(&command)) return command;
    }
}

void PushPin::Reply(HRESULT result) {
    std::lock_guard<std::mutex> lock(channelLock_);
    answered_ = taken_;
    result_ = result;
    // A newer command posted meanwhile keeps the event set.
    if (answered_ == posted_) commandEvent_.reset();
    replied_.notify_all();
}

DWORD WINAPI PushPin::threadStart(void* pin) { return static_cast<PushPin*>(pin)->threadProc(); }

DWORD PushPin::threadProc() {
    Command command = GetRequest();
    // The first command must be Init; anything else is answered with failure and the thread ends.
    if (command != Command::Init) {
        Reply(E_UNEXPECTED);
        return 1;
    }
    HRESULT result = OnThreadCreate();
    if (FAILED(result)) {
        OnThreadDestroy();
        Reply(result);
        return 1;
    }
    Reply(S_OK);
    for (;;) {
        // Exit leaves the loop without a reply here; its reply follows OnThreadDestroy below.
        command = GetRequest();
        if (command == Command::Exit) break;
        switch (command) {
        case Command::Pause:
        case Command::Run:
            Reply(S_OK);
            DoBufferProcessingLoop();
            break;
        case Command::Stop:
            Reply(S_OK);
            break;
        default:
            Reply(E_NOTIMPL);
            break;
        }
    }
    OnThreadDestroy();
    Reply(S_OK);
    return 0;
}

HRESULT PushPin::DoBufferProcessingLoop() {
    for (;;) {
        Command command;
        while (!CheckRequest(&command)) {
            ComPtr<IMediaSample> sample;
            if (FAILED(GetDeliveryBuffer(sample.put(), nullptr, nullptr, 0))) {
                // Decommitted by a stop on its way: its command comes next.
                Sleep(1);
                continue;
            }
            HRESULT result = FillBuffer(sample.get());
            if (result == S_OK) {
                result = Deliver(sample.get());
                // Downstream wants no more (stopping, flushing, failed): wait for the next command.
                if (result != S_OK) return S_OK;
            } else if (result == S_FALSE) {
                sample.reset();
                DeliverEndOfStream();
                return S_OK;
            } else {
                sample.reset();
                DeliverEndOfStream();
                filter().notifyEvent(EC_ERRORABORT, result, 0);
                return result;
            }
        }
        // While streaming, Run and Pause are answered and the loop goes on. Stop and Exit stay
        // unanswered, so threadProc's next GetRequest returns the same command and replies to it
        // there.
        if (command == Command::Run || command == Command::Pause)
            Reply(S_OK);
        else if (command == Command::Stop || command == Command::Exit)
            return S_FALSE;
        else
            Reply(E_UNEXPECTED);
    }
}

HRESULT PushPin::Active() {
    // An unconnected pin gets no thread; Inactive skips it the same way.
    if (!isConnected()) return S_OK;
    HRESULT result = BaseOutputPin::Active();
    if (FAILED(result)) return result;
    // A pin that already has a thread keeps it.
    if (thread_) return S_OK;
    {
        std::lock_guard<std::mutex> lock(channelLock_);
        // Counters restart with each thread, so Init is command number 1.
        posted_ = taken_ = answered_ = 0;
        command_ = Command::None;
        commandEvent_.reset();
    }
    DWORD id = 0;
    thread_.reset(CreateThread(nullptr, 0, threadStart, this, 0, &id));
    if (!thread_) {
        BaseOutputPin::Inactive();
        return HRESULT_FROM_WIN32(GetLastError());
    }
    // callLock_ stops another caller from posting between this command and its reply.
    Lock calls(callLock_);
    result = callWorker(Command::Init);
    if (FAILED(result)) {
        // The thread ends by itself after a failed Init.
        WaitForSingleObject(thread_.get(), INFINITE);
        thread_.reset();
        BaseOutputPin::Inactive();
        return result;
    }
    // Not waited for: the thread replies and enters the delivery loop on its own.
    post(Command::Pause);
    return S_OK;
}

HRESULT PushPin::Inactive() {
    if (!isConnected()) return S_OK;
    // First the allocator, so a thread waiting for a buffer sees the Stop.
    const HRESULT result = BaseOutputPin::Inactive();
    stopThread();
    return result;
}

void PushPin::stopThread() noexcept {
    // Nothing to stop when Active never created a thread or stopThread already ran.
    if (!thread_) return;
    Lock calls(callLock_);
    callWorker(Command::Stop);
    callWorker(Command::Exit);
    WaitForSingleObject(thread_.get(), INFINITE);
    thread_.reset();
}

HRESULT PushPin::Run(REFERENCE_TIME) {
    if (thread_) {
        Lock calls(callLock_);
        post(Command::Run);
    }
    return S_OK;
}

HRESULT PushPin::pauseThread() {
    if (thread_) {
        Lock calls(callLock_);
        post(Command::Pause);
    }
    return S_OK;
}

// --- PushSource ---------------------------------------------------------------------------------------

PushSource::PushSource(const wchar_t* name, IUnknown* outer, const CLSID& clsid) noexcept
    : BaseFilter(name, outer, clsid) {}

PushSource::~PushSource() {
    // A filter released without a stop: end the threads while the pins are whole.
    for (auto& pin : pins_) {
        if (pin->allocator()) pin->allocator()->Decommit();
        pin->stopThread();
    }
}

int PushSource::GetPinCount() { return static_cast<int>(pins_.size()); }

BasePin* PushSource::GetPin(int index) {
    // Negative or too large indices give null.
    return index >= 0 && index < GetPinCount() ? pins_[static_cast<size_t>(index)].get() : nullptr;
}

bool PushSource::addPin(std::unique_ptr<PushPin> pin) noexcept {
    try {
        Lock lock(stateLock_);
        pins_.push_back(std::move(pin));
        incrementPinVersion();
        return true;
    } catch (...) {
        return false;
    }
}

HRESULT STDMETHODCALLTYPE PushSource::Pause() {
    Lock lock(stateLock_);
    // Only Running → Paused posts a command here, and only to connected pins, the ones that can
    // have threads.
    if (state_ == State_Running) {
        for (auto& pin : pins_)
            if (pin->isConnected()) pin->pauseThread();
    }
    return BaseFilter::Pause();
}

}  // namespace ostrel::win
