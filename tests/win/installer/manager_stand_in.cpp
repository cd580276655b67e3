// twaindsm.dll for the installed-source check: the one thing a source asks of its manager during a
// transfer is DSM_Entry(DAT_NULL) with the message for the application; this keeps the last one so the
// check, which calls the installed source's DS_Entry itself as a manager would, sees MSG_XFERREADY.
#include <windows.h>

#include <atomic>
#include <cstdint>

namespace {
std::atomic<std::uint16_t> lastMessage{0};
std::atomic<long> messageCount{0};
}  // namespace

extern "C" __declspec(dllexport) std::uint16_t WINAPI DSM_Entry(void*, void*, std::uint32_t, std::uint16_t dataType,
                                                               std::uint16_t message, void*) {
    constexpr std::uint16_t kDatNull = 0x0000;
    if (dataType != kDatNull) return 1;  // TWRC_FAILURE: nothing else is served here
    lastMessage = message;
    ++messageCount;
    return 0;
}

extern "C" __declspec(dllexport) std::uint16_t LastSourceMessage(long* count) {
    if (count) *count = messageCount;
    return lastMessage;
}
