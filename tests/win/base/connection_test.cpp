// Pin and media type enumerators, and connecting two pins: media type order, refusals, allocators.
#include <gtest/gtest.h>

#include "base/com_ptr.h"
#include "test_filters.h"

namespace ostrel::test {
namespace {

using win::ComPtr;
using win::MediaType;
using win::UniqueMediaTypePtr;

class ComTest : public ::testing::Test {
protected:
    void SetUp() override {
        // SUCCEEDED also accepts S_FALSE, which COM returns when the thread was already
        // initialised; ASSERT in SetUp stops the test before its body runs.
        ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
        objects_ = win::module::objectCount();
    }
    void TearDown() override {
        // Any reference an enumerator, pin, sample or media type leaks keeps an object alive and
        // fails the test here.
        EXPECT_EQ(win::module::objectCount(), objects_) << "objects left alive";
        CoUninitialize();
    }

private:
    long objects_ = 0;
};

// A filter with a changeable number of pins, for the pin enumerator.
class ManyPins : public win::BaseFilter {
public:
    // These pins are only enumerated, never connected: refusing every type and every buffer size
    // keeps them out of any connection.
    class Pin : public win::BaseOutputPin {
    public:
        using BaseOutputPin::BaseOutputPin;
        HRESULT CheckMediaType(const AM_MEDIA_TYPE&) override { return E_FAIL; }
        HRESULT DecideBufferSize(IMemAllocator*, ALLOCATOR_PROPERTIES*) override { return E_FAIL; }
    };
    ManyPins() : BaseFilter(L"ManyPins", nullptr, GUID_NULL), a(*this, L"a"), b(*this, L"b"), c(*this, L"c") {}
    int GetPinCount() override { return count; }
    win::BasePin* GetPin(int index) override {
        win::BasePin* pins[] = {&a, &b, &c};
        // The bound is count, not the array size, so lowering count hides the trailing pins; count
        // must stay at 3 or below.
        return index >= 0 && index < count ? pins[index] : nullptr;
    }
    int count = 3;
    Pin a, b, c;
};

std::wstring pinName(IPin* pin) {
    PIN_INFO info{};
    // QueryPinInfo adds a reference to pFilter; it is released here, or the fixture would report a
    // leaked filter.
    pin->QueryPinInfo(&info);
    if (info.pFilter) info.pFilter->Release();
    return info.achName;
}

TEST_F(ComTest, PinEnumeratorWalksSkipsClonesAndNoticesChanges) {
    // The raw pointer is kept to change count and the pin version later; keep holds the reference.
    auto* filter = new ManyPins;
    ComPtr<IBaseFilter> keep = asFilter(filter);
    ComPtr<IEnumPins> pins;
    ASSERT_EQ(keep->EnumPins(pins.put()), S_OK);

    IPin* got[4] = {};
    ULONG fetched = 0;
    // S_OK means every pin asked for was returned, each with a reference that the caller releases.
    ASSERT_EQ(pins->Next(2, got, &fetched), S_OK);
    ASSERT_EQ(fetched, 2u);
    EXPECT_EQ(pinName(got[0]), L"a");
    EXPECT_EQ(pinName(got[1]), L"b");
    got[0]->Release();
    got[1]->Release();
    // When more than one item is asked for, the fetched count must not be null.
    EXPECT_EQ(pins->Next(2, got, nullptr), E_POINTER) << "more than one needs a count";

    ComPtr<IEnumPins> clone;
    ASSERT_EQ(pins->Clone(clone.put()), S_OK);
    // Clone copies the position, which is after b, so the clone's next pin is c.
    ASSERT_EQ(clone->Next(1, got, nullptr), S_OK) << "a clone goes on where its original stood";
    EXPECT_EQ(pinName(got[0]), L"c");
    got[0]->Release();
    EXPECT_EQ(clone->Next(1, got, &fetched), S_FALSE);
    EXPECT_EQ(fetched, 0u);

    ASSERT_EQ(pins->Reset(), S_OK);
    EXPECT_EQ(pins->Skip(2), S_OK);
    // From the start the first Skip(2) lands on c; the second runs past the last pin, so Next then
    // finds nothing.
    EXPECT_EQ(pins->Skip(2), S_FALSE) << "past the end";
    EXPECT_EQ(pins->Next(1, got, &fetched), S_FALSE);

    // The pins change: the enumerator reports it until reset.
    filter->count = 2;
    // The enumerator compares its saved version with the filter's; after a change Next, Skip and
    // Clone all fail until Reset takes up the new version.
    filter->incrementPinVersion();
    EXPECT_EQ(pins->Next(1, got, &fetched), VFW_E_ENUM_OUT_OF_SYNC);
    EXPECT_EQ(pins->Skip(1), VFW_E_ENUM_OUT_OF_SYNC);
    EXPECT_EQ(pins->Clone(clone.put()), VFW_E_ENUM_OUT_OF_SYNC);
    ASSERT_EQ(pins->Reset(), S_OK);
    // After Reset only two pins are left: asking for three gives S_FALSE with 2 fetched.
    ASSERT_EQ(pins->Next(3, got, &fetched), S_FALSE);
    EXPECT_EQ(fetched, 2u);
    got[0]->Release();
    got[1]->Release();

    ComPtr<IPin> found;
    EXPECT_EQ(keep->FindPin(L"b", found.put()), S_OK);
    // FindPin hands out the member pin itself, matched by name.
    EXPECT_EQ(found.get(), static_cast<IPin*>(&filter->b));
    EXPECT_EQ(keep->FindPin(L"x", found.put()), VFW_E_NOT_FOUND);
}

TEST_F(ComTest, PinsCountOnTheirFilter) {
    auto* filter = new ManyPins;
    ComPtr<IBaseFilter> keep = asFilter(filter);
    // Pins have no count of their own; AddRef on a pin raises the filter's count.
    const ULONG before = filter->referenceCount();
    {
        ComPtr<IPin> pin = ComPtr<IPin>::retain(&filter->a);
        EXPECT_EQ(filter->referenceCount(), before + 1);
        ComPtr<IMemInputPin> none = pin.as<IMemInputPin>(IID_IMemInputPin);
        EXPECT_FALSE(none) << "an output pin is no IMemInputPin";
        PIN_INFO info{};
        ASSERT_EQ(pin->QueryPinInfo(&info), S_OK);
        EXPECT_EQ(info.pFilter, keep.get());
        EXPECT_EQ(info.dir, PINDIR_OUTPUT);
        info.pFilter->Release();
        LPWSTR id = nullptr;
        // QueryId returns the pin name in CoTaskMem memory, which the caller frees.
        ASSERT_EQ(pin->QueryId(&id), S_OK);
        EXPECT_STREQ(id, L"a");
        CoTaskMemFree(id);
    }
    EXPECT_EQ(filter->referenceCount(), before);
}

TEST_F(ComTest, MediaTypeEnumeratorHandsOutOwnedCopies) {
    // TypeLists holds the offered full types, then the accepted subtypes.
    auto* source = new TestSource({{videoType(MEDIASUBTYPE_MJPG, 640, 480), videoType(MEDIASUBTYPE_RGB24, 320, 240),
                                    videoType(MEDIASUBTYPE_YUY2, 160, 120)},
                                   {}});
    ComPtr<IBaseFilter> keep = asFilter(source);
    ComPtr<IEnumMediaTypes> types;
    ASSERT_EQ(source->pin.EnumMediaTypes(types.put()), S_OK);
    AM_MEDIA_TYPE* got[3] = {};
    ULONG fetched = 0;
    ASSERT_EQ(types->Next(3, got, &fetched), S_OK);
    ASSERT_EQ(fetched, 3u);
    for (int i = 0; i < 3; ++i) {
        UniqueMediaTypePtr type(got[i]);
        EXPECT_TRUE(win::mediaTypesEqual(*type, source->types.offered[i].get())) << i;
        // Equal content at a different pbFormat shows each handed-out type is a deep copy owned by
        // the caller.
        EXPECT_NE(type->pbFormat, source->types.offered[i]->pbFormat);
    }
    EXPECT_EQ(types->Next(1, got, &fetched), S_FALSE);
    ASSERT_EQ(types->Reset(), S_OK);
    EXPECT_EQ(types->Skip(2), S_OK);
    ComPtr<IEnumMediaTypes> clone;
    // The clone starts at the original's position, after two skipped types, so it yields the
    // third, YUY2.
    ASSERT_EQ(types->Clone(clone.put()), S_OK);
    ASSERT_EQ(clone->Next(1, got, nullptr), S_OK);
    UniqueMediaTypePtr third(got[0]);
    EXPECT_EQ(third->subtype, MEDIASUBTYPE_YUY2);
    // The original is still at position 2: Skip(2) runs past the end and gives S_FALSE.
    EXPECT_EQ(types->Skip(2), S_FALSE);

    source->pin.incrementTypesVersion();
    EXPECT_EQ(types->Next(1, got, &fetched), VFW_E_ENUM_OUT_OF_SYNC);
    EXPECT_EQ(types->Reset(), S_OK);
    // After Reset takes up the new version, Skip(3) lands exactly on the end of three types and
    // still gives S_OK.
    EXPECT_EQ(types->Skip(3), S_OK);
}

struct Pair {
    // Raw pointers give the tests access; the filters are kept alive by the ComPtrs below, which
    // are declared after them so that source and sink are built first.
    TestSource* source;
    TestSink* sink;
    ComPtr<IBaseFilter> sourceFilter, sinkFilter;
    Pair(TypeLists sourceTypes, TypeLists sinkTypes)
        : source(new TestSource(std::move(sourceTypes))), sink(new TestSink(std::move(sinkTypes))),
          sourceFilter(asFilter(source)), sinkFilter(asFilter(sink)) {}
    // Connected pins hold each other's filters: without a graph to do it, the test disconnects them.
    ~Pair() {
        // Stopping comes first because a pin refuses Disconnect while its filter runs or is
        // paused.
        sinkFilter->Stop();
        sourceFilter->Stop();
        source->pin.Disconnect();
        sink->pin.Disconnect();
    }
    // A null type lets the pins negotiate.
    HRESULT connect(const AM_MEDIA_TYPE* type = nullptr) { return source->pin.Connect(&sink->pin, type); }
    GUID connectedSubtype() {
        AM_MEDIA_TYPE type;
        // ConnectionMediaType fills a caller-owned type whose format block must be freed; an
        // unconnected pin yields GUID_NULL here.
        if (sink->pin.ConnectionMediaType(&type) != S_OK) return GUID_NULL;
        const GUID subtype = type.subtype;
        win::freeMediaType(type);
        return subtype;
    }
};

TEST_F(ComTest, ConnectionTriesThePeersTypesThenOurOwn) {
    const GUID MJPG = MEDIASUBTYPE_MJPG, RGB24 = MEDIASUBTYPE_RGB24, YUY2 = MEDIASUBTYPE_YUY2;
    struct Case {
        const char* name;
        std::vector<GUID> sourceOffers, sourceTakes, sinkOffers, sinkTakes;
        HRESULT result;
        GUID chosen;
    };
    // The source first tries the sink's offered types, then its own, and each must be accepted by
    // both sides; in the first case the sink offers nothing and refuses YUY2, so MJPG is chosen,
    // and in the third the source refuses the sink's YUY2 and falls back to its own MJPG.
    const Case cases[] = {
        {"our first acceptable type", {YUY2, MJPG, RGB24}, {YUY2, MJPG, RGB24}, {}, {MJPG, RGB24}, S_OK, MJPG},
        {"the peer's type before ours", {MJPG, RGB24}, {MJPG, RGB24}, {RGB24}, {MJPG, RGB24}, S_OK, RGB24},
        {"a peer type we refuse", {MJPG}, {MJPG}, {YUY2}, {MJPG, YUY2}, S_OK, MJPG},
        {"nothing in common", {MJPG}, {MJPG}, {YUY2}, {YUY2}, VFW_E_NO_ACCEPTABLE_TYPES, GUID_NULL},
    };
    for (const Case& c : cases) {
        TypeLists sourceTypes, sinkTypes;
        for (const GUID& g : c.sourceOffers) sourceTypes.offered.push_back(videoType(g, 640, 480));
        for (const GUID& g : c.sinkOffers) sinkTypes.offered.push_back(videoType(g, 640, 480));
        sourceTypes.accepted = c.sourceTakes;
        sinkTypes.accepted = c.sinkTakes;
        Pair pair(std::move(sourceTypes), std::move(sinkTypes));
        EXPECT_EQ(pair.connect(), c.result) << c.name;
        EXPECT_EQ(pair.connectedSubtype(), c.chosen) << c.name;
        EXPECT_EQ(pair.source->pin.isConnected(), c.result == S_OK) << c.name;
        EXPECT_EQ(pair.sink->pin.isConnected(), c.result == S_OK) << c.name;
        if (c.result == S_OK) {
            // On success both pins hold the same media type, and the sink names the source as its
            // peer.
            EXPECT_TRUE(pair.source->pin.mediaType() == pair.sink->pin.mediaType()) << c.name;
            ComPtr<IPin> peer;
            EXPECT_EQ(pair.sink->pin.ConnectedTo(peer.put()), S_OK);
            EXPECT_EQ(peer.get(), static_cast<IPin*>(&pair.source->pin));
        }
    }
}

TEST_F(ComTest, ConnectionWithAGivenOrPartialType) {
    TypeLists sourceTypes{{videoType(MEDIASUBTYPE_MJPG, 640, 480), videoType(MEDIASUBTYPE_RGB24, 320, 240)},
                          {MEDIASUBTYPE_MJPG, MEDIASUBTYPE_RGB24, MEDIASUBTYPE_YUY2}};
    TypeLists sinkTypes{{}, {MEDIASUBTYPE_MJPG, MEDIASUBTYPE_RGB24}};
    {
        Pair pair(sourceTypes, sinkTypes);
        MediaType partial;
        // Only major type and subtype are set, so this is a pattern: the source connects with its
        // first offered type that matches it, RGB24 at 320x240.
        partial->majortype = MEDIATYPE_Video;
        partial->subtype = MEDIASUBTYPE_RGB24;
        ASSERT_EQ(pair.connect(&partial.get()), S_OK);
        EXPECT_EQ(pair.connectedSubtype(), MEDIASUBTYPE_RGB24);
        // A second connection of a connected pin, and a change of type while connected.
        EXPECT_EQ(pair.connect(), VFW_E_ALREADY_CONNECTED);
        EXPECT_EQ(pair.sink->pin.ReceiveConnection(&pair.source->pin, &partial.get()), VFW_E_ALREADY_CONNECTED);
    }
    {
        Pair pair(sourceTypes, sinkTypes);
        // A full type is the only one tried, also when it is not in the source's list.
        const MediaType yuy2 = videoType(MEDIASUBTYPE_YUY2, 640, 480);
        // YUY2 is accepted by the source but not by the sink, and a full type is never replaced by
        // another.
        EXPECT_EQ(pair.connect(&yuy2.get()), VFW_E_TYPE_NOT_ACCEPTED);
        EXPECT_FALSE(pair.source->pin.isConnected());
        // Not offered by the source, but accepted by both sides, so it is used exactly as given.
        const MediaType rgb = videoType(MEDIASUBTYPE_RGB24, 1920, 1080);
        ASSERT_EQ(pair.connect(&rgb.get()), S_OK);
        EXPECT_TRUE(pair.sink->pin.mediaType() == rgb);
    }
}

TEST_F(ComTest, ConnectionRefusedWhileRunningOrBetweenOutputs) {
    TypeLists types{{videoType(MEDIASUBTYPE_MJPG, 640, 480)}, {MEDIASUBTYPE_MJPG}};
    Pair pair(types, types);
    ASSERT_EQ(pair.sourceFilter->Pause(), S_OK);
    EXPECT_EQ(pair.connect(), VFW_E_NOT_STOPPED);
    ASSERT_EQ(pair.sourceFilter->Stop(), S_OK);

    auto* other = new TestSource(types);
    ComPtr<IBaseFilter> keep = asFilter(other);
    // Two output pins cannot connect, whatever their types.
    EXPECT_EQ(pair.source->pin.Connect(&other->pin, nullptr), VFW_E_INVALID_DIRECTION);

    ASSERT_EQ(pair.connect(), S_OK);
    ASSERT_EQ(pair.sinkFilter->Pause(), S_OK);
    EXPECT_EQ(pair.sink->pin.Disconnect(), VFW_E_NOT_STOPPED);
    ASSERT_EQ(pair.sinkFilter->Stop(), S_OK);
    // Each side disconnects separately; a second Disconnect of a free pin gives S_FALSE.
    EXPECT_EQ(pair.sink->pin.Disconnect(), S_OK);
    EXPECT_EQ(pair.source->pin.Disconnect(), S_OK);
    EXPECT_EQ(pair.source->pin.Disconnect(), S_FALSE);
    ComPtr<IPin> peer;
    EXPECT_EQ(pair.source->pin.ConnectedTo(peer.put()), VFW_E_NOT_CONNECTED);
    // ConnectedTo leaves the out pointer null when there is no peer.
    EXPECT_FALSE(peer);
    AM_MEDIA_TYPE none;
    EXPECT_EQ(pair.source->pin.ConnectionMediaType(&none), VFW_E_NOT_CONNECTED);
}

TEST_F(ComTest, AllocatorIsThePeersOrOurOwn) {
    TypeLists types{{videoType(MEDIASUBTYPE_MJPG, 640, 480)}, {MEDIASUBTYPE_MJPG}};
    for (bool sinkBringsOne : {true, false}) {
        Pair pair(types, types);
        // When the sink brings no allocator, the source must use one of its own; either way the
        // source's bufferCount and bufferSize set the properties.
        pair.sink->bringsAllocator = sinkBringsOne;
        pair.source->bufferCount = 3;
        pair.source->bufferSize = 640 * 480 * 3;
        ASSERT_EQ(pair.connect(), S_OK) << sinkBringsOne;
        IMemAllocator* used = pair.source->pin.allocator();
        ASSERT_NE(used, nullptr);
        // The sink learns the chosen allocator through NotifyAllocator.
        EXPECT_EQ(pair.sink->notified.get(), used) << "the peer is told which allocator is used";
        if (sinkBringsOne) {
            ComPtr<IMemAllocator> sinks;
            ASSERT_EQ(pair.sink->pin.GetAllocator(sinks.put()), S_OK);
            EXPECT_EQ(sinks.get(), used);
        }
        ALLOCATOR_PROPERTIES properties{};
        ASSERT_EQ(used->GetProperties(&properties), S_OK);
        EXPECT_EQ(properties.cBuffers, 3);
        EXPECT_EQ(properties.cbBuffer, 640 * 480 * 3);

        // Committed from pause to stop: buffers can be had only in between.
        ComPtr<IMediaSample> sample;
        EXPECT_EQ(pair.source->pin.GetDeliveryBuffer(sample.put(), nullptr, nullptr, 0), VFW_E_NOT_COMMITTED);
        // The downstream filter is paused first, so the sink is ready before the source commits
        // its allocator and hands out buffers.
        ASSERT_EQ(pair.sinkFilter->Pause(), S_OK);
        ASSERT_EQ(pair.sourceFilter->Pause(), S_OK);
        ASSERT_EQ(pair.source->pin.GetDeliveryBuffer(sample.put(), nullptr, nullptr, 0), S_OK);
        EXPECT_EQ(sample->GetSize(), 640 * 480 * 3);
        EXPECT_EQ(pair.source->pin.Deliver(sample.get()), S_OK);
        // The sample goes back to the allocator before the filters stop.
        sample.reset();
        ASSERT_EQ(pair.sourceFilter->Stop(), S_OK);
        ASSERT_EQ(pair.sinkFilter->Stop(), S_OK);
        // Stop decommits the allocator again, so no buffers can be had.
        EXPECT_EQ(pair.source->pin.GetDeliveryBuffer(sample.put(), nullptr, nullptr, 0), VFW_E_NOT_COMMITTED);
    }
}

TEST_F(ComTest, RefusedBufferSizeFailsTheConnectionCleanly) {
    TypeLists types{{videoType(MEDIASUBTYPE_MJPG, 640, 480)}, {MEDIASUBTYPE_MJPG}};
    Pair pair(types, types);
    // The source then refuses to set buffer sizes, which fails the connection after the media type
    // was agreed.
    pair.source->refuseBuffers = true;
    EXPECT_EQ(pair.connect(), E_FAIL);
    EXPECT_FALSE(pair.source->pin.isConnected());
    EXPECT_FALSE(pair.sink->pin.isConnected()) << "the peer is disconnected again";
    pair.source->refuseBuffers = false;
    EXPECT_EQ(pair.connect(), S_OK) << "and both can connect afterwards";
}

}  // namespace
}  // namespace ostrel::test
