// Recording the camera's compressed payloads into a container file without re-encoding.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "result.h"

namespace ostrel {

// The stream a payload came from, as the frame handler knows it when the payload arrives.
struct RecordedStream {
    std::uint32_t fourcc = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::int32_t frameRate = 0;
};

// The frame-delivery thread hands payloads over and never waits for storage: a writer thread of the
// recording's own writes them from a bounded buffer, so a stall of the file's storage (an SD card, a
// USB stick, a pipe read slowly) costs neither pictures nor payloads while the buffer lasts.
class mjpeg_record {
public:
    // The buffer holds this many seconds of the stream (30 frames/s when the rate is unknown), and
    // never more than kBufferCapBytes of payloads: a stall of the storage up to that long loses
    // nothing. At 1920x1080 MJPEG (about 10 MB/s) the cap is reached after some 12 seconds.
    static constexpr int kBufferSeconds = 4;
    static constexpr std::size_t kBufferCapBytes = std::size_t{128} << 20;

    explicit mjpeg_record(std::string fileName);
    // Finishes the file if finish() was not called.
    ~mjpeg_record();
    mjpeg_record(const mjpeg_record&) = delete;
    mjpeg_record& operator=(const mjpeg_record&) = delete;

    // One payload with its millisecond timestamps; copied, the caller keeps its bytes. The file is
    // described by the stream of the first usable payload, not by the settings of the time the
    // recording was requested: the camera may have been restarted with another size or codec in between.
    // A full buffer leaves the payload out of the file (an H.264/H.265 stream then continues at its next
    // key picture, so the file still decodes) and counts it. Frame-delivery thread only.
    void write(const RecordedStream& stream, std::span<const std::uint8_t> payload, std::int64_t pts,
               std::int64_t dts);

    // Ends the recording: waits until the buffered payloads are written, then the trailer, or the
    // removal of a file that failed to start (only one this recording created). Returns the first
    // failure of the whole recording, or S_OK; later calls return the same and later payloads are ignored.
    Result finish();

    int status() const { return status_.load(); }
    // Payloads taken into the file (from its first usable payload on), and payloads left out of it
    // because the buffer was full. Readable from any thread.
    std::uint32_t recorded() const { return recorded_.load(); }
    std::uint32_t unrecorded() const { return unrecorded_.load(); }
    // The first failure so far, S_OK while the recording goes well. Any thread.
    Result result();

private:
    struct Muxer;
    struct Buffered {
        std::vector<std::uint8_t> bytes;
        std::int64_t pts = 0;
        std::int64_t dts = 0;
    };
    Result open(std::span<const std::uint8_t> headerData);
    void fail(Result r);  // caller holds lock_
    void writerLoop();
    void mux(const Buffered& item);  // writer thread
    void closeFile();

    const std::string fileName_;

    std::mutex lock_;                  // guards what follows, up to the writer thread's own state
    std::condition_variable queued_;   // a payload came, or the recording is closing
    std::deque<Buffered> queue_;       // oldest first; the writer's current payload stays at the front
    std::vector<std::vector<std::uint8_t>> spare_;  // buffers the writer is done with, for reuse
    std::size_t queuedBytes_ = 0;
    bool accepted_ = false;    // the first usable payload came: the stream below is the file's
    bool waitForKey_ = false;  // a payload was left out: an inter-coded stream resumes at a key picture
    bool closing_ = false;
    bool finished_ = false;
    Result result_ = result::ok;  // the first failure, kept for whoever ends the recording
    RecordedStream stream_;
    std::thread writer_;

    std::atomic<int> status_{0};  // 0 waiting for a usable first payload, 1 header written, -1 failed
    std::atomic<std::uint32_t> recorded_{0};
    std::atomic<std::uint32_t> unrecorded_{0};

    // Writer thread only, then whoever finishes the file once it has ended.
    std::unique_ptr<Muxer> muxer_;
    std::int64_t firstPts_ = 0;
    std::int64_t firstDts_ = 0;
    std::int64_t lastDts_ = 0;  // in the stream's time base, to keep timestamps strictly increasing
};

// Whether a payload can start a recording of this stream: an MJPEG picture that begins with a start
// marker and declares the stream's size, or an H.264/H.265 key picture with its parameter sets, of the
// stream's size. A payload still on its way from an earlier stream (another codec or size) cannot.
// header: for H.264/H.265 the bytes before the key picture's slice, the file's codec-specific data.
bool startsRecording(const RecordedStream& stream, std::span<const std::uint8_t> payload,
                     std::span<const std::uint8_t>& header);

// What can be told of a recording before any payload: no container for the name's extension
// (E_INVALIDARG), a container that cannot hold the stream's format when it is known (fourcc not 0;
// E_NOTIMPL, also for an uncompressed one), no such directory (E_NOT_FOUND), a directory at the path
// or one that cannot be written (E_ACCESSDENIED). Touches no file.
Result recordingRefusal(const std::string& fileName, std::uint32_t fourcc);

// The result code for an FFmpeg error number met while writing a file.
Result resultFromFileError(int averror);

}  // namespace ostrel
