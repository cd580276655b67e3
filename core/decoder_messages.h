// What FFmpeg and libjpeg-turbo have to say about the system's own decoding and recording: never
// written to the host's standard error (a library does not write to its host's terminal). It goes to
// the sink the deliverable sets, its support trace, or nowhere.
#pragma once

struct AVCodecContext;

namespace ostrel {

using DecoderMessageSink = void (*)(const char* message);

// Any thread. Null drops the messages.
void setDecoderMessageSink(DecoderMessageSink sink);

// One message, without its line feed; dropped when no sink is set.
void decoderMessage(const char* message);

// Installs the routing of FFmpeg's messages, once per process: FFmpeg has one log callback for the
// whole process. Messages of the system's own work go to the sink; every other message (the host's
// own use of FFmpeg) goes to FFmpeg's default output as before.
void routeFfmpegMessages();

// FFmpeg's messages from this thread, while the scope exists, are the system's own.
class FfmpegMessageScope {
public:
    FfmpegMessageScope();
    ~FfmpegMessageScope();
    FfmpegMessageScope(const FfmpegMessageScope&) = delete;
    FfmpegMessageScope& operator=(const FfmpegMessageScope&) = delete;
};

// Messages of this decoder, also from the threads FFmpeg runs for it, are the system's own.
void claimFfmpegMessages(AVCodecContext* context);

}  // namespace ostrel
