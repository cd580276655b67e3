// Reads the bits of one H.264/H.265 NAL unit's payload, dropping the emulation-prevention bytes
// (00 00 03). Reading past the end gives zeros and marks the reader as exhausted, so a parser checks
// once at the end instead of after every field.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

namespace ostrel {

class NalBitReader {
public:
    explicit NalBitReader(std::span<const std::uint8_t> nal) : data_(nal) {}

    bool exhausted() const { return exhausted_; }

    std::uint32_t bits(int count) {
        std::uint32_t value = 0;
        for (int i = 0; i < count; ++i) value = value << 1 | bit();
        return value;
    }

    bool flag() { return bit() != 0; }

    std::uint32_t ue() {
        int zeros = 0;
        while (bit() == 0 && !exhausted_) {
            if (++zeros > 31) {
                exhausted_ = true;
                return 0;
            }
        }
        return (1u << zeros) - 1 + bits(zeros);
    }

    std::int32_t se() {
        const std::uint32_t code = ue();
        return code & 1 ? static_cast<std::int32_t>((code + 1) / 2) : -static_cast<std::int32_t>(code / 2);
    }

private:
    std::uint32_t bit() {
        if (bitInByte_ == 0) {
            if (!nextByte()) return 0;
        }
        --bitInByte_;
        return current_ >> bitInByte_ & 1;
    }

    bool nextByte() {
        if (at_ < data_.size() && zeros_ >= 2 && data_[at_] == 3) {
            ++at_;
            zeros_ = 0;
        }
        if (at_ >= data_.size()) {
            exhausted_ = true;
            return false;
        }
        current_ = data_[at_++];
        // Only whether the last two bytes were zero matters; counting further could overflow on a
        // long run of zeros.
        zeros_ = current_ == 0 ? std::min(zeros_ + 1, 2) : 0;
        bitInByte_ = 8;
        return true;
    }

    std::span<const std::uint8_t> data_;
    std::size_t at_ = 0;
    int zeros_ = 0;
    std::uint8_t current_ = 0;
    int bitInByte_ = 0;
    bool exhausted_ = false;
};

}  // namespace ostrel
