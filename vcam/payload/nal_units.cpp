#include "nal_units.h"

namespace vcam {

std::vector<NalUnit> splitNalUnits(std::span<const uint8_t> stream) {
    std::vector<NalUnit> units;
    const std::size_t n = stream.size();
    std::size_t i = 0;
    while (i + 3 <= n) {
        if (stream[i] == 0 && stream[i + 1] == 0 && stream[i + 2] == 1) {
            // A zero byte before 00 00 01 is part of a four-byte start code, not of the previous unit.
            const std::size_t start = (i > 0 && stream[i - 1] == 0) ? i - 1 : i;
            if (!units.empty()) {
                std::size_t end = start;
                while (end > units.back().header && stream[end - 1] == 0) {
                    --end;
                }
                units.back().end = end;
            }
            units.push_back({start, i + 3, n});
            i += 3;
        } else {
            ++i;
        }
    }
    return units;
}

}  // namespace vcam
