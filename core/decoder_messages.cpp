#include "decoder_messages.h"

#include "ffmpeg_util.h"

extern "C" {
#include <libavutil/log.h>
}

#include <atomic>
#include <cstdarg>
#include <cstring>
#include <mutex>

namespace ostrel {

namespace {

std::atomic<DecoderMessageSink> gSink{nullptr};
thread_local int tScopes = 0;

// Its address marks our codec contexts; FFmpeg copies a context's opaque pointer into the contexts
// of its frame threads, so their messages are recognised too.
const char kOurs = 0;

bool ours(void* avcl) {
    if (tScopes > 0) return true;
    if (!avcl) return false;
    const AVClass* cls = *static_cast<const AVClass* const*>(avcl);
    if (cls != avcodec_get_class()) return false;
    return static_cast<const AVCodecContext*>(avcl)->opaque == &kOurs;
}

void route(void* avcl, int level, const char* format, va_list args) {
    if (!ours(avcl)) {
        av_log_default_callback(avcl, level, format, args);
        return;
    }
    // Errors and warnings: what FFmpeg would have shown at its default level, less the chatter.
    if (level > AV_LOG_WARNING || !gSink.load()) return;
    char line[1024];
    int printPrefix = 1;
    if (av_log_format_line2(avcl, level, format, args, line, sizeof line, &printPrefix) < 0) return;
    std::size_t length = std::strlen(line);
    while (length > 0 && (line[length - 1] == '\n' || line[length - 1] == '\r')) line[--length] = '\0';
    if (length > 0) decoderMessage(line);
}

}  // namespace

void setDecoderMessageSink(DecoderMessageSink sink) { gSink = sink; }

void decoderMessage(const char* message) {
    if (const DecoderMessageSink sink = gSink.load()) sink(message);
}

void routeFfmpegMessages() {
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_callback(&route); });
}

FfmpegMessageScope::FfmpegMessageScope() { ++tScopes; }
FfmpegMessageScope::~FfmpegMessageScope() { --tScopes; }

void claimFfmpegMessages(AVCodecContext* context) {
    if (context) context->opaque = const_cast<char*>(&kOurs);
}

}  // namespace ostrel
