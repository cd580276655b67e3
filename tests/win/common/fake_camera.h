// A capture filter that behaves as the family's camera does towards the capture code: a capture pin
// with its stream configuration and pin category, real payloads at the frame rate, the driver's camera
// control and video processing interfaces carrying the register tunnel, an optional IVideoProcAmp for
// the gain, and an unplug that reports the device lost. Every control call is logged with its time.
#pragma once

#include <dshow.h>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/base_filter.h"
#include "base/pins.h"

namespace ostrel::test {

// {5F0E64A1-2C47-4B8E-9D3A-61C0B7E2A911}
inline const CLSID CLSID_FakeCamera = {0x5f0e64a1, 0x2c47, 0x4b8e, {0x9d, 0x3a, 0x61, 0xc0, 0xb7, 0xe2, 0xa9, 0x11}};

struct FakeFormat {
    DWORD code;
    LONG width;
    LONG height;
    bool videoInfo2 = false;
    std::vector<std::string> payloads;  // sent in turn; empty for a format only listed
};

// The clip of the build's payload folder <build>/clips/<name>, one payload per file.
std::vector<std::string> readClip(const std::string& name);

struct ControlCall {
    double ms;         // since the camera was made
    std::string what;  // "set cam 2=16/2", "get cam 3", "range amp 0", "put_Gain 7/2", ...
};

class FakeCamera : public win::BaseFilter {
public:
    struct Options {
        std::vector<FakeFormat> formats;
        bool videoProcAmpInterface = true;  // the optional IVideoProcAmp
        bool procAmpInterface = true;       // IAMVideoProcAmp
        long bufferCount = 8;
    };
    explicit FakeCamera(Options options);
    ~FakeCamera() override;

    HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID iid, void** out) override;
    int GetPinCount() override { return 1; }
    win::BasePin* GetPin(int index) override;
    // A live source cannot cue: paused, it sends nothing, so the graph must not wait for samples.
    HRESULT STDMETHODCALLTYPE GetState(DWORD milliseconds, FILTER_STATE* state) override {
        const HRESULT hr = BaseFilter::GetState(milliseconds, state);
        return SUCCEEDED(hr) && *state == State_Paused ? VFW_S_CANT_CUE : hr;
    }

    // The payloads sent so far.
    long delivered() const { return delivered_; }
    // Stops sending and tells the graph the camera is gone, as a camera that is pulled out.
    void unplug();
    // Tells the graph the stream failed, as a driver does after a transfer error.
    void abortStream();

    std::vector<ControlCall> calls() const;
    void clearCalls();
    std::map<long, long> registers;  // the register file behind the tunnel (guarded by the control lock)

    // Control plumbing, for the interface objects.
    HRESULT control(const char* iface, const char* op, long prop, long value, long flags, long* out);

    class Pin;
    class Controls;

private:
    Options options_;
    std::unique_ptr<Pin> pin_;
    std::unique_ptr<Controls> controls_;
    std::atomic<long> delivered_{0};
    mutable std::mutex controlLock_;  // guards registers, the selection and the log
    long selected_ = -1;
    std::vector<ControlCall> calls_;
    LARGE_INTEGER start_{}, frequency_{};
    friend class Pin;
};

// Makes a fake camera: the creation function behind its class factory, so a moniker can bind it.
win::ComPtr<IBaseFilter> makeFakeCamera(FakeCamera::Options options, FakeCamera** camera = nullptr);

// Registers a class factory for CLSID_FakeCamera in this process that makes cameras with `options`.
class FakeCameraClass {
public:
    explicit FakeCameraClass(FakeCamera::Options options);
    ~FakeCameraClass();
    // The cameras the class made, newest last.
    FakeCamera* last() const;

private:
    struct Factory;
    win::ComPtr<IClassFactory> factory_;
    DWORD cookie_ = 0;
};

}  // namespace ostrel::test
