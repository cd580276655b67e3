// Listing and opening cameras of the family, as an application does, on virtual cameras.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "ostrel.h"
#include "trace_capture.h"
#include "usb/testbed.h"

using ostrel::testing::TraceCapture;
using vcam::Testbed;
using namespace std::chrono_literals;

namespace {

// Name and id of one enumerated record, comparable as a whole.
struct Listed {
    std::string name;
    std::string id;
    friend bool operator==(const Listed&, const Listed&) = default;
};

// Ostrel_enum fills the OSTREL_MAX-sized array and returns how many records it wrote. Only those
// first n are read.
std::vector<Listed> listCameras() {
    OstrelDevice devices[OSTREL_MAX];
    const uint32_t n = Ostrel_enum(devices);
    std::vector<Listed> out;
    for (uint32_t i = 0; i < n; ++i) out.push_back({devices[i].displayname, devices[i].id});
    return out;
}

// Returns -1 if the get fails, and the failure names the id it was for.
int32_t get(void* h, uint32_t id) {
    int32_t v = -1;
    EXPECT_EQ(Ostrel_get(h, id, &v), OSTREL_S_OK) << "id " << id;
    return v;
}

// Matches whole lines only, not substrings.
bool hasLine(const std::vector<std::string>& lines, const std::string& line) {
    for (const auto& l : lines)
        if (l == line) return true;
    return false;
}

}  // namespace

// Ordinals count per name in USB order, so the third camera is "G1 #2". The lone G2 gets no
// ordinal. Ids take "#2" only on the second identical vid/pid.
TEST(Enumerate, SharedNamesGetOrdinalsInUsbOrder) {
    auto& bed = Testbed::instance();
    bed.plug("g1");
    bed.plug("g2");
    bed.plug("g1");
    const std::vector<Listed> expected = {{"Ostrel G1 #1", "vid_0547&pid_abcd"},
                                          {"Ostrel G2", "vid_a547&pid_0001"},
                                          {"Ostrel G1 #2", "vid_0547&pid_abcd#2"}};
    EXPECT_EQ(listCameras(), expected);
}

TEST(Enumerate, LongProductNamesAreKeptWhole) {
    // A string descriptor holds at most 126 characters; the record has room for 127.
    const std::string name = "Ostrel G2 " + std::string(116, 'x');
    // 10 + 116 = 126 characters, so the whole name fits the record's 127 without truncation.
    Testbed::instance().plug("g2:product=" + name);
    const auto listed = listCameras();
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].name, name);
}

TEST(Enumerate, TwinsWithLongProductNamesStayApart) {
    auto& bed = Testbed::instance();
    // Both lengths need truncation for the 3-character " #1" to fit in 127. A 126-character name
    // is cut to 124, plus the suffix, giving 127. A 125-character name is cut to 124 as well, so
    // both twins end in distinct suffixes.
    for (const std::size_t length : {125u, 126u}) {
        const std::string name = "Ostrel G2 " + std::string(length - 10, 'x');
        bed.plug("g2:product=" + name);
        bed.plug("g2:product=" + name);
        const auto listed = listCameras();
        ASSERT_EQ(listed.size(), 2u) << length;
        for (std::size_t i = 0; i < 2; ++i) {
            const std::string suffix = " #" + std::to_string(i + 1);
            EXPECT_EQ(listed[i].name, name.substr(0, 127 - suffix.size()) + suffix) << length;
        }
        // Unplugging between lengths keeps each round at exactly two cameras.
        bed.unplugAll();
    }
}

// Identical cameras: the first keeps the plain id, a later one is "#n"; each id opens its own camera.
TEST(Open, TwinsOpenAndStreamEachTheirOwnCamera) {
    auto& bed = Testbed::instance();
    // Different versions tell the twins apart once opened.
    auto& first = bed.plug("g2:version=41");
    auto& second = bed.plug("g2:version=42");
    bed.plug("g1");
    const std::vector<Listed> expected = {{"Ostrel G2 #1", "vid_a547&pid_0001"},
                                          {"Ostrel G2 #2", "vid_a547&pid_0001#2"},
                                          {"Ostrel G1", "vid_0547&pid_abcd"}};
    ASSERT_EQ(listCameras(), expected);

    // Captured from here, so the last message belongs to the second open.
    TraceCapture trace;
    void* a = Ostrel_open("vid_a547&pid_0001");
    void* b = Ostrel_open("vid_a547&pid_0001#2");
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(trace.messages().back(),
              "Ostrel_open: ok, model = Ostrel G2 #2, id = vid_a547&pid_0001#2, version = 42, af version = 0");
    EXPECT_EQ(get(a, OSTREL_VERSION), 41);
    EXPECT_EQ(get(b, OSTREL_VERSION), 42);

    std::atomic<int> framesA{0}, framesB{0};
    // Counts every event, whatever its code, into the atomic that ctx points at.
    auto count = [](uint32_t, void* ctx) { ++*static_cast<std::atomic<int>*>(ctx); };
    ASSERT_EQ(Ostrel_put(a, OSTREL_RES, 2), OSTREL_S_OK);
    ASSERT_EQ(Ostrel_put(b, OSTREL_RES, 2), OSTREL_S_OK);
    // Both start with a null buffer, the mode load_test calls pull mode.
    ASSERT_EQ(Ostrel_start(a, nullptr, count, &framesA), OSTREL_S_OK);
    ASSERT_EQ(Ostrel_start(b, nullptr, count, &framesB), OSTREL_S_OK) << "the second handle took the first camera";
    // Waits up to 60 s and leaves as soon as each handle has had at least one event.
    const auto end = std::chrono::steady_clock::now() + 60s;
    while ((framesA == 0 || framesB == 0) && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(10ms);
    EXPECT_GT(framesA, 0);
    EXPECT_GT(framesB, 0);
    // Each virtual camera sent frames, so the handles streamed separate devices rather than
    // sharing one.
    EXPECT_GT(first.framesSent(), 0u);
    EXPECT_GT(second.framesSent(), 0u);
    Ostrel_close(b);
    Ostrel_close(a);
}

TEST(Open, TwinIdsThatNameNoCamera) {
    auto& bed = Testbed::instance();
    bed.plug("g2");
    bed.plug("g2");
    // The ids tried are: past the two twins, zero, an empty suffix, a non-digit, trailing
    // characters, and a number too long to hold. Each must fail with the same trace line as an
    // absent camera.
    for (const char* id : {"vid_a547&pid_0001#3", "vid_a547&pid_0001#0", "vid_a547&pid_0001#", "vid_a547&pid_0001#x",
                           "vid_a547&pid_0001#2x", "vid_a547&pid_0001#99999999999"}) {
        TraceCapture trace;
        EXPECT_EQ(Ostrel_open(id), nullptr) << id;
        EXPECT_TRUE(hasLine(trace.messages(), "OstrelLinux: hr = 0x80070002")) << id;
    }
    // "#1" is accepted and names the same camera as the plain id.
    void* h = Ostrel_open("vid_a547&pid_0001#1");
    EXPECT_NE(h, nullptr) << "#1 is the first twin, as the plain id";
    Ostrel_close(h);
}

// A twin without a product string is not listed but still counts, so the listed one's id reaches it.
TEST(Open, ListedTwinBehindAnUnlistedOne) {
    auto& bed = Testbed::instance();
    bed.plug("g2:noproduct,version=41");
    bed.plug("g2:version=42");
    ASSERT_EQ(listCameras(), (std::vector<Listed>{{"Ostrel G2", "vid_a547&pid_0001#2"}}));
    // A null id opens the listed camera, the second twin (version 42). The plain id still reaches
    // the unlisted first twin (41).
    void* listed = Ostrel_open(nullptr);
    ASSERT_NE(listed, nullptr);
    EXPECT_EQ(get(listed, OSTREL_VERSION), 42);
    void* unlisted = Ostrel_open("vid_a547&pid_0001");
    ASSERT_NE(unlisted, nullptr);
    EXPECT_EQ(get(unlisted, OSTREL_VERSION), 41);
    Ostrel_close(unlisted);
    Ostrel_close(listed);
}

// A second open of a camera that is already open fails with its own trace code. After close, the
// camera can be opened again.
TEST(Open, ACameraInUseIsBusy) {
    Testbed::instance().plug("g2");
    void* h = Ostrel_open(nullptr);
    ASSERT_NE(h, nullptr);
    TraceCapture trace;
    EXPECT_EQ(Ostrel_open(nullptr), nullptr);
    EXPECT_TRUE(hasLine(trace.messages(), "OstrelLinux: hr = 0x800700aa"));
    Ostrel_close(h);
    h = Ostrel_open(nullptr);
    EXPECT_NE(h, nullptr) << "closing gives the camera back";
    Ostrel_close(h);
}

TEST(Enumerate, SingleCameraAndCamerasThatAreNotListed) {
    auto& bed = Testbed::instance();
    bed.plug("uvc");                  // not of the family
    bed.plug("g2:noproduct");         // no product string
    bed.plug("g2:pid=0002,product="); // empty product string
    bed.plug("g1");
    TraceCapture trace;
    // Only g1 is listed: the foreign camera, the one with no product string and the one with an
    // empty product string are all skipped. The trace starts with "Ostrel_enum" and ends with the
    // count.
    EXPECT_EQ(listCameras(), (std::vector<Listed>{{"Ostrel G1", "vid_0547&pid_abcd"}}));
    const auto lines = trace.messages();
    EXPECT_EQ(lines.front(), "Ostrel_enum");
    EXPECT_TRUE(hasLine(lines, "AddDevice: ok, Ostrel G1, vid_0547&pid_abcd"));
    EXPECT_EQ(lines.back(), "Ostrel_enum: 1");
}

// Opening enumerates as Ostrel_enum does, with the same lines, before it opens.
TEST(Open, WritesTheEnumerationLines) {
    auto& bed = Testbed::instance();
    bed.plug("g1");
    bed.plug("g2");
    TraceCapture trace;
    void* h = Ostrel_open("vid_a547&pid_0001");
    ASSERT_NE(h, nullptr);
    const auto lines = trace.messages();
    // At least five lines must exist before the first five are sliced off.
    ASSERT_GE(lines.size(), 5u);
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 5),
              (std::vector<std::string>{"Ostrel_open: vid_a547&pid_0001", "Ostrel_enum",
                                        "AddDevice: ok, Ostrel G1, vid_0547&pid_abcd",
                                        "AddDevice: ok, Ostrel G2, vid_a547&pid_0001", "Ostrel_enum: 2"}));
    Ostrel_close(h);
}

TEST(Enumerate, AtMostSixteenRecords) {
    auto& bed = Testbed::instance();
    // 17 cameras are plugged, but only 16 records come back.
    for (int i = 0; i < 17; ++i) bed.plug("g2");
    EXPECT_EQ(listCameras().size(), 16u);
}

TEST(Open, NullIdWithoutCameraFails) {
    TraceCapture trace;
    // With nothing plugged, a null id fails and writes its own line.
    EXPECT_EQ(Ostrel_open(nullptr), nullptr);
    EXPECT_TRUE(hasLine(trace.messages(), "Ostrel_open: no camera"));
}

TEST(Open, ListsVersionsAndOpensTheFirstMatch) {
    auto& bed = Testbed::instance();
    // g2-zoom is plugged first, so a null id opens it.
    bed.plug("g2-zoom");
    bed.plug("g1");
    TraceCapture trace;
    void* h = Ostrel_open(nullptr);
    ASSERT_NE(h, nullptr);
    const auto lines = trace.messages();
    EXPECT_TRUE(hasLine(lines, "EnumCodec: 1920 x 1080, H265"));
    EXPECT_TRUE(hasLine(lines, "OstrelLinux: ok, vid_a547&pid_0012, size = 3, version = 80, af version = 80"));
    EXPECT_EQ(lines.back(), "Ostrel_open: ok, model = Ostrel G2 Zoom, id = vid_a547&pid_0012, version = 80, "
                            "af version = 80");
    int32_t min = 0, max = 0, def = 0;
    ASSERT_EQ(Ostrel_range(h, OSTREL_RES, &min, &max, &def), OSTREL_S_OK);
    // Three sizes and five codecs, as the "size = 3" trace line says.
    EXPECT_EQ(max, 3);
    ASSERT_EQ(Ostrel_range(h, OSTREL_CODEC, &min, &max, &def), OSTREL_S_OK);
    EXPECT_EQ(max, 5);
    const char* codes[] = {"MJPG", "H264", "H265", "NV12", "YUY2"};
    for (uint32_t i = 0; i < 5; ++i) {
        // Each FOURCC entry packs four characters into an int32. Its bytes are read in memory
        // order and compared with the code.
        const int32_t code = get(h, OSTREL_FOURCC + i);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(&code), 4), codes[i]);
    }
    EXPECT_EQ(get(h, OSTREL_WIDTH + 0), 1920);
    // WIDTH and HEIGHT are indexed by size; index 2 here is 480 high.
    EXPECT_EQ(get(h, OSTREL_HEIGHT + 2), 480);
    Ostrel_close(h);
}

// A first-generation camera lists its formats as the second generation does (its trace lines keep
// their own name), so it streams whichever of them the application chooses.
TEST(Open, FirstGenerationCameraListsItsFormats) {
    Testbed::instance().plug("g1");
    TraceCapture trace;
    void* h = Ostrel_open("vid_0547&pid_abcd");
    ASSERT_NE(h, nullptr);
    EXPECT_TRUE(hasLine(trace.messages(), "EnumSize: 640 x 480, YUY2"));
    int32_t max = -1;
    // Null min and def pointers are accepted when only max is wanted.
    ASSERT_EQ(Ostrel_range(h, OSTREL_CODEC, nullptr, &max, nullptr), OSTREL_S_OK);
    EXPECT_EQ(max, 2);
    const char* codes[] = {"MJPG", "YUY2"};
    for (uint32_t i = 0; i < 2; ++i) {
        const int32_t code = get(h, OSTREL_FOURCC + i);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(&code), 4), codes[i]);
    }
    ASSERT_EQ(Ostrel_range(h, OSTREL_RES, nullptr, &max, nullptr), OSTREL_S_OK);
    EXPECT_EQ(max, 3) << "640x480 of MJPEG and of YUY2 count once";
    Ostrel_close(h);
}

TEST(Open, UnlistedCamerasOpenByIdAsUnknown) {
    // Neither camera is listed: one is foreign, the other has no product string. Opened by
    // explicit id, each opens with model "unknown" and whatever versions it reports.
    auto& bed = Testbed::instance();
    bed.plug("uvc");
    bed.plug("g2:noproduct,pid=0003");
    TraceCapture trace;
    void* foreign = Ostrel_open("vid_046d&pid_0825");
    ASSERT_NE(foreign, nullptr);
    void* nameless = Ostrel_open("vid_a547&pid_0003");
    ASSERT_NE(nameless, nullptr);
    const auto lines = trace.messages();
    EXPECT_TRUE(hasLine(lines, "Ostrel_open: ok, model = unknown, id = vid_046d&pid_0825, version = 0, af version = 0"));
    EXPECT_TRUE(hasLine(lines, "Ostrel_open: ok, model = unknown, id = vid_a547&pid_0003, version = 50, af version = 0"));
    // A null id only considers listed cameras, so here it finds none.
    EXPECT_EQ(Ostrel_open(nullptr), nullptr) << "no listed camera";
    Ostrel_close(nameless);
    Ostrel_close(foreign);
}

TEST(Open, UnparsableIdOpensTheFirstDevice) {
    auto& bed = Testbed::instance();
    bed.plug("uvc");
    bed.plug("g2");
    // An empty id opens the first device, even though that device is the foreign camera.
    void* h = Ostrel_open("");
    ASSERT_NE(h, nullptr);
    int32_t max = -1;
    // The result is not checked; if the call fails, max stays at -1 and the EXPECT below catches
    // it.
    Ostrel_range(h, OSTREL_RES, nullptr, &max, nullptr);
    EXPECT_EQ(max, 1) << "the first device is the foreign camera, with its one size";
    Ostrel_close(h);
}

// The last four lines of a failed open of an absent pid are the hr code, the failure, then
// teardown.
TEST(Open, MissingCameraIsLogged) {
    Testbed::instance().plug("g2");
    TraceCapture trace;
    EXPECT_EQ(Ostrel_open("vid_a547&pid_0022"), nullptr);
    const auto lines = trace.messages();
    ASSERT_GE(lines.size(), 4u);
    const std::vector<std::string> tail(lines.end() - 4, lines.end());
    EXPECT_EQ(tail, (std::vector<std::string>{"OstrelLinux: hr = 0x80070002", "Ostrel_open: failed", "~OstrelLinux",
                                              "stop"}));
}

TEST(Open, VersionAndFocusModuleProbe) {
    struct Case {
        const char* spec;
        int32_t version;
        int32_t afVersion;
        bool probesZone;
    };
    // Fields per case: spec, version reported, af version, and whether the open writes 35 to
    // roll_absolute (the zone probe). Version 39 opens without that probe.
    const Case cases[] = {
        {"g2:version=39", 39, 0, false},
        {"g2", 50, 0, true},  // 40 or more probes, but a camera without a module has no zone grid
        {"g2-af", 55, 55, true},
        {"g2-zoom", 80, 80, true},
    };
    auto& bed = Testbed::instance();
    for (const auto& c : cases) {
        auto& camera = bed.plug(c.spec);
        // Cleared after plug and before open, so the log holds only this open's requests.
        camera.clearRequests();
        TraceCapture trace;
        void* h = Ostrel_open(nullptr);
        ASSERT_NE(h, nullptr) << c.spec;
        char id[32];
        // Formats the id as listed ids are: four lowercase hex digits for each of vid and pid.
        std::snprintf(id, sizeof id, "vid_%04x&pid_%04x", camera.model().vendorId, camera.model().productId);
        EXPECT_EQ(trace.messages().back(), "Ostrel_open: ok, model = " + *camera.model().product + ", id = " + id +
                                               ", version = " + std::to_string(c.version) +
                                               ", af version = " + std::to_string(c.afVersion))
            << c.spec;
        bool probed = false;
        for (const auto& r : camera.requests())
            if (r.control == "roll_absolute" && r.value == 35) probed = true;
        EXPECT_EQ(probed, c.probesZone) << c.spec;
        Ostrel_close(h);
        // Unplugging every round lets the next null-id open find only that case's camera.
        bed.unplugAll();
    }
}
