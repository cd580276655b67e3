#include "h264_continuity.h"

#include <algorithm>

#include "nal_bit_reader.h"

namespace ostrel {

namespace {

bool hasChromaFormat(std::uint32_t profile) {
    switch (profile) {
        case 100: case 110: case 122: case 244: case 44: case 83: case 86: case 118: case 128: case 138: case 139:
        case 134: case 135: return true;
        default: return false;
    }
}

void skipScalingList(NalBitReader& r, int size) {
    // The scale runs modulo 256; unsigned, so a delta far outside its -128..127 cannot overflow.
    std::uint32_t last = 8, next = 8;
    for (int j = 0; j < size && next != 0; ++j) {
        next = (last + static_cast<std::uint32_t>(r.se())) & 0xFF;
        if (next != 0) last = next;
    }
}

// Fields of a set are read as received: a damaged or hostile one may carry any 32-bit value, so each is
// checked against its range before it takes part in any arithmetic.
constexpr std::uint32_t kMaxLog2MaxFrameNumMinus4 = 12;
constexpr std::uint32_t kMaxOffsetsForRefFrame = 255;

}  // namespace

bool H264Continuity::gapBefore(std::span<const std::uint8_t> payload) {
    for (std::size_t i = 0; i + 3 < payload.size(); ++i) {
        if (payload[i] != 0 || payload[i + 1] != 0 || payload[i + 2] != 1) continue;
        const std::uint8_t header = payload[i + 3];
        const int type = header & 0x1F;
        const int refIdc = header >> 5 & 3;
        NalBitReader r(payload.subspan(i + 4));
        i += 3;
        if (type == 7) {
            Sps sps;
            const std::uint32_t profile = r.bits(8);
            r.bits(16);  // constraint flags, level
            r.ue();      // seq_parameter_set_id
            if (hasChromaFormat(profile)) {
                const std::uint32_t chroma = r.ue();
                if (chroma == 3) sps.separateColourPlane = r.bits(1);
                r.ue();     // bit depth, luma
                r.ue();     // bit depth, chroma
                r.bits(1);  // lossless transform bypass
                if (r.bits(1)) {
                    for (int list = 0; list < (chroma != 3 ? 8 : 12); ++list)
                        if (r.bits(1)) skipScalingList(r, list < 6 ? 16 : 64);
                }
            }
            const std::uint32_t log2MaxFrameNumMinus4 = r.ue();
            bool inRange = log2MaxFrameNumMinus4 <= kMaxLog2MaxFrameNumMinus4;
            if (inRange) sps.log2MaxFrameNum = static_cast<int>(log2MaxFrameNumMinus4) + 4;
            const std::uint32_t pocType = r.ue();
            if (pocType == 0) {
                r.ue();
            } else if (pocType == 1) {
                r.bits(1);
                r.se();
                r.se();
                const std::uint32_t offsets = r.ue();
                inRange = inRange && offsets <= kMaxOffsetsForRefFrame;
                for (std::uint32_t n = std::min(offsets, kMaxOffsetsForRefFrame); n > 0 && !r.exhausted(); --n) r.se();
            }
            r.ue();  // max_num_ref_frames
            sps.gapsAllowed = r.bits(1);
            if (r.exhausted() || !inRange) {
                sps_.reset();  // unreadable: no judgement rather than a wrong one
            } else {
                sps_ = sps;
            }
            continue;
        }
        if (type != 1 && type != 5) continue;
        // The first slice of the picture decides; a payload carries one picture.
        if (!sps_) return false;
        r.ue();  // first_mb_in_slice
        r.ue();  // slice_type
        r.ue();  // pic_parameter_set_id
        if (sps_->separateColourPlane) r.bits(2);
        const std::uint32_t frameNum = r.bits(sps_->log2MaxFrameNum);
        if (r.exhausted()) return false;
        bool gap = false;
        if (type == 5) {
            prevRefFrameNum_ = 0;
        } else if (prevRefFrameNum_ && !sps_->gapsAllowed) {
            // A picture carries the frame number of the last reference picture plus one (a
            // reference picture increments it, a non-reference one repeats it for the next).
            const std::uint32_t max = 1u << sps_->log2MaxFrameNum;
            gap = frameNum != *prevRefFrameNum_ && frameNum != (*prevRefFrameNum_ + 1) % max;
        }
        if (refIdc != 0 && prevRefFrameNum_) prevRefFrameNum_ = frameNum;
        return gap;
    }
    return false;
}

}  // namespace ostrel
