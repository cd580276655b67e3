/*
 * Walks just enough of an HEVC SPS, PPS and slice segment header to find where slice data begins,
 * and returns that position as an offset into the NAL unit's escaped bytes. BitReader strips
 * emulation-prevention bytes and remembers each remaining byte's original index for this mapping.
 * Parsing throws Unsupported for features the walk does not follow and Truncated when bits run
 * out; guarded turns both into an empty result. Callers parse the SPS and PPS first and pass both
 * to hevcSliceDataOffset for each slice.
 */
#include "hevc_slice.h"

#include <bit>

namespace vcam {

namespace {

// Tag types thrown inside the parsers; guarded catches them, so they never leave this file.
struct Unsupported {};
struct Truncated {};

// Reads the unescaped payload of one NAL unit and remembers where each payload byte came from, so
// a position found in the payload maps back to the escaped bytes.
class BitReader {
public:
    // Starts at 2 to skip the two-byte NAL header. A 03 after two zeros is an emulation-prevention
    // byte and is dropped, so 00 00 03 01 yields payload 00 00 01, with 01 recorded at its index
    // in nal.
    explicit BitReader(std::span<const uint8_t> nal) {
        int zeros = 0;
        for (std::size_t i = 2; i < nal.size(); ++i) {
            if (zeros >= 2 && nal[i] == 3) {
                zeros = 0;
                continue;
            }
            zeros = nal[i] == 0 ? zeros + 1 : 0;
            bytes_.push_back(nal[i]);
            origin_.push_back(i);
        }
    }

    // Most significant bit first; count is at most 32 to fit the result.
    uint32_t bits(int count) {
        uint32_t value = 0;
        for (int i = 0; i < count; ++i) {
            value = value << 1 | bit();
        }
        return value;
    }
    bool flag() { return bit() != 0; }
    void skip(int count) { bits(count); }

    // Exp-Golomb: n leading zeros, a one, then n bits give 2^n - 1 + those bits, so 00101 decodes
    // to 3 + 1 = 4. More than 31 zeros throws before the shift could overflow.
    uint32_t ue() {
        int zeros = 0;
        while (bit() == 0) {
            if (++zeros > 31) {
                throw Truncated{};
            }
        }
        return ((1u << zeros) - 1) + bits(zeros);
    }
    // Maps codes 1, 2, 3, 4 to 1, -1, 2, -2.
    int32_t se() {
        const uint32_t code = ue();
        return (code & 1) ? static_cast<int32_t>((code + 1) / 2) : -static_cast<int32_t>(code / 2);
    }

    bool byteAligned() const { return position_ % 8 == 0; }
    // Meant to be called once aligned; it returns the original index of the current payload byte.
    // A header that fills the whole NAL throws Truncated.
    std::size_t escapedOffset() const {
        const std::size_t index = position_ / 8;
        if (index >= origin_.size()) {
            throw Truncated{};
        }
        return origin_[index];
    }

private:
    // Every read goes through here, so running past the payload always ends in Truncated rather
    // than an out-of-range access.
    uint32_t bit() {
        const std::size_t index = position_ / 8;
        if (index >= bytes_.size()) {
            throw Truncated{};
        }
        const uint32_t value = (bytes_[index] >> (7 - position_ % 8)) & 1;
        ++position_;
        return value;
    }

    std::vector<uint8_t> bytes_;
    std::vector<std::size_t> origin_;
    std::size_t position_ = 0;
};

// Bits needed to index value items: 1 gives 0, 2 gives 1, 5 gives 3.
int ceilLog2(int value) { return value <= 1 ? 0 : std::bit_width(static_cast<unsigned>(value - 1)); }

// The general part is a fixed 96 bits. Two present flags are read per sub-layer and padded with 2
// bits per missing slot up to eight. The sub-layer parts follow, 88 profile bits and 8 level bits
// when present; the 3-bit count keeps 8 - maxSubLayersMinus1 positive.
void skipProfileTierLevel(BitReader& reader, int maxSubLayersMinus1) {
    reader.skip(96);  // general profile, tier, level
    std::vector<bool> profilePresent(maxSubLayersMinus1);
    std::vector<bool> levelPresent(maxSubLayersMinus1);
    for (int i = 0; i < maxSubLayersMinus1; ++i) {
        profilePresent[i] = reader.flag();
        levelPresent[i] = reader.flag();
    }
    if (maxSubLayersMinus1 > 0) {
        reader.skip(2 * (8 - maxSubLayersMinus1));
    }
    for (int i = 0; i < maxSubLayersMinus1; ++i) {
        reader.skip((profilePresent[i] ? 88 : 0) + (levelPresent[i] ? 8 : 0));
    }
}

// Returns the number of delta POCs of the set; index == counts.size() is the set in a slice header.
int readShortTermRefPicSet(BitReader& reader, std::size_t index, const std::vector<int>& counts) {
    // Prediction from an earlier set exists only from index 1 on. The delta index is coded only in
    // a slice header, and a delta reaching before set 0 is rejected so counts is indexed in range.
    const bool predicted = index != 0 && reader.flag();
    if (predicted) {
        const uint32_t deltaIndexMinus1 = index == counts.size() ? reader.ue() : 0;
        if (deltaIndexMinus1 + 1 > index) {
            throw Unsupported{};
        }
        reader.skip(1);  // delta_rps_sign
        reader.ue();     // abs_delta_rps_minus1
        int entries = 0;
        // The reference set has reference + 1 entries. The second flag is read only when the first
        // is 0, through the short-circuit; an entry counts when either flag is set.
        const int reference = counts[index - (deltaIndexMinus1 + 1)];
        for (int j = 0; j <= reference; ++j) {
            const bool usedByCurrent = reader.flag();
            if (usedByCurrent || reader.flag()) {
                ++entries;
            }
        }
        return entries;
    }
    const uint32_t negative = reader.ue();
    const uint32_t positive = reader.ue();
    // Caps of 16 bound the loop on corrupt input before any entries are read.
    if (negative > 16 || positive > 16) {
        throw Unsupported{};
    }
    for (uint32_t i = 0; i < negative + positive; ++i) {
        reader.ue();
        reader.skip(1);
    }
    return static_cast<int>(negative + positive);
}

// Only the two tag types become an empty result; other exceptions, such as allocation failures,
// propagate.
template <typename Parse>
auto guarded(Parse parse) -> std::optional<decltype(parse())> {
    try {
        return parse();
    } catch (const Unsupported&) {
        return std::nullopt;
    } catch (const Truncated&) {
        return std::nullopt;
    }
}

}  // namespace

std::optional<HevcSps> parseHevcSps(std::span<const uint8_t> nal) {
    return guarded([&] {
        BitReader reader(nal);
        HevcSps sps;
        reader.skip(4);  // sps_video_parameter_set_id
        const int maxSubLayersMinus1 = static_cast<int>(reader.bits(3));
        reader.skip(1);
        skipProfileTierLevel(reader, maxSubLayersMinus1);
        reader.ue();  // sps_seq_parameter_set_id
        sps.chromaFormatIdc = static_cast<int>(reader.ue());
        // The separate colour plane flag is coded only for 4:4:4 (chroma_format_idc 3).
        if (sps.chromaFormatIdc == 3) {
            sps.separateColourPlane = reader.flag();
        }
        const uint32_t width = reader.ue();
        const uint32_t height = reader.ue();
        if (reader.flag()) {  // conformance window
            for (int i = 0; i < 4; ++i) {
                reader.ue();
            }
        }
        reader.ue();
        reader.ue();  // bit depths
        sps.log2MaxPocLsb = static_cast<int>(reader.ue()) + 4;
        const bool orderingForAll = reader.flag();
        // When ordering info is not coded for all sub-layers, only the highest one's three values
        // are present.
        for (int i = orderingForAll ? 0 : maxSubLayersMinus1; i <= maxSubLayersMinus1; ++i) {
            reader.ue();
            reader.ue();
            reader.ue();
        }
        const uint32_t log2MinCb = reader.ue() + 3;
        // log2Ctb above 6 (64-pixel CTBs) is rejected.
        const uint32_t log2Ctb = log2MinCb + reader.ue();
        if (log2Ctb > 6) {
            throw Unsupported{};
        }
        reader.ue();
        reader.ue();
        reader.ue();
        reader.ue();  // transform sizes and depths
        // The second flag (scaling list data present) is read only when scaling lists are enabled.
        if (reader.flag() && reader.flag()) {  // scaling lists carried in the SPS
            throw Unsupported{};
        }
        reader.skip(1);  // amp
        sps.sao = reader.flag();
        // Two 4-bit sample depths, two size values and the PCM loop-filter flag.
        if (reader.flag()) {  // pcm
            reader.skip(8);
            reader.ue();
            reader.ue();
            reader.skip(1);
        }
        // Values above 64 are rejected before the loop; each set may refer to the counts of
        // earlier ones, so they are read in order.
        const uint32_t sets = reader.ue();
        if (sets > 64) {
            throw Unsupported{};
        }
        for (uint32_t i = 0; i < sets; ++i) {
            sps.deltaPocCounts.push_back(readShortTermRefPicSet(reader, i, sps.deltaPocCounts));
        }
        sps.longTermRefsPresent = reader.flag();
        if (sps.longTermRefsPresent) {
            sps.longTermRefsInSps = static_cast<int>(reader.ue());
            for (int i = 0; i < sps.longTermRefsInSps; ++i) {
                // Each long-term candidate is an LSB field of log2MaxPocLsb bits plus a used flag.
                reader.skip(sps.log2MaxPocLsb + 1);
            }
        }
        sps.temporalMvp = reader.flag();
        // Rounds the picture size up to whole CTBs: width 1920 with 64-pixel CTBs gives 30, height
        // 1080 gives 17. The parse stops here because nothing after this is needed.
        const uint32_t ctb = 1u << log2Ctb;
        sps.widthInCtbs = static_cast<int>((width + ctb - 1) / ctb);
        sps.heightInCtbs = static_cast<int>((height + ctb - 1) / ctb);
        return sps;
    });
}

std::optional<HevcPps> parseHevcPps(std::span<const uint8_t> nal) {
    return guarded([&] {
        BitReader reader(nal);
        HevcPps pps;
        reader.ue();
        reader.ue();  // pps and sps ids
        pps.dependentSlices = reader.flag();
        pps.outputFlagPresent = reader.flag();
        // num_extra_slice_header_bits, skipped later at the start of each independent slice
        // header.
        pps.extraSliceHeaderBits = static_cast<int>(reader.bits(3));
        reader.skip(1);  // sign data hiding
        pps.cabacInitPresent = reader.flag();
        // Stored as active counts, i.e. minus1 plus one, so a slice without an override uses these
        // directly.
        pps.refIdxL0Default = static_cast<int>(reader.ue()) + 1;
        pps.refIdxL1Default = static_cast<int>(reader.ue()) + 1;
        reader.se();     // init_qp_minus26
        reader.skip(2);  // constrained intra, transform skip
        if (reader.flag()) {
            reader.ue();  // diff_cu_qp_delta_depth
        }
        reader.se();
        reader.se();  // cb/cr offsets
        pps.sliceChromaQpOffsets = reader.flag();
        pps.weightedPred = reader.flag();
        pps.weightedBipred = reader.flag();
        reader.skip(1);  // transquant bypass
        pps.tiles = reader.flag();
        pps.entropyCodingSync = reader.flag();
        if (pps.tiles) {
            const uint32_t columns = reader.ue();
            const uint32_t rows = reader.ue();
            // Without uniform spacing there is one value per column and per row boundary, columns
            // + rows values in all.
            if (!reader.flag()) {  // explicit spacing
                for (uint32_t i = 0; i < columns + rows; ++i) {
                    reader.ue();
                }
            }
            // loop_filter_across_tiles_enabled_flag.
            reader.skip(1);
        }
        pps.loopFilterAcrossSlices = reader.flag();
        if (reader.flag()) {  // deblocking control
            // Kept because they decide whether a slice header carries its own deblocking fields.
            pps.deblockingOverrideEnabled = reader.flag();
            pps.deblockingDisabled = reader.flag();
            if (!pps.deblockingDisabled) {
                reader.se();
                reader.se();
            }
        }
        if (reader.flag()) {  // scaling lists
            throw Unsupported{};
        }
        pps.listsModification = reader.flag();
        reader.ue();  // log2_parallel_merge_level
        pps.sliceHeaderExtension = reader.flag();
        if (reader.flag()) {  // range and other extensions change the slice header
            throw Unsupported{};
        }
        return pps;
    });
}

std::optional<std::size_t> hevcSliceDataOffset(std::span<const uint8_t> nal, const HevcSps& sps,
                                               const HevcPps& pps) {
    // Two header bytes plus at least one payload byte are required before bit reading starts.
    if (nal.size() < 3) {
        return std::nullopt;
    }
    return guarded([&]() -> std::size_t {
        const int nalType = (nal[0] >> 1) & 0x3f;
        // Types above 21 are not VCL slices in the ranges handled here.
        if (nalType > 21) {
            throw Unsupported{};
        }
        BitReader reader(nal);
        const bool firstInPicture = reader.flag();
        // Types 16 to 21 are random-access pictures, which carry no_output_of_prior_pics.
        if (nalType >= 16) {
            reader.skip(1);  // no_output_of_prior_pics
        }
        reader.ue();  // pps id; the clip has one
        bool dependent = false;
        if (!firstInPicture) {
            if (pps.dependentSlices) {
                dependent = reader.flag();
            }
            // The slice segment address takes ceilLog2 of the picture's CTB count, e.g. 30 x 17 =
            // 510 CTBs gives 9 bits.
            reader.skip(ceilLog2(sps.widthInCtbs * sps.heightInCtbs));
        }
        // A dependent slice segment reuses the previous header, so it goes straight to the entry
        // points.
        if (!dependent) {
            reader.skip(pps.extraSliceHeaderBits);
            const uint32_t sliceType = reader.ue();  // 0 B, 1 P, 2 I
            if (pps.outputFlagPresent) {
                reader.skip(1);
            }
            if (sps.separateColourPlane) {
                reader.skip(2);
            }
            bool temporalMvp = false;
            // IDR pictures (types 19 and 20) code no POC LSB and no reference picture set.
            if (nalType != 19 && nalType != 20) {
                reader.skip(sps.log2MaxPocLsb);
                // With the SPS flag clear, an explicit set follows, parsed with index equal to the
                // number of SPS sets. With it set, an index into the SPS sets follows, coded only
                // when there is more than one.
                if (!reader.flag()) {
                    readShortTermRefPicSet(reader, sps.deltaPocCounts.size(), sps.deltaPocCounts);
                } else if (sps.deltaPocCounts.size() > 1) {
                    reader.skip(ceilLog2(static_cast<int>(sps.deltaPocCounts.size())));
                }
                if (sps.longTermRefsPresent) {
                    throw Unsupported{};
                }
                if (sps.temporalMvp) {
                    temporalMvp = reader.flag();
                }
            }
            bool saoLuma = false;
            bool saoChroma = false;
            if (sps.sao) {
                saoLuma = reader.flag();
                if (sps.chromaFormatIdc != 0 && !sps.separateColourPlane) {
                    saoChroma = reader.flag();
                }
            }
            // Only P (1) and B (0) slices carry reference list fields.
            if (sliceType <= 1) {
                int refsL0 = pps.refIdxL0Default;
                int refsL1 = pps.refIdxL1Default;
                // num_ref_idx_active_override_flag; list 1 is overridden only for B slices.
                if (reader.flag()) {
                    refsL0 = static_cast<int>(reader.ue()) + 1;
                    if (sliceType == 0) {
                        refsL1 = static_cast<int>(reader.ue()) + 1;
                    }
                }
                if (pps.listsModification) {
                    throw Unsupported{};
                }
                if (sliceType == 0) {
                    reader.skip(1);  // mvd_l1_zero
                }
                if (pps.cabacInitPresent) {
                    reader.skip(1);
                }
                if (temporalMvp) {
                    bool fromL0 = true;
                    if (sliceType == 0) {
                        fromL0 = reader.flag();
                    }
                    // collocated_ref_idx is present only when the chosen list has more than one
                    // reference.
                    if ((fromL0 && refsL0 > 1) || (!fromL0 && refsL1 > 1)) {
                        reader.ue();
                    }
                }
                if ((pps.weightedPred && sliceType == 1) || (pps.weightedBipred && sliceType == 0)) {
                    throw Unsupported{};
                }
                reader.ue();  // five_minus_max_num_merge_cand
            }
            reader.se();  // slice_qp_delta
            if (pps.sliceChromaQpOffsets) {
                reader.se();
                reader.se();
            }
            bool deblockingDisabled = pps.deblockingDisabled;
            // The override flag is read only when the PPS allows it.
            if (pps.deblockingOverrideEnabled && reader.flag()) {
                deblockingDisabled = reader.flag();
                if (!deblockingDisabled) {
                    reader.se();
                    reader.se();
                }
            }
            // slice_loop_filter_across_slices_enabled_flag is present only when some in-loop
            // filter is active in this slice.
            if (pps.loopFilterAcrossSlices && (saoLuma || saoChroma || !deblockingDisabled)) {
                reader.skip(1);
            }
        }
        if (pps.tiles || pps.entropyCodingSync) {
            const uint32_t entryPoints = reader.ue();
            if (entryPoints > 0) {
                // Lengths above 32 are rejected because bits() assembles at most 32 bits.
                const int length = static_cast<int>(reader.ue()) + 1;
                if (length > 32) {
                    throw Unsupported{};
                }
                for (uint32_t i = 0; i < entryPoints; ++i) {
                    reader.skip(length);
                }
            }
        }
        if (pps.sliceHeaderExtension) {
            // The extension length counts bytes, hence the factor 8.
            reader.skip(8 * static_cast<int>(reader.ue()));
        }
        // A header walked correctly ends in a one bit and zeros up to the byte boundary; anything
        // else throws.
        if (!reader.flag()) {  // byte_alignment() starts with a one bit
            throw Unsupported{};
        }
        while (!reader.byteAligned()) {
            if (reader.flag()) {
                throw Unsupported{};
            }
        }
        // The index counts from the start of nal, header included; with no emulation bytes and a
        // five-byte header after the NAL header, the result is 7.
        return reader.escapedOffset();
    });
}

}  // namespace vcam
