// ostrelsrc and its device provider in pipelines on virtual cameras: negotiation, pixels, time
// stamps, gaps, errors, unplug and replug, controls, recording, device listing and hot plug.
#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gst/video/video.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "ostrel.h"
#include "ostrel_src.h"
#include "usb/testbed.h"

using namespace std::chrono_literals;
using vcam::Testbed;

// LeakSanitizer calls this at exit and reads the returned newline-separated list, skipping any
// leak whose stack passes through one of the named libraries.
extern "C" const char* __lsan_default_suppressions() {
    // GLib's and GStreamer's type system and registry live until exit by design; libx265 keeps
    // blocks per encoder (the virtual camera encodes H.265 clips on a cache miss).
    return "leak:libglib-2.0.so\nleak:libgobject-2.0.so\nleak:libgstreamer-1.0.so\nleak:libx265.so\n";
}

namespace {

// Every pull and bus wait in this file defaults to this limit; a wait that runs past it returns
// null, and the test's assertion on that null reports the failure.
constexpr GstClockTime kLimit = 20 * GST_SECOND;  // generous: ASan and a loaded machine

// The static flag makes later calls return at once; each Pipeline constructor and the
// device-provider test call this before using GStreamer.
void initGst() {
    static bool done = false;
    if (done) return;
    done = true;
    // A registry of our own, scanned in this process: no forked scanner inherits the virtual cameras.
    setenv("GST_REGISTRY", OSTREL_TEST_GST_REGISTRY, 1);
    // Both variables must be set before gst_init, which reads them when it loads the registry;
    // without the fork switch the registry would be scanned in a child process.
    setenv("GST_REGISTRY_FORK", "no", 1);
    gst_init(nullptr, nullptr);
    // Registers the plugin linked into this test binary, so pipeline descriptions can name
    // ostrelsrc without a plugin file being installed.
    gst_plugin_register_static(GST_VERSION_MAJOR, GST_VERSION_MINOR, "ostrel", "Cameras of the Ostrel family",
                               ostrel_plugin_init, "1", "Proprietary", "ostrel", "ostrel", "https://ostrel.invalid/");
}

// Any message that is not an error is parsed as a warning. The result is "message | debug", or
// just the message when there is no debug text. Both GLib strings are freed here, so the caller
// only unrefs the message.
std::string errorText(GstMessage* message) {
    GError* error = nullptr;
    gchar* debug = nullptr;
    if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR)
        gst_message_parse_error(message, &error, &debug);
    else
        gst_message_parse_warning(message, &error, &debug);
    // A null error leaves the text empty instead of being dereferenced.
    std::string text = error ? error->message : "";
    if (debug) text += std::string(" | ") + debug;
    g_clear_error(&error);
    g_free(debug);
    return text;
}

// Owns one parsed pipeline and its bus for the length of a test or test case. Tests reach elements
// by name and read the bus through next().
class Pipeline {
public:
    explicit Pipeline(const std::string& description) {
        initGst();
        GError* error = nullptr;
        // A parse error counts as a non-fatal test failure carrying GStreamer's text, and
        // construction goes on.
        pipeline_ = gst_parse_launch(description.c_str(), &error);
        EXPECT_EQ(error, nullptr) << (error ? error->message : "");
        g_clear_error(&error);
        bus_ = gst_element_get_bus(pipeline_);
    }
    ~Pipeline() {
        // The pipeline goes to NULL before the unrefs, so its streaming threads stop while the
        // objects they use still exist.
        gst_element_set_state(pipeline_, GST_STATE_NULL);
        gst_object_unref(bus_);
        gst_object_unref(pipeline_);
    }
    GstStateChangeReturn set(GstState state) { return gst_element_set_state(pipeline_, state); }
    // Returns a borrowed pointer: callers must not unref it, and it stays valid only while the
    // element is in the pipeline.
    GstElement* element(const char* name) {
        GstElement* e = gst_bin_get_by_name(GST_BIN(pipeline_), name);
        gst_object_unref(e);  // the pipeline keeps it
        return e;
    }
    // Waits up to kLimit for the next sample on the named appsink. Null means none came in time.
    // The caller owns a returned sample and must unref it.
    GstSample* pull(const char* sink = "sink") { return gst_app_sink_try_pull_sample(GST_APP_SINK(element(sink)), kLimit); }
    // The next message of these types, or null after the limit.
    GstMessage* next(GstMessageType types, GstClockTime limit = kLimit) { return gst_bus_timed_pop_filtered(bus_, limit, types); }
    GstElement* get() { return pipeline_; }

private:
    GstElement* pipeline_ = nullptr;
    GstBus* bus_ = nullptr;
};

// The virtual camera's pattern: eight bars on top (white, yellow, cyan, green, magenta, red, blue,
// black), a grey ramp below; checked in the buffer's own layout and row order.
void expectPattern(GstSample* sample) {
    // The caps and buffer are mapped as a video frame, so stride and plane data come from
    // GStreamer rather than from assumptions about the size.
    GstVideoInfo info;
    ASSERT_TRUE(gst_video_info_from_caps(&info, gst_sample_get_caps(sample)));
    GstVideoFrame frame;
    ASSERT_TRUE(gst_video_frame_map(&frame, &info, gst_sample_get_buffer(sample), GST_MAP_READ));
    const GstVideoFormatInfo* f = info.finfo;
    // Only plane 0 is read, using the format's pixel stride and per-component offsets. The same
    // check therefore serves packed BGR, RGB, BGRx, RGBx, BGRA and RGBA, whatever their byte
    // order.
    const int bpp = GST_VIDEO_FORMAT_INFO_PSTRIDE(f, 0);
    const int ro = GST_VIDEO_FORMAT_INFO_POFFSET(f, 0), go = GST_VIDEO_FORMAT_INFO_POFFSET(f, 1), bo = GST_VIDEO_FORMAT_INFO_POFFSET(f, 2);
    const auto* data = static_cast<const uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&frame, 0));
    const int stride = GST_VIDEO_FRAME_PLANE_STRIDE(&frame, 0);
    const int w = info.width, h = info.height;
    // A tolerance of 40 per channel allows for compression and colour conversion. When a four-byte
    // format has alpha, the alpha byte must be fully opaque.
    auto expectPixel = [&](int x, int y, int r, int g, int b) {
        const uint8_t* p = data + (size_t)y * stride + (size_t)x * bpp;
        EXPECT_NEAR(p[ro], r, 40) << "red at " << x << "," << y;
        EXPECT_NEAR(p[go], g, 40) << "green at " << x << "," << y;
        EXPECT_NEAR(p[bo], b, 40) << "blue at " << x << "," << y;
        if (bpp == 4 && GST_VIDEO_FORMAT_INFO_HAS_ALPHA(f)) {
            EXPECT_EQ(p[GST_VIDEO_FORMAT_INFO_POFFSET(f, 3)], 255);
        }
    };
    static const int bars[8][3] = {{255, 255, 255}, {255, 255, 0}, {0, 255, 255}, {0, 255, 0},
                                   {255, 0, 255},   {255, 0, 0},   {0, 0, 255},   {0, 0, 0}};
    // Each bar is sampled at its centre, one eighth of the height down. At width 640, bar i is
    // read at x = (2i+1)*640/16: 40, 120, and so on up to 600.
    for (int i = 0; i < 8; ++i) expectPixel((2 * i + 1) * w / 16, h / 8, bars[i][0], bars[i][1], bars[i][2]);
    for (int x : {2, w / 2, w - 3}) {
        // The ramp is checked near both ends and in the middle, two rows below half height. At
        // width 640, x = 320 expects 320*255/639 = 127, and x = 637 expects 254.
        const int grey = x * 255 / (w - 1);
        expectPixel(x, h / 2 + 2, grey, grey, grey);
    }
    gst_video_frame_unmap(&frame);
}

// Gives the current clock time minus the element's base time, which is the running time that
// buffer stamps are measured against. It is called while playing, when the pipeline has a clock.
GstClockTime runningTime(GstElement* element) {
    GstClock* clock = gst_element_get_clock(element);
    const GstClockTime now = gst_clock_get_time(clock) - gst_element_get_base_time(element);
    gst_object_unref(clock);
    return now;
}

// Polls every 20 ms and gives false once the limit has passed with the condition still false.
bool waitUntil(const std::function<bool()>& condition, std::chrono::seconds limit = 20s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

// Asks the library's own enumeration, not GStreamer, whether a camera with this display name is
// attached. The array is sized to the library's maximum count.
bool listed(const char* name) {
    OstrelDevice cameras[OSTREL_MAX];
    const uint32_t n = Ostrel_enum(cameras);
    for (uint32_t i = 0; i < n; ++i)
        if (std::strcmp(cameras[i].displayname, name) == 0) return true;
    return false;
}

}  // namespace

// Each case builds its own pipeline. The codec property picks the camera's stream, and the caps
// filter picks the output layout and size. The test then checks the negotiated caps and the
// decoded pixels.
TEST(OstrelSrc, DownstreamCapsChooseSizeLayoutAndTheCodecPropertyTheStream) {
    Testbed::instance().plug("g2");
    struct Case {
        const char* codec;
        const char* format;
        int width, height;
    };
    // The upper-case "MJPG" case expects the codec property to accept either case. The nv12, h264
    // and h265 cases convert those streams to packed RGB layouts.
    const Case cases[] = {{"mjpg", "BGR", 640, 480},  {"mjpg", "BGRx", 1280, 720}, {"MJPG", "BGRA", 1920, 1080},
                          {"nv12", "RGB", 640, 480},  {"h264", "RGBx", 640, 480},  {"h265", "RGBA", 1280, 720},
                          {"nv12", "BGR", 1280, 720}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.codec) + " " + c.format + " " + std::to_string(c.width) + "x" + std::to_string(c.height));
        Pipeline p(std::string("ostrelsrc codec=") + c.codec + " ! video/x-raw,format=" + c.format + ",width=" +
                   std::to_string(c.width) + ",height=" + std::to_string(c.height) + " ! appsink name=sink sync=false");
        ASSERT_NE(p.set(GST_STATE_PLAYING), GST_STATE_CHANGE_FAILURE);
        GstSample* sample = p.pull();
        ASSERT_NE(sample, nullptr);
        GstStructure* s = gst_caps_get_structure(gst_sample_get_caps(sample), 0);
        EXPECT_STREQ(gst_structure_get_string(s, "format"), c.format);
        int w = 0, h = 0, num = 0, den = 0;
        gst_structure_get_int(s, "width", &w);
        gst_structure_get_int(s, "height", &h);
        gst_structure_get_fraction(s, "framerate", &num, &den);
        EXPECT_EQ(w, c.width);
        EXPECT_EQ(h, c.height);
        EXPECT_EQ(num, 30);  // the descriptors' first interval, 333333
        EXPECT_EQ(den, 1);
        expectPattern(sample);
        gst_sample_unref(sample);
    }
}

// With nothing downstream to choose, the expected caps are BGR at 1920 wide, the camera's first
// listed size.
TEST(OstrelSrc, WithoutDownstreamChoiceTheCamerasFirstSizeAndTheLibrarysLayout) {
    Testbed::instance().plug("g2");
    Pipeline p("ostrelsrc ! appsink name=sink sync=false");
    ASSERT_NE(p.set(GST_STATE_PLAYING), GST_STATE_CHANGE_FAILURE);
    GstSample* sample = p.pull();
    ASSERT_NE(sample, nullptr);
    GstStructure* s = gst_caps_get_structure(gst_sample_get_caps(sample), 0);
    EXPECT_STREQ(gst_structure_get_string(s, "format"), "BGR");
    int w = 0;
    gst_structure_get_int(s, "width", &w);
    EXPECT_EQ(w, 1920);
    expectPattern(sample);
    gst_sample_unref(sample);
}

TEST(OstrelSrc, BuffersCarryRunningTimeAtCaptureDurationsOffsetsAndTheLatencyIsOneFrame) {
    Testbed::instance().plug("g2");
    // max-buffers=100 lets the appsink queue frames while the test checks each one, so the source
    // is not made to drop frames.
    Pipeline p("ostrelsrc ! video/x-raw,width=640,height=480 ! appsink name=sink sync=false max-buffers=100");
    ASSERT_NE(p.set(GST_STATE_PLAYING), GST_STATE_CHANGE_FAILURE);
    GstClockTime lastPts = GST_CLOCK_TIME_NONE;
    guint64 lastOffset = 0;
    for (int i = 0; i < 15; ++i) {
        GstSample* sample = p.pull();
        ASSERT_NE(sample, nullptr);
        const GstClockTime now = runningTime(p.get());
        GstBuffer* b = gst_sample_get_buffer(sample);
        ASSERT_TRUE(GST_BUFFER_PTS_IS_VALID(b));
        // A buffer stamped at capture time can never be ahead of the running time measured after
        // it was pulled.
        EXPECT_LE(GST_BUFFER_PTS(b), now);
        // At 30 frames per second the duration is GST_SECOND/30 = 33333333 ns. The latency minimum
        // below must equal the same single frame.
        EXPECT_EQ(GST_BUFFER_DURATION(b), gst_util_uint64_scale(GST_SECOND, 1, 30));
        // Each buffer covers exactly one frame in offset units. Later buffers must have strictly
        // greater PTS and offsets.
        EXPECT_EQ(GST_BUFFER_OFFSET_END(b), GST_BUFFER_OFFSET(b) + 1);
        if (i > 0) {
            EXPECT_GT(GST_BUFFER_PTS(b), lastPts);
            EXPECT_GT(GST_BUFFER_OFFSET(b), lastOffset);
        }
        lastPts = GST_BUFFER_PTS(b);
        lastOffset = GST_BUFFER_OFFSET(b);
        gst_sample_unref(sample);
    }
    GstQuery* query = gst_query_new_latency();
    // The latency query goes to the source itself, which must answer as live.
    ASSERT_TRUE(gst_element_query(p.element("ostrelsrc0"), query));
    gboolean live = FALSE;
    GstClockTime min = 0, max = 0;
    gst_query_parse_latency(query, &live, &min, &max);
    EXPECT_TRUE(live);
    EXPECT_EQ(min, gst_util_uint64_scale(GST_SECOND, 1, 30));
    EXPECT_GE(max, min);
    gst_query_unref(query);
}

// A downstream that stalls makes the element drop frames: they show as a gap (offsets jump, the next
// buffer is a discontinuity, a gap event covers the time) with a message, never as repeated buffers.
TEST(OstrelSrc, FramesNotDeliveredShowAsGapsWithAMessage) {
    Testbed::instance().plug("g2");
    Pipeline p("ostrelsrc ! video/x-raw,width=640,height=480 ! fakesink name=sink sync=false");
    // These records are filled by the probe on the streaming thread and read by the test thread
    // after the pipeline stops.
    struct Seen {
        std::vector<GstClockTime> pts;
        std::vector<guint64> offsets;
        std::vector<bool> discont;
        int gaps = 0;
    } seen;
    GstPad* pad = gst_element_get_static_pad(p.element("sink"), "sink");
    gst_pad_add_probe(pad, GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM),
                      [](GstPad*, GstPadProbeInfo* info, gpointer data) {
                          auto* seen = static_cast<Seen*>(data);
                          // Events and buffers come through the same probe. An event returns
                          // early, so the code after it only handles buffers; of the events, only
                          // GAP ones are counted.
                          if (GstEvent* e = GST_PAD_PROBE_INFO_EVENT(info); (info->type & GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM) && e) {
                              if (GST_EVENT_TYPE(e) == GST_EVENT_GAP) seen->gaps++;
                              return GST_PAD_PROBE_OK;
                          }
                          GstBuffer* b = GST_PAD_PROBE_INFO_BUFFER(info);
                          seen->pts.push_back(GST_BUFFER_PTS(b));
                          seen->offsets.push_back(GST_BUFFER_OFFSET(b));
                          seen->discont.push_back(GST_BUFFER_FLAG_IS_SET(b, GST_BUFFER_FLAG_DISCONT));
                          // Blocking the streaming thread at the third buffer makes the source
                          // unable to deliver frames for about 400 ms.
                          if (seen->pts.size() == 3) std::this_thread::sleep_for(400ms);  // about twelve frame times
                          return GST_PAD_PROBE_OK;
                      },
                      &seen, nullptr);
    gst_object_unref(pad);
    ASSERT_NE(p.set(GST_STATE_PLAYING), GST_STATE_CHANGE_FAILURE);
    GstMessage* message = nullptr;
    // Pops element and error messages until one is named ostrel-frames-missing. An error message
    // fails the test at once. A null after kLimit ends the loop, and the assertion below reports
    // it.
    while ((message = p.next(GstMessageType(GST_MESSAGE_ELEMENT | GST_MESSAGE_ERROR)))) {
        if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) FAIL() << errorText(message);
        // The loop breaks without unreffing this message, so its structure can still be read
        // below.
        if (gst_message_has_name(message, "ostrel-frames-missing")) break;
        gst_message_unref(message);
    }
    ASSERT_NE(message, nullptr) << "no ostrel-frames-missing message";
    const GstStructure* s = gst_message_get_structure(message);
    guint64 missing = 0, dropped = 0;
    gst_structure_get_uint64(s, "missing", &missing);
    gst_structure_get_uint64(s, "dropped", &dropped);
    // The message must carry all four counters. Only missing and dropped are required to be at
    // least one.
    EXPECT_TRUE(gst_structure_has_field(s, "lost") && gst_structure_has_field(s, "skipped"));
    EXPECT_GE(missing, 1u);
    EXPECT_GE(dropped, 1u) << "the stalled downstream made the element drop frames";
    gst_message_unref(message);
    // Waiting for six buffers ensures some arrive after the stall, so an offset jump can appear in
    // the records.
    ASSERT_TRUE(waitUntil([&] {
        GST_OBJECT_LOCK(p.get());
        const bool enough = seen.pts.size() >= 6;
        GST_OBJECT_UNLOCK(p.get());
        return enough;
    }));
    // Stopping the pipeline before the loop means the probe no longer appends while the vectors
    // are read.
    p.set(GST_STATE_NULL);
    bool jumped = false;
    for (size_t i = 1; i < seen.pts.size(); ++i) {
        EXPECT_GT(seen.pts[i], seen.pts[i - 1]) << "buffer " << i;
        EXPECT_GT(seen.offsets[i], seen.offsets[i - 1]) << "buffer " << i;
        // An offset step of more than one marks frames that never arrived; offsets 2 then 9 would
        // qualify. The buffer right after such a jump must carry DISCONT.
        if (seen.offsets[i] > seen.offsets[i - 1] + 1) {
            jumped = true;
            EXPECT_TRUE(seen.discont[i]) << "the buffer after a gap is a discontinuity";
        }
    }
    EXPECT_TRUE(jumped);
    EXPECT_GE(seen.gaps, 1);
}

// The failures a user meets, each with a clear message: at the state change for what start() knows,
// as the first bus error for what negotiation finds.
TEST(OstrelSrc, ClearErrorsForMissingBusyAndRefusedCameras) {
    struct Case {
        const char* cameras;  // specs plugged for the case, comma-separated
        const char* pipeline;
        bool failsStateChange;
        const char* message;
    };
    // A camera outside the family counts the same as no camera. Naming two sources in one pipeline
    // makes the second find the camera busy. Cases with failsStateChange false pass the state
    // change and fail later, during negotiation, with a bus error. Every case expects an error
    // message containing the given text.
    const Case cases[] = {
        {"", "ostrelsrc ! fakesink", true, "No camera of the Ostrel family is attached"},
        {"uvc", "ostrelsrc ! fakesink", true, "No camera of the Ostrel family is attached"},
        {"g2", "ostrelsrc device=vid_dead&pid_beef ! fakesink", true, "No camera \"vid_dead&pid_beef\" is attached"},
        {"g2", "ostrelsrc name=a ! fakesink ostrelsrc name=b ! fakesink", true, "Camera \"Ostrel G2\" (vid_a547&pid_0001) is busy"},
        {"g2", "ostrelsrc codec=vp80 ! fakesink", true, "Camera \"Ostrel G2\" has no codec \"vp80\""},
        {"g2", "ostrelsrc codec=yuy2 ! fakesink", true, "streams YUY2, which the library does not decode"},
        {"g2", "ostrelsrc ! video/x-raw,width=800,height=600 ! fakesink", false,
         "Camera \"Ostrel G2\" cannot give the size or format asked for downstream"},
        {"g2", "ostrelsrc ! video/x-raw,width=640,height=480,framerate=60/1 ! fakesink", false, "cannot give the size or format"},
    };
    // Each case needs its own bus of cameras: run them in children of this process.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pipeline);
        // In the child, _exit reports the outcome without running gtest's or atexit teardown. Code
        // 2 means the state change did the unexpected, 3 that no error came in time, 4 that the
        // text did not match, and 0 a pass.
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            std::string specs = c.cameras;
            // Splits the comma list and plugs each spec; an empty list plugs nothing. For
            // "g2,uvc": "g2" is plugged, at becomes 3, no comma is found, and "uvc" is plugged
            // before the break.
            for (size_t at = 0; !specs.empty();) {
                const size_t comma = specs.find(',', at);
                Testbed::instance().plug(specs.substr(at, comma - at));
                if (comma == std::string::npos) break;
                at = comma + 1;
            }
            Pipeline p(c.pipeline);
            const GstStateChangeReturn r = p.set(GST_STATE_PLAYING);
            if (c.failsStateChange != (r == GST_STATE_CHANGE_FAILURE)) {
                std::fprintf(stderr, "state change returned %d\n", r);
                _exit(2);
            }
            GstMessage* m = p.next(GST_MESSAGE_ERROR);
            if (!m) _exit(3);
            const std::string text = errorText(m);
            std::fprintf(stderr, "error: %s\n", text.c_str());
            gst_message_unref(m);
            _exit(text.find(c.message) != std::string::npos ? 0 : 4);
        }
        int status = 0;
        // Only a normal exit with status 0 passes; a child killed by a signal fails through
        // WIFEXITED.
        waitpid(child, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
    }
}

TEST(OstrelSrc, UnplugWhilePlayingPostsAnErrorNamingTheCameraAndTheElementStartsAgainAfterReplug) {
    auto& bed = Testbed::instance();
    auto* camera = &bed.plug("g2:product=Bench Cam");
    // max-buffers=2 with drop=true keeps the source from blocking on a full appsink once the test
    // stops pulling.
    Pipeline p("ostrelsrc ! video/x-raw,width=640,height=480 ! appsink name=sink sync=false max-buffers=2 drop=true");
    ASSERT_NE(p.set(GST_STATE_PLAYING), GST_STATE_CHANGE_FAILURE);
    GstSample* sample = p.pull();
    ASSERT_NE(sample, nullptr);
    gst_sample_unref(sample);

    bed.unplug(*camera);
    GstMessage* error = p.next(GST_MESSAGE_ERROR);
    ASSERT_NE(error, nullptr) << "no error after the unplug";
    // The error must come from the source element itself and name both the camera's display name
    // and its identifier.
    EXPECT_NE(errorText(error).find("Camera \"Bench Cam\" (vid_a547&pid_0001) was unplugged"), std::string::npos) << errorText(error);
    EXPECT_EQ(GST_MESSAGE_SRC(error), GST_OBJECT(p.element("ostrelsrc0")));
    gst_message_unref(error);
    // Returning to NULL must succeed after the error, or the element could not be started again
    // below.
    ASSERT_EQ(p.set(GST_STATE_NULL), GST_STATE_CHANGE_SUCCESS);

    // replug returns the camera's new object, so the pointer is replaced.
    camera = &bed.replug(*camera);
    // The pipeline restarts only once the library's enumeration lists the camera again.
    ASSERT_TRUE(waitUntil([] { return listed("Bench Cam"); }));
    ASSERT_NE(p.set(GST_STATE_PLAYING), GST_STATE_CHANGE_FAILURE);
    sample = p.pull();
    ASSERT_NE(sample, nullptr) << "no frame after the replug";
    expectPattern(sample);
    gst_sample_unref(sample);
}

TEST(OstrelSrc, ControlPropertiesAndExtraControlsReachTheCamera) {
    auto& camera = Testbed::instance().plug("g2");
    // The extra-controls structure names controls in several spellings: a plain name, "id"
    // followed by an identifier number (id24 lands in the gamma register here), upper case, and
    // the constant's full name.
    Pipeline p("ostrelsrc hflip=1 brightness=40 extra-controls=\"c,contrast=7,id24=90,VFLIP=1,OSTREL_SATURATION=3\" ! fakesink");
    // PAUSED is enough to open the camera, and every property given in the description must
    // already be in its registers.
    ASSERT_NE(p.set(GST_STATE_PAUSED), GST_STATE_CHANGE_FAILURE);
    EXPECT_EQ(camera.reg(OSTREL_HFLIP), 1);
    EXPECT_EQ(camera.reg(OSTREL_BRIGHTNESS), 40);
    EXPECT_EQ(camera.reg(OSTREL_CONTRAST), 7);
    EXPECT_EQ(camera.reg(OSTREL_GAMMA), 90);
    EXPECT_EQ(camera.reg(OSTREL_VFLIP), 1);
    EXPECT_EQ(camera.reg(OSTREL_SATURATION), 3);

    // While open, a property goes to the camera at once and reads back from it.
    GstElement* src = p.element("ostrelsrc0");
    g_object_set(src, "brightness", 55, nullptr);
    EXPECT_EQ(camera.reg(OSTREL_BRIGHTNESS), 55);
    // The register is changed on the camera side, so reading the property back proves the get
    // reaches the camera rather than returning a cached value.
    camera.setReg(OSTREL_SHARPNESS, 12);
    int sharpness = 0;
    g_object_get(src, "sharpness", &sharpness, nullptr);
    EXPECT_EQ(sharpness, 12);

    // A name that means nothing, or a value the camera refuses, is a warning, not a failure.
    GstStructure* extra = gst_structure_from_string("c,sharpnes=3", nullptr);
    g_object_set(src, "extra-controls", extra, nullptr);
    gst_structure_free(extra);
    g_object_set(src, "gamma", 5, nullptr);  // the camera's gamma starts at 10
    std::string warnings;
    // Warnings are collected until two seconds pass without one, a shorter wait than kLimit.
    while (GstMessage* warning = p.next(GST_MESSAGE_WARNING, 2 * GST_SECOND)) {
        warnings += errorText(warning) + "\n";
        gst_message_unref(warning);
    }
    EXPECT_NE(warnings.find("unknown control \"sharpnes\""), std::string::npos) << warnings;
    EXPECT_NE(warnings.find("Camera \"Ostrel G2\" refused gamma = 5"), std::string::npos) << warnings;
    // The refused write leaves the gamma register at the 90 set earlier.
    EXPECT_EQ(camera.reg(OSTREL_GAMMA), 90);
}

TEST(OstrelSrc, RecordLocationRecordsTheCompressedStreamWhileFramesFlow) {
    Testbed::instance().plug("g2");
    // The path is made unique with the process id and is removed both before and after the run.
    const std::string path = testing::TempDir() + "ostrelsrc_record_" + std::to_string(getpid()) + ".mkv";
    std::filesystem::remove(path);
    {
        Pipeline p("ostrelsrc codec=mjpg record-location=" + path +
                   " ! video/x-raw,width=640,height=480 ! appsink name=sink sync=false max-buffers=100");
        ASSERT_NE(p.set(GST_STATE_PLAYING), GST_STATE_CHANGE_FAILURE);
        for (int i = 0; i < 15; ++i) {
            GstSample* sample = p.pull();
            ASSERT_NE(sample, nullptr);
            gst_sample_unref(sample);
        }
        ASSERT_EQ(p.set(GST_STATE_NULL), GST_STATE_CHANGE_SUCCESS);  // finishes the file
    }
    FILE* f = std::fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr) << path;
    unsigned char magic[4] = {};
    EXPECT_EQ(std::fread(magic, 1, 4, f), 4u);
    std::fseek(f, 0, SEEK_END);
    // Fifteen 640x480 frames must produce more than 10000 bytes. The four bytes read above are
    // checked against the Matroska header's first two.
    EXPECT_GT(std::ftell(f), 10000);
    std::fclose(f);
    EXPECT_EQ(magic[0], 0x1a);  // Matroska's EBML header
    EXPECT_EQ(magic[1], 0x45);
    std::filesystem::remove(path);
}

namespace {

// Keeps only devices whose "device.api" property is "ostrel". Each kept device gets its own
// reference, which the caller must drop; the monitor's list and its references are freed here.
std::vector<GstDevice*> ostrelDevices(GstDeviceMonitor* monitor) {
    std::vector<GstDevice*> ours;
    GList* devices = gst_device_monitor_get_devices(monitor);
    for (GList* l = devices; l; l = l->next) {
        GstStructure* props = gst_device_get_properties(GST_DEVICE(l->data));
        if (props && g_strcmp0(gst_structure_get_string(props, "device.api"), "ostrel") == 0)
            ours.push_back(GST_DEVICE(gst_object_ref(l->data)));
        if (props) gst_structure_free(props);
    }
    g_list_free_full(devices, gst_object_unref);
    return ours;
}

// Copies the display name into a std::string and frees GStreamer's copy.
std::string nameOf(GstDevice* device) {
    gchar* name = gst_device_get_display_name(device);
    std::string text = name;
    g_free(name);
    return text;
}

}  // namespace

// Two cameras plugged before the monitor starts must be listed in plugging order. The second one's
// caps must include 640x480 BGR at 30/1.
TEST(OstrelDeviceProvider, ListsCamerasWithCapsCreatesWorkingSourcesAndFollowsHotPlug) {
    auto& bed = Testbed::instance();
    bed.plug("g2");
    bed.plug("g2-af");
    initGst();
    GstDeviceMonitor* monitor = gst_device_monitor_new();
    gst_device_monitor_add_filter(monitor, "Video/Source", nullptr);
    ASSERT_TRUE(gst_device_monitor_start(monitor));

    std::vector<GstDevice*> devices = ostrelDevices(monitor);
    ASSERT_EQ(devices.size(), 2u);
    EXPECT_EQ(nameOf(devices[0]), "Ostrel G2");
    EXPECT_EQ(nameOf(devices[1]), "Ostrel G2 AF");
    GstCaps* caps = gst_device_get_caps(devices[1]);
    GstCaps* vga = gst_caps_from_string("video/x-raw,format=BGR,width=640,height=480,framerate=30/1");
    EXPECT_TRUE(gst_caps_can_intersect(caps, vga)) << gst_caps_to_string(caps);
    gst_caps_unref(vga);
    gst_caps_unref(caps);

    // The element it makes streams that camera.
    GstElement* src = gst_device_create_element(devices[1], "camera");
    ASSERT_NE(src, nullptr);
    // The created element's device property must hold the second camera's identifier.
    gchar* id = nullptr;
    g_object_get(src, "device", &id, nullptr);
    EXPECT_STREQ(id, "vid_a547&pid_0011");
    g_free(id);
    {
        Pipeline p("identity name=head ! appsink name=sink sync=false");
        // gst_bin_add takes the element's floating reference, so the pipeline frees the source
        // when it is destroyed at the end of this block.
        gst_bin_add(GST_BIN(p.get()), src);
        ASSERT_TRUE(gst_element_link(src, p.element("head")));
        ASSERT_NE(p.set(GST_STATE_PLAYING), GST_STATE_CHANGE_FAILURE);
        GstSample* sample = p.pull();
        ASSERT_NE(sample, nullptr);
        gchar* name = nullptr;
        g_object_get(src, "device-name", &name, nullptr);
        EXPECT_STREQ(name, "Ostrel G2 AF");
        g_free(name);
        gst_sample_unref(sample);
    }
    // Drops the references taken by ostrelDevices.
    for (GstDevice* d : devices) gst_object_unref(d);

    // The monitor's bus also carries the devices found at its start: wait for the one plugged now.
    GstBus* bus = gst_device_monitor_get_bus(monitor);
    // Pops only messages of the given type and skips devices with other names. Gives true at the
    // first match, or false when kLimit passes with none.
    auto waitFor = [&](GstMessageType type, const std::string& name) {
        while (GstMessage* m = gst_bus_timed_pop_filtered(bus, kLimit, type)) {
            GstDevice* device = nullptr;
            if (type == GST_MESSAGE_DEVICE_ADDED)
                gst_message_parse_device_added(m, &device);
            else
                gst_message_parse_device_removed(m, &device);
            const bool found = nameOf(device) == name;
            gst_object_unref(device);
            gst_message_unref(m);
            if (found) return true;
        }
        return false;
    };
    auto& zoom = bed.plug("g2-zoom");
    EXPECT_TRUE(waitFor(GST_MESSAGE_DEVICE_ADDED, "Ostrel G2 Zoom"));
    bed.unplug(zoom);
    EXPECT_TRUE(waitFor(GST_MESSAGE_DEVICE_REMOVED, "Ostrel G2 Zoom"));
    // After the removal the listing must be back to the two original cameras.
    EXPECT_EQ(ostrelDevices(monitor).size(), 2u);
    for (GstDevice* d : ostrelDevices(monitor)) gst_object_unref(d);  // NOLINT: counted above

    gst_object_unref(bus);
    gst_device_monitor_stop(monitor);
    gst_object_unref(monitor);
}
