// Damaged payloads, as a camera produces when USB data is lost or garbled: the entropy-coded data
// is wrong, yet the markers, start codes and headers around it still parse, so only a decoder that
// checks strictly ("err_detect" = "explode") notices.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "clip.h"
#include "hevc_slice.h"
#include "payload_format.h"

namespace vcam {

class PayloadDamager {
public:
    // The clip supplies the HEVC parameter sets that P-picture payloads do not repeat.
    PayloadDamager(PayloadFormat format, const Clip& clip);

    // Raw formats come back unchanged: they carry nothing a decoder could check.
    std::vector<uint8_t> damage(std::span<const uint8_t> payload) const;

private:
    std::vector<uint8_t> damageHevc(std::vector<uint8_t> payload) const;

    PayloadFormat format_;
    std::optional<HevcSps> sps_;
    std::optional<HevcPps> pps_;
};

}  // namespace vcam
