// The push source and the renderer base together: connected directly and in a Wine filter graph,
// through the state changes, with scheduling, flushing, end of stream and stopping.
#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include "base/com_ptr.h"
#include "stream_filters.h"

namespace ostrel::test {
namespace {

using win::ComPtr;

// Each test runs in its own multithreaded COM apartment. The base layer's live-object count is
// compared before and after the test.
class Streaming : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
        // The count is taken after COM starts, so only objects the test makes afterwards are
        // measured.
        objects_ = win::module::objectCount();
    }
    // Every filter, pin, enumerator and helper object the test made is gone again: no reference leaked
    // in the base layer, the graph or the test.
    void TearDown() override {
        EXPECT_EQ(win::module::objectCount(), objects_) << "objects left alive";
        CoUninitialize();
    }

private:
    long objects_ = 0;
};

// A state change that must come back: a hang fails the test instead of stalling the whole program.
HRESULT promptly(const char* what, std::function<HRESULT()> change) {
    // The change runs on its own thread. The destructor of a future from std::async blocks until
    // that thread ends, so a hung call would stall the test. Instead the process is killed with
    // exit code 3 after stdout is flushed, so the failure message is not lost.
    auto done = std::async(std::launch::async, std::move(change));
    if (done.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
        ADD_FAILURE() << what << " did not return";
        std::fflush(stdout);
        TerminateProcess(GetCurrentProcess(), 3);
    }
    // get returns the call's HRESULT, or rethrows what the call threw.
    return done.get();
}

// Connects the two filters without a graph, sharing one system clock. The ComPtrs hold the
// references that asFilter creates. The raw pointers reach the test settings and counters.
struct Direct {
    TestPushSource* source = new TestPushSource;
    TestRenderer* renderer = new TestRenderer;
    ComPtr<IBaseFilter> sourceFilter = asFilter(source);
    ComPtr<IBaseFilter> rendererFilter = asFilter(renderer);
    ComPtr<IReferenceClock> clock;

    // Connected pins hold each other's filters: without a graph to do it, the test disconnects them.
    ~Direct() {
        // Both filters are stopped, renderer first, so their streaming has ended before the pins
        // are torn apart.
        rendererFilter->Stop();
        sourceFilter->Stop();
        source->pin->Disconnect();
        renderer->inputPin().Disconnect();
    }
    HRESULT connect() {
        // Failure to create the clock returns before any pin is touched.
        HRESULT result = CoCreateInstance(CLSID_SystemClock, nullptr, CLSCTX_INPROC_SERVER, IID_IReferenceClock,
                                          reinterpret_cast<void**>(clock.put()));
        if (FAILED(result)) return result;
        // Both filters use the same clock, so the renderer's stream times line up with the run
        // start that now() computes.
        sourceFilter->SetSyncSource(clock.get());
        rendererFilter->SetSyncSource(clock.get());
        // A null type lets the pins negotiate, which leaves the source's single RGB24 offer.
        return source->pin->Connect(&renderer->inputPin(), nullptr);
    }
    // Downstream first, as a graph does.
    HRESULT pause() {
        HRESULT result = rendererFilter->Pause();
        return FAILED(result) ? result : sourceFilter->Pause();
    }
    HRESULT run(REFERENCE_TIME start) {
        // Both filters get the same start time, so their stream time has one origin.
        HRESULT result = rendererFilter->Run(start);
        return FAILED(result) ? result : sourceFilter->Run(start);
    }
    HRESULT stop() {
        // Stopping has to wake a streaming thread that may be blocked delivering or waiting for a
        // buffer. promptly turns a hang there into a failure.
        return promptly("stop", [this] {
            HRESULT result = rendererFilter->Stop();
            return FAILED(result) ? result : sourceFilter->Stop();
        });
    }
    REFERENCE_TIME now() {
        REFERENCE_TIME time = 0;
        // Needs connect() first; the clock is empty before that.
        clock->GetTime(&time);
        return time;
    }
};

TEST_F(Streaming, PauseHoldsTheFirstSampleAndRunRendersOnTheClock) {
    Direct d;
    ASSERT_EQ(d.connect(), S_OK);
    EXPECT_EQ(d.source->pin->mediaType()->subtype, MEDIASUBTYPE_RGB24);

    ASSERT_EQ(d.pause(), S_OK);
    // Pausing starts exactly one streaming thread.
    EXPECT_EQ(d.source->threadCreates, 1);
    EXPECT_NE(d.source->createThread.load(), GetCurrentThreadId()) << "OnThreadCreate runs on the streaming thread";
    FILTER_STATE state;
    // With a 10 s timeout, GetState returns S_OK only once the renderer holds its first sample.
    EXPECT_EQ(d.rendererFilter->GetState(10000, &state), S_OK) << "pause completes with the first sample";
    EXPECT_EQ(state, State_Paused);
    Sleep(50);
    EXPECT_EQ(d.renderer->renderedCount(), 0u) << "a paused renderer holds its sample";
    EXPECT_EQ(d.source->filled, 1) << "and so holds the streaming thread";

    // Stream time 0 lies 50 ms ahead: no sample may be rendered before its time.
    const REFERENCE_TIME start = d.now() + 500000;
    ASSERT_EQ(d.run(start), S_OK);
    // Waits up to the default 60 s for ten samples.
    ASSERT_TRUE(d.renderer->waitForRendered(10));
    const auto seen = d.renderer->rendered();
    for (size_t i = 0; i < seen.size(); ++i) {
        EXPECT_EQ(seen[i].number, static_cast<int>(i));
        // Sample 3, for example, must carry start 300000.
        EXPECT_EQ(seen[i].start, static_cast<REFERENCE_TIME>(i) * kFrameTime);
        // The clock's advise fires at the time, not before (1 ms allowed for rounding).
        EXPECT_GE(seen[i].renderedAt, seen[i].start - 10000) << "sample " << i;
        EXPECT_NE(seen[i].thread, GetCurrentThreadId());
    }

    // Paused again: delivery stops at one held sample, and Run goes on with the next numbers.
    ASSERT_EQ(d.pause(), S_OK);
    EXPECT_EQ(d.rendererFilter->GetState(10000, &state), S_OK);
    const size_t pausedAt = d.renderer->renderedCount();
    Sleep(100);
    // Delivery may still finish at most one sample after the pause settled.
    EXPECT_LE(d.renderer->renderedCount(), pausedAt + 1);
    // The first start time is reused, so the continued samples keep the same stream-time origin.
    ASSERT_EQ(d.run(start), S_OK);
    ASSERT_TRUE(d.renderer->waitForRendered(pausedAt + 5));

    ASSERT_EQ(d.stop(), S_OK);
    EXPECT_EQ(d.source->threadDestroys, 1);
    // OnThreadDestroy runs on the same thread that ran OnThreadCreate.
    EXPECT_EQ(d.source->destroyThread.load(), d.source->createThread.load());
    EXPECT_FALSE(d.source->pin->threadExists());
    const auto all = d.renderer->rendered();
    // Numbering stays consecutive across the pause and the second run.
    for (size_t i = 1; i < all.size(); ++i) EXPECT_EQ(all[i].number, all[i - 1].number + 1) << "none lost or doubled";

    // And again from the start: a new thread, samples flow.
    ASSERT_EQ(d.run(d.now()), S_OK);
    ASSERT_TRUE(d.renderer->waitForRendered(all.size() + 3));
    ASSERT_EQ(d.stop(), S_OK);
    // Two starts give two create and two destroy calls.
    EXPECT_EQ(d.source->threadCreates, 2);
    EXPECT_EQ(d.source->threadDestroys, 2);
}

TEST_F(Streaming, StopReleasesAThreadWaitingForABuffer) {
    Direct d;
    d.renderer->keepSamples = true;  // nothing goes back to the allocator
    d.source->bufferCount = 2;
    ASSERT_EQ(d.connect(), S_OK);
    ASSERT_EQ(d.run(d.now()), S_OK);
    // The renderer keeps both buffers, so after two samples the allocator has none left.
    ASSERT_TRUE(d.renderer->waitForRendered(2));
    Sleep(100);
    EXPECT_EQ(d.source->filled, 2) << "the thread waits in GetDeliveryBuffer";
    // Stop has to release the thread blocked in GetDeliveryBuffer. A hang kills the process
    // through promptly.
    ASSERT_EQ(d.stop(), S_OK);
    EXPECT_EQ(d.source->threadDestroys, 1);
    // Dropping the kept samples before Direct is destroyed lets them be freed, so TearDown's
    // object count matches.
    d.renderer->kept.clear();
}

TEST_F(Streaming, FailedThreadStartFailsThePause) {
    Direct d;
    d.source->threadCreateResult = E_ACCESSDENIED;
    ASSERT_EQ(d.connect(), S_OK);
    // The renderer is paused alone first, so the source's Pause result can be checked by itself.
    ASSERT_EQ(d.rendererFilter->Pause(), S_OK);
    // The source's Pause returns the HRESULT from OnThreadCreate unchanged.
    EXPECT_EQ(d.sourceFilter->Pause(), E_ACCESSDENIED);
    EXPECT_FALSE(d.source->pin->threadExists()) << "the thread has ended and its handle is closed";
    // OnThreadDestroy is still called after a failed start.
    EXPECT_EQ(d.source->threadDestroys, 1);
    // Stop from this half-started state succeeds.
    ASSERT_EQ(d.stop(), S_OK);
    // A later start works.
    d.source->threadCreateResult = S_OK;
    ASSERT_EQ(d.run(d.now()), S_OK);
    ASSERT_TRUE(d.renderer->waitForRendered(2));
    ASSERT_EQ(d.stop(), S_OK);
}

TEST_F(Streaming, FlushDropsTheHeldSampleAndEndOfStream) {
    Direct d;
    ASSERT_EQ(d.connect(), S_OK);
    ASSERT_EQ(d.pause(), S_OK);
    FILTER_STATE state;
    ASSERT_EQ(d.rendererFilter->GetState(10000, &state), S_OK);

    IPin* input = &d.renderer->inputPin();
    ASSERT_EQ(input->BeginFlush(), S_OK);
    // The held sample is dropped (its Receive returns) and the pause waits for a new one.
    EXPECT_EQ(d.rendererFilter->GetState(0, &state), VFW_S_STATE_INTERMEDIATE);
    ComPtr<IMemInputPin> memInput = ComPtr<IPin>::retain(input).as<IMemInputPin>(IID_IMemInputPin);
    ComPtr<IMediaSample> sample;
    // A buffer is taken from the source pin's allocator by hand to test Receive directly.
    ASSERT_EQ(d.source->pin->GetDeliveryBuffer(sample.put(), nullptr, nullptr, 0), S_OK);
    EXPECT_EQ(memInput->Receive(sample.get()), S_FALSE) << "samples are refused while flushing";
    ASSERT_EQ(input->EndFlush(), S_OK);

    // End of stream completes a pause as a sample does; a flush clears it again.
    ASSERT_EQ(input->EndOfStream(), S_OK);
    EXPECT_TRUE(d.renderer->endOfStreamReceived());
    EXPECT_EQ(d.rendererFilter->GetState(0, &state), S_OK);
    // After end of stream, a sample is rejected with VFW_E_SAMPLE_REJECTED_EOS, not accepted and
    // held.
    EXPECT_EQ(memInput->Receive(sample.get()), VFW_E_SAMPLE_REJECTED_EOS);
    ASSERT_EQ(input->BeginFlush(), S_OK);
    ASSERT_EQ(input->EndFlush(), S_OK);
    EXPECT_FALSE(d.renderer->endOfStreamReceived());
    // The hand-taken buffer is given back, so the source has both buffers for the run below.
    sample.reset();
    // Neither the flushed sample nor the refused sample was rendered.
    EXPECT_EQ(d.renderer->renderedCount(), 0u);

    // The source was told no by the flush and waits for its next command: Run brings samples again.
    ASSERT_EQ(d.run(d.now()), S_OK);
    ASSERT_TRUE(d.renderer->waitForRendered(3));
    ASSERT_EQ(d.stop(), S_OK);
    // `sample` was reset above, so Receive gets a null pointer and answers E_POINTER.
    EXPECT_EQ(memInput->Receive(sample.get()), E_POINTER);
}

// --- In a Wine filter graph ---------------------------------------------------------------------------

struct Graph {
    ComPtr<IGraphBuilder> graph;
    ComPtr<ICaptureGraphBuilder2> builder;
    ComPtr<IMediaControl> control;
    ComPtr<IMediaEvent> events;
    TestPushSource* source = new TestPushSource;
    TestRenderer* renderer = new TestRenderer;
    ComPtr<IBaseFilter> sourceFilter = asFilter(source);
    ComPtr<IBaseFilter> rendererFilter = asFilter(renderer);

    // Builds a filter graph and a capture graph builder over it. Both test filters are added under
    // the names checked later. RenderStream with a category picks the source's output by pin
    // category, which TestPushSource's pin answers through IKsPropertySet. With a null category,
    // no media type is given either.
    HRESULT build(const GUID* category) {
        HRESULT result = CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                          reinterpret_cast<void**>(graph.put()));
        if (FAILED(result)) return result;
        result = CoCreateInstance(CLSID_CaptureGraphBuilder2, nullptr, CLSCTX_INPROC_SERVER,
                                  IID_ICaptureGraphBuilder2, reinterpret_cast<void**>(builder.put()));
        if (FAILED(result)) return result;
        builder->SetFiltergraph(graph.get());
        graph->AddFilter(sourceFilter.get(), L"Source");
        graph->AddFilter(rendererFilter.get(), L"Renderer");
        control = graph.as<IMediaControl>(IID_IMediaControl);
        events = graph.as<IMediaEvent>(IID_IMediaEvent);
        return builder->RenderStream(category, category ? &MEDIATYPE_Video : nullptr, sourceFilter.get(), nullptr,
                                     rendererFilter.get());
    }
    HRESULT stop() {
        // The graph's Stop runs under promptly, so a stop that never returns fails the test.
        return promptly("graph stop", [this] { return control->Stop(); });
    }
};

TEST_F(Streaming, CaptureGraphConnectsAndRunsThroughItsStates) {
    Graph g;
    ASSERT_EQ(g.build(&PIN_CATEGORY_CAPTURE), S_OK);
    ASSERT_TRUE(g.source->pin->isConnected());
    ASSERT_TRUE(g.renderer->inputPin().isConnected());
    // The negotiated type is exactly the source's only offer.
    EXPECT_TRUE(g.renderer->inputPin().mediaType() == videoType(MEDIASUBTYPE_RGB24, 32, 16, kFrameTime));
    FILTER_INFO info{};
    ASSERT_EQ(g.rendererFilter->QueryFilterInfo(&info), S_OK);
    EXPECT_STREQ(info.achName, L"Renderer");
    EXPECT_EQ(info.pGraph, static_cast<IFilterGraph*>(g.graph.get()));
    // QueryFilterInfo adds a reference to the graph, which is released here.
    if (info.pGraph) info.pGraph->Release();
    ComPtr<IReferenceClock> clock;
    // Joining the graph gave the renderer a reference clock.
    EXPECT_EQ(g.rendererFilter->GetSyncSource(clock.put()), S_OK);

    const HRESULT run = g.control->Run();
    // Run may return S_FALSE while the transition is still completing.
    ASSERT_TRUE(run == S_OK || run == S_FALSE) << std::hex << run;
    OAFilterState state = 0;
    EXPECT_EQ(g.control->GetState(10000, &state), S_OK);
    EXPECT_EQ(state, State_Running);
    ASSERT_TRUE(g.renderer->waitForRendered(5));
    ASSERT_TRUE(SUCCEEDED(g.control->Pause()));
    const size_t pausedAt = g.renderer->renderedCount();
    ASSERT_TRUE(SUCCEEDED(g.control->Run()));
    ASSERT_TRUE(g.renderer->waitForRendered(pausedAt + 5));
    ASSERT_EQ(g.stop(), S_OK);
    // Every streaming thread that was started was also ended.
    EXPECT_EQ(g.source->threadDestroys, g.source->threadCreates);

    const auto seen = g.renderer->rendered();
    for (size_t i = 0; i < seen.size(); ++i) {
        // Numbering starts at 0 and has no gaps across the pause, so no sample was lost or
        // repeated in the graph.
        EXPECT_EQ(seen[i].number, static_cast<int>(i)) << "samples pass the graph unchanged and in order";
        EXPECT_EQ(seen[i].start, static_cast<REFERENCE_TIME>(i) * kFrameTime) << "with their times";
    }
}

TEST_F(Streaming, LiveSourceRunsAlthoughThePauseNeverCompletes) {
    Graph g;
    g.source->live = true;
    ASSERT_EQ(g.build(&PIN_CATEGORY_CAPTURE), S_OK);
    // A live source never delivers while paused, so the renderer's pause cannot complete.
    ASSERT_TRUE(SUCCEEDED(g.control->Pause()));
    OAFilterState state = 0;
    // The graph reports the source's answer instead of waiting for the renderer's first sample.
    EXPECT_EQ(g.control->GetState(100, &state), VFW_S_CANT_CUE);
    EXPECT_EQ(state, State_Paused);
    // The live loop only waits while paused, so nothing has arrived.
    EXPECT_EQ(g.renderer->renderedCount(), 0u);
    ASSERT_TRUE(SUCCEEDED(g.control->Run()));
    ASSERT_TRUE(g.renderer->waitForRendered(5));
    EXPECT_EQ(g.control->GetState(1000, &state), S_OK);
    EXPECT_EQ(state, State_Running);
    ASSERT_EQ(g.stop(), S_OK);
}

TEST_F(Streaming, EndOfStreamCompletesTheGraph) {
    // Runs once through the capture path and once through a direct connection, each with a fresh
    // graph.
    for (const GUID* category : {&PIN_CATEGORY_CAPTURE, static_cast<const GUID*>(nullptr)}) {
        Graph g;
        // Four frames, then FillBuffer's S_FALSE ends the stream, and the renderer's end of stream
        // completes the graph.
        g.source->frameLimit = 4;
        ASSERT_EQ(g.build(category), S_OK);
        ASSERT_TRUE(SUCCEEDED(g.control->Run()));
        long code = 0;
        EXPECT_EQ(g.events->WaitForCompletion(10000, &code), S_OK) << (category ? "capture" : "direct");
        EXPECT_EQ(code, EC_COMPLETE);
        EXPECT_EQ(g.renderer->renderedCount(), 4u);
        ASSERT_EQ(g.stop(), S_OK);
    }
}

TEST_F(Streaming, RendererAnswersThePositionInterfaces) {
    // The renderer stands alone, with no graph and no connected pin.
    auto* renderer = new TestRenderer;
    ComPtr<IBaseFilter> filter = asFilter(renderer);
    // The renderer base exposes both seeking interfaces on the filter object itself.
    ComPtr<IMediaSeeking> seeking = filter.as<IMediaSeeking>(IID_IMediaSeeking);
    ComPtr<IMediaPosition> position = filter.as<IMediaPosition>(IID_IMediaPosition);
    ASSERT_TRUE(seeking);
    ASSERT_TRUE(position);
    // Both belong to the filter: their IUnknown is the filter's.
    EXPECT_EQ(seeking.as<IUnknown>(IID_IUnknown).get(), filter.as<IUnknown>(IID_IUnknown).get());
    EXPECT_EQ(seeking.as<IBaseFilter>(IID_IBaseFilter).get(), filter.get());
    GUID format{};
    EXPECT_EQ(seeking->GetTimeFormat(&format), S_OK);
    EXPECT_EQ(format, TIME_FORMAT_MEDIA_TIME);
    LONGLONG duration = 0;
    EXPECT_EQ(seeking->GetDuration(&duration), E_NOTIMPL) << "nothing upstream";
}

}  // namespace
}  // namespace ostrel::test
