/*
 * Decides whether an HEVC payload follows lost pictures by tracking which picture order counts are
 * still held for reference. gapBefore walks a payload's start codes, stores sequence and picture
 * parameter sets by id, and hands the first slice it meets to slice, whose answer it returns.
 * slice derives the picture's order count, checks every reference its short-term and long-term
 * sets name against refs_, then replaces refs_ with those still held plus its own. A slice header
 * that cannot be read clears started_, so nothing is judged again until an IDR or random-access
 * picture.
 */
#include "hevc_continuity.h"

#include <bit>

#include "nal_bit_reader.h"

namespace ostrel {

// Only what a slice header needs to be parsed and its references found; a set that fails to parse
// is dropped, not kept half read.
struct HevcContinuity::Sps {
    int log2MaxPocLsb = 4;
    bool separateColourPlane = false;
    int shortTermSetCount = 0;
    std::array<ShortTermSet, 65> shortTermSets{};  // 64 in the set, one more for a slice's own
    bool longTermPresent = false;
    int longTermCount = 0;
    std::array<std::uint32_t, 33> longTermLsb{};
    std::array<bool, 33> longTermUsed{};
};

namespace {

// Only the unit types tested by name; gapBefore treats types 0 through 9 and 16 through 21 as
// slices.
enum NalType {
    kRaslN = 8,
    kRaslR = 9,
    kBlaWLp = 16,
    kBlaNLp = 18,
    kIdrWRadl = 19,
    kIdrNLp = 20,
    kCra = 21,
    kSps = 33,
    kPps = 34,
};

// Bits needed to index value entries: 5 gives bit_width(4) = 3, while 1 gives 0, so a lone set is
// chosen without reading any bits.
int ceilLog2(std::uint32_t value) { return value <= 1 ? 0 : std::bit_width(value - 1); }

void skipProfileTierLevel(NalBitReader& r, int maxSubLayersMinus1) {
    r.bits(8);   // profile space, tier, profile
    r.bits(32);  // compatibility flags
    r.bits(24);  // source and constraint flags
    r.bits(24);
    r.bits(8);  // level
    bool profilePresent[8] = {}, levelPresent[8] = {};
    for (int i = 0; i < maxSubLayersMinus1; ++i) {
        profilePresent[i] = r.flag();
        levelPresent[i] = r.flag();
    }
    if (maxSubLayersMinus1 > 0) {
        // Two reserved bits for each entry from maxSubLayersMinus1 up to 8: with a value of 2, six
        // entries and 12 bits.
        for (int i = maxSubLayersMinus1; i < 8; ++i) r.bits(2);
    }
    for (int i = 0; i < maxSubLayersMinus1; ++i) {
        if (profilePresent[i]) {
            r.bits(32);
            r.bits(32);
            r.bits(24);
        }
        if (levelPresent[i]) r.bits(8);
    }
}

void skipScalingListData(NalBitReader& r) {
    for (int size = 0; size < 4; ++size) {
        // Size 3 has only matrices 0 and 3, hence the step of 3 there.
        for (int matrix = 0; matrix < 6; matrix += size == 3 ? 3 : 1) {
            if (!r.flag()) {
                r.ue();  // predicted from another matrix
                continue;
            }
            // 16 coefficients for size 0; every larger size is capped at 64, so size 2 gives
            // min(64, 256) = 64.
            const int coefficients = std::min(64, 1 << (4 + (size << 1)));
            if (size > 1) r.se();
            for (int i = 0; i < coefficients && !r.exhausted(); ++i) r.se();
        }
    }
}

// st_ref_pic_set(index): sets[0, index) are the ones already read; index == count is a slice's own set.
bool readShortTermSet(NalBitReader& r, int index, int count, const std::array<HevcContinuity::ShortTermSet, 65>& sets,
                      HevcContinuity::ShortTermSet& out) {
    using Set = HevcContinuity::ShortTermSet;
    constexpr int kMax = HevcContinuity::kMaxDeltas;
    out = Set{};
    if (index != 0 && r.flag()) {
        // Predicted from an earlier set, shifted by deltaRps; each of its pictures and the reference
        // picture itself may be kept.
        const std::uint32_t deltaIndex = index == count ? r.ue() + 1 : 1;
        // Sets in the parameter set (index < count) always predict from the one before; only a
        // slice's own set codes how far back, and that may not reach before set 0.
        if (deltaIndex > static_cast<std::uint32_t>(index)) return false;
        const Set& ref = sets[index - deltaIndex];
        const bool sign = r.flag();
        const std::uint32_t absDelta = r.ue() + 1;
        // Bounded so that deltaRps, and every delta shifted by it below, stays far inside 32 bits.
        if (absDelta > 1u << 15) return false;
        const std::int32_t deltaRps = sign ? -static_cast<std::int32_t>(absDelta) : static_cast<std::int32_t>(absDelta);
        // One flag pair for each picture of the reference set and one more, at ref.count, for the
        // reference picture itself at deltaRps.
        bool used[kMax + 1] = {}, useDelta[kMax + 1] = {};
        for (int j = 0; j <= ref.count; ++j) {
            used[j] = r.flag();
            useDelta[j] = used[j] ? true : r.flag();
        }
        std::int32_t s0[kMax + 1], s1[kMax + 1];
        bool u0[kMax + 1], u1[kMax + 1];
        int n0 = 0, n1 = 0;
        const int refPositives = ref.count - ref.negatives;
        // New negatives are gathered nearest first: from ref deltas {-1, -3} with deltaRps -1 and
        // every flag set, s0 becomes {-1, -2, -4} and s1 stays empty.
        for (int j = refPositives - 1; j >= 0; --j) {
            const std::int32_t d = ref.deltas[ref.negatives + j] + deltaRps;
            if (d < 0 && useDelta[ref.negatives + j]) s0[n0] = d, u0[n0++] = used[ref.negatives + j];
        }
        if (deltaRps < 0 && useDelta[ref.count]) s0[n0] = deltaRps, u0[n0++] = used[ref.count];
        for (int j = 0; j < ref.negatives; ++j) {
            const std::int32_t d = ref.deltas[j] + deltaRps;
            if (d < 0 && useDelta[j]) s0[n0] = d, u0[n0++] = used[j];
        }
        for (int j = ref.negatives - 1; j >= 0; --j) {
            const std::int32_t d = ref.deltas[j] + deltaRps;
            if (d > 0 && useDelta[j]) s1[n1] = d, u1[n1++] = used[j];
        }
        if (deltaRps > 0 && useDelta[ref.count]) s1[n1] = deltaRps, u1[n1++] = used[ref.count];
        for (int j = 0; j < refPositives; ++j) {
            const std::int32_t d = ref.deltas[ref.negatives + j] + deltaRps;
            if (d > 0 && useDelta[ref.negatives + j]) s1[n1] = d, u1[n1++] = used[ref.negatives + j];
        }
        if (n0 + n1 > kMax) return false;
        for (int i = 0; i < n0; ++i) out.deltas[i] = s0[i], out.used[i] = u0[i];
        for (int i = 0; i < n1; ++i) out.deltas[n0 + i] = s1[i], out.used[n0 + i] = u1[i];
        out.negatives = n0;
        out.count = n0 + n1;
        return !r.exhausted();
    }
    const std::uint32_t negatives = r.ue();
    const std::uint32_t positives = r.ue();
    if (negatives > 16 || positives > 16) return false;
    std::int32_t poc = 0;
    for (std::uint32_t i = 0; i < negatives; ++i) {
        // Each delta lies ue + 1 below the last, with ue capped at 2^15: codes 0 then 1 give -1
        // and -3.
        poc -= static_cast<std::int32_t>(std::min(r.ue(), 1u << 15)) + 1;
        out.deltas[i] = poc;
        out.used[i] = r.flag();
    }
    poc = 0;
    for (std::uint32_t i = 0; i < positives; ++i) {
        poc += static_cast<std::int32_t>(std::min(r.ue(), 1u << 15)) + 1;
        out.deltas[negatives + i] = poc;
        out.used[negatives + i] = r.flag();
    }
    // Negatives occupy deltas[0, negatives) and positives follow; the predicted path above relies
    // on this split.
    out.negatives = static_cast<int>(negatives);
    out.count = static_cast<int>(negatives + positives);
    return !r.exhausted();
}

// Reads the set up to its long-term pictures; id is always written, even when the set is then
// refused, so the caller can drop whatever that id held before.
bool readSps(NalBitReader& r, HevcContinuity::Sps& sps, std::uint32_t& id) {
    r.bits(4);  // video parameter set
    const int maxSubLayersMinus1 = static_cast<int>(r.bits(3));
    r.bits(1);
    skipProfileTierLevel(r, maxSubLayersMinus1);
    id = r.ue();
    if (id >= 16) return false;
    const std::uint32_t chroma = r.ue();
    sps.separateColourPlane = chroma == 3 && r.flag();
    r.ue();  // width
    r.ue();  // height
    if (r.flag()) {
        for (int i = 0; i < 4; ++i) r.ue();  // conformance window
    }
    r.ue();  // bit depths
    r.ue();
    // Bounded before the addition: a hostile value near 2^32 would wrap to a small, accepted one.
    const std::uint32_t log2MaxPocLsbMinus4 = r.ue();
    if (log2MaxPocLsbMinus4 > 12) return false;
    sps.log2MaxPocLsb = static_cast<int>(log2MaxPocLsbMinus4) + 4;
    const bool orderingPerLayer = r.flag();
    for (int i = orderingPerLayer ? 0 : maxSubLayersMinus1; i <= maxSubLayersMinus1; ++i) {
        r.ue();
        r.ue();
        r.ue();
    }
    for (int i = 0; i < 6; ++i) r.ue();  // coding block and transform sizes and depths
    if (r.flag() && r.flag()) skipScalingListData(r);
    r.flag();  // asymmetric motion partitions
    r.flag();  // sample adaptive offset
    if (r.flag()) {  // PCM
        r.bits(8);
        r.ue();
        r.ue();
        r.flag();
    }
    const std::uint32_t sets = r.ue();
    if (sets > 64 || r.exhausted()) return false;
    sps.shortTermSetCount = static_cast<int>(sets);
    for (int i = 0; i < sps.shortTermSetCount; ++i) {
        if (!readShortTermSet(r, i, sps.shortTermSetCount, sps.shortTermSets, sps.shortTermSets[i])) return false;
    }
    sps.longTermPresent = r.flag();
    sps.longTermCount = 0;
    if (sps.longTermPresent) {
        const std::uint32_t count = r.ue();
        if (count > 32) return false;
        sps.longTermCount = static_cast<int>(count);
        for (int i = 0; i < sps.longTermCount; ++i) {
            sps.longTermLsb[i] = r.bits(sps.log2MaxPocLsb);
            sps.longTermUsed[i] = r.flag();
        }
    }
    return !r.exhausted();
}

}  // namespace

HevcContinuity::HevcContinuity() = default;
HevcContinuity::~HevcContinuity() = default;

// Forgets the held pictures so nothing is judged until the next IDR or random-access picture; the
// parameter sets stay.
void HevcContinuity::restart() {
    started_ = false;
    refCount_ = 0;
}

bool HevcContinuity::referenced(Poc poc) const {
    for (int i = 0; i < refCount_; ++i)
        if (refs_[i] == poc) return true;
    return false;
}

// maxLsb is a power of two, so maxLsb - 1 masks the low bits; the cast keeps them right for
// negative counts, as -3 with maxLsb 16 gives 13.
bool HevcContinuity::referencedLsb(std::uint32_t lsb, std::uint32_t maxLsb) const {
    for (int i = 0; i < refCount_; ++i)
        if ((static_cast<std::uint64_t>(refs_[i]) & (maxLsb - 1)) == lsb) return true;
    return false;
}

bool HevcContinuity::gapBefore(std::span<const std::uint8_t> payload) {
    for (std::size_t i = 0; i + 4 < payload.size(); ++i) {
        if (payload[i] != 0 || payload[i + 1] != 0 || payload[i + 2] != 1) continue;
        const int type = payload[i + 3] >> 1 & 0x3F;
        // Six layer bits span both header bytes; the low three bits of the second byte hold the
        // temporal id plus one.
        const int layer = (payload[i + 3] & 1) << 5 | payload[i + 4] >> 3;
        const int temporalId = (payload[i + 4] & 7) - 1;
        const std::span<const std::uint8_t> nal = payload.subspan(i + 5);
        i += 4;
        if (layer != 0 || temporalId < 0) continue;
        if (type == kSps) {
            NalBitReader r(nal);
            Sps parsed;
            std::uint32_t id = 0;
            const bool ok = readSps(r, parsed, id);
            // Ids outside the table change nothing; within it, the slot is allocated once and then
            // overwritten in place.
            if (id < sps_.size()) {
                // An unreadable set gives no judgement rather than a wrong one.
                if (!ok) {
                    sps_[id].reset();
                } else {
                    if (!sps_[id]) sps_[id] = std::make_unique<Sps>();
                    *sps_[id] = parsed;
                }
            }
        } else if (type == kPps) {
            NalBitReader r(nal);
            // Only the fields in front of the extra slice header bits are read; the rest of the
            // set is not needed here.
            const std::uint32_t id = r.ue();
            Pps pps;
            const std::uint32_t spsId = r.ue();
            pps.dependentSlices = r.flag();
            pps.outputFlagPresent = r.flag();
            pps.extraSliceHeaderBits = static_cast<int>(r.bits(3));
            if (id < pps_.size()) {
                // A set whose SPS id is in range is kept even before that SPS arrives; slice
                // checks that it exists on use.
                if (r.exhausted() || spsId >= sps_.size()) {
                    pps_[id].reset();
                } else {
                    pps.spsId = static_cast<int>(spsId);
                    pps_[id] = pps;
                }
            }
        } else if (type <= kRaslR || (type >= kBlaWLp && type <= kCra)) {
            // The first slice of the picture decides; a payload carries one picture.
            return slice(type, temporalId, nal);
        }
    }
    return false;
}

bool HevcContinuity::slice(int type, int temporalId, std::span<const std::uint8_t> nal) {
    NalBitReader r(nal);
    const bool randomAccess = type >= kBlaWLp;
    if (!r.flag()) return false;  // not the picture's first slice
    if (randomAccess) r.flag();   // no output of prior pictures
    const std::uint32_t ppsId = r.ue();
    // A slice naming parameter sets not held cannot be parsed, so the state is given up until a
    // random-access picture.
    if (ppsId >= pps_.size() || !pps_[ppsId] || !sps_[pps_[ppsId]->spsId]) {
        started_ = false;
        return false;
    }
    const Pps& pps = *pps_[ppsId];
    const Sps& sps = *sps_[pps.spsId];
    r.bits(pps.extraSliceHeaderBits);
    r.ue();  // slice type
    if (pps.outputFlagPresent) r.flag();
    if (sps.separateColourPlane) r.bits(2);

    // An IDR restarts counting at 0 and is then the only held picture; it never reports a gap.
    if (type == kIdrWRadl || type == kIdrNLp) {
        if (r.exhausted()) {
            started_ = false;
            return false;
        }
        started_ = true;
        noRaslOutput_ = true;
        prevTid0Poc_ = 0;
        refs_[0] = 0;
        refCount_ = 1;
        return false;
    }

    const bool rasl = type == kRaslN || type == kRaslR;
    if (!started_ && !randomAccess) return false;  // nothing known before the first random-access picture
    if (rasl && noRaslOutput_) return false;       // skipped by the decoder: its references were never meant to come

    const std::uint32_t maxLsb = 1u << sps.log2MaxPocLsb;
    const std::uint32_t lsb = r.bits(sps.log2MaxPocLsb);
    const ShortTermSet* set = nullptr;
    ShortTermSet own;
    if (!r.flag()) {
        if (!readShortTermSet(r, sps.shortTermSetCount, sps.shortTermSetCount, sps.shortTermSets, own)) {
            started_ = false;
            return false;
        }
        set = &own;
    } else {
        if (sps.shortTermSetCount == 0) {
            started_ = false;
            return false;
        }
        // With 5 sets the index takes 3 bits, so values 5 to 7 are refused.
        const std::uint32_t index = r.bits(ceilLog2(static_cast<std::uint32_t>(sps.shortTermSetCount)));
        if (index >= static_cast<std::uint32_t>(sps.shortTermSetCount)) {
            started_ = false;
            return false;
        }
        set = &sps.shortTermSets[index];
    }

    // The picture order count: a picture that begins decoding starts a new count, the others follow
    // the last picture of the lowest temporal layer.
    const bool startsCount = (type >= kBlaWLp && type <= kBlaNLp) || (type == kCra && !started_);
    // BLA always restarts the count, a CRA only when nothing was started; both take msb 0.
    Poc msb = 0;
    if (!startsCount) {
        // maxLsb 16 and prevTid0Poc_ 30 give prevLsb 14 and prevMsb 16; lsb 2 lies at least half
        // below, so msb wraps up to 32 and poc is 34.
        const Poc prevLsb = prevTid0Poc_ & static_cast<Poc>(maxLsb - 1);
        const Poc prevMsb = prevTid0Poc_ - prevLsb;
        const Poc current = static_cast<Poc>(lsb);
        const Poc half = static_cast<Poc>(maxLsb / 2);
        if (current < prevLsb && prevLsb - current >= half)
            msb = prevMsb + static_cast<Poc>(maxLsb);
        else if (current > prevLsb && current - prevLsb > half)
            msb = prevMsb - static_cast<Poc>(maxLsb);
        else
            msb = prevMsb;
    }
    const Poc poc = msb + static_cast<Poc>(lsb);

    bool gap = false;
    std::array<Poc, kMaxDeltas> kept{};
    int keptCount = 0;
    if (!startsCount) {
        // A missing picture counts as a gap only when this picture uses it; one named only for
        // later pictures is just left out of refs_.
        for (int k = 0; k < set->count; ++k) {
            const Poc ref = poc + set->deltas[k];
            if (referenced(ref)) {
                kept[keptCount++] = ref;
            } else if (set->used[k]) {
                gap = true;
            }
        }
        if (sps.longTermPresent) {
            const std::uint32_t fromSps = sps.longTermCount > 0 ? r.ue() : 0;
            const std::uint32_t inSlice = r.ue();
            if (fromSps > static_cast<std::uint32_t>(sps.longTermCount) || inSlice > kMaxDeltas) {
                started_ = false;
                return false;
            }
            std::uint32_t msbCycle = 0;
            for (std::uint32_t k = 0; k < fromSps + inSlice; ++k) {
                std::uint32_t refLsb = 0;
                bool used = false;
                if (k < fromSps) {
                    const std::uint32_t index = r.bits(ceilLog2(static_cast<std::uint32_t>(sps.longTermCount)));
                    if (index >= static_cast<std::uint32_t>(sps.longTermCount)) {
                        started_ = false;
                        return false;
                    }
                    refLsb = sps.longTermLsb[index];
                    used = sps.longTermUsed[index];
                } else {
                    refLsb = r.bits(sps.log2MaxPocLsb);
                    used = r.flag();
                }
                // Msb cycle deltas accumulate within each group, so they restart at the first
                // entry from the set and at the first from the slice.
                if (k == 0 || k == fromSps) msbCycle = 0;
                bool present = false;
                Poc ref = 0;
                if (r.flag()) {
                    msbCycle += std::min(r.ue(), 1u << 15);
                    // poc 34, lsb 2, maxLsb 16, msbCycle 1 and refLsb 5 give 34 - 16 - 2 + 5 = 21.
                    ref = poc - Poc{msbCycle} * maxLsb - lsb + refLsb;
                    present = referenced(ref);
                } else {
                    // Without an msb any held picture with those low bits matches; the last such
                    // picture is kept as ref.
                    present = referencedLsb(refLsb, maxLsb);
                    for (int j = 0; present && j < refCount_; ++j)
                        if ((static_cast<std::uint64_t>(refs_[j]) & (maxLsb - 1)) == refLsb) ref = refs_[j];
                }
                if (present && keptCount < kMaxDeltas) {
                    kept[keptCount++] = ref;
                } else if (!present && used) {
                    gap = true;
                }
            }
        }
    }
    if (r.exhausted()) {
        started_ = false;
        return false;
    }

    if (randomAccess) {
        started_ = true;
        // Only a picture that started the count marks its RASL pictures as skipped, which the
        // early return above then passes over.
        noRaslOutput_ = startsCount;
    }
    // Every decoded picture is held for reference until a later set leaves it out.
    refs_ = kept;
    refCount_ = keptCount;
    if (refCount_ < kMaxDeltas) refs_[refCount_++] = poc;
    // Even types up to 14 are sub-layer non-reference; together with RASL and types 6 and 7 they
    // never set the base for the next order count.
    const bool subLayerNonReference = type <= 14 && type % 2 == 0;
    if (temporalId == 0 && !rasl && type != 6 && type != 7 && !subLayerNonReference) prevTid0Poc_ = poc;
    return gap;
}

}  // namespace ostrel
