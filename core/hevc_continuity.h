// Whether an H.265 stream lost pictures before a payload, read off the picture order counts and
// reference picture sets of its slice headers: FFmpeg replaces a missing reference with a generated
// grey picture and says nothing, so a picture decoded from it would be shown concealed. A camera that
// drops a frame itself leaves no other trace on the host.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

namespace ostrel {

class HevcContinuity {
public:
    HevcContinuity();
    ~HevcContinuity();
    HevcContinuity(const HevcContinuity&) = delete;
    HevcContinuity& operator=(const HevcContinuity&) = delete;

    // One complete access unit (a camera payload). True when its picture refers to a picture that
    // never came; also keeps the parameter sets and the pictures held for reference for the next call.
    bool gapBefore(std::span<const std::uint8_t> payload);

    // The decoder was flushed and restarts at the next random-access picture: nothing is judged
    // before it, and the leading pictures it skips there (which refer to pictures before it) are not
    // taken for a loss.
    void restart();

    static constexpr int kMaxDeltas = 32;
    struct ShortTermSet {
        int negatives = 0;  // deltas[0, negatives) are before the picture, the rest after it
        int count = 0;
        std::array<std::int32_t, kMaxDeltas> deltas{};
        std::array<bool, kMaxDeltas> used{};  // used by the picture itself, not only kept for later ones
    };
    struct Sps;

private:
    // Picture order counts are kept wider than the stream's own 32 bits: a hostile stream can walk the
    // count by half its range with every picture, and long-term references subtract multiples of it.
    using Poc = std::int64_t;

    struct Pps {
        int spsId = 0;
        bool dependentSlices = false;
        bool outputFlagPresent = false;
        int extraSliceHeaderBits = 0;
    };

    bool referenced(Poc poc) const;
    bool referencedLsb(std::uint32_t lsb, std::uint32_t maxLsb) const;
    bool slice(int type, int temporalId, std::span<const std::uint8_t> nal);

    // Parameter sets by id, allocated when an id is first seen and then overwritten in place, so a
    // stream that repeats them at every key picture allocates nothing in steady state.
    std::array<std::unique_ptr<Sps>, 16> sps_;
    std::array<std::optional<Pps>, 64> pps_;

    bool started_ = false;       // the references are known: a random-access picture was seen
    bool noRaslOutput_ = false;  // the last random-access picture began decoding; its skipped leaders refer to nothing
    Poc prevTid0Poc_ = 0;
    std::array<Poc, kMaxDeltas> refs_{};  // pictures held for reference after the last picture
    int refCount_ = 0;
};

}  // namespace ostrel
