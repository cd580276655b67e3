#include "payload_damage.h"

#include <algorithm>

#include "nal_units.h"

namespace vcam {

namespace {

// Garbage that can never form a start code or a JPEG marker, nor turn a following byte into one.
void scramble(std::vector<uint8_t>& bytes, std::size_t from, std::size_t to) {
    uint32_t state = 0x9e3779b9u;
    for (std::size_t i = from; i < to; ++i) {
        state = state * 1664525u + 1013904223u;
        bytes[i] = static_cast<uint8_t>(0x10 + (state >> 16) % 0xe0);
    }
}

// Overwrites part of the scan with stuffed 0xFF bytes (FF 00): in the bit stream a run of 64 one
// bits, which no Huffman table may assign, so the decoder fails on the first code it meets there.
void damageJpeg(std::vector<uint8_t>& jpeg) {
    std::size_t scan = 0;
    for (std::size_t i = 2; i + 3 < jpeg.size(); ++i) {
        if (jpeg[i] == 0xff && jpeg[i + 1] == 0xda) {
            scan = i + 2 + (static_cast<std::size_t>(jpeg[i + 2]) << 8 | jpeg[i + 3]);
            break;
        }
    }
    const std::size_t scanEnd = jpeg.size() >= 2 ? jpeg.size() - 2 : 0;  // before EOI
    if (scan == 0 || scan + 4 > scanEnd) {
        return;
    }
    std::size_t at = scan + (scanEnd - scan) / 2;
    // Never split an existing FF xx pair: the byte before the run must not be 0xFF.
    while (at < scanEnd && jpeg[at - 1] == 0xff) {
        ++at;
    }
    for (int k = 0; k < 8 && at + 1 < scanEnd; ++k, at += 2) {
        jpeg[at] = 0xff;
        jpeg[at + 1] = 0x00;
    }
}

bool isH264Slice(uint8_t header) { return h264NalType(header) == 1 || h264NalType(header) == 5; }
bool isHevcSlice(uint8_t header) { return hevcNalType(header) <= 21; }

// Scrambles a stretch in the middle of a slice; the slice header at its start and the stop bit in
// its last byte stay. FFmpeg's CABAC decoding of H.264 reliably runs into an invalid macroblock.
void scrambleSliceMiddle(std::vector<uint8_t>& stream, const NalUnit& nal, std::size_t headerBytes) {
    const std::size_t length = nal.end - nal.header;
    const std::size_t from = nal.header + headerBytes + std::max<std::size_t>(3, length / 3);
    const std::size_t to = std::min(nal.end - 1, from + std::max<std::size_t>(4, length / 4));
    if (from < to) {
        scramble(stream, from, to);
    }
}

}  // namespace

PayloadDamager::PayloadDamager(PayloadFormat format, const Clip& clip) : format_(format) {
    if (format != PayloadFormat::h265) {
        return;
    }
    for (std::size_t i = 0; i < clip.size() && !(sps_ && pps_); ++i) {
        const std::span<const uint8_t> payload = clip[i];
        for (const NalUnit& nal : splitNalUnits(payload)) {
            const auto unit = payload.subspan(nal.header, nal.end - nal.header);
            if (unit.size() > 2 && hevcNalType(unit[0]) == 33 && !sps_) {
                sps_ = parseHevcSps(unit);
            } else if (unit.size() > 2 && hevcNalType(unit[0]) == 34 && !pps_) {
                pps_ = parseHevcPps(unit);
            }
        }
    }
}

std::vector<uint8_t> PayloadDamager::damage(std::span<const uint8_t> payload) const {
    std::vector<uint8_t> out(payload.begin(), payload.end());
    switch (format_) {
        case PayloadFormat::mjpeg:
            damageJpeg(out);
            break;
        case PayloadFormat::h264:
            for (const NalUnit& nal : splitNalUnits(out)) {
                if (nal.end > nal.header && isH264Slice(out[nal.header])) {
                    scrambleSliceMiddle(out, nal, 1);
                    break;
                }
            }
            break;
        case PayloadFormat::h265:
            out = damageHevc(std::move(out));
            break;
        case PayloadFormat::nv12:
        case PayloadFormat::yuy2:
            break;
    }
    return out;
}

// FFmpeg's HEVC decoder conceals almost any garbage inside CABAC data without an error. What it
// and every conforming decoder must reject is a slice whose arithmetic decoder starts with an
// offset of 510 or more, i.e. slice data opening with two 0xFF bytes; so the damage goes exactly
// there, found by walking the slice header.
std::vector<uint8_t> PayloadDamager::damageHevc(std::vector<uint8_t> payload) const {
    std::optional<HevcSps> sps = sps_;
    std::optional<HevcPps> pps = pps_;
    for (const NalUnit& nal : splitNalUnits(payload)) {
        if (nal.end <= nal.header + 2) {
            continue;
        }
        const std::span<const uint8_t> unit(payload.data() + nal.header, nal.end - nal.header);
        const int type = hevcNalType(unit[0]);
        if (type == 33) {
            sps = parseHevcSps(unit);
        } else if (type == 34) {
            pps = parseHevcPps(unit);
        } else if (isHevcSlice(unit[0])) {
            const std::optional<std::size_t> data =
                sps && pps ? hevcSliceDataOffset(unit, *sps, *pps) : std::nullopt;
            if (data && *data + 2 < unit.size()) {
                payload[nal.header + *data] = 0xff;
                payload[nal.header + *data + 1] = 0xff;
            } else {
                scrambleSliceMiddle(payload, nal, 2);
            }
            break;
        }
    }
    return payload;
}

}  // namespace vcam
