// libFuzzer target: H.264 payloads, as a camera could send them, through the frame-number reader.
#include "h264_continuity.h"
#include "payload_sequence.h"

#ifndef OSTREL_FUZZ_ENTRY
#define OSTREL_FUZZ_ENTRY LLVMFuzzerTestOneInput
#endif

extern "C" int OSTREL_FUZZ_ENTRY(const std::uint8_t* data, std::size_t size) {
    ostrel::H264Continuity continuity;
    ostrel::fuzz::forEachPayload({data, size}, [&](std::span<const std::uint8_t> payload, bool restart) {
        // The H.264 reader keeps no state a restart would clear: a restarted stream is read on.
        (void)restart;
        continuity.gapBefore(payload);
    });
    return 0;
}
