// FFmpeg and libjpeg-turbo complain about damaged payloads; a library must not write that on its host's
// standard error. The complaints go to the sink (the support trace) or nowhere, while the host's own
// use of FFmpeg keeps its messages.
#include <gtest/gtest.h>

extern "C" {
#include <libavutil/log.h>
}

#include <unistd.h>

#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "decoder_messages.h"
#include "frame_decoder.h"
#include "frame_layout.h"
#include "payload_source.h"

using namespace ostrel;

namespace {

// Everything written to file descriptor 2 while it lives.
class StderrCapture {
public:
    // Flushes stderr before redirecting, so output already buffered is not caught. saved_ keeps a
    // duplicate of descriptor 2 to put back later.
    StderrCapture() : file_(std::tmpfile()) {
        std::fflush(stderr);
        saved_ = dup(2);
        dup2(fileno(file_), 2);
    }
    ~StderrCapture() {
        restore();
        std::fclose(file_);
    }
    // Restores descriptor 2 before reading, so the captured file is complete and later output goes
    // to the real standard error.
    std::string text() {
        restore();
        std::string out;
        std::rewind(file_);
        char buffer[4096];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file_)) > 0;) out.append(buffer, n);
        return out;
    }

private:
    // Runs at most once: saved_ becomes -1, so the destructor after text() only closes the file.
    void restore() {
        if (saved_ < 0) return;
        std::fflush(stderr);
        dup2(saved_, 2);
        close(saved_);
        saved_ = -1;
    }
    std::FILE* file_;
    int saved_ = -1;
};

std::mutex gLock;
std::vector<std::string> gMessages;
// Sink for decoder messages. The lock keeps appends and the test's later reads from overlapping.
void collect(const char* message) {
    std::lock_guard lock(gLock);
    gMessages.emplace_back(message);
}

}  // namespace

TEST(DecoderMessages, DamagedPayloadsSayNothingOnStandardError) {
    const struct {
        std::uint32_t fourcc;
        vcam::PayloadOptions options;
        const char* expected;  // in a message to the sink
        const char* name;
    } cases[] = {
        {kFourccH264, {.midGop = true}, "PPS", "H.264 from the middle of a group: no parameter sets"},
        {kFourccH265, {.midGop = true}, "PPS", "H.265 from the middle of a group: no parameter sets"},
        {kFourccMjpg, {.damageEvery = 1}, "libjpeg-turbo", "MJPEG, every payload damaged"},
    };
    constexpr int kWidth = 320, kHeight = 240;
    const std::size_t stride = frameStride(kWidth, 24);
    std::vector<std::uint8_t> frame(stride * kHeight);
    for (const auto& c : cases) {
        const vcam::PayloadSource source(c.fourcc, kWidth, kHeight, 30, c.options);
        // Each damage case runs twice. Without a sink, the messages must go nowhere; with one, the
        // expected word must reach the sink. Standard error stays empty both times.
        for (const bool withSink : {false, true}) {
            const std::string what = std::string(c.name) + (withSink ? ", to the sink" : ", no sink");
            gMessages.clear();
            setDecoderMessageSink(withSink ? &collect : nullptr);
            StderrCapture capture;
            {
                // The decoder is destroyed inside the block, so anything it says on teardown is
                // also caught before text() reads the capture.
                FrameDecoder decoder(DecoderConfig{c.fourcc, kWidth, kHeight, 0, 1});
                for (std::uint64_t n = 0; n < 5; ++n) decoder.convert(source.frame(n), frame.data(), stride);
            }
            EXPECT_EQ(capture.text(), "") << what;
            std::lock_guard lock(gLock);
            bool found = false;
            for (const auto& m : gMessages) found = found || m.find(c.expected) != std::string::npos;
            EXPECT_EQ(found, withSink) << what << ": " << gMessages.size() << " messages";
        }
    }
    // Cleared so later tests do not feed the collector.
    setDecoderMessageSink(nullptr);
}

TEST(DecoderMessages, TheHostsOwnFfmpegMessagesStay) {
    // Even after the library installs its routing, a message the host logs with a null context
    // must still reach standard error.
    routeFfmpegMessages();
    StderrCapture capture;
    av_log(nullptr, AV_LOG_ERROR, "the host's own message\n");
    EXPECT_NE(capture.text().find("the host's own message"), std::string::npos);
}
