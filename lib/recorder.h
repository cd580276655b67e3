// Recording the camera's compressed payloads into a container file without re-encoding.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace ostrel {

class mjpeg_record {
public:
    mjpeg_record(std::string fileName, std::uint32_t fourcc, std::uint32_t width, std::uint32_t height,
                 std::int32_t frameRate);
    // Finishes the file: the trailer when recording, removal of a file that failed.
    ~mjpeg_record();
    mjpeg_record(const mjpeg_record&) = delete;
    mjpeg_record& operator=(const mjpeg_record&) = delete;

    // One payload with its millisecond timestamp; called on the frame-delivery thread only.
    void write(std::span<const std::uint8_t> payload, std::int64_t pts, std::int64_t dts);

    std::int32_t frameRate() const { return frameRate_; }
    int status() const { return status_; }

private:
    struct Muxer;
    bool open(std::span<const std::uint8_t> headerData);
    void finish();

    std::string fileName_;
    std::uint32_t fourcc_;
    std::uint32_t width_;
    std::uint32_t height_;
    std::int32_t frameRate_;
    int status_ = 0;  // 0 waiting for a usable first payload, 1 header written, -1 failed
    std::unique_ptr<Muxer> muxer_;
    std::int64_t firstPts_ = 0;
    std::int64_t firstDts_ = 0;
};

// The codec-specific header of a first payload: the bytes before its IDR slice. Returns false when the
// payload cannot start a recording (for MJPEG every payload can, with no header).
bool recordingHeader(std::uint32_t fourcc, std::span<const std::uint8_t> payload,
                     std::span<const std::uint8_t>& header);

}  // namespace ostrel
