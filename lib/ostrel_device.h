// The device object behind a handle: platform-independent state and the library-level settings.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "ostrel.h"
#include "result.h"

namespace ostrel {

class mjpeg_record;
class FrameDecoder;

struct FrameSize {
    std::int32_t width;
    std::int32_t height;
    friend bool operator==(const FrameSize&, const FrameSize&) = default;
};

// Frees memory from aligned_alloc.
struct AlignedFree {
    void operator()(void* p) const noexcept;
};

class Ostrel {
public:
    explicit Ostrel(std::string id);
    virtual ~Ostrel();
    Ostrel(const Ostrel&) = delete;
    Ostrel& operator=(const Ostrel&) = delete;

    virtual bool isOpen() const = 0;
    virtual Result stop() = 0;
    virtual Result start(void* buf, OstrelEventCallback fun, void* ctx) = 0;
    // Library identifiers here; every other identifier is declined with E_NOTIMPL.
    virtual Result put(std::uint32_t id, std::int32_t val);
    virtual Result get(std::uint32_t id, std::int32_t* val);
    virtual Result range(std::uint32_t id, std::int32_t* min, std::int32_t* max, std::int32_t* def);
    virtual Result preview() = 0;
    // Capture time of a frame in milliseconds; the frame is the platform's own frame record.
    virtual std::int64_t frameTime(const void* frame) = 0;

    // Pull mode: copy the newest converted frame; callable from any thread while streaming.
    Result pull(void* buf);
    // Starts recording to file, or ends the recording for null.
    Result record(const char* file);

    const std::string& id() const { return id_; }
    std::int64_t version() const { return version_; }
    std::int64_t afVersion() const { return afVersion_; }
    const std::vector<FrameSize>& sizes() const { return sizes_; }
    const std::vector<std::uint32_t>& codecs() const { return codecs_; }

protected:
    // The library-level answer, or nothing when the identifier is not the library's to answer.
    std::optional<Result> libraryPut(std::uint32_t id, std::int32_t val);
    std::optional<Result> libraryGet(std::uint32_t id, std::int32_t* val);
    std::optional<Result> libraryRange(std::uint32_t id, std::int32_t* min, std::int32_t* max, std::int32_t* def);

    std::size_t frameStrideBytes() const;

    // Gives one payload to an active recording; frame-delivery thread only. lostBefore: payloads the
    // camera sent since the previous one that never reached the library.
    void recordPayload(std::span<const std::uint8_t> payload, std::int64_t captureTimeMs, std::uint64_t lostBefore);
    // Drops the active recording and returns once its file is finished, so the application can use the
    // file as soon as the call that ended it returns; the result is the recording's first failure.
    Result endRecording();

    std::string id_;
    void* frameBuffer_ = nullptr;  // the application's buffer, or pullBuffer_ in pull mode
    std::int32_t resolutionIndex_ = 0;
    std::int32_t codecIndex_ = 0;
    std::uint32_t fourcc_ = 0;
    std::int32_t frameRate_ = 0;
    std::int64_t frameCounter_ = 0;  // frame periods since the recording began, for counted timestamps
    std::uint32_t width_ = 0;
    std::uint32_t height_ = 0;
    std::unique_ptr<FrameDecoder> decoder_;  // from preview to stop
    void* callbackContext_ = nullptr;
    std::int32_t pixelFormat_ = 0;
    bool pullMode_ = false;  // guarded by frameLock_ while streaming
    bool running_ = false;   // guarded by frameLock_: cleared by stop to release a waiting stream thread
    bool consumed_ = false;  // guarded by frameLock_: no unpulled frame in the buffer
    // Set by Ostrel_put on the application's thread while the frame-delivery thread reads them per frame.
    std::atomic<bool> negative_{false};
    std::atomic<bool> noWait_{false};
    bool started_ = false;
    // Payloads of the current (or last) stream: lost before the library received them (gaps in the
    // camera's frame numbers), and received but left out of the preview because it fell behind.
    std::atomic<std::uint32_t> lost_{0};
    std::atomic<std::uint32_t> skipped_{0};
    std::int64_t version_ = 0;
    std::int64_t afVersion_ = 0;
    std::vector<std::uint32_t> codecs_;
    std::vector<FrameSize> sizes_;
    OstrelEventCallback callback_ = nullptr;
    std::mutex frameLock_;                  // guards the pull-mode flags and the buffer hand-over
    std::condition_variable frameSignal_;   // wakes the stream thread after a pull or at stop
    std::unique_ptr<void, AlignedFree> pullBuffer_;
    std::mutex recorderLock_;               // guards recorder_ and lastRecording_
    std::shared_ptr<mjpeg_record> recorder_;  // replacing it and taking a reference are one step
    std::shared_ptr<mjpeg_record> lastRecording_;  // the active or last recording, for its figures
};

}  // namespace ostrel
