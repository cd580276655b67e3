// The library's per-frame conversion (ostrel::FrameDecoder::convert) beside bare FFmpeg doing the same
// job — avcodec_send_packet/avcodec_receive_frame and sws_scale into the bottom-up output layout — in
// one run, fed with the virtual camera's payloads. MJPEG is also set beside libjpeg-turbo decoding
// straight into the output layout (tjDecompress2, bottom-up, the library's flags), for each pixel
// format. Prints CPU time per frame, the ratios, and heap allocations per frame in steady state (ours
// beside those of the side we are held against: TurboJPEG for MJPEG, FFmpeg for the rest).
//
// usage: frame_path_bench [--rounds N] [--only NAME] [--calibrate]
//   NAME: a format (e.g. NV12) or format and size (NV12-3840x2160). --calibrate puts a second bare
//   FFmpeg in our place: its ratios show what the harness itself makes of two equal sides.
#include <sys/resource.h>
#include <unistd.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/dict.h>
#include <libavutil/frame.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#if BENCH_HAVE_TURBOJPEG
#include <turbojpeg.h>
#endif

#include "alloc_counter.h"
#include "frame_decoder.h"
#include "frame_layout.h"
#include "payload_source.h"

namespace {

using ostrel::DecodeStatus;

struct Case {
    const char* format;
    std::uint32_t fourcc;
    int width;
    int height;
    int framesPerRound;  // about a quarter of a second of work per side and round
    int pixelFormat;     // 0..3: BGR, BGRA, RGB, RGBA
};

constexpr Case kCases[] = {
    {"MJPEG", ostrel::kFourccMjpg, 1920, 1080, 60, 0},  {"MJPEG", ostrel::kFourccMjpg, 1920, 1080, 60, 1},
    {"MJPEG", ostrel::kFourccMjpg, 1920, 1080, 60, 2},  {"MJPEG", ostrel::kFourccMjpg, 1920, 1080, 60, 3},
    {"MJPEG", ostrel::kFourccMjpg, 3840, 2160, 20, 0},  {"MJPEG", ostrel::kFourccMjpg, 3840, 2160, 20, 1},
    {"MJPEG", ostrel::kFourccMjpg, 3840, 2160, 20, 2},  {"MJPEG", ostrel::kFourccMjpg, 3840, 2160, 20, 3},
    {"H.264", ostrel::kFourccH264, 1920, 1080, 120, 0}, {"H.265", ostrel::kFourccH265, 1920, 1080, 60, 0},
    {"NV12", ostrel::kFourccNv12, 3840, 2160, 20, 0},
};

constexpr const char* kPixelFormatNames[] = {"BGR", "BGRA", "RGB", "RGBA"};

constexpr double kRatioGoal = 1.03;        // against bare FFmpeg, formats FFmpeg decodes
constexpr double kTurboJpegGoal = 1.10;    // MJPEG against bare TurboJPEG
constexpr double kNv12MemcpyGoal = 2.0;

double cpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + t.tv_nsec * 1e-9;
}

struct AlignedFree {
    void operator()(std::uint8_t* p) const noexcept { std::free(p); }
};
using FrameBuffer = std::unique_ptr<std::uint8_t, AlignedFree>;

// The library's pull buffer is aligned to 64 bytes; the application buffers of callback mode usually are.
FrameBuffer frameBuffer(std::size_t bytes) {
    void* p = std::aligned_alloc(64, (bytes + 63) / 64 * 64);
    if (!p) throw std::bad_alloc();
    std::memset(p, 0, bytes);
    return FrameBuffer(static_cast<std::uint8_t*>(p));
}

// What an application would write with FFmpeg alone: same decoder settings as the library (thread
// count, strict error detection), scaler made at the first picture, rows bottom-up through a negative
// stride. NV12 goes to swscale in one step.
AVPixelFormat outputFormat(int pixelFormat) {
    const AVPixelFormat formats[] = {AV_PIX_FMT_BGR24, AV_PIX_FMT_BGRA, AV_PIX_FMT_RGB24, AV_PIX_FMT_RGBA};
    return formats[pixelFormat & 3];
}

class BareFfmpeg {
public:
    BareFfmpeg(std::uint32_t fourcc, int width, int height, int threads, int pixelFormat)
        : width_(width), height_(height), output_(outputFormat(pixelFormat)) {
        if (fourcc == ostrel::kFourccNv12) {
            scaler_ = sws_getContext(width, height, AV_PIX_FMT_NV12, width, height, output_, SWS_FAST_BILINEAR,
                                     nullptr, nullptr, nullptr);
            format_ = AV_PIX_FMT_NV12;
            return;
        }
        const AVCodecID id = fourcc == ostrel::kFourccMjpg   ? AV_CODEC_ID_MJPEG
                             : fourcc == ostrel::kFourccH264 ? AV_CODEC_ID_H264
                                                             : AV_CODEC_ID_HEVC;
        const AVCodec* codec = avcodec_find_decoder(id);
        codec_ = avcodec_alloc_context3(codec);
        codec_->width = width;
        codec_->height = height;
        codec_->thread_count = threads;
        AVDictionary* options = nullptr;
        av_dict_set(&options, "err_detect", "explode", 0);
        if (avcodec_open2(codec_, codec, &options) < 0) throw std::runtime_error("cannot open decoder");
        av_dict_free(&options);
        picture_ = av_frame_alloc();
        packet_ = av_packet_alloc();
    }
    ~BareFfmpeg() {
        sws_freeContext(scaler_);
        av_packet_free(&packet_);
        av_frame_free(&picture_);
        avcodec_free_context(&codec_);
    }
    BareFfmpeg(const BareFfmpeg&) = delete;
    BareFfmpeg& operator=(const BareFfmpeg&) = delete;

    bool convert(std::span<const std::uint8_t> payload, std::uint8_t* dst, std::size_t stride) {
        std::uint8_t* bottomUp[4] = {dst + (height_ - 1) * stride, nullptr, nullptr, nullptr};
        const int strides[4] = {-static_cast<int>(stride), 0, 0, 0};
        if (!codec_) {
            const std::uint8_t* planes[4] = {payload.data(), payload.data() + width_ * height_, nullptr, nullptr};
            const int pitches[4] = {width_, width_, 0, 0};
            return sws_scale(scaler_, planes, pitches, 0, height_, bottomUp, strides) > 0;
        }
        packet_->data = const_cast<std::uint8_t*>(payload.data());
        packet_->size = static_cast<int>(payload.size());
        const int sent = avcodec_send_packet(codec_, packet_);
        av_packet_unref(packet_);
        if (sent < 0 && sent != AVERROR(EAGAIN)) return false;
        if (avcodec_receive_frame(codec_, picture_) < 0) return false;
        if (!scaler_) {
            format_ = static_cast<AVPixelFormat>(picture_->format);
            scaler_ = sws_getContext(width_, height_, format_, width_, height_, output_, SWS_FAST_BILINEAR, nullptr,
                                     nullptr, nullptr);
        }
        const bool ok = sws_scale(scaler_, picture_->data, picture_->linesize, 0, height_, bottomUp, strides) > 0;
        av_frame_unref(picture_);
        return ok;
    }

    const char* sourceFormat() const {
        const char* name = av_get_pix_fmt_name(format_);
        return name ? name : "-";
    }

private:
    int width_;
    int height_;
    AVPixelFormat output_;
    AVCodecContext* codec_ = nullptr;
    AVFrame* picture_ = nullptr;
    AVPacket* packet_ = nullptr;
    SwsContext* scaler_ = nullptr;
    AVPixelFormat format_ = AV_PIX_FMT_NONE;
};

#if BENCH_HAVE_TURBOJPEG
// The floor for MJPEG: what an application would write with libjpeg-turbo alone, one decompressor
// handle, the library's flags (bottom-up, fast upsampling, stop at warnings), rows stride bytes apart.
class BareTurboJpeg {
public:
    BareTurboJpeg(int width, int height, int pixelFormat) : width_(width), height_(height) {
        const int formats[] = {TJPF_BGR, TJPF_BGRA, TJPF_RGB, TJPF_RGBA};
        pixelFormat_ = formats[pixelFormat & 3];
        handle_ = tjInitDecompress();
        if (!handle_) throw std::runtime_error("tjInitDecompress failed");
    }
    ~BareTurboJpeg() { tjDestroy(handle_); }
    BareTurboJpeg(const BareTurboJpeg&) = delete;
    BareTurboJpeg& operator=(const BareTurboJpeg&) = delete;

    bool convert(std::span<const std::uint8_t> payload, std::uint8_t* dst, std::size_t stride) {
        return tjDecompress2(handle_, payload.data(), static_cast<unsigned long>(payload.size()), dst, width_,
                             static_cast<int>(stride), height_, pixelFormat_,
                             TJFLAG_BOTTOMUP | TJFLAG_FASTUPSAMPLE | TJFLAG_STOPONWARNING) == 0;
    }

private:
    int width_;
    int height_;
    int pixelFormat_ = TJPF_BGR;
    tjhandle handle_ = nullptr;
};
#endif

// One side of the comparison: converts the next payload of its own run through the clip.
struct Side {
    std::function<bool(std::span<const std::uint8_t>)> convert;
    std::uint64_t nextFrame = 0;
    std::vector<double> msPerFrame;  // one entry per round
    double roundSeconds = 0;
    std::uint64_t allocations = 0;
    std::uint64_t frames = 0;
    std::uint64_t failures = 0;
};

void runFrames(Side& side, const vcam::PayloadSource& source, int frames) {
    const std::uint64_t allocationsBefore = bench::allocationCount();
    const double start = cpuSeconds();
    for (int i = 0; i < frames; ++i)
        if (!side.convert(source.frame(side.nextFrame++))) ++side.failures;
    side.roundSeconds += cpuSeconds() - start;
    side.allocations += bench::allocationCount() - allocationsBefore;
    side.frames += static_cast<std::uint64_t>(frames);
}

// The sides take turns in blocks of frames, the order rotating from block to block, so that a passing
// load on the machine and the caches weigh on all of them alike. With decoding threads a block must
// be long: frames still in flight in one side's threads run while the next side is being timed.
void runRound(const std::vector<Side*>& sides, const vcam::PayloadSource& source, int frames, int block, int round) {
    for (Side* side : sides) side->roundSeconds = 0;
    for (int done = 0, turn = round; done < frames; done += block, ++turn) {
        const int n = std::min(block, frames - done);
        for (std::size_t i = 0; i < sides.size(); ++i) runFrames(*sides[(i + turn) % sides.size()], source, n);
    }
    for (Side* side : sides) side->msPerFrame.push_back(side->roundSeconds * 1e3 / frames);
}

double median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

std::vector<double> ratios(const Side& a, const Side& b) {
    std::vector<double> r;
    for (std::size_t i = 0; i < a.msPerFrame.size() && i < b.msPerFrame.size(); ++i)
        r.push_back(a.msPerFrame[i] / b.msPerFrame[i]);
    return r;
}

std::string sizeText(const Case& c) { return std::to_string(c.width) + "x" + std::to_string(c.height); }

struct Nv12Figures {
    double oursMs = 0, oneStepMs = 0, memcpyMs = 0;
    double oursOverMemcpy = 0, oneStepOverMemcpy = 0;
    std::size_t outputBytes = 0;
    std::size_t sources = 0;
    bool measured = false;
};

double loadAverage() {
    double load[1] = {0};
    return getloadavg(load, 1) == 1 ? load[0] : -1;
}

}  // namespace

int main(int argc, char** argv) {
    int rounds = 11;
    bool calibrate = false;
    std::string only;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--rounds" && i + 1 < argc) {
            rounds = std::max(1, std::atoi(argv[++i]));
        } else if (arg == "--only" && i + 1 < argc) {
            only = argv[++i];
        } else if (arg == "--calibrate") {
            calibrate = true;
        } else {
            std::fprintf(stderr, "usage: %s [--rounds N] [--only FORMAT[-WxH[-PIXELFORMAT]]] [--calibrate]\n", argv[0]);
            return 2;
        }
    }
    av_log_set_level(AV_LOG_ERROR);
    const bool countingWorks = bench::allocationCountingWorks();
    const long processors = sysconf(_SC_NPROCESSORS_ONLN);
#if BENCH_HAVE_TURBOJPEG
    constexpr bool haveTurboJpeg = true;
#else
    constexpr bool haveTurboJpeg = false;
#endif

    std::printf(
        "Frame path: ostrel::FrameDecoder::convert against bare FFmpeg (avcodec_send_packet/receive_frame\n"
        "+ sws_scale into the bottom-up output layout; NV12: one sws_scale), same decoder threads and options;\n"
        "MJPEG also against bare TurboJPEG (tjDecompress2 straight into the bottom-up output layout).\n"
        "CPU time of the process per frame: median over %d rounds, the sides taking turns frame by frame\n"
        "(in blocks with decoding threads); a ratio is the median of the per-round ratios. On a busy\n"
        "machine two equal sides differ by a few percent: --calibrate measures it.\n"
        "%ld processors online, load average %.2f at start.\n\n",
        rounds, processors, loadAverage());
    if (calibrate)
        std::printf("CALIBRATION: \"ours\" is a second bare FFmpeg; ratios show the harness's own bias.\n\n");
    if (!countingWorks) std::printf("(allocation counting is not active in this build: counts read 0)\n\n");
    if (!haveTurboJpeg) std::printf("(built without TurboJPEG: no MJPEG floor to compare with)\n\n");
    std::printf("%-6s %-10s %-4s %-9s %3s %7s %9s %9s %6s %9s %6s %-6s %8s %7s %7s\n", "format", "size", "out",
                "decoded", "thr", "frames", "ours ms", "ffmpeg ms", "/ff", "turbo ms", "/turbo", "goal", "allocs",
                "ref", "extra");

    bool allGoalsMet = true;
    Nv12Figures nv12;
    for (const Case& c : kCases) {
        const std::string name = std::string(c.format) + "-" + sizeText(c) + "-" + kPixelFormatNames[c.pixelFormat];
        if (!only.empty() && name.rfind(only, 0) != 0 && c.format != only) continue;
        const vcam::PayloadSource source(c.fourcc, c.width, c.height, 30);
        const int threads = ostrel::decoderThreadCount(c.fourcc, c.height, static_cast<int>(processors));
        const std::size_t stride = ostrel::frameStride(c.width, ostrel::bitsPerPixel(c.pixelFormat));
        const std::size_t outputBytes = stride * c.height;
        FrameBuffer oursFrame = frameBuffer(outputBytes), bareFrame = frameBuffer(outputBytes),
                    turboFrame = frameBuffer(outputBytes);

        ostrel::FrameDecoder decoder(
            ostrel::DecoderConfig{c.fourcc, c.width, c.height, c.pixelFormat, static_cast<int>(processors)});
        BareFfmpeg bare(c.fourcc, c.width, c.height, threads, c.pixelFormat);
        std::optional<BareFfmpeg> secondBare;
        if (calibrate) secondBare.emplace(c.fourcc, c.width, c.height, threads, c.pixelFormat);
        Side ours, ffmpeg, turbo, copy;
        ours.convert = [&](std::span<const std::uint8_t> p) {
            if (secondBare) return secondBare->convert(p, oursFrame.get(), stride);
            return decoder.convert(p, oursFrame.get(), stride) == DecodeStatus::picture;
        };
        ffmpeg.convert = [&](std::span<const std::uint8_t> p) { return bare.convert(p, bareFrame.get(), stride); };
        std::vector<Side*> sides = {&ours, &ffmpeg};

        const bool isMjpeg = c.fourcc == ostrel::kFourccMjpg;
#if BENCH_HAVE_TURBOJPEG
        std::optional<BareTurboJpeg> bareTurbo;
        if (isMjpeg) {
            bareTurbo.emplace(c.width, c.height, c.pixelFormat);
            turbo.convert = [&](std::span<const std::uint8_t> p) {
                return bareTurbo->convert(p, turboFrame.get(), stride);
            };
            sides.push_back(&turbo);
        }
#endif
        const bool againstTurbo = isMjpeg && haveTurboJpeg;

        // The NV12 goal is a multiple of a copy of the output frame. The copy is measured like the
        // conversion: into the same destination, from a fixed set of source buffers each as large as the
        // output (together larger than any cache, as the payloads are), all written once before the
        // warm-up, the same number of frames in every round, its turns interleaved with the others.
        const bool isNv12 = c.fourcc == ostrel::kFourccNv12;
        constexpr std::size_t kCopySources = 4;
        std::vector<FrameBuffer> copySources;
        if (isNv12) {
            for (std::size_t i = 0; i < kCopySources; ++i) {
                copySources.push_back(frameBuffer(outputBytes));
                std::memset(copySources.back().get(), static_cast<int>(i + 1), outputBytes);
            }
            copy.convert = [&](std::span<const std::uint8_t>) {
                std::memcpy(oursFrame.get(), copySources[copy.nextFrame % copySources.size()].get(), outputBytes);
                return true;
            };
            sides.push_back(&copy);
        }

        const int block = threads == 1 ? 1 : c.framesPerRound;
        // Warm-up: one pass through the clip makes the scalers, the decoders' buffer pools and the caches.
        runRound(sides, source, static_cast<int>(std::min<std::size_t>(source.clipLength(), 60)), block, 0);
        for (Side* side : sides) {
            side->msPerFrame.clear();
            side->allocations = side->frames = side->failures = 0;
        }
        for (int round = 0; round < rounds; ++round) runRound(sides, source, c.framesPerRound, block, round);

        const double ratio = median(ratios(ours, ffmpeg));
        const double turboRatio = againstTurbo ? median(ratios(ours, turbo)) : 0;
        const Side& reference = againstTurbo ? turbo : ffmpeg;
        const double oursAllocs = static_cast<double>(ours.allocations) / static_cast<double>(ours.frames);
        const double refAllocs = static_cast<double>(reference.allocations) / static_cast<double>(reference.frames);
        const double extraAllocs = oursAllocs - refAllocs;
        // NV12's goal is against a copy of the output; against the one-step scaler it is simply faster.
        const bool ratioMet = isNv12 || (againstTurbo ? turboRatio <= kTurboJpegGoal : ratio <= kRatioGoal);
        const bool allocsMet = extraAllocs <= 0.0;
        allGoalsMet = allGoalsMet && ratioMet && allocsMet && ours.failures == 0;
        char turboMs[16] = "-", turboText[16] = "-";
        if (againstTurbo) {
            std::snprintf(turboMs, sizeof turboMs, "%.3f", median(turbo.msPerFrame));
            std::snprintf(turboText, sizeof turboText, "%.3f", turboRatio);
        }
        std::printf("%-6s %-10s %-4s %-9s %3d %3dx%-3d %9.3f %9.3f %6.3f %9s %6s %-6s %8.2f %7.2f %7.2f%s\n",
                    c.format, sizeText(c).c_str(), kPixelFormatNames[c.pixelFormat], bare.sourceFormat(), threads,
                    rounds, c.framesPerRound, median(ours.msPerFrame), median(ffmpeg.msPerFrame), ratio, turboMs,
                    turboText, isNv12 ? "-" : (ratioMet ? "ok" : "MISSED"), oursAllocs, refAllocs, extraAllocs,
                    allocsMet ? "" : "  (allocations: MISSED)");
        if (ours.failures || ffmpeg.failures || turbo.failures)
            std::printf("       frames without a picture: ours %llu, ffmpeg %llu, turbojpeg %llu\n",
                        static_cast<unsigned long long>(ours.failures),
                        static_cast<unsigned long long>(ffmpeg.failures),
                        static_cast<unsigned long long>(turbo.failures));
        if (isNv12) {
            nv12.measured = true;
            nv12.oursMs = median(ours.msPerFrame);
            nv12.oneStepMs = median(ffmpeg.msPerFrame);
            nv12.memcpyMs = median(copy.msPerFrame);
            nv12.oursOverMemcpy = median(ratios(ours, copy));
            nv12.oneStepOverMemcpy = median(ratios(ffmpeg, copy));
            nv12.outputBytes = outputBytes;
            nv12.sources = copySources.size();
            allGoalsMet = allGoalsMet && nv12.oursOverMemcpy <= kNv12MemcpyGoal;
        }
    }

    if (nv12.measured) {
        std::printf(
            "\nNV12 3840x2160 against a memcpy of the output frame (%.1f MB, from %zu source buffers in turn):\n",
            static_cast<double>(nv12.outputBytes) / 1e6, nv12.sources);
        std::printf("  memcpy                    %8.3f ms\n", nv12.memcpyMs);
        std::printf("  ours                      %8.3f ms  = %.2f x memcpy  (goal <= %.1f: %s)\n", nv12.oursMs,
                    nv12.oursOverMemcpy, kNv12MemcpyGoal, nv12.oursOverMemcpy <= kNv12MemcpyGoal ? "ok" : "MISSED");
        std::printf("  one-step sws_scale        %8.3f ms  = %.2f x memcpy\n", nv12.oneStepMs, nv12.oneStepOverMemcpy);
    }
    std::printf(
        "\nGoals: MJPEG <= %.2f x TurboJPEG (/turbo); other decoded formats <= %.2f x FFmpeg (/ff); 0 allocations "
        "per frame beyond the reference's own (TurboJPEG for MJPEG, else FFmpeg); NV12 <= %.1f x memcpy. %s. "
        "Load average %.2f at the end.\n",
        kTurboJpegGoal, kRatioGoal, kNv12MemcpyGoal, allGoalsMet ? "All met" : "NOT all met", loadAverage());
    return 0;
}
