// Controls through the real libuvc and libusb, watched from the camera's side.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ostrel.h"
#include "usb/testbed.h"

using vcam::ControlRequest;
using vcam::Testbed;

namespace {

// One logged control request, reduced to what the tests compare: request name, control name and
// value. Defaulted equality lets whole vectors go to EXPECT_EQ, and operator<< lets gtest print
// both sides of a mismatch.
struct Seen {
    std::string request;
    std::string control;
    int64_t value;
    friend bool operator==(const Seen&, const Seen&) = default;
    friend std::ostream& operator<<(std::ostream& os, const Seen& s) {
        return os << s.request << " " << s.control << " " << s.value;
    }
};

// Maps a UVC request byte to the name used in the expected lists, so 0x82 gives "GET_MIN". Any
// byte not listed becomes "other", so an unexpected request still appears in a mismatch instead of
// being dropped.
std::string requestName(uint8_t r) {
    switch (r) {
        case 0x01: return "SET_CUR";
        case 0x81: return "GET_CUR";
        case 0x82: return "GET_MIN";
        case 0x83: return "GET_MAX";
        case 0x87: return "GET_DEF";
        default: return "other";
    }
}

// Converts the camera's log in order. Timing, length and the stall flag are left out here; tests
// that need them read the raw requests.
std::vector<Seen> seen(const std::vector<ControlRequest>& requests) {
    std::vector<Seen> out;
    for (const auto& r : requests) out.push_back({requestName(r.request), r.control, r.value});
    return out;
}

// An opened camera whose request log starts after open.
struct Opened {
    // Plugs the camera, opens it with a null id (the first listed camera), then clears the log.
    // Clearing must come after the open, or the requests the open itself makes would be in every
    // expected list.
    explicit Opened(const char* spec) : camera(Testbed::instance().plug(spec)) {
        handle = Ostrel_open(nullptr);
        // A failed open is reported, but the test goes on with a null handle.
        EXPECT_NE(handle, nullptr) << spec;
        camera.clearRequests();
    }
    // Closing in the destructor releases the camera even when an ASSERT ends the test early.
    ~Opened() { Ostrel_close(handle); }
    vcam::VirtualCamera& camera;
    void* handle = nullptr;
};

}  // namespace

TEST(Tunnel, WhiteBalanceRegionModeReappliesTheRegionHeight) {
    Opened cam("g2");
    // Preloads register 10 with a value that is easy to recognise when it is read back in the log.
    cam.camera.setReg(10, 360);
    ASSERT_EQ(Ostrel_put(cam.handle, OSTREL_WBMODE, 2), OSTREL_S_OK);
    const std::vector<Seen> expected = {
        {"SET_CUR", "roll_absolute", 16}, {"SET_CUR", "zoom_absolute", 2},   {"SET_CUR", "roll_absolute", 10},
        {"GET_CUR", "zoom_absolute", 360}, {"SET_CUR", "roll_absolute", 10}, {"SET_CUR", "zoom_absolute", 360},
    };
    const auto requests = cam.camera.requests();
    EXPECT_EQ(seen(requests), expected);
    EXPECT_EQ(cam.camera.reg(16), 2);
    // Every step waits at least 2 ms after the one before.
    for (std::size_t i = 1; i < requests.size(); ++i)
        EXPECT_GE(requests[i].timeMs - requests[i - 1].timeMs, 1.9) << "before request " << i;
}

// The range read must end with requests on hue, digital_multiplier and white_balance_component, in
// that order.
TEST(Tunnel, RegisterRoundTripAndRange) {
    Opened cam("g2");
    int32_t v = -1, min = -1, max = -1, def = -1;
    ASSERT_EQ(Ostrel_put(cam.handle, OSTREL_HFLIP, 1), OSTREL_S_OK);
    ASSERT_EQ(Ostrel_get(cam.handle, OSTREL_HFLIP, &v), OSTREL_S_OK);
    EXPECT_EQ(v, 1);
    ASSERT_EQ(Ostrel_range(cam.handle, OSTREL_BITRATE, &min, &max, &def), OSTREL_S_OK);
    EXPECT_LT(min, max);
    EXPECT_GE(def, min);
    EXPECT_LE(def, max);
    const auto requests = seen(cam.camera.requests());
    // At least three requests are needed before indexing from the end.
    ASSERT_GE(requests.size(), 3u);
    EXPECT_EQ(requests.end()[-3].control, "hue");
    EXPECT_EQ(requests.end()[-2].control, "digital_multiplier");
    EXPECT_EQ(requests.end()[-1].control, "white_balance_component");
}

// With "wbstall", the second-to-last request stalls. The library then reads
// digital_multiplier_limit, and that control's value becomes def.
TEST(Tunnel, DefaultFallsBackToTheMultiplierLimit) {
    Opened cam("g2:wbstall");
    int32_t min = -1, max = -1, def = -1;
    ASSERT_EQ(Ostrel_range(cam.handle, OSTREL_BITRATE, &min, &max, &def), OSTREL_S_OK);
    const auto requests = cam.camera.requests();
    ASSERT_GE(requests.size(), 2u);
    EXPECT_TRUE(requests.end()[-2].stalled);
    EXPECT_EQ(requests.back().control, "digital_multiplier_limit");
    EXPECT_EQ(def, requests.back().value);
}

// On g2-af, exposure time travels on brightness, privacy on privacy, and focus position on
// backlight_compensation. The GET_CUR reads back the 120 just set.
TEST(StandardControls, CarriedOnTheirUvcControls) {
    Opened cam("g2-af");
    int32_t v = 0;
    ASSERT_EQ(Ostrel_put(cam.handle, OSTREL_EXPOTIME, 120), OSTREL_S_OK);
    ASSERT_EQ(Ostrel_get(cam.handle, OSTREL_EXPOTIME, &v), OSTREL_S_OK);
    EXPECT_EQ(v, 120);
    ASSERT_EQ(Ostrel_put(cam.handle, OSTREL_PRIVACY, 1), OSTREL_S_OK);
    ASSERT_EQ(Ostrel_put(cam.handle, OSTREL_FOCUS_POS, 300), OSTREL_S_OK);
    const std::vector<Seen> expected = {{"SET_CUR", "brightness", 120},
                                        {"GET_CUR", "brightness", 120},
                                        {"SET_CUR", "privacy", 1},
                                        {"SET_CUR", "backlight_compensation", 300}};
    EXPECT_EQ(seen(cam.camera.requests()), expected);
    // The privacy SET_CUR carries a single byte.
    EXPECT_EQ(cam.camera.requests()[2].length, 1);
}

// Without a focus module, focus and zoom identifiers are refused before any request goes out, so
// the log stays empty.
TEST(StandardControls, GatedIdentifiersSendNothing) {
    Opened cam("g2");  // no focus module: af version 0
    int32_t v = 0;
    EXPECT_EQ(Ostrel_get(cam.handle, OSTREL_FOCUS_MODE, &v), OSTREL_E_NOTIMPL);
    EXPECT_EQ(Ostrel_put(cam.handle, OSTREL_FOCUS_POS, 1), OSTREL_E_NOTIMPL);
    EXPECT_EQ(Ostrel_range(cam.handle, OSTREL_ZOOM, &v, &v, &v), OSTREL_E_NOTIMPL);
    EXPECT_TRUE(cam.camera.requests().empty());
}

// The camera has no pu.gain control, so it stalls the request, and both directions report E_FAIL.
TEST(StandardControls, MissingControlStalls) {
    Opened cam("g2:nocontrol=pu.gain");
    int32_t v = 0;
    EXPECT_EQ(Ostrel_get(cam.handle, OSTREL_GAIN, &v), OSTREL_E_FAIL);
    EXPECT_EQ(Ostrel_put(cam.handle, OSTREL_GAIN, 2), OSTREL_E_FAIL);
}

// Values the control's field cannot hold never leave the library; values the field holds but the
// camera's range does not are sent and stalled by the camera, as a real one does.
TEST(Refusals, OverWidePutsSendNothingAndOutOfRangeOnesStall) {
    Opened cam("g2");
    // Saved to check afterwards that none of the refused puts changed the register.
    const int32_t brightness = cam.camera.reg(OSTREL_BRIGHTNESS);
    // 99999, -40000 and 256 are beyond what the control's field holds, so each is rejected with
    // INVALIDARG and no request is sent.
    EXPECT_EQ(Ostrel_put(cam.handle, OSTREL_BRIGHTNESS, 99999), OSTREL_E_INVALIDARG);
    EXPECT_EQ(Ostrel_put(cam.handle, OSTREL_EXPOTIME, -40000), OSTREL_E_INVALIDARG);
    EXPECT_EQ(Ostrel_put(cam.handle, OSTREL_PRIVACY, 256), OSTREL_E_INVALIDARG);
    EXPECT_TRUE(cam.camera.requests().empty()) << "an over-wide put reached the camera";

    struct Case {
        const char* what;
        uint32_t id;
        int32_t val;
        const char* control;  // the SET_CUR that stalls
    };
    // Each value fits the field but not the camera's range. The expected control shows the
    // carrier: exposure goes on brightness; the others go through zoom_absolute, as the tunnel
    // writes do.
    const Case cases[] = {
        {"brightness 300 on 0..255", OSTREL_BRIGHTNESS, 300, "zoom_absolute"},
        {"exposure 5000 on 1..1000", OSTREL_EXPOTIME, 5000, "brightness"},
        {"hflip 2", OSTREL_HFLIP, 2, "zoom_absolute"},
        {"anti-flicker 7", OSTREL_FLICKER, 7, "zoom_absolute"},
        {"read-only version", OSTREL_VERSION, 51, "zoom_absolute"},
    };
    for (const auto& c : cases) {
        // Clearing before each put makes back() that put's own last request.
        cam.camera.clearRequests();
        EXPECT_EQ(Ostrel_put(cam.handle, c.id, c.val), OSTREL_E_FAIL) << c.what;
        const auto requests = cam.camera.requests();
        ASSERT_FALSE(requests.empty()) << c.what;
        EXPECT_EQ(requests.back().control, c.control) << c.what;
        EXPECT_TRUE(requests.back().stalled) << c.what;
    }
    // Stalled puts leave the registers as they were; version stays at 50, the value a plain g2
    // reports at open.
    EXPECT_EQ(cam.camera.reg(OSTREL_BRIGHTNESS), brightness);
    EXPECT_EQ(cam.camera.reg(OSTREL_VERSION), 50);
}

// After the camera is unplugged under an open handle, get and put report NOT_FOUND rather than
// FAIL.
TEST(Unplug, ControlsReportTheMissingCamera) {
    Opened cam("g2");
    Testbed::instance().unplug(cam.camera);
    int32_t v = 0;
    EXPECT_EQ(Ostrel_get(cam.handle, OSTREL_HFLIP, &v), OSTREL_E_NOT_FOUND);
    EXPECT_EQ(Ostrel_put(cam.handle, OSTREL_EXPOTIME, 3), OSTREL_E_NOT_FOUND);
}
