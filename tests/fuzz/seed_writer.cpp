// Writes the fuzz targets' seed corpus: DIR/h264/NAME and DIR/hevc/NAME.
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "frame_layout.h"
#include "seeds.h"

// Exit status 2 for a wrong argument count, 1 as soon as one seed file cannot be written, and 0
// once every seed of both codecs is on disk.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s DIR\n", argv[0]);
        return 2;
    }
    const std::filesystem::path dir = argv[1];
    // Each codec gets its own directory, created first, holding the same seed names; a file
    // already there under a seed's name is overwritten.
    for (const auto& [codec, fourcc] : {std::pair{"h264", ostrel::kFourccH264}, std::pair{"hevc", ostrel::kFourccH265}}) {
        std::filesystem::create_directories(dir / codec);
        for (const auto& [name, input] : ostrel::fuzz::continuitySeeds(fourcc)) {
            std::ofstream out(dir / codec / name, std::ios::binary);
            out.write(reinterpret_cast<const char*>(input.data()), static_cast<std::streamsize>(input.size()));
            // Checking the stream after the write catches a failed open as well as a short or
            // failed write.
            if (!out) {
                std::fprintf(stderr, "cannot write %s\n", (dir / codec / name).c_str());
                return 1;
            }
        }
    }
    return 0;
}
