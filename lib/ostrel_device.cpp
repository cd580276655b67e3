/*
 * Holds one camera's library-side state and answers the identifiers the library keeps itself:
 * resolution and codec choice, pixel format, a few switches, format tables read by index, frame
 * counters and recording statistics. put, get and range ask the library handlers first; a handler
 * returns nothing for an identifier it does not own, and that becomes notImpl. record creates
 * recorder_ under recorderLock_, each payload takes a copy of it, and endRecording swaps it out
 * and finishes it, while lastRecording_ stays for the statistics. pull copies frameBuffer_ to the
 * caller under frameLock_ and marks it consumed.
 */
#include "ostrel_device.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "control_ids.h"
#include "frame_decoder.h"
#include "frame_layout.h"
#include "recorder.h"
#include "trace.h"

namespace ostrel {

void AlignedFree::operator()(void* p) const noexcept { std::free(p); }

Ostrel::Ostrel(std::string id) : id_(std::move(id)) {}

Ostrel::~Ostrel() = default;

// Bytes per row for the current width and the bit depth of pixelFormat_; pull copies this many
// bytes times height_.
std::size_t Ostrel::frameStrideBytes() const { return frameStride(width_, bitsPerPixel(pixelFormat_)); }

Result Ostrel::put(std::uint32_t id, std::int32_t val) { return libraryPut(id, val).value_or(result::notImpl); }

Result Ostrel::get(std::uint32_t id, std::int32_t* val) { return libraryGet(id, val).value_or(result::notImpl); }

Result Ostrel::range(std::uint32_t id, std::int32_t* min, std::int32_t* max, std::int32_t* def) {
    return libraryRange(id, min, max, def).value_or(result::notImpl);
}

namespace {

// Counters above INT32_MAX are clamped, so 3000000000 reads as 2147483647.
std::int32_t saturated(std::uint32_t count) {
    return static_cast<std::int32_t>(std::min<std::uint32_t>(count, INT32_MAX));
}

void setIf(std::int32_t* p, std::int32_t v) {
    if (p) *p = v;
}

std::optional<Result> answerRange(std::int32_t* min, std::int32_t* max, std::int32_t* def, std::int32_t lo,
                                  std::int32_t hi, std::int32_t dflt) {
    setIf(min, lo);
    setIf(max, hi);
    setIf(def, dflt);
    return result::ok;
}

}  // namespace

std::optional<Result> Ostrel::libraryPut(std::uint32_t id, std::int32_t val) {
    using namespace controls;
    // Identifiers gated by the AF version, and the read-only indexed table entries, are refused
    // before the switch.
    if (gatedByAfVersion(id, afVersion_)) return result::notImpl;
    if (indexedForm(id) != IndexedForm::none) return result::notImpl;
    switch (id) {
        case kRes:
        case kCodec: {
            if (!isOpen() || started_) return result::unexpected;
            // Only the low byte of val is the index: 0x105 selects 5, which must be below the
            // number of sizes or codecs.
            const auto index = static_cast<std::uint32_t>(val) & 0xFF;
            trace_printf(id == kRes ? "%s: res = %u" : "%s: codec = %u", "put", index);
            const std::size_t count = id == kRes ? sizes_.size() : codecs_.size();
            if (index >= count) return result::invalidArg;
            (id == kRes ? resolutionIndex_ : codecIndex_) = static_cast<std::int32_t>(index);
            return result::ok;
        }
        case kPixFmt:
            // val is compared as unsigned, so a negative val is refused along with anything above
            // 3. Once a decoder exists, the format can no longer change.
            if (static_cast<std::uint32_t>(val) > 3) return result::invalidArg;
            if (decoder_) return result::unexpected;
            pixelFormat_ = val;
            return result::ok;
        case kNegative:
            negative_ = val != 0;
            return result::ok;
        case kNoWait:
            noWait_ = val != 0;
            return result::ok;
        case kConjugate:
        case kReservedSwitch:
        case kLost:
        case kSkipped:
        case kRecorded:
        case kUnrecorded:
        case kRecordingResult:
            return result::notImpl;
        default:
            return std::nullopt;
    }
}

std::optional<Result> Ostrel::libraryGet(std::uint32_t id, std::int32_t* val) {
    using namespace controls;
    if (gatedByAfVersion(id, afVersion_)) return result::notImpl;
    const IndexedForm form = indexedForm(id);
    // These are the identifiers this object owns. Anything else returns nothing, so the caller can
    // answer it.
    const bool answered = form != IndexedForm::none || id == kRes || id == kCodec || id == kPixFmt ||
                          id == kNegative || id == kNoWait || id == kConjugate || id == kReservedSwitch ||
                          id == kLost || id == kSkipped || id == kRecorded || id == kUnrecorded || id == kRecordingResult;
    if (!answered) return std::nullopt;
    if (id == kConjugate || id == kReservedSwitch) return result::notImpl;
    // val is checked only after the identifier is known to be owned here, so an unowned id with a
    // null val still gets nullopt.
    if (!val) return result::pointer;

    // For an indexed form, formIndex takes the index out of id, and the index must lie within its
    // table.
    const std::uint32_t index = formIndex(id);
    switch (form) {
        case IndexedForm::fourcc:
            if (index >= codecs_.size()) return result::invalidArg;
            *val = static_cast<std::int32_t>(codecs_[index]);
            return result::ok;
        case IndexedForm::width:
            if (index >= sizes_.size()) return result::invalidArg;
            *val = sizes_[index].width;
            return result::ok;
        case IndexedForm::height:
            if (index >= sizes_.size()) return result::invalidArg;
            *val = sizes_[index].height;
            return result::ok;
        case IndexedForm::none:
            break;
    }
    switch (id) {
        case kRes: *val = resolutionIndex_; break;
        case kCodec: *val = codecIndex_; break;
        case kPixFmt: *val = pixelFormat_; break;
        case kNegative: *val = negative_ ? 1 : 0; break;
        case kLost: *val = saturated(lost_.load()); break;
        case kSkipped: *val = saturated(skipped_.load()); break;
        case kRecorded:
        case kUnrecorded:
        case kRecordingResult: {
            // The shared pointer is copied under the lock and read after it, so a recording that
            // ends meanwhile stays alive for the read. Before any recording, all three statistics
            // read 0.
            std::shared_ptr<mjpeg_record> r;
            {
                std::lock_guard lock(recorderLock_);
                r = lastRecording_;
            }
            if (!r) *val = 0;
            else if (id == kRecordingResult) *val = r->result();
            else *val = saturated(id == kRecorded ? r->recorded() : r->unrecorded());
            break;
        }
        // Only kNoWait reaches this point; every other owned identifier is handled above.
        default: *val = noWait_ ? 1 : 0; break;
    }
    return result::ok;
}

std::optional<Result> Ostrel::libraryRange(std::uint32_t id, std::int32_t* min, std::int32_t* max,
                                           std::int32_t* def) {
    using namespace controls;
    if (gatedByAfVersion(id, afVersion_)) return result::notImpl;
    if (indexedForm(id) != IndexedForm::none) return result::notImpl;
    switch (id) {
        case kRes: return answerRange(min, max, def, 0, static_cast<std::int32_t>(sizes_.size()), 0);
        case kCodec: return answerRange(min, max, def, 0, static_cast<std::int32_t>(codecs_.size()), 0);
        case kPixFmt: return answerRange(min, max, def, 0, 3, 0);
        case kNegative:
        case kNoWait:
        case kReservedSwitch: return answerRange(min, max, def, 0, 1, 0);
        case kConjugate:
            // Only the conjugate-calibration firmware generation answers this range.
            if (afVersion_ >= 40 && afVersion_ < 60) return std::nullopt;
            // Between versions 40 and 59, nullopt leaves the identifier unanswered here; every
            // other version gets notImpl outright.
            return result::notImpl;
        case kReserved:
        case kLost:
        case kSkipped:
        case kRecorded:
        case kUnrecorded:
        case kRecordingResult: return result::notImpl;
        default: return std::nullopt;
    }
}

void Ostrel::recordPayload(std::span<const std::uint8_t> payload, std::int64_t captureTimeMs,
                           std::uint64_t lostBefore) {
    // The recorder is copied under the lock and written outside it, so a slow write does not hold
    // up record or endRecording.
    std::shared_ptr<mjpeg_record> recorder;
    {
        std::lock_guard lock(recorderLock_);
        recorder = recorder_;
    }
    if (!recorder) return;
    std::int64_t ts = captureTimeMs;
    // Without a capture time, the timestamp comes from a frame counter. At 30 fps with counter 10
    // and lostBefore 2, the counter becomes 12, ts is 12 * 1000 / 30 = 400 ms, and the next
    // payload starts from 13. lostBefore is capped at 2^30.
    if (ts < 0 && frameRate_ > 0) {
        // The lost payloads took their frame periods at the camera: what follows them is that much later,
        // or the recording would play faster than the scene it shows.
        frameCounter_ += static_cast<std::int64_t>(std::min<std::uint64_t>(lostBefore, 1u << 30));
        ts = frameCounter_ * 1000 / frameRate_;
        ++frameCounter_;
    } else if (ts < 0) {
        // When no frame rate is known either, such payloads are stamped 0.
        ts = 0;
    }
    // Copied into the recording's buffer; the recording's own thread writes it. Nothing may escape into
    // the UVC library's thread: a payload that cannot be taken is simply not in the file.
    try {
        recorder->write(RecordedStream{fourcc_, width_, height_, frameRate_}, payload, ts, ts);
    } catch (...) {
    }
}

Result Ostrel::endRecording() {
    std::shared_ptr<mjpeg_record> ending;
    {
        std::lock_guard lock(recorderLock_);
        // The recorder is swapped out under the lock, so a new record call can start at once;
        // finish then runs outside the lock.
        ending.swap(recorder_);
    }
    if (!ending) return result::ok;
    // Waits for the buffered payloads to reach the file; a payload the frame thread is handing over
    // meanwhile finds the recording closing and is not taken.
    return ending->finish();
}

Result Ostrel::record(const char* file) {
    if (!file) return endRecording();
    // Refusals come in this order: a closed device gives unexpected, an empty name gives
    // invalidArg, and a running recording gives busy.
    if (!isOpen()) return result::unexpected;
    if (!*file) return result::invalidArg;
    // The lock is held through the checks and the construction, so two concurrent calls cannot
    // both start a recording.
    std::lock_guard lock(recorderLock_);
    if (recorder_) return result::busy;
    // What is wrong already is said now, not after a stream ran for an hour into nothing. The stream's
    // format is known only while it runs: requested before start, the codec may still change.
    if (const Result r = recordingRefusal(file, started_ ? fourcc_ : 0); failed(r)) {
        trace_printf("%s: %s, hr = 0x%08x", "record", file, static_cast<unsigned>(r));
        return r;
    }
    // Synthetic timestamps for the new recording start again at 0.
    frameCounter_ = 0;
    recorder_ = std::make_shared<mjpeg_record>(file);
    // Kept after the recording ends, so its statistics stay readable through get.
    lastRecording_ = recorder_;
    return result::ok;
}

Result Ostrel::pull(void* buf) {
    {
        // Checked under the lock: stop may be freeing the pull buffer on another thread.
        std::lock_guard lock(frameLock_);
        if (!pullMode_) return result::notImpl;
        if (!buf) return result::invalidArg;
        // pending covers both the case of no frame yet and a frame already taken, so each frame is
        // pulled at most once.
        if (consumed_ || !frameBuffer_) return result::pending;
        // buf must hold frameStrideBytes() * height_ bytes.
        std::memcpy(buf, frameBuffer_, frameStrideBytes() * height_);
        consumed_ = true;
    }
    // The notify comes after the lock is released, so a woken waiter can take frameLock_
    // immediately.
    frameSignal_.notify_all();
    return result::ok;
}

}  // namespace ostrel
