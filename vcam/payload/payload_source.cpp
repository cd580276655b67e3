#include "payload_source.h"

#include <algorithm>
#include <cstdio>
#include <numeric>
#include <stdexcept>
#include <string>
#include <vector>

#include "clip.h"
#include "clip_cache.h"
#include "clip_encoder.h"
#include "payload_damage.h"
#include "payload_format.h"
#include "test_pattern.h"

namespace vcam {

namespace {

// Bump whenever the pattern, the encoder settings or the payload post-processing change in a way
// encoderSettings() does not show; old cache files then simply stop matching.
constexpr int kClipVersion = 1;

// Raw frames are big (a 4K NV12 frame is 12 MB); a few distinct ones are enough to show motion.
constexpr std::size_t kRawClipBudget = 64u << 20;

std::size_t rawClipLength(PayloadFormat format, int width, int height) {
    const std::size_t frameSize = format == PayloadFormat::nv12 ? nv12Size(width, height) : yuy2Size(width, height);
    return std::clamp<std::size_t>(kRawClipBudget / frameSize, 2, kEncodedClipLength);
}

}  // namespace

struct PayloadSource::Data {
    PayloadFormat format = PayloadFormat::mjpeg;
    uint32_t fourcc = 0;
    int width = 0;
    int height = 0;
    int fps = 0;
    PayloadOptions options;
    Clip clip;
    std::vector<std::vector<uint8_t>> damaged;  // by clip index; empty where never needed
    std::size_t startIndex = 0;                 // clip index of frame 0
    std::size_t shortSize = 0;                  // NV12 payload size when cut short, else 0
    std::size_t maxFrameSize = 0;
    bool fromCache = false;
};

PayloadSource::PayloadSource(uint32_t fourcc, int width, int height, int fps, PayloadOptions options)
    : data_(std::make_unique<Data>()) {
    const std::optional<PayloadFormat> format = formatFromFourcc(fourcc);
    if (!format) {
        throw std::invalid_argument("no payloads for format " + fourccText(fourcc));
    }
    if (width <= 0 || height <= 0 || fps <= 0 || options.damageEvery < 0) {
        throw std::invalid_argument("bad payload source parameters");
    }
    if (isAnnexB(*format) && (width % 2 != 0 || height % 2 != 0)) {
        throw std::invalid_argument("H.264/H.265 clips need an even width and height");
    }
    Data& d = *data_;
    d.format = *format;
    d.fourcc = fourcc;
    d.width = width;
    d.height = height;
    d.fps = fps;
    d.options = options;

    if (isRaw(d.format)) {
        d.clip = encodeClip(d.format, width, height, static_cast<int>(rawClipLength(d.format, width, height)));
    } else {
        const std::string key = fourccText(fourcc) + "-" + std::to_string(width) + "x" + std::to_string(height) +
                                "-" + std::to_string(kEncodedClipLength) + "f-v" + std::to_string(kClipVersion) +
                                " " + encoderSettings(d.format);
        const std::filesystem::path directory = clipCacheDirectory();
        const std::filesystem::path file = directory.empty() ? directory : directory / clipCacheFileName(key);
        std::optional<Clip> cached;
        if (!file.empty()) {
            cached = loadCachedClip(file, key);
        }
        if (cached && cached->size() == kEncodedClipLength) {
            d.clip = std::move(*cached);
            d.fromCache = true;
        } else {
            // A large size takes minutes to encode, with nothing sent meanwhile: say why the camera is silent.
            // The folder as narrow text: on Windows a path's own characters are wide.
            const std::string folder = file.empty() ? std::string() : directory.string();
            std::fprintf(stderr, "ostrel-vcam: making the %s %dx%d clip once%s%s; the stream starts when it is done\n",
                         fourccText(fourcc).c_str(), width, height, file.empty() ? "" : ", kept in ", folder.c_str());
            d.clip = encodeClip(d.format, width, height, static_cast<int>(kEncodedClipLength));
            if (!file.empty()) {
                storeCachedClip(file, key, d.clip);
            }
        }
    }

    const std::size_t length = d.clip.size();
    if (options.midGop && isAnnexB(d.format)) {
        d.startIndex = kGopLength / 2;
    }
    if (options.shortNv12 && d.format == PayloadFormat::nv12) {
        const std::size_t luma = static_cast<std::size_t>(width) * height;
        d.shortSize = luma + (nv12Size(width, height) - luma) / 2;
    }
    if (options.damageEvery > 0 && !isRaw(d.format)) {
        // Frame n shows clip index (n + start) % length and is damaged when (n + 1) % every == 0;
        // an index can meet such a frame exactly when gcd(length, every) divides
        // (index - start + 1).
        const PayloadDamager damager(d.format, d.clip);
        const std::size_t every = static_cast<std::size_t>(options.damageEvery);
        const std::size_t step = std::gcd(length, every);
        d.damaged.resize(length);
        for (std::size_t index = 0; index < length; ++index) {
            const std::size_t n = (index + length - d.startIndex) % length;
            if ((n + 1) % step == 0) {
                d.damaged[index] = damager.damage(d.clip[index]);
            }
        }
    }
    for (std::size_t i = 0; i < length; ++i) {
        d.maxFrameSize = std::max(d.maxFrameSize, d.clip[i].size());
    }
    if (d.shortSize != 0) {
        d.maxFrameSize = d.shortSize;
    }
}

PayloadSource::~PayloadSource() = default;
PayloadSource::PayloadSource(PayloadSource&&) noexcept = default;
PayloadSource& PayloadSource::operator=(PayloadSource&&) noexcept = default;

uint64_t PayloadSource::clipIndex(uint64_t frameNumber) const {
    return (frameNumber % data_->clip.size() + data_->startIndex) % data_->clip.size();
}

bool PayloadSource::isDamaged(uint64_t frameNumber) const {
    const int every = data_->options.damageEvery;
    return every > 0 && !isRaw(data_->format) && (frameNumber + 1) % static_cast<uint64_t>(every) == 0;
}

std::span<const uint8_t> PayloadSource::frame(uint64_t frameNumber) const {
    const std::size_t index = clipIndex(frameNumber);
    if (isDamaged(frameNumber)) {
        return data_->damaged[index];
    }
    const std::span<const uint8_t> payload = data_->clip[index];
    return data_->shortSize != 0 ? payload.first(data_->shortSize) : payload;
}

std::size_t PayloadSource::maxFrameSize() const { return data_->maxFrameSize; }
std::size_t PayloadSource::clipLength() const { return data_->clip.size(); }
uint32_t PayloadSource::fourcc() const { return data_->fourcc; }
int PayloadSource::width() const { return data_->width; }
int PayloadSource::height() const { return data_->height; }
int PayloadSource::fps() const { return data_->fps; }
bool PayloadSource::loadedFromCache() const { return data_->fromCache; }

}  // namespace vcam
