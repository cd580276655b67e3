/*
 * Answers the page host's control calls from the fake's own tables: each call logs itself first,
 * so failed accesses show too, and a put stores its value for later gets. take and takePuts hand
 * the log over and leave it empty.
 */
#include "fake_host.h"

namespace ostrel::twain::test {

HRESULT FakeHost::ControlRange(std::uint32_t id, std::int32_t* min, std::int32_t* max, std::int32_t* def) {
    log.push_back("range " + std::to_string(id));
    const auto found = ranges.find(id);
    // An id in failing fails even when its table has an entry.
    if (failing.count(id) || found == ranges.end()) return E_FAIL;
    *min = found->second.min, *max = found->second.max, *def = found->second.def;
    return S_OK;
}

HRESULT FakeHost::ControlGet(std::uint32_t id, std::int32_t* value) {
    log.push_back("get " + std::to_string(id));
    const auto found = values.find(id);
    if (failing.count(id) || found == values.end()) return E_FAIL;
    *value = found->second;
    return S_OK;
}

HRESULT FakeHost::ControlPut(std::uint32_t id, std::int32_t value) {
    log.push_back("put " + std::to_string(id) + "=" + std::to_string(value));
    if (failing.count(id)) return E_FAIL;
    values[id] = value;
    return S_OK;
}

std::vector<std::string> FakeHost::take() {
    std::vector<std::string> taken;
    taken.swap(log);
    return taken;
}

std::vector<std::string> FakeHost::takePuts() {
    std::vector<std::string> puts;
    for (const std::string& line : take())
        if (line.rfind("put ", 0) == 0) puts.push_back(line);
    return puts;
}

}  // namespace ostrel::twain::test
