// The fuzz targets on their seeds and on every input a fuzzer once found fault with (regressions/), in
// every build: under the sanitizers an overflow, a bad shift or a read out of bounds fails the test.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "frame_layout.h"
#include "seeds.h"

extern "C" int fuzzH264Continuity(const std::uint8_t* data, std::size_t size);
extern "C" int fuzzHevcContinuity(const std::uint8_t* data, std::size_t size);

namespace {

using Entry = int (*)(const std::uint8_t*, std::size_t);

void replay(Entry entry, std::uint32_t fourcc, const char* codec) {
    int inputs = 0;
    for (const auto& [name, input] : ostrel::fuzz::continuitySeeds(fourcc)) {
        SCOPED_TRACE(name);
        entry(input.data(), input.size());
        ++inputs;
    }
    const std::filesystem::path dir = std::filesystem::path(OSTREL_FUZZ_REGRESSIONS) / codec;
    if (std::filesystem::is_directory(dir)) {
        for (const auto& file : std::filesystem::directory_iterator(dir)) {
            SCOPED_TRACE(file.path().string());
            std::ifstream in(file.path(), std::ios::binary);
            const std::vector<std::uint8_t> input{std::istreambuf_iterator<char>(in), {}};
            entry(input.data(), input.size());
            ++inputs;
        }
    }
    EXPECT_GE(inputs, 5) << codec;
}

}  // namespace

TEST(FuzzReplay, H264Continuity) { replay(&fuzzH264Continuity, ostrel::kFourccH264, "h264"); }
TEST(FuzzReplay, HevcContinuity) { replay(&fuzzHevcContinuity, ostrel::kFourccH265, "hevc"); }
