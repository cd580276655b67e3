/*
 * Carries out each command of the tool against the ostrel library: runCommand sends the parsed
 * Options to one cmd function, and each returns the exit code or throws Failure or UsageError.
 * Camera commands pick a device with listCameras and chooseCamera and open it through Camera, an
 * owner of the library handle whose get and put turn failed results into Failure; openCamera also
 * applies --res, --codec and --pixfmt. snap, stream and record derive a StreamFormat, start the
 * stream with Delivery::onEvent as the callback, and the application thread waits on Delivery
 * while a StreamGuard stops the stream on every exit path. The signal handlers, installed only for
 * the long-running commands, bump a shared atomic counter that those loops poll between waits.
 * list, info, controls, get and range print plain text, or JSON through JsonWriter with --json.
 */
#include "commands.h"

#include <ostrel.h>
#include <signal.h>
#include <unistd.h>

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <ctime>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

#include "control_table.h"
#include "frame_stats.h"
#include "image_file.h"
#include "json_writer.h"

namespace cli {

namespace {

using Clock = std::chrono::steady_clock;

// Written by the signal handler and read by the polling loops; being atomic, it needs no lock
// between the two.
std::atomic<int> stopSignals{0};

// fetch_add returns the count before this signal: the first signal sees 0 and only raises the
// counter, the second sees 1 and leaves through _exit, which is async-signal-safe and runs no
// destructors, so no stop, trailer or cleanup happens then.
void onStopSignal(int) {
    // The first signal asks the running command to finish (a recording must write its trailer);
    // a second one means the user does not want to wait.
    if (stopSignals.fetch_add(1) >= 1) _exit(130);
}

// True from the first signal on; loops notice it at their next wake-up, 50 ms apart in snap and
// 100 ms apart in streamLoop and watch.
bool stopRequested() { return stopSignals.load() > 0; }

// Success codes pass silently; a failure becomes a Failure whose message names the action first,
// as in "read HFLIP (2): " followed by failureText's words and code.
void check(OstrelResult r, const std::string& what) {
    if (OSTREL_FAILED(r)) throw Failure(what + ": " + failureText(r));
}

// Uses the steady clock, so changes to the wall clock never shorten or stretch timeouts and frame
// rates.
double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Ostrel_enum fills a fixed array of OSTREL_MAX entries; the count is clamped to OSTREL_MAX so
// that a larger count cannot copy past the array. With no camera the vector is empty.
std::vector<OstrelDevice> listCameras() {
    OstrelDevice devices[OSTREL_MAX] = {};
    const std::uint32_t count = Ostrel_enum(devices);
    return std::vector<OstrelDevice>(devices, devices + std::min<std::uint32_t>(count, OSTREL_MAX));
}

// The number in the first column is the index that --camera accepts.
void printCameras(const std::vector<OstrelDevice>& devices) {
    for (std::size_t i = 0; i < devices.size(); ++i)
        std::printf("%zu  %-28s %s\n", i, devices[i].displayname, devices[i].id);
}

// The camera the user named, by id, list index or display name; the first one by default.
const OstrelDevice& chooseCamera(const std::vector<OstrelDevice>& devices, const std::optional<std::string>& wanted) {
    // Matching order: id or display name first, then list index, so a display name that reads as a
    // number is taken by name before it is taken as an index.
    if (devices.empty()) throw Failure("no camera of the family is attached (see `ostrel list`)");
    // Without --camera the first camera Ostrel_enum listed is used.
    if (!wanted) return devices.front();
    // The first match wins, so where twins share a display name only their ids tell them apart.
    for (const auto& d : devices)
        if (*wanted == d.id || *wanted == d.displayname) return d;
    // Every listed camera has an id of its own (twins carry "#n"), so an index opens exactly that camera.
    if (const auto index = parseInteger(*wanted); index && *index >= 0 && static_cast<std::size_t>(*index) < devices.size())
        return devices[static_cast<std::size_t>(*index)];
    throw Failure("no camera '" + *wanted + "' is attached (see `ostrel list`)");
}

// Owner of an open handle.
class Camera {
public:
    // device_ is this object's own OstrelDevice value rather than a reference into the caller's
    // list, so device() stays usable after openCamera's local list is gone. A null handle from
    // Ostrel_open becomes a Failure, and no Camera exists then.
    explicit Camera(const OstrelDevice& device) : device_(device), handle_(Ostrel_open(device.id)) {
        if (!handle_)
            throw Failure(std::string("cannot open ") + device.displayname + " (" + device.id +
                          "): it is unplugged, in use, or not accessible to this user");
    }
    // Copying is deleted so the handle is closed exactly once; openCamera hands the Camera out
    // through a unique_ptr.
    ~Camera() { Ostrel_close(handle_); }
    Camera(const Camera&) = delete;
    Camera& operator=(const Camera&) = delete;

    void* handle() const { return handle_; }
    const OstrelDevice& device() const { return device_; }

    // Throws on any refusal; code that must go on after a refusal (the firmware version in
    // cmdInfo, readControl, lossesOf) calls Ostrel_get directly.
    std::int32_t get(std::uint32_t id) const {
        std::int32_t value = 0;
        check(Ostrel_get(handle_, id, &value), "read " + controlLabel(id));
        return value;
    }
    void put(std::uint32_t id, std::int32_t value) const {
        check(Ostrel_put(handle_, id, value), "set " + controlLabel(id) + " to " + std::to_string(value));
    }
    // Length of the size or codec list: the range's maximum is the length itself. Entries are
    // addressed by an 8-bit index, so no more than 256 can be read.
    std::uint32_t listLength(std::uint32_t id) const {
        std::int32_t max = 0;
        check(Ostrel_range(handle_, id, nullptr, &max, nullptr), "read the range of " + controlLabel(id));
        return static_cast<std::uint32_t>(std::clamp(max, 0, 256));
    }
    // Entry i is read through the indexed identifiers OSTREL_WIDTH + i and OSTREL_HEIGHT + i; one
    // refused read throws, so either the whole list comes back or none of it.
    std::vector<FrameSize> sizes() const {
        std::vector<FrameSize> list;
        for (std::uint32_t i = 0, n = listLength(OSTREL_RES); i < n; ++i)
            list.push_back({static_cast<std::uint32_t>(get(OSTREL_WIDTH + i)), static_cast<std::uint32_t>(get(OSTREL_HEIGHT + i))});
        return list;
    }
    // Entry i is read through OSTREL_FOURCC + i, the same indexed scheme as sizes.
    std::vector<std::uint32_t> codecs() const {
        std::vector<std::uint32_t> list;
        for (std::uint32_t i = 0, n = listLength(OSTREL_CODEC); i < n; ++i)
            list.push_back(static_cast<std::uint32_t>(get(OSTREL_FOURCC + i)));
        return list;
    }

private:
    OstrelDevice device_;
    void* handle_;
};

// Opens the chosen camera and applies --res, --codec and --pixfmt.
std::unique_ptr<Camera> openCamera(const Options& options) {
    const auto devices = listCameras();
    auto camera = std::make_unique<Camera>(chooseCamera(devices, options.camera));
    try {
        // The size list is read before OSTREL_RES is written, because --res may name an entry by
        // its text rather than by index.
        if (options.res) camera->put(OSTREL_RES, resolveResolution(*options.res, camera->sizes()));
        if (options.codec) camera->put(OSTREL_CODEC, resolveCodec(*options.codec, camera->codecs()));
    } catch (const UsageError& e) {
        throw UsageError(options.command, e.what());
    }
    // The pixel format is written as given: the library or the camera judges it, and a refusal
    // becomes a Failure through put.
    if (options.pixfmt) camera->put(OSTREL_PIXFMT, *options.pixfmt);
    return camera;
}

struct StreamFormat {
    FrameSize size;
    std::uint32_t fourcc = 0;
    int pixelFormat = 0;
    // Example: 1280x720 with an even pixel format is 24 bits a pixel, so the stride is
    // ((1280*24+31)/32)*4 = 3840 bytes and the frame 3840*720 = 2764800 bytes; an odd format takes
    // 32 bits, so 5120 bytes a row.
    std::size_t frameBytes() const { return frameStride(size.width, pixelFormat) * size.height; }
};

// The current RES and CODEC values are indexes into the two lists; a negative index cast to size_t
// becomes huge and fails the bounds check as well, as do empty lists.
StreamFormat currentFormat(const Camera& camera) {
    StreamFormat format;
    const auto sizes = camera.sizes();
    const auto codecs = camera.codecs();
    const auto res = static_cast<std::size_t>(camera.get(OSTREL_RES));
    const auto codec = static_cast<std::size_t>(camera.get(OSTREL_CODEC));
    if (res >= sizes.size() || codec >= codecs.size()) throw Failure("the camera lists no size or no codec to stream");
    format.size = sizes[res];
    format.fourcc = codecs[codec];
    format.pixelFormat = camera.get(OSTREL_PIXFMT);
    return format;
}

// Gives text such as "1280x720 MJPG", used in status lines and in messages.
std::string describe(const StreamFormat& format) {
    return std::to_string(format.size.width) + "x" + std::to_string(format.size.height) + " " + fourccText(format.fourcc);
}

// Stops a started stream before the buffer and the callback's context it uses go away.
class StreamGuard {
public:
    explicit StreamGuard(void* handle) : handle_(handle) {}
    ~StreamGuard() { Ostrel_stop(handle_); }
    StreamGuard(const StreamGuard&) = delete;
    StreamGuard& operator=(const StreamGuard&) = delete;

private:
    void* handle_;
};

// What the frame-delivery thread tells the application thread.
class Delivery {
public:
    // limit is the --frames count; with 0 every frame is counted.
    explicit Delivery(std::uint64_t limit = 0) : limit_(limit) {}

    // Runs on the library's delivery thread; context is the Delivery passed to Ostrel_start, and
    // every other event is ignored.
    static void onEvent(std::uint32_t event, void* context) {
        if (event == OSTREL_EVENT_IMAGE) static_cast<Delivery*>(context)->onFrame();
    }

    // Restarts the clock just before the stream starts, so frame times and elapsed() count from
    // the start rather than from construction.
    void begin() {
        std::lock_guard lock(mutex_);
        start_ = Clock::now();
    }
    // Waits up to timeout for the next frame; callers poll for stop requests in between.
    void wait(std::chrono::milliseconds timeout) {
        std::unique_lock lock(mutex_);
        const auto seen = stats_.frames();
        changed_.wait_for(lock, timeout, [&] { return stats_.frames() != seen; });
    }
    // A copy made under the lock, so the caller reads frames, rates and times that belong
    // together.
    FrameStats stats() const {
        std::lock_guard lock(mutex_);
        return stats_;
    }
    double elapsed() const {
        std::lock_guard lock(mutex_);
        return secondsSince(start_);
    }

private:
    // Once the limit is reached, later frames are not counted, so --frames N reports exactly N
    // although the camera keeps sending until the loop stops it. The notify comes after the lock
    // is released, so a woken waiter does not block on it at once.
    void onFrame() {
        {
            std::lock_guard lock(mutex_);
            if (limit_ && stats_.frames() >= limit_) return;
            stats_.addFrame(secondsSince(start_));
        }
        changed_.notify_all();
    }

    // Zero means no limit.
    const std::uint64_t limit_;  // 0: count every frame
    mutable std::mutex mutex_;   // guards start_ and stats_
    std::condition_variable changed_;
    Clock::time_point start_ = Clock::now();
    FrameStats stats_;
};

// With a codec outside the four listed, a hint to change codec is appended, since the library
// delivers no frame for it.
std::string noFrameMessage(const StreamFormat& format, double seconds) {
    char text[64];
    std::snprintf(text, sizeof text, "no frame within %.1f s", seconds);
    std::string message = std::string(text) + " (" + describe(format) + ")";
    if (format.fourcc != fourcc('M', 'J', 'P', 'G') && format.fourcc != fourcc('H', '2', '6', '4') &&
        format.fourcc != fourcc('H', '2', '6', '5') && format.fourcc != fourcc('N', 'V', '1', '2'))
        message += ": the library delivers MJPG, H264, H265 and NV12 streams only; choose one with --codec";
    return message;
}

// Adds a "camera" member holding name and id; the caller must have an object open.
void writeCamera(JsonWriter& json, const OstrelDevice& device) {
    json.key("camera").beginObject().key("name").value(device.displayname).key("id").value(device.id).endObject();
}

// Opens no camera. The JSON form is printed even for no camera, as an empty "cameras" array.
int cmdList(const Options& options) {
    const auto devices = listCameras();
    if (options.json) {
        JsonWriter json;
        json.beginObject().key("cameras").beginArray();
        for (std::size_t i = 0; i < devices.size(); ++i)
            json.beginObject().key("index").value(i).key("name").value(devices[i].displayname).key("id").value(devices[i].id).endObject();
        json.endArray().endObject();
        std::fputs(json.text().c_str(), stdout);
        return 0;
    }
    // Nothing to list is news for the user, not output for a script that reads the list.
    if (devices.empty()) std::fprintf(stderr, "no camera of the family is attached\n");
    printCameras(devices);
    return 0;
}

// The focus module in words, from the gates of the focus identifiers and the firmware version.
std::string focusModuleText(const AfProbe& probe, std::optional<std::int32_t> firmware) {
    const std::string version = firmware ? ", firmware " + std::to_string(*firmware) : std::string();
    if (probe.zoom) return "focus and zoom module: yes" + version;
    if (probe.focus) return "focus module: yes, no zoom" + version;
    return "focus and zoom module: none";
}

// The version is read with Ostrel_get itself, not Camera::get, so an unreadable version register
// is reported in the output instead of ending the command.
int cmdInfo(const Options& options) {
    const auto camera = openCamera(options);
    void* h = camera->handle();
    std::int32_t version = 0;
    const OstrelResult versionResult = Ostrel_get(h, OSTREL_VERSION, &version);
    std::optional<std::int32_t> firmware;
    if (OSTREL_SUCCEEDED(versionResult)) firmware = version;

    // The library keeps the af version to itself; its gates show where it lies.
    auto passes = [&](std::uint32_t id) {
        return Ostrel_range(h, id, nullptr, nullptr, nullptr) != OSTREL_E_NOTIMPL;
    };
    AfProbe probe;
    probe.focus = passes(OSTREL_FOCUS_POS);
    probe.conjugate = passes(OSTREL_CONJUGATE);
    probe.zoom = passes(OSTREL_ZOOM);
    probe.above80 = passes(54);

    // These reads go through Camera and throw on refusal, unlike the probes above.
    const auto sizes = camera->sizes();
    const auto res = camera->get(OSTREL_RES);
    const auto codecs = camera->codecs();
    const auto codec = camera->get(OSTREL_CODEC);
    const auto pixfmt = camera->get(OSTREL_PIXFMT);

    if (options.json) {
        JsonWriter json;
        json.beginObject();
        writeCamera(json, camera->device());
        json.key("library").value(Ostrel_version());
        // JSON null when the version register could not be read.
        json.key("firmware").value(firmware ? std::optional<std::int64_t>(*firmware) : std::nullopt);
        json.key("focus_module").value(probe.focus).key("zoom_module").value(probe.zoom);
        json.key("af_version").value(describeAfVersion(probe));
        json.key("sizes").beginArray();
        for (std::size_t i = 0; i < sizes.size(); ++i)
            json.beginObject().key("index").value(i).key("width").value(sizes[i].width).key("height")
                .value(sizes[i].height).key("current").value(static_cast<int>(i) == res).endObject();
        json.endArray().key("codecs").beginArray();
        for (std::size_t i = 0; i < codecs.size(); ++i)
            json.beginObject().key("index").value(i).key("fourcc").value(fourccText(codecs[i])).key("current")
                .value(static_cast<int>(i) == codec).endObject();
        json.endArray().key("pixfmt").value(pixfmt).endObject();
        std::fputs(json.text().c_str(), stdout);
        return 0;
    }

    std::printf("model:     %s\n", camera->device().displayname);
    std::printf("id:        %s\n", camera->device().id);
    std::printf("library:   %s\n", Ostrel_version());
    if (firmware)
        std::printf("firmware:  %d (0x%04x)\n", version, static_cast<unsigned>(version) & 0xffffu);
    else
        std::printf("firmware:  unknown, the version register gives %s\n", failureText(versionResult).c_str());
    std::printf("%s\n", focusModuleText(probe, firmware).c_str());
    std::printf("af:        %s\n", describeAfVersion(probe).c_str());
    std::printf("sizes:\n");
    for (std::size_t i = 0; i < sizes.size(); ++i)
        std::printf("  %c %zu  %ux%u\n", static_cast<int>(i) == res ? '*' : ' ', i, sizes[i].width, sizes[i].height);
    std::printf("codecs:\n");
    if (codecs.empty()) std::printf("    (none listed: the library streams from cameras that list codecs)\n");
    for (std::size_t i = 0; i < codecs.size(); ++i)
        std::printf("  %c %zu  %s\n", static_cast<int>(i) == codec ? '*' : ' ', i, fourccText(codecs[i]).c_str());
    std::printf("pixfmt:    %d\n", pixfmt);
    return 0;
}

// Parsed before any camera is opened, so a mistyped name fails without touching a device.
std::uint32_t controlOf(const Options& options) {
    const auto id = parseControl(options.control);
    if (!id)
        throw UsageError(options.command, "unknown control '" + options.control +
                                              "' (a name of ostrel.h without OSTREL_, or a number; see `ostrel " +
                                              commandName(options.command) + " --help`)");
    return *id;
}

// One control as the camera answers it, for the controls listing and for get and range in JSON.
struct ControlReading {
    std::uint32_t id = 0;
    const ostrel::names::ControlEntry* entry = nullptr;  // null for an unnamed identifier
    std::optional<std::int32_t> value, min, max, def;
    std::optional<std::int32_t> count;  // size and codec lists: their length (the range's maximum)
    // Stays S_OK when either the value or the range was answered.
    OstrelResult failure = OSTREL_S_OK;  // the first refusal, when nothing was answered
    bool gated = false;                  // a focus-module identifier this camera refuses
    std::vector<ostrel::names::MenuEntry> menu;
    // The list entries appended to menu point at these strings' characters, so a reading's menu is
    // tied to its own labels vector.
    std::vector<std::string> labels;  // texts of the size and codec lists, owned here
};

// Unnamed identifiers are assumed readable and ranged. A refused value read is recorded first; a
// refused range read is kept only when the value read did not already fail. If neither answer
// came, and nothing was refused, for instance because both flags are false, failure becomes
// E_NOTIMPL: cmdGet relies on that and overwrites it.
ControlReading readControl(const Camera& camera, std::uint32_t id, bool readValue, bool readRange) {
    using namespace ostrel::names;
    ControlReading reading;
    reading.id = id;
    reading.entry = findControl(id);
    const unsigned access = reading.entry ? reading.entry->access : (readable | ranged);
    OstrelResult first = OSTREL_S_OK;
    if (readValue && (access & readable)) {
        std::int32_t v = 0;
        const OstrelResult r = Ostrel_get(camera.handle(), id, &v);
        if (OSTREL_SUCCEEDED(r)) reading.value = v;
        else first = r;
    }
    if (readRange && (access & ranged)) {
        std::int32_t lo = 0, hi = 0, d = 0;
        const OstrelResult r = Ostrel_range(camera.handle(), id, &lo, &hi, &d);
        if (OSTREL_SUCCEEDED(r)) {
            reading.min = lo;
            reading.max = hi;
            reading.def = d;
            // A list's range maximum is its length: with hi 3, count becomes 3 and max 2, the last
            // valid index.
            if (id == OSTREL_RES || id == OSTREL_CODEC) {
                reading.count = hi;
                reading.max = hi - 1;
            }
        } else if (OSTREL_SUCCEEDED(first)) {
            first = r;
        }
    }
    // failure is set only when neither a value nor a range came back.
    if (!reading.value && !reading.min) reading.failure = OSTREL_FAILED(first) ? first : OSTREL_E_NOTIMPL;
    // Only named entries marked gated, refused with E_NOTIMPL, count as gated; other refusals
    // print as unavailable.
    reading.gated = reading.entry && reading.entry->gated && reading.failure == OSTREL_E_NOTIMPL;
    if (reading.entry) reading.menu.assign(reading.entry->menu.begin(), reading.entry->menu.end());
    // The lists are read through Camera, so a refused size or codec read throws out of readControl
    // and ends the command.
    if (id == OSTREL_RES) {
        const auto sizes = camera.sizes();
        for (const auto& size : sizes) reading.labels.push_back(std::to_string(size.width) + "x" + std::to_string(size.height));
    } else if (id == OSTREL_CODEC) {
        for (const auto code : camera.codecs()) reading.labels.push_back(fourccText(code));
    }
    // List entries are appended after any menu from the control table, numbered by list index.
    for (std::size_t i = 0; i < reading.labels.size(); ++i)
        reading.menu.push_back({static_cast<std::int32_t>(i), reading.labels[i].c_str()});
    return reading;
}

// menu is searched first, since it holds the table menu and the list labels; menuLabel is the
// fallback. Null when no label matches.
const char* labelOf(const ControlReading& reading, std::int32_t value) {
    for (const auto& m : reading.menu)
        if (m.value == value) return m.label;
    return reading.entry ? ostrel::names::menuLabel(*reading.entry, value) : nullptr;
}

// Unnamed identifiers carry no access flags, so they are never reported read-only.
bool readOnly(const ControlReading& reading) {
    return reading.entry && !(reading.entry->access & ostrel::names::writable);
}

std::optional<std::int64_t> optional64(std::optional<std::int32_t> v) {
    return v ? std::optional<std::int64_t>(*v) : std::nullopt;
}

// The one shape of a control in JSON; every key is always there, null when not known.
void writeControl(JsonWriter& json, const ControlReading& r) {
    json.beginObject();
    // Unnamed identifiers get null here rather than the number controlName would give, since "id"
    // already carries it.
    json.key("name").value(r.entry ? controlName(r.id).c_str() : nullptr);
    json.key("id").value(static_cast<std::int64_t>(r.id));
    json.key("group").value(r.entry ? ostrel::names::groupName(r.entry->group) : nullptr);
    json.key("value").value(optional64(r.value));
    json.key("label").value(r.value ? labelOf(r, *r.value) : nullptr);
    json.key("min").value(optional64(r.min));
    json.key("max").value(optional64(r.max));
    json.key("default").value(optional64(r.def));
    json.key("count").value(optional64(r.count));
    json.key("unit").value(r.entry ? r.entry->unit : nullptr);
    json.key("menu");
    if (r.menu.empty()) {
        json.null();
    } else {
        json.beginArray();
        for (const auto& m : r.menu) json.beginObject().key("value").value(m.value).key("label").value(m.label).endObject();
        json.endArray();
    }
    json.key("read_only").value(readOnly(r));
    json.key("gated").value(r.gated);
    json.key("available").value(OSTREL_SUCCEEDED(r.failure));
    json.key("error");
    if (OSTREL_SUCCEEDED(r.failure)) {
        json.null();
    } else {
        char code[16];
        std::snprintf(code, sizeof code, "0x%08x", static_cast<unsigned>(r.failure));
        json.beginObject().key("code").value(code).key("name").value(resultName(r.failure)).key("message")
            .value(failureText(r.failure)).endObject();
    }
    json.endObject();
}

// Gives "-" when no value was read, else the value, its unit and its label in parentheses when the
// table or list provides them.
std::string valueText(const ControlReading& r) {
    if (!r.value) return "-";
    std::string text = std::to_string(*r.value);
    if (r.entry && r.entry->unit) text += std::string(" ") + r.entry->unit;
    if (const char* label = labelOf(r, *r.value)) text += std::string(" (") + label + ")";
    return text;
}

// For lists, rangeText gets the length (count) as its maximum, as it expects. def is set whenever
// min is, since both come from the same range answer.
std::string rangeColumn(const ControlReading& r) {
    if (!r.min) return "";
    std::string text = r.count ? rangeText(r.id, *r.min, *r.count) : std::to_string(*r.min) + ".." + std::to_string(*r.max);
    text += ", default " + std::to_string(*r.def);
    // The zone's maximum carries the zone grid: columns in its lowest byte, rows in the next.
    if (r.id == OSTREL_FOCUS_ZONE)
        text += " (grid " + std::to_string(*r.max & 0xff) + " x " + std::to_string(*r.max >> 8 & 0xff) + ")";
    return text;
}

// Refused controls get one line of words instead of columns. Table menus are spelled out, but list
// labels are not, since count is set for the size and codec lists.
void printControl(const ControlReading& r) {
    const std::string name = controlName(r.id);
    if (OSTREL_FAILED(r.failure)) {
        std::printf("  %-14s %s\n", name.c_str(),
                    r.gated ? "not on this camera: needs a focus module of another generation (gated)"
                            : ("unavailable: " + failureText(r.failure)).c_str());
        return;
    }
    std::string line = rangeColumn(r);
    if (!r.menu.empty() && !r.count) {
        std::string menu;
        for (const auto& m : r.menu) menu += (menu.empty() ? "" : ", ") + std::to_string(m.value) + " " + m.label;
        line += (line.empty() ? "" : "; ") + menu;
    }
    if (readOnly(r)) line += line.empty() ? "read-only" : "; read-only";
    std::printf("  %-14s %-24s %s\n", name.c_str(), valueText(r).c_str(), line.c_str());
}

// Groups are visited in a fixed order, and within a group table order is kept. Entries flagged
// indexedForm, the per-index list identifiers, are left out.
int cmdControls(const Options& options) {
    using namespace ostrel::names;
    const auto camera = openCamera(options);
    std::vector<ControlReading> readings;
    for (const Group group : {Group::image, Group::exposure, Group::whiteBalance, Group::focusZoom, Group::stream,
                              Group::camera})
        for (const auto& entry : controlTable())
            if (entry.group == group && !(entry.access & indexedForm))
                readings.push_back(readControl(*camera, entry.id, true, true));
    // Identifiers 0 to 255 without a table entry are each read; those whose value cannot be read
    // are dropped.
    if (options.all) {
        // Registers without a name: the camera's own, shown only when it answers them.
        for (std::uint32_t id = 0; id <= 255; ++id) {
            if (findControl(id)) continue;
            auto reading = readControl(*camera, id, true, true);
            if (reading.value) readings.push_back(std::move(reading));
        }
    }

    if (options.json) {
        JsonWriter json;
        json.beginObject();
        writeCamera(json, camera->device());
        json.key("controls").beginArray();
        for (const auto& r : readings) writeControl(json, r);
        json.endArray().endObject();
        std::fputs(json.text().c_str(), stdout);
        return 0;
    }
    std::printf("%s (%s)\n", camera->device().displayname, camera->device().id);
    // A group heading is printed each time the group changes; since readings were gathered group
    // by group, each heading appears once, and all unnamed ones come last under one heading.
    const char* current = "";
    for (const auto& r : readings) {
        const char* group = r.entry ? groupName(r.entry->group) : "unnamed (by number)";
        if (std::string_view(group) != current) {
            std::printf("\n%s\n", group);
            current = group;
        }
        printControl(r);
    }
    return 0;
}

// Camera::get throws on a refusal, so the JSON path always has a value; readControl is asked for
// neither value nor range, only for name, menu and list labels, and the E_NOTIMPL it sets is
// replaced.
int cmdGet(const Options& options) {
    const std::uint32_t id = controlOf(options);
    const auto camera = openCamera(options);
    const std::int32_t value = camera->get(id);
    if (options.json) {
        ControlReading reading = readControl(*camera, id, false, false);
        reading.value = value;
        reading.failure = OSTREL_S_OK;
        JsonWriter json;
        json.beginObject();
        writeCamera(json, camera->device());
        json.key("control");
        writeControl(json, reading);
        // Any identifier sharing OSTREL_FOURCC's top byte, such as each indexed codec entry, also
        // gets its value spelled as four characters.
        if ((id >> 24) == (OSTREL_FOURCC >> 24)) json.key("fourcc").value(fourccText(static_cast<std::uint32_t>(value)));
        json.endObject();
        std::fputs(json.text().c_str(), stdout);
        return 0;
    }
    if ((id >> 24) == (OSTREL_FOURCC >> 24))
        std::printf("%d %s\n", value, fourccText(static_cast<std::uint32_t>(value)).c_str());
    else
        std::printf("%d\n", value);
    return 0;
}

// If the range cannot be read, no check is made and the write goes to the camera as is.
int cmdSet(const Options& options) {
    const std::uint32_t id = controlOf(options);
    const auto camera = openCamera(options);
    // A camera stalls a value outside its range and the library refuses one its field cannot hold;
    // both would end in a bare failure code, so the range is checked here and said in words.
    std::int32_t min = 0, max = 0;
    if (OSTREL_SUCCEEDED(Ostrel_range(camera->handle(), id, &min, &max, nullptr))) {
        if (const auto refusal = rangeRefusal(id, options.value, min, max))
            throw UsageError(options.command, *refusal);
    }
    camera->put(id, options.value);
    return 0;
}

// The range is read first through check, so a refusal ends the command before any output; the JSON
// path asks again through readControl for the full reading.
int cmdRange(const Options& options) {
    const std::uint32_t id = controlOf(options);
    const auto camera = openCamera(options);
    std::int32_t min = 0, max = 0, def = 0;
    check(Ostrel_range(camera->handle(), id, &min, &max, &def), "read the range of " + controlName(id));
    if (options.json) {
        ControlReading reading = readControl(*camera, id, false, true);
        JsonWriter json;
        json.beginObject();
        writeCamera(json, camera->device());
        json.key("control");
        writeControl(json, reading);
        json.endObject();
        std::fputs(json.text().c_str(), stdout);
        return 0;
    }
    // The lists' ranges give their length as the maximum, which is not an index set takes.
    if (id == OSTREL_RES || id == OSTREL_CODEC)
        std::printf("%s, default %d\n", rangeText(id, min, max).c_str(), def);
    else
        std::printf("min=%d max=%d default=%d\n", min, max, def);
    return 0;
}

// The file type is checked before a camera is opened, so a wrong name costs no device access.
int cmdSnap(const Options& options) {
    const auto kind = imageKindForFile(options.output);
    if (!kind) throw UsageError(options.command, "snap writes .png or .bmp files, not '" + options.output + "'");
    const auto camera = openCamera(options);
    const StreamFormat format = currentFormat(*camera);

    // Pull mode: the library holds the frame under its own lock until it is copied out.
    Delivery delivery;
    delivery.begin();
    std::vector<std::uint8_t> frame(format.frameBytes());
    // A null buffer selects pull mode; the frame buffer is allocated before the start so it is
    // ready for the first pull.
    check(Ostrel_start(camera->handle(), nullptr, &Delivery::onEvent, &delivery), "start " + describe(format));
    const StreamGuard started(camera->handle());
    const auto start = Clock::now();
    OstrelResult pulled = OSTREL_E_PENDING;
    // Pulls only after the callback has counted a frame; E_PENDING means no frame is ready yet and
    // the loop keeps trying until the timeout or a stop request, while any other result ends it.
    while (secondsSince(start) < options.timeout && !stopRequested()) {
        delivery.wait(std::chrono::milliseconds(50));
        if (delivery.stats().frames() == 0) continue;
        pulled = Ostrel_pull(camera->handle(), frame.data());
        if (pulled != OSTREL_E_PENDING) break;
    }
    // Stopped before encoding, so the camera is released while the file is written.
    Ostrel_stop(camera->handle());
    // Checked in order: a stop request, then the timeout (still E_PENDING), then any other pull
    // failure.
    if (stopRequested()) throw Failure("interrupted before a frame came");
    if (pulled == OSTREL_E_PENDING) throw Failure(noFrameMessage(format, options.timeout));
    check(pulled, "pull");

    const FrameView view{frame.data(), format.size.width, format.size.height, format.pixelFormat};
    try {
        const auto bytes = *kind == ImageKind::png ? encodePng(view) : encodeBmp(view);
        writeFile(options.output, bytes);
    } catch (const std::runtime_error& e) {
        throw Failure(e.what());
    }
    std::printf("%s: %s frame written to %s\n", camera->device().displayname, describe(format).c_str(),
                options.output.c_str());
    return 0;
}

// The library's own count of payloads not shown and never received.
Losses lossesOf(void* handle) {
    std::int32_t skipped = 0, lost = 0;
    if (OSTREL_FAILED(Ostrel_get(handle, OSTREL_SKIPPED, &skipped)) || skipped < 0) skipped = 0;
    if (OSTREL_FAILED(Ostrel_get(handle, OSTREL_LOST, &lost)) || lost < 0) lost = 0;
    return {static_cast<std::uint64_t>(skipped), static_cast<std::uint64_t>(lost)};
}

// Where record writes: the user's path, and the name the library is given for it.
struct RecordTarget {
    std::string shown;        // as the user gave it ("-" for standard output)
    std::string libraryPath;  // the path itself, or a link whose extension names the container
    std::string container;    // extension or --format, lower case
};

bool isCompressed(std::uint32_t code) {
    return code == fourcc('M', 'J', 'P', 'G') || code == fourcc('H', '2', '6', '4') || code == fourcc('H', '2', '6', '5');
}

// A recording's failure in words: what the file could not be, then the code.
std::string recordingFailure(const std::string& file, OstrelResult r) {
    const char* words = nullptr;
    switch (r) {
        case OSTREL_E_NOT_FOUND: words = "no such directory"; break;
        case OSTREL_E_ACCESSDENIED: words = "not writable (permission denied, or a directory is there)"; break;
        case OSTREL_E_INVALIDARG: words = "no container for its extension"; break;
        case OSTREL_E_NOTIMPL: words = "the container cannot hold this stream"; break;
        case OSTREL_E_DISK_FULL: words = "the disk is full"; break;
        case OSTREL_E_FAIL: words = "a write failed (an I/O error, or the reader of the pipe went away)"; break;
        default: return "cannot write " + file + ": " + failureText(r);
    }
    const char* name = resultName(r);
    char code[16];
    std::snprintf(code, sizeof code, "0x%08x", static_cast<unsigned>(r));
    return "cannot write " + file + ": " + words + " (" + (name ? std::string(name) + " " : std::string()) + code + ")";
}

// Streams in callback mode until --seconds, --frames or a stop signal, with the status line.
// record passes its target: the recording is asked for before the stream starts, so it holds the
// stream from its first frame.
int streamLoop(const Options& options, const RecordTarget* record) {
    // With the recording on standard output, everything said goes to standard error.
    FILE* report = record && record->shown == "-" ? stderr : stdout;
    const auto camera = openCamera(options);
    const StreamFormat format = currentFormat(*camera);
    const char* recordTo = record ? record->shown.c_str() : nullptr;
    if (record) {
        if (!isCompressed(format.fourcc))
            throw Failure("only MJPG, H264 and H265 streams are recorded, not " + fourccText(format.fourcc) +
                          "; choose one with --codec");
        const std::string& c = record->container;
        // The asf family is grouped with avi here: none of these has a tag for H265.
        const bool avi = c == "avi" || c == "asf" || c == "wmv" || c == "wma";
        if (format.fourcc == fourcc('H', '2', '6', '5') && avi)
            throw Failure("cannot record H265 into " + c + ": the container has no tag for it; use mkv, mov, mp4 or ts");
        if (format.fourcc == fourcc('M', 'J', 'P', 'G') && c == "ts")
            throw Failure("cannot record MJPG into ts: MPEG-TS carries H264 and H265; use mkv");
        if (const OstrelResult r = Ostrel_record(camera->handle(), record->libraryPath.c_str()); OSTREL_FAILED(r))
            throw Failure(recordingFailure(record->shown, r));
    }
    // In callback mode the library copies each frame into this buffer; the loop only counts frames
    // through Delivery.
    std::vector<std::uint8_t> frame(format.frameBytes());  // written by the library, not read here
    Delivery delivery(options.frames.value_or(0));
    delivery.begin();
    if (const OstrelResult r = Ostrel_start(camera->handle(), frame.data(), &Delivery::onEvent, &delivery);
        OSTREL_FAILED(r)) {
        // The requested recording is cancelled before check throws for the failed start.
        if (record) Ostrel_record(camera->handle(), nullptr);
        check(r, "start " + describe(format));
    }
    const StreamGuard started(camera->handle());

    // On a terminal the status line is rewritten in place with a carriage return and
    // erase-to-end-of-line at 4 updates a second; otherwise one full line a second is written,
    // suited to a log.
    const bool terminal = isatty(fileno(report)) == 1;
    std::fprintf(report, "%s: %s%s%s\n", camera->device().displayname, describe(format).c_str(),
                 recordTo ? ", recording to " : "", recordTo ? recordTo : "");
    std::fflush(report);
    constexpr double noFrameTimeout = 5.0;
    double lastPrint = 0;
    bool lineOpen = false;
    std::string failure;
    std::optional<double> firstFrameAt, firstRecordedAt;
    // Each pass waits up to 100 ms, so the ending conditions are checked in order: a failed
    // recording, a stop request, --frames, --seconds, no first frame within 5 s, then 5 s without
    // a frame after the first.
    for (;;) {
        delivery.wait(std::chrono::milliseconds(100));
        const FrameStats stats = delivery.stats();
        const double t = delivery.elapsed();
        // Taken when a pass first sees a frame, so it is exact to about the 100 ms wait.
        if (stats.frames() > 0 && !firstFrameAt) firstFrameAt = t;
        if (record) {
            // The first pass at which the library reports a recorded frame; its distance from
            // firstFrameAt is the key-frame wait reported at the end.
            std::int32_t recorded = 0, result = 0;
            if (!firstRecordedAt && OSTREL_SUCCEEDED(Ostrel_get(camera->handle(), OSTREL_RECORDED, &recorded)) &&
                recorded > 0)
                firstRecordedAt = t;
            // A recording that fails while it runs ends the command now, not after an hour of streaming.
            if (OSTREL_SUCCEEDED(Ostrel_get(camera->handle(), OSTREL_RECORDING_RESULT, &result)) && OSTREL_FAILED(result)) {
                failure = recordingFailure(record->shown, result) + "; the recording stopped";
                break;
            }
        }
        if (stopRequested()) break;
        if (options.frames && stats.frames() >= *options.frames) break;
        if (options.seconds && t >= *options.seconds) break;
        if (stats.frames() == 0 && t >= noFrameTimeout) {
            failure = noFrameMessage(format, noFrameTimeout);
            break;
        }
        // lastFrameTime is measured from begin(), like t, so the difference is the time since the
        // last counted frame.
        if (stats.frames() > 0 && t - stats.lastFrameTime() >= noFrameTimeout) {
            failure = "no frame for 5.0 s after " + std::to_string(stats.frames()) +
                      " frames: the camera stopped sending (unplugged?)";
            break;
        }
        if (t - lastPrint >= (terminal ? 0.25 : 1.0)) {
            lastPrint = t;
            const std::string line = statusLine(stats.frames(), stats.recentRate(t), lossesOf(camera->handle()));
            if (terminal) {
                std::fprintf(report, "\r%s\x1b[K", line.c_str());
                lineOpen = true;
            } else {
                std::fprintf(report, "%s\n", line.c_str());
            }
            std::fflush(report);
        }
    }
    // Every picture shown so far was handed to the recording before it was shown.
    const FrameStats stats = delivery.stats();
    const double seconds = delivery.elapsed();
    const OstrelResult recorded = record ? Ostrel_record(camera->handle(), nullptr) : OSTREL_S_OK;
    Ostrel_stop(camera->handle());
    const Losses losses = lossesOf(camera->handle());  // the figures stay readable after stop
    // Ends the in-place status line so the summary starts on a fresh line.
    if (lineOpen) std::fprintf(report, "\n");
    // Thrown only after the recording is closed and the stream stopped, so the file is finished
    // before the error is reported.
    if (!failure.empty()) throw Failure(failure);

    std::fprintf(report, "%s\n", summaryLine(stats.frames(), seconds, stats.averageRate(), losses).c_str());
    if (record) {
        if (OSTREL_FAILED(recorded)) throw Failure(recordingFailure(record->shown, recorded));
        std::int32_t written = 0, unrecorded = 0;
        Ostrel_get(camera->handle(), OSTREL_RECORDED, &written);
        Ostrel_get(camera->handle(), OSTREL_UNRECORDED, &unrecorded);
        if (written <= 0)
            throw Failure("no recording was written to " + record->shown +
                          " (the stream never gave a usable first frame)");
        // Duration is all frames given to the recording over the average rate: 290 written and 10
        // left out at 30 fps give 10.00 s; with no average rate, 30 is assumed.
        const double rate = stats.averageRate() > 0 ? stats.averageRate() : 30.0;
        char line[160];
        std::snprintf(line, sizeof line, "recorded %d frames (%.2f s)", written, (written + unrecorded) / rate);
        std::string text = line;
        struct stat st {};
        // The size is added only for a regular file, never for standard output or a pipe.
        if (record->shown != "-" && ::stat(record->shown.c_str(), &st) == 0 && S_ISREG(st.st_mode))
            text += ", " + std::to_string(static_cast<long long>(st.st_size)) + " bytes,";
        text += " to " + record->shown;
        // Given the earlier check, any recorded codec but MJPG is H264 or H265, which start at a
        // key frame; both times must have been seen.
        if (format.fourcc != fourcc('M', 'J', 'P', 'G') && firstFrameAt && firstRecordedAt) {
            std::snprintf(line, sizeof line, "; waited %.1f s for a key frame",
                          std::max(0.0, *firstRecordedAt - *firstFrameAt));
            text += line;
        }
        if (unrecorded > 0)
            text += "; " + std::to_string(unrecorded) + " frames left out: the storage was too slow";
        std::fprintf(report, "%s\n", text.c_str());
    }
    return 0;
}

// ASCII letters only; other bytes are kept as they are.
std::string lowerCase(std::string text) {
    for (char& c : text) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return text;
}

// A dot before the last slash belongs to a directory: "a.b/clip" gives "", "clip.MKV" gives "mkv"
// and "clip." gives "".
std::string extensionOf(const std::string& path) {
    const auto dot = path.find_last_of('.');
    const auto slash = path.find_last_of('/');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
    return lowerCase(path.substr(dot + 1));
}

// A private folder holding the link the library records through, removed with it.
class LinkFolder {
public:
    LinkFolder() {
        char name[] = "/tmp/ostrel-record-XXXXXX";
        if (!mkdtemp(name)) throw Failure("cannot make a temporary folder in /tmp");
        folder_ = name;
    }
    // The link goes first, since rmdir removes only an empty folder.
    ~LinkFolder() {
        if (!link_.empty()) ::unlink(link_.c_str());
        ::rmdir(folder_.c_str());
    }
    LinkFolder(const LinkFolder&) = delete;
    LinkFolder& operator=(const LinkFolder&) = delete;
    // The link's own extension names the container, while the target keeps the user's name or
    // standard output.
    const std::string& to(const std::string& target, const std::string& extension) {
        link_ = folder_ + "/recording." + extension;
        if (::symlink(target.c_str(), link_.c_str()) != 0) throw Failure("cannot make a link in " + folder_);
        return link_;
    }

private:
    std::string folder_;
    std::string link_;
};

// The container comes from --format, else from the file's extension; standard output has no
// extension, so it needs --format.
int cmdRecord(const Options& options) {
    RecordTarget target{options.output, options.output, ""};
    const bool toStdout = options.output == "-";
    target.container = options.format ? lowerCase(*options.format) : extensionOf(options.output);
    if (toStdout && !options.format)
        throw UsageError(options.command, "recording to standard output (-o -) needs --format mkv or --format ts");
    static constexpr const char* kContainers[] = {"asf", "wmv", "wma", "avi", "mkv", "mov", "mp4", "ts"};
    if (std::find(std::begin(kContainers), std::end(kContainers), target.container) == std::end(kContainers))
        throw UsageError(options.command, "record writes .asf, .wmv, .wma, .avi, .mkv, .mov, .mp4 or .ts files, not '" +
                                              (options.format ? *options.format : options.output) +
                                              "' (give the container with --format where the name has none)");

    // A pipe is read front to back: only containers written that way can go into one.
    struct stat st {};
    // Standard output counts as a pipe when it is a FIFO or a socket, a named path only when it
    // already exists as a FIFO; mkv and ts are the containers allowed into one.
    const bool pipe = toStdout ? fstat(STDOUT_FILENO, &st) == 0 && (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode))
                               : ::stat(options.output.c_str(), &st) == 0 && S_ISFIFO(st.st_mode);
    if (pipe && target.container != "mkv" && target.container != "ts")
        throw Failure("cannot record " + target.container + " into a pipe: it needs a file it can seek in; use --format mkv or ts");

    // Checked before the camera streams: a recording that cannot be written fails now, not at its end.
    if (!toStdout) {
        const auto slash = options.output.find_last_of('/');
        // The folder of the output: "clip.mkv" gives ".", "/clip.mkv" gives "/" and "out/clip.mkv"
        // gives "out".
        const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : options.output.substr(0, slash);
        struct stat dirStat {};
        if (::stat(dir.c_str(), &dirStat) != 0 || !S_ISDIR(dirStat.st_mode))
            throw Failure(recordingFailure(options.output, OSTREL_E_NOT_FOUND));
        const bool exists = ::stat(options.output.c_str(), &st) == 0;
        // An existing target must be a writable non-directory; a new one needs write and search
        // permission on its folder.
        if ((exists && (S_ISDIR(st.st_mode) || ::access(options.output.c_str(), W_OK) != 0)) ||
            (!exists && ::access(dir.c_str(), W_OK | X_OK) != 0))
            throw Failure(recordingFailure(options.output, OSTREL_E_ACCESSDENIED));
    }
    // Standard output, or a name whose extension is not the container: the library is given a link whose
    // extension names it.
    std::optional<LinkFolder> links;
    // Example: "-o capture.bin --format mkv" hands the library
    // "/tmp/ostrel-record-XXXXXX/recording.mkv", a link to the absolute path of capture.bin.
    if (toStdout || extensionOf(options.output) != target.container) {
        links.emplace();
        std::string absolute = options.output;
        // Made absolute because a relative link target would be resolved from the link's own
        // folder in /tmp.
        if (!toStdout && !absolute.starts_with('/')) {
            char cwd[4096];
            if (getcwd(cwd, sizeof cwd)) absolute = std::string(cwd) + "/" + absolute;
        }
        // links is destroyed when cmdRecord returns or throws, after streamLoop has closed the
        // recording.
        target.libraryPath = links->to(toStdout ? "/proc/self/fd/1" : absolute, target.container);
    }
    return streamLoop(options, &target);
}

// The hot-plug monitor thread only counts; the application thread prints.
struct HotplugEvents {
    std::mutex mutex;  // guards count
    std::condition_variable changed;
    std::uint64_t count = 0;

    static void onChange(void* context) {
        auto* self = static_cast<HotplugEvents*>(context);
        {
            std::lock_guard lock(self->mutex);
            ++self->count;
        }
        self->changed.notify_all();
    }
};

// localtime_r fills the caller's tm rather than shared storage; the text is the local time of day
// as HH:MM:SS.
std::string clockText() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[16];
    std::strftime(text, sizeof text, "%H:%M:%S", &local);
    return text;
}

// What changed between two listings, by camera id: "added Ostrel G2 (vid_a547&pid_0001)".
std::vector<std::string> listChanges(const std::vector<OstrelDevice>& before, const std::vector<OstrelDevice>& after) {
    auto contains = [](const std::vector<OstrelDevice>& list, const OstrelDevice& d) {
        return std::any_of(list.begin(), list.end(), [&](const OstrelDevice& o) { return std::string_view(o.id) == d.id; });
    };
    std::vector<std::string> changes;
    for (const auto& d : before)
        if (!contains(after, d)) changes.push_back(std::string("removed ") + d.displayname + " (" + d.id + ")");
    for (const auto& d : after)
        if (!contains(before, d)) changes.push_back(std::string("added ") + d.displayname + " (" + d.id + ")");
    return changes;
}

// The callback is registered before the first listing, so a change after that listing still
// produces an event.
int cmdWatch() {
    HotplugEvents events;
    Ostrel_HotPlug(&HotplugEvents::onChange, &events);
    std::printf("watching for cameras added or removed (Ctrl-C ends)\n");
    auto cameras = listCameras();
    printCameras(cameras);
    std::fflush(stdout);
    std::uint64_t seen = 0;
    // An event may come before the device has left (or joined) the USB list: the list is read again
    // for a while after each event, until it shows the change.
    Clock::time_point recheckUntil{};
    while (!stopRequested()) {
        std::uint64_t count;
        {
            std::unique_lock lock(events.mutex);
            events.changed.wait_for(lock, std::chrono::milliseconds(100), [&] { return events.count != seen; });
            count = events.count;
        }
        // Each new event pushes the end of the re-reading window 10 s ahead; inside it the list is
        // read on every pass, about every 100 ms, and compared with the last printed list.
        if (count != seen) {
            seen = count;
            recheckUntil = Clock::now() + std::chrono::seconds(10);
        }
        if (Clock::now() > recheckUntil) continue;
        const auto now = listCameras();
        const auto changes = listChanges(cameras, now);
        if (changes.empty()) continue;
        for (const auto& change : changes) std::printf("[%s] %s\n", clockText().c_str(), change.c_str());
        printCameras(now);
        cameras = now;
        std::fflush(stdout);
    }
    // Replacing the callback stops the monitor thread before events goes out of scope.
    Ostrel_HotPlug(nullptr, nullptr);
    std::printf("stopped\n");
    return 0;
}

// The preview program: beside the tool in the build tree, in libexec/ostrel once installed.
std::string viewProgram() {
    char self[4096];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return {};
    self[n] = 0;
    std::string dir(self);
    dir.resize(dir.rfind('/'));
    // The build-tree location is tried before the installed one; only an executable file is
    // accepted.
    for (const std::string& candidate : {dir + "/ostrel-view", dir + "/../libexec/ostrel/ostrel-view"})
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
    return {};
}

// The window lives in a program of its own, so that the tool itself needs no GStreamer: the tool
// checks the options against the camera (with its own messages), lets the camera go and hands over.
int cmdView(const Options& options) {
    const std::string program = viewProgram();
    if (program.empty())
        throw Failure("view needs ostrel-view, the GStreamer preview, beside ostrel or in ../libexec/ostrel; it is built "
                      "where GStreamer's development packages are installed");
    std::string id, size, codec;
    {
        const auto camera = openCamera(options);
        const StreamFormat format = currentFormat(*camera);
        id = camera->device().id;
        size = std::to_string(format.size.width) + "x" + std::to_string(format.size.height);
        codec = fourccText(format.fourcc);
    }
    // exec discards unwritten stdio buffers, so pending standard output is flushed first.
    std::fflush(stdout);
    std::vector<std::string> args{program, "--camera", id, "--res", size, "--codec", codec};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    // execv returns only when it fails, with errno telling why.
    execv(program.c_str(), argv.data());
    throw Failure("cannot run " + program + ": " + std::strerror(errno));
}

// Both signals share the one counter, so a SIGTERM after a Ctrl-C also counts as the second
// signal.
void installStopSignals() {
    struct sigaction action {};
    action.sa_handler = &onStopSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

}  // namespace

// Commands without installed handlers keep the default signal action, so Ctrl-C ends them at once.
int runCommand(const Options& options) {
    // Only the commands that run until stopped catch the signals; the others end at once as usual.
    if (options.command == Command::snap || options.command == Command::stream || options.command == Command::record ||
        options.command == Command::watch)
        installStopSignals();
    switch (options.command) {
    case Command::list: return cmdList(options);
    case Command::info: return cmdInfo(options);
    case Command::controls: return cmdControls(options);
    case Command::get: return cmdGet(options);
    case Command::set: return cmdSet(options);
    case Command::range: return cmdRange(options);
    case Command::snap: return cmdSnap(options);
    case Command::stream: return streamLoop(options, nullptr);
    case Command::record: return cmdRecord(options);
    case Command::watch: return cmdWatch();
    case Command::view: return cmdView(options);
    case Command::none: break;
    }
    // Reached for Command::none, when the parser found no command word.
    throw UsageError(Command::none, "no command given");
}

}  // namespace cli
