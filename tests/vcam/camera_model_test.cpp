// The camera model: built-in facts, the camera description and model-file syntax, and the descriptors it yields.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>

#include "camera_model.h"

namespace {

using vcam::CameraModel;
using vcam::parseCameraSpec;

// Renders a format's frame sizes as space-separated WIDTHxHEIGHT in stored order, so size lists
// compare as one string; no sizes give an empty string.
std::string sizesOf(const vcam::Format& f) {
    std::string text;
    for (auto s : f.sizes) text += (text.empty() ? "" : " ") + std::to_string(s.width) + "x" + std::to_string(s.height);
    return text;
}

// Joins each format as its four-character code and its sizes, comma-separated in the model's
// order; the expected strings below depend on that order.
std::string formatsOf(const CameraModel& m) {
    std::string text;
    for (const auto& f : m.formats) text += (text.empty() ? "" : ", ") + vcam::fourccText(f.fourcc) + " " + sizesOf(f);
    return text;
}

TEST(BuiltinModels, CarryTheFamilyFacts) {
    const std::string g2 = "MJPG 1920x1080 1280x720 640x480, H264 1920x1080 1280x720 640x480, "
                           "H265 1920x1080 1280x720 640x480, NV12 1920x1080 1280x720 640x480, "
                           "YUY2 1920x1080 1280x720 640x480";
    struct Case {
        const char* name;
        uint16_t vid, pid;
        const char* product;
        std::string formats;
        int32_t version;    // register 20, -1 for none
        int32_t focusGrid;  // maximum of register 35, 0 for no focus module
        bool zoom;          // register 52
    };
    const Case cases[] = {
        {"g1", 0x0547, 0xABCD, "Ostrel G1", "MJPG 1920x1080 1280x720 640x480, YUY2 640x480", 30, 0, false},
        {"g2", 0xA547, 0x0001, "Ostrel G2", g2, 50, 0, false},
        {"g2-af", 0xA547, 0x0011, "Ostrel G2 AF", g2, 55, 0x0303, false},
        {"g2-zoom", 0xA547, 0x0012, "Ostrel G2 Zoom", g2, 80, 0x0505, true},
        {"uvc", 0x046D, 0x0825, "USB Camera", "MJPG 640x480", -1, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto m = vcam::builtinModel(c.name);
        ASSERT_TRUE(m);
        EXPECT_EQ(m->vendorId, c.vid);
        EXPECT_EQ(m->productId, c.pid);
        EXPECT_EQ(m->product, c.product);
        EXPECT_EQ(formatsOf(*m), c.formats);
        // Every built-in model offers the same two intervals. They are in 100 ns units, as
        // fps=15+5 below turning into 666666 and 2000000 shows, so these are 30 and 15 fps.
        EXPECT_EQ(m->intervals, (std::vector<uint32_t>{333333, 666666}));
        EXPECT_EQ(m->registers.contains(20) ? m->registers.at(20).def : -1, c.version);
        // The focus grid's maximum packs two counts into bytes, the first number in the low byte:
        // focus=4x2 yields 0x0204, so 0x0303 here is 3x3.
        EXPECT_EQ(m->registers.contains(35) ? m->registers.at(35).max : 0, c.focusGrid);
        // Registers 33, 34 and 36 are present exactly when register 35 is.
        for (uint16_t r : {33, 34, 36}) EXPECT_EQ(m->registers.contains(r), c.focusGrid != 0) << "register " << r;
        EXPECT_EQ(m->registers.contains(52), c.zoom);
    }
    EXPECT_FALSE(vcam::builtinModel("g3"));
}

TEST(CameraSpec, OptionsOverrideFacts) {
    struct Case {
        const char* spec;
        std::function<bool(const CameraModel&)> holds;
    };
    // product= keeps an empty product while noproduct removes it, and vid and pid read as hex.
    // Spaces around ':' and ',' are allowed. width=641 rewrites the first size of every format,
    // while size= appends to the first format only. formats= picks and orders formats. fps becomes
    // 10000000 / fps, truncated, and region registers 7 and 10 follow the largest size.
    const Case cases[] = {
        {"g1:product=Scope", [](auto& m) { return m.product == "Scope"; }},
        {"g1:product=", [](auto& m) { return m.product == ""; }},
        {"g1:noproduct", [](auto& m) { return !m.product; }},
        {"g2:version=39", [](auto& m) { return m.registers.at(20).def == 39; }},
        {"g1:transfer=iso", [](auto& m) { return m.transfer == vcam::Transfer::iso; }},
        {"g2:pid=0002", [](auto& m) { return m.productId == 0x0002 && m.vendorId == 0xA547; }},
        {"g2:vid=0547", [](auto& m) { return m.vendorId == 0x0547; }},
        {"g2 : pid=0002 , vid=0547", [](auto& m) { return m.vendorId == 0x0547 && m.productId == 2; }},
        {"g1:nocontrol=pu.brightness",
         [](auto& m) { return !m.hasControl(*vcam::findControl("pu.brightness")) && m.hasControl(*vcam::findControl("pu.hue")); }},
        {"g1:wbstall", [](auto& m) { return !m.hasControl(*vcam::findControl("pu.white_balance_component")); }},
        {"g1:width=641", [](auto& m) { return formatsOf(m) == "MJPG 641x1080 1280x720 640x480, YUY2 641x480"; }},
        {"g1:size=641x480", [](auto& m) { return sizesOf(m.formats[0]) == "1920x1080 1280x720 640x480 641x480"; }},
        {"g2:formats=NV12+MJPG", [](auto& m) { return formatsOf(m).starts_with("NV12 1920x1080") && m.formats.size() == 2; }},
        {"g1:formats=H264", [](auto& m) { return formatsOf(m) == "H264 1920x1080 1280x720 640x480"; }},
        {"uvc:format=YUY2:320x240+160x120", [](auto& m) { return formatsOf(m) == "MJPG 640x480, YUY2 320x240 160x120"; }},
        {"g2:damage=3,midgop=1,shortnv12", [](auto& m) { return m.payload.damageEvery == 3 && m.payload.midGop && m.payload.shortNv12; }},
        {"g2:fps=15+5", [](auto& m) { return m.intervals == std::vector<uint32_t>{666666, 2000000}; }},
        {"g2:focus=4x2", [](auto& m) { return m.registers.at(35).max == 0x0204; }},
        {"g2-af:focus=none", [](auto& m) { return !m.registers.contains(35) && !m.registers.contains(33); }},
        {"g2:register=60:1:9:5,set=60:7", [](auto& m) { return m.registers.at(60).max == 9 && m.initialValues.at(60) == 7; }},
        {"g2:uvc=1.0,header=2,payload=4096,packet=512",
         [](auto& m) { return m.uvcVersion == 0x0100 && !m.longHeaders && m.bulkPayloadSize == 4096 && m.isoPacketSize == 512; }},
        // The region registers follow the largest picture.
        {"g1:size=2592x1944", [](auto& m) { return m.registers.at(7).max == 2592 && m.registers.at(10).max == 1944; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.spec);
        EXPECT_TRUE(c.holds(parseCameraSpec(c.spec)));
    }
}

TEST(CameraSpec, BadSpecsNameTheirFault) {
    struct Case {
        const char* spec;
        const char* mentions;
    };
    const Case cases[] = {
        {"", "empty"},
        {"g9", "unknown camera model 'g9'"},
        {"g1:bogus=1", "unknown option 'bogus'"},
        {"g1:version=x", "version: bad number"},
        {"g1:vid=12345", "vid: bad number"},
        {"g1:transfer=usb", "transfer"},
        {"g1:nocontrol=pu.nothing", "unknown control 'pu.nothing'"},
        {"g1:noproduct=1", "noproduct takes no value"},
        {"g1:product", "product needs a value"},
        {"g1:size=0x480", "empty frame size"},
        {"g1:size=640", "WIDTHxHEIGHT"},
        {"g1:formats=ABCD", "unknown format 'ABCD'"},
        {"g1:midgop=maybe", "expected 0 or 1"},
        {"g1:fps=0", "fps"},
        {"models/my.cam", "model files are not available"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.spec);
        // Only std::invalid_argument is caught, so any other exception escapes and fails the whole
        // test; a spec that parses is reported as accepted.
        try {
            parseCameraSpec(c.spec);
            ADD_FAILURE() << "accepted";
        } catch (const std::invalid_argument& e) {
            EXPECT_NE(std::string(e.what()).find(c.mentions), std::string::npos) << e.what();
        }
    }
}

TEST(ModelFile, DescribesACameraOnABaseOrFromScratch) {
    // The file is KEY = VALUE lines. '#' starts a comment anywhere on a line and trailing blanks
    // are trimmed, giving Scope 4K. Unset values come from the g2 base, hence vid 0xA547, while
    // format lines replace the base's five formats with these two.
    auto m = vcam::parseModelFile(
        "# a microscope on the G2 base\n"
        "base = g2\n"
        "name = scope\n"
        "pid = 0020\n"
        "product = Scope 4K   \n"
        "format = MJPG:3840x2160+1920x1080\n"
        "format = NV12:1920x1080\n"
        "version = 61  # with a focus module\n"
        "focus = 3x3\n");
    EXPECT_EQ(m.name, "scope");
    EXPECT_EQ(m.vendorId, 0xA547);
    EXPECT_EQ(m.productId, 0x0020);
    EXPECT_EQ(m.product, "Scope 4K");
    EXPECT_EQ(formatsOf(m), "MJPG 3840x2160 1920x1080, NV12 1920x1080");
    EXPECT_EQ(m.registers.at(20).def, 61);
    EXPECT_EQ(m.registers.at(7).max, 3840);

    // Without a base, vid and pid still read as hex, the product stays unset and the version
    // register defaults to 0.
    auto plain = vcam::parseModelFile("vid = 1234\npid = 5678\nformat = YUY2:320x240\n");
    EXPECT_EQ(plain.vendorId, 0x1234);
    EXPECT_FALSE(plain.product);
    EXPECT_TRUE(plain.registers.contains(16)) << "a file without base still has the common registers";
    EXPECT_EQ(plain.registers.at(20).def, 0);

    const std::pair<const char*, const char*> bad[] = {
        {"pid = 1\nbase = g1\n", "line 2: base must come first"},
        {"base = g7\n", "line 1: unknown base model"},
        {"base = g1\nformat = MJPG\n", "line 2: option format"},
        {"vid = 1\n", "has no format"},
    };
    for (auto [text, mentions] : bad) {
        SCOPED_TRACE(text);
        try {
            vcam::parseModelFile(text);
            ADD_FAILURE() << "accepted";
        } catch (const std::invalid_argument& e) {
            EXPECT_NE(std::string(e.what()).find(mentions), std::string::npos) << e.what();
        }
    }
}

// Walks a configuration descriptor: every descriptor's length must chain exactly to wTotalLength.
// Class-specific subtypes repeat between VideoControl and VideoStreaming, so each descriptor keeps
// the interface it belongs to.
struct Walk {
    // One entry per descriptor, copied in configuration order; interfaceOf runs parallel to it.
    std::vector<std::vector<uint8_t>> descriptors;
    // The bInterfaceNumber of the last interface descriptor at or before each entry, or −1 before
    // any.
    std::vector<int> interfaceOf;
    explicit Walk(const std::vector<uint8_t>& config) {
        std::size_t at = 0;
        int interface = -1;
        while (at < config.size()) {
            // Byte 0 of every USB descriptor is its length and byte 1 its type. A length under 2
            // would never advance and an overrun would read past the buffer, so both end the walk.
            uint8_t length = config[at];
            EXPECT_GE(length, 2u) << "at " << at;
            if (length < 2 || at + length > config.size()) {
                ADD_FAILURE() << "descriptor at " << at << " overruns";
                return;
            }
            // Type 0x04 is an interface descriptor, whose byte 2 is bInterfaceNumber. It is
            // recorded before the push, so the interface descriptor belongs to its own interface.
            if (config[at + 1] == 0x04) interface = config[at + 2];
            descriptors.emplace_back(config.begin() + at, config.begin() + at + length);
            interfaceOf.push_back(interface);
            at += length;
        }
    }
    // Returns copies of matching descriptors in configuration order; a negative subtype or
    // interface matches any.
    std::vector<std::vector<uint8_t>> find(uint8_t type, int subtype = -1, int interface = -1) const {
        std::vector<std::vector<uint8_t>> out;
        for (std::size_t i = 0; i < descriptors.size(); ++i) {
            const auto& d = descriptors[i];
            if (d[1] == type && (subtype < 0 || d[2] == subtype) && (interface < 0 || interfaceOf[i] == interface))
                out.push_back(d);
        }
        return out;
    }
};

// Little-endian 16-bit field: bytes 0x47, 0xA5 at the offset give 0xA547.
unsigned le16(const std::vector<uint8_t>& d, std::size_t at) { return d[at] | d[at + 1] << 8; }

TEST(Descriptors, ChainAndDescribeTheModel) {
    auto m = parseCameraSpec("g2:nocontrol=ct.roll_absolute");
    // Standard device descriptor offsets: idVendor at 8, idProduct at 10, iProduct at 15.
    auto device = vcam::deviceDescriptor(m);
    ASSERT_EQ(device.size(), 18u);
    EXPECT_EQ(le16(device, 8), 0xA547u);
    EXPECT_EQ(le16(device, 10), 0x0001u);
    EXPECT_EQ(device[15], 2) << "iProduct";

    auto config = vcam::configurationDescriptor(m);
    EXPECT_EQ(le16(config, 2), config.size());
    Walk walk(config);
    // 0x24 is CS_INTERFACE. Subtype 0x01 is the header in both the VideoControl and the
    // VideoStreaming interface, in that order.
    auto header = walk.find(0x24, 0x01);
    ASSERT_EQ(header.size(), 2u) << "VideoControl and VideoStreaming headers";
    EXPECT_EQ(le16(header[0], 3), 0x0110u);
    auto camera = walk.find(0x24, 0x02);
    ASSERT_EQ(camera.size(), 1u);
    EXPECT_EQ(le16(camera[0], 4), 0x0201u) << "camera sensor terminal";
    // The camera terminal's bmControls are three little-endian bytes from offset 15; bit 9 is zoom
    // absolute and bit 13 roll absolute.
    uint32_t ctBits = camera[0][15] | camera[0][16] << 8 | camera[0][17] << 16;
    EXPECT_TRUE(ctBits & (1u << 9)) << "zoom absolute";
    EXPECT_FALSE(ctBits & (1u << 13)) << "roll absolute was removed";
    // Interface 0 filters out VideoStreaming descriptors with the same subtype 0x05, which there
    // are uncompressed frames.
    EXPECT_EQ(walk.find(0x24, 0x05, 0).size(), 1u) << "processing unit";
    EXPECT_EQ(header[1][3], 5) << "bNumFormats";

    // Uncompressed and frame-based formats carry GUIDs that start with their four-character code.
    const uint8_t suffix[12] = {0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
    // Codes are collected per subtype, uncompressed (0x04) first and frame-based (0x10) second,
    // which fixes the order NV12, YUY2, H264, H265. The GUID starts at offset 5, and its first
    // four bytes are the code.
    std::vector<std::string> codes;
    for (auto subtype : {0x04, 0x10})
        for (const auto& f : walk.find(0x24, subtype)) {
            codes.emplace_back(f.begin() + 5, f.begin() + 9);
            EXPECT_EQ(std::memcmp(f.data() + 9, suffix, 12), 0) << codes.back();
        }
    EXPECT_EQ(codes, (std::vector<std::string>{"NV12", "YUY2", "H264", "H265"}));
    EXPECT_EQ(walk.find(0x24, 0x06).size(), 1u) << "MJPEG";
    // Two frame-based formats with three sizes each give six frame descriptors; offset 21 is
    // bFrameIntervalType.
    auto frames = walk.find(0x24, 0x11);
    ASSERT_EQ(frames.size(), 6u) << "frame-based frames of H264 and H265";
    EXPECT_EQ(frames[0][21], 2) << "two discrete intervals";
    EXPECT_EQ(walk.find(0x05).size(), 2u) << "status and bulk video endpoints";

    // With isochronous transfer the streaming interface gains an alternate setting. The endpoint's
    // bmAttributes is at offset 3 and its wMaxPacketSize at offset 4.
    auto iso = Walk(vcam::configurationDescriptor(parseCameraSpec("g1:transfer=iso")));
    auto interfaces = iso.find(0x04);
    ASSERT_EQ(interfaces.size(), 3u) << "control, streaming alt 0, streaming alt 1";
    EXPECT_EQ(interfaces[1][4], 0) << "alt 0 has no endpoint";
    auto endpoints = iso.find(0x05);
    ASSERT_EQ(endpoints.size(), 2u);
    EXPECT_EQ(endpoints[1][3], 0x05) << "isochronous, asynchronous";
    EXPECT_EQ(le16(endpoints[1], 4), 1024u);

    auto uvc10 = Walk(vcam::configurationDescriptor(parseCameraSpec("g1:uvc=1.0")));
    EXPECT_EQ(uvc10.find(0x24, 0x05, 0)[0][0], 11) << "a UVC 1.0 processing unit has no bmVideoStandards";
}

TEST(Descriptors, StringsFollowTheProductOption) {
    auto named = parseCameraSpec("g1");
    auto product = vcam::stringDescriptor(named, 2);
    ASSERT_TRUE(product);
    // A string descriptor is a 2-byte header plus UTF-16LE code units. 'Ostrel G1' has 9
    // characters, so it takes 20 bytes, with 'O' at byte 2.
    EXPECT_EQ((*product)[0], 2 + 2 * 9);
    EXPECT_EQ((*product)[2], 'O');
    EXPECT_EQ(vcam::stringDescriptor(named, 0)->size(), 4u) << "language list";
    // An empty product still yields a descriptor, just its 2-byte header; noproduct yields none
    // and sets iProduct to 0.
    EXPECT_EQ(vcam::stringDescriptor(parseCameraSpec("g1:product="), 2)->size(), 2u);
    auto none = parseCameraSpec("g1:noproduct");
    EXPECT_FALSE(vcam::stringDescriptor(none, 2));
    EXPECT_EQ(vcam::deviceDescriptor(none)[15], 0) << "iProduct";
}

}  // namespace
