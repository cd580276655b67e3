// The virtual cameras as the real libusb, libuvc and libudev see them, in this process under
// umockdev's preload library.
#include <gtest/gtest.h>
#include <libudev.h>
#include <libusb.h>
#include <libuvc/libuvc.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <future>
#include <mutex>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "usb/testbed.h"

namespace {

using namespace std::chrono_literals;

// These deleters let std::unique_ptr own libuvc objects, so a context, handle or device reference
// is released by the matching libuvc call even when an ASSERT leaves a test early.
struct UvcContextFree {
    void operator()(uvc_context_t* c) const { uvc_exit(c); }
};
struct UvcHandleClose {
    void operator()(uvc_device_handle_t* h) const { uvc_close(h); }
};
struct UvcDeviceUnref {
    void operator()(uvc_device_t* d) const { uvc_unref_device(d); }
};
using UvcContext = std::unique_ptr<uvc_context_t, UvcContextFree>;
using UvcHandle = std::unique_ptr<uvc_device_handle_t, UvcHandleClose>;
using UvcDevice = std::unique_ptr<uvc_device_t, UvcDeviceUnref>;

// Uses EXPECT rather than ASSERT because gtest's ASSERT macros cannot return a value. If uvc_init
// fails, the test is marked failed but carries on with the pointer as uvc_init left it.
UvcContext makeContext() {
    uvc_context_t* c = nullptr;
    EXPECT_EQ(uvc_init(&c, nullptr), UVC_SUCCESS);
    return UvcContext(c);
}

// One enumerated camera, copied into plain values so the libuvc descriptor can be freed right
// away.
struct Listed {
    uint16_t vendor;
    uint16_t product;
    std::string name;  // "<none>" when the device has no product string
};

// Walks libuvc's null-terminated device list in the order libuvc gives it. A device whose
// descriptor can't be read is skipped, and an empty vector comes back when the list itself can't
// be fetched.
std::vector<Listed> listCameras(uvc_context_t* ctx) {
    std::vector<Listed> found;
    uvc_device_t** list = nullptr;
    if (uvc_get_device_list(ctx, &list) != UVC_SUCCESS) return found;
    for (int i = 0; list[i]; ++i) {
        uvc_device_descriptor_t* d = nullptr;
        if (uvc_get_device_descriptor(list[i], &d) != UVC_SUCCESS) continue;
        found.push_back({d->idVendor, d->idProduct, d->product ? d->product : "<none>"});
        uvc_free_device_descriptor(d);
    }
    // Passing 1 also drops the list's reference to each device, so no device from this call is
    // kept past it.
    uvc_free_device_list(list, 1);
    return found;
}

// Every test starts and ends with nothing plugged into the shared Testbed singleton, so one test's
// cameras never show up in another's enumeration.
class UsbCamera : public ::testing::Test {
protected:
    void SetUp() override { vcam::Testbed::instance().unplugAll(); }
    void TearDown() override {
        // Order matters here. The handle is closed before the context that owns it is exited, and
        // both are released while the camera is still plugged; closeAfterUnplug covers the
        // unplugged case.
        handle_.reset();
        context_.reset();
        vcam::Testbed::instance().unplugAll();
    }

    // Plugs one camera and opens it through libuvc.
    vcam::VirtualCamera& open(const char* spec) {
        // uvc_find_device is given no serial, so it matches on vendor and product ID alone. Two
        // plugged cameras with the same IDs would therefore be ambiguous, and tests that reuse a
        // spec unplug between uses.
        auto& camera = vcam::Testbed::instance().plug(spec);
        context_ = makeContext();
        uvc_device_t* device = nullptr;
        EXPECT_EQ(uvc_find_device(context_.get(), &device, camera.model().vendorId, camera.model().productId, nullptr),
                  UVC_SUCCESS);
        // The reference from uvc_find_device is dropped when open returns; only the handle is kept
        // in the fixture.
        UvcDevice owned(device);
        uvc_device_handle_t* handle = nullptr;
        EXPECT_EQ(uvc_open(device, &handle), UVC_SUCCESS);
        // EXPECT failures don't stop this method. On a failed open, handle_ holds null and the
        // test's later calls fail instead.
        handle_.reset(handle);
        return camera;
    }

    // The raw class request the way the library sends its 4-byte and privacy requests.
    int classGet(uint8_t entity, uint8_t selector, uint8_t request, uint8_t* data, uint16_t length) {
        // 0xA1 is a class request that reads from an interface. wValue puts the control selector
        // in its high byte; wIndex puts the entity in its high byte and the control interface
        // number in its low byte. For example, classGet(2, 0x0C, UVC_GET_CUR, d, 4) sends wValue
        // 0x0C00 and wIndex 0x0200 | kControlInterface. A timeout of 0 waits without limit, and
        // the result is the byte count or a negative libusb error.
        return libusb_control_transfer(uvc_get_libusb_handle(handle_.get()), 0xA1, request, selector << 8,
                                       entity << 8 | vcam::kControlInterface, data, length, 0);
    }

    // The system's libuvc aborts inside libusb 1.0.26 when it closes a handle whose camera is gone
    // (libusb_set_interface_alt_setting unlocks a mutex it never locked for a detached device, and
    // libusb_close's mutex_destroy asserts), so there the handle and its context are left open. Our
    // build skips that call and must close cleanly.
    void closeAfterUnplug() {
#ifdef OSTREL_LIBUVC_HAS_H264_H265_NV12
        handle_.reset();
        context_.reset();
#else
        (void)handle_.release();
        (void)context_.release();
#endif
    }

    // Members are destroyed in reverse order, so handle_ goes before context_ even without
    // TearDown's explicit resets.
    UvcContext context_;
    UvcHandle handle_;
};

// Cameras are plugged in a fixed order, and the expected table lists them in that same order. Spec
// options after ':' override model fields; the pid values are hex, as 0xABCE in the table shows.
TEST_F(UsbCamera, EnumerationListsCamerasInPluggingOrderWithTheirStrings) {
    auto& testbed = vcam::Testbed::instance();
    testbed.plug("g1");
    testbed.plug("g2-zoom");
    testbed.plug("uvc");
    testbed.plug("g1:noproduct,pid=abce");
    testbed.plug("g2:product=,pid=0002");
    testbed.plug("g2-af:product=Scope");
    auto ctx = makeContext();
    auto found = listCameras(ctx.get());
    std::vector<std::tuple<uint16_t, uint16_t, std::string>> expected = {
        {0x0547, 0xABCD, "Ostrel G1"}, {0xA547, 0x0012, "Ostrel G2 Zoom"}, {0x046D, 0x0825, "USB Camera"},
        // libuvc reports an empty product string as none at all.
        {0x0547, 0xABCE, "<none>"},    {0xA547, 0x0002, "<none>"},         {0xA547, 0x0011, "Scope"},
    };
    // The size is asserted first so the loop never indexes past either vector.
    ASSERT_EQ(found.size(), expected.size());
    for (std::size_t i = 0; i < found.size(); ++i) {
        SCOPED_TRACE("camera " + std::to_string(i));
        EXPECT_EQ(found[i].vendor, std::get<0>(expected[i]));
        EXPECT_EQ(found[i].product, std::get<1>(expected[i]));
        EXPECT_EQ(found[i].name, std::get<2>(expected[i]));
    }
}

// Each frame's interval list is zero-terminated and counted in 100 ns units, so 333333 is 30 fps
// and 666666 is 15 fps.
TEST_F(UsbCamera, FormatDescriptorsParseWithFormatsSizesAndIntervals) {
    open("g2");
    std::vector<std::string> formats;
    for (const uvc_format_desc_t* f = uvc_get_format_descs(handle_.get()); f; f = f->next) {
        // fourccFormat is four bytes with no terminator, so the length is passed explicitly.
        std::string code(reinterpret_cast<const char*>(f->fourccFormat), 4);
        std::string sizes;
        for (const uvc_frame_desc_t* frame = f->frame_descs; frame; frame = frame->next) {
            sizes += " " + std::to_string(frame->wWidth) + "x" + std::to_string(frame->wHeight);
            // ASSERT ends the test before a null interval list could be indexed.
            ASSERT_NE(frame->intervals, nullptr) << code;
            EXPECT_EQ(frame->intervals[0], 333333u);
            EXPECT_EQ(frame->intervals[1], 666666u);
            // The zero shows the list ends after exactly two intervals.
            EXPECT_EQ(frame->intervals[2], 0u);
        }
        formats.push_back(code + sizes);
        int subtype = f->bDescriptorSubtype;
        // Frame-based formats carry H.264 and H.265, MJPEG has its own subtype, and the final
        // branch covers NV12 and YUY2.
        if (code == "H264" || code == "H265") EXPECT_EQ(subtype, UVC_VS_FORMAT_FRAME_BASED) << code;
        else if (code == "MJPG") EXPECT_EQ(subtype, UVC_VS_FORMAT_MJPEG);
        else EXPECT_EQ(subtype, UVC_VS_FORMAT_UNCOMPRESSED) << code;
    }
    // All five formats share the same three sizes, listed in descriptor order.
    std::string sizes = " 1920x1080 1280x720 640x480";
    EXPECT_EQ(formats, (std::vector<std::string>{"MJPG" + sizes, "H264" + sizes, "H265" + sizes, "NV12" + sizes,
                                                   "YUY2" + sizes}));
}

// bFormatIndex and bFrameIndex are 1-based descriptor positions. On g1, MJPEG is format 1 with
// 1280x720 as its second frame, and YUYV is format 2.
TEST_F(UsbCamera, StreamNegotiationFindsTheFormatsLibuvcKnows) {
    open("g1");
    uvc_stream_ctrl_t ctrl{};
    ASSERT_EQ(uvc_get_stream_ctrl_format_size(handle_.get(), &ctrl, UVC_FRAME_FORMAT_MJPEG, 1280, 720, 30), UVC_SUCCESS);
    EXPECT_EQ(ctrl.bFormatIndex, 1);
    EXPECT_EQ(ctrl.bFrameIndex, 2);
    EXPECT_EQ(ctrl.dwFrameInterval, 333333u);
    EXPECT_EQ(ctrl.dwMaxVideoFrameSize, vcam::maxVideoFrameSize(vcam::kMjpg, {1280, 720}));
    ASSERT_EQ(uvc_get_stream_ctrl_format_size(handle_.get(), &ctrl, UVC_FRAME_FORMAT_YUYV, 640, 480, 15), UVC_SUCCESS);
    EXPECT_EQ(ctrl.bFormatIndex, 2);
    EXPECT_EQ(ctrl.dwFrameInterval, 666666u);
    // YUY2 uses two bytes per pixel, so 640 * 480 * 2 = 614400.
    EXPECT_EQ(ctrl.dwMaxVideoFrameSize, 640u * 480 * 2);
    // 800x600 is not among the described sizes, so negotiation has to fail.
    EXPECT_NE(uvc_get_stream_ctrl_format_size(handle_.get(), &ctrl, UVC_FRAME_FORMAT_MJPEG, 800, 600, 30), UVC_SUCCESS);
}

TEST_F(UsbCamera, StandardControlsAnswerCurMinMaxDef) {
    open("g2");
    struct Case {
        const char* name;
        // Captureless lambdas convert to plain function pointers. That lets one table hold getters
        // whose libuvc value types differ.
        uvc_error_t (*get)(uvc_device_handle_t*, int32_t*, uvc_req_code);
        int32_t cur, min, max, def;
    };
    // Through libuvc's own getters, each narrowed to int32_t for the table.
    const Case cases[] = {
        {"brightness (signed)",
         [](uvc_device_handle_t* h, int32_t* v, uvc_req_code r) {
             // Each getter reads into the control's own type before widening to int32_t, so a
             // signed int16_t keeps its sign in the table.
             int16_t x = 0;
             auto e = uvc_get_brightness(h, &x, r);
             *v = x;
             return e;
         },
         33, 1, 1000, 33},
        {"contrast",
         [](uvc_device_handle_t* h, int32_t* v, uvc_req_code r) {
             uint16_t x = 0;
             auto e = uvc_get_contrast(h, &x, r);
             *v = x;
             return e;
         },
         1024, 0, 4095, 1024},
        {"focus absolute",
         [](uvc_device_handle_t* h, int32_t* v, uvc_req_code r) {
             uint16_t x = 0;
             auto e = uvc_get_focus_abs(h, &x, r);
             *v = x;
             return e;
         },
         1024, 0, 4095, 1024},
        {"gain",
         [](uvc_device_handle_t* h, int32_t* v, uvc_req_code r) {
             uint16_t x = 0;
             auto e = uvc_get_gain(h, &x, r);
             *v = x;
             return e;
         },
         1, 1, 64, 1},
    };
    // Each control answers all four request codes, and v is reset to the getter's result on each
    // one.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int32_t v = -1;
        ASSERT_EQ(c.get(handle_.get(), &v, UVC_GET_CUR), UVC_SUCCESS);
        EXPECT_EQ(v, c.cur);
        ASSERT_EQ(c.get(handle_.get(), &v, UVC_GET_MIN), UVC_SUCCESS);
        EXPECT_EQ(v, c.min);
        ASSERT_EQ(c.get(handle_.get(), &v, UVC_GET_MAX), UVC_SUCCESS);
        EXPECT_EQ(v, c.max);
        ASSERT_EQ(c.get(handle_.get(), &v, UVC_GET_DEF), UVC_SUCCESS);
        EXPECT_EQ(v, c.def);
    }
    // SET_CUR sticks, with the sign of a signed control intact (hue: no register is selected yet).
    ASSERT_EQ(uvc_set_hue(handle_.get(), -5), UVC_SUCCESS);
    int16_t hue = 0;
    ASSERT_EQ(uvc_get_hue(handle_.get(), &hue, UVC_GET_CUR), UVC_SUCCESS);
    EXPECT_EQ(hue, -5);
    // Outside the range the camera stalls and keeps its value.
    EXPECT_EQ(uvc_set_brightness(handle_.get(), -5), UVC_ERROR_PIPE);
    int16_t brightness = 0;
    ASSERT_EQ(uvc_get_brightness(handle_.get(), &brightness, UVC_GET_CUR), UVC_SUCCESS);
    EXPECT_EQ(brightness, 33);
    // Privacy is a one-byte set that the library sends as its own raw request; the camera only has
    // to accept it here.
    ASSERT_EQ(uvc_set_privacy(handle_.get(), 1), UVC_SUCCESS);
}

// roll_absolute selects a register and zoom_absolute reads or writes the selected register. hue,
// digital_multiplier and the 4-byte request at entity 2, selector 0x0C then report that register's
// minimum, maximum and default.
TEST_F(UsbCamera, RegisterTunnelWritesReadsAndReportsRanges) {
    auto& camera = open("g2-af");
    uvc_device_handle_t* h = handle_.get();
    // Write register 16 = 2, then read it back through a fresh selection.
    ASSERT_EQ(uvc_set_roll_abs(h, 16), UVC_SUCCESS);
    ASSERT_EQ(uvc_set_zoom_abs(h, 2), UVC_SUCCESS);
    ASSERT_EQ(uvc_set_roll_abs(h, 20), UVC_SUCCESS);
    uint16_t value = 0;
    ASSERT_EQ(uvc_get_zoom_abs(h, &value, UVC_GET_CUR), UVC_SUCCESS);
    EXPECT_EQ(value, 55) << "firmware version";
    ASSERT_EQ(uvc_set_roll_abs(h, 16), UVC_SUCCESS);
    ASSERT_EQ(uvc_get_zoom_abs(h, &value, UVC_GET_CUR), UVC_SUCCESS);
    EXPECT_EQ(value, 2);
    // reg reads the virtual camera's own register store, which confirms the write reached the
    // device rather than staying in libuvc.
    EXPECT_EQ(camera.reg(16), 2);

    // Range of register 35, the focus zone: 0 .. grid (3 columns, 3 rows), default the middle zone.
    ASSERT_EQ(uvc_set_roll_abs(h, 35), UVC_SUCCESS);
    int16_t min = -1;
    uint16_t max = 0;
    ASSERT_EQ(uvc_get_hue(h, &min, UVC_GET_CUR), UVC_SUCCESS);
    ASSERT_EQ(uvc_get_digital_multiplier(h, &max, UVC_GET_CUR), UVC_SUCCESS);
    uint8_t def[4] = {};
    // The 4-byte reply is read raw here and assembled below.
    ASSERT_EQ(classGet(2, 0x0C, UVC_GET_CUR, def, 4), 4);
    EXPECT_EQ(min, 0);
    // 0x0303 packs three columns and three rows, one per byte.
    EXPECT_EQ(max, 0x0303);
    // The four bytes are assembled little-endian. In a 3x3 grid the zones number 0 to 8, so the
    // middle zone is 4.
    EXPECT_EQ(def[0] | def[1] << 8 | def[2] << 16 | def[3] << 24, 4);

    // The requests arrived as the camera's log and trace describe them.
    auto requests = camera.requests();
    // Only the first two logged requests are checked, the selection of register 16 and the write
    // of 2.
    ASSERT_GE(requests.size(), 2u);
    EXPECT_EQ(requests[0].unit, "camera");
    EXPECT_EQ(requests[0].control, "roll_absolute");
    EXPECT_EQ(requests[0].request, vcam::kSetCur);
    EXPECT_EQ(requests[0].value, 16);
    EXPECT_EQ(requests[1].control, "zoom_absolute");
    EXPECT_EQ(requests[1].value, 2);
}

TEST_F(UsbCamera, TunnelKnowsOnlyTheModelsRegisters) {
    struct Case {
        const char* spec;
        uint16_t reg;
        uint16_t value, max;
    };
    // A register a model lacks reads 0 with a maximum of 0, and so does an unknown register such
    // as 999; neither stalls, since SUCCESS is asserted. version= overrides register 20, and
    // set=27:2 presets register 27 to 2.
    const Case cases[] = {
        {"g1", 20, 30, 30},          {"g2", 20, 50, 50},         {"g2:version=39", 20, 39, 39},
        {"g2-zoom", 20, 80, 80},     {"g2", 35, 0, 0},           {"g2-zoom", 35, 12, 0x0505},
        {"g2", 52, 0, 0},            {"g2-zoom", 52, 0, 1000},   {"g1", 999, 0, 0},
        {"g1", 27, 1, 2},            {"g2:set=27:2", 27, 2, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.spec) + " register " + std::to_string(c.reg));
        open(c.spec);
        uint16_t value = 0xFFFF, max = 0xFFFF;
        // The cast matches libuvc's signed roll setter; every register number in the table fits in
        // int16_t.
        ASSERT_EQ(uvc_set_roll_abs(handle_.get(), int16_t(c.reg)), UVC_SUCCESS);
        ASSERT_EQ(uvc_get_zoom_abs(handle_.get(), &value, UVC_GET_CUR), UVC_SUCCESS);
        ASSERT_EQ(uvc_get_digital_multiplier(handle_.get(), &max, UVC_GET_CUR), UVC_SUCCESS);
        EXPECT_EQ(value, c.value);
        EXPECT_EQ(max, c.max);
        // Each case tears down by hand because open replaces context_ and handle_. Unplugging also
        // keeps repeated specs, such as "g2" appearing twice, from leaving two cameras with the
        // same IDs for uvc_find_device.
        handle_.reset();
        context_.reset();
        vcam::Testbed::instance().unplugAll();
    }
}

TEST_F(UsbCamera, MissingControlsStall) {
    open("uvc");
    int16_t roll = 0;
    // The generic "uvc" model has no roll control, so both reading and writing it stall.
    EXPECT_EQ(uvc_get_roll_abs(handle_.get(), &roll, UVC_GET_CUR), UVC_ERROR_PIPE);
    EXPECT_EQ(uvc_set_roll_abs(handle_.get(), 16), UVC_ERROR_PIPE);
    int16_t brightness = 0;
    EXPECT_EQ(uvc_get_brightness(handle_.get(), &brightness, UVC_GET_CUR), UVC_SUCCESS) << "a webcam still has it";
    // This is the same teardown as TearDown, done mid-test so a second camera can be opened.
    handle_.reset();
    context_.reset();
    vcam::Testbed::instance().unplugAll();

    // Without the white-balance component, the digital-multiplier limit carries the default.
    auto& camera = open("g2:nocontrol=pu.white_balance_component");
    uint8_t def[4] = {};
    // With register 22 selected, the raw default request stalls at the libusb level, while the
    // limit read still answers. The camera logs three requests: the selection, the stalled request
    // under white_balance_component, and the limit read.
    ASSERT_EQ(uvc_set_roll_abs(handle_.get(), 22), UVC_SUCCESS);
    EXPECT_EQ(classGet(2, 0x0C, UVC_GET_CUR, def, 4), LIBUSB_ERROR_PIPE);
    uint16_t limit = 0;
    ASSERT_EQ(uvc_get_digital_multiplier_limit(handle_.get(), &limit, UVC_GET_CUR), UVC_SUCCESS);
    EXPECT_EQ(limit, 50);
    auto requests = camera.requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_TRUE(requests[1].stalled);
    EXPECT_EQ(requests[1].control, "white_balance_component");
}

// g1 is plugged first so that one camera remains after g2 is unplugged. That gives the enumeration
// counts below something to check.
TEST_F(UsbCamera, UnplugEndsRequestsWithNoDevice) {
    auto& testbed = vcam::Testbed::instance();
    testbed.plug("g1");
    auto& camera = open("g2");
    int16_t brightness = 0;
    ASSERT_EQ(uvc_get_brightness(handle_.get(), &brightness, UVC_GET_CUR), UVC_SUCCESS);
    testbed.unplug(camera);
    EXPECT_FALSE(camera.plugged());
    // Once the camera is gone, both reads and writes on the still-open handle fail with
    // UVC_ERROR_NO_DEVICE rather than a stall.
    EXPECT_EQ(uvc_get_brightness(handle_.get(), &brightness, UVC_GET_CUR), UVC_ERROR_NO_DEVICE);
    EXPECT_EQ(uvc_set_roll_abs(handle_.get(), 16), UVC_ERROR_NO_DEVICE);
    closeAfterUnplug();

    auto ctx = makeContext();
    // Only g1 remains listed after the unplug.
    ASSERT_EQ(listCameras(ctx.get()).size(), 1u);
    auto& again = testbed.replug(camera);
    // A replugged camera gets a new device number, just like a real reconnect.
    EXPECT_NE(again.deviceNumber(), camera.deviceNumber());
    // A fresh context enumerates in port order; a running one lists hot-plugged devices first.
    auto fresh = makeContext();
    auto found = listCameras(fresh.get());
    ASSERT_EQ(found.size(), 2u);
    // In port order, g1 comes first and the replugged g2 second.
    EXPECT_EQ(found[1].name, "Ostrel G2");
}

// As usbfs: an interface belongs to one open file until it is released or that file is closed.
TEST_F(UsbCamera, SecondClaimOfAnInterfaceIsBusy) {
    // At this point the streaming interface is still free, because libuvc claims it only when a
    // stream opens.
    auto& camera = open("g2");  // libuvc holds the control interface
    uvc_device_t* device = nullptr;
    ASSERT_EQ(uvc_find_device(context_.get(), &device, camera.model().vendorId, camera.model().productId, nullptr),
              UVC_SUCCESS);
    UvcDevice owned(device);
    uvc_device_handle_t* second = nullptr;
    // The second libuvc open needs the control interface that the first handle holds, so it fails
    // with UVC_ERROR_BUSY.
    EXPECT_EQ(uvc_open(device, &second), UVC_ERROR_BUSY);

    libusb_device_handle* other = nullptr;
    ASSERT_EQ(libusb_open(libusb_get_device(uvc_get_libusb_handle(handle_.get())), &other), 0);
    EXPECT_EQ(libusb_claim_interface(other, vcam::kControlInterface), LIBUSB_ERROR_BUSY);
    // Interface 7 does not exist on the device, which gives NOT_FOUND rather than BUSY.
    EXPECT_EQ(libusb_claim_interface(other, 7), LIBUSB_ERROR_NOT_FOUND);
    ASSERT_EQ(libusb_claim_interface(other, vcam::kStreamingInterface), 0);
    uvc_stream_ctrl_t ctrl{};
    // The result is not checked here; ctrl only has to be filled for the two stream-open attempts
    // below.
    uvc_get_stream_ctrl_format_size(handle_.get(), &ctrl, UVC_FRAME_FORMAT_MJPEG, 640, 480, 30);
    uvc_stream_handle_t* stream = nullptr;
    // While the other handle holds the streaming interface, libuvc cannot claim it for a stream.
    EXPECT_EQ(uvc_stream_open_ctrl(handle_.get(), &stream, &ctrl), UVC_ERROR_BUSY);
    ASSERT_EQ(libusb_release_interface(other, vcam::kStreamingInterface), 0);
    ASSERT_EQ(uvc_stream_open_ctrl(handle_.get(), &stream, &ctrl), UVC_SUCCESS);
    uvc_stream_close(stream);
    libusb_close(other);

    // Closing a handle gives its interfaces back.
    handle_.reset();
    ASSERT_EQ(uvc_open(device, &second), UVC_SUCCESS);
    // handle_ takes the new handle so that TearDown closes it.
    handle_.reset(second);
}

TEST_F(UsbCamera, SysfsStringsEndWithANewline) {
    // The C++ literal holds one backslash, and it must come through into sysfs unchanged.
    auto& camera = vcam::Testbed::instance().plug("g2:manufacturer=Ostrel\\Labs");
    auto read = [&](const char* name) {
        std::ifstream in(camera.syspath() + "/" + name);
        // The whole file is read, including its trailing newline.
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    EXPECT_EQ(read("manufacturer"), "Ostrel\\Labs\n");
    EXPECT_EQ(read("product"), "Ostrel G2\n");
}

TEST_F(UsbCamera, UeventsReachAUdevMonitor) {
    auto& testbed = vcam::Testbed::instance();
    udev* u = udev_new();
    ASSERT_NE(u, nullptr);
    // The monitor listens on the "udev" netlink source, and its filter keeps only whole-device USB
    // events, so interface events never reach next().
    udev_monitor* monitor = udev_monitor_new_from_netlink(u, "udev");
    ASSERT_NE(monitor, nullptr);
    udev_monitor_filter_add_match_subsystem_devtype(monitor, "usb", "usb_device");
    ASSERT_EQ(udev_monitor_enable_receiving(monitor), 0);
    auto next = [&]() -> std::string {
        pollfd p{udev_monitor_get_fd(monitor), POLLIN, 0};
        // The wait is capped at 60 s. Each outcome is returned as text so that a mismatch shows up
        // in the EXPECT message.
        if (poll(&p, 1, 60000) != 1) return "timeout";  // only an event that never comes takes this long
        udev_device* d = udev_monitor_receive_device(monitor);
        if (!d) return "nothing";
        std::string text = std::string(udev_device_get_action(d)) + " " + udev_device_get_sysname(d);
        udev_device_unref(d);
        return text;
    };
    auto& camera = testbed.plug("g1");
    // A device's sysname is the last component of its syspath.
    std::string name = camera.syspath().substr(camera.syspath().rfind('/') + 1);
    EXPECT_EQ(next(), "add " + name);
    // uevent makes the testbed emit a synthetic event on a camera that stays plugged.
    testbed.uevent(camera, "change");
    EXPECT_EQ(next(), "change " + name);
    testbed.unplug(camera);
    EXPECT_EQ(next(), "remove " + name);
    // The monitor is released before the udev context it was made from.
    udev_monitor_unref(monitor);
    udev_unref(u);
}

TEST_F(UsbCamera, TraceWritesOneLinePerRequest) {
    char path[] = "/tmp/vcam-trace-XXXXXX";
    // mkstemp creates a unique file and rewrites the XXXXXX part of path in place. The descriptor
    // is closed because the testbed is given only the path.
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    vcam::Testbed::instance().setTrace(path);
    open("g1");
    ASSERT_EQ(uvc_set_roll_abs(handle_.get(), 16), UVC_SUCCESS);
    uint16_t zoom = 0;
    ASSERT_EQ(uvc_get_zoom_abs(handle_.get(), &zoom, UVC_GET_CUR), UVC_SUCCESS);
    // Tracing is turned off before the file is read and removed, so only the two requests above
    // are expected in it.
    vcam::Testbed::instance().setTrace("");
    std::ifstream in(path);
    std::vector<std::string> lines;
    // The first space-separated field of each line is dropped; only request, unit, control and
    // value are compared.
    for (std::string line; std::getline(in, line);) lines.push_back(line.substr(line.find(' ') + 1));
    std::remove(path);
    // On g1, register 16 reads back 1, since nothing was written to it.
    EXPECT_EQ(lines, (std::vector<std::string>{"SET_CUR camera roll_absolute 16", "GET_CUR camera zoom_absolute 1"}));
}

struct StreamCase {
    const char* spec;
    uvc_frame_format format;
    int width, height;
};

// UsbStream reuses UsbCamera's SetUp and TearDown, with each StreamCase as its parameter.
class UsbStream : public UsbCamera, public ::testing::WithParamInterface<StreamCase> {};

// Collects what the stream callback sees (on libuvc's frame thread).
struct Seen {
    // The mutex guards frames and last, which libuvc's frame thread writes and the test thread
    // reads.
    std::mutex mutex;
    int frames = 0;
    std::vector<uint8_t> last;

    static void callback(uvc_frame_t* frame, void* user) {
        auto* s = static_cast<Seen*>(user);
        std::lock_guard lock(s->mutex);
        auto* bytes = static_cast<const uint8_t*>(frame->data);
        // The bytes are copied because the test compares them after streaming has stopped.
        s->last.assign(bytes, bytes + frame->data_bytes);
        ++s->frames;
    }
    int count() {
        std::lock_guard lock(mutex);
        return frames;
    }
    // Polls every 10 ms until n frames have arrived or the deadline passes. The final count is
    // checked again so a frame landing at the deadline still counts.
    bool waitFor(int n, std::chrono::milliseconds limit) {
        auto deadline = std::chrono::steady_clock::now() + limit;
        while (count() < n && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(10ms);
        return count() >= n;
    }
};

TEST_P(UsbStream, DeliversFramesToTheCallback) {
    const auto& c = GetParam();
    auto& camera = open(c.spec);
    uvc_stream_ctrl_t ctrl{};
    ASSERT_EQ(uvc_get_stream_ctrl_format_size(handle_.get(), &ctrl, c.format, c.width, c.height, 30), UVC_SUCCESS);
    Seen seen;
    ASSERT_EQ(uvc_start_streaming(handle_.get(), &ctrl, &Seen::callback, &seen, 0), UVC_SUCCESS);
    EXPECT_TRUE(seen.waitFor(5, 30s));
    // Streaming stops before seen.last is read, so no callback runs during the comparison.
    uvc_stop_streaming(handle_.get());
    EXPECT_GE(camera.framesSent(), 5u);

    // Each frame arrives whole: one of the payload source's frames, byte for byte.
    auto committed = camera.committed();
    ASSERT_TRUE(committed);
    // The source is rebuilt from the committed format and size plus the model's payload, so its
    // frames n in [0, clipLength) are the candidates for the last delivered frame.
    vcam::PayloadSource source(committed->fourcc, committed->size.width, committed->size.height, 30,
                               camera.model().payload);
    bool found = false;
    for (uint64_t n = 0; n < source.clipLength() && !found; ++n) {
        auto frame = source.frame(n);
        // Sizes are compared first so std::equal never reads past seen.last.
        found = seen.last.size() == frame.size() && std::equal(frame.begin(), frame.end(), seen.last.begin());
    }
    EXPECT_TRUE(found) << "a delivered frame of " << seen.last.size() << " bytes matches no frame of the clip";
}

TEST_F(UsbCamera, SeveralCamerasStreamAtOnce) {
    auto& testbed = vcam::Testbed::instance();
    testbed.plug("g1");
    // The second g1 gets its own pid so the two cameras differ, and it uses iso transfers where
    // the first uses the default.
    testbed.plug("g1:pid=abce,transfer=iso");
    context_ = makeContext();
    uvc_device_t** list = nullptr;
    ASSERT_EQ(uvc_get_device_list(context_.get(), &list), UVC_SUCCESS);
    std::vector<UvcHandle> handles;
    for (int i = 0; list[i]; ++i) {
        uvc_device_handle_t* h = nullptr;
        // Both cameras are opened from one context's list, so streaming runs for both at the same
        // time.
        ASSERT_EQ(uvc_open(list[i], &h), UVC_SUCCESS);
        handles.emplace_back(h);
    }
    uvc_free_device_list(list, 1);
    ASSERT_EQ(handles.size(), 2u);
    // Each camera gets its own Seen, so a frame from one never counts toward the other.
    Seen seen[2];
    for (std::size_t i = 0; i < 2; ++i) {
        uvc_stream_ctrl_t ctrl{};
        ASSERT_EQ(uvc_get_stream_ctrl_format_size(handles[i].get(), &ctrl, UVC_FRAME_FORMAT_MJPEG, 640, 480, 30),
                  UVC_SUCCESS);
        ASSERT_EQ(uvc_start_streaming(handles[i].get(), &ctrl, &Seen::callback, &seen[i], 0), UVC_SUCCESS);
    }
    EXPECT_TRUE(seen[0].waitFor(5, 30s));
    EXPECT_TRUE(seen[1].waitFor(5, 30s));
    for (auto& h : handles) uvc_stop_streaming(h.get());
    // The handles are closed here, before TearDown exits context_, which they belong to.
    handles.clear();
}

TEST_F(UsbCamera, UnplugMidStreamEndsTheStream) {
    auto& camera = open("g1:transfer=iso");
    uvc_stream_ctrl_t ctrl{};
    ASSERT_EQ(uvc_get_stream_ctrl_format_size(handle_.get(), &ctrl, UVC_FRAME_FORMAT_MJPEG, 640, 480, 30), UVC_SUCCESS);
    Seen seen;
    ASSERT_EQ(uvc_start_streaming(handle_.get(), &ctrl, &Seen::callback, &seen, 0), UVC_SUCCESS);
    // Two frames show the stream is flowing before the unplug.
    ASSERT_TRUE(seen.waitFor(2, 30s));
    vcam::Testbed::instance().unplug(camera);
    // The first 100 ms lets frames already in flight land; the count must then stay flat for 300
    // ms.
    std::this_thread::sleep_for(100ms);
    int frames = seen.count();
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(seen.count(), frames) << "frames after the unplug";
    // uvc_stop_streaming runs on another thread, and the test waits at most 60 s for it.
    auto stopped = std::async(std::launch::async, [&] { uvc_stop_streaming(handle_.get()); });
    EXPECT_EQ(stopped.wait_for(60s), std::future_status::ready) << "stopping a stream of a vanished camera hangs";
    closeAfterUnplug();
}

// The H.264, H.265 and NV12 cases are built only when libuvc supports those formats. Cases are
// named by index, case0 onwards.
INSTANTIATE_TEST_SUITE_P(Transfers, UsbStream,
                         ::testing::Values(StreamCase{"g1", UVC_FRAME_FORMAT_MJPEG, 640, 480},
                                           StreamCase{"g1:transfer=iso", UVC_FRAME_FORMAT_MJPEG, 640, 480},
                                           StreamCase{"g1", UVC_FRAME_FORMAT_YUYV, 640, 480},
                                           StreamCase{"g1:transfer=iso,header=2", UVC_FRAME_FORMAT_YUYV, 640, 480},
                                           StreamCase{"g1:header=2", UVC_FRAME_FORMAT_YUYV, 640, 480},
                                           StreamCase{"g1:transfer=iso", UVC_FRAME_FORMAT_YUYV, 640, 480},
                                           StreamCase{"g1:uvc=1.0", UVC_FRAME_FORMAT_MJPEG, 1280, 720}
#ifdef OSTREL_LIBUVC_HAS_H264_H265_NV12
                                           ,
                                           StreamCase{"g2", UVC_FRAME_FORMAT_H264, 640, 480},
                                           StreamCase{"g2:transfer=iso", UVC_FRAME_FORMAT_H265, 640, 480},
                                           StreamCase{"g2", UVC_FRAME_FORMAT_NV12, 640, 480}
#endif
                                           ),
                         [](const auto& info) { return "case" + std::to_string(info.index); });

}  // namespace
