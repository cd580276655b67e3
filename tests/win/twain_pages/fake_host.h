// A camera for the pages and dialogs: controls answered from a table, every access written down in
// order as "get 17", "put 17=250" or "range 17", so a test sees exactly what a page asked for.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "twain/page_host.h"

namespace ostrel::twain::test {

class FakeHost : public PageHost {
public:
    struct Range {
        std::int32_t min, max, def;
    };
    std::map<std::uint32_t, std::int32_t> values;
    std::map<std::uint32_t, Range> ranges;
    std::set<std::uint32_t> failing;  // every access to these fails
    std::vector<std::string> log;
    bool running = true;
    int zoneMarks = 0;
    std::vector<bool> bgrOrders;
    win::CFrameCount frames;

    HRESULT ControlRange(std::uint32_t id, std::int32_t* min, std::int32_t* max, std::int32_t* def) override;
    HRESULT ControlGet(std::uint32_t id, std::int32_t* value) override;
    HRESULT ControlPut(std::uint32_t id, std::int32_t value) override;
    bool captureRuns() const override { return running; }
    win::CFrameCount::Snapshot frameStatistics() const override { return frames.frameCountSnapshot(); }
    void markZoneTime() override { ++zoneMarks; }
    void setBgrOrder(bool bgr) override { bgrOrders.push_back(bgr); }

    // The log since the last call, which empties it.
    std::vector<std::string> take();
    // Only the writes of the log since the last call.
    std::vector<std::string> takePuts();
};

}  // namespace ostrel::twain::test
