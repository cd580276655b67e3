// The Windows virtual camera's option text: the Linux options plus its own, model files named by
// Windows paths, and the device identity it is listed under. Plain code, so it runs natively.
#include <gtest/gtest.h>

#include <stdexcept>

#include "dshow/camera_options.h"

namespace vcam::dshow {
namespace {

// A colon right after a single drive letter belongs to the path, not to the separator. Blanks
// around the spec are dropped, and a missing option part gives an empty string.
TEST(DshowSpec, SplitsModelFromOptionsPastADriveLetter) {
    struct Case {
        const char* spec;
        const char* model;
        const char* options;
    } const cases[] = {
        {"g2", "g2", ""},
        {" g2:version=39 ", "g2", "version=39"},
        {"C:\\cams\\scope.cam:version=61", "C:\\cams\\scope.cam", "version=61"},
        {"C:/cams/scope.cam", "C:/cams/scope.cam", ""},
        {"models/scope.cam:pid=0020,size=640x480", "models/scope.cam", "pid=0020,size=640x480"},
    };
    for (const auto& c : cases) {
        auto [model, options] = splitSpec(c.spec);
        EXPECT_EQ(model, c.model) << c.spec;
        EXPECT_EQ(options, c.options) << c.spec;
    }
    // scope.cam, with only an extension, and C:\cams\scope, with only a path, both count as model
    // files.
    EXPECT_FALSE(isModelFile("g2-zoom"));
    EXPECT_TRUE(isModelFile("scope.cam"));
    EXPECT_TRUE(isModelFile("C:\\cams\\scope"));
}

TEST(DshowSpec, TakesItsOwnOptionsAndLeavesTheRestToTheModel) {
    // ivideoprocamp and instance are taken here and the remaining options go to the model. Left
    // unset, videoProcAmp is on and instance is empty.
    DshowCamera plain = parseDshowSpec("g2-af");
    EXPECT_TRUE(plain.videoProcAmp);
    EXPECT_TRUE(plain.instance.empty());
    EXPECT_EQ(plain.model.productId, 0x0011);

    DshowCamera special = parseDshowSpec("g2:ivideoprocamp=0,version=39,instance=USB#VID_A547&PID_0001#x,wbstall");
    EXPECT_FALSE(special.videoProcAmp);
    EXPECT_EQ(special.instance, "USB#VID_A547&PID_0001#x");
    EXPECT_EQ(special.model.registers.at(20).def, 39);
    EXPECT_TRUE(special.model.missingControls.contains("pu.white_balance_component"));

    // The second argument is the model file's text, read by the caller; without it a model-file
    // spec is rejected.
    DshowCamera fromFile = parseDshowSpec("C:\\cams\\scope.cam:ivideoprocamp=0,size=320x240",
                                          std::string("base = g1\nproduct = Scope\n"));
    EXPECT_EQ(fromFile.model.product, "Scope");
    EXPECT_FALSE(fromFile.videoProcAmp);
    EXPECT_EQ(fromFile.model.formats.front().sizes.back(), (FrameSize{320, 240}));

    for (const char* bad : {"", "nosuch", "g2:instance=", "g2:instance=a\\b", "g2:ivideoprocamp=yes", "g2:frobnicate"})
        EXPECT_THROW(parseDshowSpec(bad), std::invalid_argument) << bad;
    EXPECT_THROW(parseDshowSpec("scope.cam"), std::invalid_argument) << "a model file nobody read";
    try {
        parseDshowSpec("C:\\cams\\scope.cam", std::string("base = g2\nformat = XXXX:1x1\n"));
        ADD_FAILURE() << "a bad model file was taken";
    } catch (const std::invalid_argument& e) {
        // rfind at position 0 tests for a prefix, so the path and line number must open the
        // message.
        EXPECT_EQ(std::string(e.what()).rfind("C:\\cams\\scope.cam: line 2", 0), 0u) << e.what();
    }
}

TEST(DshowSpec, DevicePathsLookLikeARealCamerasAndNamesFollowTheProduct) {
    auto g1 = *builtinModel("g1");
    // The vendor and product ids appear in lower case and the second argument as the four digits
    // 0007 near the end, so different numbers give different paths.
    EXPECT_EQ(instanceName(g1, 7), "usb#vid_0547&pid_abcd&mi_00#8&5ca1ab1e&0&0007#{65e8773d-8f56-11d0-a3b9-00a0c9223196}");
    EXPECT_NE(instanceName(g1, 1), instanceName(g1, 2));
    EXPECT_EQ(friendlyName(g1), "Ostrel G1");
    g1.product.reset();
    // Without a product, the friendly name falls back to a generic one.
    EXPECT_EQ(friendlyName(g1), "USB Video Device");
}

}  // namespace
}  // namespace vcam::dshow
