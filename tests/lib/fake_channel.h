// A camera answering control requests from a table, recording what it was asked.
#pragma once

#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "control_channel.h"

namespace ostrel::testing {

// One record per request, in call order. The defaulted == lets a test compare a whole log against
// an expected vector.
struct Sent {
    Request code;
    controls::Unit unit;
    std::uint8_t selector;
    std::size_t length;
    std::int64_t value;  // written value, or the value answered for a read
    int unitIndex;
    int waitedMsBefore;  // waits taken since the previous request
    friend bool operator==(const Sent&, const Sent&) = default;
};

class FakeChannel : public ControlChannel {
public:
    using Key = std::tuple<Request, controls::Unit, std::uint8_t, int>;

    // Requests are keyed by code, unit, selector and unit index. A stalled key fails, moves no
    // data and is still logged with value 0. A setCur decodes its bytes little-endian: {0x34,0x12}
    // gives 0x1234. On the camera terminal, a roll write picks a register and zoom reads and
    // writes go to that register, so roll acts as an address and zoom as data. Other reads answer
    // from answers, or 0 when the key is absent.
    Result request(Request code, controls::Unit unit, std::uint8_t selector, std::span<std::uint8_t> data,
                   int unitIndex) override {
        const Key key{code, unit, selector, unitIndex};
        std::int64_t value = 0;
        Result r = result::ok;
        if (stalled.count(key)) {
            r = result::fail;
        } else if (code == Request::setCur) {
            for (std::size_t i = 0; i < data.size(); ++i) value |= std::int64_t{data[i]} << (8 * i);
            if (unit == controls::Unit::cameraTerminal && selector == controls::kRollAbsolute) selected = value;
            // Before any roll write, selected is still -1, so the value lands in register -1.
            if (unit == controls::Unit::cameraTerminal && selector == controls::kZoomAbsolute) registers[selected] = value;
        } else {
            // operator[] answers 0 for a register never written, and inserts it.
            if (unit == controls::Unit::cameraTerminal && selector == controls::kZoomAbsolute)
                value = registers[selected];
            else if (auto it = answers.find(key); it != answers.end())
                value = it->second;
            // Writes the low bytes of the answer, least significant first, and drops whatever does
            // not fit the buffer.
            for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(value >> (8 * i));
        }
        // Failed requests are logged too. Clearing pendingWait credits later waits to the next
        // request.
        sent.push_back({code, unit, selector, data.size(), value, unitIndex, pendingWait});
        pendingWait = 0;
        return r;
    }
    int processingUnitCount() const override { return processingUnits; }
    void waitMs(int ms) override { pendingWait += ms; }

    std::vector<Sent> sent;
    std::map<Key, std::int64_t> answers;
    std::set<Key> stalled;
    std::map<std::int64_t, std::int64_t> registers;
    std::int64_t selected = -1;
    int processingUnits = 1;
    int pendingWait = 0;
};

}  // namespace ostrel::testing
