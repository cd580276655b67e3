// The camera's answers on its control endpoint and its payload framing, without USB underneath.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "camera.h"

namespace {

using vcam::Camera;
using vcam::Entity;

// Drives a Camera the way a host's control transfers do.
struct Host {
    // Owns the camera built from the spec; every request goes through Camera::control with 0 as
    // the last argument.
    Camera camera;
    explicit Host(const char* spec) : camera(vcam::parseCameraSpec(spec)) {}

    // A class request to an interface, host to device (0x21). wValue carries the selector in its
    // high byte, wIndex the entity id in its high byte with interface 0 below, and wLength the
    // data size.
    vcam::ControlReply set(Entity entity, uint8_t selector, std::vector<uint8_t> data) {
        vcam::SetupPacket s{0x21, vcam::kSetCur, uint16_t(selector << 8), uint16_t(uint8_t(entity) << 8),
                            uint16_t(data.size())};
        return camera.control(s, data, 0);
    }
    // The same layout with 0xA1, device to host; length is the most the host accepts.
    vcam::ControlReply get(Entity entity, uint8_t selector, uint8_t request, uint16_t length) {
        vcam::SetupPacket s{0xA1, request, uint16_t(selector << 8), uint16_t(uint8_t(entity) << 8), length};
        return camera.control(s, {}, 0);
    }
    // A 16-bit control value, or -1 on a stall.
    long get16(Entity entity, uint8_t selector, uint8_t request = vcam::kGetCur) {
        auto r = get(entity, selector, request, 2);
        return r.stall ? -1 : long(r.data[0] | r.data[1] << 8);
    }
    bool set16(Entity entity, uint8_t selector, uint16_t value) {
        return !set(entity, selector, {uint8_t(value), uint8_t(value >> 8)}).stall;
    }
    // The tunnel as the library drives it.
    void put(uint16_t reg, uint16_t value) {
        // Roll (0x0F) selects the register and zoom (0x0B) then writes its value, so the order
        // matters. A failing ASSERT here returns only from put, not from the test.
        ASSERT_TRUE(set16(Entity::cameraTerminal, 0x0F, reg));
        ASSERT_TRUE(set16(Entity::cameraTerminal, 0x0B, value));
    }
    long read(uint16_t reg) {
        // The select's result is ignored; only the zoom read's stall shows, as −1.
        set16(Entity::cameraTerminal, 0x0F, reg);
        return get16(Entity::cameraTerminal, 0x0B);
    }
};

TEST(Tunnel, SelectsWritesAndReadsRegisters) {
    Host host("g2-af");
    host.put(16, 2);
    EXPECT_EQ(host.read(20), 55);
    EXPECT_EQ(host.read(16), 2);
    EXPECT_EQ(host.camera.reg(16), 2);
    EXPECT_EQ(host.get16(Entity::cameraTerminal, 0x0F), 16) << "roll reads the selected register";

    host.put(999, 7);
    // Register 999 does not exist, yet selecting and writing it pass put's assertions, and it
    // reads 0.
    EXPECT_EQ(host.read(999), 0) << "unknown registers read 0 and ignore writes";
    host.put(26, 255);
    EXPECT_EQ(host.read(26), 255);
}

// Out-of-range and read-only writes stall, and the request error code control tells why, as UVC 1.1
// cameras do; the value in the camera is left as it was.
TEST(RangeChecks, RefusedWritesStallWithTheirErrorCode) {
    // Selectors as these tests use them; zoom writes the register selected through roll.
    const uint8_t hue = 0x06, brightness = 0x02, privacy = 0x11, roll = 0x0F, zoom = 0x0B;
    struct Case {
        const char* what;
        const char* spec;
        std::optional<uint16_t> reg;  // selected through roll first
        Entity entity;
        uint8_t selector;
        std::vector<uint8_t> data;
        uint8_t error;  // kNoError: the write is taken
    };
    // Worked values: 0x012C is 300, which register 26 refuses while taking 255. 0xFFF6 is −10 and
    // 0xFFF5 is −11 against the minimum −10, so the register reads signed. 0x1388 is 5000, 0xFF4B
    // is −181 for hue and 0x03E9 is 1001. A 1-byte write to a 2-byte control is an invalid
    // request.
    const Case cases[] = {
        {"register in range", "g2", 26, Entity::cameraTerminal, zoom, {255, 0}, vcam::kNoError},
        {"register above its maximum", "g2", 26, Entity::cameraTerminal, zoom, {0x2C, 0x01}, vcam::kOutOfRange},
        {"flip 2", "g2", 2, Entity::cameraTerminal, zoom, {2, 0}, vcam::kOutOfRange},
        {"anti-flicker 7", "g1", 27, Entity::cameraTerminal, zoom, {7, 0}, vcam::kOutOfRange},
        {"read-only version", "g2", 20, Entity::cameraTerminal, zoom, {50, 0}, vcam::kWrongState},
        {"negative register, signed reading", "g2:register=70:-10:10:0", 70, Entity::cameraTerminal, zoom,
         {0xF6, 0xFF}, vcam::kNoError},
        {"negative register below its minimum", "g2:register=70:-10:10:0", 70, Entity::cameraTerminal, zoom,
         {0xF5, 0xFF}, vcam::kOutOfRange},
        {"unknown register swallows", "g2", 999, Entity::cameraTerminal, zoom, {0xFF, 0xFF}, vcam::kNoError},
        {"any register number selects", "g2", std::nullopt, Entity::cameraTerminal, roll, {0x2C, 0x01},
         vcam::kNoError},
        {"exposure 5000 on 1..1000", "g2", std::nullopt, Entity::processingUnit, brightness, {0x88, 0x13},
         vcam::kOutOfRange},
        {"exposure 0", "g2", std::nullopt, Entity::processingUnit, brightness, {0, 0}, vcam::kOutOfRange},
        {"signed control below", "g2", std::nullopt, Entity::processingUnit, hue, {0x4B, 0xFF}, vcam::kOutOfRange},
        {"privacy 2", "g2", std::nullopt, Entity::cameraTerminal, privacy, {2}, vcam::kOutOfRange},
        {"roll as an angle without the tunnel", "g2:tunnel=0", std::nullopt, Entity::cameraTerminal, roll,
         {0xB5, 0}, vcam::kOutOfRange},
        {"zoom without a register selected", "g2", std::nullopt, Entity::cameraTerminal, zoom, {0xE9, 0x03},
         vcam::kOutOfRange},
        {"missing control", "g2:nocontrol=pu.gain", std::nullopt, Entity::processingUnit, 0x04, {1, 0},
         vcam::kInvalidControl},
        {"wrong length", "g2", std::nullopt, Entity::processingUnit, brightness, {1}, vcam::kInvalidRequest},
    };
    // A fresh camera per case keeps one case's error code and values from leaking into the next.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Host host(c.spec);
        if (c.reg) {
            ASSERT_TRUE(host.set16(Entity::cameraTerminal, roll, *c.reg));
        }
        // The value before the write comes from the register when one was selected, otherwise from
        // the control itself.
        const long before = c.reg ? host.camera.reg(*c.reg) : long(host.camera.controlValue(c.entity, c.selector));
        const auto reply = host.set(c.entity, c.selector, c.data);
        EXPECT_EQ(reply.stall, c.error != vcam::kNoError);
        EXPECT_EQ(host.camera.requestError(), c.error);
        // Reading the error code control must not stall, and it returns the one-byte code left by
        // the write.
        auto code = host.get(Entity::videoControl, vcam::kRequestErrorCodeControl, vcam::kGetCur, 1);
        ASSERT_FALSE(code.stall);
        EXPECT_EQ(code.data, std::vector<uint8_t>{c.error});
        if (c.error != vcam::kNoError) {
            const long after = c.reg ? host.camera.reg(*c.reg) : long(host.camera.controlValue(c.entity, c.selector));
            EXPECT_EQ(after, before) << "a refused write changes nothing";
        }
    }

    // The code stays until the next request other than its own reading, which clears it on success.
    Host host("g2");
    host.set16(Entity::processingUnit, brightness, 5000);
    EXPECT_EQ(host.get(Entity::videoControl, vcam::kRequestErrorCodeControl, vcam::kGetCur, 1).data[0],
              vcam::kOutOfRange);
    // A second read still gives the code, so reading it does not clear it.
    EXPECT_EQ(host.get(Entity::videoControl, vcam::kRequestErrorCodeControl, vcam::kGetCur, 1).data[0],
              vcam::kOutOfRange);
    // Another successful request, here GET_CUR on brightness returning 33, resets the code to
    // kNoError.
    EXPECT_EQ(host.get16(Entity::processingUnit, brightness), 33);
    EXPECT_EQ(host.camera.requestError(), vcam::kNoError);
    EXPECT_TRUE(host.set(Entity::videoControl, vcam::kRequestErrorCodeControl, {0}).stall) << "read-only";
    EXPECT_EQ(host.camera.requestError(), vcam::kInvalidRequest);

    // A front standing for a driver that hands values on unchecked.
    Host unchecked("g2");
    unchecked.camera.setRangeChecks(false);
    EXPECT_TRUE(unchecked.set16(Entity::processingUnit, brightness, 5000));
    unchecked.put(20, 99);
    EXPECT_EQ(unchecked.read(20), 50) << "constant registers still ignore writes";
}

TEST(Tunnel, RangeRidesOnHueDigitalMultiplierAndWhiteBalance) {
    Host host("g2-zoom");
    ASSERT_TRUE(host.set16(Entity::cameraTerminal, 0x0F, 35));
    // With register 35 selected, hue reads 0, selector 0x0E reads the register's maximum 0x0505,
    // and the 4-byte 0x0C and the 2-byte 0x0F both read 12.
    EXPECT_EQ(host.get16(Entity::processingUnit, 0x06), 0);
    EXPECT_EQ(host.get16(Entity::processingUnit, 0x0E), 0x0505);
    auto def = host.get(Entity::processingUnit, 0x0C, vcam::kGetCur, 4);
    ASSERT_FALSE(def.stall);
    ASSERT_EQ(def.data.size(), 4u);
    EXPECT_EQ(def.data[0] | def.data[1] << 8 | def.data[2] << 16 | def.data[3] << 24, 12);
    EXPECT_EQ(host.get16(Entity::processingUnit, 0x0F), 12) << "digital multiplier limit: the same default";
    // The controls' own ranges are untouched by the tunnel.
    EXPECT_EQ(host.get16(Entity::processingUnit, 0x0E, vcam::kGetMax), 400);

    Host stalls("g2:wbstall");
    // Under wbstall, the 4-byte read of 0x0C stalls while 0x0F still reads a value, 50, for
    // register 22.
    stalls.set16(Entity::cameraTerminal, 0x0F, 22);
    EXPECT_TRUE(stalls.get(Entity::processingUnit, 0x0C, vcam::kGetCur, 4).stall);
    EXPECT_EQ(stalls.get16(Entity::processingUnit, 0x0F), 50);

    // Before any register is selected, hue is an ordinary control.
    Host fresh("g1");
    EXPECT_EQ(fresh.get16(Entity::processingUnit, 0x06), 0);
    // −20 goes through uint16_t as 0xFFEC and comes back signed through int16_t.
    EXPECT_TRUE(fresh.set16(Entity::processingUnit, 0x06, uint16_t(-20)));
    EXPECT_EQ(int16_t(fresh.get16(Entity::processingUnit, 0x06)), -20);
}

TEST(StandardControls, AnswerEveryRequestOrStall) {
    Host host("g1:nocontrol=pu.gain");
    struct Case {
        Entity entity;
        uint8_t selector;
        uint8_t request;
        uint16_t length;
        std::vector<uint8_t> answer;  // empty: stall
    };
    // Answers are bytes: GET_INFO 0x03, lengths 2 and 4, a brightness range of 1 to 1000 (0xE8,
    // 0x03) and a resolution of 10 on 0x0A. An empty answer marks a stall for a removed control, a
    // control the family lacks, the unknown request code 0x90 and the output terminal.
    const Case cases[] = {
        {Entity::processingUnit, 0x02, vcam::kGetInfo, 1, {0x03}},
        {Entity::processingUnit, 0x02, vcam::kGetLen, 2, {2, 0}},
        {Entity::processingUnit, 0x0C, vcam::kGetLen, 2, {4, 0}},
        {Entity::processingUnit, 0x02, vcam::kGetMin, 2, {1, 0}},
        {Entity::processingUnit, 0x02, vcam::kGetMax, 2, {0xE8, 0x03}},
        {Entity::processingUnit, 0x0A, vcam::kGetRes, 2, {10, 0}},
        {Entity::cameraTerminal, 0x11, vcam::kGetDef, 1, {0}},
        {Entity::cameraTerminal, 0x06, vcam::kGetCur, 1, {0x00}},  // short read: the first byte only
        {Entity::processingUnit, 0x04, vcam::kGetCur, 2, {}},      // removed by the option
        {Entity::processingUnit, 0x10, vcam::kGetCur, 1, {}},      // hue auto: not on the family
        {Entity::processingUnit, 0x02, 0x90, 2, {}},               // no such request
        {Entity::outputTerminal, 0x01, vcam::kGetCur, 1, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(vcam::entityName(c.entity)) + " selector " + std::to_string(c.selector) + " " +
                     vcam::requestName(c.request));
        auto reply = host.get(c.entity, c.selector, c.request, c.length);
        EXPECT_EQ(reply.stall, c.answer.empty());
        if (!reply.stall) {
            EXPECT_EQ(reply.data, c.answer);
        }
    }
    // One byte for the 2-byte brightness stalls, while the 1-byte privacy control takes one byte
    // and stores 1.
    EXPECT_TRUE(host.set(Entity::processingUnit, 0x02, {1}).stall) << "SET_CUR shorter than the control";
    EXPECT_FALSE(host.set(Entity::cameraTerminal, 0x11, {1}).stall);
    EXPECT_EQ(host.camera.controlValue(Entity::cameraTerminal, 0x11), 1);
}

TEST(Requests, AreLoggedAndTraced) {
    Host host("g1");
    std::vector<vcam::ControlRequest> seen;
    // The hook sees each control request: put makes two and the get makes one, giving three
    // entries.
    host.camera.onRequest = [&](const vcam::ControlRequest& r) { seen.push_back(r); };
    host.put(16, 2);
    host.get(Entity::processingUnit, 0x04, vcam::kGetCur, 2);
    host.camera.onRequest = nullptr;
    ASSERT_EQ(seen.size(), 3u);
    // A trace line is a time, the request name, the entity, the control name and the value; the
    // roll entry shows the selected register number 16.
    EXPECT_EQ(vcam::traceLine(seen[0]), "0.000 SET_CUR camera roll_absolute 16");
    EXPECT_EQ(vcam::traceLine(seen[1]), "0.000 SET_CUR camera zoom_absolute 2");
    EXPECT_EQ(vcam::traceLine(seen[2]), "0.000 GET_CUR processing gain 1");

    Host webcam("uvc");
    webcam.camera.onRequest = [&](const vcam::ControlRequest& r) { seen.push_back(r); };
    webcam.set16(Entity::cameraTerminal, 0x0F, 16);
    // On the uvc model the same roll write stalls, and its line carries value 0 and the STALL
    // mark.
    EXPECT_EQ(vcam::traceLine(seen.back()), "0.000 SET_CUR camera roll_absolute 0 STALL");
}

// Builds a probe or commit block. Byte 0 is bmHint with bit 0 set, bytes 2 and 3 are the format
// and frame indices, and bytes 4 to 7 hold dwFrameInterval copied in host byte order; the rest
// stays 0. UVC 1.1 blocks are 34 bytes, UVC 1.0 ones 26.
std::vector<uint8_t> probeBlock(uint8_t format, uint8_t frame, uint32_t interval, std::size_t length = 34) {
    std::vector<uint8_t> b(length);
    b[0] = 1;
    b[2] = format;
    b[3] = frame;
    std::memcpy(&b[4], &interval, 4);
    return b;
}

uint32_t field32(const std::vector<uint8_t>& b, std::size_t at) {
    uint32_t v;
    std::memcpy(&v, &b[at], 4);
    return v;
}

TEST(ProbeCommit, NegotiatesLikeACamera) {
    struct Case {
        const char* spec;
        uint8_t format, frame;
        uint32_t interval;
        uint8_t gotFormat, gotFrame;
        uint32_t gotInterval, frameSize, payloadSize;
    };
    // 400000 is nearer 333333 (66667 away) than 666666, 0 takes the default, and format 9 frame 9
    // fall back to the first of each. Frame sizes are width × height × 2, except 1.5 bytes per
    // pixel for g2's format 4, NV12. The payload size is 32768 for bulk and 1024 for isochronous.
    const Case cases[] = {
        {"g1", 1, 2, 333333, 1, 2, 333333, 1280 * 720 * 2, 32768},
        {"g1", 2, 1, 666666, 2, 1, 666666, 640 * 480 * 2, 32768},
        {"g1", 1, 3, 400000, 1, 3, 333333, 640 * 480 * 2, 32768},  // nearest offered interval
        {"g1", 1, 3, 0, 1, 3, 333333, 640 * 480 * 2, 32768},       // none asked: the default
        {"g1", 9, 9, 333333, 1, 1, 333333, 1920 * 1080 * 2, 32768},  // out of range: the first
        {"g2", 4, 3, 666666, 4, 3, 666666, 640 * 480 * 3 / 2, 32768},
        {"g2:transfer=iso", 2, 2, 333333, 2, 2, 333333, 1280 * 720 * 2, 1024},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.spec) + " format " + std::to_string(c.format) + " frame " + std::to_string(c.frame));
        Host host(c.spec);
        // wValue 0x0100 is VS_PROBE_CONTROL, and kStreamingInterface in wIndex addresses the
        // streaming interface.
        vcam::SetupPacket set{0x21, vcam::kSetCur, 0x0100, vcam::kStreamingInterface, 34};
        auto block = probeBlock(c.format, c.frame, c.interval);
        ASSERT_FALSE(host.camera.control(set, block, 0).stall);
        vcam::SetupPacket get{0xA1, vcam::kGetCur, 0x0100, vcam::kStreamingInterface, 34};
        auto answer = host.camera.control(get, {}, 0);
        ASSERT_FALSE(answer.stall);
        ASSERT_EQ(answer.data.size(), 34u);
        EXPECT_EQ(answer.data[2], c.gotFormat);
        EXPECT_EQ(answer.data[3], c.gotFrame);
        EXPECT_EQ(field32(answer.data, 4), c.gotInterval);
        // Offsets 18 and 22 are dwMaxVideoFrameSize and dwMaxPayloadTransferSize.
        EXPECT_EQ(field32(answer.data, 18), c.frameSize);
        EXPECT_EQ(field32(answer.data, 22), c.payloadSize);
        EXPECT_FALSE(host.camera.committed()) << "a probe commits nothing";

        // 0x0200 is VS_COMMIT_CONTROL. Committing the negotiated answer is what makes committed()
        // hold a value.
        set.value = 0x0200;
        ASSERT_FALSE(host.camera.control(set, answer.data, 0).stall);
        auto committed = host.camera.committed();
        ASSERT_TRUE(committed);
        EXPECT_EQ(committed->formatIndex, c.gotFormat);
        EXPECT_EQ(committed->interval, c.gotInterval);
    }

    // A UVC 1.0 host negotiates 26 bytes.
    Host old("g1:uvc=1.0");
    vcam::SetupPacket len{0xA1, vcam::kGetLen, 0x0100, vcam::kStreamingInterface, 2};
    // GET_LEN answers 26 under UVC 1.0, and a 10-byte SET_CUR is too short and stalls.
    EXPECT_EQ(old.camera.control(len, {}, 0).data, (std::vector<uint8_t>{26, 0}));
    vcam::SetupPacket set{0x21, vcam::kSetCur, 0x0100, vcam::kStreamingInterface, 26};
    EXPECT_FALSE(old.camera.control(set, probeBlock(1, 1, 333333, 26), 0).stall);
    vcam::SetupPacket shortSet{0x21, vcam::kSetCur, 0x0100, vcam::kStreamingInterface, 10};
    EXPECT_TRUE(old.camera.control(shortSet, probeBlock(1, 1, 333333, 10), 0).stall);
}

TEST(StandardRequests, ServeDescriptors) {
    Host host("g1:noproduct");
    // GET_DESCRIPTOR (0x80, 0x06): wValue's high byte is the descriptor type (1 device, 2
    // configuration, 3 string) and its low byte the index.
    vcam::SetupPacket device{0x80, 0x06, 0x0100, 0, 8};
    auto reply = host.camera.control(device, {}, 0);
    ASSERT_FALSE(reply.stall);
    EXPECT_EQ(reply.data.size(), 8u) << "cut to wLength";
    // String 2 in language 0x0409 is the product, which noproduct removes, so the request stalls.
    vcam::SetupPacket product{0x80, 0x06, 0x0302, 0x0409, 255};
    EXPECT_TRUE(host.camera.control(product, {}, 0).stall);
    vcam::SetupPacket config{0x80, 0x06, 0x0200, 0, 4096};
    EXPECT_EQ(host.camera.control(config, {}, 0).data, vcam::configurationDescriptor(host.camera.model()));
}

TEST(PayloadWriter, CutsFramesWithTogglingIdsAndEndMarks) {
    for (bool longHeaders : {false, true}) {
        SCOPED_TRACE(longHeaders ? "12-byte headers" : "2-byte headers");
        vcam::PayloadWriter writer(longHeaders);
        std::size_t header = longHeaders ? 12 : 2;
        // A 250-byte frame counting 0..249 is cut into 100-byte payloads. Each carries 98 data
        // bytes with 2-byte headers or 88 with 12-byte ones, so three payloads per frame either
        // way.
        std::vector<uint8_t> frame(250);
        for (std::size_t i = 0; i < frame.size(); ++i) frame[i] = uint8_t(i);
        std::vector<uint8_t> reassembled;
        std::vector<uint8_t> flags;
        for (int n = 0; n < 2; ++n) {
            writer.startFrame(frame, 1000 * n);
            std::vector<uint8_t> payload(100);
            while (writer.busy()) {
                std::size_t size = writer.next(payload, 7, 3);
                ASSERT_GE(size, header);
                EXPECT_EQ(payload[0], header);
                flags.push_back(payload[1]);
                // Only the first frame's data is collected; the second frame has the same bytes,
                // and only its flags matter.
                if (n == 0) reassembled.insert(reassembled.end(), payload.begin() + header, payload.begin() + size);
            }
        }
        EXPECT_EQ(reassembled, frame);
        uint8_t extra = longHeaders ? 0x0C : 0;
        std::vector<uint8_t> expected;
        int perFrame = int((frame.size() + (100 - header) - 1) / (100 - header));
        // 0x80 is the end-of-header bit, bit 0 is the frame id toggling from frame to frame, and
        // 0x02 is the end-of-frame mark on the last payload; 12-byte headers also set 0x0C.
        for (int n = 0; n < 2; ++n)
            for (int i = 0; i < perFrame; ++i)
                expected.push_back(uint8_t(0x80 | extra | n | (i == perFrame - 1 ? 0x02 : 0)));
        EXPECT_EQ(flags, expected);
        std::vector<uint8_t> tiny(header - 1);
        writer.startFrame(frame, 0);
        // A buffer one byte smaller than the header gets nothing written, and next returns 0.
        EXPECT_EQ(writer.next(tiny, 0, 0), 0u) << "no room for a header";
    }
    vcam::PayloadWriter empty(false);
    empty.startFrame({}, 0);
    std::vector<uint8_t> out(16);
    EXPECT_EQ(empty.next(out, 0, 0), 2u);
    EXPECT_EQ(out[1], 0x80 | 0x02) << "an empty frame is one header with the end mark";
    EXPECT_FALSE(empty.busy());
}

}  // namespace

TEST(State, WritableValuesSurviveIntoAFreshCamera) {
    Host first("g2");
    first.put(2, 1);
    ASSERT_TRUE(first.set16(Entity::processingUnit, 0x02, 250));
    // The state is text lines of 'register N V' and 'control NAME V'.
    const std::string state = first.camera.stateText();
    EXPECT_NE(state.find("register 2 1\n"), std::string::npos) << state;
    EXPECT_NE(state.find("control pu.brightness 250\n"), std::string::npos) << state;
    EXPECT_EQ(state.find("register 20 "), std::string::npos) << "the constant version register is not state";

    Host second("g2:version=41");
    // applyState skips the stored version, an unknown register, an unknown control and a malformed
    // line, so the model's version 41 stays.
    second.camera.applyState(state + "register 20 99\nregister 999 5\ncontrol pu.nothing 3\ngarbage\n");
    EXPECT_EQ(second.camera.reg(2), 1);
    EXPECT_EQ(second.camera.controlValue(Entity::processingUnit, 0x02), 250);
    EXPECT_EQ(second.camera.reg(20), 41) << "the model's version wins over a stored one";
    EXPECT_EQ(second.camera.reg(999), 0);
}
