// libFuzzer target: H.265 payloads, as a camera could send them, through the reference-set reader.
#include "hevc_continuity.h"
#include "payload_sequence.h"

#ifndef OSTREL_FUZZ_ENTRY
#define OSTREL_FUZZ_ENTRY LLVMFuzzerTestOneInput
#endif

extern "C" int OSTREL_FUZZ_ENTRY(const std::uint8_t* data, std::size_t size) {
    ostrel::HevcContinuity continuity;
    ostrel::fuzz::forEachPayload({data, size}, [&](std::span<const std::uint8_t> payload, bool restart) {
        if (restart) continuity.restart();
        continuity.gapBefore(payload);
    });
    return 0;
}
