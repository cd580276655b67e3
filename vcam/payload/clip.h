// A clip: the payloads of consecutive frames, stored back to back in one block.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace vcam {

// offsets_ always holds one more entry than there are payloads; payload i spans offsets_[i] to
// offsets_[i+1]. Appending 3 then 5 bytes gives offsets {0, 3, 8}, size 2 and payload 1 = bytes
// 3..8.
class Clip {
public:
    std::size_t size() const { return offsets_.size() - 1; }
    bool empty() const { return size() == 0; }
    // No bounds check, so i must be below size(); the returned span points into bytes_ and stays
    // valid only until the next append or reserve.
    std::span<const uint8_t> operator[](std::size_t i) const {
        return {bytes_.data() + offsets_[i], offsets_[i + 1] - offsets_[i]};
    }
    void append(std::span<const uint8_t> payload) {
        bytes_.insert(bytes_.end(), payload.begin(), payload.end());
        offsets_.push_back(bytes_.size());
    }
    void reserve(std::size_t payloads, std::size_t bytes) {
        // One extra offset slot for the leading zero.
        offsets_.reserve(payloads + 1);
        bytes_.reserve(bytes);
    }
    std::size_t totalBytes() const { return bytes_.size(); }

private:
    std::vector<uint8_t> bytes_;
    std::vector<std::size_t> offsets_{0};
};

}  // namespace vcam
