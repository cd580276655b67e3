// A tiny push source and renderer built on the base layer, to stream between them.
#pragma once

#include <atomic>
#include <mutex>
#include <vector>

#include "base/push_source.h"
#include "base/renderer.h"
#include "test_filters.h"

namespace ostrel::test {

inline const CLSID CLSID_TestPushSource = {0x0c9a7e12, 0x5b3f, 0x4c62, {0x8d, 0x14, 0x7a, 0x2b, 0x9e, 0x3c, 0x4d, 0x50}};
inline const CLSID CLSID_TestRenderer = {0x0c9a7e13, 0x5b3f, 0x4c62, {0x8d, 0x14, 0x7a, 0x2b, 0x9e, 0x3c, 0x4d, 0x50}};

constexpr REFERENCE_TIME kFrameTime = 100000;  // 10 ms

// Numbers its frames in the first payload byte and stamps them n × 10 ms. Its pin answers the capture
// pin category, as a camera's does.
class TestPushSource : public win::PushSource {
public:
    class Pin : public win::PushPin, public IKsPropertySet {
    public:
        explicit Pin(TestPushSource& source) noexcept : PushPin(source, L"Capture"), source_(source) {}
        OSTREL_PIN_IUNKNOWN
        HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID iid, void** out) override;

        HRESULT CheckMediaType(const AM_MEDIA_TYPE& type) override;
        HRESULT GetMediaType(int position, win::MediaType& type) override;
        HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override;
        HRESULT FillBuffer(IMediaSample* sample) override;
        HRESULT OnThreadCreate() override;
        HRESULT OnThreadDestroy() override;
        HRESULT DoBufferProcessingLoop() override;

        HRESULT STDMETHODCALLTYPE Set(REFGUID, DWORD, void*, DWORD, void*, DWORD) override { return E_NOTIMPL; }
        HRESULT STDMETHODCALLTYPE Get(REFGUID set, DWORD id, void*, DWORD, void* data, DWORD size,
                                      DWORD* returned) override;
        HRESULT STDMETHODCALLTYPE QuerySupported(REFGUID set, DWORD id, DWORD* support) override;

    private:
        TestPushSource& source_;
    };

    TestPushSource();
    // A live source (a camera) delivers nothing while paused and says so.
    HRESULT STDMETHODCALLTYPE GetState(DWORD milliseconds, FILTER_STATE* state) override;

    // Settings (set before streaming).
    long bufferCount = 2;
    int frameLimit = -1;  // frames before end of stream; -1: endless
    HRESULT threadCreateResult = S_OK;
    bool live = false;
    // Observations.
    std::atomic<int> filled{0};
    std::atomic<int> threadCreates{0}, threadDestroys{0};
    std::atomic<DWORD> createThread{0}, destroyThread{0};
    Pin* pin;
};

struct RenderedSample {
    int number;
    REFERENCE_TIME start;       // the sample's start time
    REFERENCE_TIME renderedAt;  // stream time when rendered (clock − stream start); -1 without a clock
    DWORD thread;
};

class TestRenderer : public win::BaseRenderer {
public:
    TestRenderer() : BaseRenderer(L"TestRenderer", nullptr, CLSID_TestRenderer) {}
    HRESULT CheckMediaType(const AM_MEDIA_TYPE& type) override;
    HRESULT DoRenderSample(IMediaSample* sample) override;

    std::vector<RenderedSample> rendered();
    size_t renderedCount();
    // Waits until `count` samples were rendered in all; false on timeout.
    bool waitForRendered(size_t count, DWORD milliseconds = 60000);

    bool keepSamples = false;  // hold every rendered sample, so the upstream allocator runs dry
    std::vector<win::ComPtr<IMediaSample>> kept;

private:
    std::mutex lock_;
    std::vector<RenderedSample> rendered_;
    win::Event renderedEvent_;
};

}  // namespace ostrel::test
