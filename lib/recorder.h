// Recording the camera's compressed payloads into a container file without re-encoding.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "result.h"

namespace ostrel {

// The stream a payload came from, as the frame handler knows it when the payload arrives.
struct RecordedStream {
    std::uint32_t fourcc = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::int32_t frameRate = 0;
};

class mjpeg_record {
public:
    explicit mjpeg_record(std::string fileName);
    // Finishes the file if finish() was not called.
    ~mjpeg_record();
    mjpeg_record(const mjpeg_record&) = delete;
    mjpeg_record& operator=(const mjpeg_record&) = delete;

    // One payload with its millisecond timestamp. The file is described by the stream of the first
    // usable payload, not by the settings of the time the recording was requested: the camera may have
    // been restarted with another size or codec in between. Frame-delivery thread only.
    void write(const RecordedStream& stream, std::span<const std::uint8_t> payload, std::int64_t pts,
               std::int64_t dts);

    // Ends the recording: the trailer when recording, removal of a file that failed to start (only one
    // this recording created). Returns the first failure of the whole recording, or S_OK; later calls
    // return the same and later payloads are ignored.
    Result finish();

    int status() const { return status_; }

private:
    struct Muxer;
    Result open(std::span<const std::uint8_t> headerData);
    void fail(Result r);

    std::string fileName_;
    std::uint32_t fourcc_ = 0;
    std::uint32_t width_ = 0;
    std::uint32_t height_ = 0;
    std::int32_t frameRate_ = 0;
    int status_ = 0;  // 0 waiting for a usable first payload, 1 header written, -1 failed
    Result result_ = result::ok;  // the first failure, kept for whoever ends the recording
    bool finished_ = false;
    std::unique_ptr<Muxer> muxer_;
    std::int64_t firstPts_ = 0;
    std::int64_t firstDts_ = 0;
    std::int64_t lastDts_ = 0;  // in the stream's time base, to keep timestamps strictly increasing
};

// The codec-specific header of a first payload: the bytes before its IDR slice. Returns false when the
// payload cannot start a recording (for MJPEG every payload can, with no header).
bool recordingHeader(std::uint32_t fourcc, std::span<const std::uint8_t> payload,
                     std::span<const std::uint8_t>& header);

// The result code for an FFmpeg error number met while writing a file.
Result resultFromFileError(int averror);

}  // namespace ostrel
