// Reading an H.264 stream's frame numbers off parameter sets and slice headers that a damaged or hostile
// camera could send: any field may hold any 32-bit value. Run under UBSan, an overflow or a bad shift
// here fails the test.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "h264_continuity.h"

using namespace ostrel;

namespace {

// Writes the bits of one NAL unit and wraps it in a start code, with the emulation-prevention bytes
// a camera puts in.
class NalWriter {
public:
    explicit NalWriter(std::uint8_t header) : header_(header) {}

    NalWriter& bits(std::uint64_t value, int count) {
        for (int i = count - 1; i >= 0; --i) bit(static_cast<int>(value >> i & 1));
        return *this;
    }
    NalWriter& ue(std::uint64_t value) {
        const std::uint64_t code = value + 1;
        int length = 0;
        while (code >> length > 1) ++length;
        bits(0, length);
        return bits(code, length + 1);
    }
    NalWriter& se(std::int64_t value) { return ue(value > 0 ? 2 * static_cast<std::uint64_t>(value) - 1 : 2 * static_cast<std::uint64_t>(-value)); }

    std::vector<std::uint8_t> payload() const {
        std::vector<std::uint8_t> rbsp = bytes_;
        if (used_ % 8) rbsp.back() |= static_cast<std::uint8_t>(1 << (7 - used_ % 8));  // stop bit
        else rbsp.push_back(0x80);
        std::vector<std::uint8_t> out = {0, 0, 1, header_};
        int zeros = 0;
        for (std::uint8_t b : rbsp) {
            if (zeros >= 2 && b <= 3) {
                out.push_back(3);
                zeros = 0;
            }
            out.push_back(b);
            zeros = b == 0 ? zeros + 1 : 0;
        }
        return out;
    }

private:
    void bit(int b) {
        if (used_ % 8 == 0) bytes_.push_back(0);
        if (b) bytes_.back() |= static_cast<std::uint8_t>(1 << (7 - used_ % 8));
        ++used_;
    }
    std::uint8_t header_;
    std::vector<std::uint8_t> bytes_;
    std::size_t used_ = 0;
};

std::vector<std::uint8_t> operator+(std::vector<std::uint8_t> a, const std::vector<std::uint8_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A baseline-profile set: frame numbers of log2MaxMinus4 + 4 bits, no order count fields, no gaps allowed.
std::vector<std::uint8_t> baselineSps(std::uint64_t log2MaxMinus4) {
    return NalWriter(0x67).bits(66, 8).bits(0x001E, 16).ue(0).ue(log2MaxMinus4).ue(2).ue(1).bits(0, 1).payload();
}

std::vector<std::uint8_t> slice(bool idr, std::uint32_t frameNum, int frameNumBits) {
    return NalWriter(idr ? 0x65 : 0x41).ue(0).ue(idr ? 7 : 5).ue(0).bits(frameNum, frameNumBits).payload();
}

}  // namespace

// A sound set judges: a frame number that jumps after a key picture is a loss.
TEST(H264Continuity, JumpInFrameNumbersIsALoss) {
    H264Continuity continuity;
    EXPECT_FALSE(continuity.gapBefore(baselineSps(0) + slice(true, 0, 4)));
    EXPECT_FALSE(continuity.gapBefore(slice(false, 1, 4)));
    EXPECT_TRUE(continuity.gapBefore(slice(false, 3, 4)));
}

// Fields out of their range make the set unreadable: no judgement until a readable one comes, and no
// arithmetic on the hostile value on the way.
TEST(H264Continuity, HostileSetsGiveNoJudgement) {
    const struct {
        std::vector<std::uint8_t> sps;
        const char* name;
    } cases[] = {
        // The 15 bytes a camera could send: log2_max_frame_num_minus4 = 2^31 - 1, the set cut short.
        {{0x00, 0x00, 0x01, 0x67, 0x42, 0x00, 0x1E, 0x80, 0x00, 0x00, 0x00, 0x80, 0x00, 0x00, 0x00},
         "15-byte set, frame number field near 2^31"},
        {baselineSps(0x7FFFFFFF), "whole set, log2_max_frame_num_minus4 = 2^31 - 1"},
        {baselineSps(0x80000000u), "whole set, log2_max_frame_num_minus4 = 2^31 (a negative shift once)"},
        {baselineSps(0xFFFFFFFEu), "whole set, log2_max_frame_num_minus4 = 2^32 - 2"},
        {baselineSps(13), "whole set, log2_max_frame_num_minus4 = 13, one past its range"},
        {NalWriter(0x67).bits(66, 8).bits(0x001E, 16).ue(0).ue(0).ue(1).bits(0, 1).se(0).se(0).ue(0xFFFFFFFEu)
             .payload(),
         "order count type 1 with 2^32 - 2 offsets"},
    };
    for (const auto& c : cases) {
        H264Continuity continuity;
        EXPECT_FALSE(continuity.gapBefore(baselineSps(0) + slice(true, 0, 4))) << c.name;
        // The hostile set replaces the sound one; then a jump that the sound one would call a loss.
        EXPECT_FALSE(continuity.gapBefore(c.sps + slice(true, 0, 4))) << c.name;
        EXPECT_FALSE(continuity.gapBefore(slice(false, 1, 4))) << c.name;
        EXPECT_FALSE(continuity.gapBefore(slice(false, 9, 4))) << c.name;
        // A readable set brings judgement back.
        EXPECT_FALSE(continuity.gapBefore(baselineSps(0) + slice(true, 0, 4))) << c.name;
        EXPECT_TRUE(continuity.gapBefore(slice(false, 2, 4))) << c.name;
    }
}

// High-profile scaling lists with deltas far outside -128..127 are skipped without overflow; the set
// after them still reads.
TEST(H264Continuity, ScalingListDeltasOfAnySize) {
    for (const std::int64_t delta : {std::int64_t{0x7FFFFFFF}, -std::int64_t{0x7FFFFFFF}, std::int64_t{-128}}) {
        NalWriter sps(0x67);
        sps.bits(100, 8).bits(0x0028, 16).ue(0);
        sps.ue(1).ue(0).ue(0).bits(0, 1);  // 4:2:0, 8 bits, no bypass
        // Matrices present; list 0 ends at the delta that brings its scale to 0 (modulo 256).
        const auto scale = static_cast<std::int64_t>((8 + static_cast<std::uint32_t>(delta)) & 0xFF);
        sps.bits(1, 1).bits(1, 1).se(delta).se(-scale);
        for (int list = 1; list < 8; ++list) sps.bits(0, 1);
        sps.ue(0).ue(2).ue(1).bits(0, 1);
        H264Continuity continuity;
        EXPECT_FALSE(continuity.gapBefore(sps.payload() + slice(true, 0, 4))) << delta;
        EXPECT_TRUE(continuity.gapBefore(slice(false, 5, 4))) << delta << ": the set after the lists was misread";
    }
}
