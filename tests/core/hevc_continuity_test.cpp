// Reading an H.265 stream's references off its slice headers, on streams shaped unlike the virtual
// camera's: B-pictures (references after the picture), open groups of pictures whose leading pictures
// refer to the group before, and picture order counts that wrap.
#include <gtest/gtest.h>

extern "C" {
#include <libavutil/opt.h>
}

#include <cstdint>
#include <memory>
#include <vector>

#include "ffmpeg_util.h"
#include "hevc_continuity.h"

using namespace ostrel;

namespace {

using AccessUnit = std::vector<std::uint8_t>;

// 400 pictures of 64x64 from libx265: four-picture mini-groups with B-pictures, a random-access picture
// every 60 (CRA with leading RASL pictures; the order count runs on across them and wraps at 256).
std::vector<AccessUnit> encodeOpenGopStream() {
    std::vector<AccessUnit> units;
    const AVCodec* codec = avcodec_find_encoder_by_name("libx265");
    if (!codec) return units;
    std::unique_ptr<AVCodecContext, CodecContextFree> context(avcodec_alloc_context3(codec));
    std::unique_ptr<AVFrame, FrameFree> frame(av_frame_alloc());
    std::unique_ptr<AVPacket, PacketFree> packet(av_packet_alloc());
    context->width = 64;
    context->height = 64;
    context->time_base = {1, 30};
    context->framerate = {30, 1};
    context->pix_fmt = AV_PIX_FMT_YUV420P;
    context->gop_size = 60;
    context->max_b_frames = 3;
    av_opt_set(context->priv_data, "preset", "ultrafast", 0);
    av_opt_set(context->priv_data, "x265-params",
               "keyint=60:min-keyint=60:scenecut=0:bframes=3:b-adapt=0:open-gop=1:repeat-headers=1:"
               "frame-threads=1:pools=1:log-level=error",
               0);
    if (avcodec_open2(context.get(), codec, nullptr) < 0) return units;
    frame->width = 64;
    frame->height = 64;
    frame->format = AV_PIX_FMT_YUV420P;
    if (av_frame_get_buffer(frame.get(), 0) < 0) return units;
    const auto drain = [&] {
        while (avcodec_receive_packet(context.get(), packet.get()) >= 0) {
            units.emplace_back(packet->data, packet->data + packet->size);
            av_packet_unref(packet.get());
        }
    };
    for (int n = 0; n < 400; ++n) {
        av_frame_make_writable(frame.get());
        for (int plane = 0; plane < 3; ++plane) {
            const int size = plane == 0 ? 64 : 32;
            for (int y = 0; y < size; ++y)
                for (int x = 0; x < size; ++x)
                    frame->data[plane][y * frame->linesize[plane] + x] =
                        static_cast<std::uint8_t>(plane == 0 ? (x + y + 3 * n) * 2 : 128 + ((x * plane + n) & 31));
        }
        frame->pts = n;
        if (avcodec_send_frame(context.get(), frame.get()) < 0) return {};
        drain();
    }
    avcodec_send_frame(context.get(), nullptr);
    drain();
    return units;
}

// The NAL unit type of the first slice in an access unit, -1 for none.
int pictureType(const AccessUnit& unit) {
    for (std::size_t i = 0; i + 3 < unit.size(); ++i) {
        if (unit[i] != 0 || unit[i + 1] != 0 || unit[i + 2] != 1) continue;
        const int type = unit[i + 3] >> 1 & 0x3F;
        if (type < 32) return type;
        i += 2;
    }
    return -1;
}

bool randomAccess(int type) { return type >= 16 && type <= 21; }

}  // namespace

TEST(HevcContinuity, FollowsOpenGroupsWithBPicturesAndRestarts) {
    const std::vector<AccessUnit> units = encodeOpenGopStream();
    ASSERT_GE(units.size(), 400u);
    int cras = 0, leading = 0;
    for (const AccessUnit& unit : units) {
        cras += pictureType(unit) == 21;
        leading += pictureType(unit) == 8 || pictureType(unit) == 9;
    }
    ASSERT_GE(cras, 5) << "the stream must hold the open groups this test is about";
    ASSERT_GT(leading, 0);

    {
        SCOPED_TRACE("every picture came");
        HevcContinuity continuity;
        for (std::size_t n = 0; n < units.size(); ++n) EXPECT_FALSE(continuity.gapBefore(units[n])) << n;
    }
    {
        // As the decoder does after a loss: restart at the next random-access picture, whose leading
        // pictures refer to pictures before it and are skipped by the decoder, not lost.
        SCOPED_TRACE("restarted mid-stream");
        HevcContinuity continuity;
        std::size_t n = 0;
        for (; n < 100; ++n) EXPECT_FALSE(continuity.gapBefore(units[n])) << n;
        continuity.restart();
        for (; n < units.size() && !randomAccess(pictureType(units[n])); ++n) continuity.gapBefore(units[n]);
        for (; n < units.size(); ++n) EXPECT_FALSE(continuity.gapBefore(units[n])) << n;
    }

    // A reference picture missing in the middle of a group: a later picture of the group refers to it.
    int losses = 0;
    for (std::size_t lost = 30; lost + 60 < units.size(); lost += 60) {
        const int type = pictureType(units[lost]);
        if (type != 1) continue;  // TRAIL_R: a picture kept for reference
        ++losses;
        HevcContinuity continuity;
        for (std::size_t n = 0; n < lost; ++n) continuity.gapBefore(units[n]);
        bool seen = false;
        std::size_t n = lost + 1;
        for (; n < units.size() && !randomAccess(pictureType(units[n])); ++n) seen = continuity.gapBefore(units[n]) || seen;
        EXPECT_TRUE(seen) << "picture " << lost << " lost";
    }
    EXPECT_GT(losses, 0) << "no reference picture where one was to be lost";
}
