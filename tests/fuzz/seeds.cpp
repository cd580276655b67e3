#include "seeds.h"

#include "frame_layout.h"
#include "payload_sequence.h"
#include "payload_source.h"

namespace ostrel::fuzz {

std::vector<Seed> continuitySeeds(std::uint32_t fourcc) {
    struct Variant {
        const char* name;
        vcam::PayloadOptions options;
        int restartAt;  // payload that follows a restart, -1 for none
    };
    const Variant variants[] = {
        {"start", {}, -1},
        {"midgop", {.midGop = true}, -1},
        {"damaged", {.damageEvery = 7}, -1},
        {"restart", {}, 40},
    };
    std::vector<Seed> seeds;
    for (const auto& v : variants) {
        const vcam::PayloadSource source(fourcc, 160, 120, 30, v.options);
        std::vector<std::uint8_t> input;
        for (std::uint64_t n = 0; n < 64; ++n) appendPayload(input, source.frame(n), static_cast<int>(n) == v.restartAt);
        seeds.emplace_back(v.name, std::move(input));
    }
    // The first payload alone: parameter sets and a key picture, the shortest complete start.
    std::vector<std::uint8_t> first;
    appendPayload(first, vcam::PayloadSource(fourcc, 160, 120, 30).frame(0), false);
    seeds.emplace_back("key", std::move(first));
    return seeds;
}

}  // namespace ostrel::fuzz
