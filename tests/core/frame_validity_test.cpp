// Which pictures are shown after payloads went missing or came damaged: a picture that FFmpeg would
// conceal (grey, or smeared from the wrong reference) must not reach the application.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "frame_decoder.h"
#include "frame_layout.h"
#include "payload_source.h"
#include "test_pattern.h"

using namespace ostrel;

namespace {

constexpr int kWidth = 320, kHeight = 240;

// True when the BGR bottom-up frame shows clip picture `index`: bars, ramp and the moving block where
// that picture has it (a concealed picture keeps an older block position, or is flat grey).
::testing::AssertionResult showsPicture(const std::vector<std::uint8_t>& frame, std::size_t stride,
                                        std::uint64_t index) {
    const vcam::Rect block = vcam::movingBlock(index, kWidth, kHeight);
    const int points[][2] = {{kWidth / 16, kHeight / 4},     {kWidth * 5 / 16, kHeight / 4},
                             {kWidth * 13 / 16, kHeight / 4}, {kWidth / 8, kHeight * 3 / 4},
                             {kWidth * 7 / 8, kHeight * 3 / 4}, {block.x + block.width / 2, block.y + block.height / 2}};
    for (const auto& p : points) {
        const vcam::Rgb want = vcam::framePixel(p[0], p[1], kWidth, kHeight, index);
        const std::uint8_t* got = frame.data() + static_cast<std::size_t>(kHeight - 1 - p[1]) * stride + p[0] * 3;
        if (std::abs(got[2] - want.r) > 48 || std::abs(got[1] - want.g) > 48 || std::abs(got[0] - want.b) > 48)
            return ::testing::AssertionFailure() << "pixel (" << p[0] << ", " << p[1] << ") is " << int(got[2]) << ","
                                                 << int(got[1]) << "," << int(got[0]) << ", picture " << index
                                                 << " has " << int(want.r) << "," << int(want.g) << "," << int(want.b);
    }
    return ::testing::AssertionSuccess();
}

}  // namespace

// Payloads go missing in the clip's second group of pictures (30 to 59; the clip restarts with a key
// picture at 60): 40 and 41 from its middle, or its key picture 30. The loss is unnoticed by the
// caller (the decoder tells by the frame numbers or the reference picture sets) or reported, or
// payload 40 arrives damaged. H.264 and H.265 show nothing from the loss to the next key picture and
// every picture after it; MJPEG loses only the payload itself.
TEST(FrameValidity, NothingConcealedBetweenALossAndTheNextKeyPicture) {
    enum class Loss { unnoticed, reported, damaged };
    const struct {
        std::uint32_t fourcc;
        Loss loss;
        std::uint64_t firstLost, lastLost;
        const char* name;
    } cases[] = {
        {kFourccH264, Loss::unnoticed, 40, 41, "H.264, payloads missing"},
        {kFourccH264, Loss::unnoticed, 30, 30, "H.264, key picture missing"},
        {kFourccH264, Loss::reported, 40, 41, "H.264, payloads reported lost"},
        {kFourccH264, Loss::damaged, 40, 40, "H.264, payload damaged"},
        {kFourccH265, Loss::unnoticed, 40, 41, "H.265, payloads missing"},
        {kFourccH265, Loss::unnoticed, 30, 30, "H.265, key picture missing"},
        {kFourccH265, Loss::unnoticed, 59, 59, "H.265, last picture of a group missing"},
        {kFourccH265, Loss::reported, 40, 41, "H.265, payloads reported lost"},
        {kFourccH265, Loss::damaged, 40, 40, "H.265, payload damaged"},
        {kFourccMjpg, Loss::reported, 40, 41, "MJPEG, payloads reported lost"},
        {kFourccMjpg, Loss::damaged, 40, 40, "MJPEG, payload damaged"},
    };
    const std::size_t stride = frameStride(kWidth, 24);
    for (const auto& c : cases) {
        vcam::PayloadOptions options;
        if (c.loss == Loss::damaged) options.damageEvery = 41;  // payload 40 only, within these 75
        const vcam::PayloadSource source(c.fourcc, kWidth, kHeight, 30, options);
        FrameDecoder decoder(DecoderConfig{c.fourcc, kWidth, kHeight, 0, 1});
        std::vector<std::uint8_t> frame(stride * kHeight);
        const bool interCoded = c.fourcc != kFourccMjpg;
        for (std::uint64_t n = 0; n < 75; ++n) {
            const bool lost = n >= c.firstLost && n <= c.lastLost;
            if (lost && c.loss != Loss::damaged) {
                if (c.loss == Loss::reported) decoder.resync();
                continue;
            }
            const bool expectShown = !lost && (!interCoded || n < c.firstLost || n >= 60);
            const bool shown = decoder.convert(source.frame(n), frame.data(), stride) == DecodeStatus::picture;
            EXPECT_EQ(shown, expectShown) << c.name << ", payload " << n;
            if (shown) {
                EXPECT_TRUE(showsPicture(frame, stride, source.clipIndex(n))) << c.name << ", payload " << n;
            }
        }
    }
}
