#include "ostrel_linux.h"

#include <libusb-1.0/libusb.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "decoder_messages.h"
#include "discovery.h"
#include "frame_decoder.h"
#include "frame_layout.h"
#include "recorder.h"
#include "trace.h"

namespace ostrel {

namespace {

constexpr std::uint8_t kUvcSetCur = 0x01;

// Payloads between the USB side and the picture thread, the one being decoded included: enough to
// ride out a slow picture or a busy moment of the machine, few enough that a preview that falls
// behind does not lag by much.
constexpr std::size_t kQueuedPayloads = 4;
// An H.264/H.265 stream that skips a payload shows nothing until its next key picture, so its queue is
// measured in time: the first key picture of a large stream decodes cold (a quarter of a second at
// 2160p, more on a loaded machine) while the camera keeps sending, and a count of payloads that suits
// 640x480 overflows there. Slots take memory only as far as payloads fill them, so a second of room
// costs about a second of the stream's bit rate.
constexpr int kInterCodedBacklogMs = 1000;
constexpr std::size_t kMinQueuedInterCodedPayloads = 8;

std::size_t interCodedQueueSlots(int frameRate) {
    const auto slots = static_cast<std::size_t>((std::max(frameRate, 1) * kInterCodedBacklogMs + 999) / 1000);
    return std::max(slots, kMinQueuedInterCodedPayloads);
}

// Carries the requests to a camera opened by libuvc. The processing units and the camera terminal are
// found once, from the parsed descriptors.
class UvcControlChannel final : public ControlChannel {
public:
    explicit UvcControlChannel(uvc_device_handle_t* handle) : handle_(handle) {
        if (const uvc_input_terminal_t* ct = uvc_get_camera_terminal(handle)) cameraTerminal_ = ct->bTerminalID;
        for (const uvc_processing_unit_t* pu = uvc_get_processing_units(handle); pu; pu = pu->next)
            processingUnits_.push_back(pu->bUnitID);
        if (libusb_device_handle* usb = uvc_get_libusb_handle(handle)) {
            libusb_config_descriptor* config = nullptr;
            if (libusb_get_active_config_descriptor(libusb_get_device(usb), &config) == 0) {
                for (int i = 0; i < config->bNumInterfaces; ++i) {
                    const auto& alt = config->interface[i].altsetting[0];
                    // The VideoControl interface: class video (14), subclass control (1).
                    if (alt.bInterfaceClass == 14 && alt.bInterfaceSubClass == 1) {
                        controlInterface_ = alt.bInterfaceNumber;
                        break;
                    }
                }
                libusb_free_config_descriptor(config);
            }
        }
    }

    Result request(Request code, controls::Unit unit, std::uint8_t selector, std::span<std::uint8_t> data,
                   int unitIndex) override {
        const int entity = entityOf(unit, unitIndex);
        if (entity < 0) return result::fail;
        const int length = static_cast<int>(data.size());
        int moved = 0;
        if (directTransfer(unit, selector)) {
            libusb_device_handle* usb = uvc_get_libusb_handle(handle_);
            const bool isSet = code == Request::setCur;
            moved = libusb_control_transfer(usb, isSet ? 0x21 : 0xA1, static_cast<std::uint8_t>(code),
                                            static_cast<std::uint16_t>(selector << 8),
                                            static_cast<std::uint16_t>(entity << 8 | controlInterface_), data.data(),
                                            static_cast<std::uint16_t>(length), 0);
        } else if (code == Request::setCur) {
            moved = uvc_set_ctrl(handle_, static_cast<std::uint8_t>(entity), selector, data.data(), length);
        } else {
            moved = uvc_get_ctrl(handle_, static_cast<std::uint8_t>(entity), selector, data.data(), length,
                                 static_cast<uvc_req_code>(code));
        }
        if (moved < 0) return resultFromUsbError(moved);
        return moved < length ? result::fail : result::ok;
    }

    int processingUnitCount() const override { return static_cast<int>(processingUnits_.size()); }

    void waitMs(int ms) override { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

private:
    // The white-balance component is four bytes and privacy one; both go straight to libusb.
    static bool directTransfer(controls::Unit unit, std::uint8_t selector) {
        return (unit == controls::Unit::processingUnit && selector == controls::kWhiteBalanceComponent) ||
               (unit == controls::Unit::cameraTerminal && selector == 0x11);
    }

    int entityOf(controls::Unit unit, int index) const {
        if (unit == controls::Unit::cameraTerminal) return cameraTerminal_;
        if (index < 0 || static_cast<std::size_t>(index) >= processingUnits_.size()) return -1;
        return processingUnits_[static_cast<std::size_t>(index)];
    }

    uvc_device_handle_t* handle_;
    int cameraTerminal_ = -1;
    std::vector<int> processingUnits_;
    int controlInterface_ = 0;
};

std::uint32_t fourccOf(const uvc_format_desc_t* format) {
    if (format->bDescriptorSubtype == UVC_VS_FORMAT_MJPEG) return kFourccMjpg;
    std::uint32_t code = 0;
    std::memcpy(&code, format->fourccFormat, 4);
    return code;
}

uvc_frame_format uvcFormatFor(std::uint32_t code) {
    if (code == fourcc('Y', 'U', 'Y', '2') || code == fourcc('Y', 'U', 'Y', 'V')) return UVC_FRAME_FORMAT_YUYV;
    if (code == fourcc('U', 'Y', 'V', 'Y')) return UVC_FRAME_FORMAT_UYVY;
    if (code == fourcc('R', 'G', 'B', '8')) return UVC_FRAME_FORMAT_RGB;
    if (code == fourcc('B', 'G', 'R', '8')) return UVC_FRAME_FORMAT_BGR;
    if (code == kFourccMjpg) return UVC_FRAME_FORMAT_MJPEG;
    if (code == kFourccH264) return UVC_FRAME_FORMAT_H264;
    if (code == kFourccNv12) return UVC_FRAME_FORMAT_NV12;
    // Named explicitly: "any format" would pick the first format of that size, which is MJPEG.
    if (code == kFourccH265) return UVC_FRAME_FORMAT_H265;
    return UVC_FRAME_FORMAT_ANY;
}

// The four characters of a code, in byte order, for log lines.
std::array<char, 5> fourccText(std::uint32_t code) {
    return {static_cast<char>(code & 0xFF), static_cast<char>(code >> 8 & 0xFF), static_cast<char>(code >> 16 & 0xFF),
            static_cast<char>(code >> 24 & 0xFF), '\0'};
}

void logFourcc(const char* stage, int width, int height, std::uint32_t code) {
    trace_printf("%s: %d x %d, %s", stage, width, height, fourccText(code).data());
}

}  // namespace

namespace {

void traceDecoderMessage(const char* message) { trace_printf("%s: %s", "decode", message); }

}  // namespace

OstrelLinux::OstrelLinux(std::string id) : Ostrel(std::move(id)) {
    // FFmpeg and libjpeg-turbo would write about damaged payloads on the host's standard error; their
    // messages go to the trace instead (nowhere when it is off).
    setDecoderMessageSink(&traceDecoderMessage);
    routeFfmpegMessages();
}

OstrelLinux::~OstrelLinux() {
    trace_printf("%s", "~OstrelLinux");
    stop();
    // Closing the handle ends its streams and the USB event thread before the context goes.
    channel_.reset();
    deviceHandle_.reset();
    endRecording();
}

OstrelLinux* OstrelLinux::open(const char* id) {
    trace_printf("%s: %s", "Ostrel_open", id);
    OstrelDevice cameras[OSTREL_MAX];
    const std::uint32_t count = listCameras(cameras);
    std::string wanted;
    if (!id) {
        if (count == 0) {
            trace_printf("%s: no camera", "Ostrel_open");
            return nullptr;
        }
        wanted = cameras[0].id;
    } else {
        wanted = id;
    }
    std::string model = "unknown";
    for (std::uint32_t i = 0; i < count; ++i)
        if (wanted == cameras[i].id) {
            model = cameras[i].displayname;
            break;
        }

    auto device = std::make_unique<OstrelLinux>(wanted);
    if (failed(device->openDevice(model))) {
        trace_printf("%s: failed", "Ostrel_open");
        return nullptr;
    }
    return device.release();
}

Result OstrelLinux::openDevice(const std::string& model) {
    auto fail = [](Result r) {
        trace_printf("%s: hr = 0x%08x", "OstrelLinux", static_cast<unsigned>(r));
        return r;
    };
    uvc_context_t* rawContext = nullptr;
    if (const int err = uvc_init(&rawContext, nullptr); err != UVC_SUCCESS) return fail(resultFromUsbError(err));
    context_.reset(rawContext);

    const std::optional<CameraId> wanted = parseCameraId(id_);
    if (!wanted) return fail(result::notFound);
    if (const int err = findDevice(*wanted); err != UVC_SUCCESS)
        return fail(err == UVC_ERROR_NO_DEVICE ? result::notFound : resultFromUsbError(err));

    uvc_device_handle_t* rawHandle = nullptr;
    if (const int err = uvc_open(device_.get(), &rawHandle); err != UVC_SUCCESS) return fail(resultFromUsbError(err));
    deviceHandle_.reset(rawHandle);
    channel_ = std::make_unique<UvcControlChannel>(deviceHandle_.get());

    buildLists();
    if (sizes_.empty()) {
        trace_printf("%s: ok, %s", "OstrelLinux", id_.c_str());
        return result::fail;
    }
    probeVersions();
    trace_printf("%s: ok, %s, size = %u, version = %ld, af version = %ld", "OstrelLinux", id_.c_str(),
                 static_cast<unsigned>(sizes_.size()), static_cast<long>(version_), static_cast<long>(afVersion_));
    streamControl_ = {};
    trace_printf("%s: ok, model = %s, id = %s, version = %ld, af version = %ld", "Ostrel_open", model.c_str(),
                 id_.c_str(), static_cast<long>(version_), static_cast<long>(afVersion_));
    return result::ok;
}

// As uvc_find_device, which stops at the first match, but counting matches up to the wanted place: the
// listing numbers cameras that share vendor and product in this same list order.
int OstrelLinux::findDevice(const CameraId& wanted) {
    uvc_device_t** list = nullptr;
    if (const int err = uvc_get_device_list(context_.get(), &list); err != UVC_SUCCESS) return err;
    const DeviceList owned(list);
    unsigned matches = 0;
    for (std::size_t i = 0; list[i]; ++i) {
        uvc_device_descriptor_t* raw = nullptr;
        if (uvc_get_device_descriptor(list[i], &raw) != UVC_SUCCESS || !raw) continue;
        const DeviceDescriptor descriptor(raw);
        if ((wanted.vendor && descriptor->idVendor != wanted.vendor) ||
            (wanted.product && descriptor->idProduct != wanted.product))
            continue;
        if (++matches < wanted.place) continue;
        uvc_ref_device(list[i]);
        device_.reset(list[i]);
        return UVC_SUCCESS;
    }
    return UVC_ERROR_NO_DEVICE;
}

// Every camera gets its codec list from its format descriptors, those of the first generation too, so
// that a camera that is listed also streams, and an application can see and choose its formats. The
// trace keeps naming the first generation's lines "EnumSize", as support tools read them.
void OstrelLinux::buildLists() {
    const bool secondGeneration = id_.find("vid_a547") != std::string::npos;
    for (const uvc_format_desc_t* format = uvc_get_format_descs(deviceHandle_.get()); format; format = format->next) {
        const std::uint32_t code = fourccOf(format);
        for (const uvc_frame_desc_t* frame = format->frame_descs; frame; frame = frame->next) {
            const FrameSize size{frame->wWidth, frame->wHeight};
            logFourcc(secondGeneration ? "EnumCodec" : "EnumSize", size.width, size.height, code);
            if (std::find(sizes_.begin(), sizes_.end(), size) == sizes_.end()) sizes_.push_back(size);
            if (std::find(codecs_.begin(), codecs_.end(), code) == codecs_.end()) codecs_.push_back(code);
        }
    }
}

void OstrelLinux::probeVersions() {
    std::int32_t version = 0;
    if (failed(cameraGet(*channel_, controls::kVersion, &version)) || version < 0) version = 0;
    version_ = version;
    if (version_ < 40) return;
    std::int32_t zoneMax = 0;
    if (failed(cameraRange(*channel_, controls::kFocusZone, nullptr, &zoneMax, nullptr))) return;
    if ((zoneMax & 0xFF) == 0 || (zoneMax >> 8 & 0xFF) == 0) return;
    std::int32_t zone = 0;
    if (succeeded(cameraGet(*channel_, controls::kFocusZone, &zone))) afVersion_ = version_;
}


Result OstrelLinux::put(std::uint32_t id, std::int32_t val) {
    if (auto r = libraryPut(id, val)) return *r;
    if (id == controls::kReservedSwitch || id == controls::kReserved) return result::notImpl;
    if (!channel_) return result::unexpected;
    return cameraPut(*channel_, id, val);
}

Result OstrelLinux::get(std::uint32_t id, std::int32_t* val) {
    if (auto r = libraryGet(id, val)) return *r;
    if (id == controls::kReservedSwitch) return result::notImpl;
    if (!channel_) return result::unexpected;
    return cameraGet(*channel_, id, val);
}

Result OstrelLinux::range(std::uint32_t id, std::int32_t* min, std::int32_t* max, std::int32_t* def) {
    if (auto r = libraryRange(id, min, max, def)) return *r;
    if (!channel_) return result::unexpected;
    return cameraRange(*channel_, id, min, max, def);
}

int OstrelLinux::frameRateOf(int width, int height, std::uint32_t code) const {
    if (!deviceHandle_) return 30;
    for (const uvc_format_desc_t* format = uvc_get_format_descs(deviceHandle_.get()); format; format = format->next) {
        if (fourccOf(format) != code) continue;
        for (const uvc_frame_desc_t* frame = format->frame_descs; frame; frame = frame->next) {
            if (frame->wWidth != width || frame->wHeight != height) continue;
            if (!frame->intervals || frame->intervals[0] == 0) return 30;
            return static_cast<int>(10000000 / frame->intervals[0]);
        }
        return 30;
    }
    return 30;
}

std::optional<std::uint32_t> OstrelLinux::streamFourcc() const {
    if (static_cast<std::size_t>(codecIndex_) < codecs_.size()) return codecs_[static_cast<std::size_t>(codecIndex_)];
    return std::nullopt;
}

void OstrelLinux::negotiate() {
    const auto code = streamFourcc();
    if (static_cast<std::size_t>(resolutionIndex_) >= sizes_.size() || !code) return;
    const FrameSize size = sizes_[static_cast<std::size_t>(resolutionIndex_)];
    const int rate = frameRateOf(size.width, size.height, *code);
    uvc_get_stream_ctrl_format_size(deviceHandle_.get(), &streamControl_, uvcFormatFor(*code), size.width,
                                    size.height, rate);
}

Result OstrelLinux::start(void* buf, OstrelEventCallback fun, void* ctx) {
    trace_printf("%s", "start");
    if (!fun) return result::invalidArg;
    if (!isOpen() || started_) return result::unexpected;
    frameBuffer_ = buf;
    callbackContext_ = ctx;
    callback_ = fun;
    lost_ = 0;
    skipped_ = 0;
    negotiate();
    if (const Result r = preview(); failed(r)) {
        trace_printf("%s: preview failed, %08x", "start", static_cast<unsigned>(r));
        return r;
    }
    started_ = true;
    trace_printf("%s: ok", "start");
    return result::ok;
}

Result OstrelLinux::preview() {
    if (static_cast<std::size_t>(resolutionIndex_) < sizes_.size()) {
        const FrameSize size = sizes_[static_cast<std::size_t>(resolutionIndex_)];
        width_ = static_cast<std::uint32_t>(size.width);
        height_ = static_cast<std::uint32_t>(size.height);
    }
    if (const auto code = streamFourcc()) fourcc_ = *code;
    frameRate_ = frameRateOf(static_cast<int>(width_), static_cast<int>(height_), fourcc_);
    trace_printf("%s: %d, %d, format = %s", "preview", static_cast<int>(width_), static_cast<int>(height_),
                 fourccText(fourcc_).data());

    DecoderConfig config;
    config.fourcc = fourcc_;
    config.width = static_cast<int>(width_);
    config.height = static_cast<int>(height_);
    config.pixelFormat = pixelFormat_;
    config.processors = static_cast<int>(sysconf(_SC_NPROCESSORS_ONLN));
    decoder_ = std::make_unique<FrameDecoder>(config);

    if (!frameBuffer_) {
        const std::size_t bytes = frameStrideBytes() * height_;
        void* buffer = std::aligned_alloc(64, (bytes + 63) / 64 * 64);
        std::lock_guard lock(frameLock_);
        pullBuffer_.reset(buffer);
        frameBuffer_ = buffer;
        pullMode_ = running_ = consumed_ = true;
    }

    endPictureThread();  // left by an earlier preview that failed
    if (decoder_->canConvert() && frameBuffer_) {
        // libuvc hands out no payload above the negotiated maximum; raw formats need a whole picture.
        const std::size_t capacity = std::max<std::size_t>(streamControl_.dwMaxVideoFrameSize,
                                                           static_cast<std::size_t>(width_) * height_ * 2);
        const bool interCoded = fourcc_ == kFourccH264 || fourcc_ == kFourccH265;
        pictureQueue_ = std::make_unique<PayloadQueue>(interCoded ? interCodedQueueSlots(frameRate_) : kQueuedPayloads,
                                                       capacity);
        pictureThread_ = std::thread([this] { deliverPictures(); });
    }
    lastSequence_ = 0;

    const int err = uvc_start_streaming(deviceHandle_.get(), &streamControl_, &OstrelLinux::onFrame, this, 0);
    if (err != UVC_SUCCESS) {
        endPictureThread();
        const Result r = resultFromUsbError(err);
        trace_printf("%s: hr = 0x%08x", "preview", static_cast<unsigned>(r));
        return r;
    }
    return result::ok;
}

Result OstrelLinux::stop() {
    trace_printf("%s", "stop");
    const Result recorded = endRecording();
    if (pullMode_) {
        std::lock_guard lock(frameLock_);
        running_ = false;
    }
    frameSignal_.notify_all();
    if (pictureQueue_) pictureQueue_->close();
    // Waits for the frame-delivery thread, which never waits for the picture thread.
    if (deviceHandle_) uvc_stop_streaming(deviceHandle_.get());
    // The signal and the closed queue above have released the picture thread from any wait.
    endPictureThread();
    decoder_.reset();
    {
        std::lock_guard lock(frameLock_);
        if (pullMode_) {
            pullBuffer_.reset();
            frameBuffer_ = nullptr;
            pullMode_ = consumed_ = false;
        }
    }
    callbackContext_ = nullptr;
    callback_ = nullptr;
    started_ = false;
    streamControl_ = {};
    // The stream itself always stops; a recording that failed is not to pass for a good one.
    return recorded;
}

std::int64_t OstrelLinux::frameTime(const void* frame) {
    const auto* f = static_cast<const uvc_frame*>(frame);
    if (f->capture_time.tv_sec == 0 && f->capture_time.tv_usec == 0) return -1;
    return static_cast<std::int64_t>(f->capture_time.tv_sec) * 1000 + f->capture_time.tv_usec / 1000;
}

void OstrelLinux::endPictureThread() {
    if (pictureQueue_) pictureQueue_->close();
    if (pictureThread_.joinable()) pictureThread_.join();
    // Received but never decoded: they count as skipped as well.
    if (pictureQueue_) skipped_ += static_cast<std::uint32_t>(pictureQueue_->queued());
    pictureQueue_.reset();
}

void OstrelLinux::onFrame(uvc_frame* frame, void* user) { static_cast<OstrelLinux*>(user)->handleFrame(frame); }

// Frame-delivery thread: nothing here waits for decoding or for the application.
void OstrelLinux::handleFrame(const uvc_frame* frame) {
    // libuvc numbers every frame it completes and skips a number for each it had to drop.
    std::uint64_t missing = 0;
    if (lastSequence_ != 0 && frame->sequence > lastSequence_ + 1) {
        missing = frame->sequence - lastSequence_ - 1;
        lost_ += static_cast<std::uint32_t>(missing);
        if (pictureQueue_) pictureQueue_->markLoss();
    }
    // Named for top -H and for the benchmark, which counts allocations per thread.
    if (lastSequence_ == 0) pthread_setname_np(pthread_self(), "ostrel-payload");
    lastSequence_ = frame->sequence;
    if (!frame->data || frame->data_bytes == 0) return;
    const std::span payload(static_cast<const std::uint8_t*>(frame->data), frame->data_bytes);

    recordPayload(payload, frameTime(frame), missing);

    // Left out of a full queue, after stop began, or in a format without a decoder: never shown.
    if (!pictureQueue_ || pictureQueue_->push(payload) != PayloadQueue::Push::queued) ++skipped_;
}

void OstrelLinux::deliverPictures() {
    pthread_setname_np(pthread_self(), "ostrel-picture");
    while (const PayloadQueue::Slot* slot = pictureQueue_->front()) {
        if (slot->afterLoss) decoder_->resync();
        // Every payload that raises no event counts: one that does not decode or that the decoder
        // passes over until the next key picture, one dropped for an unpulled picture, one given up at stop.
        if (!deliver(slot->payload())) ++skipped_;
        pictureQueue_->release();
    }
}

bool OstrelLinux::deliver(std::span<const std::uint8_t> payload) {
    const std::size_t stride = frameStrideBytes();
    auto convert = [&] {
        if (decoder_->convert(payload, static_cast<std::uint8_t*>(frameBuffer_), stride) != DecodeStatus::picture)
            return false;
        if (negative_) invertColours(static_cast<std::uint8_t*>(frameBuffer_), width_, height_, pixelFormat_);
        return true;
    };

    bool delivered = false;
    if (pullMode_) {
        std::unique_lock lock(frameLock_);
        if (!noWait_) {
            if (!running_) return false;
            frameSignal_.wait(lock, [&] { return consumed_ || !running_; });
            if (!running_) return false;
            delivered = convert();
            if (delivered) consumed_ = false;
        } else if (consumed_) {
            delivered = convert();
            if (delivered) consumed_ = false;
        } else if (fourcc_ == kFourccH264 || fourcc_ == kFourccH265) {
            // Inter-coded streams need every payload decoded; the newest picture waits for the next pull.
            convert();
        }
    } else {
        delivered = convert();
    }
    if (delivered && callback_) callback_(OSTREL_EVENT_IMAGE, callbackContext_);
    return delivered;
}

}  // namespace ostrel
