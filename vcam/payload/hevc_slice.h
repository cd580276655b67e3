// Just enough of HEVC's parameter sets and slice segment header to find where a slice's
// entropy-coded data begins.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace vcam {

struct HevcSps {
    int chromaFormatIdc = 1;
    bool separateColourPlane = false;
    int widthInCtbs = 0;
    int heightInCtbs = 0;
    int log2MaxPocLsb = 4;
    std::vector<int> deltaPocCounts;  // entries of each short-term reference picture set in the SPS
    bool longTermRefsPresent = false;
    int longTermRefsInSps = 0;
    bool temporalMvp = false;
    bool sao = false;
};

struct HevcPps {
    bool dependentSlices = false;
    bool outputFlagPresent = false;
    int extraSliceHeaderBits = 0;
    bool cabacInitPresent = false;
    int refIdxL0Default = 1;
    int refIdxL1Default = 1;
    bool sliceChromaQpOffsets = false;
    bool weightedPred = false;
    bool weightedBipred = false;
    bool tiles = false;
    bool entropyCodingSync = false;
    bool loopFilterAcrossSlices = false;
    bool deblockingOverrideEnabled = false;
    bool deblockingDisabled = false;
    bool listsModification = false;
    bool sliceHeaderExtension = false;
};

// nal: one NAL unit, its two-byte header included, emulation prevention bytes still in place.
// Each returns nothing for syntax this parser does not follow (scaling lists, weighted
// prediction, list modification, extensions) or for a unit that ends too early.
std::optional<HevcSps> parseHevcSps(std::span<const uint8_t> nal);
std::optional<HevcPps> parseHevcPps(std::span<const uint8_t> nal);

// Offset within nal of the first byte of the slice data, counted in the escaped bytes.
std::optional<std::size_t> hevcSliceDataOffset(std::span<const uint8_t> nal, const HevcSps& sps,
                                               const HevcPps& pps);

}  // namespace vcam
