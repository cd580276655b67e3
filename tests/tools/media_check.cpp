// media_check: reads what the ostrel tool wrote with FFmpeg, independently of the tool's own code.
//   media_check bars FILE.png|FILE.bmp [WIDTHxHEIGHT]   the picture is the virtual camera's pattern
//   media_check video FILE CODEC MIN_PACKETS             one video stream of CODEC, readable, with the
//                                                        pattern in its first picture
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

extern "C" {
#include <libavformat/avformat.h>
}

#include "image_decode.h"

using testing_image::DecodedImage;

namespace {

// Compressed formats blur the bars' edges and shift colours a little; sample away from edges.
constexpr int kTolerance = 40;

// Inclusive: a channel passes when it lies within 40 of the expected value, e.g. 0 to 40 for an
// expected 0.
bool near(int value, int expected) { return std::abs(value - expected) <= kTolerance; }

// Top half: eight bars white, yellow, cyan, green, magenta, red, blue, black; bottom half: a grey
// ramp from black on the left to white on the right.
bool checkPattern(const DecodedImage& image) {
    static const int bars[8][3] = {{255, 255, 255}, {255, 255, 0}, {0, 255, 255}, {0, 255, 0},
                                   {255, 0, 255},   {255, 0, 0},   {0, 0, 255},   {0, 0, 0}};
    bool ok = true;
    for (int i = 0; i < 8; ++i) {
        // Centre of bar i, each bar one eighth of the width: for width 640, bar 0 is sampled at x
        // = 40 and bar 7 at x = 600.
        const int x = (2 * i + 1) * image.width / 16;
        // Three rows at one eighth, a quarter and three eighths of the height, all inside the top
        // half; for height 480 that is 60, 120 and 180.
        for (int y : {image.height / 8, image.height / 4, image.height * 3 / 8}) {
            const std::uint8_t* p = image.pixel(x, y);
            if (!near(p[0], bars[i][0]) || !near(p[1], bars[i][1]) || !near(p[2], bars[i][2])) {
                std::fprintf(stderr, "bar %d at (%d,%d): %d %d %d, expected %d %d %d\n", i, x, y, p[0], p[1], p[2],
                             bars[i][0], bars[i][1], bars[i][2]);
                ok = false;
            }
        }
    }
    // Just below the middle the moving block never covers the ramp.
    const int y = image.height / 2 + 2;
    // Five columns from near the left edge to near the right, kept two pixels inside the picture.
    for (int x : {2, image.width / 4, image.width / 2, image.width * 3 / 4, image.width - 3}) {
        // Expected grey grows linearly with x: for width 640, x = 320 gives 81600 / 639 = 127 and
        // x = 637 gives 254.
        const int grey = x * 255 / (image.width - 1);
        const std::uint8_t* p = image.pixel(x, y);
        if (!near(p[0], grey) || !near(p[1], grey) || !near(p[2], grey)) {
            std::fprintf(stderr, "ramp at (%d,%d): %d %d %d, expected grey %d\n", x, y, p[0], p[1], p[2], grey);
            ok = false;
        }
    }
    return ok;
}

int checkImage(const std::string& path, const char* size) {
    const auto bytes = testing_image::readFile(path);
    // Any name not ending in .bmp is decoded as PNG.
    const bool bmp = path.ends_with(".bmp");
    const auto image = testing_image::decodeImage(bytes, bmp ? AV_CODEC_ID_BMP : AV_CODEC_ID_PNG);
    if (!image) {
        std::fprintf(stderr, "%s: not a decodable %s file\n", path.c_str(), bmp ? "BMP" : "PNG");
        return 1;
    }
    std::printf("%s: %dx%d\n", path.c_str(), image->width, image->height);
    // The size argument is matched as exact text, e.g. "640x480"; without it any size passes.
    if (size && std::to_string(image->width) + "x" + std::to_string(image->height) != size) {
        std::fprintf(stderr, "%s: size %dx%d, expected %s\n", path.c_str(), image->width, image->height, size);
        return 1;
    }
    return checkPattern(*image) ? 0 : 1;
}

// Returns 0 only when the file holds one video stream of the named codec, at least minPackets
// packets and a first picture showing the pattern.
int checkVideo(const std::string& path, const std::string& codecName, long minPackets) {
    AVFormatContext* raw = nullptr;
    if (avformat_open_input(&raw, path.c_str(), nullptr, nullptr) < 0) {
        std::fprintf(stderr, "%s: libavformat cannot open it\n", path.c_str());
        return 1;
    }
    // Wrapped only after a successful open, so every later return closes the input.
    std::unique_ptr<AVFormatContext, void (*)(AVFormatContext*)> format(raw, [](AVFormatContext* f) { avformat_close_input(&f); });
    if (avformat_find_stream_info(format.get(), nullptr) < 0 || format->nb_streams != 1) {
        std::fprintf(stderr, "%s: expected exactly one stream\n", path.c_str());
        return 1;
    }
    const AVCodecParameters* par = format->streams[0]->codecpar;
    // The codec's short FFmpeg name, compared as text with the name given on the command line.
    const char* name = avcodec_get_name(par->codec_id);
    std::printf("%s: %s %s, %dx%d\n", path.c_str(), format->iformat->name, name, par->width, par->height);
    if (par->codec_type != AVMEDIA_TYPE_VIDEO || codecName != name) {
        std::fprintf(stderr, "%s: expected a %s video stream\n", path.c_str(), codecName.c_str());
        return 1;
    }

    // Decode until the first picture; count every packet.
    const AVCodec* codec = avcodec_find_decoder(par->codec_id);
    std::unique_ptr<AVCodecContext, void (*)(AVCodecContext*)> decoder(
        avcodec_alloc_context3(codec), [](AVCodecContext* c) { avcodec_free_context(&c); });
    std::unique_ptr<AVPacket, void (*)(AVPacket*)> packet(av_packet_alloc(), [](AVPacket* p) { av_packet_free(&p); });
    std::unique_ptr<AVFrame, void (*)(AVFrame*)> frame(av_frame_alloc(), [](AVFrame* f) { av_frame_free(&f); });
    // The stream's parameters are copied into the decoder before it is opened.
    if (!decoder || avcodec_parameters_to_context(decoder.get(), par) < 0 || avcodec_open2(decoder.get(), codec, nullptr) < 0) {
        std::fprintf(stderr, "%s: no decoder for %s\n", path.c_str(), name);
        return 1;
    }
    long packets = 0;
    bool pictureChecked = false, pictureOk = false;
    while (av_read_frame(format.get(), packet.get()) >= 0) {
        ++packets;
        // After the first picture no more packets are sent; a decoder that wants more input fails
        // receive, so the following packets keep being sent until one yields a frame.
        if (!pictureChecked && avcodec_send_packet(decoder.get(), packet.get()) >= 0 &&
            avcodec_receive_frame(decoder.get(), frame.get()) >= 0) {
            pictureChecked = true;
            const auto image = testing_image::frameToRgb(*frame);
            pictureOk = image && checkPattern(*image);
        }
        // Each read packet holds its own reference, dropped here before the next read reuses the
        // packet.
        av_packet_unref(packet.get());
    }
    std::printf("%s: %ld packets\n", path.c_str(), packets);
    // The packet count is checked before the picture, so a short file reports that first.
    if (packets < minPackets) {
        std::fprintf(stderr, "%s: %ld packets, expected at least %ld\n", path.c_str(), packets, minPackets);
        return 1;
    }
    if (!pictureOk) {
        std::fprintf(stderr, "%s: %s\n", path.c_str(), pictureChecked ? "the first picture is not the pattern" : "no picture decoded");
        return 1;
    }
    return 0;
}

}  // namespace

// Exit status 0 means the check passed, 1 that it failed, 2 a wrong command line.
int main(int argc, char** argv) {
    // Only FFmpeg errors reach stderr, keeping the tool's own messages readable.
    av_log_set_level(AV_LOG_ERROR);
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "bars" && (argc == 3 || argc == 4)) return checkImage(argv[2], argc == 4 ? argv[3] : nullptr);
    // atol yields 0 for a non-numeric count, which every file meets.
    if (mode == "video" && argc == 5) return checkVideo(argv[2], argv[3], std::atol(argv[4]));
    std::fprintf(stderr, "usage: media_check bars FILE [WxH] | media_check video FILE CODEC MIN_PACKETS\n");
    return 2;
}
